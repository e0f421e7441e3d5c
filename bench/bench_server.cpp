// The PostgreSQL server beside the file. The card lookup of the point windows
// (every statement of the panel) at the benchmark scale: through TDM1 on the
// file, through TDM1 on the server, and the same statements, already in the
// server's dialect, straight through libpq on the same server database. Then
// four counters posting at once on a fresh server database.
//
// The server is the one the PG* variables name (scripts/bench.sh starts a
// throw-away one with fsync on); without one the program skips. The lookup
// database is kept on a lasting server between runs, named after the demo file.
#include "bench/benchdata.h"
#include "bench/countersrun.h"
#include "core/database.h"
#include "core/schema.h"
#include "core/serverconfig.h"
#include "core/serverschema.h"
#include "core/sqldialect.h"
#include "core/sqlquote.h"
#include "core/querymodel.h"
#include "core/tdm1.h"
#include "members/memberlookup.h"
#include "tests/core/concurrency/workers.h"
#include "tools/pgtool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <libpq-fe.h>

namespace {

QString g_path;               // the demo file
core::ServerConfig g_server;  // its copy on the server
std::vector<QString> g_cards; // sampled card numbers

const members::LookupSteps kSteps{.replacedCheck = true, .statistics = true, .discount = true};

size_t cardIndex(size_t i)
{
    return i & (g_cards.size() - 1);
}

// --- libpq helpers ---------------------------------------------------------

// The tools' helpers; .c and .r name the handles.
struct Pg {
    pgtool::Conn conn;
    PGconn *c;
    explicit Pg(const core::ServerConfig &config) : conn(pgtool::connect(config)), c(conn.get()) {}
};

struct PgResult {
    pgtool::Result result;
    PGresult *r;
    explicit PgResult(pgtool::Result from) : result(std::move(from)), r(result.get()) {}
};

PgResult pgExec(PGconn *c, const QString &sql)
{
    return PgResult(pgtool::exec(c, sql));
}

// One statement as the server engine sends it: extended protocol, text results.
PgResult pgQuery(PGconn *c, const QByteArray &sql)
{
    return PgResult(pgtool::check(c, PQexecParams(c, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)));
}

// --- the lookup database on the server ---------------------------------------

const char *const kComplete = "memberdesk bench: complete, every table";

// The demo file on the server, moved in by movein: made once per scale, kept
// until the server goes.
core::ServerConfig prepareServerDatabase()
{
    const QString name = QStringLiteral("memberdesk_bench_%1")
                             .arg(QFileInfo(g_path).completeBaseName().mid(5).replace(u'-', u'_').toLower());
    const core::ServerConfig admin = core::ServerConfig::fromEnvironment();
    Pg a(admin);
    {
        PgResult r = pgExec(a.c, QStringLiteral("SELECT shobj_description(oid, 'pg_database') FROM pg_database "
                                                "WHERE datname = %1")
                                     .arg(pgtool::literal(name)));
        if (PQntuples(r.r) && QByteArray(PQgetvalue(r.r, 0, 0)) == kComplete) {
            core::ServerConfig kept = admin;
            kept.database = name;
            return kept;
        }
    }
    QElapsedTimer clock;
    clock.start();
    const core::ServerConfig mine = core::createServerDatabase(admin, name);
    std::fprintf(stderr, "moving %s into %s with movein ...\n", qPrintable(g_path), qPrintable(mine.describe()));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGDATABASE"), name);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(MOVEIN_EXE), {g_path});
    if (!p.waitForStarted(10000) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0)
        throw core::DbError(QStringLiteral("movein failed (exit %1)").arg(p.exitCode()));
    {
        Pg m(mine);
        pgExec(m.c, QStringLiteral("VACUUM ANALYZE"));
    }
    pgExec(a.c, QStringLiteral("COMMENT ON DATABASE %1 IS %2")
                    .arg(pgtool::ident(name), pgtool::literal(QString::fromLatin1(kComplete))));
    std::fprintf(stderr, "server database ready in %.1f s\n", double(clock.elapsed()) / 1000.0);
    return mine;
}

// --- the lookup straight through libpq -----------------------------------------

// The statements of members::lookUpCard for one card, in the server's dialect.
struct CardStatements {
    QByteArray replaced, member, purchases, total;
};
std::vector<CardStatements> g_statements;
QHash<QByteArray, QByteArray> g_discountStatements; // by category

QByteArray forServer(const QString &sql)
{
    return core::translateAccessSql(sql, core::SqlDialect::Postgres).toUtf8();
}

// Written as members::lookUpCard writes them; translated ahead, so that the
// timed lookup is the server's work and libpq's alone.
void prepareStatements(PGconn *c)
{
    using core::q;
    for (const QString &card : g_cards) {
        CardStatements s;
        s.replaced = forServer(QStringLiteral("select 旧卡号 from 挂失记录 where 旧卡号 =") + q(card));
        s.member = forServer(QStringLiteral("select * from 会员卡信息 where 会员卡号 =") + q(card));
        s.purchases = forServer(QStringLiteral("select count(*) as 次数 from 流水记录 where 会员卡号 =") + q(card)
                                + QStringLiteral(" and 增减原因='购物消费'"));
        s.total = forServer(QStringLiteral("select sum(消费金额)as zongjine from 消费记录 where 会员卡号 =") + q(card));
        g_statements.push_back(s);
    }
    PgResult r = pgQuery(c, "SELECT 卡类别 FROM 卡类别");
    for (int i = 0; i < PQntuples(r.r); ++i) {
        const QByteArray category(PQgetvalue(r.r, i, 0));
        g_discountStatements.insert(category, forServer(QStringLiteral("select 折扣 from 卡类别 where 卡类别 =")
                                                        + q(QString::fromUtf8(category))));
    }
}

// What the direct lookup found, to hold against TDM1's.
struct DirectFound {
    QByteArray name, purchases, total, discount;
};

// Reads every cell of a result.
qint64 readAll(const PGresult *r)
{
    qint64 sum = 0;
    const int rows = PQntuples(r), columns = PQnfields(r);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col)
            sum += qint64(*PQgetvalue(r, row, col)) + PQgetlength(r, row, col);
    return sum;
}

