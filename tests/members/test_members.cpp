/*
 * Drives the member registration window (Txinhuiyuan) and the member editing dialog (Txiugai)
 * against a test database. MembersTest logs in, opens registration as an MDI child and points form
 * at it, so the lookup helpers find controls by object name in whichever window a test drives;
 * EditingTest instead points form at a Txiugai it shows itself. Data is seeded with SQL and read
 * back with field, count and team. CommitWitness wraps the scripted prompts and records, for each
 * message box, whether a database transaction was still open.
 */
#include "core/database.h"
#include "core/paths.h"
#include "core/sqlquote.h"
#include "members/registrationwindow.h"
#include "members/membereditwindow.h"
#include "tests/support/programfixture.h"
#include "tests/support/wait.h"
#include "tests/support/windows.h"
#include "widgets/forms.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using core::q;
using members::Txinhuiyuan;
using members::Txiugai;
using shell::TMAIN;

namespace {

// Passes every box on to the scripted prompts and notes whether a write
// transaction was still open when it showed: a success box belongs after
// the commit, so an open transaction at that moment is a fault.
class CommitWitness : public ui::Prompts {
public:
    // install(this) routes every prompt to this object and returns the one it replaces; members
    // are initialised in declaration order, so m_previous is set last.
    CommitWitness(ui::Prompts &inner, core::Database &db)
        : m_inner(inner), m_db(db), m_previous(install(this))
    {
    }
    // Reinstalls the prompts replaced at construction, so boxes shown after the witness's scope go
    // straight to the scripted prompts again.
    ~CommitWitness() override { install(m_previous); }

    // One entry per message box, in the order shown: true when the database was inside a
    // transaction at that moment.
    QList<bool> openAtBox;

    int message(QWidget *parent, ui::Icon icon, const QString &caption, const QString &text, int buttons) override
    {
        // The state is read before forwarding, so it reflects the moment the box appears, not the
        // moment it is answered.
        openAtBox << m_db.inTransaction();
        return m_inner.message(parent, icon, caption, text, buttons);
    }
    // The remaining overrides forward unchanged; only message boxes are witnessed.
    QString saveFileName(QWidget *p, const QString &c, const QString &d, const QString &f) override
    {
        return m_inner.saveFileName(p, c, d, f);
    }
    QString openFileName(QWidget *p, const QString &c, const QString &d, const QString &f) override
    {
        return m_inner.openFileName(p, c, d, f);
    }
    int exec(QDialog *dialog) override { return m_inner.exec(dialog); }
    void openDocument(const QUrl &url) override { m_inner.openDocument(url); }
    void printPreview(QWidget *p, const QString &c, const PaintPages &paint) override { m_inner.printPreview(p, c, paint); }

private:
    // Held by reference, so the wrapped prompts and the database must outlive the witness.
    ui::Prompts &m_inner;
    core::Database &m_db;
    ui::Prompts *m_previous;
};

// The control that holds the keyboard focus (a date box or combo box rather
// than its inner line edit).
QWidget *focused()
{
    // Focus often lands on the inner line edit of a QDateEdit or QComboBox; returning the parent
    // lets tests compare names such as DateTimePicker1 and ComboBox2.
    QWidget *w = QApplication::focusWidget();
    if (w && w->parentWidget()
        && (qobject_cast<QAbstractSpinBox *>(w->parentWidget()) || qobject_cast<QComboBox *>(w->parentWidget())))
        return w->parentWidget();
    return w;
}

QString focusedName()
{
    QWidget *w = focused();
    return w ? w->objectName() : QStringLiteral("<none>");
}

void pressEnter()
{
    input::key(Qt::Key_Return);
}

// The nine text boxes both windows share; expectEmptyForm checks each of them.
const QStringList kEditBoxes = {QStringLiteral("Edit1"), QStringLiteral("Edit2"), QStringLiteral("Edit3"),
                                QStringLiteral("Edit4"), QStringLiteral("Edit5"), QStringLiteral("Edit6"),
                                QStringLiteral("Edit7"), QStringLiteral("Edit8"), QStringLiteral("Edit9")};

} // namespace

class MembersTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The settings are written before the program starts, so it reads 提醒=0 at start-up.
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n"));
        ASSERT_TRUE(startAndLogIn());
        // The main window is made active so that later focus changes and key presses reach its
        // controls.
        QApplication::setActiveWindow(mainWindow.get());
        // Boxes from logging in are dropped, so each test counts only its own.
        prompts.clear();
    }

    Txinhuiyuan *openRegistration()
    {
        // The child comes from openChild with a factory, and the main window is activated again
        // afterwards so later setFocus calls take effect.
        QWidget *w = mainWindow->openChild(QStringLiteral("新增/修改会员信息"),
                                           [this](TMAIN *) { return new Txinhuiyuan(*dm); });
        QApplication::setActiveWindow(mainWindow.get());
        // The lookup helpers search form, so they now find registration controls.
        form = w;
        // qobject_cast gives null for any other window type; callers check the result with
        // ASSERT_TRUE.
        return qobject_cast<Txinhuiyuan *>(w);
    }

    // A member stored directly, with a category and points the windows must not touch.
    void addMember(const QString &card, const QString &name, double points = 0,
                   const QString &birthday = QStringLiteral("1980-05-06"))
    {
        // Card, name and birthday are quoted with q and points with qNumber; fixed values such as
        // 金卡, 旧地址 and 2020-01-02 let tests see what a save leaves untouched.
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[性别],[邮编],[会员生日],[生日],[地址],"
                            "[固定电话],[手机],[积分],[起用日期],[引荐人卡号],[引荐人姓名],[备注],[口头挂失标志]) values "
                            "(%1,'金卡',%2,'男','100000',%3,'5-6','旧地址','010-1','139',%4,'2020-01-02','','','旧备注',false)")
                 .arg(q(card), q(name), q(birthday), core::qNumber(points)));
    }

    // One column of a member row as text ("" when there is no such member).
    QString field(const QString &card, const QString &column)
    {
        // Each call selects again, so it sees the table as it is after a window has written.
        core::TDM1::select(dm->ADOall, QStringLiteral("select * from 会员卡信息 where 会员卡号=") + q(card));
        return dm->ADOall.asString(column);
    }
    QString count(const QString &table)
    {
        // The count comes back as text, to compare with literals such as "0".
        return scalar(QStringLiteral("select count(*) from ") + table);
    }

    template <typename T = QLineEdit>
    T *find(const QString &name) const
    {
        return windows::control<T>(form, name);
    }
    QLineEdit *box(const char *name) const { return find(QString::fromLatin1(name)); }
    QDateEdit *picker(const char *name) const { return find<QDateEdit>(QString::fromLatin1(name)); }
    QComboBox *sexBox() const { return find<QComboBox>(QStringLiteral("ComboBox2")); }
    QPushButton *button(const char *name) const { return find<QPushButton>(QString::fromLatin1(name)); }

    void expectOneBox(const QString &text, const QString &caption, ui::Icon icon, const std::string &where = {})
    {
        // An ASSERT inside a helper returns from the helper only, before shown[0] is read; where
        // labels the failure with the case.
        ASSERT_EQ(prompts.shown.size(), 1) << where << " " << prompts.messageTexts().join(u'/').toStdString();
        EXPECT_EQ(prompts.shown[0].text, text) << where;
        EXPECT_EQ(prompts.shown[0].caption, caption) << where;
        EXPECT_EQ(prompts.shown[0].icon, icon) << where;
    }

    // Every box empty, both dates today, the first sex.
    void expectEmptyForm()
    {
        for (const QString &name : kEditBoxes)
            EXPECT_TRUE(find(name)->text().isEmpty()) << name.toStdString();
        EXPECT_EQ(sexBox()->currentText(), QStringLiteral("男"));
        EXPECT_EQ(picker("DateTimePicker1")->date(), QDate::currentDate());
        EXPECT_EQ(picker("DateTimePicker2")->date(), QDate::currentDate());
    }

    // Null until a window is opened.
    QWidget *form = nullptr;
};

// ---------------------------------------------------------------- registration

