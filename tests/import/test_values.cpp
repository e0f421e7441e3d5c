// The import's reading of cells and titles: pure functions, tables of cases.
#include "import/fields.h"
#include "import/values.h"

#include <gtest/gtest.h>

using namespace imp;

namespace {

// A Text cell; its number field is left at 0.
Cell text(const char *t)
{
    return Cell{Cell::Kind::Text, QString::fromUtf8(t), 0};
}

// A Number cell with no text, as a spreadsheet number arrives.
Cell number(double v)
{
    return Cell{Cell::Kind::Number, QString(), v};
}

// A Date cell holding an Excel serial day in its number field.
Cell date(double serial)
{
    return Cell{Cell::Kind::Date, QString(), serial};
}

// A default Cell, which every table below uses as the blank cell.
Cell empty()
{
    return Cell{};
}

// Labels a failing case. Text is shown as it is; any other kind is shown as "date " or "number "
// with 17 significant digits, so 0.1 + 0.2 appears as 0.30000000000000004 rather than 0.3. A
// Boolean cell is labelled "number".
std::string describe(const Cell &c)
{
    return c.kind == Cell::Kind::Text ? c.text.toStdString()
                                      : (c.kind == Cell::Kind::Date ? "date " : "number ") + QString::number(c.number, 'g', 17).toStdString();
}

} // namespace

// Dates in the forms shops write them, and Excel's serial days with its
// 1900 leap day; an empty cell is no date and no error.
TEST(ImportValues, DatesInTheUsualFormsAndExcelSerialDays)
{
    // Serial days count 1900-01-01 as 1. Serial 60 is the 29 February 1900 that spreadsheets
    // count, so 59 is 28 February, 61 is 1 March, and 45352 is 2024-03-01 with any time fraction
    // dropped. The number cell 20240301 is read as its digits. Full-width digits and dashes and
    // surrounding spaces are accepted, but mixed separators as in 2024-3/1 are not.
    const struct {
        Cell cell;
        const char *date; // yyyy-MM-dd, "" for an empty one
        const char *error;
    } cases[] = {
        {text("2024-03-01"), "2024-03-01", ""},
        {text("2024/3/1"), "2024-03-01", ""},
        {text("2024.3.1"), "2024-03-01", ""},
        {text("2024年3月1日"), "2024-03-01", ""},
        {text("2024年03月01号"), "2024-03-01", ""},
        {text("20240301"), "2024-03-01", ""},
        {text(" ２０２４－０３－０１ "), "2024-03-01", ""},
        {text("2024-03-01 10:20:30"), "2024-03-01", ""},
        {text("2024/3/1 0:00"), "2024-03-01", ""},
        {text("2024-02-29"), "2024-02-29", ""},
        {date(45352), "2024-03-01", ""},
        {date(45352.75), "2024-03-01", ""},
        {number(45352), "2024-03-01", ""},
        {number(20240301), "2024-03-01", ""},
        {date(1), "1900-01-01", ""},
        {date(59), "1900-02-28", ""},
        {date(61), "1900-03-01", ""},
        {date(60), "", "表格中的1900年2月29日不是真实的日期"},
        {date(0), "", "不是有效的日期"},
        {text("2024-02-30"), "", "不是有效的日期"},
        {text("2023-02-29"), "", "不是有效的日期"},
        {text("2024-3/1"), "", "不是有效的日期"},
        {text("3-1"), "", "不是有效的日期"},
        {text("abc"), "", "不是有效的日期"},
        {text("1899-12-31"), "", "年份须在1900到2100之间"},
        {Cell{Cell::Kind::Boolean, QString(), 1}, "", "不是有效的日期"},
        {empty(), "", ""},
        {text("   "), "", ""},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<QDate> d = parseDate(c.cell, &error);
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << describe(c.cell);
        // A value is present exactly when there is no error. For an empty or blank cell, parseDate
        // returns a null QDate, whose toString is empty, so the table's "" matches it.
        EXPECT_EQ(d.has_value(), !*c.error) << describe(c.cell);
        if (d) {
            EXPECT_EQ(d->toString(QStringLiteral("yyyy-MM-dd")), QString::fromUtf8(c.date)) << describe(c.cell);
        }
    }
}

