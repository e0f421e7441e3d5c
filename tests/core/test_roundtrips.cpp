// The server's batches: how many round trips a counter's actions wait for,
// counted from libpq's own trace of the connection, and that batching keeps
// every refusal, failure and read as it would be one statement at a time.
// The behaviour tests run on the file as well, where nothing is batched.
#include "core/database.h"
#include "core/query.h"
#include "core/sqldialect.h"
#include "members/memberlookup.h"
#include "packages/packages.h"
#include "points/posting.h"
#include "storedvalue/storedvalue.h"
#include "tests/support/freshdb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <thread>
#include <chrono>

using core::Database;
using core::DbBusy;
using core::DbError;
using core::ServerError;
using core::ServerFailure;
using core::TDM1;

namespace {

// Turns from messages the client sent ("F") to messages it received ("B")
// in libpq's trace of one connection: each is one wait for the server.
class RoundTrips {
public:
    explicit RoundTrips(Database &db)
        : m_conn(db.serverHandle())
        , m_file(std::tmpfile())
    {
        PQtrace(m_conn, m_file);
        PQsetTraceFlags(m_conn, PQTRACE_SUPPRESS_TIMESTAMPS);
    }
    ~RoundTrips()
    {
        stop();
        std::fclose(m_file);
    }
    RoundTrips(const RoundTrips &) = delete;
    RoundTrips &operator=(const RoundTrips &) = delete;

    struct Count {
        int roundTrips = 0;
        int statements = 0; // each sent on its own, with Parse or as a simple Query
    };
    Count stop()
    {
        if (m_conn) {
            PQuntrace(m_conn);
            m_conn = nullptr;
        }
        std::fflush(m_file);
        std::rewind(m_file);
        Count c;
        char line[4096];
        char last = 0;
        while (std::fgets(line, sizeof line, m_file)) {
            const char way = line[0];
            if (way != 'F' && way != 'B')
                continue;
            if (way == 'B' && last == 'F')
                ++c.roundTrips;
            if (way == 'F' && (std::strstr(line, "\tParse\t") || std::strstr(line, "\tQuery\t")))
                ++c.statements;
            last = way;
        }
        return c;
    }

private:
    PGconn *m_conn;
    FILE *m_file;
};

// Two members with 40 points on a card of 90%, one of them reported lost;
// the automatic card change on, with a category from 100 points up; a
// package of ten visits on A1's card.
class RoundTripTest : public FreshDatabaseTest {
protected:
    // A second connection to the same database: another counter.
    void openSecond(Database &other) const
    {
        if (server())
            other.openServer(testdb::testServer());
        else
            other.open(path);
    }
    static void runOn(Database &db, const QString &sql)
    {
        db.run(core::translateAccessSql(sql, db.dialect()).toUtf8(), nullptr);
    }
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values "
                           "('普通卡',10,90,0),('金卡',10,80,100)"));
        run(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
        run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[卡类别],[积分],[口头挂失标志]) values "
                           "('A1','张三','普通卡',40,false),('L9','丢卡','普通卡',40,true)"));
        run(QStringLiteral("insert into 会员套餐([套餐单号],[会员卡号],[会员姓名],[套餐名称],[服务项目],[总次数],[剩余次数],"
                           "[价格],[购买日期],[到期日期],[状态]) values ('0000000001','A1','张三','推拿10次','推拿',10,10,"
                           "88000,'2026-03-01','2027-03-01','有效')"));
    }

    points::PointPosting posting(points::PostingKind kind, const QString &card, const QString &points) const
    {
        points::PointPosting p;
        p.kind = kind;
        p.card = card;
        p.name = QStringLiteral("张三");
        p.points = points;
        p.operatorNumber = QStringLiteral("0001");
        p.when = stamp.when;
        if (kind == points::PostingKind::Purchase) {
            for (int i = 1; i <= 5; ++i)
                p.lines << points::SaleLine{QStringLiteral("商品%1").arg(i), QStringLiteral("件"), QStringLiteral("1"),
                                            QStringLiteral("20")};
        } else {
            p.gifts = QStringLiteral("毛巾(1)");
        }
        return p;
    }
    // A top-up and a package visit as their windows run them: the reads the
    // steps start with announced before the turn is taken.
    void topUp(const QString &card)
    {
        const storedvalue::TopUp t{card, QStringLiteral("张三"), 10000, 500, QStringLiteral("现金"), {}};
        const core::ReadAhead ahead(dm.ADOConnection1, storedvalue::topUpReads(t));
        core::Transaction tx(dm.ADOConnection1);
        storedvalue::topUpSteps(dm, t, stamp);
        tx.commit();
    }
    void visit(const QString &number)
    {
        const core::ReadAhead ahead(dm.ADOConnection1, packages::visitReads(number));
        core::Transaction tx(dm.ADOConnection1);
        packages::visitSteps(dm, number, 1, {}, stamp);
        tx.commit();
    }
    // What every posting here may change, as one text.
    QString books()
    {
        QStringList out;
        for (const char *sql : {"select count(*) from 流水记录", "select count(*) from 消费记录",
                                "select count(*) from 储值流水", "select count(*) from 套餐流水",
                                "select 积分 from 会员卡信息 where 会员卡号='A1'",
                                "select 卡类别 from 会员卡信息 where 会员卡号='A1'",
                                "select 剩余次数 from 会员套餐"})
            out << one(QString::fromUtf8(sql));
        return out.join(u'|');
    }
    static bool server() { return testdb::serverMode(); }

    const storedvalue::Stamp stamp{QStringLiteral("0001"), QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0))};
    const QString packageNumber = QStringLiteral("0000000001");
};

} // namespace

