// Text exports (csv, txt): the encoding and delimiter guesses, RFC 4180
// fields, the numbering of rows, and every bad input with its place.
#include "import/importread.h"
#include "tests/import/importfiles.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using imp::Cell;
using imp::Encoding;
using importfiles::readAll;
using importfiles::readError;
using importfiles::texts;

namespace {

// Each test gets its own QTemporaryDir, which is deleted with the fixture, so files written by one
// test never reach another.
class TextRead : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Writes the bytes under the given name in the test's directory and returns the path. Tests
    // that loop over cases pass the same name each time, so every case writes to the same path.
    QString file(const QByteArray &bytes, const QString &name = QStringLiteral("members.csv"))
    {
        const QString path = dir.filePath(name);
        importfiles::writeFile(path, bytes);
        return path;
    }
};

// The last field holds a comma and is therefore quoted. The delimiter guess must still choose the
// comma, and the reader must return "上海,浦东" as one field without its quotes, as kMemberRows
// expects.
const QString kMembers = QStringLiteral("会员卡号,姓名,地址\r\n0001,张三,北京\r\n0002,李四,\"上海,浦东\"\r\n");
const std::vector<QStringList> kMemberRows = {
    {QStringLiteral("会员卡号"), QStringLiteral("姓名"), QStringLiteral("地址")},
    {QStringLiteral("0001"), QStringLiteral("张三"), QStringLiteral("北京")},
    {QStringLiteral("0002"), QStringLiteral("李四"), QStringLiteral("上海,浦东")},
};

// QStringEncoder writes no byte order mark unless asked to, so the cases below prepend one by hand
// where they want it.
QByteArray encoded(const char *codec, const QString &text)
{
    QStringEncoder encoder(codec);
    return encoder(text);
}

// Each encoding must be guessed together with its BOM flag and the comma delimiter, then decoded
// to the same three rows. GBK bytes are reported as Gb18030, and UTF-16 must be recognised even
// without a BOM.
TEST_F(TextRead, EncodingsAreGuessedAndDecoded)
{
    const QByteArray utf16le = encoded("UTF-16LE", kMembers);
    const QByteArray utf16be = encoded("UTF-16BE", kMembers);
    const struct {
        const char *name;
        QByteArray bytes;
        Encoding encoding;
        bool bom;
    } cases[] = {
        {"UTF-8", kMembers.toUtf8(), Encoding::Utf8, false},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + kMembers.toUtf8(), Encoding::Utf8, true},
        {"GBK", encoded("GBK", kMembers), Encoding::Gb18030, false},
        {"UTF-16LE with BOM", "\xFF\xFE" + utf16le, Encoding::Utf16LE, true},
        {"UTF-16LE", utf16le, Encoding::Utf16LE, false},
        {"UTF-16BE with BOM", "\xFE\xFF" + utf16be, Encoding::Utf16BE, true},
        {"UTF-16BE", utf16be, Encoding::Utf16BE, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.bytes);
        const imp::FileGuess guess = imp::detect(path);
        EXPECT_EQ(guess.kind, imp::FileKind::Text);
        EXPECT_EQ(guess.encoding, c.encoding);
        EXPECT_EQ(guess.bom, c.bom);
        EXPECT_EQ(guess.delimiter, u',');
        const std::vector<imp::Row> rows = readAll(path);
        ASSERT_EQ(rows.size(), kMemberRows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            // Row numbers start at 1 with the title line, so element i of the vector is record i +
            // 1.
            EXPECT_EQ(rows[i].number, qint64(i) + 1);
            EXPECT_EQ(texts(rows[i]), kMemberRows[i]);
        }
    }
}

