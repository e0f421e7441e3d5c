// An xlsx workbook: the zip archive's parts read as streams through libzip
// and parsed a block at a time by QXmlStreamReader, so that a sheet of any
// length is never held. Only the shared strings and the number formats stay
// in memory.
#include "import/readers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

namespace imp::detail {

namespace {

// Reads the first visible worksheet of an xlsx package and hands it out one non-empty row at a
// time as RowReader rows. The constructor finds the workbook through the package relationships and
// picks the sheet. It then loads the styles' date flags and the shared strings into memory, and
// makes a byte-level pass over the sheet to count rows and collect merged ranges. Only after that
// does it open the sheet a second time for parsing. Each part is an Entry streamed through libzip,
// which XmlPull feeds to QXmlStreamReader a block at a time while carrying the row and column for
// error reports. next() drives startElement and endElement over row, cell, value and inline-text
// elements, and finishCell turns each cell into a Cell.
constexpr qint64 kBlockBytes = 64 * 1024;
// XML may spell a character in up to six bytes (&quot;): past this much fed
// without a token, the token is a cell over the limit or garbage.
constexpr qint64 kMaxTokenBytes = 6 * kMaxCellBytes + kBlockBytes;

const QString kXlsx = QStringLiteral("xlsx");

// An empty detail leaves the generic corrupt-file message as it is.
[[noreturn]] void throwCorrupt(const QString &detail, qint64 row = 0)
{
    QString reason = corruptText(kXlsx);
    if (!detail.isEmpty())
        reason += QStringLiteral("（%1）").arg(detail);
    throw ReadError(reason, row);
}

class Archive {
public:
    // On failure zip_open only gives a numeric code, which is turned into libzip's message through
    // a temporary zip_error_t that is released before throwing.
    explicit Archive(const QString &path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString detail = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            throwCorrupt(detail);
        }
    }
    // zip_discard closes the read-only archive without writing anything back.
    ~Archive() { zip_discard(m_zip); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // No lookup flags are passed, so part names must match exactly, case included.
    bool has(const QString &name) const { return zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0; }
    zip_t *zip() const { return m_zip; }

private:
    zip_t *m_zip = nullptr;
};

// One part of the archive, read a block at a time.
class Entry {
public:
    // The uncompressed size is kept only for progress. When the stat fails or gives no size, it
    // stays -1 and progress() reports 0.
    Entry(const Archive &archive, const QString &name) : m_name(name)
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(archive.zip(), n.constData(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            m_size = qint64(st.size);
        m_file = zip_fopen(archive.zip(), n.constData(), 0);
        if (!m_file)
            throwCorrupt(QStringLiteral("%1：%2").arg(name, QString::fromUtf8(zip_strerror(archive.zip()))));
    }
    ~Entry() { zip_fclose(m_file); }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

    // 0 at the end.
    qint64 read(char *buffer, qint64 size, qint64 row = 0)
    {
        const zip_int64_t n = zip_fread(m_file, buffer, zip_uint64_t(size));
        if (n < 0)
            throwCorrupt(QStringLiteral("%1：%2").arg(m_name, QString::fromUtf8(zip_file_strerror(m_file))), row);
        // m_read accumulates over all calls, so the limit applies to the whole inflated part, not
        // to each block.
        m_read += n;
        // A part that inflates past the largest file we take is a zip bomb.
        if (m_read >= kMaxFileBytes)
            throwCorrupt(QStringLiteral("%1 解压后过大").arg(m_name), row);
        return n;
    }
    qint64 done() const { return m_read; }
    qint64 size() const { return m_size; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    zip_file_t *m_file = nullptr;
    qint64 m_size = -1;
    qint64 m_read = 0;
};

// A part's XML as tokens, fed to the parser a block at a time.
class XmlPull {
public:
    XmlPull(const Archive &archive, const QString &name, const std::atomic<bool> *cancel)
        : m_entry(archive, name), m_cancel(cancel)
    {
    }

    // Returns the next token, feeding another block whenever the parser stops only for want of
    // data. Any other parse error, or running short after the part has ended, is reported with the
    // part name and the XML line.
    QXmlStreamReader::TokenType next()
    {
        // Held no longer than the element: the parser reuses its own list.
        m_attributes.clear();
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t != QXmlStreamReader::Invalid) {
                // Any token resets the count of bytes fed since the last one, which feed()
                // compares against kMaxTokenBytes.
                m_sinceToken = 0;
                if (t == QXmlStreamReader::StartElement)
                    m_attributes = m_xml.attributes();
                return t;
            }
            if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_atEnd) {
                throwCorrupt(QStringLiteral("%1 第 %2 行：%3")
                                 .arg(m_entry.name())
                                 .arg(m_xml.lineNumber())
                                 .arg(m_xml.errorString()),
                             row);
            }
            feed();
        }
    }

