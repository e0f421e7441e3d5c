#pragma once
// A spreadsheet's cells as the values of a member row. Pure functions: each
// gives the value, or nothing with the operator's message in `error`.

#include "import/row.h"

#include <QDate>
#include <QString>
#include <optional>

namespace imp {

// Full-width letters, digits and signs (ＡＢＣ１２３，．) as their ASCII
// forms, the ideographic space as a blank, ￥ as ¥.
QString halfWidth(const QString &text);

// The cell as the file shows it: its text, else its value.
QString cellShown(const Cell &cell);

// A plain text field: the text trimmed; a number as its digits (no
// exponent), a date as the program's date text, a yes/no as 是/否.
QString cellText(const Cell &cell);

// Card numbers, phone numbers, postcodes and identity numbers: made
// half-width and trimmed; a number cell as its digits ("13800138000", not
// "1.38e10"). A number with a fraction, or one too long for a spreadsheet
// to keep every digit of (16 digits and more), is refused.
std::optional<QString> parseCode(const Cell &cell, QString *error);

// A date: 2024-03-01, 2024/3/1, 2024.3.1, 2024年3月1日, 20240301 (a time of
// day after it is ignored), a date cell, or a number cell holding an Excel
// serial day (with Excel's 1900 leap day: serial 60 is no real day) or
// 20240301. Years 1900 to 2100. An empty cell is an invalid QDate, no error.
std::optional<QDate> parseDate(const Cell &cell, QString *error);

// A birthday: a date as parseDate reads it, or a month and day without a
// year (3-1, 3/1, 3月1日); then `date` is invalid.
struct Birthday {
    QDate date; // with its year; invalid when only month and day were given
    int month = 0;
    int day = 0;
    bool isEmpty() const { return month == 0; }
};
std::optional<Birthday> parseBirthday(const Cell &cell, QString *error);

// A number as a shop writes it: blanks around, full-width digits, a leading
// ¥ or ￥, thousands separators in groups of three (1,234.50), a sign. Kept
// exactly as decimal digits: no binary fraction comes in between. A number
// cell counts with its 15 significant digits, as the spreadsheet shows it.
struct Decimal {
    bool negative = false;
    QString whole;    // digits, no leading zeros ("0" for none)
    QString fraction; // digits after the point, trailing zeros left out
};
std::optional<Decimal> parseDecimal(const Cell &cell, QString *error);

// Money in whole fen, exactly (0.1 + 0.2 is 30 fen). More than two decimals
// are refused, not rounded. Negative amounts come back negative: the caller
// decides about them. An empty cell is 0.
std::optional<qint64> parseFen(const Cell &cell, QString *error);

// Points in hundredths, rounded half up to two places as the program rounds
// points (12.345 -> 1235). Negative as parseFen. An empty cell is 0.
std::optional<qint64> parsePoints(const Cell &cell, QString *error);
// The most points an opening balance may bring: 100,000,000.
inline constexpr qint64 kMaxPointsHundredths = qint64(100000000) * 100;

// 男 or 女, or empty for unknown. Accepted: 男/男性/M/Male and 女/女性/F/Female
// in any case, the national standard's codes 1 (男) and 2 (女), and 0, 9,
// 未知, 未说明, 保密 and an empty cell as unknown. Anything else is refused:
// 1/0 is no standard for 男/女, and guessing would mark half the members wrong.
std::optional<QString> parseSex(const Cell &cell, QString *error);

} // namespace imp
