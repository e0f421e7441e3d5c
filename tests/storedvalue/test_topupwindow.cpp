/*
 * Drives the stored-value windows through the main window as an operator would, then checks the
 * prompts, the database rows and the bytes sent to the printer port. The fixture seeds two cards,
 * one flagged as reported lost, and one rule: 1000.00 brings a 200.00 bonus. It then stands at the
 * counter. Money is kept in cents, so 1200.00 is stored as 120000. Each prompt a click should
 * raise is queued with prompts.expect before that click, and each test's flow depends on those
 * answers.
 */
#include "core/database.h"
#include "core/sqlquote.h"
#include "shell/mainwindow.h"
#include "shell/operatorsteps.h"
#include "printing/receipt.h"
#include "storedvalue/storedvalue.h"
#include "storedvalue/topupwindow.h"
#include "tests/points/counterfixture.h"
#include "tests/support/input.h"
#include "tests/support/windows.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTest>

namespace {

class TopUpTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        if (HasFatalFailure())
            return;
        // Both cards start with zero points; 3009 has the loss flag set and is used wherever a
        // lost card is needed.
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[口头挂失标志]) values "
                            "('3001','会员卡','王充值',0,false),('3009','会员卡','丢卡',0,true)"));
        // Amounts in cents: a top-up of at least 100000 (1000.00) brings 20000 (200.00).
        exec(QStringLiteral("insert into 充值规则([起充金额],[赠送金额]) values (100000,20000)"));
        readyAtTheCounter();
    }
    QWidget *open() { return windows::open(*mainWindow, "N50"); }
    // Defaults to QLineEdit because most controls these tests look up are edit boxes.
    template <typename T = QLineEdit>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    static void click(QWidget *w, const char *button) { QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton); }
};

// The receipt reaches the port file as GBK bytes, so expected lines are encoded the same way
// before they are searched for.
QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

} // namespace

// "充1000送200": the bonus follows the amount typed, both rows are posted,
// the receipt names the balance before and after, and the window shows the
// new balance.
TEST_F(TopUpTest, ATopUpOfAThousandBringsItsBonusAndItsReceipt)
{
    const QString port = dir.filePath(QStringLiteral("pos.out"));
    // The printer port is a file in the test folder, so the receipt can be read back byte for
    // byte.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印小票=1\r\n打印机=0\r\n打印端口=%1\r\n小票尾=谢谢惠顾\r\n")
                      .arg(port));
    QWidget *w = open();
    ASSERT_TRUE(qobject_cast<storedvalue::TopUpWindow *>(w));
    // The top-up button stays disabled until a card has been swiped.
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());
    windows::swipe(w, QStringLiteral("3001"));
    EXPECT_EQ(find<QLabel>(w, "Label41")->text(), QStringLiteral("0.00元"));
    EXPECT_TRUE(find(w, "Edit20")->hasFocus());
    input::type(QStringLiteral("1000"));
    // Typing 1000 meets the 1000.00 threshold, so the box is filled with the rule's 200.00.
    EXPECT_EQ(find(w, "Edit21")->text(), QStringLiteral("200.00"));
    EXPECT_FALSE(find(w, "Edit21")->isReadOnly()); // the administrator may change the bonus
    prompts.expect(QStringLiteral("充值成功！当前余额：1200.00元"));
    click(w, "BitBtn1");
    EXPECT_EQ(find<QLabel>(w, "Label41")->text(), QStringLiteral("1200.00元"));
    // 1000.00 plus the 200.00 bonus is 1200.00, which is stored as 120000 cents.
    EXPECT_EQ(scalar(QStringLiteral("select 余额 from 储值余额 where 会员卡号='3001'")), QStringLiteral("120000"));
    // One row is the top-up and one is the bonus; a later test selects the bonus by its category
    // 赠送.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水 where 会员卡号='3001'")), QStringLiteral("2"));

    // The file is read only after the writes to the port have finished.
    ASSERT_TRUE(printing::waitForPortWrites());
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Each expected line must appear followed by CRLF, so a longer line cannot match by a shared
    // prefix.
    for (const char *line : {"会员卡号： 3001", "会员姓名： 王充值", "充值金额： 1000.00", "赠送金额： 200.00",
                             "支付方式： 现金", "充值前余额： 0.00", "现有余额： 1200.00", "经手人： 0001"})
        EXPECT_TRUE(bytes.contains(gbk(QString::fromUtf8(line)) + "\r\n")) << line;
}