    // An attribute of the element just started, by its name without prefix.
    QStringView attribute(QStringView localName) const
    {
        // Only the local name is compared, so r:id is found as "id". The first match wins, and a
        // missing attribute gives an empty view.
        for (const QXmlStreamAttribute &a : m_attributes) {
            if (a.name() == localName)
                return a.value();
        }
        return {};
    }

    QStringView name() const { return m_xml.name(); }
    QStringView text() const { return m_xml.text(); }
    // This is the share of the part's uncompressed bytes inflated so far, capped at 1. It measures
    // bytes fed, not bytes parsed.
    double progress() const
    {
        return m_entry.size() > 0 ? std::min(1.0, double(m_entry.done()) / double(m_entry.size())) : 0.0;
    }

    // Where a failure is reported: the sheet row being read, and the cell.
    qint64 row = 0;
    // -1 means no cell is open. In that state feed() reports an overlong token as corrupt content
    // rather than as an oversized cell.
    int column = -1;

private:
    void feed()
    {
        checkCancel(m_cancel);
        // QByteArray(buffer, n) copies the bytes, so the stack block can be dropped after addData.
        char buffer[kBlockBytes];
        const qint64 n = m_entry.read(buffer, kBlockBytes, row);
        // Zero bytes only marks the end. The parser's next Invalid token then becomes an error in
        // next().
        if (n == 0) {
            m_atEnd = true;
            return;
        }
        m_xml.addData(QByteArray(buffer, n));
        m_sinceToken += n;
        if (m_sinceToken > kMaxTokenBytes) {
            if (column >= 0)
                throw ReadError(QStringLiteral("单元格超过 1 MB，无法导入。"), row, column);
            throwCorrupt(QStringLiteral("%1 中有一段过长的内容").arg(m_entry.name()), row);
        }
    }

    Entry m_entry;
    const std::atomic<bool> *m_cancel;
    QXmlStreamReader m_xml;
    QXmlStreamAttributes m_attributes;
    bool m_atEnd = false;
    qint64 m_sinceToken = 0;
};

// "C7" -> column 2, row 7; a column past the sheet's width comes out as a
// large number, never as an overflow.
bool parseRef(QStringView ref, int *column, qint64 *row)
{
    // Letters form a base-26 number with A as 1, so "AB12" gives 1*26+2 = 28, which is column 27,
    // row 12. Lower-case letters are accepted. The clamp is 1 << 24 = 16,777,216.
    qsizetype i = 0;
    qint64 col = 0;
    for (; i < ref.size(); ++i) {
        const char16_t u = QChar::toUpper(ref[i].unicode());
        if (u < u'A' || u > u'Z')
            break;
        col = std::min<qint64>(col * 26 + (u - u'A' + 1), 1 << 24);
    }
    // A reference with no leading letters has no column. With a null row pointer, the digits after
    // the letters are not checked at all.
    if (i == 0)
        return false;
    bool ok = true;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (row) {
        if (!ok || r < 1)
            return false;
        *row = r;
    }
    *column = int(col - 1);
    return true;
}

// Where a relationship's target lies in the archive, from the part that names it.
QString resolveTarget(const QString &fromPart, QStringView target)
{
    // A leading slash means a path from the package root: "/xl/styles.xml" gives "xl/styles.xml".
    // Otherwise the target is relative to the naming part's folder, so from "xl/workbook.xml" the
    // target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml". cleanPath folds any "../".
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1).toString());
    const qsizetype slash = fromPart.lastIndexOf(u'/');
    return QDir::cleanPath((slash >= 0 ? fromPart.left(slash + 1) : QString()) + target.toString());
}

// The relationships file sits in a _rels folder beside the part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". An empty part gives "_rels/.rels", which holds the package root's
// relationships.
QString relsOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship {
    QString type; // the last segment of the type URI: "worksheet", "styles", ...
    QString target;
};

