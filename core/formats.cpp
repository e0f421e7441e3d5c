/*
 * Converts between this program's texts and numbers, dates and times. tryTextToFloat checks the
 * text's shape by hand and only then lets Qt parse it, so textToFloat and tryTextToFloat accept
 * exactly the same texts. textToFloat turns a refusal into ConversionError, with the text
 * shortened by quoteForMessage. Dates and times are written in the header's fixed formats; reading
 * a date also tries unpadded dash and slash forms.
 */
#include "core/formats.h"

#include <QDateTime>
#include <cmath>

namespace core {

ConversionError::ConversionError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString floatToText(double value)
{
    if (value == 0.0)
        return QStringLiteral("0"); // also turns -0 into 0
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The 'g' format with 15 digits drops trailing zeros and switches to exponent form for very
    // large or small values, so 12.50 gives "12.5" and 1e20 gives "1e+20".
    return QString::number(value, 'g', 15);
}

namespace {

// The blanks the database engine skips around a number, and no others, so a
// text this program accepts is one a number column stores as a number.
bool isAsciiBlank(QChar c)
{
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

QStringView trimAscii(const QString &text)
{
    qsizetype b = 0, e = text.size();
    // Only the ends are trimmed; a blank inside, as in "1 2", stays and later fails the shape
    // check.
    while (b < e && isAsciiBlank(text[b]))
        ++b;
    while (e > b && isAsciiBlank(text[e - 1]))
        --e;
    return QStringView(text).mid(b, e - b);
}

} // namespace

QString quoteForMessage(const QString &text)
{
    constexpr qsizetype kMax = 40;
    QString shown = text.left(kMax);
    shown.replace(QChar(0), QStringLiteral("\\0"));
    if (text.size() > kMax)
        shown += QStringLiteral("…");
    return QStringLiteral("'%1'").arg(shown);
}

bool tryTextToFloat(const QString &text, double *value)
{
    const QStringView t = trimAscii(text);
    const qsizetype n = t.size();
    qsizetype i = 0;
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    // The digits are counted on both sides of the point, so "5." and ".5" pass, while "." or "-"
    // alone fail at the check below.
    int digits = 0;
    while (i < n && t[i] >= u'0' && t[i] <= u'9') {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    // An exponent needs at least one digit, so "1e" and "1e+" are refused.
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        int expDigits = 0;
        while (i < n && t[i] >= u'0' && t[i] <= u'9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok); // C locale: "." only
    // Too large is refused; too small is 0, as the database engine reads it.
    if (!std::isfinite(v) || (!ok && v != 0))
        return false;
    if (value)
        *value = v;
    return true;
}

double textToFloat(const QString &text)
{
    double v = 0;
    if (!tryTextToFloat(text, &v))
        throw ConversionError(QStringLiteral("%1 不是有效的数值").arg(quoteForMessage(text)));
    return v;
}

QString dateToText(const QDate &date)
{
    return date.toString(QLatin1String(kShortDateFormat));
}

QString timeToText(const QTime &time)
{
    return time.toString(QLatin1String(kLongTimeFormat));
}

QDate textToDate(const QString &text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QLatin1String(kShortDateFormat));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("yyyy-M-d"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("yyyy/M/d"));
    return d;
}

QString todayText()
{
    return dateToText(QDate::currentDate());
}

QString nowTimeText()
{
    return timeToText(QTime::currentTime());
}

QString birthdayText(const QDate &date)
{
    return QStringLiteral("%1-%2").arg(date.month()).arg(date.day());
}

} // namespace core
