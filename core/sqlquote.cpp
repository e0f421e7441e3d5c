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
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return q(u'%' + escaped + u'%') + QStringLiteral(" escape '\\'");
}

} // namespace core
