/*
 * Tests the login dialog and what a login sets up in the main window. Covered are password
 * matching, permission flags enabling menu entries and toolbar buttons, refusal of unknown
 * operators, the count of wrong passwords, the log of logins and failures, the growing wait after
 * failures, hashing of stored plain passwords, and the reminder for an empty administrator
 * password. LoginTest builds on ProgramTest: operator rows are written into the database before
 * the program starts, then start or startAndLogIn runs the login through a dialog callback or
 * expected messages registered on prompts. LoginLogTest adds readers for the action log and for
 * the dialog's wait label, button and timer. Tests that start the program more than once reset
 * mainWindow and dm, or call stopProgram, between starts.
 */
#include "actionlog/actionlog.h"
#include "core/passwords.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/paths.h"
#include "shell/loginwindow.h"
#include "shell/operatorsteps.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

using shell::Tloginform;

namespace {

// Message texts compared exactly against what prompts records, so any change to the program's
// wording must be made here too.
const QString kWrong = QStringLiteral("密码错误，请重新输入！");
const QString kTooMany = QStringLiteral("密码错误超过五次，软件将被关闭！");
const QString kNoUser = QStringLiteral("不存在的用户！");

// An operator row with the given flags set.
QString operatorInsert(const QString &op, const QString &name, const QString &password, const QList<int> &flags)
{
    // Operator, name and password come first, then one column per permission flag, named by its
    // number from 1 to 26.
    QString cols = QStringLiteral("[操作员],[姓名],[密码]");
    QString vals = QStringLiteral("%1,%2,%3").arg(core::q(op), core::q(name), core::q(password));
    // Every flag column gets a value, '-1' when granted and '0' otherwise; flags {9, 13} give '-1'
    // in columns 9 and 13 and '0' in the other 24.
    for (int f = 1; f <= 26; ++f) {
        cols += QStringLiteral(",[%1]").arg(f);
        vals += flags.contains(f) ? QStringLiteral(",'-1'") : QStringLiteral(",'0'");
    }
    return QStringLiteral("insert into 操作员(%1) values (%2)").arg(cols, vals);
}

// The command each permission flag governs: its menu entry and, for eight of
// them, its toolbar button. Written out here, not read from the program.
const struct {
    // Permission column number, 1 to 26, as written by operatorInsert.
    int flag;
    // Object name of the QAction looked up through mainWindow->entry.
    const char *entry;
    // Object name of the toolbar button, or nullptr when the flag governs no button.
    const char *button;
} kGoverned[] = {
    {1, "N2", nullptr},   {2, "N7", nullptr},   {3, "N3", nullptr},
    {4, "N12", nullptr},  {5, "N6", nullptr},   {6, "N4", nullptr},
    {7, "N10", nullptr},  {8, "N29", "RzToolButton4"},  {9, "N30", "RzToolButton12"},
    {10, "N31", nullptr}, {11, "N32", "RzToolButton7"}, {12, "N33", "RzToolButton8"},
    {13, "N35", "RzToolButton9"},  {14, "N37", "RzToolButton10"}, {15, "N36", "RzToolButton11"},
    {16, "N39", nullptr}, {17, "N40", nullptr}, {18, "N41", nullptr},
    {19, "N42", "RzToolButton13"}, {20, "N5", nullptr},  {21, "N43", nullptr},
    {22, "N46", nullptr}, {23, "N44", nullptr}, {24, "N13", nullptr},
    {25, "N16", nullptr}, {26, "N17", nullptr},
};

} // namespace

