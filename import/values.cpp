/*
 * Turns the cells the readers produce into member values, one parser per kind of field, each
 * returning the value or nothing through accept and refuse, which also set or clear the optional
 * error text. Text cells are made half-width and trimmed before any pattern is tried; number cells
 * count with the 15 significant digits a spreadsheet keeps; date cells go through serialDate's
 * Excel day count. parseFen and parsePoints build on parseDecimal's exact digit strings, and
 * parseBirthday falls back to parseDate, so a change to those lower parsers reaches every caller
 * above them.
 */
#include "import/values.h"

#include "core/formats.h"

#include <QRegularExpression>
#include <cmath>

namespace imp {

namespace {

// A spreadsheet keeps 15 significant digits of a number: beyond that the
// digits it shows are not the ones typed.
constexpr double kExactDigitsLimit = 1e15;

// T cannot be deduced from the arguments, so each call names it, as in refuse<QDate>.
template <typename T>
std::optional<T> refuse(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

template <typename T>
std::optional<T> accept(QString *error, T value)
{
    // Cleared so that an error string reused across cells never keeps an earlier cell's message
    // after a success.
    if (error)
        error->clear();
    return value;
}

QString numberShown(double v)
{
    // Whole numbers below 10^15 go through qint64 so that 13800138000 prints as its digits, never
    // with an exponent.
    if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < kExactDigitsLimit)
        return QString::number(qint64(v));
    return core::floatToText(v);
}

// Excel counts days from 1900-01-01 as day 1 and holds 1900 to be a leap
// year: its day 60 is 29 February 1900, which never was; from day 61 on the
// count is one ahead of the calendar.
std::optional<QDate> serialDate(double serial, QString *error)
{
    // Serials below 1, such as a time of day alone, are refused; a fraction (the time) is dropped
    // by the floor below.
    if (!std::isfinite(serial) || serial < 1 || serial >= 2958466)
        return refuse<QDate>(error, QStringLiteral("不是有效的日期"));
    const qint64 day = qint64(std::floor(serial));
    if (day == 60)
        return refuse<QDate>(error, QStringLiteral("表格中的1900年2月29日不是真实的日期"));
    // Day 1 is 1899-12-31 + 1 = 1900-01-01 and day 59 is 1900-02-28; from day 61 the base moves
    // back a day to absorb the false leap day, so 1899-12-30 + 61 = 1900-03-01.
    return accept(error, day < 60 ? QDate(1899, 12, 31).addDays(day) : QDate(1899, 12, 30).addDays(day));
}

std::optional<QDate> checkedDate(int y, int m, int d, QString *error)
{
    const QDate date(y, m, d);
    // Validity is checked before the year range, so 2024-02-30 gets the invalid-date message
    // rather than the range one.
    if (!date.isValid())
        return refuse<QDate>(error, QStringLiteral("不是有效的日期"));
    if (y < 1900 || y > 2100)
        return refuse<QDate>(error, QStringLiteral("年份须在1900到2100之间"));
    return accept(error, date);
}

// The text of a date cell with a time of day after it left out.
QString withoutTime(const QString &text)
{
    // Strips a trailing time after spaces or a T, or right after 日 (the lookbehind keeps the 日):
    // "2024年3月5日8:30" becomes "2024年3月5日"; seconds and their fraction are optional.
    static const QRegularExpression time(QStringLiteral("(?:[ T]+|(?<=日))\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?$"));
    QString t = text;
    t.remove(time);
    return t.trimmed();
}

std::optional<QDate> textDate(const QString &shown, QString *error)
{
    // halfWidth runs first so that full-width digits, separators and signs match the ASCII
    // patterns below.
    const QString t = withoutTime(halfWidth(shown).trimmed());
    // The backreference \2 makes both separators the same: "2024-3/1" matches none of the patterns
    // and is refused.
    static const QRegularExpression separated(QStringLiteral("^(\\d{4})\\s*([-/.])\\s*(\\d{1,2})\\s*\\2\\s*(\\d{1,2})$"));
    static const QRegularExpression chinese(QStringLiteral("^(\\d{4})\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]?$"));
    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    if (const auto m = separated.match(t); m.hasMatch())
        return checkedDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), error);
    if (const auto m = chinese.match(t); m.hasMatch())
        return checkedDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), error);
    if (const auto m = compact.match(t); m.hasMatch())
        return checkedDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), error);
    return refuse<QDate>(error, QStringLiteral("不是有效的日期"));
}

bool isBlank(const Cell &cell)
{
    // Text holding only blanks counts as empty, like a cell with no value.
    return cell.kind == Cell::Kind::Empty || (cell.kind == Cell::Kind::Text && cell.text.trimmed().isEmpty());
}

} // namespace