// Maps each relationship Id to its kind and archive path. External targets are dropped, a part
// without a rels file yields an empty map, and a repeated Id keeps the later entry. The parser
// gets no cancel flag.
QHash<QString, Relationship> readRels(const Archive &archive, const QString &part)
{
    QHash<QString, Relationship> rels;
    const QString name = relsOf(part);
    if (!archive.has(name))
        return rels;
    XmlPull x(archive, name, nullptr);
    for (QXmlStreamReader::TokenType t; (t = x.next()) != QXmlStreamReader::EndDocument;) {
        if (t != QXmlStreamReader::StartElement || x.name() != u"Relationship" ||
            x.attribute(u"TargetMode") == u"External")
            continue;
        const QStringView type = x.attribute(u"Type");
        rels.insert(x.attribute(u"Id").toString(),
                    {type.mid(type.lastIndexOf(u'/') + 1).toString(), resolveTarget(part, x.attribute(u"Target"))});
    }
    return rels;
}

// The workbook part that the package's root relationships name.
QString workbookPart(const Archive &archive)
{
    // Only an officeDocument target that exists in the archive is accepted. When none does, the
    // usual path is tried, and an empty result means the zip holds no workbook.
    const QHash<QString, Relationship> root = readRels(archive, QString());
    for (const Relationship &r : root) {
        if (r.type == u"officeDocument" && archive.has(r.target))
            return r.target;
    }
    const QString usual = QStringLiteral("xl/workbook.xml");
    return archive.has(usual) ? usual : QString();
}

// Shared strings and rich text keep their text in <t>, apart from the
// phonetic guide (<rPh>) above East Asian text.
struct TextCollector {
    // inPhonetic is a depth count. A <t> is ignored while any <rPh> is open, and inT is only set
    // outside one.
    bool inT = false;
    int inPhonetic = 0;
    void start(QStringView name)
    {
        if (name == u"rPh")
            ++inPhonetic;
        else if (name == u"t" && inPhonetic == 0)
            inT = true;
    }
    void end(QStringView name)
    {
        if (name == u"rPh")
            --inPhonetic;
        else if (name == u"t")
            inT = false;
    }
};

// Text in SpreadsheetML spells some characters as _xHHHH_ (_x000D_ for a
// carriage return, _x005F_ for the underscore itself).
QString unescapeText(QString text)
{
    // Without "_x" the text is returned untouched. Otherwise a run is decoded only when
    // underscores sit six apart around x and four hex digits: "a_x000D_b" becomes a, carriage
    // return, b. A run whose four characters are not hex is copied as it stands.
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// True when a date or time letter appears outside quoted literals, escapes and bracketed sections.
// "yyyy-mm-dd" is a date and "0.00" is not. "[Red]0" is not a date either, because the bracketed
// part is skipped and its d is never seen.
bool isDateCode(QStringView code)
{
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].unicode();
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // an escaped, spacing or fill character
        } else if (c == u'[') {
            while (i < code.size() && code[i] != u']')
                ++i;
        } else if (QStringView(u"yYmMdDhHsS").contains(QChar(c))) {
            return true;
        }
    }
    return false;
}

