// The member import of 100,000 rows (BENCH_IMPORT_ROWS) built in memory as a
// reader hands them over:
// - the check alone, and the check with the import and its commit, into a
//   fresh copy of the delivered database;
// - the same into the demo database (BENCH_MEMBERS members, 100,000 unless
//   set; BENCH_MEMBERS=1000000 BENCH_LEDGER=0 BENCH_CONSUMPTION=0 for the
//   scale the check must meet), where one row in ten names a member on file
//   and is skipped;
// - the import into a fresh server database when the PG* variables name a
//   server;
// - for comparison with the check's lookups by the file's card numbers, one
//   pass reading every card number of the database into a hash set.
// Each reports rows per second and the peak resident memory of the run.
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/serverconfig.h"
#include "core/serverschema.h"
#include "core/tdm1.h"
#include "import/memberimport.h"
#include "import/importread.h"
#include "bench/importfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

QString g_demo;
std::vector<QString> g_existing; // cards of the demo database
qint64 g_rows = 100000;
int g_run = 0; // each run imports card numbers of its own

qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

class MemoryRows : public imp::RowSource {
public:
    explicit MemoryRows(const std::vector<imp::Row> &rows)
        : m_rows(rows)
    {
    }
    bool next(imp::Row &row) override
    {
        if (m_at >= m_rows.size())
            return false;
        row = m_rows[m_at++];
        return true;
    }
    double progress() const override { return double(m_at) / double(std::max<std::size_t>(m_rows.size(), 1)); }

private:
    const std::vector<imp::Row> &m_rows;
    std::size_t m_at = 0;
};

imp::Cell text(const QString &t)
{
    return imp::Cell{imp::Cell::Kind::Text, t, 0};
}

imp::Cell number(double v)
{
    return imp::Cell{imp::Cell::Kind::Number, QString(), v};
}

// A member list as shops bring it: titles, then `count` members with card
// numbers of run `run`; with `existing`, every tenth row names one of them.
// Some rows refer to an earlier row's member; points have decimals, the
// balances are texts with a currency sign.
std::vector<imp::Row> memberSheet(int run, qint64 count, const std::vector<QString> &existing)
{
    std::vector<imp::Row> rows;
    rows.reserve(std::size_t(count + 1));
    imp::Row titles;
    titles.number = 1;
    for (const char *t : {"会员卡号", "姓名", "性别", "手机", "生日", "卡类别", "积分", "储值余额", "地址", "开卡日期", "推荐人卡号"})
        titles.cells.push_back(text(QString::fromUtf8(t)));
    rows.push_back(titles);
    const QString prefix = QStringLiteral("I%1-").arg(run);
    for (qint64 i = 0; i < count; ++i) {
        imp::Row r;
        r.number = i + 2;
        const bool onFile = !existing.empty() && i % 10 == 9;
        r.cells = {
            text(onFile ? existing[std::size_t(i / 10) % existing.size()] : prefix + QString::number(i)),
            text(QStringLiteral("会员%1").arg(i)),
            text(i % 2 ? QStringLiteral("男") : QStringLiteral("女")),
            number(13800000000.0 + double(i)),
            imp::Cell{imp::Cell::Kind::Date, QString(), 25000.0 + double(i % 15000)},
            text(i % 50 == 0 ? QStringLiteral("导入卡") : QStringLiteral("积分卡")),
            text(QStringLiteral("%1.%2").arg(i % 1000).arg(i % 100, 2, 10, QLatin1Char('0'))),
            text(i % 3 == 0 ? QStringLiteral("¥%1.50").arg(i % 500) : QString()),
            text(QStringLiteral("幸福路%1号").arg(i % 999)),
            text(QStringLiteral("2023-%1-%2").arg(1 + i % 12).arg(1 + i % 28)),
            text(i % 20 == 5 && !onFile ? prefix + QString::number(i - 5) : QString()),
        };
        rows.push_back(std::move(r));
    }
    return rows;
}

// Peak resident memory since the last reset, in MB.
void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peakMb()
{
    double kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb / 1024.0;
}

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

const imp::Stamp stamp()
{
    return imp::Stamp{QStringLiteral("0001"), QDateTime::currentDateTime()};
}

// Check (and import, with `write`) a sheet of g_rows rows into `dm`.
void checkAndImport(benchmark::State &state, core::TDM1 &dm, const std::vector<QString> &existing, bool write)
{
    double check = 0, import = 0;
    qint64 inserted = 0, skipped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<imp::Row> sheet = memberSheet(++g_run, g_rows, existing);
        MemoryRows rows(sheet);
        imp::Row titles;
        rows.next(titles);
        resetPeak();
        state.ResumeTiming();

        const auto t0 = Clock::now();
        const imp::CheckResult c =
            imp::checkImport(dm, rows, imp::mappingForTitles(titles), {}, QDate::currentDate());
        check += seconds(t0);
        if (write) {
            const auto t1 = Clock::now();
            const imp::Summary s = imp::importMembers(dm, c, {QStringLiteral("bench.xlsx"), QStringLiteral("xlsx"), {}}, stamp());
            import += seconds(t1);
            inserted = s.inserted;
            skipped = s.skipped;
        } else {
            inserted = c.inserts;
            skipped = c.skips + c.refused;
        }
    }
    const double n = double(state.iterations());
    state.counters["check_s"] = benchmark::Counter(check / n);
    if (write)
        state.counters["import_s"] = benchmark::Counter(import / n);
    state.counters["rows_per_s"] = benchmark::Counter(double(g_rows) * n / (check + import));
    state.counters["inserted"] = benchmark::Counter(double(inserted));
    state.counters["skipped"] = benchmark::Counter(double(skipped));
    state.counters["peak_MB"] = benchmark::Counter(peakMb());
}