TEST_F(TextRead, DelimitersAreCountedOutsideQuotes)
{
    const struct {
        const char *name;
        QString text;
        QChar delimiter;
        QStringList secondRow;
    } cases[] = {
        {"comma, others only in quotes", QStringLiteral("卡号,姓名,备注\n1,张三,\"a;b|c\td\"\n2,李四,x\n"), u',',
         {QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("a;b|c\td")}},
        {"tab, commas in the text", QStringLiteral("卡号\t姓名\t地址\n1\t张三\t北京, 朝阳\n2\t李四\t上海, 浦东, 陆家嘴\n"),
         u'\t', {QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("北京, 朝阳")}},
        {"semicolon, decimal commas", QStringLiteral("卡号;姓名;积分\n1;张三;1,5\n2;李四;2\n"), u';',
         {QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("1,5")}},
        {"semicolon, commas quoted in every record", QStringLiteral("\"卡号,旧\";姓名\n\"1,2\";张三\n"), u';',
         {QStringLiteral("1,2"), QStringLiteral("张三")}},
        {"tab, one comma in every record", QStringLiteral("卡号\t姓名\t地址,邮编\n1\t张三\t北京,100000\n"), u'\t',
         {QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("北京,100000")}},
        {"bar", QStringLiteral("卡号|姓名\n1|张三\n"), u'|', {QStringLiteral("1"), QStringLiteral("张三")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.text.toUtf8(), QStringLiteral("members.txt"));
        EXPECT_EQ(imp::detect(path).delimiter, c.delimiter);
        const std::vector<imp::Row> rows = readAll(path);
        // This guards the rows[1] access below, so a case with fewer than two rows stops here
        // instead of indexing past the vector.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(texts(rows[1]), c.secondRow);
    }
}

TEST_F(TextRead, TheGuessesCanBeOverridden)
{
    // kMembers in GBK: it is detected as Gb18030, then read twice with one guess overridden each
    // time.
    const QString gbk = file(encoded("GBK", kMembers));
    EXPECT_EQ(imp::detect(gbk).encoding, Encoding::Gb18030);

    imp::ReadOptions asUtf8;
    asUtf8.encoding = Encoding::Utf8;
    // The GBK bytes of the first title are not valid UTF-8, so the forced encoding fails in record
    // 1 at column 0, the 0-based index of the first field.
    const imp::ReadError e = readError(gbk, asUtf8);
    EXPECT_EQ(e.row(), 1);
    EXPECT_EQ(e.column(), 0);
    EXPECT_TRUE(e.reason().contains(QStringLiteral("UTF-8"))) << e.text().toStdString();

    imp::ReadOptions byBar;
    byBar.delimiter = u'|';
    // No line contains a bar, so each record becomes one field holding the whole decoded line. The
    // encoding is still guessed, which is why the Chinese text comes back intact.
    const std::vector<imp::Row> rows = readAll(gbk, byBar);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(texts(rows[1]), QStringList{QStringLiteral("0001,张三,北京")});
}

TEST_F(TextRead, FieldsFollowRfc4180AndRecordsAreNumbered)
{
    const QByteArray bytes = QStringLiteral("姓名,备注\n"                        // 1
                                            "\"张\"\"三\"\"\",\"第一行\n第二行\"\n" // 2: a quote doubled, a line break inside
                                            "李四,\"a,b\"\r\n"                      // 3
                                            "\n"                                   // 4: blank
                                            ",,\r\n"                               // 5: only empty fields
                                            "王五,,\"\"\n"                          // 6: trailing empty fields
                                            ",赵六\r"                               // 7: a lone carriage return
                                            "\"钱\"七,x")                           // 8: no line break at the end
                                 .toUtf8();
    const std::vector<imp::Row> rows = readAll(file(bytes));
    // Numbers count records, not physical lines. Record 2 spans two lines, yet 李四 is record 3. The
    // blank record 4 and the all-empty record 5 are skipped but keep their numbers, so 王五 is 6.
    // Trailing empty fields are dropped while a leading one is kept, and text after a closing
    // quote is joined to the quoted part.
    const std::vector<std::pair<qint64, QStringList>> expected = {
        {1, {QStringLiteral("姓名"), QStringLiteral("备注")}},
        {2, {QStringLiteral("张\"三\""), QStringLiteral("第一行\n第二行")}},
        {3, {QStringLiteral("李四"), QStringLiteral("a,b")}},
        {6, {QStringLiteral("王五")}},
        {7, {QString(), QStringLiteral("赵六")}},
        {8, {QStringLiteral("钱七"), QStringLiteral("x")}},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, expected[i].first);
        EXPECT_EQ(texts(rows[i]), expected[i].second);
    }
    // rows[4] is record 7. Its leading empty field must be a Cell of kind Empty, not a Text cell
    // with no characters.
    EXPECT_EQ(rows[4].cells[0].kind, Cell::Kind::Empty);
    EXPECT_EQ(rows[4].cells[1].kind, Cell::Kind::Text);
}

