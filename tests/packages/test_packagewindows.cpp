/*
 * Drives the package windows through the main window with mouse clicks and typed keys. The fixture
 * starts from a logged-in counter and adds one member with a 1000.00 stored balance and one
 * package item on sale. Each test opens a window by its menu entry name, checks the window's type,
 * and then works through named controls. It checks the prompts shown, the receipt bytes written to
 * a port file, the database rows and the grid cells. A subclass writes sales and visits on chosen
 * days inside committed transactions, which gives the history and reminder windows dated rows to
 * show.
 */
#include "core/database.h"
#include "core/formats.h"
#include "packages/packages.h"
#include "packages/packagewindows.h"
#include "printing/receipt.h"
#include "shell/mainwindow.h"
#include "shell/operatorsteps.h"
#include "storedvalue/storedvalue.h"
#include "tests/points/counterfixture.h"
#include "tests/support/input.h"
#include "tests/support/windows.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTest>

// The catalogue, the sale and the visits through the main window, as the
// counter uses them.
namespace {

// Adds a 普通卡 category with ratio 10, member 5001 on it, the "推拿10次" item (10 visits, 880, 365
// days, on sale) and a top-up of 100000 fen. The counter fixture has already added its own 会员卡
// category.
class PackageWindowTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        // If the base SetUp could not start and log in, the rows below would be written for a
        // program that is not running, so stop here.
        if (HasFatalFailure())
            return;
        exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣]) values ('普通卡','10','100')"));
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[口头挂失标志]) values "
                            "('5001','普通卡','赵推拿',0,false)"));
        exec(QStringLiteral("insert into 套餐项目([套餐名称],[服务项目],[次数],[价格],[有效天数],[在售]) values "
                            "('推拿10次','推拿',10,880,365,'是')"));
        // The top-up is committed before any window opens, so the sale window reads 100000 fen as
        // 1000.00元.
        core::Transaction tx(dm->ADOConnection1);
        storedvalue::topUpSteps(*dm, {QStringLiteral("5001"), QStringLiteral("赵推拿"), 100000, 0, QStringLiteral("现金"), {}},
                                {QStringLiteral("0001"), QDateTime::currentDateTime()});
        tx.commit();
        // Clears any boxes that setup left behind, so each test's prompts.expect list starts
        // empty.
        readyAtTheCounter();
    }
    // The control type defaults to QLineEdit because most lookups are edits.
    template <typename T = QLineEdit>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    static void click(QWidget *w, const char *button)
    {
        QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton);
    }
    // Clicks near the left edge, where the indicator is drawn, instead of at the centre that QTest
    // uses by default.
    static void choose(QWidget *w, const char *radio)
    {
        QTest::mouseClick(find<QRadioButton>(w, radio), Qt::LeftButton, {}, QPoint(5, 5));
    }
    // Returns empty if the print writes have not finished, so every contains check below then
    // fails. The file grows with each receipt, so later reads also hold the earlier receipts.
    QByteArray receipts(const QString &port)
    {
        if (!printing::waitForPortWrites())
            return {};
        QFile f(port);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Turns receipt printing on with the port set to a file in the test directory, and keeps
    // reminders off so no list opens at start.
    QString printingTo()
    {
        const QString port = dir.filePath(QStringLiteral("pos.out"));
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印小票=1\r\n打印机=0\r\n打印端口=%1\r\n").arg(port));
        return port;
    }
};

// The trailing CRLF makes a check match a printed line only where the text runs to the line's end,
// as the printer port receives it in GBK.
QByteArray gbk(const char *text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(QString::fromUtf8(text)) + "\r\n";
}

} // namespace

