// xlsx workbooks: as libxlsxwriter writes them (shared strings, number
// formats, merges, formulas with their value) and zipped by hand for what it
// never writes (inline strings, cells and rows without a reference, formulas
// without a value, prefixed elements, damaged parts).
#include "import/importread.h"
#include "tests/import/importfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <functional>

using imp::Cell;
using importfiles::readAll;
using importfiles::readError;
using importfiles::sheetXml;
using importfiles::texts;
using importfiles::Workbook;

namespace {

// path() names a file in the test's directory; zipped() builds the xlsx parts for a Workbook, zips
// them to that path and returns it.
class XlsxRead : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name = QStringLiteral("members.xlsx")) const { return dir.filePath(name); }
    QString zipped(const Workbook &w, const QString &name = QStringLiteral("members.xlsx")) const
    {
        importfiles::writeZip(path(name), importfiles::xlsxParts(w));
        return path(name);
    }
};

// The expected content of one cell. number defaults to 0, so Text and Empty entries can leave it
// out.
struct Expect {
    Cell::Kind kind;
    QString text;
    double number = 0;
};

void expectCells(const imp::Row &row, const std::vector<Expect> &cells)
{
    // This ASSERT returns only from the helper, so a size mismatch skips this row's cell checks
    // while the calling test goes on.
    ASSERT_EQ(row.cells.size(), cells.size()) << "row " << row.number;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Each check is labelled with the cell's reference, e.g. C2 for index 2 of row 2.
        SCOPED_TRACE(imp::columnName(int(i)).toStdString() + std::to_string(row.number));
        EXPECT_EQ(row.cells[i].kind, cells[i].kind);
        EXPECT_EQ(row.cells[i].text, cells[i].text);
        // number is compared only for the kinds that carry one; Text and Empty cells are checked
        // on their text alone.
        if (cells[i].kind == Cell::Kind::Number || cells[i].kind == Cell::Kind::Date ||
            cells[i].kind == Cell::Kind::Boolean) {
            EXPECT_DOUBLE_EQ(row.cells[i].number, cells[i].number);
        }
    }
}