// A birthday may come without its year: the month and day are kept alone.
TEST(ImportValues, BirthdaysWithOrWithoutTheYear)
{
    // Without a year, date stays null and only month and day are set. 2月29日 is accepted while 2-30
    // and 13-1 are refused. An empty cell gives month 0 and day 0.
    const struct {
        Cell cell;
        const char *date;
        int month, day;
        const char *error;
    } cases[] = {
        {text("1990-05-01"), "1990-05-01", 5, 1, ""},
        {date(32994), "1990-05-01", 5, 1, ""},
        {text("5-1"), "", 5, 1, ""},
        {text("5/1"), "", 5, 1, ""},
        {text("5月1日"), "", 5, 1, ""},
        {text("2月29日"), "", 2, 29, ""},
        {text("13-1"), "", 0, 0, "不是有效的生日"},
        {text("2-30"), "", 0, 0, "不是有效的生日"},
        {empty(), "", 0, 0, ""},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<Birthday> b = parseBirthday(c.cell, &error);
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << describe(c.cell);
        // If presence is wrong, the member checks below would read an absent value, so the whole
        // test stops here.
        ASSERT_EQ(b.has_value(), !*c.error) << describe(c.cell);
        if (b) {
            EXPECT_EQ(b->date.toString(QStringLiteral("yyyy-MM-dd")), QString::fromUtf8(c.date)) << describe(c.cell);
            EXPECT_EQ(b->month, c.month) << describe(c.cell);
            EXPECT_EQ(b->day, c.day) << describe(c.cell);
        }
    }
}

// Money to the fen and points to the hundredth, from the digits: no binary
// fraction in between, so 0.1 and 0.2 are 10 and 20 fen and 2.675 points
// round up as the program rounds them.
TEST(ImportValues, MoneyIsExactFenAndPointsRoundHalfUp)
{
    // Fen allow at most two decimals. Points round to the hundredth, half away from zero, on the
    // digits as written: 2.675 gives 268, -3.555 gives -356 and 0.005 gives 1. A number cell is
    // judged on its decimal form, so number(2.675), whose double lies just below 2.675, still
    // gives 268, and 0.1 + 0.2 counts as 30 fen with no error, while 1e-7 counts as extra
    // decimals. Thousands separators must group by three: 1,234.50 is accepted, but 1,23 and
    // 12,34.5 are refused.
    const struct {
        Cell cell;
        qint64 fen;
        const char *fenError;
        qint64 points;
        const char *pointsError;
    } cases[] = {
        {text("1,234.50"), 123450, "", 123450, ""},
        {text("￥12"), 1200, "", 1200, ""},
        {text("¥ 0.1"), 10, "", 10, ""},
        {text("-¥5"), -500, "", -500, ""},
        {text("１２．５"), 1250, "", 1250, ""},
        {text(" 12元 "), 1200, "", 1200, ""},
        {text(".5"), 50, "", 50, ""},
        {text("0.2"), 20, "", 20, ""},
        {text("19.99"), 1999, "", 1999, ""},
        {number(0.29), 29, "", 29, ""},
        {text("-0"), 0, "", 0, ""},
        {text("12.345"), 0, "金额最多到分（两位小数）", 1235, ""},
        {text("12.344"), 0, "金额最多到分（两位小数）", 1234, ""},
        {text("2.675"), 0, "金额最多到分（两位小数）", 268, ""},
        {text("0.005"), 0, "金额最多到分（两位小数）", 1, ""},
        {text("-3.555"), 0, "金额最多到分（两位小数）", -356, ""},
        {number(2.675), 0, "金额最多到分（两位小数）", 268, ""},
        {text("1.005"), 0, "金额最多到分（两位小数）", 101, ""},
        {number(1.005), 0, "金额最多到分（两位小数）", 101, ""},
        {number(0.1), 10, "", 10, ""},
        {number(0.1 + 0.2), 30, "", 30, ""},
        {number(1234.5), 123450, "", 123450, ""},
        {number(-7), -700, "", -700, ""},
        {number(1e-7), 0, "金额最多到分（两位小数）", 0, ""},
        {empty(), 0, "", 0, ""},
        {text("1,23"), 0, "不是有效的数值", 0, "不是有效的数值"},
        {text("12,34.5"), 0, "不是有效的数值", 0, "不是有效的数值"},
        {text("1e5"), 0, "不是有效的数值", 0, "不是有效的数值"},
        {text("abc"), 0, "不是有效的数值", 0, "不是有效的数值"},
        {text("."), 0, "不是有效的数值", 0, "不是有效的数值"},
        {text("1.2.3"), 0, "不是有效的数值", 0, "不是有效的数值"},
        {text("1234567890123456"), 0, "数值太大", 0, "数值太大"},
        {number(1e20), 0, "数值太大", 0, "数值太大"},
        {date(45352), 0, "不是有效的数值", 0, "不是有效的数值"},
    };
    for (const auto &c : cases) {
        QString error;
        // One error string serves both calls. A case whose fen call fails but whose points call
        // expects "" shows that parsePoints clears it.
        const std::optional<qint64> fen = parseFen(c.cell, &error);
        EXPECT_EQ(error, QString::fromUtf8(c.fenError)) << describe(c.cell);
        // value_or(0) lets an absent fen compare as 0; presence is checked on the next line.
        EXPECT_EQ(fen.value_or(0), c.fen) << describe(c.cell);
        EXPECT_EQ(fen.has_value(), !*c.fenError) << describe(c.cell);
        const std::optional<qint64> points = parsePoints(c.cell, &error);
        EXPECT_EQ(error, QString::fromUtf8(c.pointsError)) << describe(c.cell);
        EXPECT_EQ(points.value_or(0), c.points) << describe(c.cell);
    }
}

