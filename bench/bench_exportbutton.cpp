// The member list's "EXCEL" as the operator waits for it: the real window,
// its button clicked, the save dialog and the closing box answered at once,
// the progress dialog on screen (offscreen) as it would be; beside it
// libxlsxwriter alone writing the same cells, prepared beforehand.
#include "bench/benchdata.h"
#include "core/tdm1.h"
#include "records/exportwriter.h"
#include "members/memberlistwindows.h"
#include "widgets/datagrid.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <xlsxwriter.h>

namespace {

// g_path is filled by bench::start. g_dir points at main's QTemporaryDir, which lives until main
// returns, after bench::run.
QString g_path;
QTemporaryDir *g_dir = nullptr;

// Answers as an operator does: the file name typed in the save dialog with
// the first kind (xls) chosen, OK to the closing box.
class Answers : public ui::Prompts {
public:
    QString file;
    // Counts every message box, reported as the "boxes" counter, so unexpected boxes during the
    // export show up in the results.
    int boxes = 0;
    // Every box gets Ok, whatever its icon, text or buttons.
    int message(QWidget *, ui::Icon, const QString &, const QString &, int) override
    {
        ++boxes;
        return ui::Ok;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return file; }
    ui::SaveChoice saveFile(QWidget *, const QString &, const QString &, int, const QString &) override
    {
        return {file, records::kDefaultFilterIndex}; // XLS, as the dialog opens
    }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    // Returns 0 without running the dialog. Opening a document and print preview do nothing, so no
    // window waits on a person.
    int exec(QDialog *) override { return 0; }
    void openDocument(const QUrl &) override {}
    void printPreview(QWidget *, const QString &, const PaintPages &) override {}
};

struct Cell {
    bool number = false;
    double value = 0;
    std::string text;
};

void BM_ExcelButtonVsLibxlsxwriter(benchmark::State &state)
{
    // A new connection and the real member list window are made for each benchmark run, outside
    // both timers.
    core::TDM1 dm;
    dm.connectTo(g_path);
    members::Tquanbuhuiyuan window(dm);
    window.resize(1200, 700);
    window.show();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("BitBtn4")), Qt::LeftButton); // 显示全部
    ui::DataGrid *grid = window.grid();
    // Every row is fetched before the library's cells are copied, so both sides write the same row
    // count.
    grid->fetchAll();
    const int rows = grid->rowCount();
    // Model column numbers of the shown columns. The library writes them at positions 0, 1, … in
    // this order.
    const QList<int> columns = grid->visibleColumns();

    // The library's own cells, as the grid shows them, made once.
    std::vector<std::string> titles;
    for (int c : columns)
        titles.push_back(grid->title(c).toStdString());
    // Row-major with columns.size() cells per row. The timed loop indexes it with titles.size(),
    // which has the same count.
    std::vector<Cell> cells(size_t(rows) * size_t(columns.size()));
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < columns.size(); ++i) {
            Cell &cell = cells[size_t(r) * size_t(columns.size()) + size_t(i)];
            cell.number = grid->isNumber(r, columns[i]);
            if (cell.number)
                cell.value = grid->number(r, columns[i]);
            else
                cell.text = grid->text(r, columns[i]).toStdString();
        }

    Answers answers;
    answers.file = g_dir->filePath(QStringLiteral("members"));
    // install returns the previous Prompts, which is put back after the loop. answers stays alive
    // until the function returns, after that restore.
    ui::Prompts *before = ui::Prompts::install(&answers);
    QPushButton *excel = window.findChild<QPushButton *>(QStringLiteral("BitBtn6"));
    const QByteArray alone = QFile::encodeName(g_dir->filePath(QStringLiteral("alone.xls")));
    using Clock = std::chrono::steady_clock;
    std::vector<double> button, library;
    // The button time ends when mouseClick returns, so it covers only the work the click does
    // before returning. The library run follows in the same iteration.
    for (auto _ : state) {
        auto t0 = Clock::now();
        QTest::mouseClick(excel, Qt::LeftButton);
        button.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

        // The same constant_memory mode, with bold titles in row 0, data from row 1 and empty
        // texts left blank.
        t0 = Clock::now();
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(alone.constData(), &options);
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        lxw_format *bold = workbook_add_format(wb);
        format_set_bold(bold);
        for (size_t c = 0; c < titles.size(); ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), titles[c].c_str(), bold);
        for (int r = 0; r < rows; ++r)
            for (size_t c = 0; c < titles.size(); ++c) {
                const Cell &cell = cells[size_t(r) * titles.size() + c];
                if (cell.number)
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.value, nullptr);
                else if (!cell.text.empty())
                    worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.text.c_str(), nullptr);
            }
        workbook_close(wb);
        library.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    ui::Prompts::install(before);
    // Takes a copy. nth_element puts the middle element in place: with 3 iterations v.size() / 2
    // is 1, the median of three. An even count takes the upper middle, and an empty vector gives
    // 0.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double b = median(button), l = median(library);
    state.counters["rows"] = double(rows);
    state.counters["button_ms"] = benchmark::Counter(b);
    state.counters["libxlsxwriter_ms"] = benchmark::Counter(l);
    // For example, a 1300 ms button median over a 1000 ms library median gives 1.3. A zero library
    // median gives 0 rather than dividing by zero.
    state.counters["button_vs_libxlsxwriter"] = benchmark::Counter(l > 0 ? b / l : 0);
    state.counters["boxes"] = double(answers.boxes);
}
BENCHMARK(BM_ExcelButtonVsLibxlsxwriter)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Lives on main's stack, so it outlasts bench::run, and its files go when main returns.
    QTemporaryDir dir;
    g_dir = &dir;
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    return bench::run(g_path);
}