TEST_F(MembersTest, RegistrationOpensEmptyWithNamedInputs)
{
    Txinhuiyuan *w = openRegistration();
    ASSERT_TRUE(w);
    expectEmptyForm();
    EXPECT_EQ(sexBox()->count(), 2);
    EXPECT_EQ(sexBox()->itemText(1), QStringLiteral("女"));
    EXPECT_EQ(picker("DateTimePicker1")->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(box("Edit7")->toolTip(), QStringLiteral("请刷卡或输入引荐人卡号后回车"));
    EXPECT_EQ(w->property("childPosition").toPoint(), QPoint(250, 0));
    EXPECT_TRUE(ui::unnamedInputs(w).isEmpty());
    EXPECT_EQ(box("Edit7")->accessibleName(), QStringLiteral("引荐人卡号"));
}

TEST_F(MembersTest, RegisteringStoresEveryParticularThenConfirmsAndResets)
{
    openRegistration();
    // The witness is installed after opening, so only the boxes from saving are recorded.
    CommitWitness witness(prompts, dm->ADOConnection1);
    box("Edit1")->setFocus();
    QTest::keyClicks(box("Edit1"), QStringLiteral("A001"));
    // Enter in the card box moves on to Edit2.
    pressEnter();
    EXPECT_EQ(focusedName(), QStringLiteral("Edit2"));
    box("Edit2")->setText(QStringLiteral("O'Neil 王"));
    sexBox()->setCurrentIndex(1);
    // An identity number in the 邮编 box gives the birthday when the box is left.
    box("Edit3")->setFocus();
    // An 18-character number: characters 7 to 14, "19900605", give 1990-06-05 when Enter leaves
    // the box.
    box("Edit3")->setText(QStringLiteral("11010119900605003X"));
    pressEnter();
    EXPECT_EQ(focusedName(), QStringLiteral("DateTimePicker1"));
    EXPECT_EQ(picker("DateTimePicker1")->date(), QDate(1990, 6, 5));
    box("Edit4")->setText(QStringLiteral("北京路1号"));
    box("Edit5")->setText(QStringLiteral("010-8888"));
    box("Edit6")->setText(QStringLiteral("13800000000"));
    picker("DateTimePicker2")->setDate(QDate(2024, 3, 1));
    // Quotes in the name and remark check that values are stored verbatim.
    box("Edit9")->setText(QStringLiteral("前台'代办'"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();

    prompts.expect(QStringLiteral("新增会员成功！"));
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    expectOneBox(QStringLiteral("新增会员成功！"), QStringLiteral("提示"), ui::Icon::Information);
    // A single box, shown after the transaction had ended.
    EXPECT_EQ(witness.openAtBox, QList<bool>{false});

    const QString card = QStringLiteral("A001");
    // A new registration gets 积分卡, 0 points and no lost flag. 生日 is m-d without leading zeros
    // ("6-5"). 身份证号 stays empty even though the identity number was typed into the 邮编 box.
    const struct { const char *column; QString value; } stored[] = {
        {"卡类别", QStringLiteral("积分卡")},
        {"会员姓名", QStringLiteral("O'Neil 王")},
        {"性别", QStringLiteral("女")},
        {"邮编", QStringLiteral("11010119900605003X")},
        {"会员生日", QStringLiteral("1990-06-05")},
        {"生日", QStringLiteral("6-5")},
        {"地址", QStringLiteral("北京路1号")},
        {"固定电话", QStringLiteral("010-8888")},
        {"手机", QStringLiteral("13800000000")},
        {"起用日期", QStringLiteral("2024-03-01")},
        {"引荐人卡号", QString()},
        {"引荐人姓名", QString()},
        {"备注", QStringLiteral("前台'代办'")},
        {"积分", QStringLiteral("0")},
        {"口头挂失标志", QStringLiteral("0")},
        {"身份证号", QString()},
    };
    for (const auto &s : stored)
        EXPECT_EQ(field(card, QString::fromUtf8(s.column)), s.value) << s.column;
    // Without a referrer, no ledger row is written.
    EXPECT_EQ(count(QStringLiteral("流水记录")), QStringLiteral("0"));

    // After the success box the form resets and focus returns to the card box.
    expectEmptyForm();
    EXPECT_EQ(focusedName(), QStringLiteral("Edit1"));
}

TEST_F(MembersTest, AReferrerEarnsTheReferralPointsWithALedgerRow)
{
    exec(QStringLiteral("update 引荐积分 set 引荐积分=5"));
    addMember(QStringLiteral("A001"), QStringLiteral("D'Arcy"), 12.5);
    openRegistration();
    box("Edit1")->setText(QStringLiteral("B001"));
    box("Edit2")->setText(QStringLiteral("李四"));
    box("Edit7")->setFocus();
    QTest::keyClicks(box("Edit7"), QStringLiteral("A001"));
    // Enter looks up the referrer, fills Edit8 with the name and skips Edit8 to reach Edit9.
    pressEnter();
    EXPECT_EQ(box("Edit8")->text(), QStringLiteral("D'Arcy"));
    EXPECT_EQ(focusedName(), QStringLiteral("Edit9"));

    prompts.expect(QStringLiteral("新增会员成功！"));
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    expectOneBox(QStringLiteral("新增会员成功！"), QStringLiteral("提示"), ui::Icon::Information);
    // The referrer gains the configured 5 points: 12.5 + 5 = 17.5; the new member starts at 0.
    EXPECT_EQ(field(QStringLiteral("A001"), QStringLiteral("积分")), QStringLiteral("17.5"));
    EXPECT_EQ(field(QStringLiteral("B001"), QStringLiteral("积分")), QStringLiteral("0"));
    EXPECT_EQ(field(QStringLiteral("B001"), QStringLiteral("引荐人卡号")), QStringLiteral("A001"));
    EXPECT_EQ(field(QStringLiteral("B001"), QStringLiteral("引荐人姓名")), QStringLiteral("D'Arcy"));

    core::TDM1::select(dm->ADOall, QStringLiteral("select * from 流水记录"));
    ASSERT_EQ(dm->ADOall.recordCount(), 1);
    const core::Query &row = dm->ADOall;
    // The single ledger row is the referrer's: no 编号, the referrer's card and name, +5 for 引荐会员,
    // today's date, a hh:mm:ss time and 0001 as 经手人.
    EXPECT_TRUE(row.value(QStringLiteral("编号")).isNull());
    EXPECT_EQ(row.asString(QStringLiteral("会员卡号")), QStringLiteral("A001"));
    EXPECT_EQ(row.asString(QStringLiteral("会员姓名")), QStringLiteral("D'Arcy"));
    EXPECT_EQ(row.asString(QStringLiteral("增减积分")), QStringLiteral("5"));
    EXPECT_EQ(row.asString(QStringLiteral("增减原因")), QStringLiteral("引荐会员"));
    EXPECT_EQ(row.asString(QStringLiteral("日期")), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(row.asString(QStringLiteral("时间"))).hasMatch());
    EXPECT_EQ(row.asString(QStringLiteral("经手人")), QStringLiteral("0001"));
}

TEST_F(MembersTest, RefusedRegistrationsWriteNothing)
{
    exec(QStringLiteral("update 引荐积分 set 引荐积分=5"));
    addMember(QStringLiteral("A001"), QStringLiteral("张三"), 10);
    // A retired number whose old member row still exists: the retirement is reported.
    addMember(QStringLiteral("R001"), QStringLiteral("旧卡"), 0);
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号],[会员姓名]) values ('R001','R002','旧卡')"));
    openRegistration();

    // cardEmptied tells whether the refusal clears the card box; a null focus means focus is not
    // checked for that case.
    const struct {
        const char *card;
        const char *referrer;
        const char *text;
        const char *caption;
        ui::Icon icon;
        bool cardEmptied;
        const char *focus;
    } cases[] = {
        {"", "", "卡号不能为空!", "系统提示", ui::Icon::Question, false, nullptr},
        {"R001", "", "此卡已经挂失，不能使用!", "系统提示", ui::Icon::Question, true, "Edit1"},
        {"A001", "", "此卡号已经存在！", "提示", ui::Icon::Error, true, "Edit1"},
        {"N001", "Z999", "引荐人卡号不存在！", "提示", ui::Icon::Error, false, "Edit7"},
        // The referrer check must not pass on a retired number either.
        {"N001", "R002", "引荐人卡号不存在！", "提示", ui::Icon::Error, false, "Edit7"},
    };
    for (const auto &c : cases) {
        const std::string where = std::string(c.card) + "/" + c.referrer;
        // Focus sits on Edit9, so the click that follows leaves no box with a check of its own,
        // and only the save's checks can show a box.
        box("Edit9")->setFocus();
        box("Edit1")->setText(QString::fromLatin1(c.card));
        box("Edit2")->setText(QStringLiteral("新人"));
        box("Edit7")->setText(QString::fromLatin1(c.referrer));
        box("Edit8")->setText(QStringLiteral("手写"));
        // Cleared per case, so expectOneBox sees only this case's box.
        prompts.clear();
        prompts.expect(QString::fromUtf8(c.text));
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        expectOneBox(QString::fromUtf8(c.text), QString::fromUtf8(c.caption), c.icon, where);
        EXPECT_EQ(box("Edit1")->text(), c.cardEmptied ? QString() : QString::fromLatin1(c.card)) << where;
        EXPECT_EQ(box("Edit2")->text(), QStringLiteral("新人")) << where;
        if (c.focus) {
            EXPECT_EQ(focusedName(), QString::fromLatin1(c.focus)) << where;
        }
        // After every refusal the table still holds only A001 and R001, with no ledger row and
        // A001's 10 points untouched.
        EXPECT_EQ(count(QStringLiteral("会员卡信息")), QStringLiteral("2")) << where;
        EXPECT_EQ(count(QStringLiteral("流水记录")), QStringLiteral("0")) << where;
        EXPECT_EQ(field(QStringLiteral("A001"), QStringLiteral("积分")), QStringLiteral("10")) << where;
    }
}

TEST_F(MembersTest, AFailingStatementRollsTheWholeRegistrationBack)
{
    exec(QStringLiteral("update 引荐积分 set 引荐积分=5"));
    addMember(QStringLiteral("A001"), QStringLiteral("张三"), 10);
    // A trigger refuses every insert into 流水记录 with "ledger locked", making the referral posting
    // fail inside the save.
    testdb::refuse(dm->ADOConnection1, QStringLiteral("ledger_locked"), QStringLiteral("before insert"), QStringLiteral("流水记录"), QStringLiteral("ledger locked"));
    openRegistration();
    box("Edit1")->setText(QStringLiteral("B001"));
    box("Edit2")->setText(QStringLiteral("李四"));
    box("Edit7")->setText(QStringLiteral("A001"));
    box("Edit8")->setText(QStringLiteral("张三"));
    // The engine's error box is answered Ok; it carries no icon.
    prompts.answer(ui::Ok); // the engine's error
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, ui::Icon::None);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("voduradodazoza"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("ledger locked"))) << prompts.shown[0].text.toStdString();
    // B001 is absent, A001 keeps 10 points and no transaction is left open, so the whole save
    // rolled back.
    EXPECT_EQ(field(QStringLiteral("B001"), QStringLiteral("会员卡号")), QString());
    EXPECT_EQ(field(QStringLiteral("A001"), QStringLiteral("积分")), QStringLiteral("10"));
    EXPECT_FALSE(dm->ADOConnection1.inTransaction());
    // The boxes keep their text, so the save can be tried again.
    EXPECT_EQ(box("Edit1")->text(), QStringLiteral("B001"));
    EXPECT_EQ(box("Edit8")->text(), QStringLiteral("张三"));
}

