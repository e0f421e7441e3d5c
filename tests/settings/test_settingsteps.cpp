#include "core/database.h"
#include "settings/settingsteps.h"
#include "core/passwords.h"
#include "shell/operatorsteps.h"
#include "tests/support/freshdb.h"

#include <gtest/gtest.h>

using core::TDM1;

namespace {

using SettingStepsTest = FreshDatabaseTest;

// Runs `steps` in a transaction of its own, as the windows do; the text of
// what stopped it, empty when it committed.
template <typename F>
QString inTransaction(TDM1 &dm, F steps)
{
    try {
        core::Transaction tx(dm.ADOConnection1);
        steps();
        tx.commit();
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

// The one row of 引荐积分 is rewritten, or written where a database from
// elsewhere lacks it; a value as typed keeps its quote.
TEST_F(SettingStepsTest, TheReferralCreditRowIsWrittenWhereverItIsMissing)
{
    // Every row's value as the program shows numbers.
    const auto creditRows = [&] {
        QStringList out;
        TDM1::select(dm.ADOall, QStringLiteral("select 引荐积分 from 引荐积分"));
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
            out << dm.ADOall.asString(QStringLiteral("引荐积分"));
        return out.join(u',');
    };
    EXPECT_EQ(inTransaction(dm, [&] { settings::referralCreditSteps(dm, QStringLiteral("7")); }), QString());
    EXPECT_EQ(creditRows(), QStringLiteral("7"));
    run(QStringLiteral("delete from 引荐积分"));
    EXPECT_EQ(inTransaction(dm, [&] { settings::referralCreditSteps(dm, QStringLiteral("2.5")); }), QString());
    EXPECT_EQ(creditRows(), QStringLiteral("2.5"));
    // Not a number: refused by the engine, the row as it was.
    EXPECT_NE(inTransaction(dm, [&] { settings::referralCreditSteps(dm, QStringLiteral("5'x")); }), QString());
    EXPECT_EQ(creditRows(), QStringLiteral("2.5"));
}

// On, off, and a database without the switch's row: refused, not "stored".
TEST_F(SettingStepsTest, TheAutomaticCardChangeSwitchIsStoredOrRefused)
{
    for (const bool on : {true, false, true}) {
        EXPECT_EQ(inTransaction(dm, [&] { settings::autoCardChangeSteps(dm, on); }), QString());
        EXPECT_EQ(one(QStringLiteral("select 自动变卡 from 自动变卡")), on ? QStringLiteral("是") : QStringLiteral("否"));
    }
    run(QStringLiteral("delete from 自动变卡"));
    EXPECT_EQ(inTransaction(dm, [&] { settings::autoCardChangeSteps(dm, false); }),
              QStringLiteral("自动变卡设置不存在，没有保存！"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 自动变卡")), QStringLiteral("0"));
}

TEST_F(SettingStepsTest, TheReceiptRowTakesTheStoreAndTheFooterAsTyped)
{
    const QString footer = QStringLiteral("谢谢惠顾！\r\nO'Brien's 理发店");
    EXPECT_EQ(inTransaction(dm, [&] { settings::receiptRowSteps(dm, QStringLiteral("青禾'理发店"), footer); }), QString());
    EXPECT_EQ(one(QStringLiteral("select 店铺 from 小票")), QStringLiteral("青禾'理发店"));
    EXPECT_EQ(one(QStringLiteral("select 票尾 from 小票")), footer);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 小票")), QStringLiteral("1"));
}

// The operator's own password, never stored as plain text even when given
// so; an operator deleted meanwhile is refused.
TEST_F(SettingStepsTest, AnOperatorsPasswordChangesOnlyWhileTheOperatorIsThere)
{
    for (const QString &given : {QStringLiteral("new'1"), core::passwords::hash(QStringLiteral("new'2"))}) {
        EXPECT_EQ(inTransaction(dm, [&] { operators::passwordSteps(dm, QStringLiteral("0001"), given); }), QString());
        const QString stored = one(QStringLiteral("select 密码 from 操作员 where 操作员='0001'"));
        EXPECT_TRUE(core::passwords::isHashed(stored)) << stored.toStdString();
        EXPECT_TRUE(core::passwords::verifyExact(core::passwords::isHashed(given) ? QStringLiteral("new'2") : given, stored));
    }
    EXPECT_EQ(inTransaction(dm, [&] { operators::passwordSteps(dm, QStringLiteral("0009"), QStringLiteral("x")); }),
              QStringLiteral("此操作员已经不存在，密码没有修改！"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 操作员 where 密码='x'")), QStringLiteral("0"));
}

// The stored-value flags live in rows of their own: they follow the
// operator through a change of number and go with a deletion; the
// administrator has them from the start.
TEST_F(SettingStepsTest, TheLaterFlagsFollowTheOperatorThroughChangesAndDeletion)
{
    const operators::Flags admin = operators::storedFlags(dm, QStringLiteral("0001"));
    for (int flag = 1; flag <= operators::kFlagCount; ++flag)
        EXPECT_TRUE(admin[flag - 1]) << flag;

    operators::Operator op{QStringLiteral("0007"), QStringLiteral("收银"), QString(), {}};
    op.flags[9 - 1] = op.flags[27 - 1] = op.flags[30 - 1] = true;
    {
        core::Transaction tx(dm.ADOConnection1);
        operators::addSteps(dm, op);
        tx.commit();
    }
    EXPECT_EQ(operators::storedFlags(dm, QStringLiteral("0007")), op.flags);

    op.number = QStringLiteral("0008");
    op.flags[27 - 1] = false;
    op.flags[29 - 1] = true;
    {
        core::Transaction tx(dm.ADOConnection1);
        operators::changeSteps(dm, QStringLiteral("0007"), op);
        tx.commit();
    }
    EXPECT_EQ(operators::storedFlags(dm, QStringLiteral("0008")), op.flags);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 操作员权限 where 操作员='0007'")), QStringLiteral("0"));

    {
        core::Transaction tx(dm.ADOConnection1);
        EXPECT_TRUE(operators::deleteSteps(dm, QStringLiteral("0008")));
        tx.commit();
    }
    EXPECT_EQ(one(QStringLiteral("select count(*) from 操作员权限 where 操作员='0008'")), QStringLiteral("0"));
}
