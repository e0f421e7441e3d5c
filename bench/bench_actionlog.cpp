// The action log at a million entries (BENCH_LOG_ENTRIES): the walk of the
// whole chain that "校验" makes (target: 2 s at most), the log window's
// search (first rows of the last 7 days and of every day, newest first), the
// actions its list offers, and a five-line purchase posting with its log
// entry against the same posting on a copy whose log takes no rows (target:
// within 1.1 times).
//
// The entries go into a copy of the demo database, made once with direct
// inserts, each 校验 computed as the program computes it, and kept beside
// the demo database under its name (which carries the schema's tag).
#include "actionlog/actionlog.h"
#include "actionlog/logsearch.h"
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/query.h"
#include "core/querymodel.h"
#include "core/tdm1.h"
#include "points/posting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include <sqlcipher/sqlite3.h>

namespace {

QString g_demo;
QString g_log;
qint64 g_entries = 0;
std::vector<QString> g_cards;

const QStringList kActions = {QStringLiteral("购买积分"), QStringLiteral("积分兑换"), QStringLiteral("会员充值"),
                              QStringLiteral("储值消费"), QStringLiteral("新增会员"), QStringLiteral("修改会员"),
                              QStringLiteral("套餐消费"), QStringLiteral("会员卡挂失"), QStringLiteral("登录"),
                              QStringLiteral("退出")};

void check(sqlite3 *db, int rc, int expected = SQLITE_OK)
{
    if (rc != expected)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
}

// The log of a busy shop over the last 400 days (what a purge keeps), the
// newest entry today.
void fillLog(core::Database &db, qint64 entries)
{
    sqlite3 *h = db.handle();
    check(h, sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt *st = nullptr;
    const char *sql = "INSERT INTO \"操作日志\" (\"编号\",\"日期\",\"时间\",\"操作员\",\"计算机\",\"操作\",\"对象\",\"详情\",\"校验\") "
                      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";
    check(h, sqlite3_prepare_v2(h, sql, -1, &st, nullptr));
    std::mt19937_64 rng(7);
    const QDate first = QDate::currentDate().addDays(-399);
    const qint64 secondsSpan = 400LL * 86400;
    QString previous;
    for (qint64 n = 1; n <= entries; ++n) {
        const qint64 at = (n - 1) * secondsSpan / entries;
        const QString date = first.addDays(at / 86400).toString(QStringLiteral("yyyy-MM-dd"));
        const QString time = QTime(0, 0).addSecs(int(at % 86400)).toString(QStringLiteral("HH:mm:ss"));
        const QString op = QStringLiteral("000%1").arg(1 + rng() % 5);
        const QString computer = QStringLiteral("COUNTER-%1").arg(1 + rng() % 3);
        const QString &action = kActions[int(rng() % kActions.size())];
        const QString object = g_cards[rng() % g_cards.size()];
        const QString details = QStringLiteral("单号 %1，积分 %2").arg(100000 + n).arg(rng() % 500);
        const QString hash = actionlog::entryHash(previous, n, date, time, op, computer, action, object, details);
        check(h, sqlite3_bind_int64(st, 1, n));
        int i = 2;
        for (const QString *v : {&date, &time, &op, &computer, &action, &object, &details, &hash}) {
            const QByteArray b = v->toUtf8();
            check(h, sqlite3_bind_text(st, i++, b.constData(), int(b.size()), SQLITE_TRANSIENT));
        }
        check(h, sqlite3_step(st), SQLITE_DONE);
        sqlite3_reset(st);
        previous = hash;
    }
    sqlite3_finalize(st);
    check(h, sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr));
}

QString prepareLog(const QString &demo, qint64 entries)
{
    const QFileInfo info(demo);
    const QString path = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-log%1.db").arg(entries);
    if (QFileInfo(path).isFile())
        return path;
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(demo, part))
        throw core::DbError(QStringLiteral("cannot copy %1").arg(demo));
    std::fprintf(stderr, "writing %lld log entries into %s ...\n", entries, qPrintable(path));
    {
        core::Database db;
        db.open(part);
        db.exec(QStringLiteral("DELETE FROM \"操作日志\""));
        fillLog(db, entries);
    }
    QFile::remove(part + QStringLiteral("-wal"));
    QFile::remove(part + QStringLiteral("-shm"));
    if (!QFile::rename(part, path))
        throw core::DbError(QStringLiteral("cannot rename %1").arg(part));
    return path;
}

void BM_Verify(benchmark::State &state)
{
    core::Database db;
    db.open(g_log);
    actionlog::Verification v;
    for (auto _ : state) {
        v = actionlog::verify(db);
        benchmark::DoNotOptimize(v.checked);
    }
    if (v.firstBad != 0 || v.checked != g_entries)
        state.SkipWithError("the chain does not fit");
    state.counters["entries"] = double(v.checked);
    state.counters["rss_mb"] = bench::residentMb();
}
BENCHMARK(BM_Verify)->Iterations(3)->Unit(benchmark::kMillisecond);