TEST_F(XlsxRead, AWorkbookAsExcelWritesIt)
{
    const QByteArray file = QFile::encodeName(path());
    // libxlsxwriter writes to the fixture's default path, which the reading calls below also use.
    lxw_workbook *wb = workbook_new(file.constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "会员");
    // numberFormat makes a format with a custom code; builtIn makes one with a built-in format
    // number, such as 14, a date.
    auto numberFormat = [wb](const char *code) {
        lxw_format *f = workbook_add_format(wb);
        format_set_num_format(f, code);
        return f;
    };
    auto builtIn = [wb](uint8_t id) {
        lxw_format *f = workbook_add_format(wb);
        format_set_num_format_index(f, id);
        return f;
    };
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);

    const char *titles[] = {"会员卡号", "姓名", "生日", "积分", "电话", "登记时间", "备注"};
    for (lxw_col_t c = 0; c < 7; ++c)
        worksheet_write_string(ws, 0, c, titles[c], nullptr);

    worksheet_write_string(ws, 1, 0, "0001", nullptr);
    worksheet_write_string(ws, 1, 1, "张三", nullptr);
    // 45000 under built-in format 14 reads as the Date 2023-03-15, while 1250.5 under 0.00 stays a
    // Number.
    worksheet_write_number(ws, 1, 2, 45000, builtIn(14));
    worksheet_write_number(ws, 1, 3, 1250.5, numberFormat("0.00"));
    worksheet_write_number(ws, 1, 4, 13800138000.0, nullptr);
    worksheet_write_number(ws, 1, 5, 45000.5, numberFormat("yyyy-mm-dd hh:mm"));
    // The two runs come back joined as VIP客户, with the bold formatting of the first dropped.
    lxw_rich_string_tuple vip = {bold, const_cast<char *>("VIP")};
    lxw_rich_string_tuple rest = {nullptr, const_cast<char *>("客户")};
    lxw_rich_string_tuple *rich[] = {&vip, &rest, nullptr};
    worksheet_write_rich_string(ws, 1, 6, rich, nullptr);

    // Sheet row 3 is left out; row 4 skips column B.
    worksheet_write_string(ws, 3, 0, "0002", nullptr);
    // In 0.00"d" the d is quoted literal text, and [Red] is a colour, so neither makes the cell a
    // date; both read as the Number 45000.
    worksheet_write_number(ws, 3, 2, 45000, numberFormat("0.00\"d\""));
    worksheet_write_number(ws, 3, 3, 45000, numberFormat("[Red]0.00"));
    // The formula is stored with its result 2, and that result is read as the value.
    worksheet_write_formula_num(ws, 3, 4, "=1+1", nullptr, 2);
    worksheet_write_boolean(ws, 3, 5, 1, nullptr);
    worksheet_write_blank(ws, 3, 8, bold); // styled, no value

    // Row 5: formatted cells with no value only.
    worksheet_write_blank(ws, 4, 0, bold);
    // Row 5 holds styled blanks only, so no row is returned for it, although totalRows counts it.
    worksheet_write_blank(ws, 4, 1, builtIn(14));

    worksheet_write_string(ws, 5, 0, "0003", nullptr);
    worksheet_write_string(ws, 5, 1, "王五", nullptr);
    worksheet_write_number(ws, 5, 2, 45000, builtIn(31)); // yyyy"年"m"月"d"日" in Chinese Excel
    // 0.5 under hh:mm is a time alone: a Date whose text is 12:00:00.
    worksheet_write_number(ws, 5, 3, 0.5, numberFormat("hh:mm"));
    worksheet_write_string(ws, 5, 4, "张三", nullptr); // the same shared string again
    // libxlsxwriter writes the file in workbook_close, so reading starts only after that call
    // succeeds.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    EXPECT_EQ(imp::detect(path()).kind, imp::FileKind::Xlsx);
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(path());
    EXPECT_EQ(reader->totalRows(), 5); // the <row> elements, row 5 included
    std::vector<imp::Row> rows;
    for (imp::Row row; reader->next(row);)
        rows.push_back(row);
    EXPECT_DOUBLE_EQ(reader->progress(), 1.0);
    ASSERT_EQ(rows.size(), 4u);

    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(texts(rows[0]), QStringList({QStringLiteral("会员卡号"), QStringLiteral("姓名"), QStringLiteral("生日"),
                                           QStringLiteral("积分"), QStringLiteral("电话"), QStringLiteral("登记时间"),
                                           QStringLiteral("备注")}));
    using K = Cell::Kind;
    EXPECT_EQ(rows[1].number, 2);
    expectCells(rows[1], {{K::Text, QStringLiteral("0001")},
                          {K::Text, QStringLiteral("张三")},
                          {K::Date, QStringLiteral("2023-03-15"), 45000},
                          {K::Number, QStringLiteral("1250.5"), 1250.5},
                          {K::Number, QStringLiteral("13800138000"), 13800138000.0},
                          {K::Date, QStringLiteral("2023-03-15 12:00:00"), 45000.5},
                          {K::Text, QStringLiteral("VIP客户")}});
    // Sheet row 3 was never written, so the second data row is number 4, and its column B comes
    // back as an Empty cell.
    EXPECT_EQ(rows[2].number, 4);
    expectCells(rows[2], {{K::Text, QStringLiteral("0002")},
                          {K::Empty, {}},
                          {K::Number, QStringLiteral("45000"), 45000},
                          {K::Number, QStringLiteral("45000"), 45000},
                          {K::Number, QStringLiteral("2"), 2},
                          {K::Boolean, QStringLiteral("TRUE"), 1}});
    EXPECT_EQ(rows[3].number, 6);
    expectCells(rows[3], {{K::Text, QStringLiteral("0003")},
                          {K::Text, QStringLiteral("王五")},
                          {K::Date, QStringLiteral("2023-03-15"), 45000},
                          {K::Date, QStringLiteral("12:00:00"), 0.5},
                          {K::Text, QStringLiteral("张三")}});
}

