#pragma once

// Four counters posting at once, as the file's and the server's benchmarks
// both run them: the run timed as a whole, and its figures as counters.
#include "tests/core/concurrency/workers.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace countersrun {

constexpr int kWorkers = 4;
constexpr int kPostings = 2500;

struct TimedRun {
    QList<concurrency::WorkerLog> logs;
    double seconds = 0;
};

// kWorkers processes of kPostings postings each on `target`, seeded 1..n.
inline TimedRun run(const concurrency::Target &target)
{
    QList<quint64> seeds;
    for (int i = 0; i < kWorkers; ++i)
        seeds << quint64(i + 1);
    QElapsedTimer wall;
    wall.start();
    TimedRun out;
    out.logs = concurrency::runWorkers(target, kPostings, seeds, 540000);
    out.seconds = double(wall.nsecsElapsed()) / 1e9;
    return out;
}

// The rate and the latency of the postings, the refusals; a run where a
// worker failed is marked skipped.
inline void report(benchmark::State &state, const concurrency::RunSummary &run, double seconds)
{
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

inline void describe()
{
    benchmark::AddCustomContext("workers", std::to_string(kWorkers) + " x " + std::to_string(kPostings) + " postings");
}

} // namespace countersrun
