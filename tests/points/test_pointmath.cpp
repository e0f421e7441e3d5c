/*
 * Tests the point arithmetic and the postings against a fresh database. Two-place rounding and
 * ledger numbering are checked as plain functions. The postPoints tests start from two threshold
 * categories and a member referred by another. They cover the rows a purchase writes,
 * all-or-nothing on bad input, and automatic card change from the stored balance. Two concurrency
 * tests follow: a second connection that must wait for an open posting, and a raw sqlite handle
 * outside the writers' turn that must get SQLITE_BUSY. Statement tracing and /proc/locks let these
 * tests see that the other writer has really started or is waiting.
 */
#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "points/ledger.h"
#include "points/pointmath.h"
#include "points/posting.h"
#include "tests/support/freshdb.h"
#include "tests/support/qtprint.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace points;
using core::q;
using core::TDM1;

// Each case fixes the text floatToText gives after roundTwoPlaces. Trailing zeros are dropped, so
// 12.5 prints as "12.5", 0.995 as "1" and 1e-7 as "0".
TEST(PointMath, TwoPlaceRoundingDecidesOnTheFractionText)
{
    const struct { double value; const char *text; } cases[] = {
        {12.5, "12.5"},  {12, "12"},       {12.345, "12.35"}, {2.675, "2.68"}, {12.995, "12.99"},
        {0.005, "0.01"}, {0.994, "0.99"},  {0.995, "1"},      {3.095, "3.1"},  {1.005, "1"},
        {0.125, "0.13"}, {10.0 / 3, "3.33"}, {0.05, "0.05"},  {9.999, "10"},   {1e-7, "0"},
        {0, "0"},        {19.99, "19.99"}, {0.095, "0.1"},    {123456.785, "123456.79"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(core::floatToText(roundTwoPlaces(c.value)), QString::fromLatin1(c.text)) << c.value;
}

// Numbers are ten digits with leading zeros. An empty or blank largest number starts at
// 0000000001.
TEST(PointMath, LedgerNumbers)
{
    const struct { const char *largest; const char *next; } cases[] = {
        {"", "0000000001"},           {" ", "0000000001"},           {"0000000009", "0000000010"},
        {"0000000099", "0000000100"}, {"2147483646", "2147483647"},  {"00000000123", "0000000013"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ledgerNumberAfter(QString::fromLatin1(c.largest)), QString::fromLatin1(c.next)) << c.largest;
    // 2147483647, the largest 32-bit signed int, is the last number, so any value from it upward
    // has no next number.
    EXPECT_THROW(ledgerNumberAfter(QStringLiteral("2147483647")), LedgerFull);
    EXPECT_THROW(ledgerNumberAfter(QStringLiteral("9999999999")), LedgerFull);
    // Text that is not a number is a conversion error, not a full ledger.
    EXPECT_THROW(ledgerNumberAfter(QStringLiteral("abc")), core::ConversionError);
}

namespace {

// Adds 银卡 (ratio 1, threshold 100) and 金卡 (threshold 500). Member A1 holds 90 points on 积分卡 and
// names R1, who holds 0, as referrer.
class PostingTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        // Stops if the fresh database could not be made, so no row is written into nothing.
        if (HasFatalFailure())
            return;
        run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('银卡','1','95','100')"));
        run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('金卡','1','90','500')"));
        // The apostrophe in the name checks that the values are quoted, not pasted raw.
        addMember(QStringLiteral("A1"), QStringLiteral("O'Brien"), 90, QStringLiteral("R1"));
        addMember(QStringLiteral("R1"), QStringLiteral("引荐人"), 0, QString());
    }
    void addMember(const QString &card, const QString &name, double points, const QString &referrer)
    {
        run(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[引荐人卡号]) values (%1,'积分卡',%2,%3,%4)")
                .arg(q(card), q(name), core::qNumber(points), q(referrer)));
    }
    // Builds a two-line purchase at a 90 discount: 2 × 50 and 1 × 30.5. The tests below expect the
    // stored line amounts to be 45 and 27.45.
    PointPosting sale(const QString &points)
    {
        PointPosting p;
        p.card = QStringLiteral("A1");
        p.name = QStringLiteral("O'Brien");
        p.points = points;
        p.referrerCard = QStringLiteral("R1");
        p.discount = QStringLiteral("90");
        p.lines = {{QStringLiteral("洗发水"), QStringLiteral("瓶"), QStringLiteral("2"), QStringLiteral("50")},
                   {QStringLiteral("剪发"), QStringLiteral("次"), QStringLiteral("1"), QStringLiteral("30.5")}};
        p.operatorNumber = QStringLiteral("0001");
        p.when = QDateTime(QDate(2026, 12, 11), QTime(9, 30, 5));
        return p;
    }
    QString category(const QString &card)
    {
        return one(QStringLiteral("select 卡类别 from 会员卡信息 where 会员卡号=") + q(card));
    }
};

// Polls `done` until it holds or five seconds have passed.
template <typename Pred>
bool waitUntil(Pred done)
{
    // Polls every 2 ms and gives up once the deadline has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// True while a program waits for the writers' turn of `database`: the
// system lists a blocked lock on its "-turn" file.
bool someoneQueuesForTheTurn(const QString &database)
{
    // If the turn file does not exist, no program can be queued on it.
    struct stat st;
    if (::stat(QFile::encodeName(database + QStringLiteral("-turn")).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // /proc/locks names a file as major:minor:inode, with the device parts in two-digit hex. The
    // trailing space keeps inode 12 from matching 123.
    const QByteArray file = QStringLiteral("%1:%2:%3 ")
                                .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(quint64(st.st_ino))
                                .toLatin1();
    // In /proc/locks, a line with "->" is a lock request still waiting behind a held lock.
    for (const QByteArray &line : locks.readAll().split('\n'))
        if (line.contains("->") && line.contains(file))
            return true;
    return false;
}

// Calls `onStatement` with the text of every statement `db` starts, until
// the watch ends.
class StatementWatch {
public:
    // SQLITE_TRACE_STMT calls back as each statement starts to run, passing the statement text as
    // the fourth argument.
    StatementWatch(sqlite3 *db, std::function<void(const QString &)> onStatement)
        : m_db(db), m_on(std::move(onStatement))
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementWatch::traced, this);
    }
    // The trace is removed before the object goes, so sqlite never calls back into a destroyed
    // watch.
    ~StatementWatch() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }

private:
    // SQLite ignores the return value of a trace callback.
    static int traced(unsigned, void *self, void *, void *sql)
    {
        static_cast<StatementWatch *>(self)->m_on(QString::fromUtf8(static_cast<const char *>(sql)));
        return 0;
    }
    sqlite3 *m_db;
    std::function<void(const QString &)> m_on;
};

} // namespace

