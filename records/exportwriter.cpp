/*
 * Writes an ExportTable as tab-separated text, CSV, HTML, RTF or a libxlsxwriter workbook.
 * writeExport first opens a StagedFile beside the target, then writeText or writeXls fills it. The
 * target is replaced only in StagedFile::commit; a cancelled or failing export leaves the staged
 * file for its destructor to remove. The text kinds gather UTF-8 in TextOut and write it in large
 * pieces, and every writer walks the rows through eachRow, which reports progress and can stop the
 * export. The workbook is written by the library by file name and checked against its zip
 * directory before commit.
 */
#include "records/exportwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QVector>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace records {

ExportError::ExportError(const QString &text)
    : std::runtime_error(text.toStdString())
{
}

// Pairs of caption and pattern; the 1-based index of the pair chosen goes to kindForFilterIndex.
QString exportFilter()
{
    return QStringLiteral("文本|*.TXT|CSV|*.CSV|HTLM|*.HTM|RTF|*.RTF|XLS|*.XLS");
}

ExportKind kindForFilterIndex(int index)
{
    // Any index other than 1 to 4, including 0, gives the workbook.
    switch (index) {
    case 1: return ExportKind::Text;
    case 2: return ExportKind::Csv;
    case 3: return ExportKind::Html;
    case 4: return ExportKind::Rtf;
    default: return ExportKind::Xls;
    }
}

QString extensionFor(ExportKind kind)
{
    switch (kind) {
    case ExportKind::Text: return QStringLiteral("txt");
    case ExportKind::Csv: return QStringLiteral("csv");
    case ExportKind::Html: return QStringLiteral("htm");
    case ExportKind::Rtf: return QStringLiteral("rtf");
    case ExportKind::Xls: break;
    }
    return QStringLiteral("xls");
}

