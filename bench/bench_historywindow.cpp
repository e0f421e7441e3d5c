// "显示全部" in the real history windows on the demo database: the ledger
// history over every ledger row and the consumption records over every
// consumption line, with their grids, footers and repaints (offscreen).
// Reported: first_ms (the search returned and the first rows are painted),
// footer_ms (the footer's count and sum final), complete_ms (every row in),
// stall_ms (the longest gap between the ticks of a 10 ms timer while the
// rest arrived, painting included), jump_ms (the grid moved to its middle
// row and painted, once every row is in), rss_mb (resident memory of the
// process afterwards) and the footer's figures as a check. One benchmark per
// process for memory:
//   bench_historywindow --benchmark_filter='BM_ShowAll/0'
// BM_SortLedger clicks a column title of the ledger over every row: the card
// number and the date have indexes, the reason has none. first_ms is the
// click to the first rows painted; for the reason, cancel_ms is the click on
// "取消" after a second to the rows back in their order before, and
// progress_shown whether the time taken was on show then; without the
// cancel, peak_rss_mb is the most memory the sort took.
#include "bench/benchdata.h"
#include "core/tdm1.h"
#include "records/historywindows.h"
#include "widgets/datagrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

QString g_path;

void BM_ShowAll(benchmark::State &state)
{
    const bool ledger = state.range(0) == 0;
    double firstMs = 0, footerMs = 0, completeMs = 0, stallMs = 0, jumpMs = 0, rss = 0, rows = 0;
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
        footerMs = -1;
        QObject::connect(&q, &core::Query::totalsArrived, window.get(),
                         [&] { footerMs = double(clock.nsecsElapsed()) / 1e6; });
        window->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        grid->view()->viewport()->repaint();
        firstMs = double(clock.nsecsElapsed()) / 1e6;

        const bench::FetchWait wait = bench::waitForRest(q, clock);
        QCoreApplication::processEvents(); // the last rows reach the grid and its footer
        completeMs = double(clock.nsecsElapsed()) / 1e6;
        if (footerMs < 0)
            footerMs = completeMs; // held whole: the grid adds the rows up
        stallMs = wait.stallMs;
        QElapsedTimer jump;
        jump.start();
        grid->view()->scrollTo(grid->model()->index(grid->rowCount() / 2, 0));
        grid->view()->viewport()->repaint();
        jumpMs = double(jump.nsecsElapsed()) / 1e6;
        rows = grid->rowCount();
        count = grid->footer()->cellText(ledger ? 1 : 2).toStdString();
        sum = grid->footer()->cellText(ledger ? 4 : 6).toStdString();
        rss = bench::residentMb();
        state.SetIterationTime(completeMs / 1000);
    }
    state.counters["first_ms"] = firstMs;
    state.counters["footer_ms"] = footerMs;
    state.counters["complete_ms"] = completeMs;
    state.counters["jump_ms"] = jumpMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["rss_mb"] = rss;
    state.counters["rows"] = rows;
    state.SetLabel((ledger ? "ledger, footer " : "consumption, footer ") + count + " / " + sum);
}
// 0: the ledger history, 1: the consumption records.
BENCHMARK(BM_ShowAll)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int columnOf(ui::DataGrid *grid, const QString &field)
{
    const QList<ui::GridColumn> &columns = grid->model()->columns();
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].field == field)
            return c;
    }
    return -1;
}

// Runs the event loop until `done`, ticking a 10 ms timer: the longest gap.
double loopUntil(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
    return double(worst) / 1e6;
}

void BM_SortLedger(benchmark::State &state)
{
    const QString field = state.range(0) == 0 ? QStringLiteral("会员卡号")
        : state.range(0) == 1                 ? QStringLiteral("日期")
                                              : QStringLiteral("增减原因");
    double peak = 0;
    const bool cancel = state.range(0) == 2;
    const bool noIndex = state.range(0) >= 2;
    double firstMs = 0, stallMs = 0, cancelMs = 0, rss = 0;
    bool shown = false;
    for (auto _ : state) {
        core::TDM1 dm;
        dm.connectTo(g_path);
        records::Txiangxijilu window(dm);
        window.resize(1000, 600);
        window.show();
        QCoreApplication::processEvents();
        for (const char *box : {"CheckBox1", "CheckBox2"})
            window.findChild<QCheckBox *>(QString::fromLatin1(box))->setChecked(true);
        auto *grid = window.findChild<ui::DataGrid *>();
        core::Query &q = *grid->query();
        window.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        bench::waitForRest(q, QElapsedTimer());
        QCoreApplication::processEvents();

        const int column = columnOf(grid, field);
        QElapsedTimer clock;
        clock.start();
        emit grid->view()->horizontalHeader()->sectionClicked(column);
        if (cancel) {
            stallMs = loopUntil([&] { return clock.elapsed() >= 1000 || grid->rowCount() > 0; });
            auto *label = grid->findChild<QLabel *>(QStringLiteral("SortProgressLabel"));
            const QString text = label ? label->text() : QString();
            shown = !text.isEmpty();
            auto *button = grid->findChild<QPushButton *>(QStringLiteral("SortCancel"));
            if (!button || !button->isVisible()) {
                state.SkipWithError("no progress shown while sorting");
                return;
            }
            QElapsedTimer back;
            back.start();
            button->click();
            loopUntil([&] { return grid->rowCount() > 0; });
            grid->view()->viewport()->repaint();
            cancelMs = double(back.nsecsElapsed()) / 1e6;
            firstMs = double(clock.nsecsElapsed()) / 1e6;
        } else {
            stallMs = loopUntil([&] {
                peak = std::max(peak, bench::residentMb());
                return grid->rowCount() > 0;
            });
            grid->view()->viewport()->repaint();
            firstMs = double(clock.nsecsElapsed()) / 1e6;
        }
        state.SetIterationTime(firstMs / 1000);
        rss = bench::residentMb();
        q.close();
    }
    state.counters["first_ms"] = firstMs;
    state.counters["stall_ms"] = stallMs;
    if (cancel) {
        state.counters["cancel_ms"] = cancelMs;
        state.counters["progress_shown"] = shown;
    }
    state.counters["rss_mb"] = rss;
    if (noIndex && !cancel)
        state.counters["peak_rss_mb"] = peak;
    state.SetLabel(field.toStdString());
}
// 0: card number, 1: date (indexes), 2: reason (none; cancelled after a
// second), 3: reason to the end (peak_rss_mb while it sorts).
BENCHMARK(BM_SortLedger)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