// Fixture for tests that add their own operators before starting the program and then check which
// commands the login enabled.
class LoginTest : public ProgramTest {
protected:
    // Every test here calls this before the program is started, so the row is in place when the
    // login dialog reads the operator table.
    void addOperator(const QString &op, const QString &name, const QString &password, const QList<int> &flags)
    {
        execOnFile(operatorInsert(op, name, password, flags));
    }
    // Whether the governed commands are enabled exactly for `flags`.
    void expectEnabledExactly(const QList<int> &flags)
    {
        // Walks every governed command, not just the granted ones, so a command enabled without
        // its flag fails as surely as one left disabled; ASSERT_TRUE here leaves only this helper.
        for (const auto &g : kGoverned) {
            const bool granted = flags.contains(g.flag);
            QAction *entry = mainWindow->entry(QString::fromLatin1(g.entry));
            ASSERT_TRUE(entry) << g.entry;
            EXPECT_EQ(entry->isEnabled(), granted) << "flag " << g.flag << ", entry " << g.entry;
            if (g.button) {
                QToolButton *button = mainWindow->toolButton(QString::fromLatin1(g.button));
                ASSERT_TRUE(button) << g.button;
                EXPECT_EQ(button->isEnabled(), granted) << "flag " << g.flag << ", button " << g.button;
            }
        }
    }
};

// Only ASCII letters compare case-blind: ä/Ä and fullwidth ａ/Ａ must differ, a trailing space makes
// a mismatch, two empty strings match, and Chinese text around the letters is compared as is.
TEST(Login, PasswordComparisonFoldsOnlyAtoZ)
{
    const struct { const char *typed; const char *stored; bool match; } cases[] = {
        {"", "", true},         {"abc", "ABC", true},    {"AbC9", "aBc9", true}, {"abc", "abcd", false},
        {"abc ", "abc", false}, {"äbc", "Äbc", false},   {"ａ", "Ａ", false},     {"密码A", "密码a", true},
        {"a", "b", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tloginform::passwordMatches(QString::fromUtf8(c.typed), QString::fromUtf8(c.stored)), c.match)
            << c.typed << " / " << c.stored;
}

// The administrator 0001 needs no password; the session keeps a fingerprint of the empty text
// typed, the status pane names the operator, and all 26 flags are granted.
TEST_F(LoginTest, AdministratorWithoutPasswordLogsInWithAllCommands)
{
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0001"), {}));
    EXPECT_EQ(core::loggedInOperator(), QStringLiteral("0001"));
    EXPECT_TRUE(core::passwords::matchesFingerprint({}, core::loginPassword()));
    EXPECT_EQ(mainWindow->findChild<QLabel *>(QStringLiteral("RzStatusPane1"))->text(), QStringLiteral("当前用户为:0001"));
    QList<int> all;
    for (int flag = 1; flag <= 26; ++flag)
        all << flag;
    expectEnabledExactly(all);
}

// Stored "pw" accepts "PW" through ASCII case folding, while the fingerprint is of the typed text,
// so "pw" does not match it.
TEST_F(LoginTest, FlagsEnableExactlyTheirCommands)
{
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), QStringLiteral("pw"), {9, 13, 20});
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0002"), QStringLiteral("PW")));
    // As typed, for the lock window; the text itself is not kept.
    EXPECT_TRUE(core::passwords::matchesFingerprint(QStringLiteral("PW"), core::loginPassword()));
    EXPECT_FALSE(core::passwords::matchesFingerprint(QStringLiteral("pw"), core::loginPassword()));
    expectEnabledExactly({9, 13, 20});
    // These entries and buttons are outside kGoverned and stay enabled whatever flags the operator
    // holds.
    for (const char *always : {"N11", "N8", "N27", "N28"})
        EXPECT_TRUE(mainWindow->entry(QString::fromLatin1(always))->isEnabled()) << always;
    for (const char *always : {"RzToolButton14", "RzToolButton5", "RzToolButton6"})
        EXPECT_TRUE(mainWindow->toolButton(QString::fromLatin1(always))->isEnabled()) << always;
}