// Each action waits for the server no more than a few times, whatever its
// number of statements; one statement at a time took one wait each.
TEST_F(RoundTripTest, ACountersActionsWaitForTheServerAFewTimes)
{
    if (!server())
        GTEST_SKIP() << "round trips to a server";
    const members::LookupSteps purchaseWindow{.replacedCheck = true, .statistics = true, .discount = true,
                                              .refuseLost = true, .balance = true};
    const struct {
        const char *action;
        int most;
        std::function<void()> run;
    } cases[] = {
        {"five-line purchase", 3,
         [&] { points::postPoints(dm, posting(points::PostingKind::Purchase, QStringLiteral("A1"), QStringLiteral("80"))); }},
        {"redemption", 3,
         [&] { points::postPoints(dm, posting(points::PostingKind::Redemption, QStringLiteral("A1"), QStringLiteral("30"))); }},
        {"top-up with a bonus", 3, [&] { topUp(QStringLiteral("A1")); }},
        {"package visit", 3, [&] { visit(packageNumber); }},
        {"card lookup", 2,
         [&] {
             const members::LookupResult r = members::lookUpCard(dm, QStringLiteral("A1"), purchaseWindow);
             EXPECT_EQ(r.status, members::CardStatus::Found);
             EXPECT_FALSE(r.discount.isEmpty());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        RoundTrips trips(dm.ADOConnection1);
        c.run();
        const RoundTrips::Count n = trips.stop();
        std::printf("%-20s %d round trips, %d statements\n", c.action, n.roundTrips, n.statements);
        EXPECT_LE(n.roundTrips, c.most) << n.statements << " statements";
        EXPECT_GT(n.statements, n.roundTrips);
    }
    // They did their work: the purchase moved the card up, the redemption
    // down again, the visit is off the package.
    EXPECT_EQ(books(), QStringLiteral("2|5|2|1|90|普通卡|9"));
}

// Another counter holds the turn and changes what an action reads; the
// action waits for the turn and reads, checks and numbers by what that
// counter committed: whatever goes ahead of the turn is read after it.
TEST_F(RoundTripTest, AnActionReadsWhatTheTurnBeforeItCommitted)
{
    Database other;
    openSecond(other);
    const auto elsewhere = [&](const QString &sql) { runOn(other, sql); };
    using points::PostingKind;
    const struct {
        const char *action;
        QStringList before; // the other counter's writes, committed while the action waits
        std::function<void()> run;
        QString books;
    } cases[] = {
        {"purchase",
         {QStringLiteral("update 会员卡信息 set 积分=95 where 会员卡号='A1'"),
          QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分]) values ('0000000007','A1',55)")},
         [&] { points::postPoints(dm, posting(PostingKind::Purchase, QStringLiteral("A1"), QStringLiteral("10"))); },
         QStringLiteral("2|5|0|0|105|金卡|10 0000000008")},
        {"redemption above what the screen showed",
         {QStringLiteral("update 会员卡信息 set 积分=100 where 会员卡号='A1'")},
         [&] { points::postPoints(dm, posting(PostingKind::Redemption, QStringLiteral("A1"), QStringLiteral("60"))); },
         QStringLiteral("3|5|0|0|40|普通卡|10 0000000009")},
        {"top-up",
         {QStringLiteral("insert into 储值流水([编号],[会员卡号],[类别],[金额],[余额]) values ('0000000004','A1','充值',50000,50000)"),
          QStringLiteral("insert into 储值余额([会员卡号],[余额]) values ('A1',50000)")},
         [&] { topUp(QStringLiteral("A1")); }, QStringLiteral("3|5|3|0|40|普通卡|10 0000000006 60500")},
        {"package visit",
         {QStringLiteral("update 会员套餐 set 剩余次数=3 where 套餐单号='0000000001'"),
          QStringLiteral("insert into 套餐流水([编号],[套餐单号],[会员卡号],[类别],[次数]) values ('0000000002','0000000001','A1','消费',-7)")},
         [&] { visit(packageNumber); }, QStringLiteral("3|5|3|2|40|普通卡|2 0000000003")},
    };
    const QString lastNumbers = QStringLiteral(
        "select (select max(编号) from 流水记录) as a, (select max(编号) from 储值流水) as b, "
        "(select 余额 from 储值余额 where 会员卡号='A1') as c, (select max(编号) from 套餐流水) as d");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        other.begin();
        for (const QString &sql : c.before)
            elsewhere(sql);
        std::thread commitLater([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other.commit();
        });
        try {
            c.run();
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        commitLater.join();
        TDM1::select(dm.ADOall, lastNumbers);
        QString numbers;
        const QString action = QString::fromUtf8(c.action);
        if (action == u"top-up")
            numbers = dm.ADOall.asString(QStringLiteral("b")) + u' ' + dm.ADOall.asString(QStringLiteral("c"));
        else if (action == u"package visit")
            numbers = dm.ADOall.asString(QStringLiteral("d"));
        else
            numbers = dm.ADOall.asString(QStringLiteral("a"));
        EXPECT_EQ(books() + u' ' + numbers, c.books);
    }
}

// A check that refuses, a statement the server refuses among the queued
// writes, and a turn that does not come: nothing of the posting is kept,
// the connection goes on, and the box says what it said before.
TEST_F(RoundTripTest, AFailedPostingKeepsNothingOfItsBatches)
{
    const QString before = books();
    const auto failureOf = [&](const std::function<void()> &action) -> QString {
        try {
            action();
        } catch (const core::Refusal &r) {
            return QStringLiteral("refusal: ") + r.text();
        } catch (const DbBusy &) {
            return QStringLiteral("busy");
        } catch (const DbError &e) {
            return e.text();
        }
        return QStringLiteral("no failure");
    };
    using points::PostingKind;
    const struct {
        const char *what;
        std::function<void()> action;
        QString says;
    } cases[] = {
        {"redemption above the stored points",
         [&] { points::postPoints(dm, posting(PostingKind::Redemption, QStringLiteral("A1"), QStringLiteral("41"))); },
         QStringLiteral("refusal: 兑换积分大于现有积分，不能保存！")},
        {"purchase on a lost card",
         [&] { points::postPoints(dm, posting(PostingKind::Purchase, QStringLiteral("L9"), QStringLiteral("10"))); },
         QStringLiteral("refusal: 此卡已经挂失，不能使用！")},
        {"top-up on a lost card", [&] { topUp(QStringLiteral("L9")); },
         QStringLiteral("refusal: 此卡已经挂失，不能使用！")},
        {"visit on a package that is not there", [&] { visit(QStringLiteral("9999999999")); },
         QStringLiteral("refusal: 此套餐不存在！")},
        {"a check that refuses after its writes",
         [&] {
             core::Transaction tx(dm.ADOConnection1);
             run(QStringLiteral("update 会员卡信息 set 积分=0 where 会员卡号='A1'"));
             run(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分]) values ('0000000001','A1',-40)"));
             throw core::Refusal(QStringLiteral("不能保存！"));
         },
         QStringLiteral("refusal: 不能保存！")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failureOf(c.action), c.says);
        EXPECT_FALSE(dm.ADOConnection1.inTransaction());
        EXPECT_EQ(books(), before);
    }

    // The fourth sale line is refused by the server, after the points, the
    // ledger row and three lines were queued.
    if (server())
        dm.ADOConnection1.exec(QStringLiteral(
            "create function no_fourth_line() returns trigger language plpgsql as "
            "$$begin if new.商品 = '商品4' then raise exception '第四行不收'; end if; return new; end$$; "
            "create trigger no_fourth_line before insert on 消费记录 for each row execute function no_fourth_line()"));
    else
        dm.ADOConnection1.exec(QStringLiteral("create trigger no_fourth_line before insert on 消费记录 "
                                              "when new.商品 = '商品4' begin select raise(abort, '第四行不收'); end"));
    const QString refused =
        failureOf([&] { points::postPoints(dm, posting(PostingKind::Purchase, QStringLiteral("A1"), QStringLiteral("80"))); });
    EXPECT_TRUE(refused.contains(QStringLiteral("第四行不收"))) << refused.toStdString();
    if (server()) {
        EXPECT_TRUE(refused.startsWith(ServerError::sentence(ServerFailure::Refused))) << refused.toStdString();
    }
    EXPECT_FALSE(dm.ADOConnection1.inTransaction());
    EXPECT_EQ(books(), before);
    dm.ADOConnection1.exec(QStringLiteral("drop trigger no_fourth_line") + (server() ? QStringLiteral(" on 消费记录") : QString()));

    // Another counter holds the turn past the wait.
    Database other;
    openSecond(other);
    other.begin();
    dm.ADOConnection1.setBusyWait(200);
    EXPECT_EQ(failureOf([&] { topUp(QStringLiteral("A1")); }), QStringLiteral("busy"));
    EXPECT_EQ(failureOf([&] { points::postPoints(dm, posting(PostingKind::Purchase, QStringLiteral("A1"), QStringLiteral("80"))); }),
              QStringLiteral("busy"));
    other.rollback();
    EXPECT_EQ(books(), before);

    // The same postings go through now, on the same connection.
    dm.ADOConnection1.setBusyWait(8000);
    points::postPoints(dm, posting(PostingKind::Purchase, QStringLiteral("A1"), QStringLiteral("80")));
    topUp(QStringLiteral("A1"));
    EXPECT_EQ(books(), QStringLiteral("1|5|2|0|120|金卡|10"));
}