// Card, phone and identity numbers: a number cell as its digits, never in
// exponent form; one a spreadsheet could not keep whole is refused.
TEST(ImportValues, CodesKeepTheirDigits)
{
    // number(1.3800138e10) must come back as the eleven digits 13800138000, never in exponent
    // form. Full-width characters become ASCII and leading zeros in text stay. An 18-digit
    // identity number held as a double is refused, because a spreadsheet keeps only its first 15
    // digits.
    const struct {
        Cell cell;
        const char *code;
        const char *error;
    } cases[] = {
        {number(1.3800138e10), "13800138000", ""},
        {number(100023), "100023", ""},
        {text(" 13800138000 "), "13800138000", ""},
        {text("０１０－１２３４５６７８"), "010-12345678", ""},
        {text("00123"), "00123", ""},
        {text("Vip-7"), "Vip-7", ""},
        {number(12.5), "", "号码不能带小数"},
        {number(-3), "", "不是有效的号码"},
        {number(110101199001011234.0), "", "号码太长，表格只保留了前15位数字，请把这一列设为文本后重新录入"},
        {empty(), "", ""},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<QString> code = parseCode(c.cell, &error);
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << describe(c.cell);
        EXPECT_EQ(code.value_or(QString()), QString::fromUtf8(c.code)) << describe(c.cell);
        EXPECT_EQ(code.has_value(), !*c.error) << describe(c.cell);
    }
    // Plain text fields show a number cell without an exponent too.
    EXPECT_EQ(cellText(number(1.3800138e10)), QStringLiteral("13800138000"));
    // A date cell is shown as yyyy-MM-dd, and text is trimmed.
    EXPECT_EQ(cellText(date(45352)), QStringLiteral("2024-03-01"));
    EXPECT_EQ(cellText(text("  张三 ")), QStringLiteral("张三"));
}

