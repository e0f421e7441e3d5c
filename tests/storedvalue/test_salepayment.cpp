#include "core/database.h"
#include "points/salewindow.h"
#include "printing/receipt.h"
#include "storedvalue/storedvalue.h"
#include "tests/points/counterfixture.h"
#include "tests/support/windows.h"
#include "widgets/forms.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTest>

// Sales paid from the card's stored value and returns paid back onto it,
// through the purchase and return windows.
namespace {

class SalePaymentTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        if (HasFatalFailure())
            return;
        exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣]) values ('普通卡','10','100')"));
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[口头挂失标志]) values "
                            "('3001','普通卡','王储值',0,false),('3002','会员卡','李折扣',0,false)"));
        topUp(QStringLiteral("3001"), 100000);
        topUp(QStringLiteral("3002"), 10000);
        readyAtTheCounter();
    }
    void topUp(const QString &card, storedvalue::Fen fen)
    {
        core::Transaction tx(dm->ADOConnection1);
        storedvalue::topUpSteps(*dm, {card, QStringLiteral("会员"), fen, 0, QStringLiteral("现金"), {}},
                                {QStringLiteral("0001"), QDateTime::currentDateTime()});
        tx.commit();
    }
    QString balance(const char *card)
    {
        return storedvalue::formatFen(storedvalue::balance(*dm, QString::fromLatin1(card)));
    }
    // The member swiped, the amount typed into 消费金额 / 退货金额, the
    // stored value chosen when `fromBalance`, then 确定.
    void sell(QWidget *w, const char *card, const QString &amount, bool fromBalance, const QString &box)
    {
        windows::swipe(w, QString::fromLatin1(card));
        windows::typeInto(w, "Edit12", amount);
        if (fromBalance)
            QTest::mouseClick(windows::control<QRadioButton>(w, "RadioStoredValue"), Qt::LeftButton,
                              {}, QPoint(5, 5));
        prompts.expect(box);
        QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    }
};

QByteArray gbk(const char *text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(QString::fromUtf8(text)) + "\r\n";
}

} // namespace

// A sale paid from the balance takes the amount after discount in the
// points posting's transaction, names that posting, and the receipt shows
// what was paid and what is left. The next sale is in cash again.
TEST_F(SalePaymentTest, ASalePaidFromTheBalanceTakesTheDiscountedAmountWithItsPoints)
{
    const QString port = dir.filePath(QStringLiteral("pos.out"));
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印小票=1\r\n打印机=0\r\n打印端口=%1\r\n").arg(port));
    QWidget *w = windows::open(*mainWindow, "N35");
    ASSERT_TRUE(qobject_cast<points::Tzengjiajifen *>(w));
    windows::swipe(w, QStringLiteral("3002"));
    EXPECT_EQ(windows::control<QLabel>(w, "Label42")->text(), QStringLiteral("100.00元"));
    windows::typeInto(w, "Edit12", QStringLiteral("33.35"));
    QTest::mouseClick(windows::control<QRadioButton>(w, "RadioStoredValue"), Qt::LeftButton, {}, QPoint(5, 5));
    // 90% of 33.35 is 30.015: half a fen rounds up.
    EXPECT_EQ(windows::control<QLabel>(w, "Label43")->text(), QStringLiteral("应付：30.02元"));
    prompts.expect(QStringLiteral("增加积分成功！\n储值支付：30.02元，当前余额：69.98元"));
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(balance("3002"), QStringLiteral("69.98"));
    const QString ledger = scalar(QStringLiteral("select 编号 from 流水记录 where 会员卡号='3002'"));
    EXPECT_FALSE(ledger.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select 金额 from 储值流水 where 类别='消费'")), QStringLiteral("-3002"));
    EXPECT_EQ(scalar(QStringLiteral("select 积分单号 from 储值流水 where 类别='消费'")), ledger);
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='3002'")), QStringLiteral("3"));
    EXPECT_TRUE(storedvalue::booksOff(*dm).isEmpty());

    ASSERT_TRUE(printing::waitForPortWrites());
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(gbk("储值支付： 30.02"))) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(gbk("储值余额： 69.98")));

    EXPECT_TRUE(windows::control<QRadioButton>(w, "RadioCash")->isChecked());
    sell(w, "3001", QStringLiteral("50"), false, QStringLiteral("增加积分成功！"));
    EXPECT_EQ(balance("3001"), QStringLiteral("1000.00"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水 where 类别='消费'")), QStringLiteral("1"));
}

// A balance that does not cover the sale refuses the whole posting with the
// balance shown: no points, no ledger row, no consumption line, no money.
TEST_F(SalePaymentTest, ASaleTheBalanceDoesNotCoverWritesNothing)
{
    QWidget *w = windows::open(*mainWindow, "N35");
    sell(w, "3001", QStringLiteral("2000"), true, QStringLiteral("储值余额不足！当前余额：1000.00元"));
    EXPECT_EQ(balance("3001"), QStringLiteral("1000.00"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='3001'")), QStringLiteral("0"));
    // The window keeps the sale: paid in cash it goes through.
    QTest::mouseClick(windows::control<QRadioButton>(w, "RadioCash"), Qt::LeftButton, {}, QPoint(5, 5));
    prompts.expect(QStringLiteral("增加积分成功！"));
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
}

// A return chooses where the money goes: back onto the balance (a 退款 row
// of the return's posting) or out in cash (the balance untouched).
TEST_F(SalePaymentTest, AReturnPaysBackOntoTheBalanceOrInCash)
{
    QWidget *sale = windows::open(*mainWindow, "N35");
    sell(sale, "3001", QStringLiteral("300"), true,
         QStringLiteral("增加积分成功！\n储值支付：300.00元，当前余额：700.00元"));
    ui::closeWindow(sale);
    readyAtTheCounter();

    QWidget *w = windows::open(*mainWindow, "N36");
    ASSERT_TRUE(qobject_cast<points::Ttuihuo *>(w));
    EXPECT_EQ(windows::control<QRadioButton>(w, "RadioStoredValue")->text(), QStringLiteral("退回储值"));
    sell(w, "3001", QStringLiteral("300"), true,
         QStringLiteral("退/换货减少积分成功！\n退回储值：300.00元，当前余额：1000.00元"));
    EXPECT_EQ(balance("3001"), QStringLiteral("1000.00"));
    const QString returned = scalar(QStringLiteral("select 编号 from 流水记录 where 增减原因='退货'"));
    EXPECT_EQ(scalar(QStringLiteral("select 积分单号 from 储值流水 where 类别='退款'")), returned);

    sell(w, "3001", QStringLiteral("100"), false, QStringLiteral("退/换货减少积分成功！"));
    EXPECT_EQ(balance("3001"), QStringLiteral("1000.00"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水 where 类别='退款'")), QStringLiteral("1"));
    EXPECT_TRUE(storedvalue::booksOff(*dm).isEmpty());
}
