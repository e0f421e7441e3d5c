/*
 * Exercises the card windows through the main window, and the card steps directly: a loss report
 * and its cancel, a replacement that carries the card's history, how each lookup window answers a
 * retired, unknown or lost card, and two counters acting on one card. CardsTest starts the program
 * at the counter and seeds one card category and the cards A01 and X01. Each test opens a window
 * by its entry, swipes or types a card, and queues the boxes it expects through prompts before the
 * click that shows them. elsewhere() writes through a connection of its own, so the window acts on
 * data changed after its lookup. CardLookupTest runs one lookup test per row of kLookups, and
 * TwoCountersOnOneCard builds its own folder and two connections outside the fixture.
 */
#include "cards/cardsteps.h"
#include "cards/cardwindows.h"
#include "core/database.h"
#include "core/paths.h"
#include "core/sqlquote.h"
#include "tests/support/freshdb.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

class CardsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The seed inserts below need the started program's database, so a failed start ends SetUp
        // here.
        ASSERT_TRUE(startAtTheCounter());
        exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣]) values ('金卡','1','100')"));
        // A01 starts with 50 points; X01 is there so that "x01" is later refused as a new card
        // number.
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[口头挂失标志]) values "
                            "('A01','金卡','甲',50,false),('X01','金卡','乙',7,false)"));
    }
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    // Defaults to QLineEdit because most controls these tests read are edit boxes.
    template <typename T = QLineEdit>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    static void click(QWidget *w, const char *button) { QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton); }
    // Another counter's statement, on a connection of its own.
    static void elsewhere(const QString &sql)
    {
        // A fresh Database per call, opened on the test server in server mode and on the file at
        // core::databasePath() otherwise, so the change does not come through the window's own
        // connection.
        core::Database other;
        if (testdb::serverMode())
            other.openServer(testdb::testServer());
        else
            other.open(core::databasePath());
        other.exec(sql);
    }
    QString one(const QString &sql) { return scalar(sql); }
};

} // namespace

