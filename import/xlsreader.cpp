// An xls workbook (BIFF) through libfreexl. The library takes the first
// sheet's cells in when it is selected; an xls sheet has at most 65,536
// rows, so that stays small.
#include "import/readers.h"

#include <QFile>

#include <freexl.h>

namespace imp::detail {

namespace {

// Reads the first worksheet of a BIFF workbook through libfreexl and hands it out one non-empty
// row at a time as RowReader rows. The constructor opens the file, refuses password-protected or
// sheetless workbooks, selects sheet 0 and records its dimensions. next() then resumes from
// m_next, reads every column of each row through freexl_get_cell_value and converts the values
// with toCell. Library failures become ReadError with the freexl code and, where known, the
// 1-based row and 0-based column.
const QString kXls = QStringLiteral("xls");

// Every library failure becomes the generic corrupt-file text with the freexl return code
// appended. The defaults are what the constructor passes, since no cell position applies there.
[[noreturn]] void throwFreexl(int code, qint64 row = 0, int column = -1)
{
    throw ReadError(corruptText(kXls) + QStringLiteral("（freexl %1）").arg(code), row, column);
}

// Closed even when opening failed, as the library asks.
struct Handle {
    const void *h = nullptr;
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
    // Lets m_handle be passed straight to the freexl calls that take the handle.
    operator const void *() const { return h; }
};

class XlsReader : public RowReader {
public:
    XlsReader(const QString &path, const std::atomic<bool> *cancel) : m_cancel(cancel)
    {
        int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle.h);
        if (rc != FREEXL_OK) {
            // A compound file without a workbook stream is reported as the wrong kind of file
            // rather than as a damaged one.
            if (rc == FREEXL_BIFF_WORKBOOK_NOT_FOUND)
                throw ReadError(notAKindText()); // some other compound file: a Word document, say
            throwFreexl(rc);
        }
        unsigned int info = 0;
        // If the password query itself fails, the file is read on as if it had no password.
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
            throw ReadError(QStringLiteral("xls 文件设了密码，请在 Excel 里取消密码后再导入。"));
        if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0)
            throw ReadError(corruptText(kXls) + QStringLiteral("（工作簿里没有工作表）"));
        // Checked here because selecting the sheet is where the library loads its cells.
        checkCancel(cancel);
        if ((rc = freexl_select_active_worksheet(m_handle, 0)) != FREEXL_OK)
            throwFreexl(rc);
        unsigned short columns = 0;
        if ((rc = freexl_worksheet_dimensions(m_handle, &m_rows, &columns)) != FREEXL_OK)
            throwFreexl(rc);
        m_columns = columns;
    }
    // Scans forward from m_next and returns the first row that holds at least one non-empty cell.
    // All-empty rows are skipped silently, so the returned numbers can jump, for example 1, 2, 5.
    bool next(Row &row) override
    {
        checkCancel(m_cancel);
        std::vector<Cell> cells;
        for (; m_next < m_rows; ++m_next) {
            const qint64 number = qint64(m_next) + 1;
            cells.clear();
            for (unsigned int c = 0; c < m_columns; ++c) {
                FreeXL_CellValue v;
                const int rc = freexl_get_cell_value(m_handle, m_next, static_cast<unsigned short>(c), &v);
                if (rc != FREEXL_OK)
                    throwFreexl(rc, number, int(c));
                Cell cell = toCell(v, number, int(c));
                // Empty cells are dropped before the column and size checks, so only cells with
                // content can fail those checks.
                if (cell.kind == Cell::Kind::Empty)
                    continue;
                checkColumn(number, int(c));
                checkCellSize(cell.text, number, int(c));
                // Growing to c + 1 fills any skipped columns with default-constructed Cells. A
                // value in column 3 after one in column 0 leaves indices 1 and 2 default and puts
                // the value at index 3.
                cells.resize(size_t(c) + 1);
                cells.back() = std::move(cell);
            }
            if (!cells.empty()) {
                // Advanced before returning, so the next call resumes after this row instead of
                // returning it again.
                ++m_next;
                row.number = number;
                row.cells = std::move(cells);
                return true;
            }
        }
        return false;
    }

    // A sheet with no rows counts as finished. Otherwise this is rows passed over total rows: 50
    // of 200 gives 0.25.
    double progress() const override { return m_rows > 0 ? double(m_next) / double(m_rows) : 1.0; }
    qint64 totalRows() const override { return m_rows; }

private:
    static Cell toCell(const FreeXL_CellValue &v, qint64 row, int column)
    {
        Cell cell;
        switch (v.type) {
        case FREEXL_CELL_INT:
            cell.kind = Cell::Kind::Number;
            cell.number = v.value.int_value;
            cell.text = QString::number(v.value.int_value);
            break;
        case FREEXL_CELL_DOUBLE:
            cell.kind = Cell::Kind::Number;
            cell.number = v.value.double_value;
            cell.text = numberText(v.value.double_value);
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            cell.text = QString::fromUtf8(v.value.text_value);
            // A text cell holding an empty string counts as Empty, so next() skips it.
            cell.kind = cell.text.isEmpty() ? Cell::Kind::Empty : Cell::Kind::Text;
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
            // The library gives these as text; the serial is worked out again.
            cell.text = QString::fromUtf8(v.value.text_value);
            const std::optional<double> serial = serialFromText(cell.text);
            if (!serial)
                throwFreexl(FREEXL_ILLEGAL_CELL_ROW_COL, row, column);
            cell.kind = Cell::Kind::Date;
            cell.number = *serial;
            break;
        }
        default:
            break;
        }
        return cell;
    }

    const std::atomic<bool> *m_cancel;
    Handle m_handle;
    unsigned int m_rows = 0;
    unsigned int m_columns = 0;
    unsigned int m_next = 0;
};

} // namespace

std::unique_ptr<RowReader> openXls(const QString &path, const std::atomic<bool> *cancel)
{
    return std::make_unique<XlsReader>(path, cancel);
}

} // namespace imp::detail
