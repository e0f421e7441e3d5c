/*
 * Tests the maintenance entries of the main window against the database: the points reset, the
 * purge of records before a day, data initialization and the totals check. Each test queues the
 * message boxes it expects and the answers to give on `prompts`, runs an entry by its name, then
 * reads the outcome back with `scalar` queries. The failure cases install a refusing trigger with
 * `testdb::refuse` and answer the engine's error box with Ok. They then check that row counts are
 * unchanged and remove the trigger with `dropRefusal` before the run that succeeds.
 */
#include "core/database.h"
#include "settings/purgewindow.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>

using settings::Tzhengli;

namespace {

// Every test starts logged in at the counter with two member cards, M1 at 12.5 points and M2 at 3,
// so the points total 15.5.
class MaintenanceTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[积分]) values ('M1',12.5),('M2',3)"));
    }
    // Looks up the main window's menu action by its entry name and fires it, so every box the
    // action shows must already be scripted on `prompts`.
    void trigger(const char *entry) { mainWindow->entry(QString::fromLatin1(entry))->trigger(); }
    // Takes away what testdb::refuse added; the server names a trigger's
    // table and keeps its function apart.
    void dropRefusal(const QString &name, const QString &table)
    {
        core::Database &db = dm->ADOConnection1;
        if (!db.isServer()) {
            db.exec(QStringLiteral("drop trigger %1").arg(name));
            return;
        }
        // On the server the function carries the trigger's name and takes no arguments; the
        // trigger is dropped before the function it calls.
        db.exec(QStringLiteral("drop trigger %1 on \"%2\"").arg(name, table));
        db.exec(QStringLiteral("drop function %1()").arg(name));
    }
};

// The first box asks Yes or No; the second, stronger warning appears only after Yes and asks Ok or
// Cancel.
const QString kResetFirst = QStringLiteral("确实进行积分手动清零？");
const QString kResetSecond = QStringLiteral("确实进行积分手动清零？该操作将使全部会员的积分变为0，该操作不可恢复！请谨慎操作！");

} // namespace

TEST_F(MaintenanceTest, PointsResetNeedsYesThenOk)
{
    prompts.expect(kResetFirst, ui::No);
    trigger("N5");
    // After No, the recorded box shows that the first question offers exactly Yes and No.
    EXPECT_EQ(prompts.shown.last().buttons, ui::Yes | ui::No);
    prompts.expect(kResetFirst, ui::Yes);
    prompts.expect(kResetSecond, ui::Cancel);
    trigger("N5");
    // Cancel at the second box leaves the points untouched: 12.5 + 3 = 15.5.
    EXPECT_EQ(scalar(QStringLiteral("select sum(积分) from 会员卡信息")), QStringLiteral("15.5"));
    prompts.expect(kResetFirst, ui::Yes);
    prompts.expect(kResetSecond, ui::Ok);
    prompts.expect(QStringLiteral("积分手动清零成功！"));
    trigger("N5");
    EXPECT_EQ(scalar(QStringLiteral("select sum(积分) from 会员卡信息")), QStringLiteral("0"));
    // The reset zeroes the points without writing any ledger rows.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));
}

// Rows before the picked day go, those of the day stay; a loss report still
// in force stays whatever its date; a failure half way changes nothing.
TEST_F(MaintenanceTest, PurgeBeforeADayInOneStep)
{
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分],[日期]) values "
                        "('0000000001','M1',1,'2024-02-29'),('0000000002','M1',1,'2024-03-01')"));
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号],[日期]) values ('O1','N1','2024-02-29'),('O2','N2','2024-03-01')"));
    exec(QStringLiteral("insert into 口头挂失记录([会员卡号],[口头挂失日期],[取消挂失日期],[取消挂失时间],[取消挂失经手人]) values "
                        "('C1','2024-02-28','2024-02-29','10:00:00','0001'),('C2','2024-02-28',null,null,null)"));
    QWidget *w = windows::open(*mainWindow, "N6");
    ASSERT_TRUE(qobject_cast<Tzhengli *>(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("数据整理"));
    auto *day = windows::control<QDateEdit>(w, "DateTimePicker1");
    // The picker starts on today, so the purge day must be set explicitly.
    EXPECT_EQ(day->date(), QDate::currentDate());
    // Picked as from the calendar.
    day->setDate(QDate(2024, 3, 1));

    // A failing statement in the middle: nothing of the purge stays.
    testdb::refuse(dm->ADOConnection1, QStringLiteral("keep_ledger"), QStringLiteral("before delete"), QStringLiteral("流水记录"), QStringLiteral("ledger locked"));
    prompts.expect(QStringLiteral("确实删除历史记录？该操作不可恢复！"), ui::Ok);
    // The error box was never announced with `expect`, so an answer is queued for it alone.
    prompts.answer(ui::Ok); // the engine's error
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("ledger locked")));
    // The refusal fires on the ledger delete, yet both other tables still hold 2 rows, so the
    // purge's other deletes did not stay either.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 挂失记录")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 口头挂失记录")), QStringLiteral("2"));
    dropRefusal(QStringLiteral("keep_ledger"), QStringLiteral("流水记录"));

    prompts.expect(QStringLiteral("确实删除历史记录？该操作不可恢复！"), ui::Ok);
    prompts.expect(QStringLiteral("删除成功！"));
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    // Count and value: exactly the one row left.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || max(编号) from 流水记录")), QStringLiteral("1/0000000002"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || max(旧卡号) from 挂失记录")), QStringLiteral("1/O2"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || max(会员卡号) from 口头挂失记录")), QStringLiteral("1/C2"));
    // The purge leaves the member cards alone.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员卡信息")), QStringLiteral("2"));
}