// A fresh copy of the delivered database, kept for the program's run.
QString freshFile()
{
    static QTemporaryDir dir(QFileInfo(g_demo).absolutePath() + QStringLiteral("/import-XXXXXX"));
    static int made = 0;
    const QString path = dir.filePath(QStringLiteral("fresh%1.mdb").arg(++made));
    if (!QFile::copy(QStringLiteral(DELIVERED_DB), path)
        || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {};
    return path;
}

void BM_CheckFresh(benchmark::State &state)
{
    const QString path = freshFile();
    if (path.isEmpty())
        return state.SkipWithError("cannot copy the delivered database");
    core::TDM1 dm;
    dm.connectTo(path);
    checkAndImport(state, dm, {}, false);
}
BENCHMARK(BM_CheckFresh)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CheckAndImportFresh(benchmark::State &state)
{
    const QString path = freshFile();
    if (path.isEmpty())
        return state.SkipWithError("cannot copy the delivered database");
    core::TDM1 dm;
    dm.connectTo(path);
    checkAndImport(state, dm, {}, true);
}
BENCHMARK(BM_CheckAndImportFresh)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CheckWithMembers(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_demo);
    checkAndImport(state, dm, g_existing, false);
}
BENCHMARK(BM_CheckWithMembers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CheckAndImportWithMembers(benchmark::State &state)
{
    const QString copy = bench::scratchCopy(g_demo); // the import writes
    if (copy.isEmpty())
        return state.SkipWithError("cannot copy the database");
    core::TDM1 dm;
    dm.connectTo(copy);
    checkAndImport(state, dm, g_existing, true);
}
BENCHMARK(BM_CheckAndImportWithMembers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CheckAndImportServer(benchmark::State &state)
{
    bool named = false;
    for (const char *v : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE"})
        named = named || !qEnvironmentVariableIsEmpty(v);
    if (!named)
        return state.SkipWithError("no PostgreSQL server named (PGHOST, PGPORT, PGDATABASE, PGUSER are unset)");
    const core::ServerConfig admin = core::ServerConfig::fromEnvironment();
    const QString name = QStringLiteral("memberdesk_bench_import_%1").arg(QCoreApplication::applicationPid());
    try {
        const core::ServerConfig made = core::createServerDatabase(admin, name);
        {
            core::TDM1 dm;
            dm.connectToServer(made);
            checkAndImport(state, dm, {}, true);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
    try {
        core::dropServerDatabase(admin, name);
    } catch (const std::exception &) {
    }
}
BENCHMARK(BM_CheckAndImportServer)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the check does not do: every card number of the database read into a
// hash set of folded keys, however few the file names.
void BM_ReadEveryCardNumber(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_demo);
    qsizetype count = 0;
    for (auto _ : state) {
        resetPeak();
        QSet<QString> keys;
        core::TDM1::select(dm.ADOall, QStringLiteral("select 会员卡号 from 会员卡信息"));
        const core::Query &all = dm.ADOall;
        keys.reserve(all.recordCount());
        for (int r = 0; r < all.recordCount(); ++r)
            keys.insert(all.cellText(r, 0).toCaseFolded());
        count = keys.size();
        dm.ADOall.close();
    }
    state.counters["cards"] = benchmark::Counter(double(count));
    state.counters["peak_MB"] = benchmark::Counter(peakMb());
}
BENCHMARK(BM_ReadEveryCardNumber)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// From the file to the members written, as the import window does it: the
// rows read from an xlsx (0) or a GBK csv (1) of g_rows members, checked,
// and imported into a fresh database. The files are written once, outside
// the time.
void BM_FromFile(benchmark::State &state)
{
    static QTemporaryDir files;
    const bool xlsx = state.range(0) == 0;
    const QString file = files.filePath(xlsx ? QStringLiteral("members.xlsx") : QStringLiteral("members.csv"));
    if (!QFileInfo::exists(file)
        && !(xlsx ? benchimport::writeWorkbook(file, int(g_rows)) : benchimport::writeGbkCsv(file, int(g_rows))))
        return state.SkipWithError("cannot write the import file");
    double read = 0, total = 0;
    qint64 inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshFile();
        if (path.isEmpty())
            return state.SkipWithError("cannot copy the delivered database");
        core::TDM1 dm;
        dm.connectTo(path);
        resetPeak();
        state.ResumeTiming();

        const auto t0 = Clock::now();
        const imp::FileGuess guess = imp::detect(file);
        std::unique_ptr<imp::RowReader> rows = imp::openRows(file);
        imp::Row titles;
        rows->next(titles);
        const imp::CheckResult c =
            imp::checkImport(dm, *rows, imp::mappingForTitles(titles), {}, QDate::currentDate());
        read += seconds(t0);
        const imp::Summary s = imp::importMembers(
            dm, c, {QFileInfo(file).fileName(), imp::kindName(guess.kind), xlsx ? QString() : imp::encodingName(guess.encoding)},
            stamp());
        total += seconds(t0);
        inserted = s.inserted;
    }
    const double n = double(state.iterations());
    state.counters["read_and_check_s"] = benchmark::Counter(read / n);
    state.counters["total_s"] = benchmark::Counter(total / n);
    state.counters["inserted"] = benchmark::Counter(double(inserted));
    state.counters["peak_MB"] = benchmark::Counter(peakMb());
    state.SetLabel(xlsx ? "xlsx" : "GBK csv");
}
BENCHMARK(BM_FromFile)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_demo))
        return 1;
    g_rows = envNumber("BENCH_IMPORT_ROWS", 100000);
    try {
        g_existing = bench::sampleCards(g_demo, 16384);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    benchmark::AddCustomContext("import rows", std::to_string(g_rows));
    return bench::run(g_demo);
}
