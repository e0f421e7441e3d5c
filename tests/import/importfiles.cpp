/*
 * Builds import files at run time for reader cases: raw bytes written to disk, xlsx packages
 * zipped from XML parts put together by string concatenation, and xls workbooks written record by
 * record and wrapped in a compound file. xlsxParts, sheetXml and stylesXml return bytes that
 * writeZip stores. xlsWorkbook lays out a globals stream followed by one sheet stream, and
 * compoundFile then wraps that stream. readAll, texts and readError run the real reader over such
 * files, so rows and thrown errors can be compared.
 */
#include "tests/import/importfiles.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace importfiles {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed open and a short write both throw, so a fixture that cannot be written stops the
    // caller.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void writeZip(const QString &path, const Parts &parts)
{
    // The old file is removed first; ZIP_TRUNCATE also discards any content zip_open finds.
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        throw std::runtime_error("zip_open failed");
    for (const auto &[name, bytes] : parts) {
        // libzip reads the buffer at zip_close: it is copied here.
        void *copy = std::malloc(size_t(std::max<qsizetype>(bytes.size(), 1)));
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
        // The last argument 1 hands the copy to libzip, which frees it.
        zip_source_t *s = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
        // Names are stored as UTF-8 and flagged so, which non-ASCII part names need.
        if (!s || zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    // The parts are written only here, so errors in them show up at close.
    if (zip_close(z) != 0)
        throw std::runtime_error("zip_close failed");
}

std::vector<imp::Row> readAll(const QString &path, const imp::ReadOptions &options)
{
    std::vector<imp::Row> rows;
    // Opening can throw imp::ReadError, which passes out of readAll.
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(path, options);
    // One Row is reused for every call to next and copied into the vector each time; the loop ends
    // when next returns false.
    for (imp::Row row; reader->next(row);)
        rows.push_back(row);
    return rows;
}

QStringList texts(const imp::Row &row)
{
    QStringList t;
    for (const imp::Cell &c : row.cells)
        t.append(c.text);
    // Only trailing empties go: cells a, "", b, "", "" give a, "", b.
    while (!t.isEmpty() && t.back().isEmpty())
        t.removeLast();
    return t;
}

imp::ReadError readError(const QString &path, const imp::ReadOptions &options)
{
    try {
        readAll(path, options);
    } catch (const imp::ReadError &e) {
        // Only imp::ReadError is caught; any other exception reaches the caller.
        return e;
    }
    return imp::ReadError(QStringLiteral("（没有出错）"));
}

Parts xlsxParts(const Workbook &w)
{
    // Content types cover rels and xml by extension and override only the workbook and the first
    // sheet.
    QByteArray types = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>)";
    QByteArray rootRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";
    // workbookPr goes in verbatim before the sheet list, so an empty one adds nothing; the single
    // sheet is named 会员 and linked as rId1.
    QByteArray workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
                          w.workbookPr + R"(<sheets><sheet name="会员" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    QByteArray rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
    // The shared strings and styles relationships, and their parts below, are added only when
    // given, so workbooks without them can be built.
    if (!w.sharedStrings.isEmpty())
        rels += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    if (!w.styles.isEmpty())
        rels += R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="/xl/styles.xml"/>)";
    rels += "</Relationships>";

    Parts parts = {{QStringLiteral("[Content_Types].xml"), types},
                   {QStringLiteral("_rels/.rels"), rootRels},
                   {QStringLiteral("xl/workbook.xml"), workbook},
                   {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                   {QStringLiteral("xl/worksheets/sheet1.xml"), w.sheet}};
    if (!w.sharedStrings.isEmpty())
        parts.push_back({QStringLiteral("xl/sharedStrings.xml"), w.sharedStrings});
    if (!w.styles.isEmpty())
        parts.push_back({QStringLiteral("xl/styles.xml"), w.styles});
    return parts;
}

QByteArray sheetXml(const QByteArray &rows, const QByteArray &afterData)
{
    // The dimension is fixed at A1:C3 whatever the rows hold; afterData follows sheetData inside
    // the worksheet.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:C3"/><sheetData>)" +
           rows + "</sheetData>" + afterData + "</worksheet>";
}

QByteArray stylesXml(const std::vector<int> &cellFormats, const std::vector<std::pair<int, QString>> &custom)
{
    QByteArray x = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    if (!custom.empty()) {
        x += "<numFmts count=\"" + QByteArray::number(qsizetype(custom.size())) + "\">";
        for (const auto &[id, code] : custom) {
            // Codes are HTML-escaped so quotes and ampersands stay inside the attribute.
            x += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"" +
                 code.toHtmlEscaped().toUtf8() + "\"/>";
        }
        x += "</numFmts>";
    }
    // A style in cellStyleXfs has a date format: only cellXfs count for cells.
    x += R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs><cellXfs>)";
    // Each id becomes one xf in order, so a cell with s="n" gets the n-th id; each points at the
    // single cellStyleXfs entry, and no count attribute is written.
    for (const int id : cellFormats)
        x += "<xf numFmtId=\"" + QByteArray::number(id) + "\" xfId=\"0\"/>";
    x += "</cellXfs></styleSheet>";
    return x;
}

