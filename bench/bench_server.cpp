// The PostgreSQL server beside the file. The card lookup of the purchase
// window (every statement of the panel) at the benchmark scale: through TDM1
// on the file, through TDM1 on the server, and the same statements, already
// in the server's dialect, one after another straight through libpq on the
// same server database. One counter's five-line posting on the server
// against the file. Then four counters posting at once on a fresh server
// database, directly and through a proxy that adds a network's latency.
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
#include "points/posting.h"
#include "tests/core/concurrency/workers.h"
#include "tools/pgtool.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libpq-fe.h>

namespace {

QString g_path;               // the demo file
core::ServerConfig g_server;  // its copy on the server
std::vector<QString> g_cards; // sampled card numbers

// As the purchase window looks a card up.
const members::LookupSteps kSteps{.replacedCheck = true, .statistics = true, .discount = true, .refuseLost = true,
                                  .balance = true};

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
        s.member = forServer(QStringLiteral("select *, (select 余额 from 储值余额 where 会员卡号 =%1) as 储值余额 "
                                            "from 会员卡信息 where 会员卡号 =%1")
                                 .arg(q(card)));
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
// The program sends the reads that do not wait for another's result in one
// round trip. Target: tdm1_vs_libpq at most 0.7.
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
    state.counters["load_1m"] = benchmark::Counter(bench::loadAverage());
}
BENCHMARK(BM_CardLookupServerTDM1VsLibpq)->Unit(benchmark::kMicrosecond)->MinTime(4.0)->UseRealTime();

// --- one counter's posting --------------------------------------------------------

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A five-line purchase through postPoints on a copy of the demo file and on
// a copy of its server database, in turns, each going first every other
// time, each with its commit (the server syncs as a real one does): the
// medians and their ratio. Target: server_vs_file at most 2.
void BM_PostingServerVsFile(benchmark::State &state)
{
    const QString copy = bench::scratchCopy(g_path); // postings change the database
    if (copy.isEmpty()) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    // The lookup database stays as it is: the postings go to a copy.
    const core::ServerConfig admin = core::ServerConfig::fromEnvironment();
    core::ServerConfig target = g_server;
    target.database = QStringLiteral("memberdesk_bench_posting_copy_%1").arg(QCoreApplication::applicationPid());
    const auto dropCopy = [&] {
        Pg a(admin);
        pgExec(a.c, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgtool::ident(target.database)));
    };
    std::vector<double> onFile, onServer;
    try {
        dropCopy();
        {
            Pg a(admin);
            pgExec(a.c, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY")
                            .arg(pgtool::ident(target.database), pgtool::ident(g_server.database)));
        }
        const auto dropAtEnd = qScopeGuard([&] {
            try {
                dropCopy();
            } catch (...) {
            }
        });
        core::TDM1 file, server;
        file.connectTo(copy);
        server.connectToServer(target);
        points::PointPosting p;
        p.points = QStringLiteral("12.35");
        p.discount = QStringLiteral("90");
        p.operatorNumber = QStringLiteral("0001");
        p.name = QStringLiteral("会员");
        for (int i = 0; i < 5; ++i)
            p.lines << points::SaleLine{QStringLiteral("洗发水"), QStringLiteral("瓶"), QStringLiteral("1"),
                                        QStringLiteral("45")};
        const auto postOn = [&](core::TDM1 &dm, const QString &card) {
            p.card = card;
            p.when = QDateTime::currentDateTime();
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(points::postPoints(dm, p).balance);
            return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        };
        size_t i = 0;
        for (auto _ : state) {
            const QString &card = g_cards[cardIndex(i)];
            double f, s;
            if (i & 1) {
                f = postOn(file, card);
                s = postOn(server, card);
            } else {
                s = postOn(server, card);
                f = postOn(file, card);
            }
            if (i >= 8) { // the first few warm the caches
                onFile.push_back(f);
                onServer.push_back(s);
            }
            ++i;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const double mf = median(onFile), ms = median(onServer);
    state.counters["file_median_ms"] = benchmark::Counter(mf / 1000);
    state.counters["server_median_ms"] = benchmark::Counter(ms / 1000);
    state.counters["server_vs_file"] = benchmark::Counter(mf > 0 ? ms / mf : 0);
    state.counters["load_1m"] = benchmark::Counter(bench::loadAverage());
}
BENCHMARK(BM_PostingServerVsFile)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- a network's latency ---------------------------------------------------------

// A TCP proxy in front of the server that holds every chunk it forwards for
// `delay`, either way, as a shop's network would: a round trip through it
// costs twice the delay more. Chunks keep their order and overlap, so a
// batch of statements still waits once each way.
class DelayingProxy {
public:
    DelayingProxy(const core::ServerConfig &server, std::chrono::microseconds delay)
        : m_server(server)
        , m_delay(delay)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            throw core::DbError(QStringLiteral("the proxy cannot listen: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~DelayingProxy()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listen);
        {
            std::lock_guard lock(m_mutex);
            for (const std::weak_ptr<Link> &w : m_links)
                if (const std::shared_ptr<Link> l = w.lock())
                    l->cut();
        }
        for (std::thread &t : m_threads)
            t.join();
    }
    DelayingProxy(const DelayingProxy &) = delete;
    DelayingProxy &operator=(const DelayingProxy &) = delete;

    int port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;
    struct Link {
        int client = -1, server = -1;
        ~Link()
        {
            ::close(client);
            ::close(server);
        }
        void cut() const
        {
            ::shutdown(client, SHUT_RDWR);
            ::shutdown(server, SHUT_RDWR);
        }
    };
    // One way of a link: a reader queues each chunk with the time it is
    // due, a writer hands it on then.
    struct Way {
        std::shared_ptr<Link> link;
        int from = -1, to = -1;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::pair<Clock::time_point, QByteArray>> chunks;
        bool ended = false;
    };

    int connectToServer() const
    {
        const QByteArray port = QByteArray::number(m_server.port);
        if (m_server.host.startsWith(u'/')) {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(m_server.host) + "/.s.PGSQL." + port;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.constData());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                return fd;
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QByteArray host = m_server.host.isEmpty() ? QByteArray("localhost") : m_server.host.toUtf8();
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
            return -1;
        int fd = -1;
        for (addrinfo *ai = found; ai && fd < 0; ai = ai->ai_next) {
            fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd >= 0 && ::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        if (fd >= 0) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        return fd;
    }

    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // shut down
            }
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto link = std::make_shared<Link>();
            link->client = client;
            link->server = connectToServer();
            if (link->server < 0)
                continue; // the client sees its connection closed
            std::lock_guard lock(m_mutex);
            m_links.push_back(link);
            for (const auto &[from, to] : {std::pair{link->client, link->server}, std::pair{link->server, link->client}}) {
                auto way = std::make_shared<Way>();
                way->link = link;
                way->from = from;
                way->to = to;
                m_threads.emplace_back([this, way] { read(*way); });
                m_threads.emplace_back([way] { write(*way); });
            }
        }
    }

    void read(Way &w) const
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(w.from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            {
                std::lock_guard lock(w.mutex);
                w.chunks.emplace_back(Clock::now() + m_delay, QByteArray(buffer, qsizetype(n)));
            }
            w.ready.notify_one();
        }
        {
            std::lock_guard lock(w.mutex);
            w.ended = true;
        }
        w.ready.notify_one();
    }

    static void write(Way &w)
    {
        for (;;) {
            std::pair<Clock::time_point, QByteArray> chunk;
            {
                std::unique_lock lock(w.mutex);
                w.ready.wait(lock, [&] { return !w.chunks.empty() || w.ended; });
                if (w.chunks.empty())
                    break;
                chunk = std::move(w.chunks.front());
                w.chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.first);
            for (qsizetype done = 0; done < chunk.second.size();) {
                const ssize_t n = ::write(w.to, chunk.second.constData() + done, size_t(chunk.second.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    w.link->cut();
                    return;
                }
                done += n;
            }
        }
        ::shutdown(w.to, SHUT_WR);
    }

    core::ServerConfig m_server;
    std::chrono::microseconds m_delay;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Link>> m_links;
    std::vector<std::thread> m_threads;
};