// Report, a second report refused, the point windows refusing the card,
// then the cancel closing the report row.
TEST_F(CardsTest, ReportAndCancelALoss)
{
    QWidget *w = open("N32");
    ASSERT_TRUE(qobject_cast<cards::Tkoutou *>(w));
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());
    // The card is swiped in lower case, yet the record below holds A01: the lookup matches without
    // regard to case and the action uses the stored number.
    windows::swipe(w, QStringLiteral("a01")); // the stored number is acted on
    EXPECT_TRUE(find<QPushButton>(w, "BitBtn1")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>(w, "CheckBox1")->isChecked());
    prompts.expect(QStringLiteral("挂失成功！"));
    click(w, "BitBtn1");
    // The flag reads back as -1 for set and 0 once cleared.
    EXPECT_EQ(one(QStringLiteral("select 口头挂失标志 from 会员卡信息 where 会员卡号='A01'")), QStringLiteral("-1"));
    // coalesce turns the empty cancel date into the text open, so one string shows that the report
    // row is still open.
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 || '/' || 会员姓名 || '/' || 挂失经手人 || '/' || coalesce(取消挂失日期,'open') "
                                 "from 口头挂失记录")),
              QStringLiteral("A01/甲/0001/open"));
    EXPECT_TRUE(find(w, "Edit1")->text().isEmpty());
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());

    // On a card already reported, CheckBox1 comes up checked and a second report is refused, with
    // no second record.
    windows::swipe(w, QStringLiteral("A01"));
    EXPECT_TRUE(find<QCheckBox>(w, "CheckBox1")->isChecked());
    prompts.expect(QStringLiteral("此卡号已经挂失！"));
    click(w, "BitBtn1");
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());
    EXPECT_EQ(one(QStringLiteral("select count(*) from 口头挂失记录")), QStringLiteral("1"));

    // A sale on the card is refused, and OK shows its loss records.
    QWidget *sale = open("N35");
    // Answering the box with ui::Ok opens the loss records, which the next line finds as the
    // active subwindow.
    prompts.expect(QStringLiteral("此卡已经挂失，不能使用,需要打开挂失记录吗？"), ui::Ok);
    windows::swipe(sale, QStringLiteral("A01"));
    EXPECT_EQ(mainWindow->mdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("挂失记录"));

    // The sale window and the record window took the focus; the loss window is made active again
    // through its QMdiSubWindow parent before its controls are used.
    mainWindow->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
    QRadioButton *cancel = w->findChildren<QRadioButton *>().at(1);
    ASSERT_EQ(cancel->text(), QStringLiteral("取消挂失"));
    // The click lands six pixels in, on the left of the button where its indicator is.
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(6, cancel->height() / 2));
    ASSERT_TRUE(cancel->isChecked());
    windows::swipe(w, QStringLiteral("A01"));
    prompts.expect(QStringLiteral("取消挂失成功！"));
    click(w, "BitBtn1");
    EXPECT_EQ(one(QStringLiteral("select 口头挂失标志 from 会员卡信息 where 会员卡号='A01'")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select 取消挂失经手人 from 口头挂失记录")), QStringLiteral("0001"));
    EXPECT_FALSE(one(QStringLiteral("select 取消挂失日期 || ' ' || 取消挂失时间 from 口头挂失记录")).isEmpty());
}

// "确定" acts only on the member looked up: typing into the card box or a
// search locks it; a report made meanwhile on another counter is refused.
TEST_F(CardsTest, TheLossActsOnTheMemberLookedUpOnly)
{
    QWidget *w = open("N32");
    windows::swipe(w, QStringLiteral("A01"));
    // Typing into the card box after a lookup disables BitBtn1 again, so "确定" cannot act on a
    // number that was never looked up.
    windows::typeInto(w, "Edit1", QStringLiteral("NOBODY"));
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());
    windows::swipe(w, QStringLiteral("A01"));
    // A name search ended with Return also disables BitBtn1, even though the same card was just
    // swiped.
    windows::typeInto(w, "Edit3", QStringLiteral("乙"));
    input::key(Qt::Key_Return);
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());

    windows::swipe(w, QStringLiteral("A01"));
    // The report is made elsewhere after the window's lookup; the click must be refused with an
    // Error box and no record written.
    elsewhere(QStringLiteral("update 会员卡信息 set 口头挂失标志=-1 where 会员卡号='A01'"));
    prompts.expect(QStringLiteral("此卡号已经挂失！"));
    click(w, "BitBtn1");
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 口头挂失记录")), QStringLiteral("0"));
}

// A card reported lost after the sale window looked it up earns nothing.
TEST_F(CardsTest, APostingRefusesACardReportedLostMeanwhile)
{
    QWidget *w = open("N13");
    windows::swipe(w, QStringLiteral("A01"));
    windows::typeInto(w, "Edit2", QStringLiteral("5"));
    // The card is reported lost after the lookup and after 5 is typed, so the posting is refused
    // with no 流水记录 row and A01's points stay at 50.
    elsewhere(QStringLiteral("update 会员卡信息 set 口头挂失标志=-1 where 会员卡号='A01'"));
    prompts.expect(QStringLiteral("此卡已经挂失，不能使用！"));
    click(w, "BitBtn1");
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='A01'")), QStringLiteral("50"));
}