QByteArray cell(const PGresult *r, const char *column)
{
    const int i = PQfnumber(r, column);
    return PQntuples(r) > 0 && i >= 0 ? QByteArray(PQgetvalue(r, 0, i)) : QByteArray();
}

// The steps of lookUpCard, each a round trip, with the same early ends.
qint64 lookUpDirect(PGconn *c, size_t i, DirectFound *found = nullptr)
{
    const CardStatements &s = g_statements[cardIndex(i)];
    qint64 sum = 0;
    {
        PgResult r = pgQuery(c, s.replaced);
        sum += readAll(r.r);
        if (!cell(r.r, "旧卡号").isEmpty())
            return sum;
    }
    QByteArray category;
    {
        PgResult r = pgQuery(c, s.member);
        sum += readAll(r.r);
        if (cell(r.r, "会员卡号").isEmpty())
            return sum;
        const QByteArray lost = cell(r.r, "口头挂失标志");
        if (lost != "0" && lost != "f")
            return sum;
        category = cell(r.r, "卡类别");
        if (found)
            found->name = cell(r.r, "会员姓名");
    }
    {
        PgResult r = pgQuery(c, s.purchases);
        sum += readAll(r.r);
        if (found)
            found->purchases = cell(r.r, "次数");
    }
    {
        PgResult r = pgQuery(c, s.total);
        sum += readAll(r.r);
        if (found)
            found->total = cell(r.r, "zongjine");
    }
    const auto discount = g_discountStatements.constFind(category);
    PgResult r = pgQuery(c, discount != g_discountStatements.cend()
                                ? *discount
                                : forServer(QStringLiteral("select 折扣 from 卡类别 where 卡类别 =")
                                            + core::q(QString::fromUtf8(category))));
    sum += readAll(r.r);
    if (found)
        found->discount = cell(r.r, "折扣");
    return sum;
}

bool sameNumber(const QString &a, const QString &b)
{
    const double x = a.isEmpty() ? 0 : a.toDouble(), y = b.isEmpty() ? 0 : b.toDouble();
    return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x));
}