// One operator per flag, each holding that flag alone.
TEST_F(LoginTest, EachFlagEnablesItsOwnEntryAndButtonOnly)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n")); // no windows at start
    for (const auto &g : kGoverned)
        addOperator(QStringLiteral("F%1").arg(g.flag, 2, 10, QLatin1Char('0')), QStringLiteral("单项"), {}, {g.flag});
    for (const auto &g : kGoverned) {
        SCOPED_TRACE("operator with flag " + std::to_string(g.flag) + " only");
        ASSERT_TRUE(startAndLogIn(QStringLiteral("F%1").arg(g.flag, 2, 10, QLatin1Char('0'))));
        expectEnabledExactly({g.flag});
        // Quitting and dropping both the window and dm lets the next iteration start the program
        // afresh as another operator.
        mainWindow->quitWithoutQuestion();
        mainWindow.reset();
        dm.reset();
    }
}

// A toolbar button the operator may not use is drawn disabled: its caption
// in the disabled text colour, without the blue, and not bold, unlike the
// same caption for an operator who holds the flag.
TEST_F(LoginTest, DisabledToolbarButtonsAreDrawnDisabled)
{
    // Measures of the caption band below the button's icon.
    struct Caption {
        // Pixels whose blue exceeds both red and green by more than 60.
        int bluePixels = 0;
        double ink = 0; // the caption's cover in pixels: a bold one covers more
        // Lowest grey level in the band, starting from white.
        int darkest = 255;
    };
    // `text` is the colour the caption is expected to be drawn in; ink is counted as movement from
    // the background towards it.
    const auto caption = [&](const QColor &text) {
        QToolButton *b = mainWindow->toolButton(QStringLiteral("RzToolButton4"));
        const QImage img = b->grab().toImage();
        // The background is read from the bottom-left pixel, which the caption is expected not to
        // cover.
        const QColor bg = img.pixelColor(0, img.height() - 1);
        // Vector from background to text colour, used to project each pixel onto it.
        const double dr = text.redF() - bg.redF(), dg = text.greenF() - bg.greenF(), db = text.blueF() - bg.blueF();
        // The caption: the lowest band of rows with something drawn, under
        // a blank row that parts it from the icon.
        const auto drawn = [&](int y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                // A row counts as drawn once any pixel differs from the background by more than
                // 24, summed over the three channels.
                if (std::abs(p.red() - bg.red()) + std::abs(p.green() - bg.green())
                        + std::abs(p.blue() - bg.blue())
                    > 24)
                    return true;
            }
            return false;
        };
        // Walks up from the bottom to the last drawn row, then on up while rows stay drawn; the
        // first blank row stops the band, keeping the icon out.
        int bottom = img.height() - 1;
        while (bottom > 0 && !drawn(bottom))
            --bottom;
        int top = bottom;
        while (top > 0 && drawn(top - 1))
            --top;
        Caption c;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                if (p.blue() > p.red() + 60 && p.blue() > p.green() + 60)
                    ++c.bluePixels;
                // Share of the way from background to text colour: with a white background and
                // blue text, d is (-1, -1, 0) and |d|² is 2, so a pixel (0.5, 0.5, 1) gives 0.5;
                // clamping keeps off-line colours between 0 and 1.
                const double share = ((p.redF() - bg.redF()) * dr + (p.greenF() - bg.greenF()) * dg
                                      + (p.blueF() - bg.blueF()) * db)
                    / (dr * dr + dg * dg + db * db);
                c.ink += std::clamp(share, 0.0, 1.0);
                c.darkest = std::min(c.darkest, qGray(p.rgb()));
            }
        }
        return c;
    };

    // Flag 9 alone leaves RzToolButton4, governed by flag 8, disabled.
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), {}, {9});
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0002")));
    QToolButton *button = mainWindow->toolButton(QStringLiteral("RzToolButton4"));
    ASSERT_FALSE(button->isEnabled());
    // The palette's disabled button text colour is what the greyed caption should be drawn in.
    const QColor greyed = QApplication::palette(button).color(QPalette::Disabled, QPalette::ButtonText);
    const Caption off = caption(greyed);
    mainWindow->quitWithoutQuestion();
    mainWindow.reset();
    dm.reset();
    // The administrator holds every flag, so the same button is now enabled for the comparison.
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0001")));
    ASSERT_TRUE(mainWindow->toolButton(QStringLiteral("RzToolButton4"))->isEnabled());
    const Caption on = caption(QColor(Qt::blue));

    EXPECT_GT(on.bluePixels, 20);
    EXPECT_EQ(off.bluePixels, 0);
    // The darkest greyed pixel must lie within 16 grey levels of the disabled colour, so no darker
    // ink is drawn.
    EXPECT_NEAR(off.darkest, qGray(greyed.rgb()), 16);
    // A bold caption covers more pixels; the greyed one must cover less than 85 % of the enabled
    // one.
    EXPECT_LT(off.ink, 0.85 * on.ink) << "a bold caption";
}