TEST(ImportValues, SexIsMaleFemaleOrUnknown)
{
    // A recognised unknown (0, 9, 未知, 保密 or a blank cell) is accepted as an empty string.
    // Something unreadable, such as X, 3 or 男女, has no value and sets an error. The numbers 1 and
    // 2 and the text "1" map to 男 and 女, and letters match whatever their case or width.
    const struct {
        Cell cell;
        const char *sex;
        bool ok;
    } cases[] = {
        {text("男"), "男", true},      {text(" 女 "), "女", true},    {text("男性"), "男", true},
        {text("女性"), "女", true},    {text("M"), "男", true},       {text("f"), "女", true},
        {text("Male"), "男", true},    {text("FEMALE"), "女", true},  {text("Ｍ"), "男", true},
        {number(1), "男", true},       {number(2), "女", true},       {text("1"), "男", true},
        {number(0), "", true},         {number(9), "", true},         {text("未知"), "", true},
        {text("保密"), "", true},      {empty(), "", true},           {text("X"), "", false},
        {number(3), "", false},        {text("男女"), "", false},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<QString> sex = parseSex(c.cell, &error);
        EXPECT_EQ(sex.has_value(), c.ok) << describe(c.cell);
        EXPECT_EQ(sex.value_or(QString()), QString::fromUtf8(c.sex)) << describe(c.cell);
        // The error is set exactly when no value is returned.
        EXPECT_EQ(error.isEmpty(), c.ok) << describe(c.cell);
    }
}

// Titles match whatever their spacing, width and case; the program's own
// member list export maps onto itself.
TEST(ImportTitles, TitlesMatchTheirFieldsWhateverTheirSpacingWidthAndCase)
{
    // A leading asterisk, a trailing ASCII or full-width colon, inner spaces of either width and
    // letter case are all ignored. Unknown titles such as 挂失标志 and 引荐人姓名, and the empty title, map
    // to None.
    const struct {
        const char *title;
        Field field;
    } cases[] = {
        {"会员卡号", Field::CardNumber}, {" 卡 号 ", Field::CardNumber}, {"*卡号：", Field::CardNumber},
        {"ＣＡＲＤ　ＮＯ", Field::CardNumber}, {"Card No:", Field::CardNumber}, {"会员号", Field::CardNumber},
        {"姓名", Field::Name}, {"会员姓名", Field::Name}, {"手机号", Field::Mobile}, {"联系电话", Field::Mobile},
        {"电话", Field::Mobile}, {"固定电话", Field::Phone}, {"出生日期", Field::Birthday}, {"生日", Field::Birthday},
        {"住址", Field::Address}, {"会员等级", Field::Category}, {"可用积分", Field::Points},
        {"账户余额", Field::StoredValue}, {"余额", Field::StoredValue}, {"推荐人卡号", Field::ReferrerCard},
        {"身份证号码", Field::IdNumber}, {"开卡日期", Field::StartDate}, {"备注", Field::Remark},
        {"邮政编码", Field::Postcode}, {"挂失标志", Field::None}, {"引荐人姓名", Field::None}, {"", Field::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(int(fieldForTitle(QString::fromUtf8(c.title))), int(c.field)) << c.title;

    Row exported;
    for (const char *t : {"会员卡号", "卡类别", "会员姓名", "性别", "邮编", "会员生日", "积分", "地址", "固定电话", "起用日期",
                          "手机", "挂失标志"})
        exported.cells.push_back(text(t));
    // mappingForTitles gives one Field per cell of the title row, in column order, so the last
    // column, 挂失标志, maps to None.
    const Mapping m = mappingForTitles(exported);
    const Mapping expected{Field::CardNumber, Field::Category, Field::Name,   Field::Sex,       Field::Postcode,
                           Field::Birthday,   Field::Points,   Field::Address, Field::Phone,    Field::StartDate,
                           Field::Mobile,     Field::None};
    EXPECT_EQ(m, expected);

    // Two columns for one field: the first keeps it.
    Row twice;
    // 联系电话 would map to Mobile, but 手机 already took it, so that later column gets None.
    for (const char *t : {"手机", "卡号", "联系电话"})
        twice.cells.push_back(text(t));
    EXPECT_EQ(mappingForTitles(twice), (Mapping{Field::Mobile, Field::CardNumber, Field::None}));
}
