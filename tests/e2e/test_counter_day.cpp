// A day at the counter on a fresh database, through the windows as an
// operator uses them: two registrations with a referral, a purchase, a
// return, a redemption and another credit.
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include "actionlog/actionlog.h"
#include "widgets/datagrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QToolButton>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

namespace {

using windows::control;
using windows::swipe;
using windows::typeInto;

// Gives each case shorthand for driving the running program's windows: opening a menu entry,
// pressing a button whose single message box is answered, registering a member, and reading
// scalars or first-row cells back through the data module.
class CounterDay : public ProgramTest {
protected:
    // Looks the window up by its menu entry name on the main window; callers assert the result
    // where a null window would make later steps meaningless.
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    // Presses a window's button; the box it must show is answered with OK.
    void press(QWidget *w, const char *button, const QString &expectedBox)
    {
        // Clearing first means the comparison below sees only the boxes raised by this click, not
        // leftovers from an earlier step.
        prompts.clear();
        prompts.expect(expectedBox);
        QTest::mouseClick(control<QPushButton>(w, button), Qt::LeftButton);
        // Exactly one box with that text must appear; the button name is streamed into the failure
        // so a broken step can be found.
        EXPECT_EQ(prompts.messageTexts(), QStringList{expectedBox}) << button;
    }
    void registerMember(QWidget *w, const char *card, const QString &name, const char *referrer)
    {
        // Card number, name and referrer go into their fields before the save; an empty referrer
        // leaves the member without one.
        typeInto(w, "Edit1", QString::fromLatin1(card));
        typeInto(w, "Edit2", name);
        typeInto(w, "Edit7", QString::fromLatin1(referrer));
        press(w, "BitBtn1", QStringLiteral("新增会员成功！"));
    }
    QString one(const QString &sql) { return scalar(sql); }
    // The first row's cells as the program shows numbers, joined by '/':
    // the same text on either engine.
    QString cells(const QString &sql)
    {
        // Runs the query into the shared dataset ADOall, which other reads reuse, so the result
        // must be read before the next select.
        core::TDM1::select(dm->ADOall, sql);
        QStringList cells;
        // The record count is part of the loop condition, so a query with no rows yields an empty
        // string instead of reading a missing row.
        for (int c = 0; dm->ADOall.recordCount() > 0 && c < dm->ADOall.columnCount(); ++c)
            cells << dm->ADOall.cellText(0, c);
        return cells.join(u'/');
    }
    QString points(const char *card)
    {
        // Returns the points as the database text shows them, e.g. "3.5", so callers compare
        // strings, not numbers.
        return one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='%1'").arg(QString::fromLatin1(card)));
    }
};

} // namespace