TEST_F(LoginTest, WrongPasswordsCountAcrossAttempts)
{
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), QStringLiteral("secret"), {13});
    for (int i = 0; i < 4; ++i)
        prompts.expect(kWrong);
    // Four wrong, then right.
    prompts.dialog([](QDialog *dlg) {
        // Four wrong tries in one dialog leave it open and rejected, with the password box
        // emptied, and the count carries into the next try.
        const int r = ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("wrong"), 4)(dlg);
        EXPECT_EQ(r, QDialog::Rejected);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->findChild<QLineEdit *>(QStringLiteral("edtpassword"))->text().isEmpty());
        // "SECRET" matches the stored "secret" through case folding, so the fifth try logs in.
        return ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("SECRET"))(dlg);
    });
    ASSERT_TRUE(start(nullptr));
    EXPECT_EQ(prompts.messageTexts(), QStringList(4, kWrong));
    // The second message stands for all four; each is an error box with the same caption.
    EXPECT_EQ(prompts.shown[1].caption, QStringLiteral("提示"));
    EXPECT_EQ(prompts.shown[1].icon, ui::Icon::Error);
}

TEST_F(LoginTest, FifthWrongPasswordEndsTheProgram)
{
    for (int i = 0; i < 4; ++i)
        prompts.expect(kWrong);
    prompts.expect(kTooMany);
    // Five wrong passwords for the administrator: four ordinary refusals, then the closing
    // message, start fails and no operator is set.
    EXPECT_FALSE(start(logIn(QStringLiteral("0001"), QStringLiteral("x"), 5)));
    EXPECT_EQ(prompts.messageTexts(), QStringList(4, kWrong) << kTooMany);
    EXPECT_TRUE(core::loggedInOperator().isEmpty());
}

TEST_F(LoginTest, UnknownOperatorsAreRefused)
{
    // Leaving the box for the password, then 进入: refused both times.
    prompts.expect(kNoUser);
    prompts.expect(kNoUser);
    // A single attempt with an unknown number yields two refusals, as the comment above describes.
    EXPECT_FALSE(start(logIn(QStringLiteral("9999"), {}, 1)));
    EXPECT_EQ(prompts.messageTexts(), QStringList(2, kNoUser));

    // An empty operator table.
    mainWindow.reset();
    dm.reset();
    // With the operator table emptied, the combo box has no entries and pressing button1 (the
    // enter button) still gives the refusal.
    execOnFile(QStringLiteral("delete  from 操作员 "));
    prompts.clear();
    prompts.expect(kNoUser);
    prompts.dialog([](QDialog *dlg) {
        dlg->show();
        auto *box = dlg->findChild<QComboBox *>(QStringLiteral("cbusername"));
        EXPECT_EQ(box->count(), 0);
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("button1")), Qt::LeftButton);
        return dlg->result();
    });
    EXPECT_FALSE(start(nullptr));
    EXPECT_EQ(prompts.messageTexts(), QStringList{kNoUser});
}