TEST_F(PostingTest, PurchaseWritesLedgerAndConsumptionRowsInOneGo)
{
    PointPosting p = sale(QStringLiteral("7.25"));
    p.referrerPoints = QStringLiteral("5");
    // The referrer gets 5 points on the card only, with no ledger row. A1 goes from 90 to 90 +
    // 7.25 = 97.25.
    const PostingResult r = postPoints(dm, p);
    EXPECT_EQ(r.ledgerNumber, QStringLiteral("0000000001"));
    EXPECT_DOUBLE_EQ(r.balance, 97.25);
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='R1'")), QStringLiteral("5"));

    TDM1::select(dm.ADOall, QStringLiteral("select * from 流水记录"));
    ASSERT_EQ(dm.ADOall.recordCount(), 1); // none for the referrer
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("编号")), QStringLiteral("0000000001"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("会员姓名")), QStringLiteral("O'Brien"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("增减积分")), QStringLiteral("7.25"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("增减原因")), QStringLiteral("购物消费"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("日期")), QStringLiteral("2026-12-11"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("时间")), QStringLiteral("09:30:05"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("经手人")), QStringLiteral("0001"));

    // Ordering by rowid reads the lines in the order they were written.
    TDM1::select(dm.ADOall, QStringLiteral("select 编号,商品,单位,数量,消费金额,增减原因 from 消费记录 order by rowid"));
    ASSERT_EQ(dm.ADOall.recordCount(), 2);
    QStringList rows;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        QStringList cells;
        for (const QString &c : dm.ADOall.columns())
            cells << dm.ADOall.asString(c);
        rows << cells.join(u'|');
    }
    // Both lines carry the ledger number, and their amounts are discounted: 50 × 0.9 = 45 and 30.5
    // × 0.9 = 27.45.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("0000000001|洗发水|瓶|2|45|购物消费"),
                                 QStringLiteral("0000000001|剪发|次|1|27.45|购物消费")}));

    // The next posting takes the number after the largest one stored.
    EXPECT_EQ(postPoints(dm, sale(QStringLiteral("1"))).ledgerNumber, QStringLiteral("0000000002"));
}

