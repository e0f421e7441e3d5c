#pragma once

#include <QString>
#include <QStringList>

// Daily totals of every ledger and each card's last visit, kept by triggers
// in the transaction of the row that changes them, so that no way of
// writing a ledger (a posting, a deletion, a purge, an import, a card
// change) can leave them behind. Reports read a few thousand rows of them
// instead of tens of millions of ledger rows.
//
// 日汇总 (日期, 来源, 类别): 笔数 rows, 数值 their sum, 次数 their visits.
//   来源 '积分': 流水记录 by 增减原因, 数值 the points in hundredths;
//   '消费': 消费记录 by 增减原因, 数值 the amount in fen;
//   '储值': 储值流水 by 类别, 数值 金额 (fen);
//   '套餐': 套餐流水 by 类别, 数值 金额 (fen), 次数 the visits;
//   '会员': 会员卡信息 by 起用日期 and 卡类别, 笔数 the members.
// Points and amounts are rounded to hundredths row by row, half away from
// zero, so that sums in any order agree exactly.
// 会员活跃 (会员卡号, 最近日期): the card's last date in 流水记录, 储值流水 and
// 套餐流水, the opening balances of an import ('期初导入') left out.
namespace core {
class Database;
}

namespace core::totals {

inline const QString kTotals = QStringLiteral("日汇总");
inline const QString kActivity = QStringLiteral("会员活跃");
// The reason and kind an import's opening balances carry.
inline const QString kOpening = QStringLiteral("期初导入");

// The triggers (and on the server their functions).
QStringList triggerStatements(bool server);
QStringList dropTriggerStatements(bool server);
// Empties the two tables named and fills them again from the ledgers,
// inside the caller's transaction.
void rebuild(Database &db, const QString &totalsTable = kTotals, const QString &activityTable = kActivity);
// The kept tables against a fresh sum of the ledgers.
struct Check {
    qint64 totalsRows = 0;
    qint64 activityRows = 0;
    qint64 differences = 0;
    QStringList examples; // the first few, described
};
Check check(Database &db);
QStringList serverRebuildStatements(const QString &totalsTable = kTotals, const QString &activityTable = kActivity);
// A value rounded to whole hundredths, as the triggers round it.
QString hundredths(const QString &expression, bool server);

} // namespace core::totals
