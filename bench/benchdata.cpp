/*
 * Builds or finds the benchmarks' shared inputs and takes their side measures. prepareDatabase
 * names the demo file after its scale, its seed and a hash of the delivered schema, and generates
 * the file only when it is missing. start pairs it with the benchmark library's argument handling,
 * while run records the path and size and runs what is registered. sampleCards, scratchCopy and
 * the memory and load readers serve single benchmarks on that file. waitForRest turns a query's
 * remaining fetch into a timed wait on the event loop.
 */
#include "bench/benchdata.h"

#include "core/database.h"
#include "core/query.h"
#include "core/schema.h"
#include "tools/demogen.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <unistd.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <QTemporaryDir>
#include <QHash>
#include <sqlcipher/sqlite3.h>

namespace bench {

namespace {
qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    // Zero passes here, so BENCH_LEDGER=0 gives an empty ledger; negative or non-numeric values
    // fall back.
    return ok && v >= 0 ? v : fallback;
}

// Part of the file name: a database made before the delivered schema changed
// (its checks or indexes, or the tables of a later version) is not taken
// for a current one.
QString schemaTag()
{
    QStringList statements = core::schemaStatements() + core::startingContentStatements();
    for (int v = 1; v <= core::kSchemaVersion; ++v)
        statements += core::versionStatements(v);
    const QByteArray text = statements.join(u'\n').toUtf8();
    // The first eight hex digits of the SHA-1 over every statement's text, so a change to any one
    // statement gives a new file name.
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(8));
}
} // namespace

QString prepareDatabase()
{
    demo::Options o;
    // At least one member, because the ledger and consumption defaults scale by it: with nothing
    // set they are 100000, 1000000 and 2000000, naming demo-m100000-l1000000-c2000000-s1-<tag>.db.
    o.members = std::max<qint64>(1, envNumber("BENCH_MEMBERS", 100000));
    o.ledger = envNumber("BENCH_LEDGER", 10 * o.members);
    o.consumption = envNumber("BENCH_CONSUMPTION", 20 * o.members);
    o.seed = 1;
    o.fresh = true;
    const QString dir = qEnvironmentVariable("BENCH_DATA_DIR", QStringLiteral(BENCH_DATA_DIR));
    QDir().mkpath(dir);
    const QString path = QStringLiteral("%1/demo-m%2-l%3-c%4-s%5-%6.db")
                             .arg(dir).arg(o.members).arg(o.ledger).arg(o.consumption).arg(o.seed).arg(schemaTag());
    // A file of that name is taken as complete, because only the finished rename below creates it.
    if (QFileInfo(path).isFile())
        return path;
    // Written aside first: an interrupted run must not leave a half file
    // that later runs would take for the real one.
    const QString part = path + QStringLiteral(".part");
    // Clears a part left by an interrupted run before generating again.
    QFile::remove(part);
    std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
    const demo::Summary s = demo::generate(part, o);
    if (!QFile::rename(part, path))
        throw core::DbError(QStringLiteral("cannot rename %1").arg(part));
    std::fprintf(stderr, "%s\n", demo::describe(s, path).toUtf8().constData());
    return path;
}

std::vector<QString> sampleCards(const QString &path, size_t count)
{
    core::Database db;
    db.open(path);
    std::vector<QString> all;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT 会员卡号 FROM 会员卡信息 WHERE 口头挂失标志=0", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        all.push_back(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
    sqlite3_finalize(st);
    // With a fixed seed every run draws the same cards, with replacement, so the list can hold
    // duplicates.
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
    std::vector<QString> out(count);
    for (QString &c : out)
        c = all[pick(rng)];
    return out;
}

bool start(int *argc, char **argv, QString *path)
{
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return false;
    try {
        *path = prepareDatabase();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return false;
    }
    return true;
}

int run(const QString &path)
{
    benchmark::AddCustomContext("database", path.toStdString());
    benchmark::AddCustomContext("database bytes", std::to_string(QFileInfo(path).size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

QString scratchCopy(const QString &path)
{
    static QTemporaryDir dir(QFileInfo(path).absolutePath() + QStringLiteral("/posting-XXXXXX"));
    static QHash<QString, QString> copies;
    // A failed copy is stored as an empty string too, so later calls for that path return empty
    // without trying again; the static directory is removed when the program ends.
    if (!copies.contains(path)) {
        const QString copy = dir.filePath(QFileInfo(path).fileName());
        copies.insert(path, dir.isValid() && QFile::copy(path, copy) ? copy : QString());
    }
    return copies.value(path);
}

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm counts resident pages; an unreadable file or line gives 0 MB.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double loadAverage()
{
    double load[1] = {0};
    // -1 marks a load that could not be read.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

FetchWait waitForRest(core::Query &q, const QElapsedTimer &clock)
{
    FetchWait out;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    qint64 lastTick = clock.nsecsElapsed(), worst = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - lastTick);
        lastTick = now;
    });
    // Connected before the completeness check, so a fetch that ends while the loop runs always
    // quits it.
    QObject::connect(&q, &core::Query::fetchFinished, &loop, &QEventLoop::quit);
    QObject::connect(&q, &core::Query::fetchFailed, &loop, [&](const QString &message) {
        out.failure = message;
        loop.quit();
    });
    // An already complete query skips the loop, so its stall is 0.
    if (!q.isComplete()) {
        tick.start();
        loop.exec();
        tick.stop();
        // The gap from the last tick to the end counts too, so a stall just before the rows finish
        // is not lost.
        worst = std::max(worst, clock.nsecsElapsed() - lastTick);
    }
    out.stallMs = double(worst) / 1e6;
    return out;
}

} // namespace bench
