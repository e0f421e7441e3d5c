// The grid export: every kind read back as its readers would see it, the
// file name rule, and the command as the operator drives it through the
// save dialog, the progress dialog and the boxes.
#include "records/exportwriter.h"
#include "records/gridexport.h"
#include "tests/support/freshdb.h"
#include "tests/support/programfixture.h"
#include "tests/support/realsavedialog.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using records::ExportKind;
using records::ExportOutcome;

namespace {

// A cell's display text together with the number a workbook should store for it; `number` is left
// empty for a text cell, and the delimited, HTML and RTF checks compare only `text`.
struct Cell {
    QString text;
    std::optional<double> number;
};

// The two cell makers: `t` gives a text-only cell, and `n` keeps the value for the workbook check
// and its text for every other kind, e.g. n(-3.5, "-3.5").
Cell t(const QString &text) { return {text, std::nullopt}; }
Cell n(double value, const QString &text) { return {text, value}; }

// A grid's worth of rows in memory; text() of row `failAtRow` throws, as a
// source that breaks off half way.
class MemoryTable : public records::ExportTable {
public:
    // Column titles, one per column; `columnCount` is their count, so each row must hold as many
    // cells.
    QStringList titles;
    QList<QList<Cell>> rows;
    // Zero-based row whose `text` throws; -1 matches no row, so the table never fails by default.
    int failAtRow = -1;

    int columnCount() const override { return int(titles.size()); }
    QString title(int column) const override { return titles[column]; }
    int rowCount() const override { return int(rows.size()); }
    // Throws before any cell of the failing row is read, whatever the column; the message carries
    // 连接中断, which the failure tests look for in the error text.
    QString text(int row, int column) const override
    {
        if (row == failAtRow)
            throw std::runtime_error("读取第二页时连接中断");
        return rows[row][column].text;
    }
    // `number` gives 0 for a text cell, so a writer has to ask `isNumber` first to tell a text
    // cell from a stored zero.
    bool isNumber(int row, int column) const override { return rows[row][column].number.has_value(); }
    double number(int row, int column) const override { return rows[row][column].number.value_or(0); }
};

// Chinese on both sides of 0x8000 (signed \u in RTF), a character outside
// the BMP, and every special of every kind: separators, quotes, line breaks,
// markup, braces and backslashes.
MemoryTable sampleTable()
{
    // The fourth title holds a comma and quotes, so every kind has to escape a title as well as a
    // cell.
    MemoryTable m;
    m.titles = {QStringLiteral("会员卡号"), QStringLiteral("会员姓名"), QStringLiteral("积分"), QStringLiteral("地址, \"备注\"")};
    // The last row has an empty name cell, which checks that an empty string still takes its place
    // and does not shift later columns.
    m.rows = {
        {t(QStringLiteral("000123")), t(QStringLiteral("张三")), n(1250, QStringLiteral("1250")),
         t(QStringLiteral("北京市朝阳区, 3号"))},
        {t(QStringLiteral("A-2")), t(QStringLiteral("陈\"雪\"")), n(-3.5, QStringLiteral("-3.5")),
         t(QStringLiteral("第一行\r\n第二行"))},
        {t(QStringLiteral("x<y>&z")), t(QStringLiteral("{王}\\五")), n(0, QStringLiteral("0")),
         t(QStringLiteral("tab\there; lf\nend"))},
        {t(QStringLiteral("😀")), t(QString()), n(12345678.25, QStringLiteral("12345678.25")), t(QStringLiteral("末尾"))},
    };
    return m;
}

// The same four titles with no rows, for the path where only the title line is written.
MemoryTable titlesOnly()
{
    MemoryTable m = sampleTable();
    m.rows.clear();
    return m;
}

// `count` plain rows, enough to span several progress steps.
MemoryTable manyRows(int count)
{
    // Row i holds i as a number and the text 第i行; manyRows(3) gives rows 0, 1 and 2.
    MemoryTable m;
    m.titles = {QStringLiteral("编号"), QStringLiteral("名称")};
    for (int i = 0; i < count; ++i)
        m.rows.append({n(i, QString::number(i)), t(QStringLiteral("第%1行").arg(i))});
    return m;
}

// Titles first, then each row's texts, which is the shape every reader below returns. Numbers are
// compared through their text here.
QList<QStringList> expectedTexts(const MemoryTable &m)
{
    QList<QStringList> out{m.titles};
    for (const auto &row : m.rows) {
        QStringList texts;
        for (const Cell &c : row)
            texts << c.text;
        out << texts;
    }
    return out;
}

// An empty array when the file cannot be opened, so a missing file never equals kOldContent.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file, used to plant an old export that a failed or cancelled write must
// leave as it was.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Files in `dir` other than the ones named: a temporary file left behind shows here.
QStringList filesIn(const QString &dir)
{
    // Folders and hidden entries are listed too, sorted by name, so a leftover temporary file or
    // folder of any kind changes the result and comparisons do not depend on directory order.
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// RFC 4180 with `separator`: the way a spreadsheet program splits the file.
QList<QStringList> parseDelimited(const QString &text, QChar separator)
{
    // A small state machine over the text. Example `a,"b""c"` followed by CR LF: `a` ends at the
    // comma; the quote opens a field; a doubled quote adds one quote; the lone quote closes the
    // field; CR LF ends the field and the row, giving a row of a and b"c.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes only a quote is special, so separators and line breaks are field text.
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == separator) {
            row << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Rows are added only at CR LF, so without these checks a missing last line end would silently
    // drop the last row.
    EXPECT_FALSE(quoted) << "a quoted field runs to the end of the file";
    EXPECT_TRUE(row.isEmpty() && field.isEmpty()) << "the last row lacks its CR LF";
    return rows;
}

// The table of an HTML file as a browser lays it out. HTML folds runs of
// white space into one, so the expected texts are folded the same way.
QList<QStringList> parseHtml(const QByteArray &bytes)
{
    // QTextDocument stands in for a browser: it parses the HTML into frames, and each table
    // becomes a QTextTable child of the root frame.
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(bytes));
    QList<QStringList> rows;
    // Every table found is appended in document order; anything outside a table is ignored.
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table)
            continue;
        for (int r = 0; r < table->rows(); ++r) {
            QStringList row;
            for (int c = 0; c < table->columns(); ++c) {
                // Selects from the cell's first to its last cursor position so that selectedText
                // gives the whole cell, with line breaks as separator characters.
                QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
                cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
                row << cursor.selectedText();
            }
            rows << row;
        }
    }
    return rows;
}