TEST_F(LoginTest, LeavingTheOperatorBoxMatchesIgnoringCase)
{
    // The name holds a single quote, which goes through core::q in the insert and must come back
    // unchanged.
    addOperator(QStringLiteral("AB"), QStringLiteral("O'Neil"), QString(), {});
    prompts.expect(kNoUser);
    prompts.dialog([this](QDialog *dlg) {
        dlg->show();
        QApplication::setActiveWindow(dlg);
        auto *box = dlg->findChild<QComboBox *>(QStringLiteral("cbusername"));
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        auto *pw = dlg->findChild<QLineEdit *>(QStringLiteral("edtpassword"));
        // Before any typing the dialog shows the administrator and his name.
        EXPECT_EQ(box->currentText(), QStringLiteral("0001"));
        EXPECT_EQ(name->text(), QStringLiteral("系统管理员"));
        // Unknown text, focus to the password box: refused, focus back.
        box->setFocus();
        input::retype(QStringLiteral("zz"));
        // Typing an unknown number clears the name shown beside the box.
        EXPECT_EQ(name->text(), QString());
        pw->setFocus();
        EXPECT_EQ(prompts.messageTexts(), QStringList{kNoUser});
        // Focus may sit on the combo box itself or on its line edit.
        EXPECT_TRUE(box->hasFocus() || box->lineEdit()->hasFocus());
        // Other case: the list entry is taken.
        input::retype(QStringLiteral("ab"));
        pw->setFocus();
        EXPECT_EQ(box->currentText(), QStringLiteral("AB"));
        EXPECT_EQ(name->text(), QStringLiteral("O'Neil"));
        // Matching "ab" to AB raised no further refusal.
        EXPECT_EQ(prompts.messageTexts().size(), 1);
        input::key(Qt::Key_Return); // Enter logs in
        return dlg->result();
    });
    ASSERT_TRUE(start(nullptr));
    EXPECT_EQ(core::loggedInOperator(), QStringLiteral("AB"));
}

// Typed as at the counter: every key goes to the focused widget, Enter moves
// from the operator box to the password and then logs in.
TEST_F(LoginTest, EnterMovesOnAndLogsInWhenTypedForReal)
{
    addOperator(QStringLiteral("AB"), QStringLiteral("O'Neil"), QStringLiteral("pw"), {});
    prompts.expect(kNoUser);
    prompts.dialog([this](QDialog *dlg) {
        dlg->show();
        QApplication::setActiveWindow(dlg);
        auto *box = dlg->findChild<QComboBox *>(QStringLiteral("cbusername"));
        auto *pw = dlg->findChild<QLineEdit *>(QStringLiteral("edtpassword"));
        // The combo box or any child of it, such as its line edit, counts as the box having focus.
        const auto inBox = [box] { return input::focused() == box || box->isAncestorOf(input::focused()); };
        EXPECT_TRUE(inBox());
        // An unknown number: Enter leaves the box for the password, which refuses it.
        input::retype(QStringLiteral("zz"));
        input::key(Qt::Key_Return);
        EXPECT_EQ(prompts.messageTexts(), QStringList{kNoUser});
        EXPECT_TRUE(inBox());
        // Cleared so the final check sees only messages raised after this point.
        prompts.clear();
        input::retype(QStringLiteral("ab"));
        input::key(Qt::Key_Return);
        EXPECT_EQ(input::focused(), pw);
        EXPECT_EQ(box->currentText(), QStringLiteral("AB"));
        // "PW" against the stored "pw" logs in through case folding.
        input::type(QStringLiteral("PW"));
        input::key(Qt::Key_Return);
        return dlg->result();
    });
    ASSERT_TRUE(start(nullptr));
    EXPECT_EQ(core::loggedInOperator(), QStringLiteral("AB"));
    EXPECT_TRUE(prompts.messageTexts().isEmpty());
}

TEST_F(LoginTest, ExitButtonEndsTheProgram)
{
    prompts.dialog([](QDialog *dlg) {
        dlg->show();
        // button2 is the exit button; leaving this way shows no message and start returns false.
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("button2")), Qt::LeftButton);
        return dlg->result();
    });
    EXPECT_FALSE(start(nullptr));
    EXPECT_TRUE(prompts.messageTexts().isEmpty());
}

