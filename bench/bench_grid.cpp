// Sorting the member list in the data grid: 100,000 rows of
// "select * from 会员卡信息" on the demo database, sorted by a click on a
// column title as the operator does it (offscreen), the first repaint
// included. "First" clicks come right after the result arrived, so the sort
// keys of that column are taken from the rows inside the timing; "Reverse"
// clicks reuse them. The target is 100 ms for a text column.
// BM_QSortFilterProxyModel is Qt's stock proxy on the same rows, for scale.
#include "bench/benchdata.h"
#include "core/tdm1.h"
#include "widgets/datagrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

core::TDM1 *dm = nullptr;

const QString kMembers = QStringLiteral("select * from 会员卡信息");

// The member list window's columns.
QList<ui::GridColumn> memberColumns()
{
    return {
        {.field = QStringLiteral("会员卡号"), .width = 90, .footer = ui::footerText(QStringLiteral("合计数量"), Qt::AlignRight)},
        {.field = QStringLiteral("卡类别"), .width = 50, .footer = ui::footerCount()},
        {.field = QStringLiteral("会员姓名"), .width = 75},
        {.field = QStringLiteral("性别"), .width = 30},
        {.field = QStringLiteral("邮编"), .width = 80},
        {.field = QStringLiteral("会员生日"), .width = 80},
        {.field = QStringLiteral("积分"), .width = 60, .footer = ui::footerSum()},
        {.field = QStringLiteral("地址"), .width = 150},
        {.field = QStringLiteral("固定电话"), .width = 75},
        {.field = QStringLiteral("起用日期"), .width = 90},
        {.field = QStringLiteral("手机"), .width = 95},
        {.field = QStringLiteral("口头挂失标志"), .title = QStringLiteral("挂失标志"), .width = 60},
    };
}

enum Column { Card = 0, Category = 1, Name = 2, Points = 6 };

// A member list window over the open query, shown offscreen.
struct Window {
    Window()
    {
        widget.resize(1100, 700);
        grid = new ui::DataGrid("DBGridEh1", &dm->ADOQuery5, &widget);
        grid->setColumns(memberColumns());
        (new QVBoxLayout(&widget))->addWidget(grid);
        widget.show();
        QCoreApplication::processEvents();
    }
    void click(int column, Qt::KeyboardModifiers modifiers = {})
    {
        QHeaderView *h = grid->view()->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, modifiers, at);
        grid->view()->viewport()->repaint();
    }
    QWidget widget;
    ui::DataGrid *grid = nullptr;
};

void BM_FirstClick(benchmark::State &state, int column)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        state.ResumeTiming();
        w->click(column);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = dm->ADOQuery5.recordCount();
}

void BM_Reverse(benchmark::State &state, int column)
{
    Window w;
    w.click(column);
    for (auto _ : state)
        w.click(column);
    state.counters["rows"] = dm->ADOQuery5.recordCount();
}

// Sorted by card category, then Ctrl+click on the points: a second key over
// many equal first keys.
void BM_CtrlSecondKey(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>();
        w->click(Category);
        state.ResumeTiming();
        w->click(Points, Qt::ControlModifier);
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = dm->ADOQuery5.recordCount();
}

// The query reopened under a grid, all rows waited for: unsorted, and sorted
// by name, whose order is applied to the first rows and then merged with
// each block that arrives.
void BM_Requery(benchmark::State &state, bool sorted)
{
    Window w;
    if (sorted)
        w.click(Name);
    for (auto _ : state) {
        core::TDM1::select(dm->ADOQuery5, kMembers);
        dm->ADOQuery5.fetchAll();
        w.grid->view()->viewport()->repaint();
    }
    state.counters["rows"] = dm->ADOQuery5.recordCount();
}

void BM_QSortFilterProxyModel(benchmark::State &state, int column)
{
    Window w;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(w.grid->model());
    for (auto _ : state) {
        proxy.sort(-1);
        proxy.sort(column, Qt::AscendingOrder);
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString path;
    if (!bench::start(&argc, argv, &path))
        return 1;
    core::TDM1 data;
    try {
        data.connectTo(path);
        core::TDM1::select(data.ADOQuery5, kMembers);
        data.ADOQuery5.fetchAll();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_grid: %s\n", e.what());
        return 1;
    }
    dm = &data;

    const auto ms = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->Iterations(10); };
    ms(benchmark::RegisterBenchmark("BM_FirstClick/text_会员姓名", BM_FirstClick, int(Name)));
    ms(benchmark::RegisterBenchmark("BM_FirstClick/text_会员卡号", BM_FirstClick, int(Card)));
    ms(benchmark::RegisterBenchmark("BM_FirstClick/number_积分", BM_FirstClick, int(Points)));
    ms(benchmark::RegisterBenchmark("BM_Reverse/text_会员姓名", BM_Reverse, int(Name)));
    ms(benchmark::RegisterBenchmark("BM_Reverse/number_积分", BM_Reverse, int(Points)));
    ms(benchmark::RegisterBenchmark("BM_CtrlSecondKey/卡类别_then_积分", BM_CtrlSecondKey));
    ms(benchmark::RegisterBenchmark("BM_Requery/unsorted", BM_Requery, false));
    ms(benchmark::RegisterBenchmark("BM_Requery/sorted_会员姓名", BM_Requery, true));
    benchmark::RegisterBenchmark("BM_QSortFilterProxyModel/text_会员姓名", BM_QSortFilterProxyModel, int(Name))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    return bench::run(path);
}
