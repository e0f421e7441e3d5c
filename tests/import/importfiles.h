#pragma once
// Small import files made at test time: raw bytes, xlsx parts zipped by hand
// (for what libxlsxwriter never writes), and xls workbooks written as BIFF8
// records inside a compound file.

#include "import/importread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace importfiles {

void writeFile(const QString &path, const QByteArray &bytes);

// Every row the reader gives, the title row first.
std::vector<imp::Row> readAll(const QString &path, const imp::ReadOptions &options = {});
// A row's cell texts, trailing empty cells left out.
QStringList texts(const imp::Row &row);
// The error reading the whole file throws; a default one (row 0) if none.
imp::ReadError readError(const QString &path, const imp::ReadOptions &options = {});

using Parts = std::vector<std::pair<QString, QByteArray>>;
// A zip archive of exactly these parts.
void writeZip(const QString &path, const Parts &parts);

struct Workbook {
    QByteArray sheet;         // the whole xl/worksheets/sheet1.xml
    QByteArray sharedStrings; // xl/sharedStrings.xml, left out when empty
    QByteArray styles;        // xl/styles.xml, left out when empty
    QByteArray workbookPr;    // e.g. R"(<workbookPr date1904="1"/>)"
};
// The parts a workbook needs around its first sheet.
Parts xlsxParts(const Workbook &w);
// A worksheet around `rows` (the <row> elements).
QByteArray sheetXml(const QByteArray &rows, const QByteArray &afterData = {});
// A styles part whose cell styles have these number formats (ids, with the
// custom ones given as {id, code}).
QByteArray stylesXml(const std::vector<int> &cellFormats, const std::vector<std::pair<int, QString>> &custom);

// One cell of an xls sheet.
struct XlsCell {
    enum class Kind { Number, Text, Label, Boolean } kind;
    int row; // 0-based
    int column;
    double number = 0;
    QString text;
    int style = 0; // 0 general, 1 built-in date (14), 2 custom "yyyy-mm-dd hh:mm"
};
// A BIFF8 workbook with one sheet of these cells, in a compound file as
// Excel saves it.
QByteArray xlsWorkbook(const std::vector<XlsCell> &cells);

} // namespace importfiles
