/*
 * Turns the daily totals and the ledgers into report figures. summary lays consecutive periods
 * over a date range and reads the range's 日汇总 rows once. It routes each row through add into the
 * period holding its date, then turns the stored-value movement into a running balance that starts
 * from everything posted before the range. shiftReport groups four ledgers by kind for one span
 * and operator and feeds them through the same add, so shift and daily figures are counted alike.
 * Both read through dm.ADOall and close it when done.
 */
#include "reports/reports.h"

#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "core/totals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace reports {

// Every flow is added, but balanceFen is a level at a period's end, so the right-hand value
// replaces it; summing periods in order leaves the last period's balance.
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

// Built once on the first call. Callers keep positions into this list (the start page stores
// indices), so reordering changes which figure those indices name. Only the balance is marked
// cumulative.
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

// Money and points are stored in hundredths and printed with two decimals. The sign is split off
// so that the remainder is never negative: -1234 becomes "-12.34" and 5 becomes "0.05".
QString formatValue(qint64 value, Unit unit)
{
    if (unit == Unit::Count)
        return QString::number(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const qint64 a = value < 0 ? -value : value;
    return sign + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

namespace {

using core::TDM1;

QString dateText(QDate d)
{
    return core::dateToText(d);
}

// An empty text counts as zero, and rounding to the nearest whole keeps a float reading such as
// 1499.9999 at 1500.
qint64 whole(const QString &text)
{
    // Sums come back as integers, or on the server as numerics without a fraction.
    return qint64(std::llround(core::textToFloat(text.isEmpty() ? QStringLiteral("0") : text)));
}

const QString kPurchase = QStringLiteral("购物消费");
const QString kRedemption = QStringLiteral("积分兑换");

bool isReturn(const QString &reason)
{
    return reason == u"退货" || reason == u"换货";
}

// One row of the totals (or of a ledger summed the same way) into figures.
void add(Figures &f, const QString &origin, const QString &kind, qint64 count, qint64 value, qint64 visits)
{
    // Redemption, return, stored-value spending and refund values, and package visits, are negated
    // so those figures read positive when the rows carry them as negative amounts. For example, a
    // 储值 row of kind 消费 with value -5000 adds 5000 to spentFen and -5000 to balanceFen. Unknown
    // kinds go to pointsOther under 积分, still move the balance under 储值, and add nothing
    // elsewhere.
    if (origin == u"积分") {
        if (kind == kPurchase) {
            f.pointsEarned += value;
            f.salesCount += count;
        } else if (kind == kRedemption) {
            f.pointsRedeemed -= value;
        } else if (isReturn(kind)) {
            f.returnedPoints -= value;
            f.returnsCount += count;
        } else {
            f.pointsOther += value;
        }
    } else if (origin == u"消费") {
        if (kind == kPurchase)
            f.salesFen += value;
        else if (isReturn(kind))
            f.returnsFen -= value;
    } else if (origin == u"储值") {
        if (kind == u"充值")
            f.topUpFen += value;
        else if (kind == u"赠送")
            f.bonusFen += value;
        else if (kind == u"消费")
            f.spentFen -= value;
        else if (kind == u"退款")
            f.refundedFen -= value;
        f.balanceFen += value; // every kind moves the balance
    } else if (origin == u"套餐") {
        if (kind == u"购买" || kind == u"退款")
            f.packageSalesFen += value;
        else if (kind == u"消费")
            f.packageVisits -= visits;
    } else if (origin == u"会员") {
        // Only the count matters here; shiftReport never passes this origin, so its newMembers
        // stays zero.
        f.newMembers += count;
    }
}

// Weeks begin on Monday: dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday (3)
// steps back two days.
QDate periodStart(QDate d, Grouping g)
{
    switch (g) {
    case Grouping::Day: return d;
    case Grouping::Week: return d.addDays(1 - d.dayOfWeek());
    case Grouping::Month: return QDate(d.year(), d.month(), 1);
    }
    return d;
}

QDate periodEnd(QDate start, Grouping g)
{
    switch (g) {
    case Grouping::Day: return start;
    case Grouping::Week: return start.addDays(6);
    // Adding a month to the first day and going back one day gives the month's last day, whatever
    // its length.
    case Grouping::Month: return start.addMonths(1).addDays(-1);
    }
    return start;
}

} // namespace

QList<Period> summary(TDM1 &dm, QDate from, QDate to, Grouping grouping)
{
    QList<Period> periods;
    // An invalid or reversed range gives no periods, and nothing is read.
    if (!from.isValid() || !to.isValid() || from > to)
        return periods;
    // The first period starts where the period holding from starts, and each next one starts the
    // day after the previous one ends. The periods therefore tile the range in ascending order
    // without gaps, which upper_bound below relies on.
    for (QDate start = periodStart(from, grouping); start <= to; start = periodEnd(start, grouping).addDays(1)) {
        Period p;
        // Partial periods at either end are cut to the range, so a week's label shows only the
        // days counted.
        p.first = std::max(start, from);
        p.last = std::min(periodEnd(start, grouping), to);
        switch (grouping) {
        case Grouping::Day: p.label = dateText(p.first); break;
        case Grouping::Week: p.label = dateText(p.first) + QStringLiteral("～") + dateText(p.last); break;
        case Grouping::Month: p.label = p.first.toString(QStringLiteral("yyyy-MM")); break;
        }
        periods << p;
    }

    // What was owed when the range began: every stored-value row before it.
    const qint64 opening =
        whole(dm.scalar(QStringLiteral("select sum(数值) from 日汇总 where 来源='储值' and 日期<") + core::q(dateText(from))));

    TDM1::select(dm.ADOall, QStringLiteral("select 日期,来源,类别,笔数,数值,次数 from 日汇总 where 日期 between %1 and %2")
                                .arg(core::q(dateText(from)), core::q(dateText(to))));
    std::vector<Figures> moved(size_t(periods.size()));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QDate day = core::textToDate(dm.ADOall.asString(QStringLiteral("日期")));
        if (!day.isValid())
            continue; // a text between the range's two dates that is not a date
        // upper_bound finds the first period starting after the day; the one before it holds the
        // day, and a day before every period is dropped.
        const auto at = std::upper_bound(periods.cbegin(), periods.cend(), day,
                                         [](QDate d, const Period &p) { return d < p.first; });
        if (at == periods.cbegin())
            continue;
        add(moved[size_t(at - periods.cbegin() - 1)], dm.ADOall.asString(QStringLiteral("来源")),
            dm.ADOall.asString(QStringLiteral("类别")), whole(dm.ADOall.asString(QStringLiteral("笔数"))),
            whole(dm.ADOall.asString(QStringLiteral("数值"))), whole(dm.ADOall.asString(QStringLiteral("次数"))));
    }
    dm.ADOall.close();
    // Until now each balanceFen held only its period's net movement. The running sum from the
    // opening balance turns it into the level at each period's end: opening 10000 with movements
    // 500 and -200 gives 10500, then 10300.
    qint64 balance = opening;
    for (qsizetype i = 0; i < periods.size(); ++i) {
        balance += moved[size_t(i)].balanceFen;
        periods[i].figures = moved[size_t(i)];
        periods[i].figures.balanceFen = balance;
    }
    return periods;
}

// Uses operator+=, so the flows sum over all periods and the balance ends as the last period's; an
// empty list gives all zeros.
Figures totalOf(const QList<Period> &periods)
{
    Figures f;
    for (const Period &p : periods)
        f += p.figures;
    return f;
}

namespace {

// Rows of a ledger from one moment to another, both included; dates and
// times are texts that sort as they read.
QString spanCondition(const QDateTime &from, const QDateTime &to)
{
    const QString d1 = core::q(dateText(from.date())), t1 = core::q(core::timeToText(from.time()));
    const QString d2 = core::q(dateText(to.date())), t2 = core::q(core::timeToText(to.time()));
    // The outer between keeps the dates. The first parenthesis applies the start time only on the
    // start date and the second applies the end time only on the end date; on a one-day span both
    // apply.
    return QStringLiteral("日期 between %1 and %2 and (日期>%1 or 时间>=%3) and (日期<%2 or 时间<=%4)").arg(d1, d2, t1, t2);
}

} // namespace

ShiftReport shiftReport(TDM1 &dm, const QString &operatorNumber, const QDateTime &from, const QDateTime &to)
{
    ShiftReport r;
    r.operatorNumber = operatorNumber;
    r.from = from;
    r.to = to;
    // The name is looked up before the span is checked, so even an empty report names its
    // operator.
    if (!operatorNumber.isEmpty())
        r.operatorName = dm.scalar(QStringLiteral("select 姓名 from 操作员 where 操作员=") + core::q(operatorNumber));
    // An invalid or reversed span returns zero figures and no postings.
    if (!from.isValid() || !to.isValid() || from > to)
        return r;
    const bool server = dm.ADOConnection1.isServer();
    const QString span = spanCondition(from, to);
    // Filters on the given column only when an operator is chosen; the ledgers name that column
    // differently.
    auto by = [&](const QString &column) {
        return operatorNumber.isEmpty() ? QString() : QStringLiteral(" and %1=%2").arg(column, core::q(operatorNumber));
    };
    // Keyed by name, so rows sharing a name merge and the report lists them in sorted key order.
    // Zero counts are skipped.
    std::map<QString, qint64> postings, taken;
    auto countPosting = [&](const QString &name, qint64 n) {
        if (n != 0)
            postings[name] += n;
    };

    // Summed row by row as the daily totals are, so that a whole day's
    // shifts add up to its totals.
    TDM1::select(dm.ADOall, QStringLiteral("select 增减原因 as 类别,count(*) as 笔数,sum(%1) as 数值 from 流水记录 where %2%3 group by 增减原因")
                                .arg(core::totals::hundredths(QStringLiteral("增减积分"), server), span, by(QStringLiteral("经手人"))));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString kind = dm.ADOall.asString(QStringLiteral("类别"));
        const qint64 n = whole(dm.ADOall.asString(QStringLiteral("笔数")));
        add(r.figures, QStringLiteral("积分"), kind, n, whole(dm.ADOall.asString(QStringLiteral("数值"))), 0);
        countPosting(kind.isEmpty() ? QStringLiteral("其他途径") : kind, n);
    }
    // Sales rows add only their amount; the purchase count was already taken from the points
    // ledger above.
    TDM1::select(dm.ADOall, QStringLiteral("select 增减原因 as 类别,count(*) as 笔数,sum(%1) as 数值 from 消费记录 where %2%3 group by 增减原因")
                                .arg(core::totals::hundredths(QStringLiteral("消费金额"), server), span, by(QStringLiteral("经手人"))));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        add(r.figures, QStringLiteral("消费"), dm.ADOall.asString(QStringLiteral("类别")),
            whole(dm.ADOall.asString(QStringLiteral("笔数"))), whole(dm.ADOall.asString(QStringLiteral("数值"))), 0);

    // Grouped by payment method as well, so one kind may arrive in several rows that add into the
    // same figures.
    TDM1::select(dm.ADOall, QStringLiteral("select 类别,支付方式,count(*) as 笔数,sum(金额) as 数值 from 储值流水 where %1%2 group by 类别,支付方式")
                                .arg(span, by(QStringLiteral("操作员"))));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString kind = dm.ADOall.asString(QStringLiteral("类别"));
        const qint64 n = whole(dm.ADOall.asString(QStringLiteral("笔数")));
        const qint64 value = whole(dm.ADOall.asString(QStringLiteral("数值")));
        add(r.figures, QStringLiteral("储值"), kind, n, value, 0);
        countPosting(QStringLiteral("储值") + kind, n);
        // Money over the counter: top-ups in, refunds out, by how they were paid.
        if (kind == u"充值" || kind == u"退款") {
            const QString method = dm.ADOall.asString(QStringLiteral("支付方式"));
            taken[method.isEmpty() ? QStringLiteral("现金") : method] += value;
        }
    }
    TDM1::select(dm.ADOall, QStringLiteral("select 类别,支付方式,count(*) as 笔数,sum(金额) as 数值,sum(次数) as 次数 from 套餐流水 where %1%2 group by 类别,支付方式")
                                .arg(span, by(QStringLiteral("操作员"))));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString kind = dm.ADOall.asString(QStringLiteral("类别"));
        const qint64 n = whole(dm.ADOall.asString(QStringLiteral("笔数")));
        const qint64 value = whole(dm.ADOall.asString(QStringLiteral("数值")));
        add(r.figures, QStringLiteral("套餐"), kind, n, value, whole(dm.ADOall.asString(QStringLiteral("次数"))));
        countPosting(QStringLiteral("套餐") + kind, n);
        // A package paid from the stored value took no money over the counter.
        const QString method = dm.ADOall.asString(QStringLiteral("支付方式"));
        // Visits take no money, so only purchases and refunds not paid from the stored value count
        // toward takenFen.
        if ((kind == u"购买" || kind == u"退款") && method != u"储值支付")
            taken[method.isEmpty() ? QStringLiteral("现金") : method] += value;
    }
    dm.ADOall.close();
    // add accumulated the net stored-value movement into balanceFen, which is not the balance
    // owed, so it is cleared.
    r.figures.balanceFen = 0;
    for (const auto &[name, n] : postings)
        r.postings << qMakePair(name, n);
    for (const auto &[method, fen] : taken)
        r.takenFen << qMakePair(method, fen);
    return r;
}

