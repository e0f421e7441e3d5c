#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace core {
class TDM1;
}

// How the shop is doing: figures over a range of dates, read from the daily
// totals the database keeps beside its ledgers (every posting adds to them in
// its own transaction), and the figures of one shift, read from the ledgers.
// No widgets.
namespace reports {

// Points are kept in hundredths of a point, money in fen: sums stay exact.
struct Figures {
    qint64 salesFen = 0;        // amounts of purchases (消费记录, 购物消费)
    qint64 salesCount = 0;      // purchase postings
    qint64 pointsEarned = 0;    // points of purchases
    qint64 pointsRedeemed = 0;  // points taken by redemptions, positive
    qint64 pointsOther = 0;     // points given any other way (referrals, other credits, imports)
    qint64 returnsFen = 0;      // amounts of returns and exchanges, positive
    qint64 returnsCount = 0;    // return and exchange postings
    qint64 returnedPoints = 0;  // points they took back, positive
    qint64 newMembers = 0;      // members by their start date (起用日期)
    qint64 topUpFen = 0;        // stored value topped up (充值)
    qint64 bonusFen = 0;        // bonus given with top-ups (赠送)
    qint64 spentFen = 0;        // stored value spent (消费), positive
    qint64 refundedFen = 0;     // stored value refunded (退款), positive
    qint64 balanceFen = 0;      // stored value owed at the end of the period (every kind up to it)
    qint64 packageSalesFen = 0; // packages sold (购买), less their refunds
    qint64 packageVisits = 0;   // package visits used, positive

    Figures &operator+=(const Figures &o);
    bool operator==(const Figures &o) const = default;
};

enum class Unit { Money, Points, Count };

// One figure as a report shows it: its title and where it lives.
struct Measure {
    QString title;
    Unit unit;
    qint64 Figures::*field;
    bool cumulative; // a level at the period's end, not a flow over it
};
// Every figure, in the order of a summary's columns.
const QList<Measure> &measures();
// A figure as text: money and points with two decimals ("1234.50"), counts whole.
QString formatValue(qint64 value, Unit unit);

enum class Grouping { Day, Week, Month };

struct Period {
    QDate first; // the range's first day when it starts inside the period
    QDate last;  // likewise its last day
    QString label; // "2026-12-13", "2026-12-07～2026-12-13", "2026-12"
    Figures figures;
};

// The periods from `from` to `to` (both kept whole), each with its figures;
// a period without postings is listed with zeros. Weeks start on Monday.
QList<Period> summary(core::TDM1 &dm, QDate from, QDate to, Grouping grouping);
// The figures of a whole range; the balance is the one at its end.
Figures totalOf(const QList<Period> &periods);

// One operator's postings (or every operator's when `operatorNumber` is
// empty) from `from` to `to`, both included, read from the ledgers.
struct ShiftReport {
    QString operatorNumber;
    QString operatorName;
    QDateTime from;
    QDateTime to;
    Figures figures;                         // newMembers and balanceFen are 0: the ledgers do not say
    QList<QPair<QString, qint64>> postings;  // each kind of posting and how many ("购物消费", 3)
    QList<QPair<QString, qint64>> takenFen;  // money taken by payment method ("现金", 30000)
};
ShiftReport shiftReport(core::TDM1 &dm, const QString &operatorNumber, const QDateTime &from, const QDateTime &to);
// The report as receipt lines: GBK text no wider than `width` bytes a line.
QStringList shiftReceiptLines(const ShiftReport &report, const QString &storeName, int width);

} // namespace reports