bool isDateFormatId(int id)
{
    // 14-22 and 45-47 everywhere; 27-36 and 50-58 are the dates and times of
    // the Chinese (and other East Asian) Excel.
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// For each cell style (s="..."): whether its number format shows a date.
std::vector<bool> readDateStyles(const Archive &archive, const QString &part, const std::atomic<bool> *cancel)
{
    // Custom codes and the cellXfs order are gathered first and resolved only at the end, so the
    // order of those sections in the part does not matter. Entry i answers for s="i". With no
    // styles part the vector is empty, and finishCell then treats every number as a plain number.
    std::vector<bool> dates;
    if (part.isEmpty() || !archive.has(part))
        return dates;
    QHash<int, bool> customDate;
    std::vector<int> formats;
    XmlPull x(archive, part, cancel);
    bool inCellXfs = false;
    for (QXmlStreamReader::TokenType t; (t = x.next()) != QXmlStreamReader::EndDocument;) {
        if (t == QXmlStreamReader::StartElement) {
            // A custom numFmt code overrides the built-in meaning of the same id. Only xf elements
            // inside cellXfs are counted, so the ones in other sections do not shift the indices.
            if (x.name() == u"numFmt")
                customDate.insert(x.attribute(u"numFmtId").toInt(), isDateCode(x.attribute(u"formatCode")));
            else if (x.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && x.name() == u"xf")
                formats.push_back(x.attribute(u"numFmtId").toInt());
        } else if (t == QXmlStreamReader::EndElement && x.name() == u"cellXfs") {
            // Closing cellXfs stops the collection, so any xf elements after it are ignored.
            inCellXfs = false;
        }
    }
    for (const int id : formats)
        dates.push_back(customDate.contains(id) ? customDate.value(id) : isDateFormatId(id));
    return dates;
}

struct SharedStrings {
    std::vector<QString> text;
    std::vector<bool> tooLong; // held empty: the cell that uses one is refused
};

// Strings are indexed by the order of their <si> elements, which is what a cell's value refers to.
// tooLong runs in parallel with text, one flag per entry.
SharedStrings readSharedStrings(const Archive &archive, const QString &part, const std::atomic<bool> *cancel)
{
    SharedStrings sst;
    if (part.isEmpty() || !archive.has(part))
        return sst;
    XmlPull x(archive, part, cancel);
    TextCollector collect;
    QString current;
    bool tooLong = false;
    for (QXmlStreamReader::TokenType t; (t = x.next()) != QXmlStreamReader::EndDocument;) {
        if (t == QXmlStreamReader::StartElement) {
            if (x.name() == u"sst") // a hint only: never trusted past a few million
                sst.text.reserve(std::min<size_t>(x.attribute(u"uniqueCount").toUInt(), 1 << 22));
            if (x.name() == u"si") {
                current.clear();
                tooLong = false;
            }
            collect.start(x.name());
        } else if (t == QXmlStreamReader::Characters && collect.inT && !tooLong) {
            // Only text inside <t> and outside phonetic runs is gathered. Once an entry is too
            // long, its later text is no longer appended.
            current += x.text();
            if (current.size() > kMaxCellBytes) { // characters: at least as many bytes
                tooLong = true;
                current = QString();
            }
        } else if (t == QXmlStreamReader::EndElement) {
            collect.end(x.name());
            if (x.name() == u"si") {
                // Checked again in UTF-8 after unescaping, since a string under the limit in
                // UTF-16 units can still exceed it in bytes.
                current = unescapeText(current);
                tooLong = tooLong || utf8Size(current) > kMaxCellBytes;
                // An entry is pushed even when it is too long, so the indices of all later strings
                // stay aligned.
                sst.text.push_back(tooLong ? QString() : current);
                sst.tooLong.push_back(tooLong);
            }
        }
    }
    return sst;
}

// Columns are 0-based and rows 1-based, as parseRef gives them. The ref text is kept for the error
// message.
struct MergedRange {
    int firstColumn, lastColumn;
    qint64 firstRow, lastRow;
    QString ref;
};

struct SheetScan {
    qint64 rows = 0;
    std::vector<MergedRange> merges;
};

// A quick pass over the sheet's bytes, before its rows are read: the merged
// cells come after the rows, yet a merge in the data must be refused before
// the first data row. Tags are found by their '<' (never found in text, where
// XML escapes it) without parsing the rest; the rows are counted on the way.
SheetScan scanSheet(const Archive &archive, const QString &part, const std::atomic<bool> *cancel)
{
    SheetScan scan;
    Entry entry(archive, part);
    QByteArray data;
    std::vector<char> buffer(kBlockBytes);
    // Tag names are read over these ASCII characters. In "</row>" the '/' follows '<', so the name
    // is empty and the closing tag is not counted.
    auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
               c == '-' || c == '.';
    };
    for (;;) {
        checkCancel(cancel);
        const qint64 n = entry.read(buffer.data(), kBlockBytes);
        if (n == 0)
            break;
        data.append(buffer.data(), n);
        const char *begin = data.constData();
        const char *end = begin + data.size();
        const char *keepFrom = end; // an unfinished tag waits for the next block
        for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p))));) {
            const char *name = p + 1;
            const char *q = name;
            while (q < end && isNameChar(*q))
                ++q;
            // The name runs to the end of the buffer, so the tag may continue in the next block:
            // keep everything from its '<'.
            if (q == end) {
                keepFrom = p;
                break;
            }
            const char *colon = static_cast<const char *>(std::memchr(name, ':', size_t(q - name)));
            // The prefix is dropped, so "x:row" counts like "row". "rowBreaks" and "mergeCells"
            // are different names and match neither case.
            const std::string_view local(colon ? colon + 1 : name, size_t(q - (colon ? colon + 1 : name)));
            if (local == "row") {
                ++scan.rows;
            } else if (local == "mergeCell") {
                // A mergeCell tag is read only once its closing '>' is in the buffer.
                const char *close = static_cast<const char *>(std::memchr(q, '>', size_t(end - q)));
                if (!close) {
                    keepFrom = p;
                    break;
                }
                const QString tag = QString::fromUtf8(q, close - q);
                // ref="A1:C1" among the attributes
                qsizetype at = 0;
                // ref must begin the attribute, after a space or a prefix colon, and be followed
                // by optional spaces and '='. That way a name such as "xref" is passed over. The
                // first quoted value found ends the search.
                while ((at = tag.indexOf(QStringLiteral("ref"), at)) >= 0) {
                    const bool starts = at == 0 || tag[at - 1].isSpace() || tag[at - 1] == u':';
                    qsizetype v = at + 3;
                    while (v < tag.size() && tag[v].isSpace())
                        ++v;
                    if (starts && v < tag.size() && tag[v] == u'=') {
                        ++v;
                        while (v < tag.size() && tag[v].isSpace())
                            ++v;
                        if (v < tag.size() && (tag[v] == u'"' || tag[v] == u'\'')) {
                            const qsizetype stop = tag.indexOf(tag[v], v + 1);
                            // An unclosed quote takes the rest of the tag. "A1:C1" splits into two
                            // ends, and a single-cell ref such as "B2" serves as both. A range
                            // whose ends do not parse is dropped.
                            const QString ref = tag.mid(v + 1, stop < 0 ? -1 : stop - v - 1);
                            const QStringList ends = ref.split(u':');
                            MergedRange m{};
                            m.ref = ref;
                            if (parseRef(ends.front(), &m.firstColumn, &m.firstRow) &&
                                parseRef(ends.back(), &m.lastColumn, &m.lastRow)) {
                                scan.merges.push_back(m);
                            }
                            break;
                        }
                    }
                    at += 3;
                }
            }
            p = q;
        }
        // Keep at most one unfinished tag; a name or merge tag longer than a
        // block is not one we look for.
        if (keepFrom < end && end - keepFrom < kBlockBytes)
            data.remove(0, keepFrom - begin);
        else
            data.clear();
    }
    // Sorted by top-left cell in reading order, so checkMerges reports the first offending range
    // in that order.
    std::sort(scan.merges.begin(), scan.merges.end(), [](const MergedRange &a, const MergedRange &b) {
        return std::tie(a.firstRow, a.firstColumn) < std::tie(b.firstRow, b.firstColumn);
    });
    return scan;
}