// ---- hashed passwords, the log of logins, the wait after wrong passwords ----

namespace {

// Reads the stored password of operator 0002 straight from the database.
const QString kStored = QStringLiteral("select 密码 from 操作员 where 操作员='0002'");

// Fires a timer as its interval ending would, without waiting for it.
void fire(QTimer *timer)
{
    ASSERT_TRUE(timer->isActive());
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
}

} // namespace

// Adds readers for the action log and for the wait shown in the login dialog.
class LoginLogTest : public LoginTest {
protected:
    // The log's entries as 操作员/操作, in order.
    QStringList logRows()
    {
        QStringList rows;
        // Uses the program's dm, so it can only be called while the program is started.
        core::Query &all = dm->ADOall;
        core::TDM1::select(all, QStringLiteral("select 操作员, 操作 from 操作日志 order by 编号"));
        for (all.first(); !all.eof(); all.next())
            rows << all.asString(QStringLiteral("操作员")) + u'/' + all.asString(QStringLiteral("操作"));
        return rows;
    }
    // Failed logins of `op` logged before the program starts; the time of the last.
    static QDateTime logFailures(const QString &op, int n)
    {
        // A separate connection writes the failures before the program opens its own, so the
        // dialog finds them at start.
        core::TDM1 setup;
        setup.connectToProgramDatabase();
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(actionlog::appendAlone(setup, op, actionlog::action::kLoginFailed));
        return actionlog::failedLogins(setup, op).last;
    }
    static QString waitText(QDialog *dlg) { return dlg->findChild<QLabel *>(QStringLiteral("waitNote"))->text(); }
    static QPushButton *enterButton(QDialog *dlg) { return dlg->findChild<QPushButton *>(QStringLiteral("button1")); }
    static QTimer *waitTimer(QDialog *dlg) { return dlg->findChild<QTimer *>(QStringLiteral("waitTimer")); }
};

// A password kept as plain text by an older program: the login takes it
// (letters in any case) and the row then holds its hash, made from the
// password as it was stored; the next login checks the hash.
TEST_F(LoginLogTest, PlainPasswordFromBeforeBecomesAHashAtLogin)
{
    // Stored as plain "pw", as an older program would keep it.
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), QStringLiteral("pw"), {13});
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0002"), QStringLiteral("PW")));
    const QString stored = scalar(kStored);
    EXPECT_TRUE(core::passwords::isHashed(stored)) << stored.toStdString();
    // verifyExact compares exactly: the hash was made from the stored "pw", not the typed "PW".
    EXPECT_TRUE(core::passwords::verifyExact(QStringLiteral("pw"), stored));
    EXPECT_FALSE(core::passwords::verifyExact(QStringLiteral("PW"), stored));
    // The delivered administrator's empty password stays empty.
    EXPECT_EQ(scalar(QStringLiteral("select 密码 from 操作员 where 操作员='0001'")), QString());

    stopProgram();
    prompts.expect(kWrong);
    prompts.dialog([](QDialog *dlg) {
        // "px" fails and is logged; "Pw", differing from "pw" only in case, then logs in against
        // the hash.
        ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("px"))(dlg);
        return ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("Pw"))(dlg);
    });
    ASSERT_TRUE(start(nullptr));
    // The stored hash is not replaced at the second login.
    EXPECT_EQ(scalar(kStored), stored) << "a current hash is not made again";
    EXPECT_EQ(logRows(), (QStringList{QStringLiteral("0002/登录"), QStringLiteral("0002/登录失败"), QStringLiteral("0002/登录")}));
}

