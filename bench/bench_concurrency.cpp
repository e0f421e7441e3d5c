// Four counters posting purchases of five lines on one database file at once,
// each a process of its own, on a fresh copy of the delivered database with
// 200 members. The figures per posting are the workers' own (postPoints from
// call to return, lock waits included).
#include "tests/core/concurrency/workers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int kWorkers = 4;
constexpr int kPostings = 2500;

void BM_FourCountersPosting(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("database.mdb"));
        try {
            concurrency::freshDatabase(path);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        QList<quint64> seeds;
        for (int i = 0; i < kWorkers; ++i)
            seeds << quint64(i + 1);
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        const QList<concurrency::WorkerLog> logs = concurrency::runWorkers(path, kPostings, seeds, 540000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;

        const concurrency::RunSummary run = concurrency::summarize(logs, "bench_concurrency");
        const std::vector<qint64> &micros = run.micros;
        using concurrency::percentile;
        state.counters["postings_per_s"] = benchmark::Counter(double(micros.size()) / seconds);
        state.counters["median_ms"] = benchmark::Counter(percentile(micros, 50) / 1000.0);
        state.counters["p99_ms"] = benchmark::Counter(percentile(micros, 99) / 1000.0);
        state.counters["max_ms"] = benchmark::Counter(micros.empty() ? 0.0 : double(micros.back()) / 1000.0);
        state.counters["postings"] = benchmark::Counter(double(micros.size()));
        state.counters["refusals"] = benchmark::Counter(double(run.refused));
        if (run.failed)
            state.SkipWithError("a worker did not finish normally");
    }
}
BENCHMARK(BM_FourCountersPosting)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("workers", std::to_string(kWorkers) + " x " + std::to_string(kPostings) + " postings");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