TEST_F(MembersTest, IdentityNumbersInThePostcodeBoxGiveTheBirthday)
{
    openRegistration();
    const QDate before(2001, 1, 1);
    // A 15-character number reads its year as 19xx: "900605" gives 1990-06-05 and "000228" gives
    // 1900-02-28. Invalid dates show an error box and leave the picker as it was. A length other
    // than 15 or 18 changes nothing.
    const struct { const char *text; QDate expected; const char *error; } cases[] = {
        {"11010119900605003X", QDate(1990, 6, 5), nullptr},
        {"110101900605003", QDate(1990, 6, 5), nullptr},
        {"110101000228003", QDate(1900, 2, 28), nullptr},
        // 1900 was no leap year, 2000 was: the short form means the 1900s.
        {"110101000229003", before, "'1900-02-29' 不是有效的日期"},
        {"110101199013450012", before, "'1990-13-45' 不是有效的日期"},
        {"11010119900605003", before, nullptr}, // 17 characters
        {"100080", before, nullptr},
        {"", before, nullptr},
    };
    for (const auto &c : cases) {
        // Each case starts from 2001-01-01, so an unchanged picker shows the number was ignored.
        picker("DateTimePicker1")->setDate(before);
        box("Edit3")->setFocus();
        box("Edit3")->setText(QString::fromLatin1(c.text));
        prompts.clear();
        if (c.error)
            prompts.expect(QString::fromUtf8(c.error));
        // Moving focus to Edit4 is the leaving that triggers the conversion.
        box("Edit4")->setFocus();
        EXPECT_EQ(picker("DateTimePicker1")->date(), c.expected) << c.text;
        if (c.error)
            expectOneBox(QString::fromUtf8(c.error), QStringLiteral("voduradodazoza"), ui::Icon::Error, c.text);
        else
            EXPECT_TRUE(prompts.shown.isEmpty()) << c.text;
        // The box text itself is never altered.
        EXPECT_EQ(box("Edit3")->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(MembersTest, LeavingTheCardBoxChecksTheNumber)
{
    addMember(QStringLiteral("A001"), QStringLiteral("张三"));
    // R001 exists only as an old number in 挂失记录, with no member row, and is still refused.
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号]) values ('R001','R002')"));
    openRegistration();
    const struct { const char *card; const char *text; const char *caption; ui::Icon icon; } cases[] = {
        {"A001", "此卡号已经存在！", "提示", ui::Icon::Error},
        {"R001", "此卡已经挂失，不能使用!", "系统提示", ui::Icon::Question},
        {"N001", nullptr, nullptr, ui::Icon::None},
        {"", nullptr, nullptr, ui::Icon::None},
    };
    for (const auto &c : cases) {
        box("Edit1")->setFocus();
        box("Edit1")->setText(QString::fromLatin1(c.card));
        prompts.clear();
        if (c.text)
            prompts.expect(QString::fromUtf8(c.text));
        // Leaving for Edit5 runs the check; a refused number is cleared and focus goes back to
        // Edit1.
        box("Edit5")->setFocus();
        if (c.text) {
            expectOneBox(QString::fromUtf8(c.text), QString::fromUtf8(c.caption), c.icon, c.card);
            EXPECT_TRUE(box("Edit1")->text().isEmpty()) << c.card;
            EXPECT_EQ(focusedName(), QStringLiteral("Edit1")) << c.card;
        } else {
            EXPECT_TRUE(prompts.shown.isEmpty()) << c.card;
            EXPECT_EQ(box("Edit1")->text(), QString::fromLatin1(c.card));
            EXPECT_EQ(focusedName(), QStringLiteral("Edit5")) << c.card;
        }
    }
    // Going to another window is no leaving of the box.
    box("Edit1")->setFocus();
    box("Edit1")->setText(QStringLiteral("A001"));
    prompts.clear();
    // Focus moving to another top-level window does not count as leaving: no box is shown and A001
    // stays.
    QWidget other;
    QLineEdit elsewhere(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    elsewhere.setFocus();
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(box("Edit1")->text(), QStringLiteral("A001"));
}

TEST_F(MembersTest, EnterWalksTheRegistrationBoxesAndLooksUpTheReferrer)
{
    addMember(QStringLiteral("A001"), QStringLiteral("张三"));
    openRegistration();
    box("Edit1")->setFocus();
    const QStringList order = {QStringLiteral("Edit1"), QStringLiteral("Edit2"), QStringLiteral("ComboBox2"),
                               QStringLiteral("Edit3"), QStringLiteral("DateTimePicker1"), QStringLiteral("Edit4"),
                               QStringLiteral("Edit5"), QStringLiteral("Edit6"), QStringLiteral("DateTimePicker2"),
                               QStringLiteral("Edit7")};
    // The loop stops one short of the end, pressing Enter nine times and ending on Edit7.
    for (int i = 0; i + 1 < order.size(); ++i) {
        ASSERT_EQ(focusedName(), order[i]);
        pressEnter();
    }
    EXPECT_EQ(focusedName(), QStringLiteral("Edit7"));
    EXPECT_EQ(sexBox()->count(), 2); // Enter adds nothing to the sex list
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();

    // An unknown referrer: the box keeps the focus, the name box its text.
    box("Edit8")->setText(QStringLiteral("手写"));
    // The typing goes to Edit7, which holds the focus.
    input::type(QStringLiteral("Z999"));
    prompts.expect(QStringLiteral("引荐人卡号不存在！"));
    pressEnter();
    expectOneBox(QStringLiteral("引荐人卡号不存在！"), QStringLiteral("提示"), ui::Icon::Error);
    EXPECT_EQ(focusedName(), QStringLiteral("Edit7"));
    EXPECT_EQ(box("Edit8")->text(), QStringLiteral("手写"));

    box("Edit7")->setText(QStringLiteral("A001"));
    pressEnter();
    EXPECT_EQ(box("Edit8")->text(), QStringLiteral("张三"));
    EXPECT_EQ(focusedName(), QStringLiteral("Edit9"));
    pressEnter();
    // Enter in Edit9 moves to the save button, and so does Enter in Edit8, which the walk skips.
    EXPECT_EQ(focusedName(), QStringLiteral("BitBtn1"));
    box("Edit8")->setFocus();
    pressEnter();
    EXPECT_EQ(focusedName(), QStringLiteral("BitBtn1"));
    // Enter on the focused button saves.
    box("Edit1")->setText(QStringLiteral("B001"));
    prompts.clear();
    prompts.expect(QStringLiteral("新增会员成功！"));
    // Enter on the focused save button saves, with the referrer looked up earlier.
    pressEnter();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("新增会员成功！")});
    EXPECT_EQ(field(QStringLiteral("B001"), QStringLiteral("引荐人卡号")), QStringLiteral("A001"));
}

