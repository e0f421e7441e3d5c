// Opening the long lists on the demo database: "select * from" the ledger,
// the consumption records and the members, each on a query that fetches in
// the background and on one that keeps all rows before open() returns.
//
// Reported per run: first_ms (open() returned, a grid can paint),
// complete_ms (every row in), stall_ms (the longest gap between the ticks of
// a 10 ms timer on the event loop while the rest arrived), sum_ms (row count
// and the sum of one number column over the store), rss_mb (resident memory
// of the process afterwards), cpu_ms (processor time of the whole process
// from open() to the last row: what complete_ms comes to on an idle
// machine with a core for the worker) and rows/sum as a check.
//
// Resident memory is that of the whole process: run one benchmark per
// process for figures that do not include an earlier one, e.g.
//   BENCH_DATA_DIR=... bench_rowstore --benchmark_filter='Fetch/1/1'
//   BENCH_MEMBERS=1000000 bench_rowstore --benchmark_filter='Fetch/2/'
#include "bench/benchdata.h"
#include "core/query.h"
#include "core/querymodel.h"
#include "core/tdm1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

QString g_path;

struct List {
    const char *table;
    const char *sumColumn;
};
const List kLists[] = {
    {"流水记录", "增减积分"},
    {"消费记录", "消费金额"},
    {"会员卡信息", "积分"},
};

double processCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_Fetch(benchmark::State &state)
{
    const List &list = kLists[state.range(0)];
    const bool background = state.range(1) != 0;
    double firstMs = 0, completeMs = 0, cpuMs = 0, stallMs = 0, sumMs = 0, rss = 0, rows = 0, sum = 0;
    for (auto _ : state) {
        core::TDM1 dm;
        dm.connectTo(g_path);
        core::Query &q = dm.ADOall;
        q.setFetchInBackground(background);
        core::QueryModel model(&q); // a grid's model takes the rows as they come
        q.setSql(QStringLiteral("select * from ") + QString::fromUtf8(list.table));

        const double cpuStart = processCpuMs();
        QElapsedTimer clock;
        clock.start();
        q.open();
        firstMs = double(clock.nsecsElapsed()) / 1e6;

        const bench::FetchWait wait = bench::waitForRest(q, clock);
        completeMs = double(clock.nsecsElapsed()) / 1e6;
        cpuMs = processCpuMs() - cpuStart;
        stallMs = wait.stallMs;
        if (!wait.failure.isEmpty()) {
            state.SkipWithError(wait.failure.toUtf8().constData());
            break;
        }

        QElapsedTimer summing;
        summing.start();
        const int column = q.columnIndex(QString::fromUtf8(list.sumColumn));
        const int n = q.recordCount();
        double total = 0;
        for (int r = 0; r < n; ++r)
            total += q.cellDouble(r, column);
        sumMs = double(summing.nsecsElapsed()) / 1e6;
        rows = n;
        sum = total;
        rss = bench::residentMb();
        state.SetIterationTime(completeMs / 1000);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["complete_ms"] = completeMs;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["sum_ms"] = sumMs;
    state.counters["rss_mb"] = rss;
    state.counters["rows"] = rows;
    state.counters["sum"] = sum;
    state.SetLabel(std::string(list.table) + (background ? " background" : " all at once"));
}
// Arguments: the list (0 ledger, 1 consumption, 2 members), background or not.
BENCHMARK(BM_Fetch)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    return bench::run(g_path);
}