// A catalogue row is checked before it is stored: no visits, no price or a
// wrong on-sale mark are refused with the reason and nothing is written.
TEST_F(PackageWindowTest, TheCatalogueChecksEachRowBeforeStoringIt)
{
    // Entry N54 is expected to open the catalogue window.
    QWidget *w = windows::open(*mainWindow, "N54");
    ASSERT_TRUE(qobject_cast<packages::CatalogueWindow *>(w));
    // After the name, each Return must move focus to the next edit in this order. The order is
    // asserted at each step before typing: service, count, price, and an empty days field.
    click(w, "nbInsert");
    input::type(QStringLiteral("足疗5次"));
    const char *order[] = {"DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5"};
    const char *typed[] = {"足疗", "0", "300", ""};
    for (int i = 0; i < 4; ++i) {
        input::key(Qt::Key_Return);
        ASSERT_EQ(input::focused()->objectName(), QString::fromLatin1(order[i]));
        input::type(QString::fromUtf8(typed[i]));
    }
    // A count of 0 must be refused with this prompt.
    prompts.expect(QStringLiteral("次数必须大于0！"));
    click(w, "nbPost");
    // One row means only the item from SetUp, so the refused row wrote nothing.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 套餐项目")), QStringLiteral("1"));
    windows::typeInto(w, "DBEdit3", QStringLiteral("5"));
    click(w, "nbPost");
    // Only the earlier refusal was shown, so the post with a count of 5 raised no box.
    EXPECT_TRUE(prompts.shown.size() == 1) << prompts.messageTexts().join(u'/').toStdString();
    // An empty days field is stored as null, which means no expiry. The on-sale field holds
    // nothing, yet the item still counts as on sale two lines down.
    EXPECT_EQ(scalar(QStringLiteral("select 服务项目||'|'||次数||'|'||coalesce(在售,'') from 套餐项目 "
                                    "where 套餐名称='足疗5次' and 有效天数 is null")),
              QStringLiteral("足疗|5|"));
    EXPECT_EQ(scalar(QStringLiteral("select 价格 from 套餐项目 where 套餐名称='足疗5次'")), QStringLiteral("300"));
    // On sale until marked 否.
    ASSERT_EQ(packages::itemsOnSale(*dm).size(), 2);
    // Any mark other than 是 or 否 is refused.
    windows::typeInto(w, "DBComboBox1", QStringLiteral("停"));
    prompts.expect(QStringLiteral("在售请填“是”或“否”！"));
    click(w, "nbPost");
    windows::typeInto(w, "DBComboBox1", QStringLiteral("否"));
    click(w, "nbPost");
    EXPECT_EQ(packages::itemsOnSale(*dm).size(), 1);
}

// "推拿10次" sold from the balance: 880 off it, its points earned, the
// receipt; then three visits, each leaving what is left on the receipt;
// then the rest back onto the balance at the price per visit: 616.
TEST_F(PackageWindowTest, SoldFromTheBalanceUsedThreeTimesAndTheRestRefunded)
{
    const QString port = printingTo();
    QWidget *sale = windows::open(*mainWindow, "N55");
    ASSERT_TRUE(qobject_cast<packages::SaleWindow *>(sale));
    // Swiping card 5001 loads its balance and the items on sale, which is only the one from SetUp.
    windows::swipe(sale, QStringLiteral("5001"));
    EXPECT_EQ(find<QLabel>(sale, "Label41")->text(), QStringLiteral("1000.00元"));
    ASSERT_EQ(find<QTableWidget>(sale, "DBGridEh1")->rowCount(), 1);
    choose(sale, "RadioStoredValue");
    // The sale uses today's date, so the expiry is today plus the item's 365 days.
    const QString expires = core::dateToText(QDate::currentDate().addDays(365));
    // The balance drops from 1000.00 by 880.00 to 120.00.
    prompts.expect(QStringLiteral("购买套餐成功！共10次，到期日期：%1\n储值支付：880.00元，当前余额：120.00元").arg(expires));
    click(sale, "BitBtn1");
    EXPECT_EQ(find<QLabel>(sale, "Label41")->text(), QStringLiteral("120.00元"));
    // 88 points come from 880 at the 普通卡 ratio of 10.
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='5001'")), QStringLiteral("88"));
    QByteArray bytes = receipts(port);
    for (const char *line : {"套餐名称： 推拿10次", "次数： 10次", "金额： 880.00", "支付方式： 储值支付", "储值余额： 120.00",
                             "增加积分： 88"})
        EXPECT_TRUE(bytes.contains(gbk(line))) << line;
    // The sale window is closed and prompts are cleared again, so the visit window's boxes are
    // matched on their own.
    ui::closeWindow(sale);
    readyAtTheCounter();

    QWidget *w = windows::open(*mainWindow, "N56");
    ASSERT_TRUE(qobject_cast<packages::VisitWindow *>(w));
    windows::swipe(w, QStringLiteral("5001"));
    auto *list = find<QTableWidget>(w, "DBGridEh1");
    ASSERT_EQ(list->rowCount(), 1);
    // Column 3 holds the visits left and column 6 the status.
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("10"));
    EXPECT_EQ(list->item(0, 6)->text(), QStringLiteral("有效"));
    // No count has been typed into Edit20, so each click takes one visit: 10 becomes 9, then 8,
    // then 7.
    for (int left = 9; left >= 7; --left) {
        prompts.expect(QStringLiteral("套餐消费成功！推拿10次剩余%1次。").arg(left));
        click(w, "BitBtn1");
    }
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("7"));
    // The file now holds all four receipts, and the last one shows 7 left.
    bytes = receipts(port);
    EXPECT_TRUE(bytes.contains(gbk("剩余次数： 7次"))) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains(gbk("本次消费： 1次")));

    // A count that is no count is refused before anything is written.
    windows::typeInto(w, "Edit20", QStringLiteral("abc"));
    // Text that is not a whole number is refused before anything is written.
    prompts.expect(QStringLiteral("'abc' 不是有效的次数！"));
    click(w, "BitBtn1");
    windows::typeInto(w, "Edit20", QStringLiteral("8"));
    // 8 visits asked with 7 left is refused.
    prompts.expect(QStringLiteral("此套餐只剩7次，不够本次使用！"));
    click(w, "BitBtn1");

    // The refund returns 7 of 10 visits at 880.00, which is 88000 × 7 / 10 = 61600 fen, or 616.00.
    // The confirm box is answered Ok, and the balance goes from 120.00 to 736.00.
    choose(w, "RadioStoredValue");
    prompts.expect(QStringLiteral("确实退掉推拿10次剩余的7次，到储值余额退还616.00元吗？"), ui::Ok);
    prompts.expect(QStringLiteral("套餐退款成功！退还616.00元。\n当前储值余额：736.00元"));
    click(w, "BitBtn3");
    EXPECT_EQ(find<QLabel>(w, "Label41")->text(), QStringLiteral("736.00元"));
    EXPECT_EQ(list->item(0, 6)->text(), QStringLiteral("已退款"));
    // Both checks are empty when each stored count and balance equals the sum of its ledger rows.
    EXPECT_TRUE(packages::booksOff(*dm).isEmpty());
    EXPECT_TRUE(storedvalue::booksOff(*dm).isEmpty());
}