// Expected text made to match parseHtml. CR LF becomes LF, each line is trimmed with inner runs of
// spaces and tabs collapsed, and the lines are joined with U+2028. For example, "tab\there;
// lf\nend" becomes "tab here; lf", then U+2028, then "end".
QString htmlFolded(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = line.simplified();
    return lines.join(QChar(0x2028)); // a <br> reads back as a line separator
}

// Enough of RTF to see a table as a word processor does: groups, escapes,
// \uN with one fallback character, \cell, \row, \line, \tab; the font table
// and destinations skipped.
QList<QStringList> parseRtf(const QByteArray &rtf)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    // One skip flag per open group. A new group copies its parent's flag, so everything nested in
    // a skipped destination stays skipped. The bottom entry stands for the text outside all
    // groups.
    QList<bool> skipped{false};
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            skipped << skipped.last();
        } else if (c == '}') {
            // Popping empties the stack only at a closing brace with no group left to close, which
            // ends the scan.
            skipped.removeLast();
            if (skipped.isEmpty())
                break;
        } else if (c == '\\') {
            const char next = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
            // An escaped backslash or brace is literal text, not markup.
            if (next == '\\' || next == '{' || next == '}') {
                if (!skipped.last())
                    cell += QChar::fromLatin1(next);
                ++i;
                continue;
            }
            // `\*` marks the current group as a destination to ignore entirely.
            if (next == '*') {
                skipped.last() = true;
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k]))))
                ++k;
            while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k])))
                ++k;
            const int param = rtf.mid(j, k - j).toInt();
            if (k < rtf.size() && rtf[k] == ' ')
                ++k; // the delimiter belongs to the control word
            i = k - 1;
            // These groups are marked skipped before the skipped check, so their own control words
            // and text never reach the cells.
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet") {
                skipped.last() = true;
            } else if (skipped.last()) {
                continue;
            } else if (word == "u") {
                cell += QChar(char16_t(qint16(param)));
                if (i + 1 < rtf.size())
                    ++i; // the fallback character (\uc1)
            } else if (word == "cell") {
                row << cell;
                cell.clear();
            } else if (word == "row") {
                rows << row;
                row.clear();
            } else if (word == "line") {
                cell += u'\n';
            } else if (word == "tab") {
                cell += u'\t';
            }
        } else if (c == '\r' || c == '\n') {
            // line ends of the file are not text
        } else if (!skipped.last()) {
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "8-bit text in RTF";
            cell += QChar::fromLatin1(c);
        }
    }
    return rows;
}

// One cell of a worksheet as the workbook stores it.
struct SheetCell {
    // True when the cell's type attribute is absent or "n". An inline or shared string leaves it
    // false.
    bool number = false;
    QString text;  // a string, or a number's stored text
    int style = 0; // index into cellXfs
};