TEST_F(XlsxRead, WhatOnlyOtherProgramsWrite)
{
    Workbook w;
    // Shared string 1 consists of two runs plus an rPh phonetic guide; only the runs' text is
    // kept.
    w.sharedStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">
<si><t>备注</t></si>
<si><r><t>会员</t></r><r><rPr><b/></rPr><t>等级</t></r><rPh sb="0" eb="2"><t>ホウイン</t></rPh></si>
</sst>)";
    // The first row mixes a referenced inline cell with one that has no r. The second cell's runs
    // join to "姓名 ", with the trailing space kept by xml:space. The cells without r follow on in
    // the next columns.
    w.sheet = sheetXml(R"(
<row r="1"><c r="A1" t="inlineStr"><is><t>卡号</t></is></c><c t="inlineStr"><is><r><rPr><b/></rPr><t>姓</t></r><r><t xml:space="preserve">名 </t></r></is></c><c t="s"><v>0</v></c><c t="s"><v>1</v></c></row>
<row><c t="str"><f>"0001"</f><v>0001</v></c><c t="inlineStr"><is><t>甲_x000D_乙_x005F_x0041_</t></is></c><c t="b"><v>0</v></c><c t="d"><v>2024-02-29T08:30:00</v></c></row>
<row r="5"><c r="C5"><v>12.5</v></c></row>)");
    const std::vector<imp::Row> rows = readAll(zipped(w));
    ASSERT_EQ(rows.size(), 3u);
    using K = Cell::Kind;
    EXPECT_EQ(rows[0].number, 1);
    expectCells(rows[0], {{K::Text, QStringLiteral("卡号")},
                          {K::Text, QStringLiteral("姓名 ")},
                          {K::Text, QStringLiteral("备注")},
                          {K::Text, QStringLiteral("会员等级")}}); // the phonetic guide left out
    EXPECT_EQ(rows[1].number, 2); // a row without r follows the one before
    // A t="str" formula gives its cached value 0001 as Text. _x000D_ decodes to a carriage return,
    // while _x005F_ stands for the underscore itself, so _x005F_x0041_ gives the literal _x0041_.
    // The t="d" date becomes serial 45351 for 2024-02-29 plus 8.5 / 24 for 08:30.
    expectCells(rows[1], {{K::Text, QStringLiteral("0001")},
                          {K::Text, QStringLiteral("甲\r乙_x0041_")},
                          {K::Boolean, QStringLiteral("FALSE"), 0},
                          {K::Date, QStringLiteral("2024-02-29 08:30:00"), 45351 + 8.5 / 24}});
    EXPECT_EQ(rows[2].number, 5);
    // Row 5 has only C5, so A and B come back as Empty cells before it.
    expectCells(rows[2], {{K::Empty, {}}, {K::Empty, {}}, {K::Number, QStringLiteral("12.5"), 12.5}});
}

TEST_F(XlsxRead, DatesFollowTheWorkbooksCalendarAndTheCellStyles)
{
    // Prefixed elements, as some generators write them; style 0 is General
    // although the base style (cellStyleXfs) has a date format.
    Workbook w;
    // With date1904, serial 0 in a date style is 1904-01-01, and the number is moved to the 1900
    // system by 1462 days, so 43538 becomes 45000, which is 2023-03-15.
    w.workbookPr = R"(<workbookPr date1904="1"/>)";
    // Styles 0 to 3 take the formats 0, 14, 164 and 165 in order. In 164, "Day" is quoted text, so
    // C2 stays a Number. 165 puts a [$-804] locale prefix before a year-and-month code and still
    // counts as a date.
    w.styles = importfiles::stylesXml({0, 14, 164, 165}, {{164, QStringLiteral("\"Day\" 0")},
                                                          {165, QStringLiteral("[$-804]yyyy\"年\"m\"月\"")}});
    w.sheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>
<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>日期</x:t></x:is></x:c></x:row>
<x:row r="2"><x:c r="A2" s="0"><x:v>0</x:v></x:c><x:c r="B2" s="1"><x:v>0</x:v></x:c><x:c r="C2" s="2"><x:v>7</x:v></x:c><x:c r="D2" s="3"><x:v>43538</x:v></x:c></x:row>
</x:sheetData></x:worksheet>)";
    const std::vector<imp::Row> rows = readAll(zipped(w));
    ASSERT_EQ(rows.size(), 2u);
    using K = Cell::Kind;
    expectCells(rows[1], {{K::Number, QStringLiteral("0"), 0},
                          {K::Date, QStringLiteral("1904-01-01"), 1462},
                          {K::Number, QStringLiteral("7"), 7},
                          {K::Date, QStringLiteral("2023-03-15"), 45000}});
}