TEST_F(PostingTest, AFailingStatementLeavesNothingWritten)
{
    const struct { const char *what; std::function<void(PointPosting &)> spoil; } cases[] = {
        {"bad referrer points", [](PointPosting &p) { p.referrerPoints = QStringLiteral("abc"); }},
        {"bad quantity", [](PointPosting &p) { p.lines[1].quantity = QStringLiteral("1.2.3"); }},
        {"bad points", [](PointPosting &p) { p.points = QStringLiteral("x"); }},
        {"member gone", [](PointPosting &p) { p.card = QStringLiteral("nobody"); }},
        // The kind gives the sign: a pasted "-5" must not turn a debit into a credit.
        {"negative points", [](PointPosting &p) { p.points = QStringLiteral("-5"); }},
        {"negative redemption", [](PointPosting &p) { p.kind = PostingKind::Redemption; p.points = QStringLiteral(" -5"); }},
        {"negative return", [](PointPosting &p) { p.kind = PostingKind::Return; p.points = QStringLiteral("-5"); }},
        {"negative referrer points", [](PointPosting &p) { p.referrerPoints = QStringLiteral("-3"); }},
        // Nor may a line: a negative amount or quantity beside positive points.
        {"negative amount", [](PointPosting &p) { p.lines[0].amount = QStringLiteral("-5"); }},
        {"negative quantity", [](PointPosting &p) { p.lines[1].quantity = QStringLiteral("-5"); }},
        {"minus zero amount", [](PointPosting &p) { p.lines[1].amount = QStringLiteral("-0"); }},
        {"minus zero quantity", [](PointPosting &p) { p.lines[0].quantity = QStringLiteral("-0.00"); }},
        {"negative line of a return", [](PointPosting &p) { p.kind = PostingKind::Return; p.lines[0].amount = QStringLiteral("-5"); }},
    };
    // Each case spoils one field of a valid sale. Afterwards no transaction may be left open, both
    // tables must stay empty, and the points must still total 90 + 0.
    for (const auto &c : cases) {
        PointPosting p = sale(QStringLiteral("10"));
        c.spoil(p);
        EXPECT_ANY_THROW(postPoints(dm, p)) << c.what;
        EXPECT_FALSE(dm.ADOConnection1.inTransaction());
        EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0")) << c.what;
        EXPECT_EQ(one(QStringLiteral("select count(*) from 消费记录")), QStringLiteral("0")) << c.what;
        EXPECT_EQ(one(QStringLiteral("select sum(积分) from 会员卡信息")), QStringLiteral("90")) << c.what;
    }
    // Past the last ledger number: refused, nothing written.
    run(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分]) values ('2147483647','X','0')"));
    EXPECT_THROW(postPoints(dm, sale(QStringLiteral("10"))), LedgerFull);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
    EXPECT_EQ(one(QStringLiteral("select sum(积分) from 会员卡信息")), QStringLiteral("90"));
}

TEST_F(PostingTest, AutomaticCardChangeFollowsTheStoredBalance)
{
    // Off: never changes.
    postPoints(dm, sale(QStringLiteral("20")));
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("积分卡"));

    run(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    run(QStringLiteral("update 会员卡信息 set 积分='90' where 会员卡号='A1'"));
    postPoints(dm, sale(QStringLiteral("20"))); // 90 + 20 = 110: threshold 100
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("银卡"));

    // The balance on screen may be stale: another counter credited 400 meanwhile.
    run(QStringLiteral("update 会员卡信息 set 积分=积分+400 where 会员卡号='A1'"));
    postPoints(dm, sale(QStringLiteral("0")));
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("金卡"));

    // Down again below the present threshold.
    run(QStringLiteral("update 会员卡信息 set 积分='50' where 会员卡号='A1'"));
    // Called directly with 50, which is below every threshold, so the card goes back to 积分卡.
    autoCardChange(dm, QStringLiteral("A1"), 50);
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("积分卡"));

    // Equal thresholds: the one the database returns last.
    run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('铜卡','1','98','100')"));
    autoCardChange(dm, QStringLiteral("A1"), 150);
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("铜卡"));
}