// Runs the external unzip tool to print one member to stdout. Failure or a 30-second timeout
// records a test failure and returns empty bytes, which the XML readers then treat as an empty
// document.
QByteArray unzipMember(const QString &zip, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "unzip -p " << member.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// A workbook writes characters XML cannot hold (a CR among them) as _xHHHH_.
QString unescapeXstring(const QString &text)
{
    // Each _xHHHH_ is replaced by the character with that hex code, and text between matches is
    // copied as is. For example, "a_x000D_b" becomes a, CR, b.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

// Turns the letters of a cell reference into a zero-based column, stopping at the first digit.
// "A1" gives 0, "C5" gives 2, and "AB3" gives (1 × 26 + 2) − 1 = 27. Upper-case letters are
// assumed.
int columnOf(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (!c.isLetter())
            break;
        col = col * 26 + (c.unicode() - u'A' + 1);
    }
    return col - 1;
}

// The first worksheet of a workbook: strings inline or shared, numbers, styles.
QList<QList<SheetCell>> readSheet(const QString &path)
{
    QStringList shared;
    {
        QProcess list;
        list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
        list.waitForFinished(30000);
        // The shared string table is read only when the archive lists it, since a workbook of
        // inline strings has none.
        if (list.readAllStandardOutput().contains("xl/sharedStrings.xml")) {
            QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/sharedStrings.xml")));
            QString current;
            while (!x.atEnd()) {
                x.readNext();
                // An `si` entry may hold several `t` runs, which are joined into one string. Its
                // position in `shared` is the index a cell's `v` refers to.
                if (x.isStartElement() && x.name() == QLatin1String("si"))
                    current.clear();
                else if (x.isStartElement() && x.name() == QLatin1String("t"))
                    current += x.readElementText();
                else if (x.isEndElement() && x.name() == QLatin1String("si"))
                    shared << unescapeXstring(current);
            }
        }
    }

    QList<QList<SheetCell>> rows;
    QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    SheetCell cell;
    int col = 0;
    QString type;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement() && !x.isEndElement())
            continue;
        const auto name = x.name();
        if (x.isStartElement() && name == QLatin1String("row")) {
            // Rows are placed by their one-based `r` attribute, so a skipped row appears as an
            // empty list instead of moving later rows up.
            const int r = x.attributes().value(QLatin1String("r")).toInt() - 1;
            while (rows.size() <= r)
                rows.append(QList<SheetCell>());
        } else if (x.isStartElement() && name == QLatin1String("c")) {
            cell = SheetCell{};
            // Each cell is placed by the column of its reference, and missing cells before it
            // become default cells. The cell is stored only at its end tag, once `v` or `t` has
            // filled it.
            col = columnOf(x.attributes().value(QLatin1String("r")));
            type = x.attributes().value(QLatin1String("t")).toString();
            cell.style = x.attributes().value(QLatin1String("s")).toInt();
            cell.number = type.isEmpty() || type == QLatin1String("n");
        } else if (x.isStartElement() && name == QLatin1String("v")) {
            const QString v = x.readElementText();
            // For a shared string, `v` is an index into `shared`; any other `v` is taken as the
            // stored text, such as a number's digits.
            cell.text = type == QLatin1String("s") ? shared.value(v.toInt()) : v;
        } else if (x.isStartElement() && name == QLatin1String("t")) {
            // Inline strings arrive in `t` elements and may carry _xHHHH_ escapes, for example a
            // CR in a multi-line cell.
            cell.text += unescapeXstring(x.readElementText());
        } else if (x.isEndElement() && name == QLatin1String("c")) {
            QList<SheetCell> &row = rows.last();
            while (row.size() <= col)
                row.append(SheetCell{});
            row[col] = cell;
        }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return rows;
}

// Whether the cell format `xf` of the workbook's styles sets a bold font.
bool styleIsBold(const QString &path, int xf)
{
    // The styles file is read again on every call. Fonts are collected in order with their bold
    // flag, and each cell format of cellXfs with its font index.
    QXmlStreamReader x(unzipMember(path, QStringLiteral("xl/styles.xml")));
    QList<bool> boldFonts;
    QList<int> xfFonts;
    QString section;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto name = x.name();
            // Tracking the section keeps `xf` entries under cellStyleXfs from being counted as
            // cell formats, and stops `b` elements elsewhere from marking fonts.
            if (name == QLatin1String("fonts") || name == QLatin1String("cellXfs") || name == QLatin1String("cellStyleXfs"))
                section = name.toString();
            else if (section == QLatin1String("fonts") && name == QLatin1String("font"))
                boldFonts << false;
            else if (section == QLatin1String("fonts") && name == QLatin1String("b"))
                boldFonts.last() = true;
            else if (section == QLatin1String("cellXfs") && name == QLatin1String("xf"))
                xfFonts << x.attributes().value(QLatin1String("fontId")).toInt();
        } else if (x.isEndElement() && x.name().toString() == section) {
            section.clear();
        }
    }
    // Out-of-range formats, and formats whose font index has no entry, count as not bold. For
    // example, with fonts [plain, bold] and cellXfs fontIds [0, 1], format 1 is bold.
    return xf < xfFonts.size() && boldFonts.value(xfFonts[xf]);
}

class ExportTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, removed with the fixture, so the file listings
    // start empty.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// ---- every kind read back ----------------------------------------------

struct DelimitedCase {
    const char *label;
    ExportKind kind;
    char separator;
};

TEST_F(ExportTest, TextAndCsvReadBackWithTitlesRowsAndOrder)
{
    // Both delimited kinds are written with and without rows, to the same file name, so the second
    // write replaces the first.
    const DelimitedCase cases[] = {{"text", ExportKind::Text, '\t'}, {"csv", ExportKind::Csv, ','}};
    for (const DelimitedCase &k : cases) {
        for (const MemoryTable &table : {sampleTable(), titlesOnly()}) {
            SCOPED_TRACE(std::string(k.label) + (table.rows.isEmpty() ? " without rows" : " with rows"));
            const QString file = path(QStringLiteral("out.") + records::extensionFor(k.kind));
            ASSERT_EQ(records::writeExport(table, k.kind, file), ExportOutcome::Written);
            const QByteArray bytes = readAll(file);
            // The three-byte byte-order mark is required, then stripped before parsing.
            ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "no UTF-8 byte-order mark";
            EXPECT_TRUE(bytes.endsWith("\r\n"));
            EXPECT_EQ(parseDelimited(QString::fromUtf8(bytes.mid(3)), QChar::fromLatin1(k.separator)),
                      expectedTexts(table));
        }
    }
}