TEST_F(CounterDay, RegistrationsAndEveryKindOfPosting)
{
    // The settings text is written in INI form before the program starts, since startAndLogIn runs
    // after it and reads it.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
    ASSERT_TRUE(startAndLogIn());
    QApplication::setActiveWindow(mainWindow.get());
    // A product P100 at 100 and a redemption item costing 30 points are the only catalogue rows;
    // the return and the redemption below depend on these prices.
    exec(QStringLiteral("insert into 商品档案([所属类别],[商品编号],[商品名称],[单位],[预设单价]) values ('洗护','P100','护理套装','套','100')"));
    exec(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));

    QWidget *reg = open("N29");
    ASSERT_TRUE(reg);
    registerMember(reg, "A001", QStringLiteral("张三"), "");
    // The referral credit is raised only between the two registrations, so A001, registered with
    // no referrer, earns nothing, while B001 naming A001 gives A001 five points.
    exec(QStringLiteral("update 引荐积分 set 引荐积分='5'"));
    // The apostrophe in the name must survive the insert, so the registration has to quote its
    // values.
    registerMember(reg, "B001", QStringLiteral("O'Brien"), "A001");
    EXPECT_EQ(points("A001"), QStringLiteral("5"));
    // The referral credit is logged with a null number, shown as 'null' by coalesce; B001's own
    // rows below are numbered from 1, so referral rows take no number.
    EXPECT_EQ(cells(QStringLiteral("select coalesce(编号,'null'),会员卡号,增减积分,增减原因 from 流水记录")),
              QStringLiteral("null/A001/5/引荐会员"));

    // A purchase of 100 at discount 100 and ratio 1.
    QWidget *sale = open("N35");
    // Swiping the card loads B001 into the window before the amount is typed.
    swipe(sale, QStringLiteral("B001"));
    typeInto(sale, "Edit12", QStringLiteral("100"));
    // 100 at discount 100 is 100, and at ratio 1 that gives 100 points.
    press(sale, "BitBtn1", QStringLiteral("增加积分成功！"));
    EXPECT_EQ(points("B001"), QStringLiteral("100"));

    // The category now gives 90 % and one point per 10.
    exec(QStringLiteral("update 卡类别 set 折扣='90',积分比例='10' where 卡类别='积分卡'"));
    // The category was changed before the card is swiped here, so the return uses the new discount
    // and ratio.
    QWidget *back = open("N36");
    swipe(back, QStringLiteral("B001"));
    typeInto(back, "Edit10", QStringLiteral("P100"));
    // Return after the product code looks P100 up: 100 at 90 % is 90, and one point per 10 gives
    // the 9 shown in Edit13.
    input::key(Qt::Key_Return);
    EXPECT_EQ(control(back, "Edit13")->text(), QStringLiteral("9"));
    // B001 falls from 100 to 91 points.
    press(back, "BitBtn1", QStringLiteral("退/换货减少积分成功！"));
    // A return is stored as quantity -1 and amount -90, the discounted price negated.
    EXPECT_EQ(cells(QStringLiteral("select 数量,消费金额 from 消费记录 where 增减原因='退货'")), QStringLiteral("-1/-90"));

    QWidget *spend = open("N37");
    swipe(spend, QStringLiteral("B001"));
    // BitBtn9 lists the redemption items; the only one is the towel inserted above.
    QTest::mouseClick(control<QPushButton>(spend, "BitBtn9"), Qt::LeftButton);
    auto *items = control<QTableView>(spend, "DBGridEh2");
    ASSERT_EQ(items->model()->rowCount(), 1);
    // Double-clicking the item adds it as the first line of the redemption grid, where column 3
    // holds the quantity.
    input::doubleClick(items, items->model()->index(0, 0));
    auto *grid = control<QTableWidget>(spend, "AdvStringGrid1");
    input::typeIntoCell(grid, grid->model()->index(0, 3), QStringLiteral("3")); // the quantity
    // Three towels at 30 points each cost 90, leaving 91 - 90 = 1, which the success box reports.
    press(spend, "BitBtn1", QStringLiteral("兑换积分成功！该会员剩余积分为：1！"));

    QWidget *other = open("N13");
    swipe(other, QStringLiteral("B001"));
    // A free credit with a fractional amount and a reason typed by the operator; 1 + 2.5 gives the
    // 3.5 checked at the end.
    typeInto(other, "Edit2", QStringLiteral("2.5"));
    typeInto(other, "Edit7", QStringLiteral("活动奖励"));
    press(other, "BitBtn1", QStringLiteral("增加积分成功！"));

    // B001's own ledger rows in number order; the gift column is blank except for redemptions.
    core::TDM1::select(dm->ADOall, QStringLiteral("select 编号,增减积分,增减原因,coalesce(兑换礼品,'') as 礼品 from 流水记录 "
                                                 "where 会员卡号='B001' order by 编号"));
    QStringList rows;
    for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next())
        rows << QStringList{dm->ADOall.asString(QStringLiteral("编号")), dm->ADOall.asString(QStringLiteral("增减积分")),
                            dm->ADOall.asString(QStringLiteral("增减原因")), dm->ADOall.asString(QStringLiteral("礼品"))}
                    .join(u'|');
    // Numbers are zero-padded to ten digits; the return row holds the points lost (-9), and the
    // redemption names the gift with its quantity in brackets.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("0000000001|100|购物消费|"), QStringLiteral("0000000002|-9|退货|"),
                                 QStringLiteral("0000000003|-90|积分兑换|毛巾(3)"),
                                 QStringLiteral("0000000004|2.5|活动奖励|")}));
    EXPECT_EQ(points("B001"), QStringLiteral("3.5"));
    // A001 keeps only the referral credit; nothing B001 did afterwards reached the referrer.
    EXPECT_EQ(points("A001"), QStringLiteral("5"));
}