namespace {

// Counts each character below 128 as one column and every other character as two, matching the
// receipt's width in bytes of GBK text.
int gbkWidth(const QString &text)
{
    int w = 0;
    for (const QChar c : text)
        w += c.unicode() < 128 ? 1 : 2;
    return w;
}

QString line(const QString &label, const QString &value, int width)
{
    // At least one space is kept, so an over-long pair runs past width rather than touching. With
    // width 32, label 销售金额 (8) and value 12.34 (5) leave 19 spaces.
    const int gap = std::max(1, width - gbkWidth(label) - gbkWidth(value));
    return label + QString(gap, u' ') + value;
}

} // namespace

// Returns a header block, a dashed rule, the flow figures, then the posting counts and the money
// by payment method, each of the last two only when non-empty.
QStringList shiftReceiptLines(const ShiftReport &report, const QString &, int width)
{
    QStringList out;
    const QString who = report.operatorNumber.isEmpty()
        ? QStringLiteral("全部")
        : (report.operatorName.isEmpty() ? report.operatorNumber : report.operatorNumber + u' ' + report.operatorName);
    out << QStringLiteral("操作员：") + who
        << QStringLiteral("从：") + report.from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        << QStringLiteral("到：") + report.to.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        << QString(width, u'-');
    for (const Measure &m : measures()) {
        // The balance and new members are left out because shiftReport keeps both at zero.
        if (m.cumulative || m.field == &Figures::newMembers)
            continue;
        out << line(m.title, formatValue(report.figures.*(m.field), m.unit), width);
    }
    if (!report.postings.isEmpty()) {
        out << QString(width, u'-') << QStringLiteral("业务笔数");
        for (const auto &[name, n] : report.postings)
            out << line(name, QString::number(n), width);
    }
    if (!report.takenFen.isEmpty()) {
        out << QString(width, u'-') << QStringLiteral("收款方式");
        for (const auto &[method, fen] : report.takenFen)
            out << line(method, formatValue(fen, Unit::Money), width);
    }
    return out;
}

} // namespace reports