// A field is quoted only when it holds the separator, a quote or a line break, and its quotes are
// doubled; plain cells such as 000123 and -3.5 stay bare.
TEST_F(ExportTest, CsvQuotesOnlyWhatNeedsIt)
{
    const QString file = path(QStringLiteral("q.csv"));
    ASSERT_EQ(records::writeExport(sampleTable(), ExportKind::Csv, file), ExportOutcome::Written);
    const QString text = QString::fromUtf8(readAll(file).mid(3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("会员卡号,会员姓名,积分,\"地址, \"\"备注\"\"\"\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("000123,张三,1250,\"北京市朝阳区, 3号\"\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("A-2,\"陈\"\"雪\"\"\",-3.5,\"第一行\r\n第二行\"\r\n")));
}

// Both the raw markup and the laid-out table are checked: escapes must appear in the bytes, and
// after parsing each cell must read back as its folded text.
TEST_F(ExportTest, HtmlReadsBackAsATableWithEscapedText)
{
    for (const MemoryTable &table : {sampleTable(), titlesOnly()}) {
        SCOPED_TRACE(table.rows.isEmpty() ? "without rows" : "with rows");
        const QString file = path(QStringLiteral("out.htm"));
        ASSERT_EQ(records::writeExport(table, ExportKind::Html, file), ExportOutcome::Written);
        const QByteArray bytes = readAll(file);
        EXPECT_TRUE(bytes.contains("<meta charset=\"utf-8\">"));
        EXPECT_TRUE(bytes.contains(QStringLiteral("<th>会员卡号</th>").toUtf8()));
        EXPECT_TRUE(bytes.contains("<th>地址, &quot;备注&quot;</th>"));
        if (!table.rows.isEmpty()) {
            EXPECT_TRUE(bytes.contains(">x&lt;y&gt;&amp;z</td>"));
            // Leading zeros survive a spreadsheet program's number guessing.
            EXPECT_TRUE(bytes.contains("<td class=\"t\" sdnum=\"1033;0;@\">000123</td>"));
            EXPECT_TRUE(bytes.contains("<td>1250</td>"));
            EXPECT_TRUE(bytes.contains(QStringLiteral(">第一行<br>第二行</td>").toUtf8()));
        }
        QList<QStringList> expected = expectedTexts(table);
        for (QStringList &row : expected)
            for (QString &cell : row)
                cell = htmlFolded(cell);
        EXPECT_EQ(parseHtml(bytes), expected);
    }
}

TEST_F(ExportTest, RtfReadsBackAsATableWithEscapedText)
{
    for (const MemoryTable &table : {sampleTable(), titlesOnly()}) {
        SCOPED_TRACE(table.rows.isEmpty() ? "without rows" : "with rows");
        const QString file = path(QStringLiteral("out.rtf"));
        ASSERT_EQ(records::writeExport(table, ExportKind::Rtf, file), ExportOutcome::Written);
        const QByteArray bytes = readAll(file);
        ASSERT_TRUE(bytes.startsWith("{\\rtf1"));
        // 会 U+4F1A is below 0x8000; 陈 U+9648 and the surrogates of 😀 are above it.
        EXPECT_TRUE(bytes.contains("{\\b \\u20250?\\u21592?\\u21345?\\u21495?}\\cell"));
        if (!table.rows.isEmpty()) {
            EXPECT_TRUE(bytes.contains("\\u-27064?"));
            EXPECT_TRUE(bytes.contains("\\u-10179?\\u-8704?"));
            EXPECT_TRUE(bytes.contains("\\{\\u29579?\\}\\\\\\u20116?"));
        }
        QList<QStringList> expected = expectedTexts(table);
        for (QStringList &row : expected)
            for (QString &cell : row)
                cell.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(parseRtf(bytes), expected);
    }
}

// The Xls kind must write a zip container. It is read back as exactly one sheet row per table row
// plus the title row.
TEST_F(ExportTest, WorkbookHoldsBoldTitlesTextsAndNumbers)
{
    for (const MemoryTable &table : {sampleTable(), titlesOnly()}) {
        SCOPED_TRACE(table.rows.isEmpty() ? "without rows" : "with rows");
        const QString file = path(QStringLiteral("out.xls"));
        ASSERT_EQ(records::writeExport(table, ExportKind::Xls, file), ExportOutcome::Written);
        ASSERT_TRUE(readAll(file).startsWith("PK")) << "not a zip container";
        const QList<QList<SheetCell>> sheet = readSheet(file);
        ASSERT_EQ(sheet.size(), table.rows.size() + 1);

        ASSERT_EQ(sheet[0].size(), table.titles.size());
        for (int c = 0; c < table.titles.size(); ++c) {
            EXPECT_EQ(sheet[0][c].text, table.titles[c]);
            EXPECT_FALSE(sheet[0][c].number);
            // Each title must use a format with a bold font, and every data cell a format without
            // one.
            EXPECT_TRUE(styleIsBold(file, sheet[0][c].style)) << "title " << c << " not bold";
        }
        for (int r = 0; r < table.rows.size(); ++r) {
            for (int c = 0; c < table.titles.size(); ++c) {
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
                const Cell &want = table.rows[r][c];
                const SheetCell got = sheet[r + 1].value(c);
                if (want.number) {
                    ASSERT_TRUE(got.number);
                    EXPECT_EQ(got.text.toDouble(), *want.number);
                } else {
                    // A text cell may read back empty with no type, as the empty name cell can.
                    // Any text that is present must not be typed as a number, or 000123 would lose
                    // its zeros.
                    EXPECT_FALSE(got.number && !got.text.isEmpty()) << "text stored as a number";
                    EXPECT_EQ(got.text, want.text);
                }
                EXPECT_FALSE(styleIsBold(file, got.style));
            }
        }
    }
}