// Every sampled card looked up the three ways must give the same member,
// counts, total and discount; a benchmark of different work means nothing.
QString compareLookups()
{
    core::TDM1 file, server;
    file.connectTo(g_path);
    server.connectToServer(g_server);
    Pg direct(g_server);
    for (size_t i = 0; i < g_cards.size(); ++i) {
        const QString &card = g_cards[i];
        const members::LookupResult f = members::lookUpCard(file, card, kSteps);
        const members::LookupResult s = members::lookUpCard(server, card, kSteps);
        DirectFound d;
        lookUpDirect(direct.c, i, &d);
        if (s.status != members::CardStatus::Found || f.status != s.status)
            return QStringLiteral("%1: not found the same way on the file and the server").arg(card);
        if (s.member.name != QString::fromUtf8(d.name) || s.purchases != QString::fromUtf8(d.purchases)
            || !sameNumber(s.total, QString::fromUtf8(d.total)) || s.discount != QString::fromUtf8(d.discount))
            return QStringLiteral("%1: TDM1 on the server (%2, %3, %4, %5) and libpq (%6, %7, %8, %9) differ")
                .arg(card, s.member.name, s.purchases, s.total, s.discount, QString::fromUtf8(d.name),
                     QString::fromUtf8(d.purchases), QString::fromUtf8(d.total), QString::fromUtf8(d.discount));
        if (f.member.name != s.member.name || !sameNumber(f.member.points, s.member.points)
            || f.discount != s.discount)
            return QStringLiteral("%1: the member differs between the file and the server").arg(card);
        if (f.purchases != s.purchases || !sameNumber(f.total, s.total))
            return QStringLiteral("%1: file (%2, %3) and server (%4, %5) statistics differ")
                .arg(card, f.purchases, f.total, s.purchases, s.total);
    }
    return {};
}

// --- the lookup benchmarks ---------------------------------------------------

// The program's lookup through a data module on either engine, every card
// looked up once before timing.
void lookUpThroughTdm1(benchmark::State &state, bool server)
{
    core::TDM1 dm;
    if (server)
        dm.connectToServer(g_server);
    else
        dm.connectTo(g_path);
    for (const QString &card : g_cards)
        members::lookUpCard(dm, card, kSteps);
    size_t i = 0;
    for (auto _ : state) {
        const members::LookupResult r = members::lookUpCard(dm, g_cards[cardIndex(i++)], kSteps);
        benchmark::DoNotOptimize(r.discount.constData());
    }
}

void BM_CardLookupFileTDM1(benchmark::State &state)
{
    lookUpThroughTdm1(state, false);
}
BENCHMARK(BM_CardLookupFileTDM1)->Unit(benchmark::kMicrosecond);

void BM_CardLookupServerLibpq(benchmark::State &state)
{
    Pg direct(g_server);
    for (size_t i = 0; i < g_cards.size(); ++i)
        lookUpDirect(direct.c, i);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lookUpDirect(direct.c, i++));
}
BENCHMARK(BM_CardLookupServerLibpq)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_CardLookupServerTDM1(benchmark::State &state)
{
    lookUpThroughTdm1(state, true);
}
BENCHMARK(BM_CardLookupServerTDM1)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The two in turns, card by card, each timed on its own: a busy machine
// slows both alike, so the ratio holds where the separate timings drift.
// Target: tdm1_vs_libpq at most 1.3.
void BM_CardLookupServerTDM1VsLibpq(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectToServer(g_server);
    Pg direct(g_server);
    using Clock = std::chrono::steady_clock;
    Clock::duration viaTdm1{}, viaLibpq{};
    size_t i = 0;
    auto viaTdm1Once = [&](size_t card) {
        const auto t0 = Clock::now();
        const members::LookupResult r = members::lookUpCard(dm, g_cards[cardIndex(card)], kSteps);
        benchmark::DoNotOptimize(r.discount.constData());
        return Clock::now() - t0;
    };
    auto viaLibpqOnce = [&](size_t card) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(lookUpDirect(direct.c, card));
        return Clock::now() - t0;
    };
    for (auto _ : state) {
        const size_t card = i++;
        // Each goes first every other time: neither always finds the
        // machine as the other left it.
        Clock::duration a, b;
        if (card & 1) {
            a = viaTdm1Once(card);
            b = viaLibpqOnce(card);
        } else {
            b = viaLibpqOnce(card);
            a = viaTdm1Once(card);
        }
        // The warm-up pass over every card is left out.
        if (card >= g_cards.size()) {
            viaTdm1 += a;
            viaLibpq += b;
        }
    }
    const double n = double(std::max<qint64>(qint64(i) - qint64(g_cards.size()), 1));
    const double tdm1 = std::chrono::duration<double, std::micro>(viaTdm1).count() / n;
    const double libpq = std::chrono::duration<double, std::micro>(viaLibpq).count() / n;
    state.counters["tdm1_us"] = benchmark::Counter(tdm1);
    state.counters["libpq_us"] = benchmark::Counter(libpq);
    state.counters["tdm1_vs_libpq"] = benchmark::Counter(libpq > 0 ? tdm1 / libpq : 0.0);
}
BENCHMARK(BM_CardLookupServerTDM1VsLibpq)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseRealTime();

