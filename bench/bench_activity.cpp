// The member activity lists on the demo database (BENCH_MEMBERS=1000000 for
// the scale they are meant for): the not-seen list fetched in the background
// as its window opens it, and the ranking of the last 30 days of the ledgers.
//
// Reported: first_ms (open() returned with the first rows: a grid can
// paint), complete_ms (every row in), stall_ms (the longest gap between the
// ticks of a 10 ms timer while the rest arrived) and rows as a check.
#include "bench/benchdata.h"
#include "core/query.h"
#include "core/querymodel.h"
#include "core/tdm1.h"
#include "reports/activity.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

QString g_path;

void BM_Activity(benchmark::State &state)
{
    const bool notSeen = state.range(0) == 0;
    double firstMs = 0, completeMs = 0, stallMs = 0, rows = 0;
    for (auto _ : state) {
        core::TDM1 dm;
        dm.connectTo(g_path);
        core::Query q(dm.ADOConnection1, QStringLiteral("bench"));
        q.setFetchInBackground(notSeen);
        core::QueryModel model(&q);
        const QDate today = QDate::currentDate();
        q.setSql(notSeen ? reports::notSeenStatement(today, 90, dm.ADOConnection1.dialect())
                         : reports::rankingStatement(reports::RankBy::Amount, today.addDays(-30), today, 100));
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
    state.SetLabel(notSeen ? "not seen for 90 days" : "ranking by amount, 30 days");
}

BENCHMARK(BM_Activity)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    return bench::run(g_path);
}