TEST_F(MembersTest, QuitClosesTheRegistrationWindow)
{
    openRegistration();
    ASSERT_EQ(mainWindow->mdiArea()->subWindowList().size(), 1);
    QTest::mouseClick(button("BitBtn4"), Qt::LeftButton);
    // The sub-window list may only empty after pending events run, so the test waits for it.
    processUntil([&] { return mainWindow->mdiArea()->subWindowList().isEmpty(); });
    EXPECT_TRUE(mainWindow->mdiArea()->subWindowList().isEmpty());
}

// ---------------------------------------------------------------- editing

class EditingTest : public MembersTest {
protected:
    void SetUp() override
    {
        MembersTest::SetUp();
        // A001 has 88.5 points and a team row under captain T001; C001 shares the captain, so its
        // row shows whether a save touches other rows.
        addMember(QStringLiteral("A001"), QStringLiteral("张三"), 88.5);
        exec(QStringLiteral("insert into 团队([团队成员卡号],[团队成员姓名],[卡号],[姓名]) values ('A001','张三','T001','队长')"));
        exec(QStringLiteral("insert into 团队([团队成员卡号],[团队成员姓名],[卡号],[姓名]) values ('C001','别人','T001','队长')"));
        // The dialog is built directly, not through the registration window, then shown and
        // activated so focus works.
        dialog = std::make_unique<Txiugai>(*dm);
        form = dialog.get();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
    }
    void TearDown() override
    {
        // The dialog is destroyed before the base fixture tears down.
        dialog.reset();
        MembersTest::TearDown();
    }