// Selling, using and refunding follow their own flags: an operator who may
// use packages sees no refund and cannot reach the sale.
TEST_F(PackageWindowTest, TheFlagsGovernSaleUseAndRefund)
{
    // Operator 0002 has only flag 32 set (index 31). The checks below expect that flag to enable
    // the visit entry alone.
    operators::Operator op{QStringLiteral("0002"), QStringLiteral("前台"), QString(), {}};
    op.flags[32 - 1] = true;
    {
        core::Transaction tx(dm->ADOConnection1);
        operators::addSteps(*dm, op);
        tx.commit();
    }
    // The program restarts logged in as 0002, so the menu reflects that operator's flags.
    ASSERT_TRUE(restartAs(QStringLiteral("0002")));
    readyAtTheCounter();
    EXPECT_TRUE(mainWindow->entry(QStringLiteral("N56"))->isEnabled());
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N55"))->isEnabled());
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N54"))->isEnabled());
    QWidget *w = windows::open(*mainWindow, "N56");
    // The visit window opens with its refund button hidden.
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn3")->isVisible());
}

namespace {

// Packages sold and used on days of their own, through the steps.
class PackageHistoryTest : public PackageWindowTest {
protected:
    // Sells one unit of the named item to 5001 in cash at 10:00 on the given day, and returns the
    // new package number.
    QString sellOn(const QDate &day, const QString &item)
    {
        const qint64 id = scalar(QStringLiteral("select 编号 from 套餐项目 where 套餐名称='%1'").arg(item)).toLongLong();
        core::Transaction tx(dm->ADOConnection1);
        const packages::Sold sold = packages::saleSteps(*dm, {QStringLiteral("5001"), QStringLiteral("赵推拿"), id, 1, false, {}},
                                                        {QStringLiteral("0001"), QDateTime(day, QTime(10, 0))});
        tx.commit();
        return sold.packageNumber;
    }
    // Takes one visit at 11:00, so a visit on the same day as its sale comes after it.
    void useOn(const QDate &day, const QString &number)
    {
        core::Transaction tx(dm->ADOConnection1);
        packages::visitSteps(*dm, number, 1, {}, {QStringLiteral("0001"), QDateTime(day, QTime(11, 0))});
        tx.commit();
    }
    static QStringList column(ui::DataGrid *g, int c) { return windows::columnTexts(g, c); }
};

} // namespace