TEST_F(TextRead, RowsComeAsTheFileIsRead)
{
    // 50,001 records (the title plus 50,000 members), enough to see progress move before the end.
    QByteArray bytes = "卡号,姓名\n";
    for (int i = 0; i < 50000; ++i)
        bytes += QByteArray::number(100000 + i) + ",某某\n";
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(file(bytes));
    // -1 means the text reader gives no row count before reading.
    EXPECT_EQ(reader->totalRows(), -1);
    imp::Row row;
    ASSERT_TRUE(reader->next(row));
    // After one record, progress must lie strictly between 0 and 0.5, so it follows the bytes
    // consumed rather than jumping at the end. Once next() returns false it is exactly 1.0.
    EXPECT_GT(reader->progress(), 0.0);
    EXPECT_LT(reader->progress(), 0.5);
    qint64 last = 0;
    while (reader->next(row))
        last = row.number;
    // The title is record 1, so the 50,000th member is record 50,001.
    EXPECT_EQ(last, 50001);
    EXPECT_DOUBLE_EQ(reader->progress(), 1.0);
}

TEST_F(TextRead, CancelStopsBetweenRows)
{
    // cancel is declared before reader, so the flag outlives the reader that holds a pointer to
    // it.
    std::atomic<bool> cancel = false;
    imp::ReadOptions options;
    options.cancel = &cancel;
    const std::unique_ptr<imp::RowReader> reader = imp::openRows(file(kMembers.toUtf8()), options);
    imp::Row row;
    ASSERT_TRUE(reader->next(row));
    cancel = true;
    // Once the flag is set, the next call throws ReadCancelled instead of returning a row or
    // false.
    EXPECT_THROW(reader->next(row), imp::ReadCancelled);
}

TEST_F(TextRead, TheContentDecidesNotTheName)
{
    // CSV bytes under an .xlsx name must still be detected as text and give all three rows.
    const QString path = file(kMembers.toUtf8(), QStringLiteral("members.xlsx"));
    EXPECT_EQ(imp::detect(path).kind, imp::FileKind::Text);
    EXPECT_EQ(readAll(path).size(), 3u);
}

