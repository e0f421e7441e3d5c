// Four counters posting purchases of five lines on one database file at once,
// each a process of its own, on a fresh copy of the delivered database with
// 200 members. The figures per posting are the workers' own (postPoints from
// call to return, lock waits included).
#include "bench/countersrun.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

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
        state.ResumeTiming();

        const countersrun::TimedRun timed = countersrun::run(path);
        countersrun::report(state, concurrency::summarize(timed.logs, "bench_concurrency"), timed.seconds);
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
    countersrun::describe();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