// A balance that reaches a threshold exactly has reached it, on the way up
// and on the way down.
TEST_F(PostingTest, AutomaticCardChangeAtExactlyTheThreshold)
{
    // Returns and redemptions take points off. 110 − 10 = 100 still counts as reaching 100, while
    // 110 − 10.01 = 99.99 does not.
    run(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    const struct {
        const char *what;
        double before;
        const char *categoryBefore;
        PostingKind kind;
        const char *points;
        const char *categoryAfter;
    } cases[] = {
        {"up to exactly 100", 90, "积分卡", PostingKind::Purchase, "10", "银卡"},
        {"up to just below 100", 90, "积分卡", PostingKind::Purchase, "9.99", "积分卡"},
        {"up to just above 100", 90, "积分卡", PostingKind::Purchase, "10.01", "银卡"},
        {"up to exactly 500", 490, "银卡", PostingKind::Purchase, "10", "金卡"},
        {"up to just below 500", 490, "银卡", PostingKind::Purchase, "9.99", "银卡"},
        {"down to exactly 100", 110, "银卡", PostingKind::Return, "10", "银卡"},
        {"down to just below 100", 110, "银卡", PostingKind::Return, "10.01", "积分卡"},
        {"down to exactly 0", 5, "银卡", PostingKind::Redemption, "5", "积分卡"},
    };
    // SCOPED_TRACE labels any failure with its case, and each case resets the balance and category
    // first.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("update 会员卡信息 set 积分=%1,卡类别=%2 where 会员卡号='A1'")
                .arg(core::qNumber(c.before), q(QString::fromUtf8(c.categoryBefore))));
        PointPosting p = sale(QString::fromLatin1(c.points));
        p.kind = c.kind;
        postPoints(dm, p);
        EXPECT_EQ(category(QStringLiteral("A1")), QString::fromUtf8(c.categoryAfter));
    }
}

// A category without a threshold (one added while the switch was off) never
// becomes a card's category by itself, and postings go on with the switch on.
TEST_F(PostingTest, AutomaticCardChangePassesOverACategoryWithoutThreshold)
{
    // 储值卡 has no threshold, and 积分卡 is given one of 50, so the change must pass over the null
    // threshold without failing.
    run(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣]) values ('储值卡','1','100')"));
    run(QStringLiteral("update 卡类别 set 自动变卡下限='50' where 卡类别='积分卡'"));
    run(QStringLiteral("update 会员卡信息 set 积分='10' where 会员卡号='A1'"));
    // 20 points reach no threshold: the card keeps its category.
    ASSERT_NO_THROW(postPoints(dm, sale(QStringLiteral("10"))));
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("积分卡"));
    // 120 points reach 银卡's 100.
    ASSERT_NO_THROW(postPoints(dm, sale(QStringLiteral("100"))));
    EXPECT_EQ(category(QStringLiteral("A1")), QStringLiteral("银卡"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("2"));
}