TEST_F(TextRead, LimitsHoldUpToTheirValue)
{
    // A cell of exactly 1 MB (in UTF-8: a Chinese character is three bytes)
    // and a row of exactly kMaxColumns values are taken.
    const QByteArray mb = QByteArray("\xE4\xB8\xAD").repeated(imp::kMaxCellBytes / 3) +
                          QByteArray(imp::kMaxCellBytes % 3, 'x');
    // mb holds kMaxCellBytes / 3 three-byte characters plus kMaxCellBytes % 3 ASCII bytes, exactly
    // the limit. With a limit of 10, for example, that would be three characters (9 bytes) and one
    // x.
    std::vector<imp::Row> rows = readAll(file("a\n" + mb + "\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells[0].text.toUtf8().size(), imp::kMaxCellBytes);

    QByteArray wide = "x";
    // One x plus kMaxColumns - 1 more gives exactly kMaxColumns fields.
    for (int i = 1; i < imp::kMaxColumns; ++i)
        wide += ",x";
    // The three empty fields appended after the last x are trailing and are dropped, so they do
    // not count against the column limit.
    rows = readAll(file("a\n" + wide + ",,,\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells.size(), size_t(imp::kMaxColumns));
}

TEST_F(TextRead, BadInputIsRefusedWithItsPlace)
{
    // Valid UTF-8 past the block the guess looks at, then a byte that is not.
    QByteArray late = "卡号,姓名\n";
    // lines counts the lines written so far, title included, so the line holding the 0xFF byte is
    // record lines + 1.
    int lines = 1;
    while (late.size() < 80 * 1024) {
        late += "1,abc\n";
        ++lines;
    }
    // The 0xFF byte sits in the second field, hence column 1 in the expected error.
    late += "2,ab\xFF" "c\n";

    QByteArray wide = "x";
    // This wide row has kMaxColumns + 1 fields, so the first extra column has the 0-based index
    // kMaxColumns.
    for (int i = 0; i < imp::kMaxColumns; ++i)
        wide += ",x";

    // The PNG and NUL inputs are built with explicit lengths because a NUL would end a plain
    // literal. An open quote is placed at the record where it opened, even though reading runs on
    // to the end of the file. The Chinese cell has kMaxCellBytes / 3 + 1 three-byte characters, so
    // the limit is counted in UTF-8 bytes, not characters.
    const struct {
        const char *name;
        QByteArray bytes;
        // 0 marks a file refused as a whole, before any record is read.
        qint64 row;
        // -1 means no column is named, as for a character cut off at the end of the file.
        int column;
        QString says;
    } cases[] = {
        {"empty", "", 0, -1, QStringLiteral("文件是空的")},
        {"only a byte order mark", "\xEF\xBB\xBF", 0, -1, QStringLiteral("文件是空的")},
        {"a picture", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + QByteArray(200, '\x01'), 0, -1,
         QStringLiteral("文件不是 xlsx、xls、csv 或 txt 格式")},
        {"control bytes", QByteArray(300, '\x02') + "a,b\n", 0, -1, QStringLiteral("文件不是 xlsx、xls、csv 或 txt 格式")},
        {"a NUL byte", QByteArray("a,b\n1,x\0y\n", 10), 2, 1, QStringLiteral("空字符")},
        {"a byte that is not UTF-8", late, lines + 1, 1, QStringLiteral("不属于 UTF-8 编码的字节")},
        {"a character cut off at the end", "名字\n张三\xE5", 2, -1, QStringLiteral("不属于 UTF-8 编码的字节")},
        {"a GBK lead byte at the end", encoded("GBK", QStringLiteral("名字\n张三")) + "\xD5", 2, -1,
         QStringLiteral("不属于 GBK（GB18030） 编码的字节")},
        {"a quote left open", "a,b\n1,\"abc\n2,x\n", 2, 1, QStringLiteral("引号没有结束")},
        {"a cell over 1 MB", "a,b\nx," + QByteArray(imp::kMaxCellBytes + 1, 'y') + "\n", 2, 1,
         QStringLiteral("单元格超过 1 MB")},
        {"a cell over 1 MB of Chinese", "a,b\nx," + QByteArray("\xE4\xB8\xAD").repeated(imp::kMaxCellBytes / 3 + 1) + "\n", 2,
         1, QStringLiteral("单元格超过 1 MB")},
        {"too many columns", "a\n" + wide + "\n", 2, imp::kMaxColumns, QStringLiteral("超过 1000 列")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const imp::ReadError e = readError(file(c.bytes));
        EXPECT_EQ(e.row(), c.row);
        EXPECT_EQ(e.column(), c.column);
        EXPECT_TRUE(e.reason().contains(c.says)) << e.text().toStdString();
    }
}

TEST_F(TextRead, TheMessageNamesRowAndColumn)
{
    // The column is 0-based and printed as a letter, so 2 shows as C. The constructor without a
    // column names only the row.
    const imp::ReadError e(QStringLiteral("单元格超过 1 MB，无法导入。"), 12, 2);
    EXPECT_EQ(e.text(), QStringLiteral("第 12 行 C 列：单元格超过 1 MB，无法导入。"));
    EXPECT_EQ(imp::ReadError(QStringLiteral("超过 1000 列，无法导入。"), 3).text(),
              QStringLiteral("第 3 行：超过 1000 列，无法导入。"));
}

TEST_F(TextRead, FilesOfTheSizeLimitAreRefusedBeforeReading)
{
    // Sparse: it takes no room on disk, and is never read.
    const QString path = dir.filePath(QStringLiteral("huge.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a,b\n");
    // After one line is written, resizing to exactly kMaxFileBytes makes a file at the limit.
    // openRows must refuse it from its size alone, with a message naming 2 GB.
    ASSERT_TRUE(f.resize(imp::kMaxFileBytes));
    f.close();
    try {
        imp::openRows(path);
        // FAIL() ends the test if openRows returns instead of throwing.
        FAIL() << "no error";
    } catch (const imp::ReadError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("超过 2 GB"))) << e.text().toStdString();
    }
}

} // namespace
