// The reports on the demo database (BENCH_MEMBERS=1000000 for the scale
// they are meant for): the business summary of the last year by month and of
// one day, the start page's read (today and the last 30 days), and the shift
// report of one day's postings, for everyone and for one operator; the
// rebuild and the check of the daily totals.
#include "bench/benchdata.h"
#include "core/tdm1.h"
#include "core/totals.h"
#include "reports/reports.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

QString g_path;

// The demo's postings end yesterday or today; yesterday is a whole day.
const QDate kDay = QDate::currentDate().addDays(-1);

void BM_Summary(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_path);
    const int kind = int(state.range(0));
    qint64 sales = 0;
    for (auto _ : state) {
        QList<reports::Period> periods;
        if (kind == 0)
            periods = reports::summary(dm, kDay.addYears(-1).addDays(1), kDay, reports::Grouping::Month);
        else if (kind == 1)
            periods = reports::summary(dm, kDay, kDay, reports::Grouping::Day);
        else // the start page: today's figures and the last 30 days' chart
            periods = reports::summary(dm, kDay.addDays(-29), kDay, reports::Grouping::Day);
        sales = reports::totalOf(periods).salesFen;
        benchmark::DoNotOptimize(sales);
    }
    state.counters["sales_yuan"] = double(sales) / 100;
    state.SetLabel(kind == 0 ? "a year by month" : kind == 1 ? "one day" : "30 days by day");
}
BENCHMARK(BM_Summary)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Shift(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_path);
    const QString who = state.range(0) == 0 ? QString() : dm.scalar(QStringLiteral("select min(经手人) from 流水记录"));
    const QDateTime from(kDay, QTime(0, 0)), to(kDay, QTime(23, 59, 59));
    qint64 count = 0;
    for (auto _ : state) {
        const reports::ShiftReport r = reports::shiftReport(dm, who, from, to);
        count = r.figures.salesCount;
        benchmark::DoNotOptimize(count);
    }
    state.counters["sales"] = double(count);
    state.SetLabel(who.isEmpty() ? "every operator, one day" : "one operator, one day");
}
BENCHMARK(BM_Shift)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the upgrade to the daily totals and the maintenance command cost:
// the totals and last visits summed again from every ledger row (rolled
// back), and the check of the kept ones against such a sum.
void BM_Totals(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_path);
    qint64 differences = 0;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            core::Transaction tx(dm.ADOConnection1); // rolled back
            core::totals::rebuild(dm.ADOConnection1);
        } else {
            differences = core::totals::check(dm.ADOConnection1).differences;
        }
    }
    state.counters["rss_mb"] = bench::residentMb();
    state.counters["differences"] = double(differences);
    state.SetLabel(state.range(0) == 0 ? "rebuild" : "check");
}
BENCHMARK(BM_Totals)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    return bench::run(g_path);
}