// m_archive is declared before m_sheet, so the stream is destroyed before the archive it reads
// from. The fields after m_sheet are parse state that next() carries from one call to the next.
class XlsxReader : public RowReader {
public:
    XlsxReader(const QString &path, const std::atomic<bool> *cancel) : m_archive(path), m_cancel(cancel)
    {
        // A zip with no workbook part is reported as the wrong kind of file.
        const QString workbook = workbookPart(m_archive);
        if (workbook.isEmpty())
            throw ReadError(notAKindText());
        const QHash<QString, Relationship> rels = readRels(m_archive, workbook);

        // The first worksheet the user sees: hidden sheets and chart sheets
        // are passed over while a visible worksheet follows.
        QString sheet, firstHidden;
        bool anySheet = false;
        {
            XmlPull x(m_archive, workbook, cancel);
            for (QXmlStreamReader::TokenType t; (t = x.next()) != QXmlStreamReader::EndDocument;) {
                if (t != QXmlStreamReader::StartElement)
                    continue;
                if (x.name() == u"workbookPr") {
                    const QStringView d = x.attribute(u"date1904");
                    // Either spelling of true selects the 1904 date system, which finishCell then
                    // applies.
                    m_date1904 = d == u"1" || d == u"true";
                } else if (x.name() == u"sheet" && sheet.isEmpty()) {
                    // Once a visible sheet is chosen, later sheet elements are skipped. anySheet
                    // only records that one was seen.
                    anySheet = true;
                    // An id with no relationship gives a default Relationship, whose empty type
                    // fails the worksheet check, and chart sheets fail it too.
                    const Relationship r = rels.value(x.attribute(u"id").toString());
                    if (r.type != u"worksheet" || !m_archive.has(r.target))
                        continue;
                    if (x.attribute(u"state").isEmpty() || x.attribute(u"state") == u"visible")
                        sheet = r.target;
                    else if (firstHidden.isEmpty())
                        firstHidden = r.target;
                }
            }
        }
        if (!anySheet)
            throwCorrupt(QStringLiteral("工作簿里没有工作表"));
        // With no visible worksheet, the first hidden one is used. If there is none, every sheet
        // was a chart sheet or had no target in the archive.
        if (sheet.isEmpty())
            sheet = firstHidden;
        if (sheet.isEmpty())
            throwCorrupt(QStringLiteral("找不到工作表"));

        QString styles, strings;
        // Both parts are found through the workbook's relationships. Either may be absent, leaving
        // its path empty, which both readers treat as no part.
        for (const Relationship &r : rels) {
            if (r.type == u"styles")
                styles = r.target;
            else if (r.type == u"sharedStrings")
                strings = r.target;
        }
        // Styles, strings and the scan all finish before m_sheet opens, so the merges are known
        // before the title row. The sheet is therefore inflated twice.
        m_dateStyles = readDateStyles(m_archive, styles, cancel);
        m_strings = readSharedStrings(m_archive, strings, cancel);
        SheetScan scan = scanSheet(m_archive, sheet, cancel);
        // The count includes rows without values, so it can exceed the number of rows next()
        // returns.
        m_rows = scan.rows;
        m_merges = std::move(scan.merges);
        m_sheet = std::make_unique<XmlPull>(m_archive, sheet, cancel);
    }