// ---- a query as the source ----------------------------------------------------

class QueryTableTest : public FreshDatabaseTest {};

// Numbers of the database stay numbers in a workbook; a card number of digits
// stays the text it is stored as.
TEST_F(QueryTableTest, WritesTheChosenColumnsUnderTheirTitles)
{
    // 000123 is stored as text and 12.5 as a number, so the two columns test both cell types
    // through the query.
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('000123','张三',12.5)"));
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('A7','李四',300)"));
    core::TDM1::select(dm.ADOQuery3, QStringLiteral("select * from 会员卡信息 order by 会员卡号"));
    // Columns are written in the order given, not the table's order. An empty title falls back to
    // the field name, as the 会员卡号 column shows.
    const records::QueryTable table(dm.ADOQuery3, {{QStringLiteral("积分"), QStringLiteral("现有积分")},
                                                   {QStringLiteral("会员卡号"), QString()}});
    const QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("members.xls"));
    ASSERT_EQ(records::writeExport(table, ExportKind::Xls, file), ExportOutcome::Written);
    const QList<QList<SheetCell>> sheet = readSheet(file);
    ASSERT_EQ(sheet.size(), 3);
    EXPECT_EQ(sheet[0][0].text, QStringLiteral("现有积分"));
    EXPECT_EQ(sheet[0][1].text, QStringLiteral("会员卡号"));
    EXPECT_TRUE(sheet[1][0].number);
    EXPECT_EQ(sheet[1][0].text.toDouble(), 12.5);
    EXPECT_FALSE(sheet[1][1].number);
    EXPECT_EQ(sheet[1][1].text, QStringLiteral("000123"));
    EXPECT_EQ(sheet[2][0].text.toDouble(), 300);
    EXPECT_EQ(sheet[2][1].text, QStringLiteral("A7"));

    // An unknown field name is refused when the table is built, before any file is written.
    EXPECT_THROW(records::QueryTable(dm.ADOQuery3, {{QStringLiteral("没有的字段"), QString()}}), core::DbError);
}

// ---- the file name ----------------------------------------------------------

TEST(ExportFileName, TakesTheExtensionOfTheChosenFilter)
{
    struct Case {
        const char *chosen;
        int filter;
        const char *written;
    };
    // As these cases show, filter indexes 1 to 5 choose txt, csv, htm, rtf and xls. The extension
    // is added unless the name's last three characters already match it regardless of case, so
    // "cs" becomes cs.csv and "dataRTF" is kept.
    const Case cases[] = {
        {"file1", 5, "file1.xls"},
        {"a.XLS", 5, "a.XLS"},
        {"report.txt", 5, "report.txt.xls"},
        {"x.xls", 1, "x.xls.txt"},
        {"a", 2, "a.csv"},
        {"cs", 2, "cs.csv"},
        {"/tmp/out.Htm", 3, "/tmp/out.Htm"},
        {"out.rtf.doc", 4, "out.rtf.doc.rtf"},
        {"dataRTF", 4, "dataRTF"}, // three characters compared, no dot required
        {"会员名单", 1, "会员名单.txt"},
    };
    for (const Case &c : cases) {
        const QString ext = records::extensionFor(records::kindForFilterIndex(c.filter));
        EXPECT_EQ(records::exportFileName(QString::fromUtf8(c.chosen), ext), QString::fromUtf8(c.written))
            << c.chosen << " with filter " << c.filter;
    }
}

// ---- failures and cancels leave the old file ---------------------------------

const QByteArray kOldContent("the export of yesterday\r\n");

TEST_F(ExportTest, CancelledExportLeavesNoFileOrTheOldOne)
{
    // 2000 rows are enough for the progress callback to be called at least three times.
    const MemoryTable table = manyRows(2000);
    for (ExportKind kind : {ExportKind::Text, ExportKind::Csv, ExportKind::Html, ExportKind::Rtf, ExportKind::Xls}) {
        SCOPED_TRACE(records::extensionFor(kind).toStdString());
        int calls = 0;
        // Returns true on the first two calls and false on the third, which cancels the write part
        // way through. Each call must report the full total and no more done rows than that.
        const auto cancelLater = [&](int done, int total) {
            EXPECT_EQ(total, 2000);
            EXPECT_LE(done, total);
            return ++calls < 3;
        };
        const QString fresh = path(QStringLiteral("new.") + records::extensionFor(kind));
        EXPECT_EQ(records::writeExport(table, kind, fresh, cancelLater), ExportOutcome::Cancelled);
        EXPECT_FALSE(QFileInfo::exists(fresh));

        const QString old = path(QStringLiteral("old.") + records::extensionFor(kind));
        writeFile(old, kOldContent);
        // The counter is reset so the second write cancels at the same point as the first.
        calls = 0;
        EXPECT_EQ(records::writeExport(table, kind, old, cancelLater), ExportOutcome::Cancelled);
        EXPECT_EQ(readAll(old), kOldContent);
        // Only the old file may remain; a temporary file left behind by the cancel would show in
        // this listing.
        EXPECT_EQ(filesIn(dir.path()), QStringList{QFileInfo(old).fileName()});
        QFile::remove(old);
    }
}