// A01 by B01: the member, its history and the stored balance move; the
// loss history keeps A01; A01 is dead in every case of letters; retired and
// held numbers are refused and write nothing.
TEST_F(CardsTest, ReplacementCarriesTheHistory)
{
    // History for A01 in three tables, each expected to name B01 after the replacement.
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分]) values ('0000000001','A01',50)"));
    exec(QStringLiteral("insert into 消费记录([编号],[会员卡号],[消费金额]) values ('0000000001','A01',50)"));
    exec(QStringLiteral("insert into 口头挂失记录([会员卡号],[会员姓名]) values ('A01','甲')"));
    exec(QStringLiteral("update 会员卡信息 set 口头挂失标志=-1 where 会员卡号='A01'"));
    // The R01 to X01 record makes R01 a retired number for the refusal cases below.
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号]) values ('R01','X01')"));
    // Stored value put on before the loss.
    exec(QStringLiteral("insert into 储值流水([编号],[会员卡号],[类别],[金额],[余额]) values ('0000000001','A01','充值',12345,12345)"));
    exec(QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('A01',12345)"));
    QWidget *w = open("N33");
    ASSERT_TRUE(qobject_cast<cards::Tguashi *>(w));
    // Edit12 is disabled until a card is looked up; after a swipe it is enabled and holds the
    // focus.
    EXPECT_FALSE(find(w, "Edit12")->isEnabled());
    windows::swipe(w, QStringLiteral("A01"));
    ASSERT_TRUE(find(w, "Edit12")->isEnabled());
    EXPECT_EQ(input::focused(), find(w, "Edit12"));

    // emptied: whether the refusal clears Edit12. "r01" and "x01" are typed in lower case and are
    // still matched to R01 and X01; "a01" is the card being replaced.
    const struct { const char *newCard, *box; bool emptied; } refused[] = {
        {"", "请输入新卡号！", false},
        {"r01", "此新卡号已经被更换，不能使用！", false},
        {"x01", "选定的新卡号已经存在！", true},
        {"a01", "选定的新卡号已经存在！", true},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.newCard);
        windows::typeInto(w, "Edit12", QString::fromUtf8(r.newCard));
        prompts.expect(QString::fromUtf8(r.box));
        click(w, "BitBtn1");
        // An empty entry leaves the box empty anyway, so the check is true for it whatever emptied
        // says.
        EXPECT_EQ(find(w, "Edit12")->text().isEmpty(), r.emptied || !*r.newCard);
        // Only the seeded R01 record stays, so no refusal writes a replacement record.
        EXPECT_EQ(one(QStringLiteral("select count(*) from 挂失记录")), QStringLiteral("1"));
    }

    // The points go from 50 to 60 after the lookup; B01 and the record's 原有积分 both show 60, so the
    // replacement uses the points stored at the time of the click.
    elsewhere(QStringLiteral("update 会员卡信息 set 积分=60 where 会员卡号='A01'")); // after the lookup
    windows::typeInto(w, "Edit12", QStringLiteral("B01"));
    prompts.expect(QStringLiteral("会员卡更换、补发新卡成功!"));
    click(w, "BitBtn1");
    EXPECT_EQ(one(QStringLiteral("select 卡类别 || '/' || 口头挂失标志 from 会员卡信息 where 会员卡号='B01'")),
              QStringLiteral("金卡/0"));
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='B01'")), QStringLiteral("60"));
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 from 流水记录")), QStringLiteral("B01"));
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 from 消费记录")), QStringLiteral("B01"));
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 || '/' || coalesce(取消挂失经手人,'open') from 口头挂失记录")),
              QStringLiteral("A01/0001"));
    EXPECT_EQ(one(QStringLiteral("select 原有积分 from 挂失记录 where 旧卡号='A01'")), QStringLiteral("60"));
    // The balance moved by a row on each card; the old row stays as it was.
    EXPECT_EQ(one(QStringLiteral("select 余额 from 储值余额 where 会员卡号='B01'")), QStringLiteral("12345"));
    EXPECT_EQ(one(QStringLiteral("select 余额 from 储值余额 where 会员卡号='A01'")), QStringLiteral("0"));
    // Three rows: the seeded top-up, 转出 of -12345 on A01 and 转入 of 12345 on B01, which leaves
    // A01's balance at 0 and B01's at 12345.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("3"));
    EXPECT_EQ(one(QStringLiteral("select 类别 || '/' || 金额 from 储值流水 where 会员卡号='A01' and 编号<>'0000000001'")),
              QStringLiteral("转出/-12345"));
    EXPECT_EQ(one(QStringLiteral("select 类别 || '/' || 金额 from 储值流水 where 会员卡号='B01'")), QStringLiteral("转入/12345"));
    EXPECT_EQ(one(QStringLiteral("select 经手人 from 挂失记录 where 旧卡号='A01'")), QStringLiteral("0001"));
    EXPECT_FALSE(find(w, "Edit12")->isEnabled());

    // After the replacement, A01 in either case of letters brings up the retired box; it is
    // answered Cancel and Edit12 stays disabled.
    for (const char *typed : {"A01", "a01"}) {
        prompts.expect(QStringLiteral("此卡已经更换，不能使用,需要打开更换记录吗？"), ui::Cancel);
        windows::swipe(w, QString::fromLatin1(typed));
        EXPECT_FALSE(find(w, "Edit12")->isEnabled()) << typed;
    }
}