    void swipe(const QString &card)
    {
        // Prompts are cleared first, so each swipe's boxes are counted alone.
        prompts.clear();
        windows::swipe(form, card);
    }
    bool loaded() const
    {
        // Loaded means the card box is read-only and both save and delete are enabled; locked is
        // the exact opposite. A mixed state satisfies neither.
        return box("Edit1")->isReadOnly() && button("BitBtn1")->isEnabled() && button("BitBtn2")->isEnabled();
    }
    bool locked() const
    {
        return !box("Edit1")->isReadOnly() && !button("BitBtn1")->isEnabled() && !button("BitBtn2")->isEnabled();
    }
    QString team(const QString &member)
    {
        // Joins name, captain card and captain name with "/", e.g. "张三/T001/队长" before any save.
        return scalar(QStringLiteral("select 团队成员姓名 || '/' || 卡号 || '/' || 姓名 from 团队 where 团队成员卡号=") + q(member));
    }

    std::unique_ptr<Txiugai> dialog;
};

TEST_F(EditingTest, OpensEmptyAndLocked)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("修改会员信息"));
    expectEmptyForm();
    EXPECT_TRUE(locked());
    EXPECT_TRUE(ui::unnamedInputs(dialog.get()).isEmpty());
}

TEST_F(EditingTest, LoadingFillsTheBoxesAndUnlocks)
{
    // The referrer fields and remark are set first, so loading them can be seen.
    exec(QStringLiteral("update 会员卡信息 set 性别='女',引荐人卡号='X001',引荐人姓名='引荐者',备注='VIP' where 会员卡号='A001'"));
    swipe(QStringLiteral("A001"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
    EXPECT_TRUE(loaded());
    EXPECT_EQ(focusedName(), QStringLiteral("Edit2"));
    const struct { const char *box; const char *value; } shown[] = {
        {"Edit2", "张三"}, {"Edit3", "100000"}, {"Edit4", "旧地址"}, {"Edit5", "010-1"}, {"Edit6", "139"},
        {"Edit7", "X001"}, {"Edit8", "引荐者"}, {"Edit9", "VIP"},
    };
    for (const auto &s : shown)
        EXPECT_EQ(box(s.box)->text(), QString::fromUtf8(s.value)) << s.box;
    EXPECT_EQ(sexBox()->currentText(), QStringLiteral("女"));
    EXPECT_EQ(picker("DateTimePicker1")->date(), QDate(1980, 5, 6));
    EXPECT_EQ(picker("DateTimePicker2")->date(), QDate(2020, 1, 2));
}

TEST_F(EditingTest, RefusedCardsLoadNothing)
{
    addMember(QStringLiteral("R001"), QStringLiteral("旧卡"));
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号]) values ('R001','R002')"));
    addMember(QStringLiteral("L001"), QStringLiteral("挂失者"));
    exec(QStringLiteral("update 会员卡信息 set 口头挂失标志=true where 会员卡号='L001'"));
    // Three refusals: a number retired in 挂失记录, an unknown card and a member flagged 口头挂失. The
    // unknown card's caption is "提示！". Each leaves the dialog locked and empty.
    const struct { const char *card; const char *text; const char *caption; ui::Icon icon; } cases[] = {
        {"R001", "此卡已经挂失，不能使用！", "系统提示", ui::Icon::Question},
        {"Z999", "此卡号不存在！", "提示！", ui::Icon::Error},
        {"L001", "此卡已经口头挂失，不能使用!", "系统提示", ui::Icon::Question},
    };
    for (const auto &c : cases) {
        prompts.expect(QString::fromUtf8(c.text));
        swipe(QString::fromLatin1(c.card));
        expectOneBox(QString::fromUtf8(c.text), QString::fromUtf8(c.caption), c.icon, c.card);
        EXPECT_TRUE(locked()) << c.card;
        EXPECT_TRUE(box("Edit2")->text().isEmpty()) << c.card;
    }
}

TEST_F(EditingTest, AStoredBirthdayThatIsNoDateStopsTheLoading)
{
    // The stored birthday is text the engine accepts but which is no real date.
    exec(QStringLiteral("update 会员卡信息 set 会员生日='1980-02-30' where 会员卡号='A001'"));
    prompts.expect(QStringLiteral("'1980-02-30' 不是有效的日期"));
    swipe(QStringLiteral("A001"));
    expectOneBox(QStringLiteral("'1980-02-30' 不是有效的日期"), QStringLiteral("voduradodazoza"), ui::Icon::Error);
    // Filled up to the birthday, nothing after it, nothing unlocked.
    EXPECT_EQ(box("Edit3")->text(), QStringLiteral("100000"));
    EXPECT_EQ(picker("DateTimePicker1")->date(), QDate::currentDate());
    EXPECT_TRUE(box("Edit4")->text().isEmpty());
    EXPECT_TRUE(locked());
}