TEST_F(ExportTest, FailureHalfWayKeepsTheOldFileAndNoTemporaryFile)
{
    MemoryTable breaking = manyRows(3000);
    // Row 1500 is zero-based, so half the rows are produced before the source throws.
    breaking.failAtRow = 1500;
    // A cell over the workbook's 32,767 characters is refused by the library.
    MemoryTable tooLong = manyRows(10);
    // In the error text, the zero-based row 5 and column 1 become row 7 and column 2: one for the
    // title row, and one because the message counts from 1.
    tooLong.rows[5][1].text = QString(40000, u'长');

    struct Case {
        const char *label;
        const MemoryTable *table;
        ExportKind kind;
        const char *message; // in the error text
    };
    const Case cases[] = {
        {"source breaks, csv", &breaking, ExportKind::Csv, "连接中断"},
        {"source breaks, xls", &breaking, ExportKind::Xls, "连接中断"},
        {"string too long, xls", &tooLong, ExportKind::Xls, "第 7 行第 2 列"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QStringLiteral("kept.") + records::extensionFor(c.kind));
        writeFile(file, kOldContent);
        try {
            records::writeExport(*c.table, c.kind, file);
            ADD_FAILURE() << "no error";
        } catch (const std::exception &e) {
            // Any std::exception is accepted here; the test checks that the message names the
            // cause and that the old file is intact.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message))) << e.what();
        }
        EXPECT_EQ(readAll(file), kOldContent);
        EXPECT_EQ(filesIn(dir.path()), QStringList{QFileInfo(file).fileName()});
        QFile::remove(file);
    }
}

TEST_F(ExportTest, UnwritableTargetsAreRefusedWithTheirReason)
{
    // A folder named like the target, with content, must be refused without being touched.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("folder.xls/inside")));
    const QString missingFolder = path(QStringLiteral("no such folder/out.csv"));
    for (const QString &target : {path(QStringLiteral("folder.xls")), missingFolder}) {
        SCOPED_TRACE(target.toStdString());
        try {
            records::writeExport(sampleTable(), ExportKind::Xls, target);
            ADD_FAILURE() << "no error";
        } catch (const records::ExportError &e) {
            // The refusal text names the target in native separators, so the user sees which path
            // failed.
            EXPECT_TRUE(e.text().contains(QDir::toNativeSeparators(target))) << e.what();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("folder.xls/inside"))));
    // Only the folder remains, so neither refusal left a file or a temporary file in the
    // directory.
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("folder.xls")});
}

#ifdef Q_OS_UNIX
// Replacing the target must write through a symbolic link instead of replacing the link with a
// plain file.
TEST_F(ExportTest, ReplacingThroughALinkKeepsTheLink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    writeFile(path(QStringLiteral("real/list.csv")), kOldContent);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real/list.csv")), path(QStringLiteral("list.csv"))));
    ASSERT_EQ(records::writeExport(sampleTable(), ExportKind::Csv, path(QStringLiteral("list.csv"))), ExportOutcome::Written);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("list.csv"))).isSymLink());
    EXPECT_EQ(parseDelimited(QString::fromUtf8(readAll(path(QStringLiteral("real/list.csv"))).mid(3)), u','),
              expectedTexts(sampleTable()));
    // The real folder must hold only the rewritten file, with no temporary file left beside it.
    EXPECT_EQ(filesIn(path(QStringLiteral("real"))), QStringList{QStringLiteral("list.csv")});
}
#endif

#ifdef Q_OS_LINUX
// Writes beyond `bytes` fail as on a full disk, for the whole process, until destroyed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // test process. Only the soft limit is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The old limit and handler are restored, so later writes in the process are unaffected once
    // the limit goes out of scope.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