TEST_F(XlsxRead, MergedCellsOnlyInTheTitleRow)
{
    // write() rebuilds the workbook at the same path with two titles, two data rows and one merge
    // given in A1 form; each call replaces the previous file.
    auto write = [this](const char *merge) {
        lxw_workbook *wb = workbook_new(QFile::encodeName(path()).constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        worksheet_write_string(ws, 0, 0, "卡号", nullptr);
        worksheet_write_string(ws, 0, 1, "姓名", nullptr);
        worksheet_write_string(ws, 1, 0, "0001", nullptr);
        worksheet_write_string(ws, 1, 1, "张三", nullptr);
        worksheet_write_string(ws, 2, 0, "0002", nullptr);
        lxw_row_t r1, r2;
        lxw_col_t c1, c2;
        const QStringList ends = QString::fromLatin1(merge).split(u':');
        // lxw_name_to_row and lxw_name_to_col turn a cell name into 0-based indices; for example,
        // D2 becomes row 1, column 3.
        r1 = lxw_name_to_row(ends[0].toLatin1().constData());
        c1 = lxw_name_to_col(ends[0].toLatin1().constData());
        r2 = lxw_name_to_row(ends[1].toLatin1().constData());
        c2 = lxw_name_to_col(ends[1].toLatin1().constData());
        worksheet_merge_range(ws, r1, c1, r2, c2, "", nullptr);
        workbook_close(wb);
    };
    // A merge inside the title row is accepted, and all three rows come back.
    write("C1:D1"); // a decorative heading beside the titles
    EXPECT_EQ(readAll(path()).size(), 3u);

    const struct {
        const char *merge;
        qint64 row;
        int column;
    } refused[] = {{"B3:C3", 3, 1}, {"A1:A2", 2, 0}, {"D2:E4", 2, 3}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.merge);
        write(c.merge);
        const imp::ReadError e = readError(path());
        EXPECT_EQ(e.row(), c.row);
        EXPECT_EQ(e.column(), c.column);
        EXPECT_TRUE(e.reason().contains(QString::fromLatin1(c.merge))) << e.text().toStdString();
    }

    // Prefixed elements, found all the same.
    Workbook w;
    w.sheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>
<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>卡号</x:t></x:is></x:c></x:row>
<x:row r="2"><x:c r="A2"><x:v>1</x:v></x:c></x:row></x:sheetData>
<x:mergeCells count="1"><x:mergeCell ref="A2:B2"/></x:mergeCells></x:worksheet>)";
    // The prefixed mergeCell A2:B2 is found and refused at row 2.
    EXPECT_EQ(readError(zipped(w)).row(), 2);
}

TEST_F(XlsxRead, TheFirstWorksheetShownIsRead)
{
    Workbook w;
    w.sheet = sheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>旧表</t></is></c></row>)");
    importfiles::Parts parts = importfiles::xlsxParts(w);
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The workbook now lists a chart sheet first, the original sheet as hidden, and then the
    // visible 会员 sheet at rId5 with sheetId 2. Only 会员 may be read, so the chart sheet and the
    // hidden sheet are both passed over.
    for (auto &[name, bytes] : parts) {
        if (name == u"xl/workbook.xml") {
            bytes.replace(R"(<sheet name="会员" sheetId="1" r:id="rId1"/>)",
                          R"(<sheet name="图表" sheetId="3" r:id="rId9"/><sheet name="旧表" sheetId="1" state="hidden" r:id="rId1"/>)"
                          R"(<sheet name="会员" sheetId="2" r:id="rId5"/>)");
        } else if (name == u"xl/_rels/workbook.xml.rels") {
            bytes.replace("</Relationships>", R"(<Relationship Id="rId5" Type=")" + rel +
                                                  R"(worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId9" Type=")" +
                                                  rel + R"(chartsheet" Target="chartsheets/sheet1.xml"/></Relationships>)");
        }
    }
    // The relationships added above point to these parts: a second worksheet and an empty chart
    // sheet.
    parts.push_back({QStringLiteral("xl/worksheets/sheet2.xml"),
                     sheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>会员</t></is></c></row>)")});
    parts.push_back({QStringLiteral("xl/chartsheets/sheet1.xml"), "<chartsheet/>"});
    importfiles::writeZip(path(), parts);
    const std::vector<imp::Row> rows = readAll(path());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(texts(rows[0]), QStringList{QStringLiteral("会员")});
}