// Every failure and every login goes to the log; a login ends the count
// of failures.
TEST_F(LoginLogTest, FailuresAndTheLoginAreLogged)
{
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), QStringLiteral("secret"), {13});
    for (int i = 0; i < 3; ++i)
        prompts.expect(kWrong);
    prompts.dialog([](QDialog *dlg) {
        // The administrator's password is empty, so "x" fails and is logged under 0001.
        ProgramTest::logIn(QStringLiteral("0001"), QStringLiteral("x"))(dlg);
        ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("wrong"), 2)(dlg);
        return ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("secret"))(dlg);
    });
    ASSERT_TRUE(start(nullptr));
    EXPECT_EQ(logRows(), (QStringList{QStringLiteral("0001/登录失败"), QStringLiteral("0002/登录失败"),
                                      QStringLiteral("0002/登录失败"), QStringLiteral("0002/登录")}));
    // The login of 0002 resets its count to 0; 0001 never logged in, so its single failure still
    // counts.
    EXPECT_EQ(actionlog::failedLogins(*dm, QStringLiteral("0002")).count, 0);
    EXPECT_EQ(actionlog::failedLogins(*dm, QStringLiteral("0001")).count, 1);
}

TEST(LoginWait, DoublesFromTheSixthTryUpToAMinute)
{
    // Pairs of failures and seconds: none below five, 1 at five, doubling per further failure (10
    // gives 2^5 = 32), and capped at 60 from 11 on, where doubling would give 64.
    const int waits[][2] = {{0, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 4}, {8, 8}, {10, 32}, {11, 60}, {12, 60}, {40, 60}, {1000, 60}};
    for (const auto &w : waits)
        EXPECT_EQ(operators::loginWaitSeconds(w[0]), w[1]) << w[0] << " failures";
}

// Failures logged in earlier runs: from the fifth on, the button waits,
// counting down each second from the last failure, then opens again.
TEST_F(LoginLogTest, TheWaitCountsDownFromTheLastFailure)
{
    const struct {
        int failures;
        int wait;
    } cases[] = {{4, 0}, {5, 1}, {6, 2}, {7, 4}, {10, 32}, {11, 60}, {14, 60}};
    // Failures already written in earlier cases; each case adds only the difference, so going from
    // 7 to 10 adds 3.
    int logged = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " failures");
        const QDateTime last = logFailures(QStringLiteral("0001"), c.failures - logged);
        logged = c.failures;
        prompts.dialog([&](QDialog *dlg) {
            dlg->show();
            auto *login = qobject_cast<Tloginform *>(dlg);
            EXPECT_TRUE(login);
            // The dialog's clock is frozen at the last failure and moved by assigning to `now`,
            // which the lambda captures by reference.
            QDateTime now = last;
            login->setClock([&now] { return now; });
            if (c.wait == 0) {
                EXPECT_TRUE(enterButton(dlg)->isEnabled());
                EXPECT_TRUE(waitText(dlg).isEmpty());
                EXPECT_FALSE(waitTimer(dlg)->isActive());
            } else {
                // `left` runs c.wait, then 2, then 1: a wait of 32 checks 32, 2 and 1, a wait of 2
                // checks 2 and 1, a wait of 1 only 1; the clock is set so exactly `left` seconds
                // remain.
                for (int left = c.wait; left > 0; left = left > 2 ? 2 : left - 1) {
                    now = last.addSecs(c.wait - left);
                    // The first value is shown when the dialog opens, so the timer is fired only
                    // for later steps.
                    if (left != c.wait)
                        fire(waitTimer(dlg));
                    EXPECT_EQ(waitText(dlg), QStringLiteral("请等待 %1 秒后再试").arg(left));
                    EXPECT_FALSE(enterButton(dlg)->isEnabled());
                }
                // At last + wait the wait is over: the timer fire enables the button, clears the
                // text and stops the timer.
                now = last.addSecs(c.wait);
                fire(waitTimer(dlg));
                EXPECT_TRUE(enterButton(dlg)->isEnabled());
                EXPECT_TRUE(waitText(dlg).isEmpty());
                EXPECT_FALSE(waitTimer(dlg)->isActive());
            }
            // Leaving through button2 makes start return false, and stopProgram readies the next
            // case.
            QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("button2")), Qt::LeftButton);
            return dlg->result();
        });
        EXPECT_FALSE(start(nullptr));
        stopProgram();
    }
}