// The shop set up through its settings windows, then used at the counter: a
// category with a threshold and the automatic change on moves a card up; a
// category without a threshold does not stop postings; the referral credit
// and a redemption item set in their windows are what registration and
// redemption use.
TEST_F(CounterDay, SettingsWindowsFeedTheCounter)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
    ASSERT_TRUE(startAndLogIn());
    QApplication::setActiveWindow(mainWindow.get());

    // N10 is opened through the main window even though its menu item is hidden.
    QWidget *categories = open("N10"); // hidden in the menu, works when invoked
    ASSERT_TRUE(categories);
    auto *on = control<QRadioButton>(categories, "RadioButton1");
    // The click lands near the left edge, where the radio indicator is, so the option is turned
    // on; BitBtn1 then saves it.
    QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(8, on->height() / 2));
    press(categories, "BitBtn1", QStringLiteral("修改成功！"));
    // Each category to add: name, points ratio, discount, and the threshold for moving up, or null
    // for none.
    const struct {
        const char *name, *ratio, *discount, *threshold;
    } added[] = {{"金卡", "5", "80", "1000"}, {"储值卡", "1", "100", nullptr}};
    for (const auto &c : added) {
        // nbInsert starts a new row, and focus then moves field by field with Return, so the
        // typing order must match the window's field order.
        QTest::mouseClick(control<QPushButton>(categories, "nbInsert"), Qt::LeftButton);
        typeInto(categories, "DBEdit1", QString::fromUtf8(c.name));
        input::key(Qt::Key_Return);
        input::type(QString::fromLatin1(c.ratio));
        // Two of these Returns step over the check boxes, left unchanged, and the third lands on
        // the discount.
        input::key(Qt::Key_Return); // to the two check boxes
        input::key(Qt::Key_Return);
        input::key(Qt::Key_Return);
        input::type(QString::fromLatin1(c.discount));
        // With no threshold the field is left untouched, so it stays null rather than zero.
        if (c.threshold) {
            input::key(Qt::Key_Return);
            input::type(QString::fromLatin1(c.threshold));
        }
        prompts.clear();
        // Posting a valid row must raise no box at all; any text shown is printed in the failure.
        QTest::mouseClick(control<QPushButton>(categories, "nbPost"), Qt::LeftButton);
        EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
    }
    EXPECT_EQ(cells(QStringLiteral("select 折扣,积分比例,自动变卡下限 from 卡类别 where 卡类别='金卡'")),
              QStringLiteral("80/5/1000"));
    // The category without a threshold is saved with a null threshold, not zero.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 卡类别 where 卡类别='储值卡' and 自动变卡下限 is null")), QStringLiteral("1"));

    QWidget *referral = open("N44");
    // The field keeps only digits: '1a2.5' becomes '125', with the letter and the point dropped.
    typeInto(referral, "Edit1", QStringLiteral("1a2.5"));
    EXPECT_EQ(control(referral, "Edit1")->text(), QStringLiteral("125"));
    typeInto(referral, "Edit1", QStringLiteral("7"));
    // The referral credit 7 saved here is what registration uses below.
    press(referral, "BitBtn1", QStringLiteral("修改成功！"));

    QWidget *items = open("N17");
    // Redemption item 毛巾 at 30 points is inserted and posted with no box expected; the redemption
    // at the end relies on it.
    QTest::mouseClick(control<QPushButton>(items, "nbInsert"), Qt::LeftButton);
    typeInto(items, "DBEdit1", QStringLiteral("毛巾"));
    input::key(Qt::Key_Return);
    input::type(QStringLiteral("30"));
    QTest::mouseClick(control<QPushButton>(items, "nbPost"), Qt::LeftButton);

    QWidget *reg = open("N29");
    registerMember(reg, "A001", QStringLiteral("张三"), "");
    registerMember(reg, "B001", QStringLiteral("李四"), "A001");
    // A001 gets 7 from B001's registration, the value saved in the referral window.
    EXPECT_EQ(points("A001"), QStringLiteral("7"));

    // 1200 points at 积分卡 take B001 over 金卡's 1000.
    QWidget *sale = open("N35");
    swipe(sale, QStringLiteral("B001"));
    typeInto(sale, "Edit12", QStringLiteral("1200"));
    // At 积分卡 the 1200 becomes 1200 points, over 金卡's 1000, and the same posting moves the card up.
    press(sale, "BitBtn1", QStringLiteral("增加积分成功！"));
    EXPECT_EQ(one(QStringLiteral("select 卡类别 from 会员卡信息 where 会员卡号='B001'")), QStringLiteral("金卡"));
    // At 金卡: 100 at 80 % is 80, one point per 5.
    swipe(sale, QStringLiteral("B001"));
    typeInto(sale, "Edit12", QStringLiteral("100"));
    press(sale, "BitBtn1", QStringLiteral("增加积分成功！"));
    // 100 at 80 % is 80, one point per 5 gives 16, so 1200 + 16 = 1216.
    EXPECT_EQ(points("B001"), QStringLiteral("1216"));

    QWidget *spend = open("N37");
    swipe(spend, QStringLiteral("B001"));
    QTest::mouseClick(control<QPushButton>(spend, "BitBtn9"), Qt::LeftButton);
    auto *list = control<QTableView>(spend, "DBGridEh2");
    ASSERT_EQ(list->model()->rowCount(), 1);
    // No quantity is typed; one towel at 30 takes 1216 to the 1186 reported.
    input::doubleClick(list, list->model()->index(0, 0));
    press(spend, "BitBtn1", QStringLiteral("兑换积分成功！该会员剩余积分为：1186！"));
    // Spending points does not move the card back.
    EXPECT_EQ(one(QStringLiteral("select 卡类别 from 会员卡信息 where 会员卡号='B001'")), QStringLiteral("金卡"));
}