QString halfWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // The full-width block U+FF01..U+FF5E lies 0xFEE0 above ASCII: '１' (U+FF11) becomes '1'
        // (U+0031).
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
        else if (u == 0x3000 || u == 0x00A0)
            c = QChar(u' ');
        else if (u == 0xFFE5)
            c = QChar(char16_t(0x00A5));
        else if (u == 0x2212)
            c = QChar(u'-');
    }
    return out;
}

QString cellShown(const Cell &cell)
{
    // Text the reader supplied wins; only a cell without text has its value formatted here.
    if (!cell.text.isEmpty())
        return cell.text;
    switch (cell.kind) {
    case Cell::Kind::Number:
        return numberShown(cell.number);
    case Cell::Kind::Date: {
        const std::optional<QDate> d = serialDate(cell.number, nullptr);
        // A serial outside serialDate's range is shown as the plain number instead.
        return d ? core::dateToText(*d) : numberShown(cell.number);
    }
    case Cell::Kind::Boolean:
        return cell.number != 0 ? QStringLiteral("是") : QStringLiteral("否");
    default:
        return {};
    }
}

QString cellText(const Cell &cell)
{
    // Unlike cellShown, a date cell with a valid serial gives the program's date text even when
    // the file supplied its own text.
    if (cell.kind == Cell::Kind::Date) {
        const std::optional<QDate> d = serialDate(cell.number, nullptr);
        if (d)
            return core::dateToText(*d);
    }
    return cellShown(cell).trimmed();
}

std::optional<QString> parseCode(const Cell &cell, QString *error)
{
    if (cell.kind == Cell::Kind::Number) {
        const double v = cell.number;
        if (!std::isfinite(v) || v < 0)
            return refuse<QString>(error, QStringLiteral("不是有效的号码"));
        if (v != std::floor(v))
            return refuse<QString>(error, QStringLiteral("号码不能带小数"));
        // 10^15 and above means 16 digits or more, past what a spreadsheet keeps exactly.
        if (v >= kExactDigitsLimit)
            return refuse<QString>(error, QStringLiteral("号码太长，表格只保留了前15位数字，请把这一列设为文本后重新录入"));
        return accept(error, QString::number(qint64(v)));
    }
    // Every other kind is accepted as its shown text; an empty cell gives an empty code.
    return accept(error, halfWidth(cellShown(cell)).trimmed());
}

std::optional<QDate> parseDate(const Cell &cell, QString *error)
{
    if (isBlank(cell))
        return accept(error, QDate());
    switch (cell.kind) {
    case Cell::Kind::Date:
        return serialDate(cell.number, error);
    case Cell::Kind::Number: {
        const double v = cell.number;
        // Values from 19000101 to 21001231 lie far above the largest serial serialDate accepts, so
        // reading them as yyyymmdd takes nothing from serials: 20240301 gives 2024, 3, 1.
        if (v == std::floor(v) && v >= 19000101 && v <= 21001231) {
            const qint64 n = qint64(v);
            return checkedDate(int(n / 10000), int(n / 100 % 100), int(n % 100), error);
        }
        return serialDate(v, error);
    }
    case Cell::Kind::Text:
        return textDate(cell.text, error);
    default:
        return refuse<QDate>(error, QStringLiteral("不是有效的日期"));
    }
}

std::optional<Birthday> parseBirthday(const Cell &cell, QString *error)
{
    if (cell.kind == Cell::Kind::Text) {
        const QString t = halfWidth(cell.text).trimmed();
        static const QRegularExpression monthDay(QStringLiteral("^(\\d{1,2})\\s*(?:[-/.]|月)\\s*(\\d{1,2})\\s*[日号]?$"));
        if (const auto m = monthDay.match(t); m.hasMatch()) {
            const int month = m.captured(1).toInt(), day = m.captured(2).toInt();
            // A leap year, so that 2-29 is a birthday.
            if (!QDate(2000, month, day).isValid())
                return refuse<Birthday>(error, QStringLiteral("不是有效的生日"));
            return accept(error, Birthday{QDate(), month, day});
        }
    }
    // On failure parseDate has already written its message into error.
    const std::optional<QDate> d = parseDate(cell, error);
    if (!d)
        return std::nullopt;
    // An empty cell gives Birthday{} with month 0, which isEmpty reports.
    if (!d->isValid())
        return accept(error, Birthday{});
    return accept(error, Birthday{*d, d->month(), d->day()});
}