    // Pulls tokens until a row with at least one value ends or the sheet data is over. All state
    // lives in members, so each call picks up where the last one stopped.
    bool next(Row &row) override
    {
        checkCancel(m_cancel);
        XmlPull &x = *m_sheet;
        while (!m_done) {
            switch (x.next()) {
            case QXmlStreamReader::StartElement:
                startElement(x);
                break;
            case QXmlStreamReader::Characters:
                // Text inside <f> is ignored, because m_collect stays None there.
                if (m_collect == Collect::Value || (m_collect == Collect::Inline && m_inline.inT)) {
                    m_text += x.text();
                    if (m_text.size() > kMaxCellBytes)
                        throw ReadError(QStringLiteral("单元格超过 1 MB，无法导入。"), m_row, m_column);
                }
                break;
            case QXmlStreamReader::EndElement:
                if (endElement(x, row))
                    return true;
                break;
            // Reached only when the document ends without a closing sheetData.
            case QXmlStreamReader::EndDocument:
                m_done = true;
                break;
            default:
                break;
            }
        }
        return false;
    }

    double progress() const override { return m_done ? 1.0 : m_sheet->progress(); }
    qint64 totalRows() const override { return m_rows; }

private:
    // Tells which text is being gathered: none, a <v> value, or an inline <is> string.
    enum class Collect { None, Value, Inline };
    // The cell's t="...": n (or none), s, inlineStr and str, b, e, d.
    enum class Type { Number, Shared, Text, Boolean, Error, Date };

