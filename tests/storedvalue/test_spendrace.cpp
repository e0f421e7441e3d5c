#include "core/database.h"
#include "storedvalue/storedvalue.h"
#include "tests/support/freshdb.h"

#include <QDateTime>
#include <QProcess>

using namespace storedvalue;

namespace {

// The worker's arguments up to the database: on the server its name.
QStringList where(const QString &mode, const QString &path)
{
    if (testdb::serverMode())
        return {QStringLiteral("--server"), mode, testdb::testServer().database};
    return {mode, path};
}

} // namespace

// Four counters, each a process of its own, pay 10 yuan twenty times at
// once from one card holding 100: exactly ten payments go through, the
// balance ends at 0 and never below, and the ledger adds up.
TEST_F(FreshDatabaseTest, FourCountersSpendingOneBalanceAtOnceNeverOverdrawIt)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[口头挂失标志]) values ('R1','抢',0,false)"));
    {
        core::Transaction tx(dm.ADOConnection1);
        topUpSteps(dm, TopUp{QStringLiteral("R1"), QStringLiteral("抢"), 10000, 0, QStringLiteral("现金"), {}},
                   {QStringLiteral("0001"), QDateTime::currentDateTime()});
        tx.commit();
    }
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 1500;
    QList<QProcess *> workers;
    for (int i = 0; i < 4; ++i) {
        auto *w = new QProcess;
        QStringList args = where(QStringLiteral("spend"), path);
        args << QStringLiteral("R1") << QStringLiteral("20") << QStringLiteral("1000") << QString::number(start);
        w->start(QStringLiteral(MONEYWORKER_EXE), args);
        workers << w;
    }
    int paid = 0, refused = 0;
    for (QProcess *w : workers) {
        ASSERT_TRUE(w->waitForFinished(120000));
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
        for (const QByteArray &line : w->readAllStandardOutput().split('\n')) {
            paid += line.startsWith("OK ");
            refused += line.startsWith("REFUSED ");
            if (line.startsWith("OK ")) {
                EXPECT_GE(line.split(' ').value(2).toLongLong(), 0) << line.constData();
            }
        }
        delete w;
    }
    EXPECT_EQ(paid, 10);
    EXPECT_EQ(refused, 70);
    EXPECT_EQ(balance(dm, QStringLiteral("R1")), 0);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 储值流水 where 类别='消费'")), QStringLiteral("10"));
    EXPECT_EQ(booksOff(dm), QStringList());
}

// A counter killed in the middle of its top-ups leaves every top-up whole
// (its two rows and the balance) or not there at all.
TEST_F(FreshDatabaseTest, ACounterKilledDuringTopUpsLeavesEachWholeOrAbsent)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[口头挂失标志]) values ('K1','杀',0,false)"));
    QProcess w;
    QStringList args = where(QStringLiteral("topup"), path);
    args << QStringLiteral("K1") << QStringLiteral("100000") << QStringLiteral("500") << QStringLiteral("0");
    w.start(QStringLiteral(MONEYWORKER_EXE), args);
    ASSERT_TRUE(w.waitForStarted());
    // Killed once some top-ups are in, at whatever point of one it is.
    int reported = 0;
    while (reported < 30 && w.waitForReadyRead(10000))
        reported += w.readAllStandardOutput().count("OK ");
    ASSERT_GE(reported, 30);
    w.kill();
    ASSERT_TRUE(w.waitForFinished());
    reported += w.readAllStandardOutput().count("OK ");

    const int topUps = one(QStringLiteral("select count(*) from 储值流水 where 类别='充值'")).toInt();
    EXPECT_EQ(one(QStringLiteral("select count(*) from 储值流水 where 类别='赠送'")).toInt(), topUps);
    EXPECT_GE(topUps, reported);
    EXPECT_LE(topUps, reported + 1); // one may have committed before it could say so
    EXPECT_EQ(balance(dm, QStringLiteral("K1")), Fen(topUps) * 600);
    EXPECT_EQ(booksOff(dm), QStringList());
    EXPECT_EQ(dm.ADOConnection1.integrityProblem(), QString());
}
