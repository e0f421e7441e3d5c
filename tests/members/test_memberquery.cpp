/*
 * Checks the member query window opened from the "N30" entry. The fixture seeds members and ledger
 * rows with plain SQL, and each test then swipes cards or searches, reads the labels the window
 * fills and clicks BitBtn4. After that click, ADOQuery8 holds the ledger query the window built,
 * so the tests read its SQL text and record count rather than any grid. The ledger must follow the
 * member last shown, whatever the card box holds at the time.
 */
#include "core/sqlquote.h"
#include "members/memberquerywindow.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Starts the program at the counter before every test; if that fails, ASSERT_TRUE ends the test in
// SetUp.
class MemberViewTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }
    // Inserts a 金卡 member with 12.5 points and phone 139; card and name go through core::q, while
    // lost becomes the literal true or false for 口头挂失标志.
    void member(const char *card, const char *name, bool lost = false)
    {
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[手机],[口头挂失标志]) values "
                            "(%1,'金卡',%2,'12.5','139',%3)")
                 .arg(core::q(QString::fromUtf8(card)), core::q(QString::fromUtf8(name)),
                      lost ? QStringLiteral("true") : QStringLiteral("false")));
    }
    // The texts are pasted between quotes without core::q, so callers pass only texts without
    // quotes; points goes in unquoted as a number.
    void ledgerRow(const char *number, const char *card, const char *points, const char *reason)
    {
        exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分],[增减原因]) values ('%1','%2',%3,'%4')")
                 .arg(QString::fromUtf8(number), QString::fromUtf8(card), QString::fromUtf8(points),
                      QString::fromUtf8(reason)));
    }
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    // Defaults to QLineEdit because most controls read here are text boxes.
    template <typename T = QLineEdit>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    static QString label(QWidget *w, const char *name) { return find<QLabel>(w, name)->text(); }
};

} // namespace

// The totals count purchase postings only, and the amount of every
// consumption line; "详细记录" loads the member last shown, even after a
// search emptied the card box, and an empty card before any member.
TEST_F(MemberViewTest, MemberQueryShowsTotalsAndLeadsToTheLedgerOfTheMemberShown)
{
    member("3001", "周一");
    member("3002", "周二");
    exec(QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('3001',12345)"));
    ledgerRow("0000000001", "3001", "10", "购物消费");
    ledgerRow("0000000002", "3001", "5", "购物消费");
    ledgerRow("0000000003", "3001", "20", "引荐会员");
    exec(QStringLiteral("insert into 消费记录([编号],[会员卡号],[商品],[消费金额]) values "
                        "('0000000001','3001','洗剪吹',20.25),('0000000002','3001','护理',10.25)"));
    QWidget *w = open("N30");
    ASSERT_TRUE(qobject_cast<members::Tjifenchaxun *>(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("会员查询"));
    EXPECT_EQ(input::focused(), find(w, "Edit1"));

    // With no member shown yet, the ledger button still runs its query with an empty card, and
    // that matches no rows.
    QTest::mouseClick(find<QPushButton>(w, "BitBtn4"), Qt::LeftButton);
    EXPECT_EQ(dm->ADOQuery8.sql().trimmed(), QStringLiteral("select * from 流水记录 where 会员卡号=''"));
    dm->ADOQuery8.fetchAll();
    EXPECT_EQ(dm->ADOQuery8.recordCount(), 0);

    // Per card: Label30 counts only 购物消费 postings (3001 has 10 and 5, while the 引荐会员 row is left
    // out), and Label20 sums the consumption amounts (20.25 + 10.25 = 30.5). Label42 shows the
    // stored 12345 as 123.45元. 3002 has none of these and shows 0, 0 and 0.00元.
    const struct { const char *card, *name, *count, *total, *balance; } shown[] = {
        {"3001", "周一", "2", "30.5", "123.45元"},
        {"3002", "周二", "0", "0", "0.00元"},
    };
    for (const auto &s : shown) {
        windows::swipe(w, QString::fromUtf8(s.card));
        // A valid card shows no box; the joined message texts tell which box appeared.
        EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
        EXPECT_EQ(find(w, "Edit3")->text(), QString::fromUtf8(s.name));
        // Both members were inserted with 12.5 points.
        EXPECT_EQ(label(w, "Label26"), QStringLiteral("12.5"));
        EXPECT_EQ(label(w, "Label30"), QString::fromUtf8(s.count)) << s.card;
        EXPECT_EQ(label(w, "Label20"), QString::fromUtf8(s.total)) << s.card;
        EXPECT_EQ(label(w, "Label42"), QString::fromUtf8(s.balance)) << s.card;
        EXPECT_FALSE(find<QCheckBox>(w, "CheckBox1")->isChecked());
    }

    // A search by name, picked by a double click: the member shows as by card.
    windows::typeInto(w, "Edit3", QStringLiteral("周一"));
    input::key(Qt::Key_Return);
    EXPECT_TRUE(find(w, "Edit1")->text().isEmpty());
    auto *list = find<QTableView>(w, "DBGridEh1");
    ASSERT_EQ(list->model()->rowCount(), 1);
    // Picking the row loads that member the same way a swipe does, filling the card box and the
    // totals.
    input::doubleClick(list, list->model()->index(0, 0));
    EXPECT_EQ(find(w, "Edit1")->text(), QStringLiteral("3001"));
    EXPECT_EQ(label(w, "Label30"), QStringLiteral("2"));

    // Another search empties the card box; the ledger still follows 3001.
    windows::typeInto(w, "Edit6", QStringLiteral("139"));
    input::key(Qt::Key_Return);
    EXPECT_TRUE(find(w, "Edit1")->text().isEmpty());
    QTest::mouseClick(find<QPushButton>(w, "BitBtn4"), Qt::LeftButton);
    dm->ADOQuery8.fetchAll();
    // All three rows of 3001 come back, so the ledger used the member last shown rather than the
    // empty card box.
    EXPECT_EQ(dm->ADOQuery8.recordCount(), 3);
}

TEST_F(MemberViewTest, MemberQueryRefusesALostCardAndKeepsTheMemberShown)
{
    member("3001", "周一");
    member("3009", "挂失者", true);
    ledgerRow("0000000001", "3001", "10", "购物消费");
    QWidget *w = open("N30");
    windows::swipe(w, QStringLiteral("3001"));
    // The lost-card question is answered with Cancel.
    prompts.expect(QStringLiteral("此卡已经挂失，不能使用,需要打开挂失记录吗？"), ui::Cancel);
    windows::swipe(w, QStringLiteral("3009"));
    EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("系统提示"));
    // The refused swipe leaves 周一 on screen, and the ledger below still loads 3001's single row.
    EXPECT_EQ(find(w, "Edit3")->text(), QStringLiteral("周一"));
    QTest::mouseClick(find<QPushButton>(w, "BitBtn4"), Qt::LeftButton);
    dm->ADOQuery8.fetchAll();
    EXPECT_EQ(dm->ADOQuery8.recordCount(), 1);
}