    void startElement(XmlPull &x)
    {
        const QStringView name = x.name();
        if (name == u"row") {
            const QStringView r = x.attribute(u"r");
            bool ok = true;
            // A row without r follows the previous one, so after r="3" the next unnumbered row is
            // 4. A number that fails to parse, or is below 1, is corrupt.
            m_row = r.isEmpty() ? m_row + 1 : r.toLongLong(&ok);
            if (!ok || m_row < 1)
                throwCorrupt(QStringLiteral("行号 %1 无效").arg(r.toString()), m_row);
            // A new row starts with no cells and the cursor before column A, so an unnumbered
            // first cell lands in column 0.
            m_cells.clear();
            m_column = -1;
            x.row = m_row;
        } else if (name == u"c") {
            const QStringView r = x.attribute(u"r");
            // With r present only the column is taken from it; the row always comes from the
            // enclosing <row>.
            if (r.isEmpty())
                ++m_column;
            else if (!parseRef(r, &m_column, nullptr))
                throwCorrupt(QStringLiteral("单元格位置 %1 无效").arg(r.toString()), m_row);
            const QStringView t = x.attribute(u"t");
            // Any unrecognised t value is read as text.
            m_type = t.isEmpty() || t == u"n" ? Type::Number
                     : t == u"s"              ? Type::Shared
                     : t == u"inlineStr" || t == u"str" ? Type::Text
                     : t == u"b"              ? Type::Boolean
                     : t == u"e"              ? Type::Error
                     : t == u"d"              ? Type::Date
                                              : Type::Text;
            const QStringView s = x.attribute(u"s");
            // s indexes m_dateStyles. A missing s is style 0, and text that fails toInt also gives
            // 0.
            m_style = s.isEmpty() ? 0 : s.toInt();
            m_hasFormula = m_hasValue = false;
            m_text.resize(0);
            m_collect = Collect::None;
            m_inline = {};
            x.column = m_column;
        } else if (name == u"v") {
            m_hasValue = true;
            m_text.resize(0);
            m_collect = Collect::Value;
        } else if (name == u"f") {
            // Only the presence of a formula is kept, so that finishCell can refuse a formula that
            // has no stored value.
            m_hasFormula = true;
        } else if (name == u"is") {
            // An <is> counts as a value even when no <t> follows. Its empty text is then dropped
            // by finishCell.
            m_hasValue = true;
            m_collect = Collect::Inline;
        } else if (m_collect == Collect::Inline) {
            m_inline.start(name);
        }
    }

    // True when a row with a value has ended: it is in `row`.
    bool endElement(XmlPull &x, Row &row)
    {
        const QStringView name = x.name();
        if (name == u"c") {
            // Resetting the column means an overlong token between cells is reported as corrupt
            // content, not as an oversized cell.
            finishCell();
            x.column = -1;
        } else if (name == u"v" || name == u"is") {
            m_collect = Collect::None;
        } else if (m_collect == Collect::Inline) {
            m_inline.end(name);
        } else if (name == u"row") {
            if (m_cells.empty())
                return false; // an empty row only counts for the numbering
            // The first row with values is taken as the title row, and the merge check runs once,
            // before that row is handed out.
            if (!m_titleSeen) {
                m_titleSeen = true;
                checkMerges();
            }
            row.number = m_row;
            // swap hands the cells over without copying. m_cells then drops whatever row.cells
            // held before.
            row.cells.swap(m_cells);
            m_cells.clear();
            return true;
        } else if (name == u"sheetData") {
            // Nothing after sheetData is parsed, including the mergeCells section that scanSheet
            // has already read.
            m_done = true;
        }
        return false;
    }

    // Merged cells above or in the title row are decoration; any below it
    // would leave data rows with empty cells that the file shows filled.
    void checkMerges() const
    {
        for (const MergedRange &m : m_merges) {
            // With title row 1, B1:D1 passes. A1:A3 fails and is reported at row 2, column 0, its
            // first row below the title.
            if (m.lastRow > m_row) {
                throw ReadError(QStringLiteral("有合并单元格 %1，无法导入，请先取消合并。").arg(m.ref),
                                std::max(m.firstRow, m_row + 1), m.firstColumn);
            }
        }
    }