// The history shows today's rows with the count, the visits and the money
// in the footer and each kind's totals under the grid; every date on a tick.
TEST_F(PackageHistoryTest, TheHistoryShowsEachRowWithItsTotals)
{
    const QDate today = QDate::currentDate();
    // The package is sold yesterday and used twice today. The history opens on today's rows only,
    // so the purchase stays out until all dates are ticked.
    const QString number = sellOn(today.addDays(-1), QStringLiteral("推拿10次"));
    useOn(today, number);
    useOn(today, number);
    QWidget *w = windows::open(*mainWindow, "N57");
    auto *hw = qobject_cast<packages::HistoryWindow *>(w);
    ASSERT_TRUE(hw);
    ui::DataGrid *g = hw->grid();
    EXPECT_EQ(column(g, 5), (QStringList{"消费", "消费"}));
    EXPECT_EQ(column(g, 7), (QStringList{"9", "8"}));
    // Footer cell 3 counts the rows and cell 6 sums the visits: two visits of −1 give −2.
    EXPECT_EQ(g->footer()->cellText(3), QStringLiteral("2"));
    EXPECT_EQ(g->footer()->cellText(6), QStringLiteral("-2"));
    EXPECT_EQ(windows::control<QLabel>(w, "Label1")->text(), QStringLiteral("消费 2笔 -2次 0.00元"));
    auto *all = windows::control<QCheckBox>(w, "CheckBox1");
    // Ticks the all-dates box, then reloads with BitBtn1 so yesterday's purchase joins the rows.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
    click(w, "BitBtn1");
    EXPECT_EQ(column(g, 8), (QStringList{"880.00", "0.00", "0.00"}));
    EXPECT_EQ(g->footer()->cellText(8), QStringLiteral("880.00"));
    // Each kind's totals are joined by a full-width space.
    EXPECT_EQ(windows::control<QLabel>(w, "Label1")->text(), QStringLiteral("购买 1笔 10次 880.00元　消费 2笔 -2次 0.00元"));
}

// Expiring within 7 and 30 days, and not seen for 60 days: each list holds
// the packages it names, with the member's phone; with the reminder setting
// on, the start opens the list when something is due.
TEST_F(PackageHistoryTest, RemindersListExpiringPackagesAndAbsentMembers)
{
    exec(QStringLiteral("update 会员卡信息 set 手机='13900001111' where 会员卡号='5001'"));
    exec(QStringLiteral("insert into 套餐项目([套餐名称],[服务项目],[次数],[价格],[在售]) values ('洗头5次','洗头',5,100,'是')"));
    const QDate today = QDate::currentDate();
    // Sold 360 days ago with 365 valid days, so the package expires in 5 days. The visit two days
    // ago keeps it off the absent list.
    const QString soon = sellOn(today.addDays(-360), QStringLiteral("推拿10次")); // expires in 5 days
    useOn(today.addDays(-2), soon);
    // This package has no expiry and no visit for 70 days, which is past 60, so it is on the
    // absent list only.
    const QString absent = sellOn(today.addDays(-70), QStringLiteral("洗头5次")); // no expiry, not seen since
    sellOn(today.addDays(-1), QStringLiteral("洗头5次"));                             // nothing due
    QWidget *w = windows::open(*mainWindow, "N58");
    auto *rw = qobject_cast<packages::ReminderWindow *>(w);
    ASSERT_TRUE(rw);
    // The window opens on the expiring list. Column 7 is the package number and column 2 the
    // phone.
    EXPECT_EQ(column(rw->grid(), 7), QStringList{soon});
    EXPECT_EQ(column(rw->grid(), 2), QStringList{"13900001111"});
    // BitBtn3 switches to the absent list, where column 6 shows the last day the member was seen,
    // here the sale day.
    click(w, "BitBtn3");
    EXPECT_EQ(column(rw->grid(), 7), QStringList{absent});
    EXPECT_EQ(column(rw->grid(), 6), QStringList{core::dateToText(today.addDays(-70))});
    ui::closeWindow(w);

    // With reminders on and the soon-expiring package due, the restarted program opens the
    // reminder window by itself. The test waits up to 5 s for it.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=1\r\n店铺名称=青禾理发店\r\n"));
    ASSERT_TRUE(restartAs());
    EXPECT_TRUE(QTest::qWaitFor([this] { return mainWindow->findChild<packages::ReminderWindow *>() != nullptr; }, 5000));
}