std::optional<Decimal> parseDecimal(const Cell &cell, QString *error)
{
    Decimal d;
    d.whole = QStringLiteral("0");
    if (isBlank(cell))
        return accept(error, d);
    QString digits;
    qsizetype point = 0; // digits before the decimal point
    if (cell.kind == Cell::Kind::Number) {
        const double v = cell.number;
        if (!std::isfinite(v))
            return refuse<Decimal>(error, QStringLiteral("不是有效的数值"));
        // "d.dddddddddddddde±x": the 15 digits the spreadsheet shows.
        const QString e = QString::number(std::abs(v), 'e', 14);
        const qsizetype at = e.indexOf(u'e');
        digits = e.left(at).remove(u'.');
        point = e.mid(at + 1).toInt() + 1;
        d.negative = v < 0;
    } else if (cell.kind == Cell::Kind::Text) {
        QString t = halfWidth(cell.text).trimmed();
        if (t.endsWith(u'元'))
            t.chop(1);
        const auto takeSign = [&] {
            if (t.startsWith(u'-') || t.startsWith(u'+')) {
                // A sign may come before and after ¥; a minus in either place makes the value
                // negative, and two minuses do not cancel.
                d.negative = d.negative || t.startsWith(u'-');
                t = t.mid(1).trimmed();
            }
        };
        takeSign();
        if (t.startsWith(QChar(0x00A5))) {
            t = t.mid(1).trimmed();
            takeSign();
        }
        // Either comma groups of exactly three digits or plain digits, with an optional point;
        // ".5" and "5." pass, while "." and "" are refused by the check below.
        static const QRegularExpression number(QStringLiteral("^(\\d{1,3}(?:,\\d{3})+|\\d*)(?:\\.(\\d*))?$"));
        const auto m = number.match(t);
        if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
            return refuse<Decimal>(error, QStringLiteral("不是有效的数值"));
        const QString whole = m.captured(1).remove(u',');
        digits = whole + m.captured(2);
        point = whole.size();
    } else {
        return refuse<Decimal>(error, QStringLiteral("不是有效的数值"));
    }
    // A value below 1 has point 0 or less: 0.05 gives point -1, one zero is prepended, so whole is
    // "0" and fraction "05".
    if (point <= 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    } else if (point > digits.size()) {
        // A large exponent leaves fewer digits than places: 1e20 pads to 21 whole digits, which
        // the 15-digit limit below refuses.
        digits.append(QString(point - digits.size(), u'0'));
    }
    QString whole = digits.left(point);
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    d.whole = whole.isEmpty() ? QStringLiteral("0") : whole;
    d.fraction = digits.mid(point);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    if (d.whole.size() > 15)
        return refuse<Decimal>(error, QStringLiteral("数值太大"));
    // "-0" and "-0.00" become plain zero, so no negative zero reaches callers.
    if (d.whole == u"0" && d.fraction.isEmpty())
        d.negative = false;
    return accept(error, d);
}

std::optional<qint64> parseFen(const Cell &cell, QString *error)
{
    const std::optional<Decimal> d = parseDecimal(cell, error);
    if (!d)
        return std::nullopt;
    if (d->fraction.size() > 2)
        return refuse<qint64>(error, QStringLiteral("金额最多到分（两位小数）"));
    // The fraction is padded to two digits: 12.5 gives 1200 + 50 = 1250 fen.
    const qint64 fen = d->whole.toLongLong() * 100 + (d->fraction + QStringLiteral("00")).left(2).toLongLong();
    return accept(error, d->negative ? -fen : fen);
}

std::optional<qint64> parsePoints(const Cell &cell, QString *error)
{
    const std::optional<Decimal> d = parseDecimal(cell, error);
    if (!d)
        return std::nullopt;
    const QString fraction = d->fraction + QStringLiteral("000");
    qint64 hundredths = d->whole.toLongLong() * 100 + fraction.left(2).toLongLong();
    // Only the third decimal decides: 12.345 gives 1234 + 1 = 1235, while 12.3449 stays 1234,
    // since later digits are ignored.
    if (fraction.at(2) >= u'5')
        ++hundredths; // half up, on the magnitude, as the program rounds points
    return accept(error, d->negative ? -hundredths : hundredths);
}

std::optional<QString> parseSex(const Cell &cell, QString *error)
{
    static const QString male = QStringLiteral("男"), female = QStringLiteral("女");
    // Case folding lets "MALE", "Male" and "m" all match the same lowercase spellings.
    QString t = halfWidth(cellShown(cell)).trimmed().toCaseFolded();
    if (cell.kind == Cell::Kind::Number && cell.number == std::floor(cell.number))
        t = QString::number(qint64(cell.number));
    if (t == u"男" || t == u"男性" || t == u"m" || t == u"male" || t == u"1")
        return accept(error, male);
    if (t == u"女" || t == u"女性" || t == u"f" || t == u"female" || t == u"2")
        return accept(error, female);
    if (t.isEmpty() || t == u"0" || t == u"9" || t == u"未知" || t == u"未说明" || t == u"保密")
        return accept(error, QString());
    return refuse<QString>(error, QStringLiteral("性别只能是男或女"));
}

} // namespace imp