// While the wait lasts neither the button nor Enter tries the password;
// a wrong one that reaches the fifth failure starts the wait at once; the
// right one afterwards logs in and clears the count.
TEST_F(LoginLogTest, NothingIsTriedWhileWaitingAndTheRightPasswordClearsTheCount)
{
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), QStringLiteral("secret"), {13});
    // Four logged failures; the wrong try below is the fifth and starts a one-second wait at once.
    logFailures(QStringLiteral("0002"), 4);
    prompts.expect(kWrong);
    prompts.dialog([&](QDialog *dlg) {
        dlg->show();
        QApplication::setActiveWindow(dlg);
        auto *login = qobject_cast<Tloginform *>(dlg);
        QDateTime now = QDateTime::currentDateTime();
        login->setClock([&now] { return now; });
        ProgramTest::logIn(QStringLiteral("0002"), QStringLiteral("wrong"))(dlg);
        EXPECT_EQ(waitText(dlg), QStringLiteral("请等待 1 秒后再试"));
        EXPECT_FALSE(enterButton(dlg)->isEnabled());
        auto *pw = dlg->findChild<QLineEdit *>(QStringLiteral("edtpassword"));
        pw->setFocus();
        // Enter and a click on the disabled button try nothing: the dialog stays open and the
        // count stays 5, with no new failure logged.
        input::type(QStringLiteral("secret"));
        input::key(Qt::Key_Return);
        QTest::mouseClick(enterButton(dlg), Qt::LeftButton);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(actionlog::failedLogins(*dm, QStringLiteral("0002")).count, 5);
        // Two seconds on, the one-second wait is over.
        now = now.addSecs(2);
        fire(waitTimer(dlg));
        EXPECT_TRUE(enterButton(dlg)->isEnabled());
        // The password box still holds "secret" typed during the wait, so this click logs in.
        QTest::mouseClick(enterButton(dlg), Qt::LeftButton);
        return dlg->result();
    });
    ASSERT_TRUE(start(nullptr));
    EXPECT_EQ(core::loggedInOperator(), QStringLiteral("0002"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{kWrong});
    EXPECT_EQ(actionlog::failedLogins(*dm, QStringLiteral("0002")).count, 0);
    EXPECT_EQ(logRows().last(), QStringLiteral("0002/登录"));
}

// The administrator logged in with an empty password is reminded to set
// one, once, right after the login; nobody else is.
TEST_F(LoginLogTest, EmptyAdministratorPasswordIsRemindedOnce)
{
    prompts.answerAlways({});
    addOperator(QStringLiteral("0002"), QStringLiteral("收银"), {}, {13});
    const struct {
        const char *what;
        const char *op;
        const char *password; // the administrator's, set before the start
        // Whether the reminder must appear after this case's login.
        bool reminded;
    } cases[] = {
        {"delivered administrator", "0001", nullptr, true},
        {"another operator without password", "0002", nullptr, false},
        {"administrator with a password", "0001", "Boss1", false},
        {"administrator's password changed to empty", "0001", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A null password leaves the administrator's row as the previous case left it; "" stores
        // the hash of the empty text, so the last case follows the third and goes from Boss1 back
        // to empty.
        if (c.password)
            execOnFile(QStringLiteral("update 操作员 set 密码=%1 where 操作员='0001'")
                           .arg(core::q(core::passwords::hash(QString::fromUtf8(c.password)))));
        prompts.clear();
        if (c.reminded)
            prompts.expect(Tloginform::adminReminderText());
        // A null password is typed as empty.
        ASSERT_TRUE(startAndLogIn(QString::fromLatin1(c.op), QString::fromUtf8(c.password ? c.password : "")));
        EXPECT_EQ(prompts.messageTexts(), c.reminded ? QStringList{Tloginform::adminReminderText()} : QStringList());
        if (c.reminded) {
            EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("提示"));
            EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Information);
        }
        stopProgram();
    }
}
