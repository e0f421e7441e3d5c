// The member import's readers over 100,000 members (card, name, sex, phone,
// birthday, address, category, points, balance, note): an xlsx as Excel
// saves one (shared strings, a date format) and the same rows as a GBK csv.
// Reports rows per second and, from a child process that reads the file
// once, the most memory the read took (ru_maxrss) beside what the process
// held before it began: a reader that held the sheet's XML or the whole text
// would show it there. BENCH_IMPORT_ROWS picks another row count.
#include "bench/importfiles.h"
#include "import/importread.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

int g_rows = 100000;
std::unique_ptr<QTemporaryDir> g_dir;

qint64 readAll(const QString &path)
{
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(path);
    qint64 rows = 0;
    for (imp::Row row; reader->next(row);)
        ++rows;
    return rows;
}

// Read once in a child: what the workbook writer or an earlier read took
// does not count there. The child starts with what this process holds.
struct Memory {
    double beforeMb = 0, peakMb = 0;
};
Memory measureRead(const QString &path)
{
    Memory m;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        long pages = 0, resident = 0;
        if (std::fscanf(f, "%ld %ld", &pages, &resident) == 2)
            m.beforeMb = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
        std::fclose(f);
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        try {
            readAll(path);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        m.peakMb = double(usage.ru_maxrss) / 1024.0;
    return m;
}

// The workbook is written in a child too: libxlsxwriter holds every cell
// until it closes the file.
bool inChild(bool (*write)(const QString &, int), const QString &path)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(write(path, g_rows) ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Read(benchmark::State &state, const QString &path, const Memory &memory)
{
    qint64 rows = 0;
    for (auto _ : state) {
        try {
            rows = readAll(path);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["rows"] = double(rows);
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["rss_before_mb"] = memory.beforeMb;
    state.counters["peak_rss_mb"] = memory.peakMb;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int n = qEnvironmentVariableIntValue("BENCH_IMPORT_ROWS"); n > 0)
        g_rows = n;
    benchmark::Initialize(&argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    const QString xlsx = g_dir->filePath(QStringLiteral("members.xlsx"));
    const QString csv = g_dir->filePath(QStringLiteral("members.csv"));
    if (!g_dir->isValid() || !inChild(benchimport::writeWorkbook, xlsx) || !inChild(benchimport::writeGbkCsv, csv)) {
        std::fprintf(stderr, "bench_importread: cannot write the files\n");
        return 1;
    }
    auto add = [](benchmark::internal::Benchmark *b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    };
    // Measured before any benchmark has run in this process.
    const Memory xlsxMemory = measureRead(xlsx);
    const Memory csvMemory = measureRead(csv);
    add(benchmark::RegisterBenchmark("BM_Read/xlsx", BM_Read, xlsx, xlsxMemory));
    add(benchmark::RegisterBenchmark("BM_Read/gbk_csv", BM_Read, csv, csvMemory));
    benchmark::AddCustomContext("rows", std::to_string(g_rows));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
