#include "reports/reports.h"

#include "core/tdm1.h"

namespace reports {

Figures &Figures::operator+=(const Figures &o)
{
    salesFen += o.salesFen;
    salesCount += o.salesCount;
    pointsEarned += o.pointsEarned;
    pointsRedeemed += o.pointsRedeemed;
    pointsOther += o.pointsOther;
    returnsFen += o.returnsFen;
    returnsCount += o.returnsCount;
    returnedPoints += o.returnedPoints;
    newMembers += o.newMembers;
    topUpFen += o.topUpFen;
    bonusFen += o.bonusFen;
    spentFen += o.spentFen;
    refundedFen += o.refundedFen;
    balanceFen = o.balanceFen;
    packageSalesFen += o.packageSalesFen;
    packageVisits += o.packageVisits;
    return *this;
}

const QList<Measure> &measures()
{
    static const QList<Measure> m = {
        {QStringLiteral("销售金额"), Unit::Money, &Figures::salesFen, false},
        {QStringLiteral("销售笔数"), Unit::Count, &Figures::salesCount, false},
        {QStringLiteral("消费积分"), Unit::Points, &Figures::pointsEarned, false},
        {QStringLiteral("兑换积分"), Unit::Points, &Figures::pointsRedeemed, false},
        {QStringLiteral("其他积分"), Unit::Points, &Figures::pointsOther, false},
        {QStringLiteral("退货金额"), Unit::Money, &Figures::returnsFen, false},
        {QStringLiteral("退货笔数"), Unit::Count, &Figures::returnsCount, false},
        {QStringLiteral("退货积分"), Unit::Points, &Figures::returnedPoints, false},
        {QStringLiteral("新增会员"), Unit::Count, &Figures::newMembers, false},
        {QStringLiteral("储值充值"), Unit::Money, &Figures::topUpFen, false},
        {QStringLiteral("充值赠送"), Unit::Money, &Figures::bonusFen, false},
        {QStringLiteral("储值消费"), Unit::Money, &Figures::spentFen, false},
        {QStringLiteral("储值退款"), Unit::Money, &Figures::refundedFen, false},
        {QStringLiteral("储值余额"), Unit::Money, &Figures::balanceFen, true},
        {QStringLiteral("套餐销售"), Unit::Money, &Figures::packageSalesFen, false},
        {QStringLiteral("套餐使用次数"), Unit::Count, &Figures::packageVisits, false},
    };
    return m;
}

QString formatValue(qint64 value, Unit unit)
{
    if (unit == Unit::Count)
        return QString::number(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const qint64 a = value < 0 ? -value : value;
    return sign + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

// Placeholder bodies; the daily totals fill them.
QList<Period> summary(core::TDM1 &, QDate, QDate, Grouping)
{
    return {};
}

Figures totalOf(const QList<Period> &periods)
{
    Figures f;
    for (const Period &p : periods)
        f += p.figures;
    return f;
}

ShiftReport shiftReport(core::TDM1 &, const QString &operatorNumber, const QDateTime &from, const QDateTime &to)
{
    ShiftReport r;
    r.operatorNumber = operatorNumber;
    r.from = from;
    r.to = to;
    return r;
}

QStringList shiftReceiptLines(const ShiftReport &, const QString &, int)
{
    return {};
}

} // namespace reports