TEST_F(XlsxRead, TitlesOnlyAndEmptySheets)
{
    Workbook w;
    // A title row followed by an empty <row r="2"/> gives the titles alone, and an empty sheetData
    // gives no rows and no error.
    w.sheet = sheetXml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>卡号</t></is></c></row><row r="2"/>)");
    std::vector<imp::Row> rows = readAll(zipped(w));
    ASSERT_EQ(rows.size(), 1u); // the titles, and no data row
    EXPECT_EQ(texts(rows[0]), QStringList{QStringLiteral("卡号")});

    w.sheet = sheetXml({});
    EXPECT_TRUE(readAll(zipped(w)).empty());
}

TEST_F(XlsxRead, RowsComeAsTheSheetIsRead)
{
    QByteArray rows;
    // 20,000 rows, each with one number cell, from A1 to A20000.
    for (int r = 1; r <= 20000; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
                QByteArray::number(r) + "</v></c></row>";
    Workbook w;
    w.sheet = sheetXml(rows);
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(zipped(w));
    // Unlike the text reader, the xlsx reader gives a row count before reading, here 20,000.
    EXPECT_EQ(reader->totalRows(), 20000);
    imp::Row row;
    ASSERT_TRUE(reader->next(row));
    EXPECT_LT(reader->progress(), 0.5);
    qint64 n = 1;
    while (reader->next(row))
        ++n;
    EXPECT_EQ(n, 20000);
    // After next() returns false, row still holds the last row read, number 20,000.
    EXPECT_EQ(row.number, 20000);
}

TEST_F(XlsxRead, BadCellsAreRefusedWithTheirPlace)
{
    const QByteArray title = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>卡号</t></is></c></row>)";
    // Shared string 0 is short. String 1 has kMaxCellBytes / 3 + 1 three-byte characters, which
    // puts it over the limit by at most three bytes.
    const QByteArray sst = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>张三</t></si><si><t>)" +
                           QByteArray("\xE4\xB8\xAD").repeated(imp::kMaxCellBytes / 3 + 1) + "</t></si></sst>";
    // Each error is placed at the cell that uses the bad value: C2 for the formula without a
    // cached result, and B2 for the oversized shared string, although string 0 is read fine. ALL
    // is column 1·676 + 12·26 + 12 = 1000 counting from 1, which is 0-based 999, the last one
    // allowed. ALM is 0-based 1000, so the error column is kMaxColumns.
    const struct {
        const char *name;
        QByteArray row2;
        int column;
        QString says;
        QByteArray sharedStrings = {};
    } cases[] = {
        {"a formula without its value", R"(<c r="A2"><v>1</v></c><c r="C2"><f>A2*2</f></c>)", 2,
         QStringLiteral("公式没有保存计算结果")},
        {"an error value", R"(<c r="B2" t="e"><v>#N/A</v></c>)", 1, QStringLiteral("错误值 #N/A")},
        {"a cell over 1 MB", R"(<c r="A2" t="inlineStr"><is><t>)" + QByteArray(imp::kMaxCellBytes + 1, 'x') + "</t></is></c>",
         0, QStringLiteral("单元格超过 1 MB")},
        {"a shared string over 1 MB", R"(<c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c>)", 1,
         QStringLiteral("单元格超过 1 MB"), sst},
        {"a value past column 1000", R"(<c r="ALL2"><v>1</v></c><c r="ALM2"><v>1</v></c>)", imp::kMaxColumns,
         QStringLiteral("超过 1000 列")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Workbook w;
        // Every case shares the title row 1, with its own cells in row 2.
        w.sheet = sheetXml(title + "<row r=\"2\">" + c.row2 + "</row>");
        w.sharedStrings = c.sharedStrings;
        const imp::ReadError e = readError(zipped(w));
        EXPECT_EQ(e.row(), 2);
        EXPECT_EQ(e.column(), c.column);
        EXPECT_TRUE(e.reason().contains(c.says)) << e.text().toStdString();
    }

    // At the limits: a styled cell far right without a value, and a value in
    // the last column taken.
    Workbook w;
    // XFD, the last column a sheet can have, holds a style but no value and is ignored. The value
    // in ALL makes the row exactly kMaxColumns cells long.
    w.sheet = sheetXml(title + R"(<row r="2"><c r="ALL2"><v>1</v></c><c r="XFD2" s="0"/></row>)");
    const std::vector<imp::Row> rows = readAll(zipped(w));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells.size(), size_t(imp::kMaxColumns));
}