// Amounts that are not money are refused with the reason, nothing written;
// a lost card is refused before anything can be typed.
TEST_F(TopUpTest, BadAmountsAndLostCardsWriteNothing)
{
    QWidget *w = open();
    windows::swipe(w, QStringLiteral("3001"));
    // Each case replaces the text of Edit20. The cases are, in order: not a number, negative,
    // zero, a third decimal place, and over the 1000000.00 ceiling.
    const struct { const char *typed, *box; } cases[] = {
        {"abc", "'abc' 不是有效的金额！"},
        {"-5", "金额不能为负数！"},
        {"0", "金额必须大于0！"},
        {"1.005", "金额最多到分（两位小数）！"},
        {"1000001", "金额不能超过1000000.00元！"},
    };
    for (const auto &c : cases) {
        windows::typeInto(w, "Edit20", QString::fromUtf8(c.typed));
        prompts.expect(QString::fromUtf8(c.box));
        click(w, "BitBtn1");
    }
    // None of the five refused amounts wrote a ledger row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("0"));

    // Answering Cancel leaves the loss record closed, and after a lost card the button stays
    // disabled.
    prompts.expect(QStringLiteral("此卡已经挂失，不能使用,需要打开挂失记录吗？"), ui::Cancel);
    windows::swipe(w, QStringLiteral("3009"));
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());
}

// The command needs flag 27; changing the bonus needs flag 28 as well,
// without it the rules decide whatever is typed.
TEST_F(TopUpTest, TheFlagsGovernTheCommandAndTheBonus)
{
    // Operator 0002 gets flag 27 and also flag 30; operator 0003 gets only flag 9. The flags array
    // is zero-based, hence flag - 1.
    for (const auto &[number, flag] : {std::pair{"0002", 27}, std::pair{"0003", 9}}) {
        operators::Operator op{QString::fromLatin1(number), QStringLiteral("收银"), QString(), {}};
        op.flags[flag - 1] = true;
        if (flag == 27)
            op.flags[30 - 1] = true; // and the stored-value history
        // Each operator is added in its own committed transaction.
        core::Transaction tx(dm->ADOConnection1);
        operators::addSteps(*dm, op);
        tx.commit();
    }
    ASSERT_TRUE(restartAs(QStringLiteral("0003")));
    for (const char *entry : {"N50", "N51", "N52", "N53"})
        EXPECT_FALSE(mainWindow->entry(QString::fromLatin1(entry))->isEnabled()) << entry;
    ASSERT_TRUE(restartAs(QStringLiteral("0002")));
    readyAtTheCounter();
    EXPECT_TRUE(mainWindow->entry(QStringLiteral("N50"))->isEnabled());
    EXPECT_TRUE(mainWindow->entry(QStringLiteral("N53"))->isEnabled());
    // Flags 27 and 30 alone enable N50 and N53, but neither N51 nor N52.
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N51"))->isEnabled());
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N52"))->isEnabled());
    QWidget *w = open();
    windows::swipe(w, QStringLiteral("3001"));
    input::type(QStringLiteral("1000"));
    // Without flag 28 the bonus box is read-only, yet the rule still fills it.
    EXPECT_TRUE(find(w, "Edit21")->isReadOnly());
    EXPECT_EQ(find(w, "Edit21")->text(), QStringLiteral("200.00"));
    prompts.expect(QStringLiteral("充值成功！当前余额：1200.00元"));
    click(w, "BitBtn1");
    // The bonus row records the operator who was logged in.
    EXPECT_EQ(scalar(QStringLiteral("select 操作员 from 储值流水 where 类别='赠送'")), QStringLiteral("0002"));
}