// The extension is compared without case and without the dot: "report" with "csv" gives
// "report.csv", and "a.TXT" with "txt" is kept.
QString exportFileName(const QString &chosen, const QString &extension)
{
    // right(3) of a shorter name is the whole name, which then differs.
    if (chosen.right(3).compare(extension, Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + u'.' + extension;
}

namespace {

QString failText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A temporary file beside the target that takes the target's name only
// when commit() is reached; otherwise it is removed.
class StagedFile {
public:
    // Makes the target absolute and, for a link, follows it to the file it names. The staged file
    // is then created in that file's folder under a random base-36 suffix, for example
    // "/d/.out.csv.<suffix>.tmp" for "/d/out.csv". A clash with an existing name is retried up to
    // 16 more times; any other failure to create, such as an unwritable folder, throws at once.
    explicit StagedFile(const QString &target)
        : m_target(QFileInfo(target).absoluteFilePath())
    {
        // A link keeps pointing where it did: the file it names is replaced.
        if (const QFileInfo link(m_target); link.isSymLink())
            m_target = link.symLinkTarget();
        const QFileInfo info(m_target);
        if (info.isDir())
            throw ExportError(failText(m_target, QStringLiteral("同名的文件夹已存在")));
        const QString dir = info.absolutePath();
        for (int attempt = 0;; ++attempt) {
            const QString candidate = QStringLiteral("%1/.%2.%3.tmp")
                                          .arg(dir, info.fileName(),
                                               QString::number(QRandomGenerator::global()->generate(), 36));
            m_file.setFileName(candidate);
            // NewOnly: never reuse a file someone else has; created with the usual permissions.
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                break;
            if (!QFileInfo::exists(candidate) || attempt >= 16)
                throw ExportError(failText(m_target, m_file.errorString()));
        }
    }

    ~StagedFile()
    {
        // A commit that threw before the rename also leaves m_committed false, so its staged file
        // is removed as well.
        if (!m_committed) {
            m_file.close();
            QFile::remove(m_file.fileName());
        }
    }

    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    QFile &file() { return m_file; }
    QString target() const { return m_target; }
    QString tempPath() const { return m_file.fileName(); }

    void commit()
    {
        // writeXls closed the file for the library, so it is reopened read-only to get a handle
        // for flush and fsync.
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            throw ExportError(failText(m_target, m_file.errorString()));
        if (!m_file.flush())
            throw ExportError(failText(m_target, m_file.errorString()));
#ifdef Q_OS_UNIX
        // The new content is on disk before it takes the old file's place.
        if (::fsync(m_file.handle()) != 0)
            throw ExportError(failText(m_target, QString::fromLocal8Bit(std::strerror(errno))));
#endif
        m_file.close();
        // The new file takes the old one's permissions, so replacing a file does not change who
        // may read it.
        if (QFileInfo::exists(m_target))
            m_file.setPermissions(QFile::permissions(m_target));

        std::error_code ec;
        // Both paths lie in one folder, so the rename stays on one file system and replaces an
        // existing target.
        std::filesystem::rename(fsPath(tempPath()), fsPath(m_target), ec);
        if (ec)
            throw ExportError(failText(m_target, QString::fromLocal8Bit(ec.message())));
        m_committed = true;
#ifdef Q_OS_UNIX
        // Syncing the folder records the rename itself. A failure here is not reported, since the
        // file is already in place.
        const int dirFd = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
#endif
    }

private:
    QString m_target;
    QFile m_file;
    bool m_committed = false;
};

constexpr int kProgressStep = 256;

// Calls write(row) for every row and tells `progress` as it goes; false when cancelled.
template <typename WriteRow>
bool eachRow(const ExportTable &table, const ExportProgress &progress, WriteRow &&write)
{
    const int rows = table.rowCount();
    if (progress && !progress(0, rows))
        return false;
    for (int r = 0; r < rows; ++r) {
        write(r);
        if (progress && (r + 1) % kProgressStep == 0 && r + 1 < rows && !progress(r + 1, rows))
            return false;
    }
    return !progress || progress(rows, rows);
}

// UTF-8 text gathered in a buffer and written in large pieces.
class TextOut {
public:
    TextOut(QFile &file, const QString &target)
        : m_file(file)
        , m_target(target)
    {
        // Reserved a little past kChunk, so the row that crosses the limit rarely makes the buffer
        // grow.
        m_text.reserve(kChunk + 4096);
    }

    QString &text() { return m_text; }

    // Called after each whole row, so a chunk is written only between rows.
    void rowDone()
    {
        if (m_text.size() >= kChunk)
            flush();
    }

    void flush()
    {
        if (m_text.isEmpty())
            return;
        // requiredSpace gives the largest size the text could encode to. The bytes actually
        // produced end where appendToBuffer stops, and a short write throws.
        m_bytes.resize(m_encoder.requiredSpace(m_text.size()));
        char *end = m_encoder.appendToBuffer(m_bytes.data(), m_text);
        const qint64 n = end - m_bytes.data();
        if (m_file.write(m_bytes.constData(), n) != n)
            throw ExportError(failText(m_target, m_file.errorString()));
        m_text.resize(0); // keeps the buffer
    }

private:
    static constexpr qsizetype kChunk = 1 << 17;
    QFile &m_file;
    QString m_target;
    QString m_text;
    QByteArray m_bytes;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

const QChar kByteOrderMark(0xFEFF);
const QLatin1StringView kCrLf("\r\n");

// RFC 4180 quoting with `separator` between fields.
void appendDelimited(QString &out, const QString &field, QChar separator)
{
    // Quotes only when the field holds the separator, a quote or a line break. With a comma, a,b
    // becomes "a,b" and say "hi" becomes "say ""hi""" with its quotes doubled; with a tab, a,b
    // stays as it is.
    bool quote = false;
    for (QChar c : field) {
        if (c == separator || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += field;
        return;
    }
    out += u'"';
    for (QChar c : field) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

bool writeDelimited(const ExportTable &table, TextOut &out, QChar separator, const ExportProgress &progress)
{
    QString &s = out.text();
    const int cols = table.columnCount();
    s += kByteOrderMark; // spreadsheet programs take the file as UTF-8 only with it
    for (int c = 0; c < cols; ++c) {
        if (c)
            s += separator;
        appendDelimited(s, table.title(c), separator);
    }
    // Rows end in CR LF, with the title row first.
    s += kCrLf;
    return eachRow(table, progress, [&](int r) {
        for (int c = 0; c < cols; ++c) {
            if (c)
                s += separator;
            appendDelimited(s, table.text(r, c), separator);
        }
        s += kCrLf;
        out.rowDone();
    });
}

void appendHtml(QString &out, const QString &text)
{
    // A CR LF pair gives a single break: "a\r\nb" becomes "a<br>b", as do "a\rb" and "a\nb".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += QLatin1StringView("&amp;"); break;
        case u'<': out += QLatin1StringView("&lt;"); break;
        case u'>': out += QLatin1StringView("&gt;"); break;
        case u'"': out += QLatin1StringView("&quot;"); break;
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QLatin1StringView("<br>");
            break;
        case u'\n': out += QLatin1StringView("<br>"); break;
        default: out += c;
        }
    }
}

// A text a spreadsheet program would take for a number (a card number or a
// postcode with leading zeros, a date) is marked as text for both of them.
const QLatin1StringView kTextCell("<td class=\"t\" sdnum=\"1033;0;@\">");

// Judges by the first character only: "00123", "-5" and ".5" count, while "A12" and the empty text
// do not.
bool looksNumeric(const QString &text)
{
    if (text.isEmpty())
        return false;
    const char16_t c = text.front().unicode();
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

bool writeHtml(const ExportTable &table, TextOut &out, const ExportProgress &progress)
{
    QString &s = out.text();
    const int cols = table.columnCount();
    s += QLatin1StringView("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
                           "<style>.t{mso-number-format:\"\\@\";}</style>\r\n</head>\r\n<body>\r\n"
                           "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n<tr>");
    for (int c = 0; c < cols; ++c) {
        s += QLatin1StringView("<th>");
        appendHtml(s, table.title(c));
        s += QLatin1StringView("</th>");
    }
    s += QLatin1StringView("</tr>\r\n");
    const bool done = eachRow(table, progress, [&](int r) {
        s += QLatin1StringView("<tr>");
        for (int c = 0; c < cols; ++c) {
            const QString text = table.text(r, c);
            // Only cells the table does not already call numbers are marked. A card number held as
            // text, such as "00123", keeps its zeros, while a real number stays a number.
            s += !table.isNumber(r, c) && looksNumeric(text) ? kTextCell : QLatin1StringView("<td>");
            appendHtml(s, text);
            s += QLatin1StringView("</td>");
        }
        s += QLatin1StringView("</tr>\r\n");
        out.rowDone();
    });
    s += QLatin1StringView("</table>\r\n</body>\r\n</html>\r\n");
    return done;
}

// Characters outside ASCII as \uN? (N the signed 16-bit code unit), with
// the RTF specials escaped and line breaks as \line.
void appendRtf(QString &out, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += u'\\';
            out += QChar(u);
        } else if (u == u'\t') {
            out += QLatin1StringView("\\tab ");
        } else if (u == u'\r' || u == u'\n') {
            if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QLatin1StringView("\\line ");
        } else if (u < 0x20) {
            // other control characters have no place in a document
        } else if (u < 0x80) {
            out += QChar(u);
        } else {
            out += QLatin1StringView("\\u");
            out += QString::number(qint16(u));
            out += u'?';
        }
    }
}

// Width of a text in character cells: CJK and other wide characters take two.
int displayWidth(const QString &text)
{
    // Every unit from U+1100 up counts two, so "会员A" is 5 wide.
    int w = 0;
    for (QChar c : text)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// Column widths in character cells from the titles and the first rows.
QVector<int> columnWidths(const ExportTable &table)
{
    const int cols = table.columnCount();
    // Only the first 200 rows are measured, so a longer text further down is not seen. Each width
    // is held between 4 and 50; for example, a title of width 4 over values of width 10 gives 10.
    const int sample = std::min(table.rowCount(), 200);
    QVector<int> widths(cols);
    for (int c = 0; c < cols; ++c) {
        int w = displayWidth(table.title(c));
        for (int r = 0; r < sample; ++r)
            w = std::max(w, displayWidth(table.text(r, c)));
        widths[c] = std::clamp(w, 4, 50);
    }
    return widths;
}

bool writeRtf(const ExportTable &table, TextOut &out, const ExportProgress &progress)
{
    QString &s = out.text();
    const int cols = table.columnCount();
    // Landscape A4; the font is a Chinese one so that \u characters find glyphs.
    s += QLatin1StringView("{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1"
                           "{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\r\n"
                           "\\paperw16838\\paperh11906\\margl720\\margr720\\margt720\\margb720\\landscape\r\n");
    QString cells;
    int right = 0;
    const QVector<int> widths = columnWidths(table);
    for (int c = 0; c < cols; ++c) {
        // Cell edges are cumulative twips: widths 4 and 10 give right edges of 540 and 540 + 1200
        // = 1740.
        right += 100 + widths[c] * 110;
        cells += QLatin1StringView("\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                                   "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx");
        cells += QString::number(right);
    }
    cells += kCrLf;
    // Every data row repeats the same row definition, since RTF gives the cells of each row anew.
    const QString rowStart = QLatin1StringView("\\trowd\\trgaph50\\trleft0") + cells
                             + QLatin1StringView("\\pard\\intbl\\plain\\f0\\fs20 ");
    // The title row repeats at the top of every page.
    s += QLatin1StringView("\\trowd\\trhdr\\trgaph50\\trleft0") + cells
         + QLatin1StringView("\\pard\\intbl\\plain\\f0\\fs20 ");
    for (int c = 0; c < cols; ++c) {
        s += QLatin1StringView("{\\b ");
        appendRtf(s, table.title(c));
        s += QLatin1StringView("}\\cell ");
    }
    s += QLatin1StringView("\\row\r\n");
    const bool done = eachRow(table, progress, [&](int r) {
        s += rowStart;
        for (int c = 0; c < cols; ++c) {
            appendRtf(s, table.text(r, c));
            s += QLatin1StringView("\\cell ");
        }
        s += QLatin1StringView("\\row\r\n");
        out.rowDone();
    });
    s += QLatin1StringView("\\pard\\par\r\n}\r\n");
    return done;
}

ExportOutcome writeText(const ExportTable &table, ExportKind kind, StagedFile &staged, const ExportProgress &progress)
{
    TextOut out(staged.file(), staged.target());
    bool done = false;
    switch (kind) {
    case ExportKind::Text: done = writeDelimited(table, out, u'\t', progress); break;
    case ExportKind::Csv: done = writeDelimited(table, out, u',', progress); break;
    case ExportKind::Html: done = writeHtml(table, out, progress); break;
    case ExportKind::Rtf: done = writeRtf(table, out, progress); break;
    case ExportKind::Xls: break;
    }
    // A cancel returns before commit, so the staged file is removed and the target is left as it
    // was.
    if (!done)
        return ExportOutcome::Cancelled;
    // The part of the buffer below kChunk is written before the file is synced and renamed.
    out.flush();
    staged.commit();
    return ExportOutcome::Written;
}

// Zip fields are little-endian, and the bytes are read unsigned so that values above 127 do not
// extend the sign.
quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

// The library assembles the workbook's parts in temporary files whose writes
// it does not check: a full disk gives a "successful" workbook with parts cut
// short. Its zip directory shows that: every part must have content, and the
// sheet at least the row data that went into it.
bool workbookComplete(const QString &path, qint64 sheetRowBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The end record is 22 bytes plus a comment of at most 65535 bytes, so it lies within the last
    // 22 + 0xFFFF bytes. lastIndexOf takes the last signature found there.
    const qint64 tail = std::min<qint64>(f.size(), 22 + 0xFFFF);
    if (!f.seek(f.size() - tail))
        return false;
    const QByteArray end = f.read(tail);
    const qsizetype eocd = end.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    if (eocd < 0 || end.size() - eocd < 22)
        return false;
    // From the end record: the entry count at offset 10, the directory size at 12 and the
    // directory's offset at 16.
    const int entries = le16(end.constData() + eocd + 10);
    const quint32 dirSize = le32(end.constData() + eocd + 12);
    const quint32 dirOffset = le32(end.constData() + eocd + 16);
    if (!f.seek(dirOffset))
        return false;
    const QByteArray dir = f.read(dirSize);
    if (dir.size() != qsizetype(dirSize))
        return false;
    bool sheetFound = false;
    qsizetype at = 0;
    for (int i = 0; i < entries; ++i) {
        // Each directory entry has a 46-byte fixed part with its signature first and the part's
        // uncompressed size at 24. The lengths of its name, extra field and comment sit at 28, 30
        // and 32, and together give the step to the next entry.
        if (dir.size() - at < 46 || le32(dir.constData() + at) != 0x02014b50)
            return false;
        const quint32 size = le32(dir.constData() + at + 24);
        const int nameLength = le16(dir.constData() + at + 28);
        const QByteArray name = dir.mid(at + 46, nameLength);
        if (size == 0)
            return false;
        if (name == "xl/worksheets/sheet1.xml") {
            sheetFound = true;
            // The row XML written to the temporary file goes into this part, so the part's
            // uncompressed size can be no smaller than what was written.
            if (qint64(size) < sheetRowBytes)
                return false;
        }
        at += 46 + nameLength + le16(dir.constData() + at + 30) + le16(dir.constData() + at + 32);
    }
    return sheetFound;
}

// A workbook being written; closed (and so freed) however the export ends.
struct WorkbookCloser {
    void operator()(lxw_workbook *wb) const { workbook_close(wb); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookCloser>;

ExportOutcome writeXls(const ExportTable &table, StagedFile &staged, const ExportProgress &progress)
{
    const QString target = staged.target();
    const int rows = table.rowCount();
    const int cols = table.columnCount();
    // The title row takes one sheet row, hence rows + 1.
    if (qint64(rows) + 1 > LXW_ROW_MAX)
        throw ExportError(failText(target, QStringLiteral("行数超过工作表的上限 %1 行").arg(LXW_ROW_MAX)));
    if (cols > LXW_COL_MAX)
        throw ExportError(failText(target, QStringLiteral("列数超过工作表的上限 %1 列").arg(LXW_COL_MAX)));

    staged.file().close(); // the library writes the file by name
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as written: memory stays flat
    const QByteArray fileName = QFile::encodeName(staged.tempPath());
    Workbook wb(workbook_new_opt(fileName.constData(), &options));
    if (!wb)
        throw ExportError(failText(target, QStringLiteral("无法创建工作簿")));
    lxw_worksheet *ws = workbook_add_worksheet(wb.get(), nullptr);
    lxw_format *bold = ws ? workbook_add_format(wb.get()) : nullptr;
    if (!ws || !bold)
        throw ExportError(failText(target, QStringLiteral("无法创建工作表")));
    format_set_bold(bold);

    // Reports positions 1-based, as a spreadsheet shows them. The title row appears as row 1, and
    // data row r, written at sheet row r + 1, appears as row r + 2.
    auto check = [&](lxw_error rc, int row, int col) {
        if (rc != LXW_NO_ERROR)
            throw ExportError(failText(target, QStringLiteral("第 %1 行第 %2 列：%3")
                                                   .arg(row + 1)
                                                   .arg(col + 1)
                                                   .arg(QString::fromUtf8(lxw_strerror(rc)))));
    };

    const QVector<int> widths = columnWidths(table);
    for (int c = 0; c < cols; ++c)
        check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c] + 2, nullptr), 0, c);

    // One buffer for every cell's UTF-8 text.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray utf8;
    auto writeString = [&](int row, int col, const QString &text, lxw_format *format) {
        // One byte more than the encoding can need, for the terminating NUL the library reads.
        utf8.resize(encoder.requiredSpace(text.size()) + 1);
        char *end = encoder.appendToBuffer(utf8.data(), text);
        *end = '\0';
        check(worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), utf8.constData(), format), row, col);
    };

    for (int c = 0; c < cols; ++c)
        writeString(0, c, table.title(c), bold);
    const bool done = eachRow(table, progress, [&](int r) {
        const int row = r + 1;
        for (int c = 0; c < cols; ++c) {
            // A number that is not finite falls back to its text, and an empty text leaves the
            // cell blank.
            if (table.isNumber(r, c)) {
                const double v = table.number(r, c);
                if (std::isfinite(v)) {
                    check(worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), v, nullptr), row, c);
                    continue;
                }
            }
            const QString text = table.text(r, c);
            if (!text.isEmpty())
                writeString(row, c, text, nullptr);
        }
    });
    if (!done)
        return ExportOutcome::Cancelled; // closed unfinished; the staged file goes with it

    // constant_memory keeps the rows in a temporary file whose writes the
    // library does not check.
    FILE *rowData = ws->optimize_tmpfile;
    // fflush pushes the buffered rows out so that ferror shows any failed write. ftell then gives
    // the size of the row data that workbookComplete compares against.
    if (rowData && (std::fflush(rowData) != 0 || std::ferror(rowData)))
        throw ExportError(failText(target, QStringLiteral("临时文件写入失败，磁盘空间可能不足")));
    const qint64 rowBytes = rowData ? qint64(std::ftell(rowData)) : 0;
    // Released first so the deleter does not close it again, and closed here so its error code can
    // be read.
    const lxw_error rc = workbook_close(wb.release());
    if (rc != LXW_NO_ERROR)
        throw ExportError(failText(target, QString::fromUtf8(lxw_strerror(rc))));
    if (!workbookComplete(staged.tempPath(), rowBytes))
        throw ExportError(failText(target, QStringLiteral("工作簿不完整，磁盘空间可能不足")));
    staged.commit();
    return ExportOutcome::Written;
}

} // namespace

ExportOutcome writeExport(const ExportTable &table, ExportKind kind, const QString &path, const ExportProgress &progress)
{
    // The staged file is created before any row is read, so a target that is a folder, or that
    // lies in a folder that cannot be written, fails at once.
    StagedFile staged(path);
    if (kind == ExportKind::Xls)
        return writeXls(table, staged, progress);
    return writeText(table, kind, staged, progress);
}

} // namespace records
