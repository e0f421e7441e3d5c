// xls workbooks: BIFF8 records in a compound file, written at test time
// (importfiles.cpp) and read back through libfreexl.
#include "import/importread.h"
#include "tests/import/importfiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using imp::Cell;
using importfiles::XlsCell;

namespace {

// Same pattern as the text fixture: a fresh directory per test, and file() writes the bytes under
// a name and returns the path.
class XlsRead : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        importfiles::writeFile(path, bytes);
        return path;
    }
};

// Rows and columns here are 0-based sheet positions, which come back as 1-based row numbers; row
// index 2 has no cells. The two Number cells given a trailing value are the ones the test expects
// to read as dates.
std::vector<XlsCell> memberSheet()
{
    using K = XlsCell::Kind;
    return {
        {K::Text, 0, 0, 0, QStringLiteral("会员卡号")},
        {K::Text, 0, 1, 0, QStringLiteral("姓名")},
        {K::Text, 0, 2, 0, QStringLiteral("生日")},
        {K::Text, 0, 3, 0, QStringLiteral("积分")},
        {K::Text, 0, 4, 0, QStringLiteral("登记时间")},
        {K::Label, 1, 0, 0, QStringLiteral("0001")},
        {K::Text, 1, 1, 0, QStringLiteral("张三")},
        {K::Number, 1, 2, 45000, {}, 1},
        {K::Number, 1, 3, 1250.5, {}},
        {K::Number, 1, 4, 45000.5, {}, 2},
        // row 3 (index 2) has no cells at all
        {K::Text, 3, 0, 0, QStringLiteral("0002")},
        {K::Number, 3, 3, 13800138000.0, {}},
        {K::Boolean, 3, 4, 1, {}},
    };
}

TEST_F(XlsRead, CellsComeWithTheirKindsAndSheetRowNumbers)
{
    const QString path = file(QStringLiteral("members.xls"), importfiles::xlsWorkbook(memberSheet()));
    EXPECT_EQ(imp::detect(path).kind, imp::FileKind::Xls);

    const std::unique_ptr<imp::RowReader> reader = imp::openRows(path);
    // 4 is the sheet's extent up to row index 3, although only three rows hold cells.
    EXPECT_EQ(reader->totalRows(), 4);
    std::vector<imp::Row> rows;
    for (imp::Row row; reader->next(row);)
        rows.push_back(row);
    EXPECT_DOUBLE_EQ(reader->progress(), 1.0);
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(importfiles::texts(rows[0]),
              QStringList({QStringLiteral("会员卡号"), QStringLiteral("姓名"), QStringLiteral("生日"),
                           QStringLiteral("积分"), QStringLiteral("登记时间")}));

    const imp::Row &first = rows[1];
    EXPECT_EQ(first.number, 2);
    ASSERT_EQ(first.cells.size(), 5u);
    EXPECT_EQ(first.cells[0].kind, Cell::Kind::Text);
    EXPECT_EQ(first.cells[0].text, QStringLiteral("0001")); // a LABEL record, not the string table
    EXPECT_EQ(first.cells[1].text, QStringLiteral("张三"));
    EXPECT_EQ(first.cells[2].kind, Cell::Kind::Date);
    // Serial 45000 is 2023-03-15; in cell 4, the half day adds 12:00:00 to the text.
    EXPECT_EQ(first.cells[2].text, QStringLiteral("2023-03-15"));
    EXPECT_DOUBLE_EQ(first.cells[2].number, 45000);
    EXPECT_EQ(first.cells[3].kind, Cell::Kind::Number);
    EXPECT_DOUBLE_EQ(first.cells[3].number, 1250.5);
    EXPECT_EQ(first.cells[3].text, QStringLiteral("1250.5"));
    EXPECT_EQ(first.cells[4].kind, Cell::Kind::Date); // a custom date and time format
    EXPECT_DOUBLE_EQ(first.cells[4].number, 45000.5);
    EXPECT_EQ(first.cells[4].text, QStringLiteral("2023-03-15 12:00:00"));

    // The empty sheet row 3 is skipped and still counted.
    const imp::Row &second = rows[2];
    EXPECT_EQ(second.number, 4);
    ASSERT_GE(second.cells.size(), 4u);
    EXPECT_EQ(second.cells[0].text, QStringLiteral("0002"));
    EXPECT_EQ(second.cells[1].kind, Cell::Kind::Empty);
    EXPECT_EQ(second.cells[2].kind, Cell::Kind::Empty);
    EXPECT_EQ(second.cells[3].kind, Cell::Kind::Number);
    // The eleven-digit number's text has no exponent.
    EXPECT_EQ(second.cells[3].text, QStringLiteral("13800138000"));
    // libfreexl gives a boolean as the number it is stored as.
    ASSERT_EQ(second.cells.size(), 5u);
    EXPECT_EQ(second.cells[4].kind, Cell::Kind::Number);
    EXPECT_EQ(second.cells[4].text, QStringLiteral("1"));
}

TEST_F(XlsRead, TheContentDecidesNotTheName)
{
    const QString path = file(QStringLiteral("members.xlsx"), importfiles::xlsWorkbook(memberSheet()));
    // xls bytes under an .xlsx name are still detected as Xls.
    EXPECT_EQ(imp::detect(path).kind, imp::FileKind::Xls);
    EXPECT_EQ(importfiles::readAll(path).size(), 3u);
}

TEST_F(XlsRead, DamagedOrForeignCompoundFilesAreRefused)
{
    const QByteArray good = importfiles::xlsWorkbook(memberSheet());
    QByteArray foreign = good;
    // The same compound file with its stream named as no workbook is.
    const QByteArray workbook = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    ASSERT_TRUE(foreign.contains(workbook));
    foreign.replace(workbook, QByteArray("C\0o\0n\0t\0e\0n\0t\0s\0", 16));

    // A file cut to 1,500 bytes, or to 512, the compound file header alone, counts as damaged. A
    // sound compound file without a Workbook stream counts as a file of another kind.
    const struct {
        const char *name;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"cut short", good.left(1500), QStringLiteral("xls 文件已损坏或不完整")},
        {"header only", good.left(512), QStringLiteral("xls 文件已损坏或不完整")},
        {"not a workbook", foreign, QStringLiteral("文件不是 xlsx、xls、csv 或 txt 格式")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("bad.xls"), c.bytes);
        try {
            importfiles::readAll(path);
            // ADD_FAILURE records the failure and goes on to the next case, where FAIL would end
            // the test.
            ADD_FAILURE() << "no error";
        } catch (const imp::ReadError &e) {
            // These refusals name no place, so the text starts with the reason itself.
            EXPECT_TRUE(e.text().startsWith(c.says)) << e.text().toStdString();
        }
    }
}

} // namespace