// --- four counters on the server --------------------------------------------------

struct BooksCheck {
    int lostUpdates = 0;  // members whose balance is not what the counters posted, postings gone
    int numberFaults = 0; // ledger numbers doubled or skipped
    int offLedger = 0;    // members whose balance is not the sum of their ledger rows
    int partial = 0;      // ledger rows without their five sale lines
};

BooksCheck checkBooks(const core::ServerConfig &config, const QList<concurrency::Posted> &reported)
{
    Pg c(config);
    BooksCheck out;
    QMap<QString, double> posted, stored, ledgerSums;
    QSet<QString> numbers;
    for (const concurrency::Posted &p : reported) {
        posted[p.card] += p.points;
        numbers.insert(p.number);
    }
    out.numberFaults += int(reported.size() - numbers.size());
    {
        PgResult r = pgQuery(c.c, "SELECT 编号, 会员卡号, 增减积分 FROM 流水记录 ORDER BY 编号");
        for (int i = 0; i < PQntuples(r.r); ++i) {
            if (QByteArray(PQgetvalue(r.r, i, 0)) != QByteArray::number(i + 1).rightJustified(10, '0'))
                ++out.numberFaults;
            ledgerSums[QString::fromUtf8(PQgetvalue(r.r, i, 1))] += std::strtod(PQgetvalue(r.r, i, 2), nullptr);
            numbers.remove(QString::fromUtf8(PQgetvalue(r.r, i, 0)));
        }
        out.lostUpdates += int(numbers.size()); // reported, not in the ledger
    }
    {
        PgResult r = pgQuery(c.c, "SELECT count(*) FROM 流水记录 l WHERE (SELECT count(*) FROM 消费记录 s "
                                  "WHERE s.编号 = l.编号) <> 5");
        out.partial = std::atoi(PQgetvalue(r.r, 0, 0));
    }
    PgResult r = pgQuery(c.c, "SELECT 会员卡号, 积分 FROM 会员卡信息");
    for (int i = 0; i < PQntuples(r.r); ++i)
        stored.insert(QString::fromUtf8(PQgetvalue(r.r, i, 0)), std::strtod(PQgetvalue(r.r, i, 1), nullptr));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (std::abs(it.value() - posted.value(it.key())) > 1e-6)
            ++out.lostUpdates;
        if (std::abs(it.value() - ledgerSums.value(it.key())) > 1e-6)
            ++out.offLedger;
    }
    return out;
}