// The starting rows, all at once; a failure half way leaves the database
// (and its operators) as it was.
TEST_F(MaintenanceTest, InitializationIsOneStep)
{
    const QString question = QStringLiteral("确实进行数据初始化？该操作将清空数据库的全部内容，该操作不可恢复！请谨慎操作！");
    exec(QStringLiteral("insert into 卡类别([卡类别]) values ('金卡')"));
    exec(QStringLiteral("insert into 操作员([操作员],[姓名]) values ('0002','店员')"));
    exec(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    exec(QStringLiteral("insert into 储值流水([编号],[会员卡号],[类别],[金额],[余额]) values ('0000000001','M1','充值',5000,5000)"));
    exec(QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('M1',5000)"));
    exec(QStringLiteral("insert into 充值规则([起充金额],[赠送金额]) values (100000,20000)"));
    exec(QStringLiteral("insert into 操作员权限([操作员],[权限]) values ('0002',27)"));
    // Refusing inserts into 引荐积分 makes the initialization fail after it has started replacing
    // rows.
    testdb::refuse(dm->ADOConnection1, QStringLiteral("no_credit"), QStringLiteral("before insert"), QStringLiteral("引荐积分"), QStringLiteral("credit locked"));
    prompts.expect(question, ui::Ok);
    prompts.answer(ui::Ok); // the engine's error
    trigger("N4");
    // 2 operators are the administrator plus the seeded 0002, and 1 stored-value balance is the
    // seeded one: none of the wipe remained.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员卡信息")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值余额")), QStringLiteral("1"));
    dropRefusal(QStringLiteral("no_credit"), QStringLiteral("引荐积分"));

    prompts.expect(question, ui::Ok);
    prompts.expect(QStringLiteral("初始化成功！"));
    trigger("N4");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员卡信息")), QStringLiteral("0"));
    // The card class 金卡 survives initialization, while the auto-change setting goes back to 否.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 卡类别 where 卡类别='金卡'")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select 自动变卡 from 自动变卡")), QStringLiteral("否"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 引荐积分")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select [引荐积分] from 引荐积分")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("select 操作员 || '/' || 姓名 || '/' || coalesce(密码,'') from 操作员")), QStringLiteral("0001/系统管理员/"));
    QString flags = QStringLiteral("select ");
    for (int i = 1; i <= 26; ++i)
        flags += QStringLiteral("[%1]%2").arg(i).arg(i < 26 ? QStringLiteral("+") : QString());
    EXPECT_EQ(scalar(flags + QStringLiteral(" from 操作员")), QStringLiteral("-26"));
    EXPECT_EQ(scalar(QStringLiteral("select 店铺 || '/' || 票尾 from 小票")), QStringLiteral("恒越达软件/谢谢惠顾！"));
    // No stored value is left without its member; the administrator keeps
    // every later flag and nobody else has any.
    for (const char *table : {"储值流水", "储值余额", "充值规则", "套餐项目", "会员套餐", "套餐流水"})
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1").arg(QString::fromUtf8(table))), QStringLiteral("0")) << table;
    // Flags 27 to 42.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || min(操作员) || '/' || sum(权限) from 操作员权限")),
              QStringLiteral("16/0001/552"));
}

// The totals are checked against the ledgers: agreeing ones are said to
// agree; an edited one is named, kept on No and rebuilt on Yes.
TEST_F(MaintenanceTest, TheTotalsCheckNamesADifferenceAndRebuildsOnYes)
{
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分],[增减原因],[日期]) values "
                        "('0000000001','M1',2.5,'购物消费','2026-03-02')"));
    prompts.expect(QStringLiteral("统计数据与流水记录一致（日汇总 2 行，会员活跃 1 行）。"));
    trigger("N64");

    // Editing the count of the 积分 row makes the daily totals disagree with the one ledger row.
    exec(QStringLiteral("update 日汇总 set 笔数=5 where 来源='积分'"));
    for (const ui::Button answer : {ui::No, ui::Yes}) {
        // The answer is queued for the question about the difference; only Yes also brings the
        // success box.
        prompts.answer(answer);
        if (answer == ui::Yes)
            prompts.expect(QStringLiteral("统计数据已按流水记录重建！"));
        trigger("N64");
        ASSERT_GE(prompts.shown.size(), 1);
        // The question is searched for among everything shown, since on Yes a success box follows
        // it.
        const auto question = std::find_if(prompts.shown.cbegin(), prompts.shown.cend(),
                                           [](const auto &s) { return s.text.startsWith(QStringLiteral("统计数据与流水记录有 1 处不一致")); });
        ASSERT_NE(question, prompts.shown.cend());
        EXPECT_TRUE(question->text.contains(QStringLiteral("2026-03-02 积分 购物消费：5 笔"))) << question->text.toStdString();
        EXPECT_EQ(scalar(QStringLiteral("select 笔数 from 日汇总 where 来源='积分'")),
                  answer == ui::Yes ? QStringLiteral("1") : QStringLiteral("5"));
        // Clearing the record makes the next pass find only its own question; after No the
        // difference is still there to be found.
        prompts.shown.clear();
    }
}
