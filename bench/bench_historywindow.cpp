// "显示全部" in the real history windows on the demo database: the ledger
// history over every ledger row and the consumption records over every
// consumption line, with their grids, footers and repaints (offscreen).
// Reported: first_ms (the search returned and the first rows are painted),
// complete_ms (every row in, the footer's count and sum final), stall_ms (the
// longest gap between the ticks of a 10 ms timer while the rest arrived,
// painting included), rss_mb (resident memory of the process afterwards) and
// the footer's figures as a check. One benchmark per process for memory:
//   bench_historywindow --benchmark_filter='/0'
#include "bench/benchdata.h"
#include "core/tdm1.h"
#include "records/historywindows.h"
#include "widgets/datagrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

QString g_path;

void BM_ShowAll(benchmark::State &state)
{
    const bool ledger = state.range(0) == 0;
    double firstMs = 0, completeMs = 0, stallMs = 0, rss = 0, rows = 0;
    std::string count, sum;
    for (auto _ : state) {
        core::TDM1 dm;
        dm.connectTo(g_path);
        std::unique_ptr<QWidget> window;
        if (ledger)
            window = std::make_unique<records::Txiangxijilu>(dm);
        else
            window = std::make_unique<records::Txiaofeijilu>(dm);
        window->resize(1000, 600);
        window->show();
        QCoreApplication::processEvents();
        for (const char *box : {"CheckBox1", "CheckBox2"})
            window->findChild<QCheckBox *>(QString::fromLatin1(box))->setChecked(true);
        auto *grid = window->findChild<ui::DataGrid *>();
        core::Query &q = *grid->query();

        QElapsedTimer clock;
        clock.start();
        window->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        grid->view()->viewport()->repaint();
        firstMs = double(clock.nsecsElapsed()) / 1e6;

        const bench::FetchWait wait = bench::waitForRest(q, clock);
        QCoreApplication::processEvents(); // the last rows reach the grid and its footer
        completeMs = double(clock.nsecsElapsed()) / 1e6;
        stallMs = wait.stallMs;
        rows = grid->rowCount();
        count = grid->footer()->cellText(ledger ? 1 : 2).toStdString();
        sum = grid->footer()->cellText(ledger ? 4 : 6).toStdString();
        rss = bench::residentMb();
        state.SetIterationTime(completeMs / 1000);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["complete_ms"] = completeMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["rss_mb"] = rss;
    state.counters["rows"] = rows;
    state.SetLabel((ledger ? "ledger, footer " : "consumption, footer ") + count + " / " + sum);
}
// 0: the ledger history, 1: the consumption records.
BENCHMARK(BM_ShowAll)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    return bench::run(g_path);
}