// A name with quotes goes through the report, its cancel and a replacement
// and is written into the loss and replacement records as stored.
TEST_F(CardsTest, ANameWithQuotesIsRecordedAsStored)
{
    // One name with a single quote and one that closes a statement and starts an SQL comment;
    // core::q quotes each when the card is inserted.
    const QString names[] = {QStringLiteral("O'Brien"), QStringLiteral("'); --")};
    int n = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString card = QStringLiteral("Q%1").arg(++n), newCard = QStringLiteral("N%1").arg(n);
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[口头挂失标志]) values (")
             + core::q(card) + QStringLiteral(",'金卡',") + core::q(name) + QStringLiteral(",9,false)"));

        QWidget *loss = open("N32"); // after the first round, still on 取消挂失
        // The loss window keeps its last choice between rounds, so 挂失 is clicked again each time.
        QRadioButton *report = loss->findChildren<QRadioButton *>().at(0);
        QTest::mouseClick(report, Qt::LeftButton, {}, QPoint(6, report->height() / 2));
        windows::swipe(loss, card);
        ASSERT_EQ(find(loss, "Edit3")->text(), name);
        prompts.expect(QStringLiteral("挂失成功！"));
        click(loss, "BitBtn1");
        QRadioButton *cancel = loss->findChildren<QRadioButton *>().at(1);
        QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(6, cancel->height() / 2));
        windows::swipe(loss, card);
        prompts.expect(QStringLiteral("取消挂失成功！"));
        click(loss, "BitBtn1");
        // The cancel wrote the name as stored and the operator 0001.
        EXPECT_EQ(one(QStringLiteral("select 会员姓名 || '/' || 取消挂失经手人 from 口头挂失记录 where 会员卡号=") + core::q(card)),
                  name + QStringLiteral("/0001"));

        QWidget *replace = open("N33");
        windows::swipe(replace, card);
        windows::typeInto(replace, "Edit12", newCard);
        prompts.expect(QStringLiteral("会员卡更换、补发新卡成功!"));
        click(replace, "BitBtn1");
        EXPECT_EQ(one(QStringLiteral("select 会员姓名 || '/' || 新卡号 from 挂失记录 where 旧卡号=") + core::q(card)),
                  name + u'/' + newCard);
        EXPECT_EQ(one(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号=") + core::q(newCard)), name);
    }
}