// --- xls --------------------------------------------------------------------

namespace {

// All integers go out little-endian, the byte order BIFF8 and compound files use.
void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void putDouble(QByteArray &b, double v)
{
    // The double's bits are copied into a 64-bit integer so they can be written in the same byte
    // order.
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}
void record(QByteArray &out, quint16 id, const QByteArray &body)
{
    put16(out, id);
    // Each record is its id, its body length in 16 bits, then the body.
    put16(out, quint16(body.size()));
    out += body;
}
// Characters as UTF-16 with the "high byte" flag: what BIFF8 strings hold.
QByteArray wideChars(const QString &s)
{
    QByteArray b;
    // Characters outside the basic plane go out as two code units, and callers write s.size(),
    // which also counts units, so the length matches.
    for (const QChar c : s)
        put16(b, c.unicode());
    return b;
}

// A 16-byte body: the version, the caller's type (0x0005 for globals, 0x0010 for the sheet below),
// then fixed values.
QByteArray bof(quint16 type)
{
    QByteArray b;
    put16(b, 0x0600); // BIFF8
    put16(b, type);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 6);
    return b;
}

// A 20-byte body: font, number format, flags, then 14 zero bytes.
QByteArray xf(quint16 format)
{
    QByteArray b;
    put16(b, 0); // font
    put16(b, format);
    put16(b, 0x0001); // locked, a cell style whose parent is the Normal style
    b.append(14, '\0');
    return b;
}

// Row, column and xf index in 16 bits each, the head every cell record begins with; style indexes
// the xf records written in xlsWorkbook.
QByteArray cellHead(const XlsCell &c)
{
    QByteArray b;
    put16(b, quint16(c.row));
    put16(b, quint16(c.column));
    put16(b, quint16(c.style));
    return b;
}

// The workbook stream inside a compound file (version 3, 512-byte sectors).
// Streams under 4096 bytes would go to the mini stream: the caller pads.
QByteArray compoundFile(const QByteArray &stream)
{
    const quint32 kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
    // Rounds up: 4096 bytes give 8 sectors, 4097 give 9.
    const int streamSectors = int((stream.size() + 511) / 512);
    // One FAT sector holds 128 four-byte entries, and the FAT and the directory take one each.
    if (2 + streamSectors > 128)
        throw std::runtime_error("xls fixture too large for one FAT sector");

    QByteArray header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9); // 512-byte sectors
    put16(header, 6); // 64-byte mini sectors
    header.append(6, '\0');
    put32(header, 0);      // directory sectors (version 3: 0)
    put32(header, 1);      // FAT sectors
    put32(header, 1);      // first directory sector
    put32(header, 0);      // transaction
    put32(header, 4096);   // mini stream cutoff
    put32(header, kEnd);   // first mini FAT sector
    put32(header, 0);      // mini FAT sectors
    put32(header, kEnd);   // first DIFAT sector
    put32(header, 0);      // DIFAT sectors
    put32(header, 0);      // the FAT is sector 0
    // The remaining header entries are filled as free.
    while (header.size() < 512)
        put32(header, kFree);

    QByteArray fat;
    // Sector 0 is marked as FAT, sector 1 ends at once as the single directory sector, and the
    // stream starts at 2: with 8 stream sectors, sectors 2 to 8 chain to 3 to 9 and sector 9 holds
    // the end mark.
    put32(fat, kFatSector);
    put32(fat, kEnd); // the directory: one sector
    for (int i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 < streamSectors ? quint32(2 + i + 1) : kEnd);
    while (fat.size() < 512)
        put32(fat, kFree);

    // Each entry is 128 bytes: the UTF-16 name with terminator padded to 64, its byte length with
    // terminator (Root Entry gives 22), type, colour, no siblings, child, zeroed class, state and
    // times, start, size and a zero high size.
    auto entry = [](const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e = wideChars(name);
        e.append(2, '\0');
        e.append(64 - e.size(), '\0');
        put16(e, quint16((name.size() + 1) * 2));
        e.append(char(type));
        e.append(char(1)); // black
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(16 + 4 + 16, '\0'); // class, state bits, times
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        return e;
    };
    // The root's child is entry 1, Workbook; the root has no mini stream, so its start is the end
    // mark and its size 0, while Workbook starts at sector 2 with its unpadded size.
    QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, kEnd, 0) +
                           entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(stream.size()));
    // Two entries fill half the sector; empty entries, siblings and child set to none, fill the
    // rest.
    while (directory.size() < 512) {
        QByteArray empty(128, '\0');
        std::memset(empty.data() + 68, 0xFF, 12); // no siblings, no child
        directory += empty;
    }
    QByteArray body = stream;
    body.append(streamSectors * 512 - stream.size(), '\0');
    return header + fat + directory + body;
}

} // namespace

