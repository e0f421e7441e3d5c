// The grid export of the member list: 100,000 members under the list's 12
// columns, written by writeExport in each kind, against libxlsxwriter alone
// writing the same cells (converted beforehand) in the same constant_memory
// mode. The workbook through writeExport should take at most 1.3 times as
// long as the library alone. writeExport's figures include reading the
// query's cells, the temporary file, its fsync and the rename.
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/query.h"
#include "records/exporttable.h"
#include "records/exportwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const QStringList kColumns = {
    QStringLiteral("会员卡号"), QStringLiteral("卡类别"),   QStringLiteral("会员姓名"), QStringLiteral("性别"),
    QStringLiteral("邮编"),     QStringLiteral("会员生日"), QStringLiteral("积分"),     QStringLiteral("地址"),
    QStringLiteral("固定电话"), QStringLiteral("起用日期"), QStringLiteral("手机"),     QStringLiteral("口头挂失标志"),
};

// These globals are made in main before any benchmark runs and are used without checks, so every
// benchmark depends on main having built them. The table is made over the query, and the query
// over the database.
std::unique_ptr<core::Database> g_db;
std::unique_ptr<core::Query> g_query;
std::unique_ptr<records::QueryTable> g_table;
std::unique_ptr<QTemporaryDir> g_dir;

// Counters come from the last run. Rows is the table's row count and bytes is the file's size
// after the final iteration. Items are iterations times rows, e.g. 3 × 100,000 = 300,000, so items
// per second means rows exported per second.
void report(benchmark::State &state, const QString &file)
{
    state.counters["rows"] = double(g_table->rowCount());
    state.counters["bytes"] = double(QFileInfo(file).size());
    state.SetItemsProcessed(int64_t(state.iterations()) * g_table->rowCount());
}

void BM_WriteExport(benchmark::State &state, records::ExportKind kind)
{
    // The file name is "members." plus the kind's extension, so each kind writes its own file and
    // the bytes counter reports that kind's size.
    const QString file = g_dir->filePath(QStringLiteral("members.") + records::extensionFor(kind));
    for (auto _ : state) {
        // Any outcome other than Written marks the benchmark as skipped with the error
        // "cancelled".
        if (records::writeExport(*g_table, kind, file) != records::ExportOutcome::Written)
            state.SkipWithError("cancelled");
    }
    report(state, file);
}

// The cells as the library takes them, made once outside the timing.
struct LibraryCell {
    // Chooses which of value and text the timed loop hands to the library.
    bool number = false;
    double value = 0;
    std::string text;
};

// The cells are read from the same table and converted before the timed loop, so the timing holds
// only the library's own writing.
void BM_LibxlsxwriterAlone(benchmark::State &state)
{
    const int rows = g_table->rowCount();
    const int cols = g_table->columnCount();
    std::vector<std::string> titles;
    for (int c = 0; c < cols; ++c)
        titles.push_back(g_table->title(c).toStdString());
    // Row-major: cell (r, c) sits at r × cols + c, e.g. row 2, column 3 of 12 columns is index 27.
    std::vector<LibraryCell> cells(size_t(rows) * size_t(cols));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            LibraryCell &cell = cells[size_t(r) * size_t(cols) + size_t(c)];
            cell.number = g_table->isNumber(r, c);
            if (cell.number)
                cell.value = g_table->number(r, c);
            else
                cell.text = g_table->text(r, c).toStdString();
        }
    }
    // Kept as a QByteArray outside the loop so constData stays valid for every workbook_new_opt
    // call.
    const QByteArray file = QFile::encodeName(g_dir->filePath(QStringLiteral("alone.xls")));
    for (auto _ : state) {
        // In constant_memory mode the library writes rows out as it goes, so cells must arrive row
        // by row in increasing order, as the nested loops give them.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        lxw_format *bold = workbook_add_format(wb);
        format_set_bold(bold);
        // Titles go in row 0 in bold, so data rows are shifted down by one, hence r + 1.
        for (int c = 0; c < cols; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), titles[size_t(c)].c_str(), bold);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const LibraryCell &cell = cells[size_t(r) * size_t(cols) + size_t(c)];
                if (cell.number)
                    worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.value, nullptr);
                else if (!cell.text.empty())
                    worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), cell.text.c_str(), nullptr);
            }
        }
        // workbook_close writes the file and frees the workbook. A failure marks the run as
        // errored.
        if (workbook_close(wb) != LXW_NO_ERROR)
            state.SkipWithError("workbook_close failed");
    }
    report(state, QFile::decodeName(file));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString path;
    if (!bench::start(&argc, argv, &path))
        return 1;
    // A std::exception from opening the database, the query or the table ends the program with
    // status 1 and the message on stderr, before anything is registered.
    try {
        g_db = std::make_unique<core::Database>();
        g_db->open(path);
        g_query = std::make_unique<core::Query>(*g_db, QStringLiteral("ADOQuery3"),
                                                QStringLiteral("select * from 会员卡信息"));
        g_query->open();
        QList<records::QueryTable::Column> columns;
        // Each field name is passed twice as the pair that makes one column, in kColumns order.
        for (const QString &c : kColumns)
            columns.append({c, c});
        g_table = std::make_unique<records::QueryTable>(*g_query, columns);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
    g_dir = std::make_unique<QTemporaryDir>();

    using K = records::ExportKind;
    // Each benchmark runs exactly 3 iterations, timed by wall clock in milliseconds, so time spent
    // waiting on file writes counts.
    auto add = [](benchmark::internal::Benchmark *b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    };
    add(benchmark::RegisterBenchmark("BM_LibxlsxwriterAlone", BM_LibxlsxwriterAlone));
    add(benchmark::RegisterBenchmark("BM_WriteExport/xls", BM_WriteExport, K::Xls));
    add(benchmark::RegisterBenchmark("BM_WriteExport/txt", BM_WriteExport, K::Text));
    add(benchmark::RegisterBenchmark("BM_WriteExport/csv", BM_WriteExport, K::Csv));
    add(benchmark::RegisterBenchmark("BM_WriteExport/htm", BM_WriteExport, K::Html));
    add(benchmark::RegisterBenchmark("BM_WriteExport/rtf", BM_WriteExport, K::Rtf));
    const int status = bench::run(path);
    // Released in the reverse of making: the table before the query it reads, and the query before
    // its database.
    g_table.reset();
    g_query.reset();
    g_db.reset();
    g_dir.reset();
    return status;
}