namespace {

// The box a lookup should show; a null text means no box, with the member's name loaded instead.
struct Box {
    const char *text = nullptr; // none: the member is loaded and shown
    const char *caption = nullptr;
    ui::Icon icon = ui::Icon::None;
};

struct LookupCase {
    const char *entry;
    const char *nameBox;
    Box retired, unknown, lost;
};

// kChanged and kRetired differ only in the text of the question; which one a window shows is fixed
// per entry in kLookups.
const Box kChanged{"此卡已经更换，不能使用,需要打开换卡记录吗？", "系统提示", ui::Icon::Question};
const Box kRetired{"此卡已经更换，不能使用,需要打开更换记录吗？", "系统提示", ui::Icon::Question};
const Box kUnknown{"此卡号不存在！", "提示", ui::Icon::Error};
const Box kLost{"此卡已经挂失，不能使用,需要打开挂失记录吗？", "系统提示", ui::Icon::Question};

// One row per window that looks cards up: its entry, the edit box that shows the member's name,
// and the box each kind of card brings up.
const LookupCase kLookups[] = {
    {"N35", "Edit3", kChanged, kUnknown, kLost},
    {"N36", "Edit3", kChanged, kUnknown, kLost},
    {"N37", "Edit3", kRetired, kUnknown, kLost},
    {"N13", "Edit3", kChanged, kUnknown, kLost},
    {"N30", "Edit3", kChanged, kUnknown, kLost},
    // The editing dialog of the member window.
    {"N29", "Edit2", {"此卡已经挂失，不能使用！", "系统提示", ui::Icon::Question},
     {"此卡号不存在！", "提示！", ui::Icon::Error}, {"此卡已经口头挂失，不能使用!", "系统提示", ui::Icon::Question}},
    {"N32", "Edit3", kChanged, kUnknown, {}},
    {"N33", "Edit3", kRetired, kUnknown, {}},
};

// Lets gtest print a row by its entry name rather than as raw bytes.
void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.entry;
}

class CardLookupTest : public CardsTest, public testing::WithParamInterface<LookupCase> {};

} // namespace

// Every window that looks a card up, swiped a retired, an unknown and a lost
// card: the box each shows, or (a lost card in the loss and replacement
// windows) the member loaded without one.
TEST_P(CardLookupTest, AnswersRetiredUnknownAndLostCards)
{
    // L01 is flagged lost and named 丙, the name the windows that accept it must show.
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[口头挂失标志]) values ('L01','金卡','丙',true)"));
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号]) values ('R01','X01')"));
    const LookupCase &row = GetParam();
    // Each card has its box answered Cancel; afterwards the name box must be empty, or hold 丙 when
    // no box was expected.
    const auto swipeAll = [&](QWidget *w) {
        const struct { const char *card; Box box; } cards[] = {{"R01", row.retired}, {"Z99", row.unknown}, {"L01", row.lost}};
        for (const auto &c : cards) {
            SCOPED_TRACE(c.card);
            prompts.clear();
            if (c.box.text)
                prompts.expect(QString::fromUtf8(c.box.text), ui::Cancel);
            windows::swipe(w, QString::fromLatin1(c.card));
            if (!c.box.text) {
                EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
                EXPECT_EQ(find(w, row.nameBox)->text(), QStringLiteral("丙"));
                continue;
            }
            ASSERT_EQ(prompts.shown.size(), 1);
            EXPECT_EQ(prompts.shown[0].caption, QString::fromUtf8(c.box.caption));
            EXPECT_EQ(prompts.shown[0].icon, c.box.icon);
            EXPECT_TRUE(find(w, row.nameBox)->text().isEmpty());
        }
    };
    QWidget *w = open(row.entry);
    ASSERT_TRUE(w);
    // The lookup of N29 sits in a dialog opened by BitBtn3. The dialog hook shows it, makes it
    // active, runs the swipes inside it and returns Rejected to close it.
    if (QByteArray(row.entry) != "N29") {
        swipeAll(w);
        return;
    }
    prompts.dialog([&](QDialog *dialog) {
        dialog->show();
        QApplication::setActiveWindow(dialog);
        swipeAll(dialog);
        return int(QDialog::Rejected);
    });
    click(w, "BitBtn3");
}

// Tests are named after the entry, as in
// EveryWindow/CardLookupTest.AnswersRetiredUnknownAndLostCards/N35.
INSTANTIATE_TEST_SUITE_P(EveryWindow, CardLookupTest, testing::ValuesIn(kLookups),
                         [](const testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.entry); });