// The PG* variables the workers inherit, pointed somewhere else for a while.
class ServerVariables {
public:
    ServerVariables(const QByteArray &host, int port)
        : m_host(qgetenv("PGHOST"))
        , m_port(qgetenv("PGPORT"))
        , m_hadHost(qEnvironmentVariableIsSet("PGHOST"))
        , m_hadPort(qEnvironmentVariableIsSet("PGPORT"))
    {
        qputenv("PGHOST", host);
        qputenv("PGPORT", QByteArray::number(port));
    }
    ~ServerVariables()
    {
        if (m_hadHost)
            qputenv("PGHOST", m_host);
        else
            qunsetenv("PGHOST");
        if (m_hadPort)
            qputenv("PGPORT", m_port);
        else
            qunsetenv("PGPORT");
    }

private:
    QByteArray m_host, m_port;
    bool m_hadHost, m_hadPort;
};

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

// Argument: the latency added per round trip, in microseconds (0: none).
// Targets: p99 at most 25 ms directly, 40 ms with 1 ms; no refusals, nothing lost.
void BM_FourCountersPostingServer(benchmark::State &state)
{
    const QString name = QStringLiteral("memberdesk_bench_posting_%1").arg(QCoreApplication::applicationPid());
    const std::chrono::microseconds latency(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        core::ServerConfig config;
        std::optional<DelayingProxy> proxy;
        try {
            config = concurrency::freshServerDatabase(name);
            if (latency.count() > 0)
                proxy.emplace(concurrency::environmentServer(), latency / 2);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        std::optional<ServerVariables> throughProxy;
        if (proxy)
            throughProxy.emplace("127.0.0.1", proxy->port());
        state.ResumeTiming();

        const countersrun::TimedRun timed = countersrun::run(concurrency::Target::server(name));

        state.PauseTiming();
        throughProxy.reset();
        proxy.reset();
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
        state.counters["load_1m"] = benchmark::Counter(bench::loadAverage());
    }
    state.SetLabel(latency.count() > 0 ? QStringLiteral("+%1 us per round trip").arg(latency.count()).toStdString()
                                       : std::string("direct"));
}
BENCHMARK(BM_FourCountersPostingServer)->Arg(0)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