// The edited fields are saved. 卡类别 and 积分 must not change, and in the team table only A001's row
// may change.
TEST_F(EditingTest, SavingChangesTheParticularsAndTheTeamRowOnly)
{
    CommitWitness witness(prompts, dm->ADOConnection1);
    swipe(QStringLiteral("A001"));
    ASSERT_TRUE(loaded());
    box("Edit2")->setText(QStringLiteral("D'Arcy"));
    sexBox()->setCurrentIndex(1);
    picker("DateTimePicker1")->setDate(QDate(2000, 2, 1));
    box("Edit3")->setText(QStringLiteral("200000"));
    box("Edit7")->setText(QStringLiteral("B001"));
    box("Edit8")->setText(QStringLiteral("O'Hara"));
    box("Edit9")->setText(QStringLiteral("改'过"));
    picker("DateTimePicker2")->setDate(QDate(2021, 7, 8));
    prompts.clear();
    prompts.expect(QStringLiteral("修改成功！"));
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    expectOneBox(QStringLiteral("修改成功！"), QStringLiteral("提示"), ui::Icon::Information);
    // The success box came after the commit.
    EXPECT_EQ(witness.openAtBox, QList<bool>{false});

    // 生日 follows the new birthday as "2-1". 地址 keeps its value because it was not edited.
    const struct { const char *column; const char *value; } stored[] = {
        {"会员姓名", "D'Arcy"}, {"性别", "女"},         {"会员生日", "2000-02-01"}, {"生日", "2-1"},
        {"邮编", "200000"},    {"引荐人卡号", "B001"}, {"引荐人姓名", "O'Hara"},   {"备注", "改'过"},
        {"起用日期", "2021-07-08"}, {"地址", "旧地址"},
        // Never touched by the editing.
        {"卡类别", "金卡"}, {"积分", "88.5"},
    };
    for (const auto &s : stored)
        EXPECT_EQ(field(QStringLiteral("A001"), QString::fromUtf8(s.column)), QString::fromUtf8(s.value)) << s.column;
    // A001's team row takes the new name in 团队成员姓名 and the referrer boxes as 卡号 and 姓名; C001's row
    // is untouched.
    EXPECT_EQ(team(QStringLiteral("A001")), QStringLiteral("D'Arcy/B001/O'Hara"));
    EXPECT_EQ(team(QStringLiteral("C001")), QStringLiteral("别人/T001/队长"));

    // After saving the form resets and locks again.
    expectEmptyForm();
    EXPECT_TRUE(locked());
}

TEST_F(EditingTest, AMemberWithoutATeamRowStillSaves)
{
    addMember(QStringLiteral("S001"), QStringLiteral("单人"));
    swipe(QStringLiteral("S001"));
    box("Edit2")->setText(QStringLiteral("单人改"));
    prompts.clear();
    prompts.expect(QStringLiteral("修改成功！"));
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    expectOneBox(QStringLiteral("修改成功！"), QStringLiteral("提示"), ui::Icon::Information);
    EXPECT_EQ(field(QStringLiteral("S001"), QStringLiteral("会员姓名")), QStringLiteral("单人改"));
    // Saving a member without a team row updates nothing there, and the two seeded rows remain.
    EXPECT_EQ(count(QStringLiteral("团队")), QStringLiteral("2"));
}

TEST_F(EditingTest, AFailingTeamUpdateRollsTheMemberUpdateBack)
{
    // A trigger refuses every update of 团队, so the member update made earlier in the same save
    // must roll back.
    testdb::refuse(dm->ADOConnection1, QStringLiteral("team_locked"), QStringLiteral("before update"), QStringLiteral("团队"), QStringLiteral("team locked"));
    swipe(QStringLiteral("A001"));
    box("Edit2")->setText(QStringLiteral("新名"));
    prompts.clear();
    prompts.answer(ui::Ok); // the engine's error
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, ui::Icon::None);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("voduradodazoza"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("team locked")));
    // The name in the table stays 张三, while the box keeps 新名 and the dialog stays loaded for
    // another try.
    EXPECT_EQ(field(QStringLiteral("A001"), QStringLiteral("会员姓名")), QStringLiteral("张三"));
    EXPECT_EQ(box("Edit2")->text(), QStringLiteral("新名"));
    EXPECT_TRUE(loaded());
}

TEST_F(EditingTest, DeletingAsksFirstAndKeepsTheLedger)
{
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分],[增减原因]) values ('0000000001','A001','张三',88.5,'购物消费')"));
    swipe(QStringLiteral("A001"));
    const QString kDeleteQuestion = QStringLiteral("确实要删除该会员？该操作不可恢复！请谨慎操作！");
    // Answering Cancel deletes nothing and leaves the member loaded.
    prompts.expect(kDeleteQuestion, ui::Cancel);
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("确实要删除该会员？该操作不可恢复！请谨慎操作！"));
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(prompts.shown[0].icon, ui::Icon::Question);
    EXPECT_EQ(prompts.shown[0].buttons, ui::Ok | ui::Cancel);
    EXPECT_EQ(field(QStringLiteral("A001"), QStringLiteral("会员姓名")), QStringLiteral("张三"));
    EXPECT_TRUE(loaded());

    prompts.clear();
    // The second click is confirmed with Ok and expects the success box.
    prompts.expect(kDeleteQuestion, ui::Ok);
    prompts.expect(QStringLiteral("删除成功！"));
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    ASSERT_EQ(prompts.messageTexts(),
              (QStringList{QStringLiteral("确实要删除该会员？该操作不可恢复！请谨慎操作！"), QStringLiteral("删除成功！")}));
    EXPECT_EQ(prompts.shown[1].caption, QStringLiteral("提示"));
    EXPECT_EQ(prompts.shown[1].icon, ui::Icon::Information);
    // The member row goes, but its ledger row and both team rows stay.
    EXPECT_EQ(count(QStringLiteral("会员卡信息")), QStringLiteral("0"));
    EXPECT_EQ(count(QStringLiteral("流水记录")), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("团队")), QStringLiteral("2"));
    EXPECT_TRUE(locked());
    // After deleting the dialog locks, yet Edit2 still shows the old name.
    EXPECT_EQ(box("Edit2")->text(), QStringLiteral("张三"));
}