    void finishCell()
    {
        // A formula with no <v> has no stored result to import.
        if (m_hasFormula && !m_hasValue)
            throw ReadError(QStringLiteral("公式没有保存计算结果，请用 Excel 打开并保存后再导入。"), m_row, m_column);
        Cell cell;
        if (m_type == Type::Shared) {
            // A shared-string cell without <v> is blank and adds nothing.
            if (!m_hasValue)
                return;
            bool ok = false;
            // The index is checked against the table, so a workbook with no shared strings part
            // fails on its first cell of this type.
            const qsizetype index = m_text.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || size_t(index) >= m_strings.text.size())
                throwCorrupt(QStringLiteral("%1 引用了不存在的共享字符串").arg(columnName(m_column) + QString::number(m_row)), m_row);
            if (m_strings.tooLong[size_t(index)])
                throw ReadError(QStringLiteral("单元格超过 1 MB，无法导入。"), m_row, m_column);
            cell.text = m_strings.text[size_t(index)];
            cell.kind = Cell::Kind::Text;
        } else if (m_type == Type::Text) {
            cell.text = unescapeText(m_text);
            cell.kind = Cell::Kind::Text;
        } else if (m_type == Type::Boolean) {
            const QString v = m_text.trimmed();
            if (v.isEmpty())
                return;
            cell.kind = Cell::Kind::Boolean;
            // Anything other than 1 or "true", in any case, reads as false.
            cell.number = v == u"1" || v.compare(u"true", Qt::CaseInsensitive) == 0 ? 1 : 0;
            cell.text = cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (m_type == Type::Error) {
            throw ReadError(QStringLiteral("单元格是错误值 %1，请改正后再导入。").arg(m_text.trimmed()), m_row, m_column);
        } else if (m_type == Type::Date) {
            // t="d" holds the date as text, which serialFromText turns into a serial. An empty
            // value is a blank cell; any other unreadable text is corrupt.
            const std::optional<double> serial = serialFromText(m_text.trimmed());
            if (!serial) {
                if (m_text.trimmed().isEmpty())
                    return;
                throwCorrupt(QStringLiteral("%1 的日期 %2 无效").arg(columnName(m_column) + QString::number(m_row), m_text), m_row);
            }
            cell.kind = Cell::Kind::Date;
            cell.number = *serial;
            cell.text = serialText(*serial);
        } else {
            const QString v = m_text.trimmed();
            if (v.isEmpty())
                return;
            bool ok = false;
            const double value = v.toDouble(&ok);
            if (!ok)
                throwCorrupt(QStringLiteral("%1 的数值 %2 无效").arg(columnName(m_column) + QString::number(m_row), v), m_row);
            // Dates count from 1904-01-01 in a workbook made so (Excel on old Macs).
            const double serial = m_date1904 ? value + 1462 : value;
            // A style index past the table, or a missing styles part, means not a date. In a 1904
            // workbook, the value 0 with a date style becomes serial 1462 and is a Date if
            // isDateSerial accepts it.
            const bool date = m_style >= 0 && size_t(m_style) < m_dateStyles.size() && m_dateStyles[size_t(m_style)];
            if (date && isDateSerial(serial)) {
                cell.kind = Cell::Kind::Date;
                cell.number = serial;
                cell.text = serialText(serial);
            } else {
                cell.kind = Cell::Kind::Number;
                // A plain number keeps its value unshifted, since the 1904 offset only applies to
                // dates.
                cell.number = value;
                cell.text = numberText(value);
            }
        }
        // Cells whose text comes out empty, such as an empty inline string, add nothing to the
        // row.
        if (cell.text.isEmpty())
            return;
        checkColumn(m_row, m_column);
        checkCellSize(cell.text, m_row, m_column);
        // Columns may arrive with gaps, and the vector grows to the column's index so each cell
        // keeps its position. A later cell in the same column replaces the earlier one.
        if (size_t(m_column) >= m_cells.size())
            m_cells.resize(size_t(m_column) + 1);
        m_cells[size_t(m_column)] = std::move(cell);
    }

    Archive m_archive;
    const std::atomic<bool> *m_cancel;
    bool m_date1904 = false;
    std::vector<bool> m_dateStyles;
    SharedStrings m_strings;
    std::vector<MergedRange> m_merges;
    qint64 m_rows = -1;
    std::unique_ptr<XmlPull> m_sheet;

    bool m_done = false;
    // Set once the title row, the first row with values, has been handed out.
    bool m_titleSeen = false;
    qint64 m_row = 0;
    std::vector<Cell> m_cells;
    // The current cell's 0-based column, or -1 before the first cell of a row.
    int m_column = -1;
    Type m_type = Type::Number;
    int m_style = 0;
    bool m_hasFormula = false;
    bool m_hasValue = false;
    Collect m_collect = Collect::None;
    TextCollector m_inline;
    QString m_text;
};

} // namespace

// A file that libzip cannot open raises ReadError through Archive instead of returning false.
bool isWorkbookZip(const QString &path)
{
    const Archive archive(path);
    return !workbookPart(archive).isEmpty();
}

// All setup, including the sheet scan, runs here, so an unreadable file fails at this call.
std::unique_ptr<RowReader> openXlsx(const QString &path, const std::atomic<bool> *cancel)
{
    return std::make_unique<XlsxReader>(path, cancel);
}

} // namespace imp::detail
