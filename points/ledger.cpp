/*
 * Works out the next ledger number for 流水记录: nextLedgerNumber reads max(编号) on ADOall, and
 * ledgerNumberAfter turns that text into the following ten-digit, zero-padded number.
 */
#include "points/ledger.h"

#include "core/formats.h"
#include "core/tdm1.h"

namespace points {

LedgerFull::LedgerFull()
    : std::runtime_error(QStringLiteral("单据编号已达到最大值 2147483647，不能再保存！").toStdString())
{
}

QString ledgerNumberAfter(const QString &largest)
{
    QString text = largest;
    // An empty or single-space maximum counts as zero, so the first number is 0000000001.
    if (text.isEmpty() || text == QLatin1String(" "))
        text = QStringLiteral("0000000000");
    else
        text = text.left(10);
    bool ok = false;
    const long long n = text.trimmed().toLongLong(&ok, 10);
    if (!ok || n < 0)
        throw core::ConversionError(QStringLiteral("%1 不是有效的整数").arg(core::quoteForMessage(text)));
    if (n >= kLastLedgerNumber)
        throw LedgerFull();
    // For example, "0000000041" parses to 41 and gives "0000000042".
    return QStringLiteral("%1").arg(n + 1, 10, 10, QLatin1Char('0'));
}

QString largestLedgerNumberStatement()
{
    return QStringLiteral("select max(编号) as 最大编号 from 流水记录");
}

QString nextLedgerNumber(core::TDM1 &dm)
{
    core::TDM1::select(dm.ADOall, largestLedgerNumberStatement());
    return ledgerNumberAfter(dm.ADOall.asString(QStringLiteral("最大编号")));
}

} // namespace points
