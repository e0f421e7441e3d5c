#include "actionlog/actionlog.h"
#include "core/session.h"
#include "tests/support/freshdb.h"

namespace {

class ActionLogTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        core::loggedInOperator() = QStringLiteral("0001");
    }
    void TearDown() override { core::loggedInOperator().clear(); }
    void logged(const QString &action, const QString &object, const QString &details)
    {
        core::Transaction tx(dm.ADOConnection1);
        actionlog::append(dm, action, object, details);
        tx.commit();
    }
    actionlog::Verification verify() { return actionlog::verify(dm.ADOConnection1); }
};

} // namespace

// Every entry is chained to the one before: an entry edited, one deleted and
// one put in by hand are each found, at the first entry that no longer fits.
TEST_F(ActionLogTest, TheChainNamesTheFirstEntryThatDoesNotFit)
{
    for (int i = 1; i <= 5; ++i)
        logged(QStringLiteral("购买积分"), QStringLiteral("10%1").arg(i), QStringLiteral("金额 %1，%2").arg(i).arg(QStringLiteral("%1")));
    EXPECT_EQ(one(QStringLiteral("select count(*) || '/' || min(编号) || '/' || max(编号) from 操作日志")), QStringLiteral("5/1/5"));
    EXPECT_EQ(one(QStringLiteral("select 操作员 || 操作 || 对象 from 操作日志 where 编号=3")), QStringLiteral("0001购买积分103"));
    actionlog::Verification v = verify();
    EXPECT_EQ(v.checked, 5);
    EXPECT_EQ(v.firstBad, 0);

    run(QStringLiteral("update 操作日志 set 详情='金额 9' where 编号=3"));
    EXPECT_EQ(verify().firstBad, 3);
    run(QStringLiteral("update 操作日志 set 详情='金额 3，%1' where 编号=3"));
    EXPECT_EQ(verify().firstBad, 0);

    run(QStringLiteral("delete from 操作日志 where 编号=2"));
    EXPECT_EQ(verify().firstBad, 3); // the entry after the gap no longer fits
}

// The 校验 is fixed by its definition (each column's UTF-8 length, a colon,
// its bytes, all through SHA-256; the figures here are computed apart from
// the program): entries written by any version of the program keep fitting,
// and the walk of the chain, which hashes the stored bytes, agrees.
TEST_F(ActionLogTest, TheHashFollowsItsDefinition)
{
    const QString first = QStringLiteral("a72b1b2010bcf9c58ba2a79e407ab7cbccd3e19dabbadce601f7c14cd2cde39c");
    const QString second = QStringLiteral("c74b5a4b6a85c391ff615a6b5934933485525ac586ceba3e11e910f45b1fe7d2");
    EXPECT_EQ(actionlog::entryHash({}, 1, QStringLiteral("2026-03-01"), QStringLiteral("09:30:00"), QStringLiteral("0001"),
                                   QStringLiteral("COUNTER-1"), QStringLiteral("购买积分"), QStringLiteral("100'1"),
                                   QStringLiteral("单号 A0001，积分 12.5 %1")),
              first);
    EXPECT_EQ(actionlog::entryHash(first, 2, QStringLiteral("2026-03-01"), QStringLiteral("09:31:00"), QStringLiteral("0002"),
                                   {}, QStringLiteral("日志整理"), {}, {}),
              second);
    run(QStringLiteral("insert into 操作日志([编号],[日期],[时间],[操作员],[计算机],[操作],[对象],[详情],[校验]) values "
                       "(1,'2026-03-01','09:30:00','0001','COUNTER-1','购买积分','100''1','单号 A0001，积分 12.5 %1','")
        + first + QStringLiteral("')"));
    // An empty column stored as null hashes as an empty text.
    run(QStringLiteral("insert into 操作日志([编号],[日期],[时间],[操作员],[计算机],[操作],[对象],[详情],[校验]) values "
                       "(2,'2026-03-01','09:31:00','0002',null,'日志整理','',null,'")
        + second + QStringLiteral("')"));
    actionlog::Verification v = verify();
    EXPECT_EQ(v.checked, 2);
    EXPECT_EQ(v.firstBad, 0);
    run(QStringLiteral("update 操作日志 set 对象='100''2' where 编号=1"));
    v = verify();
    EXPECT_EQ(v.checked, 1);
    EXPECT_EQ(v.firstBad, 1);
}

// Failed logins count from the operator's last login on, another operator's
// apart.
TEST_F(ActionLogTest, FailedLoginsCountFromTheLastLogin)
{
    using namespace actionlog;
    EXPECT_EQ(failedLogins(dm, QStringLiteral("0002")).count, 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(appendAlone(dm, QStringLiteral("0002"), action::kLoginFailed));
    ASSERT_TRUE(appendAlone(dm, QStringLiteral("0003"), action::kLoginFailed));
    const Failures f = failedLogins(dm, QStringLiteral("0002"));
    EXPECT_EQ(f.count, 3);
    EXPECT_LE(qAbs(f.last.secsTo(QDateTime::currentDateTime())), 5);
    ASSERT_TRUE(appendAlone(dm, QStringLiteral("0002"), action::kLogin));
    EXPECT_EQ(failedLogins(dm, QStringLiteral("0002")).count, 0);
    ASSERT_TRUE(appendAlone(dm, QStringLiteral("0002"), action::kLoginFailed));
    EXPECT_EQ(failedLogins(dm, QStringLiteral("0002")).count, 1);
    EXPECT_EQ(failedLogins(dm, QStringLiteral("0003")).count, 1);
    EXPECT_EQ(verify().firstBad, 0);
}
