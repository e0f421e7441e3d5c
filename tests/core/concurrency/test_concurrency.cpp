// Several counters posting on one database at once, and counters that die
// in the middle of a posting: the books must stay whole either way. On the
// file; with MEMBERDESK_TEST_SERVER set, on a database of its own on the
// server the PG* variables name.
#include "tests/core/concurrency/workers.h"

#include "core/database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>

using namespace concurrency;

namespace {

// The worker posts one sale line for each of its five products, so every ledger row must have
// exactly this many consumption rows.
constexpr int kLinesPerPosting = 5;

// Any non-empty value switches the fixture to a server database; the value itself is not used.
bool serverMode()
{
    return !qEnvironmentVariableIsEmpty("MEMBERDESK_TEST_SERVER");
}

// One ledger row: its card and points, keyed by ledger number in Books.ledger.
struct LedgerRow {
    QString card;
    double points = 0;
};

// What the database holds, read through a connection of its own.
struct Books {
    QStringList integrity;
    QStringList numbers; // 流水记录.编号 in order
    QMap<QString, LedgerRow> ledger;
    QMap<QString, int> lines;         // 消费记录 rows per 编号
    QMap<QString, double> stored;     // 会员卡信息.积分
    QMap<QString, double> ledgerSums; // sum of 流水记录.增减积分 per card
};

// Passes every row to f. A failed prepare, or stepping that ends in anything but SQLITE_DONE,
// throws DbError with the handle's message.
template <typename F>
void eachRow(sqlite3 *db, const char *sql, F f)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        f(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
}

// Takes the byte length from the engine, so the whole value is read. A NULL cell gives an empty
// string.
QString textAt(sqlite3_stmt *st, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

// The same reads on the server, every cell as the server's text.
template <typename F>
void eachServerRow(core::Database &db, const char *sql, F f)
{
    const core::ServerResult r = db.runOnServer(sql);
    for (int row = 0; row < PQntuples(r.get()); ++row)
        f([&](int column) { return QString::fromUtf8(PQgetvalue(r.get(), row, column)); });
}

// Reads through a connection of its own to the named database, apart from any worker's.
Books readServerBooks(const QString &database)
{
    core::ServerConfig config = environmentServer();
    config.database = database;
    core::Database db;
    db.openServer(config);
    Books b;
    // The server keeps its own pages whole: there is no file of ours to check.
    b.integrity << QStringLiteral("ok");
    // Ordered as text. Ledger numbers are ten digits with leading zeros, so for a correct ledger
    // text order matches numeric order.
    eachServerRow(db, "SELECT 编号, 会员卡号, 增减积分 FROM 流水记录 ORDER BY 编号", [&](auto cell) {
        b.numbers << cell(0);
        b.ledger.insert(cell(0), {cell(1), cell(2).toDouble()});
    });
    eachServerRow(db, "SELECT 编号, count(*) FROM 消费记录 GROUP BY 编号",
                  [&](auto cell) { b.lines.insert(cell(0), cell(1).toInt()); });
    eachServerRow(db, "SELECT 会员卡号, 积分 FROM 会员卡信息",
                  [&](auto cell) { b.stored.insert(cell(0), cell(1).toDouble()); });
    eachServerRow(db, "SELECT 会员卡号, sum(增减积分) FROM 流水记录 GROUP BY 会员卡号",
                  [&](auto cell) { b.ledgerSums.insert(cell(0), cell(1).toDouble()); });
    return b;
}

// The same five reads on the file, plus the file's integrity check.
Books readBooks(const Target &target)
{
    if (target.isServer())
        return readServerBooks(target.serverDatabase);
    core::Database db;
    db.open(target.file);
    sqlite3 *h = db.handle();
    Books b;
    eachRow(h, "PRAGMA integrity_check", [&](sqlite3_stmt *st) { b.integrity << textAt(st, 0); });
    eachRow(h, "SELECT 编号, 会员卡号, 增减积分 FROM 流水记录 ORDER BY 编号", [&](sqlite3_stmt *st) {
        b.numbers << textAt(st, 0);
        b.ledger.insert(textAt(st, 0), {textAt(st, 1), sqlite3_column_double(st, 2)});
    });
    eachRow(h, "SELECT 编号, count(*) FROM 消费记录 GROUP BY 编号",
            [&](sqlite3_stmt *st) { b.lines.insert(textAt(st, 0), sqlite3_column_int(st, 1)); });
    eachRow(h, "SELECT 会员卡号, 积分 FROM 会员卡信息",
            [&](sqlite3_stmt *st) { b.stored.insert(textAt(st, 0), sqlite3_column_double(st, 1)); });
    eachRow(h, "SELECT 会员卡号, sum(增减积分) FROM 流水记录 GROUP BY 会员卡号",
            [&](sqlite3_stmt *st) { b.ledgerSums.insert(textAt(st, 0), sqlite3_column_double(st, 1)); });
    return b;
}

// Ten digits with leading zeros: 7 gives "0000000007".
QString ledgerNumber(int n)
{
    return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

// Everything wrong with the books, given the postings workers reported as
// done. Empty when every posting is there whole or not at all.
QStringList problems(const Books &b, const QList<Posted> &reported)
{
    QStringList p;
    if (b.integrity != QStringList{QStringLiteral("ok")})
        p << QStringLiteral("integrity_check: ") + b.integrity.mid(0, 5).join(QStringLiteral("; "));

    // Taken one above the largest inside the write transaction: 1..n, each once.
    for (qsizetype i = 0; i < b.numbers.size(); ++i) {
        // Position i must hold number i+1. For numbers 1, 2, 4, position 3 holds "0000000004".
        // Only the first mismatch is reported, since the later ones follow from it.
        if (b.numbers[i] != ledgerNumber(int(i) + 1)) {
            p << QStringLiteral("ledger number %1 at position %2 (numbers not unique or with a gap)")
                     .arg(b.numbers[i])
                     .arg(i + 1);
            break;
        }
    }
    // Each ledger row needs exactly kLinesPerPosting consumption rows, and no consumption rows may
    // exist without a ledger row. A posting written only in part shows up in one of these two
    // loops.
    for (auto it = b.ledger.cbegin(); it != b.ledger.cend(); ++it)
        if (b.lines.value(it.key()) != kLinesPerPosting)
            p << QStringLiteral("ledger %1 has %2 consumption rows").arg(it.key()).arg(b.lines.value(it.key()));
    for (auto it = b.lines.cbegin(); it != b.lines.cend(); ++it)
        if (!b.ledger.contains(it.key()))
            p << QStringLiteral("%1 consumption rows under %2 without a ledger row").arg(it.value()).arg(it.key());

    // Each member's stored points must equal the sum of its ledger rows, and a member with no rows
    // must hold 0. The 1e-6 allows for rounding when many two-decimal amounts are summed as
    // doubles.
    for (auto it = b.stored.cbegin(); it != b.stored.cend(); ++it) {
        const double sum = b.ledgerSums.value(it.key(), 0.0);
        if (std::abs(it.value() - sum) > 1e-6)
            p << QStringLiteral("member %1 holds %2 points, its ledger rows add up to %3")
                     .arg(it.key())
                     .arg(it.value(), 0, 'g', 17)
                     .arg(sum, 0, 'g', 17);
    }
    for (auto it = b.ledgerSums.cbegin(); it != b.ledgerSums.cend(); ++it)
        if (!b.stored.contains(it.key()))
            p << QStringLiteral("ledger rows for %1, which is no member").arg(it.key());

    // Every OK a worker printed must be in the books with the same card and points. Rows nobody
    // reported are allowed here; the tests bound their count themselves.
    for (const Posted &r : reported) {
        const auto row = b.ledger.constFind(r.number);
        if (row == b.ledger.cend())
            p << QStringLiteral("reported posting %1 is missing").arg(r.number);
        else if (row->card != r.card || std::abs(row->points - r.points) > 1e-9)
            p << QStringLiteral("reported posting %1 (%2, %3) stored as (%4, %5)")
                     .arg(r.number, r.card)
                     .arg(r.points)
                     .arg(row->card)
                     .arg(row->points);
    }
    return p;
}

// At most ten problems are shown: 13 problems give ten lines and then "... 3 more".
std::string shortList(const QStringList &list)
{
    QStringList shown = list.mid(0, 10);
    if (list.size() > shown.size())
        shown << QStringLiteral("... %1 more").arg(list.size() - shown.size());
    return shown.join(QLatin1Char('\n')).toStdString();
}

class ConcurrentPosting : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            if (serverMode()) {
                // The pid plus a random number keeps databases of test runs at the same time on
                // one server apart.
                serverDatabase = QStringLiteral("memberdesk_concurrency_%1_%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(QRandomGenerator::global()->bounded(1000000));
                freshServerDatabase(serverDatabase);
                target = Target::server(serverDatabase);
            } else {
                ASSERT_TRUE(dir.isValid());
                target = dir.filePath(QStringLiteral("database.mdb"));
                freshDatabase(target.file);
            }
        } catch (const std::exception &e) {
            // A fatal failure in SetUp means the test body is not run.
            FAIL() << e.what();
        }
    }

    void TearDown() override
    {
        // Only server mode sets serverDatabase; the file goes away with the temporary directory.
        if (!serverDatabase.isEmpty())
            dropServerDatabase(serverDatabase);
    }

    QTemporaryDir dir;
    QString serverDatabase; // in server mode
    // Target has no default constructor, so it starts as an empty file path until SetUp sets it.
    Target target{QString()};
};

} // namespace