// The note over the card box is red in the loss and replacement windows, as
// in the member query that shows the same panel.
TEST_F(CardsTest, CardPromptIsARedNote)
{
    for (const char *entry : {"N32", "N33", "N30"}) {
        SCOPED_TRACE(entry);
        QWidget *w = open(entry);
        ASSERT_TRUE(w);
        QLabel *note = nullptr;
        // If several labels carry the note's text, the last one found is checked.
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("刷卡或输入卡号后回车"))
                note = l;
        ASSERT_TRUE(note);
        ASSERT_TRUE(note->isVisible());
        // Compared by colour name so that only the RGB value counts.
        EXPECT_EQ(note->palette().color(note->foregroundRole()).name(), QColor(Qt::red).name());
    }
}

// Two counters acting on the same card: the second finds it changed inside
// its own transaction and is refused with nothing written.
TEST(CardSteps, TwoCountersOnOneCard)
{
    // Runs outside the fixture: its own program folder, and two TDM1 connections that stand for
    // two counters on one database.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testdb::layOutProgramFolder(dir.path()));
    const QString path = dir.filePath(QStringLiteral("database/database.mdb"));
    core::TDM1 first, second;
    // In server mode the test server is reset first, so the seed below meets no rows left by other
    // tests.
    if (testdb::serverMode())
        testdb::resetServer();
    testdb::connect(first, path);
    testdb::connect(second, path);
    core::TDM1::execute(first.ADOall, QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[口头挂失标志]) "
                                                     "values ('A01','甲',5,false)"));
    const cards::CardAction a{QStringLiteral("0001"), QDateTime::currentDateTime()};
    // The cases build on one another in order: the cancel acts on the report from the first case
    // and the replacement on the card it left. The check gives the counts after both counters have
    // tried, so "1/1" after the report means one record, still open.
    const struct { std::function<void(core::TDM1 &)> step; const char *refusal; const char *check, *expected; } cases[] = {
        {[&](core::TDM1 &dm) { cards::reportLossSteps(dm, QStringLiteral("A01"), QStringLiteral("甲"), a); },
         "此卡号已经挂失！", "select count(*) || '/' || sum(case when 取消挂失日期 is null then 1 else 0 end) from 口头挂失记录", "1/1"},
        {[&](core::TDM1 &dm) { cards::cancelLossSteps(dm, QStringLiteral("A01"), a); }, "此卡号还没有挂失！",
         "select count(*) || '/' || sum(case when 取消挂失日期 is null then 1 else 0 end) from 口头挂失记录", "1/0"},
        {[&](core::TDM1 &dm) { cards::replaceCardSteps(dm, QStringLiteral("A01"), QStringLiteral("B01"), QStringLiteral("甲"), a); },
         "选定的新卡号已经存在！", "select count(*) || '/' || (select count(*) from 挂失记录) from 会员卡信息", "1/1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        // The first counter commits; the second runs the same step in a transaction of its own and
        // must get a core::Refusal. A second success fails the EXPECT below commit, and a refusal
        // of the first fails the one in the catch.
        for (core::TDM1 *dm : {&first, &second}) {
            core::Transaction tx(dm->ADOConnection1);
            try {
                c.step(*dm);
                // Commit is reached only when the step throws no Refusal, so a refused step never
                // commits.
                tx.commit();
                EXPECT_EQ(dm, &first) << "the second counter must be refused";
            } catch (const core::Refusal &r) {
                EXPECT_EQ(dm, &second);
                EXPECT_EQ(r.text(), QString::fromUtf8(c.refusal));
            }
        }
        // Read through the first connection, after both tries, so it sees only committed rows.
        EXPECT_EQ(first.scalar(QString::fromUtf8(c.check)), QString::fromUtf8(c.expected));
    }
}
