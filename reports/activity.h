#pragma once

#include "core/sqldialect.h"

#include <QDate>
#include <QString>

// The statements of the member activity lists, in the program's dialect, for
// a grid bound to a query. No widgets.
namespace reports {

// 消费排行: members by what they spent (sum of 消费记录.消费金额) or the
// points they earned (sum of positive 流水记录.增减积分) from `from` to `to`.
// Columns 名次, 会员卡号, 会员姓名, 手机, 卡类别, 金额 (or 积分), 次数; ranked
// as in a competition (equal figures share a rank, the next rank skips), in
// rank order, then by card number. Every member whose rank is at most `top`
// is listed, so a tie on the last place lists more than `top` rows.
enum class RankBy { Amount, Points };
QString rankingStatement(RankBy by, QDate from, QDate to, int top);
// The title of the figure's column.
QString rankingFigureColumn(RankBy by);

// 久未到店: members whose last ledger day (会员活跃) is before `today` less
// `days`, or who have none and started before that. Columns 会员卡号,
// 会员姓名, 手机, 固定电话, 卡类别, 积分, 最近到店 (null when never seen),
// 未到店天数 (since the last day, or since the start for the never seen).
// The seen come first, longest away first, as the date index gives them, so
// the first rows come without sorting the whole list; the never seen follow
// in the order of the member table. The day count is engine arithmetic.
QString notSeenStatement(QDate today, int days, core::SqlDialect dialect);

// 新增会员: members by their start month and card category from the daily
// totals, each month closed by a row of category "合计". Columns 月份
// ("2026-12"), 卡类别, 人数, 排序 (0 a category, 1 the month's total); in
// month order, the categories by name, the total last.
QString newMembersStatement(QDate from, QDate to);
inline const QString kMonthTotal = QStringLiteral("合计");

} // namespace reports