// A read sent ahead is taken only while nothing has written what it read:
// whatever happens between the announcement and the read, the read finds
// what one statement at a time would have found.
TEST_F(RoundTripTest, AReadSentAheadIsNeverStale)
{
    const QString points = QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='A1'");
    const QString ledger = QStringLiteral("select count(*) as n from 流水记录");
    Database other;
    openSecond(other);
    const auto elsewhere = [&](const QString &sql) { runOn(other, sql); };
    // Each case announces both reads, sends them ahead by reading the
    // ledger, then does `between` and reads the points again.
    const struct {
        const char *what;
        bool inTransaction;
        std::function<void(std::optional<core::ReadAhead> &)> between;
        const char *points;
    } cases[] = {
        {"our own write queued in the transaction", true,
         [&](auto &) { run(QStringLiteral("update 会员卡信息 set 积分=积分+5 where 会员卡号='A1'")); }, "45"},
        {"our own write naming its table in quotes", true,
         [&](auto &) { run(QStringLiteral("update [会员卡信息] set 积分=积分+7 where 会员卡号='A1'")); }, "47"},
        {"our own write of a turn of its own", false,
         [&](auto &) { run(QStringLiteral("update 会员卡信息 set 积分=积分+6 where 会员卡号='A1'")); }, "46"},
        {"the announcement gone, then another counter's write", false,
         [&](auto &ahead) {
             ahead.reset();
             elsewhere(QStringLiteral("update 会员卡信息 set 积分=积分+8 where 会员卡号='A1'"));
         },
         "48"},
        {"our transaction committed, then another counter's write", true,
         [&](auto &) {
             dm.ADOConnection1.commit();
             elsewhere(QStringLiteral("update 会员卡信息 set 积分=积分+9 where 会员卡号='A1'"));
         },
         "49"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("update 会员卡信息 set 积分=40 where 会员卡号='A1'"));
        if (c.inTransaction)
            dm.ADOConnection1.begin();
        std::optional<core::ReadAhead> ahead;
        ahead.emplace(dm.ADOConnection1, QStringList{ledger, points});
        EXPECT_EQ(one(ledger), QStringLiteral("0"));
        c.between(ahead);
        EXPECT_EQ(one(points), QString::fromUtf8(c.points));
        if (dm.ADOConnection1.inTransaction())
            dm.ADOConnection1.commit();
    }
    // A write to another table leaves the kept read to be taken, without a wait.
    if (!server())
        return;
    dm.ADOConnection1.begin();
    const core::ReadAhead ahead(dm.ADOConnection1, {ledger, points});
    EXPECT_EQ(one(ledger), QStringLiteral("0"));
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾',30)"));
    RoundTrips trips(dm.ADOConnection1);
    EXPECT_EQ(one(points), QStringLiteral("49"));
    EXPECT_EQ(trips.stop().roundTrips, 0);
    dm.ADOConnection1.commit();
    EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("1"));
}