TEST_F(ConcurrentPosting, FourCountersAtOnceKeepTheBooksWhole)
{
    constexpr int kPostings = 250;
    const QList<quint64> seeds{101, 202, 303, 404};
    // Four workers of 250 postings each, killed if not done within 120 s. Every one must end
    // normally without a refusal, and all 1000 postings must be found whole.
    const QList<WorkerLog> logs = runWorkers(target, kPostings, seeds, 120000);

    QList<Posted> all;
    for (qsizetype i = 0; i < logs.size(); ++i) {
        const WorkerLog &log = logs[i];
        const std::string what = QStringLiteral("worker seed %1: %2").arg(seeds[i]).arg(log.describe()).toStdString();
        EXPECT_TRUE(log.finished) << what;
        EXPECT_EQ(log.exitStatus, QProcess::NormalExit) << what;
        EXPECT_EQ(log.exitCode, 0) << what;
        EXPECT_TRUE(log.refused.isEmpty()) << what;
        EXPECT_TRUE(log.garbled.isEmpty()) << what;
        EXPECT_EQ(log.posted.size(), kPostings) << what;
        all += log.posted;
    }

    QSet<QString> numbers;
    for (const Posted &r : all)
        numbers.insert(r.number);
    // Two equal numbers make the set smaller than the list.
    EXPECT_EQ(numbers.size(), all.size()) << "two postings reported the same ledger number";

    const Books books = readBooks(target);
    const QStringList wrong = problems(books, all);
    EXPECT_TRUE(wrong.isEmpty()) << shortList(wrong);
    // Every posting reported and only those: no ledger row of a posting no counter saw succeed.
    EXPECT_EQ(books.numbers.size(), all.size());
}