// The second counter starts its posting while the first one's is open and
// has taken its ledger number: it waits, then takes the next number.
TEST_F(PostingTest, TwoCountersNeverWriteTheSameLedgerNumber)
{
    // A second connection to the same file plays the other counter.
    TDM1 other;
    testdb::connect(other, path);
    std::atomic<bool> otherBegan{false}, otherDone{false};
    std::optional<StatementWatch> watch;
    // With a file, watching the other connection's BEGIN shows it has started its posting. On a
    // server, the advisory-lock probe below shows the same.
    if (!testdb::serverMode())
        watch.emplace(other.ADOConnection1.handle(), [&](const QString &sql) {
            if (sql.trimmed().startsWith(QStringLiteral("BEGIN"), Qt::CaseInsensitive))
                otherBegan = true;
        });
    // On the server the other counter waits for the writers' advisory lock.
    const auto waitsOnServer = [&] {
        if (!testdb::serverMode())
            return false;
        // A separate connection is needed, because the two counters' connections are busy in the
        // posting.
        core::Database probe;
        probe.openServer(testdb::testServer());
        core::Query waiting(probe, QStringLiteral("waiting"),
                            QStringLiteral("select count(*) from pg_locks where locktype='advisory' and not granted"));
        waiting.open();
        return waiting.cellText(0, 0) != QStringLiteral("0");
    };
    PostingResult first, second;
    QString otherError;
    {
        // The first posting takes ledger number 1 inside a transaction that stays open until the
        // commit below.
        core::Transaction tx(dm.ADOConnection1);
        first = postingSteps(dm, sale(QStringLiteral("1")));
        // Exceptions are caught inside the thread, because one escaping a std::thread ends the
        // program. The failure is reported through otherError instead.
        std::thread counter([&] {
            try {
                second = postPoints(other, sale(QStringLiteral("2")));
            } catch (const std::exception &e) {
                otherError = QString::fromUtf8(e.what());
            } catch (...) {
                otherError = QStringLiteral("an exception that is no std::exception");
            }
            otherDone = true;
        });
        // Waiting in turn, or at the engine's lock where there is no turn.
        EXPECT_TRUE(waitUntil([&] { return otherDone || otherBegan || waitsOnServer() || someoneQueuesForTheTurn(path); }))
            << "the second counter never started to post";
        // Finishing before the commit would mean the second counter read the ledger while number 1
        // was uncommitted.
        EXPECT_FALSE(otherDone) << "the second counter finished while the first posting was open";
        tx.commit();
        counter.join();
    }
    EXPECT_EQ(otherError, QString()) << "the second counter's posting failed";
    EXPECT_EQ(first.ledgerNumber, QStringLiteral("0000000001"));
    EXPECT_EQ(second.ledgerNumber, QStringLiteral("0000000002"));
    // A1's 90 points plus 1 from the first posting plus 2 from the second give 93, so the second
    // posting read the committed balance.
    EXPECT_DOUBLE_EQ(second.balance, 93);
}

// A program that does not queue for the turn (the sqlcipher shell on the
// same file, say) writes just as a posting reads the largest ledger number.
// The posting took the write lock at its begin: the other program is kept
// out and the posting goes through.
TEST_F(PostingTest, APostingHoldsTheWriteLockFromItsBegin)
{
    if (testdb::serverMode())
        GTEST_SKIP() << "a program outside the writers' turn on the same file";
    // A raw sqlite handle on the same file that does not take the writers' turn.
    sqlite3 *shell = testdb::openWithoutTurn(path);
    ASSERT_TRUE(shell);
    int shellResult = -1;
    PostingResult posted;
    QString error;
    {
        // When the posting's first statement touching 流水记录 starts, the shell tries to insert the
        // same ledger number. The check on -1 makes it try only once.
        StatementWatch watch(dm.ADOConnection1.handle(), [&](const QString &sql) {
            if (shellResult == -1 && sql.contains(QStringLiteral("流水记录")))
                shellResult = sqlite3_exec(shell,
                                           "insert into 流水记录(编号,会员卡号,增减积分,增减原因) "
                                           "values ('0000000001','R1',7,'shell')",
                                           nullptr, nullptr, nullptr);
        });
        try {
            posted = postPoints(dm, sale(QStringLiteral("1")));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // SQLITE_BUSY shows the posting already held the write lock when it read the ledger.
    EXPECT_EQ(shellResult, SQLITE_BUSY) << "the other program wrote inside the posting: "
                                        << sqlite3_errstr(shellResult);
    EXPECT_EQ(error, QString()) << "the posting failed";
    EXPECT_EQ(posted.ledgerNumber, QStringLiteral("0000000001"));
    // The shell handle is closed before the final read of the ledger.
    sqlite3_close(shell);
    // Only the posting's own row exists, because the shell's insert never landed.
    EXPECT_EQ(one(QStringLiteral("select group_concat(编号 || '/' || 增减原因) from 流水记录")),
              QStringLiteral("0000000001/购物消费"));
}
