/*
 * Builds quoted SQL literals and like patterns, and splices strings into statement templates.
 * Every quoting helper ends in q, which doubles single quotes; fill inserts its values unchanged,
 * so any quoting happens before it.
 */
#include "core/sqlquote.h"

#include "core/formats.h"

namespace core {

QString q(const QString &value)
{
    // The engine would end the statement at a NUL and report a parse error.
    if (value.contains(QChar(0)))
        throw ConversionError(QStringLiteral("输入的内容 %1 中含有空字符（NUL），不能使用，请删除后重试！")
                                  .arg(quoteForMessage(value)));
    QString out;
    out.reserve(value.size() + 2);
    out += u'\'';
    for (QChar c : value) {
        // Doubling keeps a quote inside the literal: it's becomes 'it''s'.
        if (c == u'\'')
            out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

QString qNumber(const QString &text)
{
    return q(floatToText(textToFloat(text)));
}

QString qNumber(double value)
{
    return q(floatToText(value));
}

QString qContains(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (QChar c : text) {
        // A backslash marks each of these so it matches literally under the escape clause added
        // below, e.g. 5%_off becomes '%5\%\_off%'.
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return q(u'%' + escaped + u'%') + QStringLiteral(" escape '\\'");
}

QString fill(const QString &statement, const QStringList &values)
{
    QString out;
    out.reserve(statement.size() + 16 * values.size());
    for (qsizetype i = 0; i < statement.size();) {
        if (statement[i] == u'%' && i + 1 < statement.size() && statement[i + 1].isDigit()) {
            // The longest number that names a value: %12 is the twelfth, or %1 and a 2.
            qsizetype end = i + 1;
            int n = 0, taken = 0;
            qsizetype takenEnd = i;
            // Reads at most three digits and keeps the longest prefix naming an existing value:
            // with 15 values, %123 gives value 12 followed by a literal 3.
            while (end < statement.size() && statement[end].isDigit() && end - i <= 3) {
                n = n * 10 + statement[end].digitValue();
                ++end;
                if (n >= 1 && n <= values.size()) {
                    taken = n;
                    takenEnd = end;
                }
            }
            // With no prefix in range (%0, or %9 with fewer values), the % is copied as text.
            if (taken > 0) {
                out += values[taken - 1];
                i = takenEnd;
                continue;
            }
        }
        out += statement[i];
        ++i;
    }
    return out;
}

} // namespace core