QByteArray xlsWorkbook(const std::vector<XlsCell> &cells)
{
    // Rows and columns are one past the highest index: a lone cell at (2, 1) gives 3 rows and 2
    // columns.
    int rows = 0, columns = 0;
    QStringList strings;
    for (const XlsCell &c : cells) {
        rows = std::max(rows, c.row + 1);
        columns = std::max(columns, c.column + 1);
        // Each distinct text is kept once in first-seen order, and Text cells refer to it by that
        // index.
        if (c.kind == XlsCell::Kind::Text && !strings.contains(c.text))
            strings.append(c.text);
    }

    QByteArray globals;
    record(globals, 0x0809, bof(0x0005));
    QByteArray codepage;
    put16(codepage, 0x04B0);
    record(globals, 0x0042, codepage);
    QByteArray datemode;
    put16(datemode, 0);
    record(globals, 0x0022, datemode);
    QByteArray format;
    // Custom format 164 with this code; the backslashes make '-' and ' ' literal.
    const QString code = QStringLiteral("yyyy\\-mm\\-dd\\ hh:mm");
    put16(format, 164);
    put16(format, quint16(code.size()));
    format.append(char(1));
    format += wideChars(code);
    record(globals, 0x041E, format);
    // Three xf records in this order give XlsCell styles 0, 1 and 2 the formats 0, 14 and 164.
    record(globals, 0x00E0, xf(0));
    record(globals, 0x00E0, xf(14));
    record(globals, 0x00E0, xf(164));
    QByteArray sst;
    // Both counts at the head of the string table are written as the number of distinct strings.
    put32(sst, quint32(strings.size()));
    put32(sst, quint32(strings.size()));
    for (const QString &s : strings) {
        // Each string: its length in characters, flag 1 for 16-bit characters, then the
        // characters.
        put16(sst, quint16(s.size()));
        sst.append(char(1));
        sst += wideChars(s);
    }
    record(globals, 0x00FC, sst);

    QByteArray sheet;
    record(sheet, 0x0809, bof(0x0010));
    QByteArray dimension;
    // First row 0, the row count, first column 0, the column count, then a zero.
    put32(dimension, 0);
    put32(dimension, quint32(rows));
    put16(dimension, 0);
    put16(dimension, quint16(columns));
    put16(dimension, 0);
    record(sheet, 0x0200, dimension);
    for (const XlsCell &c : cells) {
        QByteArray b = cellHead(c);
        switch (c.kind) {
        case XlsCell::Kind::Number:
            putDouble(b, c.number);
            record(sheet, 0x0203, b);
            break;
        case XlsCell::Kind::Text:
            put32(b, quint32(strings.indexOf(c.text)));
            record(sheet, 0x00FD, b);
            break;
        case XlsCell::Kind::Label:
            // Label cells hold their text inline, with the same length and flag as a table string.
            put16(b, quint16(c.text.size()));
            b.append(char(1));
            b += wideChars(c.text);
            record(sheet, 0x0204, b);
            break;
        case XlsCell::Kind::Boolean:
            // The value as 1 or 0, then a zero byte.
            b.append(char(c.number != 0));
            b.append(char(0));
            record(sheet, 0x0205, b);
            break;
        }
    }
    record(sheet, 0x000A, {});

    // BOUNDSHEET names where the sheet starts, so it is laid out last; a
    // padding record (an id that readers skip) keeps the stream out of the
    // mini stream.
    QByteArray boundsheet;
    put32(boundsheet, 0); // the sheet's offset, set below
    boundsheet.append(char(0)); // visible
    boundsheet.append(char(0)); // worksheet
    boundsheet.append(char(1)); // name: one character, UTF-16
    boundsheet.append(char(1));
    put16(boundsheet, u'表');
    // The boundsheet body is 10 bytes, so tail is 18: four-byte headers for both records plus this
    // body.
    const int tail = 4 + int(boundsheet.size()) + 4; // BOUNDSHEET and EOF records
    // The extra 4 is the padding record's own header. With globals of 300 bytes and a sheet of
    // 200, padding is 4096 - 518 - 4 = 3574, globals grow to 3878, the sheet starts at 3896 and
    // the stream is 4096 bytes.
    const int padding = 4096 - int(globals.size() + tail + sheet.size()) - 4;
    if (padding > 0)
        record(globals, 0x00E1, QByteArray(std::min(padding, 8224), '\0'));
    // The offset is written only now, after padding has changed where the sheet starts.
    qToLittleEndian(quint32(globals.size() + tail), boundsheet.data());
    record(globals, 0x0085, boundsheet);
    record(globals, 0x000A, {});
    return compoundFile(globals + sheet);
}

} // namespace importfiles