TEST_F(ExportTest, DiskFullKeepsTheOldFile)
{
    // 50,000 rows are far beyond the 64 KiB limit in each of these kinds, so the write has to fail
    // part way through.
    const MemoryTable table = manyRows(50000); // well over the limit in every kind
    for (ExportKind kind : {ExportKind::Text, ExportKind::Rtf, ExportKind::Xls}) {
        SCOPED_TRACE(records::extensionFor(kind).toStdString());
        const QString file = path(QStringLiteral("kept.") + records::extensionFor(kind));
        writeFile(file, kOldContent);
        bool failed = false;
        {
            // The limit is scoped to this block so that reading, comparing and removing files
            // afterwards work normally.
            FileSizeLimit full(64 * 1024);
            try {
                records::writeExport(table, kind, file);
            } catch (const records::ExportError &) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(readAll(file), kOldContent);
        EXPECT_EQ(filesIn(dir.path()), QStringList{QFileInfo(file).fileName()});
        QFile::remove(file);
    }
}
#endif

// ---- the command, as the operator drives it -----------------------------------

class GridExportTest : public ExportTest {
protected:
    // The progress observer is global, so it is cleared to keep it from reaching later tests.
    void TearDown() override { records::setProgressObserver({}); }

    // The first save dialog recorded by the scripted prompts, or null if none was shown.
    const ScriptedPrompts::Shown *saveDialog() const
    {
        for (const auto &s : prompts.shown)
            if (s.kind == QLatin1String("save"))
                return &s;
        return nullptr;
    }
    // Only the message boxes that were shown, in the order they appeared.
    QList<ScriptedPrompts::Shown> boxes() const
    {
        QList<ScriptedPrompts::Shown> out;
        for (const auto &s : prompts.shown)
            if (s.kind == QLatin1String("message"))
                out << s;
        return out;
    }

    // The parent widget passed to exportGrid for its dialogs and boxes.
    QWidget window;
    ScriptedPrompts prompts;
};

TEST_F(GridExportTest, CancelledSaveDialogWritesNothingAndShowsNothing)
{
    // An empty name from the save dialog stands for the user cancelling it.
    prompts.save(QString(), 5);
    EXPECT_FALSE(records::exportGrid(&window, sampleTable(), QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
    const auto *dialog = saveDialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog's default name, filter list and preselected filter index are part of the
    // command's behaviour.
    EXPECT_EQ(dialog->text, QStringLiteral("file1|文本|*.TXT|CSV|*.CSV|HTLM|*.HTM|RTF|*.RTF|XLS|*.XLS"));
    EXPECT_EQ(dialog->filterIndex, 5);
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

TEST_F(GridExportTest, WritesTheChosenKindAndShowsTheWindowsOwnBox)
{
    struct Case {
        const char *chosen;
        int filter;
        const char *written;
        const char *text;
        const char *caption;
    };
    const Case cases[] = {
        {"file1", 5, "file1.xls", "导出数据成功！", "提示"},
        {"report.txt", 5, "report.txt.xls", "导出数据成功！", "提示！"},
        {"x.xls", 1, "x.xls.txt", "倒出数据成功！", "提示！"},
        {"list.CSV", 2, "list.CSV", "导出数据成功！", "提示"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        // The recorded prompts are cleared per case so `boxes` counts only this case's box.
        prompts.clear();
        prompts.save(path(QString::fromUtf8(c.chosen)), c.filter);
        prompts.expect(QString::fromUtf8(c.text));
        EXPECT_TRUE(records::exportGrid(&window, sampleTable(), QString::fromUtf8(c.text), QString::fromUtf8(c.caption)));
        const QString written = path(QString::fromUtf8(c.written));
        const QByteArray bytes = readAll(written);
        const ExportKind kind = records::kindForFilterIndex(c.filter);
        // The sample gives a workbook of five rows: the title row plus four data rows.
        if (kind == ExportKind::Xls)
            EXPECT_EQ(readSheet(written).size(), 5);
        else
            EXPECT_EQ(parseDelimited(QString::fromUtf8(bytes.mid(3)), kind == ExportKind::Text ? u'\t' : u','),
                      expectedTexts(sampleTable()));
        ASSERT_EQ(boxes().size(), 1);
        // The box shows the text and caption passed by the caller, and the test checks its caption
        // and icon.
        EXPECT_EQ(boxes()[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(boxes()[0].icon, ui::Icon::Information);
    }
    // The name as typed is never created when an extension is added.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("report.txt"))));
}

TEST_F(GridExportTest, AnEmptyGridStillWritesItsTitlesAndSucceeds)
{
    prompts.save(path(QStringLiteral("file1")), 5);
    prompts.expect(QStringLiteral("导出数据成功！"));
    EXPECT_TRUE(records::exportGrid(&window, titlesOnly(), QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
    // A grid with no rows still writes its title row and counts as success.
    EXPECT_EQ(readSheet(path(QStringLiteral("file1.xls"))).size(), 1);
}

// The dialog asked about "file1" only (no such file), so file1.xls is replaced without a question.
TEST_F(GridExportTest, ReplacesTheFileWithTheExtensionWithoutAsking)
{
    writeFile(path(QStringLiteral("file1.xls")), kOldContent);
    prompts.save(path(QStringLiteral("file1")), 5);
    prompts.expect(QStringLiteral("导出数据成功！"));
    EXPECT_TRUE(records::exportGrid(&window, sampleTable(), QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
    EXPECT_EQ(readSheet(path(QStringLiteral("file1.xls"))).size(), 5);
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("file1.xls")});
}

// In the real dialog: a file named as typed is not the one written (the
// kind adds its extension), so the dialog asks nothing about it.
TEST_F(GridExportTest, TheDialogAsksNothingAboutTheNameTyped)
{
    // A file with exactly the typed name exists, but the written file is abc.xls, so the real
    // dialog must not ask to replace abc.
    writeFile(path(QStringLiteral("abc")), kOldContent);
    RealSaveDialog real(prompts, path(QStringLiteral("abc")));
    prompts.expect(QStringLiteral("导出数据成功！"));
    EXPECT_TRUE(records::exportGrid(&window, sampleTable(), QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
    EXPECT_TRUE(real.typedIn);
    EXPECT_EQ(real.asked, QStringList());
    EXPECT_EQ(readAll(path(QStringLiteral("abc"))), kOldContent);
    EXPECT_EQ(readSheet(path(QStringLiteral("abc.xls"))).size(), 5);
}

TEST_F(GridExportTest, AFailureShowsItsErrorAndKeepsTheOldFile)
{
    MemoryTable breaking = manyRows(3000);
    breaking.failAtRow = 2000;
    // A folder named taken.csv makes the name "taken", with csv chosen, a target that cannot be
    // written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    struct Case {
        const char *label;
        const MemoryTable *table;
        const char *chosen;
        const char *inText;
    };
    const MemoryTable sample = sampleTable();
    const Case cases[] = {
        {"source breaks", &breaking, "old.csv", "读取第二页时连接中断"},
        {"target is a folder", &sample, "taken", "taken.csv"},
    };
    writeFile(path(QStringLiteral("old.csv")), kOldContent);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        prompts.clear();
        prompts.save(path(QString::fromUtf8(c.chosen)), 2);
        // Answers the error box so exportGrid can return.
        prompts.answer(ui::Ok);
        EXPECT_FALSE(records::exportGrid(&window, *c.table, QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_EQ(boxes()[0].icon, ui::Icon::Error);
        EXPECT_TRUE(boxes()[0].text.contains(QString::fromUtf8(c.inText))) << boxes()[0].text.toStdString();
    }
    EXPECT_EQ(readAll(path(QStringLiteral("old.csv"))), kOldContent);
    // The failed write kept old.csv as it was and left no temporary file beside it or the folder.
    EXPECT_EQ(filesIn(dir.path()), (QStringList{QStringLiteral("old.csv"), QStringLiteral("taken.csv")}));
}

TEST_F(GridExportTest, AFolderWithoutWriteAccessShowsTheError)
{
#ifdef Q_OS_UNIX
    // Permission bits do not stop the superuser, so the test would not fail the write.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder";
#endif
    const QString locked = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    // Read and execute only: the folder can be listed but no file can be created in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    prompts.save(locked + QStringLiteral("/file1"), 5);
    prompts.answer(ui::Ok);
    EXPECT_FALSE(records::exportGrid(&window, sampleTable(), QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
    // Write access is restored before any assertion can end the test early.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].icon, ui::Icon::Error);
    EXPECT_TRUE(filesIn(locked).isEmpty());
}

TEST_F(GridExportTest, CancelInTheProgressDialogLeavesNoFileAndNoBox)
{
    bool clicked = false;
    // Called with the progress dialog as the export runs. It clicks the dialog's Cancel button
    // once, on the first call where the dialog is visible.
    records::setProgressObserver([&](QProgressDialog *progress) {
        if (clicked || !progress->isVisible())
            return;
        auto *cancel = progress->findChild<QPushButton *>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        clicked = true;
    });
    prompts.save(path(QStringLiteral("big")), 5);
    // 5000 rows keep the export running long enough for the progress dialog to appear.
    EXPECT_FALSE(records::exportGrid(&window, manyRows(5000), QStringLiteral("导出数据成功！"), QStringLiteral("提示")));
    EXPECT_TRUE(clicked) << "the progress dialog never showed";
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

// ---- a long list still arriving --------------------------------------------

class ListExportTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }
};

// "EXCEL" clicked while the member list is still taking its rows in the
// background writes every member, not the rows shown so far.
TEST_F(ListExportTest, TheMemberListExportsRowsStillArriving)
{
    constexpr int kMembers = 100000;
    // A recursive query inserts members M1 through M100000, each with a matching name and points
    // equal to its number.
    dm->ADOConnection1.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                           "INSERT INTO 会员卡信息 (会员卡号, 会员姓名, 积分) SELECT 'M' || i, '会员' || i, i FROM n")
                                .arg(kMembers));
    QWidget *w = windows::open(*mainWindow, "N31");
    ASSERT_TRUE(w);
    // BitBtn4 starts filling the list; the check after it ensures rows are still being loaded in
    // the background when the export begins.
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn4"), Qt::LeftButton);
    ASSERT_FALSE(dm->ADOQuery5.isComplete()) << "the rest is still to come";

    const QString base = dir.filePath(QStringLiteral("members"));
    prompts.save(base, 5);
    prompts.expect(QStringLiteral("导出数据成功！"));
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn6"), Qt::LeftButton);

    const QList<QList<SheetCell>> sheet = readSheet(base + QStringLiteral(".xls"));
    ASSERT_FALSE(sheet.isEmpty());
    // The sheet must hold every member plus the title row, not just the rows loaded when BitBtn6
    // was clicked.
    EXPECT_EQ(sheet.size(), kMembers + 1);
    ASSERT_EQ(sheet[0].value(0).text, QStringLiteral("会员卡号"));
    QSet<QString> cards;
    for (qsizetype r = 1; r < sheet.size(); ++r)
        cards.insert(sheet[r].value(0).text);
    // A set of as many distinct card numbers as members shows that no row was written twice and
    // none was dropped.
    EXPECT_EQ(cards.size(), kMembers);
    EXPECT_TRUE(cards.contains(QStringLiteral("M1")));
    EXPECT_TRUE(cards.contains(QStringLiteral("M%1").arg(kMembers)));
}

} // namespace