TEST_F(XlsxRead, AHugeCellIsRefusedBeforeItIsAllRead)
{
    Workbook w;
    // One inline string of eight times the limit. The error must come at D2 while most of the
    // sheet is still unread, which the progress check below 0.9 confirms.
    w.sheet = sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="D2" t="inlineStr"><is><t>)" +
                       QByteArray(8 * imp::kMaxCellBytes, 'x') + "</t></is></c></row>");
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(zipped(w));
    imp::Row row;
    ASSERT_TRUE(reader->next(row));
    try {
        reader->next(row);
        FAIL() << "no error";
    } catch (const imp::ReadError &e) {
        EXPECT_EQ(e.row(), 2);
        EXPECT_EQ(e.column(), 3);
        EXPECT_TRUE(e.reason().contains(QStringLiteral("单元格超过 1 MB"))) << e.text().toStdString();
    }
    EXPECT_LT(reader->progress(), 0.9);
}

TEST_F(XlsxRead, DamagedWorkbooksAreRefused)
{
    Workbook good;
    QByteArray rows;
    for (int r = 1; r <= 2000; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"inlineStr\"><is><t>会员" + QByteArray::number(r * 7919) + "</t></is></c></row>";
    good.sheet = sheetXml(rows);
    importfiles::writeZip(path(QStringLiteral("good.xlsx")), importfiles::xlsxParts(good));
    QFile f(path(QStringLiteral("good.xlsx")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QByteArray scribbled = bytes;
    // Overwrites 64 bytes, starting a third of the way into the zip, with a pattern taken from
    // their offsets. The error may come at any row, so its row is not checked.
    for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
        scribbled[i] = char(i * 31);

    Workbook cut = good;
    // The sheet XML is cut 20 bytes after the start of <row r="3">, inside that row, so the error
    // is placed in row 3.
    cut.sheet = sheetXml(rows).left(sheetXml(rows).indexOf("<row r=\"3\">") + 20);
    Workbook badIndex;
    // There is one shared string, index 0, while B1 asks for index 1, so the file is damaged at
    // row 1.
    badIndex.sharedStrings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>a</t></si></sst>)";
    badIndex.sheet = sheetXml(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)");

    const QString corrupt = QStringLiteral("xlsx 文件已损坏或不完整");
    const QString notKind = QStringLiteral("文件不是 xlsx、xls、csv 或 txt 格式");
    // The empty archive is only the 22-byte end-of-central-directory record, a zip with no
    // entries, and is refused as a file of another kind.
    const struct {
        const char *name;
        std::function<void(const QString &)> make;
        QString says;
        // 0 for a refusal before any row is read; -1 when the row is not checked.
        qint64 row;
    } cases[] = {
        {"the archive cut in half", [&](const QString &p) { importfiles::writeFile(p, bytes.left(bytes.size() / 2)); },
         corrupt, 0},
        {"bytes overwritten inside", [&](const QString &p) { importfiles::writeFile(p, scribbled); }, corrupt, -1},
        {"the sheet's XML cut off",
         [&](const QString &p) { importfiles::writeZip(p, importfiles::xlsxParts(cut)); }, corrupt, 3},
        {"a shared string that is not there",
         [&](const QString &p) { importfiles::writeZip(p, importfiles::xlsxParts(badIndex)); }, corrupt, 1},
        {"a document, not a workbook",
         [&](const QString &p) {
             // A zip holding only a word processor part has no workbook, so it counts as a file of
             // another kind rather than a damaged one.
             importfiles::writeZip(p, {{QStringLiteral("word/document.xml"), "<w:document/>"}});
         },
         notKind, 0},
        {"an empty archive", [&](const QString &p) { importfiles::writeFile(p, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); },
         notKind, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = path(QStringLiteral("bad.xlsx"));
        c.make(p);
        const imp::ReadError e = readError(p);
        // These refusals are checked on the start of the reason alone, since some carry a row and
        // some do not.
        EXPECT_TRUE(e.reason().startsWith(c.says)) << e.text().toStdString();
        if (c.row >= 0) {
            EXPECT_EQ(e.row(), c.row);
        }
    }
}

} // namespace