// Rules are added as the operator types them, refused when the amount is
// no money or already has a rule, and deleted by the highlighted row only;
// the top-up then follows what is left.
TEST_F(TopUpTest, RulesAreAddedCheckedAndDeletedByTheHighlightedRow)
{
    QWidget *w = windows::open(*mainWindow, "N51");
    ASSERT_TRUE(w);
    auto *list = find<QTableWidget>(w, "DBGridEh1");
    // The list is filled from the rules table when the window opens.
    EXPECT_EQ(list->rowCount(), 1); // 1000 送 200 from the fixture
    // The cases, in order: an amount that is not money, a zero bonus, and an amount that already
    // has a rule (the fixture's 1000.00).
    const struct { const char *from, *bonus, *box; } refused[] = {
        {"abc", "10", "充值'abc' 不是有效的金额！"},
        {"500", "0", "赠送金额必须大于0！"},
        {"1000", "100", "充值1000.00元的规则已经存在！"},
    };
    for (const auto &r : refused) {
        windows::typeInto(w, "Edit1", QString::fromUtf8(r.from));
        windows::typeInto(w, "Edit2", QString::fromUtf8(r.bonus));
        prompts.expect(QString::fromUtf8(r.box));
        input::key(Qt::Key_Return); // Enter in the bonus box adds
    }
    windows::typeInto(w, "Edit1", QStringLiteral("500"));
    windows::typeInto(w, "Edit2", QStringLiteral("50.5"));
    input::key(Qt::Key_Return);
    ASSERT_EQ(list->rowCount(), 2);
    // Rows are in ascending amount order, so the new 500.00 rule comes before 1000.00.
    EXPECT_EQ(list->item(0, 0)->text() + u'/' + list->item(0, 1)->text(), QStringLiteral("500.00/50.50"));
    // 500.00 is stored as 50000 and 50.5 as 5050 cents.
    EXPECT_EQ(scalar(QStringLiteral("select 赠送金额 from 充值规则 where 起充金额=50000")), QStringLiteral("5050"));

    // Nothing highlighted: nothing deleted.
    list->clearSelection();
    // With nothing highlighted the delete button removes nothing and raises no question.
    click(w, "BitBtn2");
    EXPECT_EQ(list->rowCount(), 2);
    // Clicking the second row highlights the 1000.00 rule, the only one the next delete may
    // remove.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1, 0)).center());
    prompts.expect(QStringLiteral("确实删除充值1000.00元送200.00元的规则吗？"));
    click(w, "BitBtn2");
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("500.00"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 充值规则")), QStringLiteral("1"));
}

// A correction is signed, needs its reason and a question answered, and
// never takes the balance below zero; a lost card may be corrected.
TEST_F(TopUpTest, AnAdjustmentIsSignedReasonedAndNeverOverdraws)
{
    // The lost card is given a 10.00 balance (1000 cents) and a matching first ledger row, so the
    // next row is numbered 0000000002.
    exec(QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('3009',1000)"));
    exec(QStringLiteral("insert into 储值流水([编号],[会员卡号],[类别],[金额],[余额]) values ('0000000001','3009','充值',1000,1000)"));
    QWidget *w = windows::open(*mainWindow, "N52");
    ASSERT_TRUE(w);
    // A lost card is accepted here without the loss question.
    windows::swipe(w, QStringLiteral("3009"));
    EXPECT_EQ(find<QLabel>(w, "Label41")->text(), QStringLiteral("10.00元"));
    // -10.01 is one cent more than the 10.00 balance.
    windows::typeInto(w, "Edit20", QStringLiteral("-10.01"));
    // The missing reason is reported before any confirmation question is asked.
    prompts.expect(QStringLiteral("请输入调整原因！"));
    click(w, "BitBtn1");
    windows::typeInto(w, "Edit22", QStringLiteral("多充"));
    prompts.expect(QStringLiteral("确实将会员卡3009的储值调整-10.01元吗？"), ui::Ok);
    // The overdraw is refused only after the operator has confirmed.
    prompts.expect(QStringLiteral("储值余额不足！当前余额：10.00元"));
    click(w, "BitBtn1");
    windows::typeInto(w, "Edit20", QStringLiteral("-2.5"));
    windows::typeInto(w, "Edit22", QStringLiteral("多充"));
    // Cancel at the question writes nothing, and the ledger keeps its single row.
    prompts.expect(QStringLiteral("确实将会员卡3009的储值调整-2.50元吗？"), ui::Cancel);
    click(w, "BitBtn1");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("1"));
    prompts.expect(QStringLiteral("确实将会员卡3009的储值调整-2.50元吗？"), ui::Ok);
    prompts.expect(QStringLiteral("调整成功！当前余额：7.50元"));
    click(w, "BitBtn1");
    // 1000 - 250 = 750 cents, and the reason is stored as the remark.
    EXPECT_EQ(scalar(QStringLiteral("select 类别 || '/' || 金额 || '/' || 余额 || '/' || 备注 from 储值流水 where 编号='0000000002'")),
              QStringLiteral("调整/-250/750/多充"));
    EXPECT_EQ(find<QLabel>(w, "Label41")->text(), QStringLiteral("7.50元"));
}