// Queued writes report what they changed, and the connection's failures keep
// their kinds: gone with writes still queued is "nothing kept", gone with
// the commit on its way is "may have been kept".
TEST_F(RoundTripTest, QueuedWritesCountTheirRowsAndLoseTheirConnectionAsBefore)
{
    {
        core::Transaction tx(dm.ADOConnection1);
        run(QStringLiteral("update 会员卡信息 set 积分=积分+1"));
        EXPECT_EQ(dm.ADOConnection1.changes(), 2);
        run(QStringLiteral("update 会员卡信息 set 积分=0 where 会员卡号='无此卡'"));
        run(QStringLiteral("update 会员卡信息 set 积分=积分+1 where 会员卡号='A1'"));
        EXPECT_EQ(dm.ADOConnection1.changes(), 1);
        run(QStringLiteral("delete from 会员卡信息 where 会员卡号='无此卡'"));
        EXPECT_EQ(dm.ADOConnection1.changes(), 0);
        tx.commit();
    }
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='A1'")), QStringLiteral("42"));
    if (!server())
        return;

    Database admin;
    admin.openServer(core::ServerConfig::fromEnvironment(), Database::Expect::AnyKeyedFile);
    const QString name = testdb::testServer().database;
    // The counter's connection cut by the server, as a restart would; done
    // once its process is gone, and with it the connection's end.
    const auto cut = [&] {
        const core::ServerResult r = admin.runOnServer(
            QStringLiteral("select pid, pg_terminate_backend(pid) from pg_stat_activity where datname = '%1'")
                .arg(name)
                .toUtf8());
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            const QString proc = QStringLiteral("/proc/%1").arg(QString::fromUtf8(PQgetvalue(r.get(), row, 0)));
            for (int i = 0; i < 500 && QFileInfo::exists(proc); ++i)
                QThread::msleep(10);
        }
    };
    const struct {
        const char *what;
        std::function<void()> last;
        ServerFailure kind;
    } cases[] = {
        {"a read after the cut", [&] { one(QStringLiteral("select count(*) from 兑换项目")); }, ServerFailure::Lost},
        {"the commit after the cut", [&] { dm.ADOConnection1.commit(); }, ServerFailure::LostAtCommit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dm.ADOConnection1.begin();
        run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾',30)"));
        cut();
        try {
            c.last();
            ADD_FAILURE() << "no failure";
        } catch (const ServerError &e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.text().toStdString();
        }
        dm.ADOConnection1.rollback();
        EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("0"));
    }

    // Cut while the counter sat idle: the next posting, write of its own or
    // lookup goes to a new connection and through.
    const auto lookUp = [&] {
        const members::LookupSteps steps{.replacedCheck = true, .statistics = true, .discount = true};
        const members::LookupResult r = members::lookUpCard(dm, QStringLiteral("A1"), steps);
        EXPECT_EQ(r.status, members::CardStatus::Found);
        return r.purchases;
    };
    EXPECT_EQ(lookUp(), QStringLiteral("0"));
    const struct {
        const char *what;
        std::function<void()> action;
    } afterIdle[] = {
        {"a card lookup", [&] { EXPECT_EQ(lookUp(), QStringLiteral("0")); }},
        {"a posting", [&] { points::postPoints(dm, posting(points::PostingKind::Purchase, QStringLiteral("A1"), QStringLiteral("1"))); }},
        {"a write of its own", [&] { run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('雨伞',20)")); }},
    };
    for (const auto &c : afterIdle) {
        SCOPED_TRACE(c.what);
        cut();
        EXPECT_NO_THROW(c.action());
    }
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("1"));
}