// Forty rounds. Each starts one worker, kills it partway through, and checks the books after every
// kill; the database is kept from round to round.
TEST_F(ConcurrentPosting, KilledCounterLeavesWholePostingsOnly)
{
    quint64 seed = 20250611;
    if (qEnvironmentVariableIsSet("CONCURRENCY_SEED"))
        seed = qEnvironmentVariable("CONCURRENCY_SEED").toULongLong();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (CONCURRENCY_SEED=" + std::to_string(seed) + " repeats this run)");
    std::mt19937_64 rng(seed);

    constexpr int kRounds = 40;
    QList<Posted> reported;
    int killedAfterPosting = 0;
    // Updated whenever a round waits for its first OK, so kills meant to land before the first
    // posting fall within the time a worker actually takes to reach one.
    int startToFirstOkMs = 200; // the before-first-posting kills fall inside this
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        // One round in four, value 0 of 0..3, kills after 0..startToFirstOkMs ms from start. The
        // other rounds first wait for an OK, then kill 2..100 ms later.
        const bool beforeFirst = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        const int delayMs = beforeFirst ? std::uniform_int_distribution<int>(0, startToFirstOkMs)(rng)
                                        : std::uniform_int_distribution<int>(2, 100)(rng);
        SCOPED_TRACE(QStringLiteral("round %1, killed %2 ms %3")
                         .arg(round)
                         .arg(delayMs)
                         .arg(beforeFirst ? QStringLiteral("after start") : QStringLiteral("after the first posting"))
                         .toStdString());

        QProcess p;
        // Far more than it can do before it is killed.
        prepareWorker(p, target, 1000000, seed + quint64(round));
        QElapsedTimer sinceStart;
        sinceStart.start();
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        WorkerLog log;
        if (!beforeFirst) {
            QDeadlineTimer startup(20000);
            for (;;) {
                // The log is rebuilt from all of out each time, so no line is counted twice.
                log = WorkerLog();
                readLines(out, log);
                if (!log.posted.isEmpty())
                    break;
                // Returns false if the worker ended or the 20 s ran out, which fails the round
                // with whatever output there is.
                ASSERT_TRUE(p.waitForReadyRead(int(startup.remainingTime())))
                    << "no posting before it ended or timed out: " << out.toStdString()
                    << p.readAllStandardError().toStdString();
                out += p.readAllStandardOutput();
            }
            startToFirstOkMs = int(sinceStart.elapsed());
        }
        // Reads on while waiting, so a worker never stalls on a full pipe.
        for (QDeadlineTimer until(delayMs); !until.hasExpired() && p.state() != QProcess::NotRunning;)
            if (p.waitForReadyRead(int(until.remainingTime())))
                out += p.readAllStandardOutput();
        // On Unix kill sends SIGKILL, so the worker cannot finish its line or its posting.
        // readLines drops a cut-off last line.
        p.kill();
        ASSERT_TRUE(p.waitForFinished(10000));
        out += p.readAllStandardOutput();

        // Rebuilt from everything read in this round, including lines read before the kill.
        log = WorkerLog();
        readLines(out, log);
        log.errors = p.readAllStandardError();
        log.started = true;
        log.exitStatus = p.exitStatus();
        log.exitCode = p.exitCode();
        // It must have died of the kill, not of its own accord.
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << log.describe().toStdString();
        EXPECT_TRUE(log.refused.isEmpty()) << log.describe().toStdString();
        EXPECT_TRUE(log.garbled.isEmpty()) << log.describe().toStdString();
        if (!log.posted.isEmpty())
            ++killedAfterPosting;
        // Kept across rounds because the database is, so each check covers every earlier round
        // too.
        reported += log.posted;

        const Books books = readBooks(target);
        const QStringList wrong = problems(books, reported);
        EXPECT_TRUE(wrong.isEmpty()) << shortList(wrong);
        // Reported ones are there; each kill may add one committed but not yet reported.
        EXPECT_GE(books.numbers.size(), reported.size());
        // Each of the round+1 kills so far may have committed one posting it never reported. Three
        // reported after round 0 allow 3 or 4 rows.
        EXPECT_LE(books.numbers.size(), reported.size() + round + 1);
    }
    if (HasFailure())
        return;
    // Make sure the kills did hit workers in the middle of their work.
    EXPECT_GE(killedAfterPosting, kRounds / 2);
    // Postings found beyond the reported ones are those committed just before a kill.
    std::printf("%d kills, %d after a posting; %lld postings reported, %lld more found committed\n", kRounds,
                killedAfterPosting, (long long)reported.size(),
                (long long)(readBooks(target).numbers.size() - reported.size()));
}

int main(int argc, char **argv)
{
    // The application object exists for the whole run, before any test creates processes or event
    // loops.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
