/*
 * Exercises the stored-value history window opened under "N53" through its widgets: the grid, its
 * footer, the per-kind sums label, the card, every-date and kind filters, and the day-summary
 * dialog behind BitBtn2. SetUp registers two members, then posts all four movements in one
 * committed transaction before readyAtTheCounter, so the window reads them when it opens. Amounts
 * are in fen: 100000 is 1000.00 yuan. Card 3001 ends at 900.00 and 3002 at 50.00, so the shop's
 * outstanding balance is 950.00.
 */
#include "core/database.h"
#include "storedvalue/historywindow.h"
#include "storedvalue/storedvalue.h"
#include "tests/points/counterfixture.h"
#include "tests/support/input.h"
#include "tests/support/windows.h"
#include "widgets/datagrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using storedvalue::Fen;

namespace {

// Today a top-up of 1000 with 200 bonus and a spend of 300 on 3001;
// yesterday a top-up of 50 on 3002.
class StoredValueHistoryTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        if (HasFatalFailure())
            return;
        // The cards must exist before posting, since a top-up on an unknown card is refused.
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[口头挂失标志]) values "
                            "('3001','会员卡','王储值',0,false),('3002','会员卡','李储值',0,false)"));
        const QDateTime now = QDateTime::currentDateTime();
        core::Transaction tx(dm->ADOConnection1);
        // The spend carries points posting 0000000007, which the grid shows in column 11.
        storedvalue::topUpSteps(*dm, {QStringLiteral("3001"), QStringLiteral("王储值"), 100000, 20000, QStringLiteral("现金"), {}},
                                {QStringLiteral("0001"), now});
        storedvalue::spendSteps(*dm, {QStringLiteral("3001"), QStringLiteral("王储值"), 30000, QStringLiteral("0000000007"), {}},
                                {QStringLiteral("0001"), now});
        // Dated yesterday, this row stays out of the default search of today and appears only once
        // every date is ticked.
        storedvalue::topUpSteps(*dm, {QStringLiteral("3002"), QStringLiteral("李储值"), 5000, 0, QStringLiteral("微信"), {}},
                                {QStringLiteral("0001"), now.addDays(-1)});
        tx.commit();
        readyAtTheCounter();
    }
    static QStringList column(ui::DataGrid *g, int c) { return windows::columnTexts(g, c); }
    // Runs the search with whatever filters the window holds.
    static void find(QWidget *w)
    {
        QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    }
};

} // namespace

// Opened, it shows today's rows with the count and the net amount under
// the grid and each kind's sum below; a card, a kind or every date narrows
// or widens the rows and the sums follow.
TEST_F(StoredValueHistoryTest, TheHistorySearchesByCardDatesAndKindWithItsSums)
{
    QWidget *w = windows::open(*mainWindow, "N53");
    auto *hw = qobject_cast<storedvalue::HistoryWindow *>(w);
    ASSERT_TRUE(hw);
    ui::DataGrid *g = hw->grid();
    EXPECT_EQ(column(g, 3), (QStringList{"充值", "赠送", "消费"}));
    EXPECT_EQ(column(g, 4), (QStringList{"1000.00", "200.00", "-300.00"}));
    // Column 5 is the running balance: 1000, then 1000+200, then 1200-300.
    EXPECT_EQ(column(g, 5), (QStringList{"1000.00", "1200.00", "900.00"}));
    EXPECT_EQ(column(g, 11), (QStringList{"", "", "0000000007"}));
    EXPECT_EQ(g->footer()->cellText(1), QStringLiteral("合计笔数"));
    EXPECT_EQ(g->footer()->cellText(2), QStringLiteral("3"));
    EXPECT_EQ(g->footer()->cellText(4), QStringLiteral("900.00"));
    auto *sums = windows::control<QLabel>(w, "Label1");
    EXPECT_EQ(sums->text(), QStringLiteral("充值 1000.00元（1笔）　赠送 200.00元（1笔）　消费 -300.00元（1笔）　净额 900.00元"));

    auto *all = windows::control<QCheckBox>(w, "CheckBox1");
    // Clicks near the left edge at mid height, on the box rather than its label, to tick every
    // date.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    windows::typeInto(w, "Edit1", QStringLiteral("3002"));
    input::key(Qt::Key_Return);
    EXPECT_EQ(column(g, 1), QStringList{"3002"});
    // The sums label names only the kinds that have rows, so 3002 shows just its top-up.
    EXPECT_EQ(sums->text(), QStringLiteral("充值 50.00元（1笔）　净额 50.00元"));

    // Every date stays ticked; only the card filter is cleared.
    windows::typeInto(w, "Edit1", QString());
    windows::control<QComboBox>(w, "ComboBox1")->setFocus();
    // Three presses down from the first entry must land on 消费; the ASSERT stops the test if the
    // entries' order changes.
    for (int i = 0; i < 3; ++i)
        input::key(Qt::Key_Down);
    ASSERT_EQ(windows::control<QComboBox>(w, "ComboBox1")->currentText(), QStringLiteral("消费"));
    find(w);
    EXPECT_EQ(column(g, 4), QStringList{"-300.00"});
    EXPECT_EQ(g->footer()->cellText(4), QStringLiteral("-300.00"));
}

// "当日汇总": the day's kinds, the shop's outstanding balance and the check
// that it is the sum of the whole ledger.
TEST_F(StoredValueHistoryTest, TheDaySummaryShowsTheDayAndChecksTheBooks)
{
    QWidget *w = windows::open(*mainWindow, "N53");
    QString shown;
    // Registered before the click so that the modal summary is answered: it captures Label1's text
    // and accepts.
    prompts.dialog([&](QDialog *d) {
        shown = windows::control<QLabel>(d, "Label1")->text();
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn2"), Qt::LeftButton);
    const QStringList lines = shown.split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("充值： 1000.00元（1笔）"))) << shown.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("消费： -300.00元（1笔）")));
    // Yesterday's 50.00 is outside the day's kinds but inside the balance: 900 + 50 = 950.
    EXPECT_TRUE(lines.contains(QStringLiteral("储值总余额： 950.00元")));
    EXPECT_EQ(lines.value(lines.size() - 1), QStringLiteral("核对： 相符"));
}