// Each thing an operator does leaves an entry naming that operator, the
// object and the day, in the order done: a sale, the deletion of its
// ledger row, a points reset, leaving the counter and waking it, an export
// of the list, a backup; the chain of entries stays whole.
TEST_F(CounterDay, TheActionLogNamesWhoDidWhat)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
    // Operator 0002 is written straight to the database file, with each of the 26 numbered flag
    // columns set to '-1'.
    QString cols = QStringLiteral("[操作员],[姓名],[密码]"), vals = QStringLiteral("'0002','收银','pw'");
    for (int f = 1; f <= 26; ++f) { // the flags of a database before any upgrade
        cols += QStringLiteral(",[%1]").arg(f);
        vals += QStringLiteral(",'-1'");
    }
    // execOnFile writes to the file itself, as the program has not opened the database yet.
    execOnFile(QStringLiteral("insert into 操作员(%1) values (%2)").arg(cols, vals));
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0002"), QStringLiteral("pw")));
    QApplication::setActiveWindow(mainWindow.get());
    // Entries already in the log before this point are left out by number; coalesce gives 0 for an
    // empty log.
    const QString since = one(QStringLiteral("select coalesce(max(编号),0) from 操作日志"));

    // B001 has no referrer, so the sale's ledger row is the only one the history lists below.
    registerMember(open("N29"), "B001", QStringLiteral("李四"), "");
    QWidget *sale = open("N35");
    swipe(sale, QStringLiteral("B001"));
    typeInto(sale, "Edit12", QStringLiteral("100"));
    press(sale, "BitBtn1", QStringLiteral("增加积分成功！"));

    QWidget *history = open("N39");
    // A click toggles a box, so each is clicked only when still unchecked; the point near the left
    // edge hits the indicator.
    for (const char *all : {"CheckBox1", "CheckBox2"}) { // every date, every member
        auto *box = control<QCheckBox>(history, all);
        if (!box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QTest::mouseClick(control<QPushButton>(history, "BitBtn1"), Qt::LeftButton);
    auto *grid = history->findChild<ui::DataGrid *>();
    ASSERT_TRUE(grid);
    // Exactly one ledger row is listed, and it is selected before the deletion.
    ASSERT_EQ(grid->view()->model()->rowCount(), 1);
    input::click(grid->view(), grid->view()->model()->index(0, 0));
    // Both boxes are queued before the click: the confirmation answered with Ok, then the success
    // box.
    prompts.expect(QStringLiteral("确实删除该历史记录？该操作不可恢复！请谨慎操作！"), ui::Ok);
    prompts.expect(QStringLiteral("删除成功！如果是错误录入，请重新录入！"));
    QTest::mouseClick(control<QPushButton>(history, "BitBtn2"), Qt::LeftButton);
    // The save dialog returns the path 'list' with filter 5; the log entry below shows it as
    // list.xls.
    prompts.save(QDir(folder()).filePath(QStringLiteral("list")), 5);
    press(history, "BitBtn3", QStringLiteral("导出数据成功！"));

    // The reset asks twice, answered Yes and then Ok, before its success box; N5 is triggered
    // through its action.
    prompts.expect(QStringLiteral("确实进行积分手动清零？"), ui::Yes);
    prompts.expect(QStringLiteral("确实进行积分手动清零？该操作将使全部会员的积分变为0，该操作不可恢复！请谨慎操作！"), ui::Ok);
    prompts.expect(QStringLiteral("积分手动清零成功！"));
    mainWindow->entry(QStringLiteral("N5"))->trigger();

    // This callback handles the leave dialog when shown: the password is typed, BitBtn1 pressed,
    // the password typed again, and BitBtn3 wakes the system; the dialog's result is handed back.
    prompts.dialog([this](QDialog *d) {
        d->show();
        QApplication::setActiveWindow(d);
        typeInto(d, "Edit1", QStringLiteral("pw"));
        QTest::mouseClick(control<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
        typeInto(d, "Edit1", QStringLiteral("pw"));
        prompts.expect(QStringLiteral("系统已被成功唤醒！"));
        QTest::mouseClick(control<QPushButton>(d, "BitBtn3"), Qt::LeftButton);
        return d->result();
    });
    QTest::mouseClick(mainWindow->toolButton(QStringLiteral("RzToolButton5")), Qt::LeftButton);

    // The backup dialog returns 'day', which the log records as day.bak.
    prompts.file(QDir(folder()).filePath(QStringLiteral("day")));
    prompts.expect(QStringLiteral("备份数据成功！"));
    mainWindow->entry(QStringLiteral("N3"))->trigger();

    // Only entries numbered after since, in order; each must carry today's date in ISO form.
    core::TDM1::select(dm->ADOall, QStringLiteral("select 操作员,操作,对象,日期 from 操作日志 where 编号>%1 order by 编号").arg(since));
    QStringList entries;
    for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next()) {
        EXPECT_EQ(dm->ADOall.asString(QStringLiteral("日期")), QDate::currentDate().toString(Qt::ISODate));
        const QString object = dm->ADOall.asString(QStringLiteral("对象"));
        // Objects holding a path are cut to the file name, so this run's folder does not enter the
        // comparison.
        entries << dm->ADOall.asString(QStringLiteral("操作员")) + u'|' + dm->ADOall.asString(QStringLiteral("操作")) + u'|'
                + (object.contains(u'/') ? QFileInfo(object).fileName() : object);
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("0002|新增会员|B001"), QStringLiteral("0002|购买积分|B001"),
                                    QStringLiteral("0002|删除积分流水|B001"), QStringLiteral("0002|导出|list.xls"),
                                    QStringLiteral("0002|积分手动清零|"), QStringLiteral("0002|暂时离开|"),
                                    QStringLiteral("0002|解除离开|"), QStringLiteral("0002|数据备份|day.bak")}));
    EXPECT_EQ(actionlog::verify(dm->ADOConnection1).firstBad, 0);
}