// Another counter deletes or renumbers the member after it was loaded here:
// neither the save nor the delete reports a success, and nothing changes.
TEST_F(EditingTest, AMemberGoneSinceLoadingIsReportedNotSaved)
{
    const char *elsewhere[] = {"delete from 会员卡信息 where 会员卡号='A001'",
                               "update 会员卡信息 set 会员卡号='A009' where 会员卡号='A001'"};
    for (const char *change : elsewhere) {
        for (const char *button : {"BitBtn1", "BitBtn2"}) {
            SCOPED_TRACE(std::string(change) + " / " + button);
            // Each round starts again from a single fresh A001 row.
            exec(QStringLiteral("delete from 会员卡信息"));
            addMember(QStringLiteral("A001"), QStringLiteral("张三"), 88.5);
            swipe(QStringLiteral("A001"));
            ASSERT_TRUE(loaded());
            box("Edit2")->setFocus();
            input::retype(QStringLiteral("新名"));
            {
                // A second connection to the same database (server or file, by test mode) makes
                // the change, and it closes at the end of the block before the click.
                core::Database otherCounter;
                if (testdb::serverMode())
                    otherCounter.openServer(testdb::testServer());
                else
                    otherCounter.open(core::databasePath());
                otherCounter.exec(QString::fromUtf8(change));
            }
            prompts.clear();
            // The delete path asks first; the question is answered Ok.
            if (QByteArray(button) == "BitBtn2")
                prompts.expect(QStringLiteral("确实要删除该会员？该操作不可恢复！请谨慎操作！"), ui::Ok);
            prompts.expect(QStringLiteral("此卡号不存在！"));
            QTest::mouseClick(this->button(button), Qt::LeftButton);
            EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("提示"));
            EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
            // The team rows are untouched, no row is named 新名, and the dialog stays loaded.
            EXPECT_EQ(count(QStringLiteral("团队")), QStringLiteral("2"));
            EXPECT_EQ(team(QStringLiteral("A001")), QStringLiteral("张三/T001/队长"));
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员卡信息 where 会员姓名='新名'")), QStringLiteral("0"));
            EXPECT_TRUE(loaded());
        }
    }
}

TEST_F(EditingTest, EnterWalksTheBoxesToSave)
{
    box("Edit9")->setFocus();
    pressEnter();
    // The save button is disabled before loading, so Enter in the last box stays there.
    EXPECT_EQ(focusedName(), QStringLiteral("Edit9")); // nothing loaded: 保存 is disabled

    swipe(QStringLiteral("A001"));
    // After loading, the card box is read-only and out of the walk. Edit8 is skipped, and Edit9
    // leads to the save button.
    const QStringList order = {QStringLiteral("Edit2"), QStringLiteral("ComboBox2"), QStringLiteral("Edit3"),
                               QStringLiteral("DateTimePicker1"), QStringLiteral("Edit4"), QStringLiteral("Edit5"),
                               QStringLiteral("Edit6"), QStringLiteral("DateTimePicker2"), QStringLiteral("Edit7"),
                               QStringLiteral("Edit9"), QStringLiteral("BitBtn1")};
    for (int i = 0; i + 1 < order.size(); ++i) {
        ASSERT_EQ(focusedName(), order[i]);
        pressEnter();
    }
    EXPECT_EQ(focusedName(), QStringLiteral("BitBtn1"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
    box("Edit2")->setText(QStringLiteral("键盘改"));
    button("BitBtn1")->setFocus();
    prompts.expect(QStringLiteral("修改成功！"));
    pressEnter();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("修改成功！")});
    EXPECT_EQ(field(QStringLiteral("A001"), QStringLiteral("会员姓名")), QStringLiteral("键盘改"));
    // The save resets the form, but the dialog stays open.
    EXPECT_TRUE(dialog->isVisible()); // Enter never closes the dialog
}

TEST_F(MembersTest, TheEditingButtonOpensTheDialogModallyAndDropsItAfter)
{
    addMember(QStringLiteral("A001"), QStringLiteral("张三"));
    openRegistration();
    QPointer<QDialog> seen;
    bool editing = false;
    QString loadedName;
    // The registration window runs the dialog through prompts.exec. This handler shows it, swipes
    // A001 with Enter, reads the loaded name, clicks BitBtn4 and returns the dialog's result.
    prompts.dialog([&](QDialog *dlg) {
        seen = dlg;
        editing = qobject_cast<Txiugai *>(dlg) != nullptr;
        dlg->show();
        QApplication::setActiveWindow(dlg);
        auto *card = dlg->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        card->setFocus();
        QTest::keyClicks(card, QStringLiteral("A001"));
        QTest::keyClick(card, Qt::Key_Return);
        loadedName = dlg->findChild<QLineEdit *>(QStringLiteral("Edit2"))->text();
        dlg->findChild<QPushButton *>(QStringLiteral("BitBtn4"))->click();
        return dlg->result();
    });
    QTest::mouseClick(button("BitBtn3"), Qt::LeftButton);
    ASSERT_EQ(prompts.shown.size(), 1);
    // The one recorded entry is the dialog itself, with its title as caption.
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("dialog"));
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("修改会员信息"));
    EXPECT_EQ(loadedName, QStringLiteral("张三"));
    EXPECT_TRUE(editing);
    // The QPointer goes null once the dialog is deleted after exec returns.
    EXPECT_TRUE(seen.isNull()); // destroyed once closed
}