// The window's search as it opens it: first rows (open() returned, the grid
// can paint), every row in, the longest stall meanwhile.
void BM_Search(benchmark::State &state)
{
    const int days = int(state.range(0));
    const bool oneOperator = state.range(1) != 0;
    double firstMs = 0, completeMs = 0, stallMs = 0, rows = 0;
    for (auto _ : state) {
        core::TDM1 dm;
        dm.connectTo(g_log);
        core::Query q(dm.ADOConnection1, QStringLiteral("bench"));
        q.setFetchInBackground(true);
        core::QueryModel model(&q);
        actionlog::Search s;
        s.to = QDate::currentDate();
        s.from = s.to.addDays(1 - days);
        if (oneOperator)
            s.operatorNumber = QStringLiteral("0003");
        q.setSql(actionlog::searchStatement(s));
        q.setWindowOrder(actionlog::newestFirst()); // as the window reads it
        QElapsedTimer clock;
        clock.start();
        q.open();
        firstMs = double(clock.nsecsElapsed()) / 1e6;
        const bench::FetchWait wait = bench::waitForRest(q, clock);
        completeMs = double(clock.nsecsElapsed()) / 1e6;
        stallMs = wait.stallMs;
        if (!wait.failure.isEmpty()) {
            state.SkipWithError(wait.failure.toUtf8().constData());
            break;
        }
        rows = q.recordCount();
        state.SetIterationTime(firstMs / 1000);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["complete_ms"] = completeMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["rows"] = rows;
    state.SetLabel(QStringLiteral("%1 days, %2").arg(days).arg(oneOperator ? "one operator" : "everyone").toStdString());
}
BENCHMARK(BM_Search)
    ->Args({7, 0})
    ->Args({7, 1})
    ->Args({400, 0})
    ->Args({400, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The action list the window fills as it opens.
void BM_ActionsPresent(benchmark::State &state)
{
    core::Database db;
    db.open(g_log);
    qsizetype n = 0;
    for (auto _ : state)
        n = actionlog::actionsPresent(db).size();
    state.counters["actions"] = double(n);
}
BENCHMARK(BM_ActionsPresent)->Iterations(3)->Unit(benchmark::kMillisecond);

// A five-line purchase on two copies of the log's database, in alternating
// turns (each goes first every other time): one as the program has it, one
// whose log a trigger keeps empty, so that the entry's insert and its index
// entries are what the two differ by (its read of the last entry and its
// hash remain, a few microseconds).
void BM_PostingWithLogEntry(benchmark::State &state)
{
    QTemporaryDir dir(QFileInfo(g_log).absolutePath() + QStringLiteral("/posting-XXXXXX"));
    const QString withLog = dir.filePath(QStringLiteral("with.db")), without = dir.filePath(QStringLiteral("without.db"));
    if (!dir.isValid() || !QFile::copy(g_log, withLog) || !QFile::copy(g_log, without)) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    core::TDM1 a, b;
    a.connectTo(withLog);
    b.connectTo(without);
    b.ADOConnection1.exec(QStringLiteral("CREATE TRIGGER \"bench_no_log\" BEFORE INSERT ON \"操作日志\" "
                                         "BEGIN SELECT RAISE(IGNORE); END"));
    points::PointPosting p;
    p.points = QStringLiteral("12.35");
    p.discount = QStringLiteral("90");
    p.operatorNumber = QStringLiteral("0001");
    for (int i = 0; i < 5; ++i)
        p.lines << points::SaleLine{QStringLiteral("洗发水"), QStringLiteral("瓶"), QStringLiteral("1"), QStringLiteral("45")};
    using Clock = std::chrono::steady_clock;
    const auto once = [&](core::TDM1 &dm, size_t i) {
        p.card = g_cards[i % g_cards.size()];
        p.name = QStringLiteral("会员");
        p.when = QDateTime::currentDateTime();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(points::postPoints(dm, p).balance);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (size_t i = 0; i < 20; ++i) { // warm both caches
        once(a, i);
        once(b, i);
    }
    std::vector<double> with, bare;
    size_t i = 0;
    for (auto _ : state) {
        if (i & 1) {
            with.push_back(once(a, i));
            bare.push_back(once(b, i));
        } else {
            bare.push_back(once(b, i));
            with.push_back(once(a, i));
        }
        ++i;
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double w = median(with), n = median(bare);
    state.counters["with_log_median_ms"] = w;
    state.counters["without_median_ms"] = n;
    state.counters["with_vs_without"] = n > 0 ? w / n : 0;
    state.counters["log_rows_added"] = double(a.scalar(QStringLiteral("select count(*) from 操作日志")).toLongLong() - g_entries);
    state.counters["load"] = bench::loadAverage();
}
BENCHMARK(BM_PostingWithLogEntry)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_demo))
        return 1;
    bool ok = false;
    g_entries = qEnvironmentVariable("BENCH_LOG_ENTRIES").toLongLong(&ok);
    if (!ok || g_entries <= 0)
        g_entries = 1000000;
    try {
        g_cards = bench::sampleCards(g_demo, 1024);
        g_log = prepareLog(g_demo, g_entries);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return bench::run(g_log);
}