void BM_FourCountersPostingServer(benchmark::State &state)
{
    const QString name = QStringLiteral("memberdesk_bench_posting_%1").arg(QCoreApplication::applicationPid());
    for (auto _ : state) {
        state.PauseTiming();
        core::ServerConfig config;
        try {
            config = concurrency::freshServerDatabase(name);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        state.ResumeTiming();

        const countersrun::TimedRun timed = countersrun::run(concurrency::Target::server(name));

        state.PauseTiming();
        concurrency::RunSummary run = concurrency::summarize(timed.logs, "bench_server");
        BooksCheck books;
        try {
            books = checkBooks(config, run.posted);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_server: reading the books: %s\n", e.what());
            run.failed = true;
        }
        concurrency::dropServerDatabase(name);
        state.ResumeTiming();

        countersrun::report(state, run, timed.seconds);
        state.counters["lost_updates"] = benchmark::Counter(books.lostUpdates);
        state.counters["number_faults"] = benchmark::Counter(books.numberFaults);
        state.counters["off_ledger"] = benchmark::Counter(books.offLedger);
        state.counters["partial"] = benchmark::Counter(books.partial);
    }
}
BENCHMARK(BM_FourCountersPostingServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// --- the long lists ------------------------------------------------------------

// "select * from" the members and the ledger through a marked query, on the
// file and on the server: first_ms (open() returned), complete_ms (every
// row in), stall_ms (the longest gap of a 10 ms timer while the rest came).
void BM_FetchLongList(benchmark::State &state)
{
    const bool server = state.range(0) != 0;
    const QString table = state.range(1) == 0 ? QStringLiteral("会员卡信息") : QStringLiteral("流水记录");
    double firstMs = 0, completeMs = 0, stallMs = 0, rows = 0;
    for (auto _ : state) {
        core::TDM1 dm;
        if (server)
            dm.connectToServer(g_server);
        else
            dm.connectTo(g_path);
        core::Query &q = dm.ADOQuery5; // marked to fetch in the background
        core::QueryModel model(&q);
        q.close();
        q.setSql(QStringLiteral("select * from ") + table);
        QElapsedTimer clock;
        clock.start();
        q.open();
        firstMs = double(clock.nsecsElapsed()) / 1e6;
        const bench::FetchWait wait = bench::waitForRest(q, clock);
        completeMs = double(clock.nsecsElapsed()) / 1e6;
        if (!wait.failure.isEmpty()) {
            state.SkipWithError(wait.failure.toUtf8().constData());
            break;
        }
        stallMs = wait.stallMs;
        rows = q.recordCount();
        state.SetIterationTime(completeMs / 1000);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["complete_ms"] = completeMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["rows"] = rows;
    state.SetLabel((server ? "server " : "file ") + table.toStdString());
}
// Arguments: file or server, members or ledger.
BENCHMARK(BM_FetchLongList)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The PG* variables name a server that answers; the reason when not.
QString serverMissing()
{
    bool named = false;
    for (const char *v : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE"})
        named = named || !qEnvironmentVariableIsEmpty(v);
    if (!named)
        return QStringLiteral("no PostgreSQL server named (PGHOST, PGPORT, PGDATABASE, PGUSER are unset)");
    try {
        Pg c(core::ServerConfig::fromEnvironment());
    } catch (const std::exception &e) {
        return QStringLiteral("the server the PG* variables name does not answer: %1").arg(QString::fromUtf8(e.what()));
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString missing = serverMissing();
    if (!missing.isEmpty()) {
        std::fprintf(stderr,
                     "bench_server: skipped: %s\n"
                     "bench_server: scripts/bench.sh runs it on a throw-away server; by hand: "
                     "pg_virtualenv -t -o fsync=on %s\n",
                     qPrintable(missing), argv[0]);
        return 0;
    }
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    try {
        g_cards = bench::sampleCards(g_path, 1024);
        g_server = prepareServerDatabase();
        {
            Pg c(g_server);
            prepareStatements(c.c);
        }
        const QString differs = compareLookups();
        if (!differs.isEmpty()) {
            std::fprintf(stderr, "bench_server: the lookups do not agree: %s\n", qPrintable(differs));
            return 1;
        }
        Pg c(g_server);
        PgResult fsync = pgQuery(c.c, "SELECT current_setting('fsync') || '/' || current_setting('synchronous_commit')");
        benchmark::AddCustomContext("server fsync/synchronous_commit", PQgetvalue(fsync.r, 0, 0));
        PgResult version = pgQuery(c.c, "SHOW server_version");
        benchmark::AddCustomContext("server version", PQgetvalue(version.r, 0, 0));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    benchmark::AddCustomContext("server database", g_server.describe().toStdString());
    countersrun::describe();
    return bench::run(g_path);
}
