#include "reports/activity.h"

#include "core/sqlquote.h"

using core::q;

namespace reports {

namespace {

QString day(QDate d)
{
    return q(d.toString(QStringLiteral("yyyy-MM-dd")));
}

// Whole days from the date in `column` to `today`.
QString daysSince(const QString &column, QDate today, core::SqlDialect dialect)
{
    // A start date typed in some other form counts as unknown, as
    // julianday() takes it on the file, rather than failing the list.
    if (dialect == core::SqlDialect::Postgres)
        return QStringLiteral("(cast(%1 as date) - cast(case when %2 ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' then %2 end as date))")
            .arg(day(today), column);
    return QStringLiteral("cast(julianday(%1) - julianday(%2) as integer)").arg(day(today), column);
}

} // namespace

QString rankingFigureColumn(RankBy by)
{
    return by == RankBy::Amount ? QStringLiteral("金额") : QStringLiteral("积分");
}

QString rankingStatement(RankBy by, QDate from, QDate to, int top)
{
    const QString range = QStringLiteral("日期>=%1 and 日期<=%2").arg(day(from), day(to));
    // Each member's figure; a purchase of several lines is one visit.
    const QString sum = by == RankBy::Amount ? QStringLiteral("sum(消费金额)") : QStringLiteral("sum(增减积分)");
    const QString perMember = by == RankBy::Amount
        ? QStringLiteral("select 会员卡号, %1 as 数值, count(distinct case when 消费金额>0 then 编号 end) as 次数 "
                         "from 消费记录 where %2 group by 会员卡号")
              .arg(sum, range)
        : QStringLiteral("select 会员卡号, %1 as 数值, count(*) as 次数 from 流水记录 where 增减积分>0 and %2 "
                         "group by 会员卡号")
              .arg(sum, range);
    // The figure of the last place; a tie on it keeps every member of it.
    const QString last = QStringLiteral("select min(数值) from (select 数值 from (%1) as a order by 数值 desc limit %2) as b")
                             .arg(perMember)
                             .arg(qMax(top, 1));
    const QString leaders = perMember + QStringLiteral(" having %1>=(%2)").arg(sum, last);
    // The engine has no rank(): a member's rank is one more than the leaders ahead of it.
    const QString ranked = QStringLiteral("select t.会员卡号, t.数值, t.次数, count(u.会员卡号)+1 as 名次 "
                                          "from (%1) as t left join (%1) as u on u.数值>t.数值 "
                                          "group by t.会员卡号, t.数值, t.次数")
                               .arg(leaders);
    return QStringLiteral("select r.名次, r.会员卡号, m.会员姓名, m.手机, m.卡类别, r.数值 as %1, r.次数 "
                          "from (%2) as r left join 会员卡信息 as m on m.会员卡号=r.会员卡号 "
                          "order by r.名次, r.会员卡号")
        .arg(rankingFigureColumn(by), ranked);
}

QString notSeenStatement(QDate today, int days, core::SqlDialect dialect)
{
    const QString cutoff = day(today.addDays(-qMax(days, 0)));
    const QString columns = QStringLiteral("m.会员卡号, m.会员姓名, m.手机, m.固定电话, m.卡类别, m.积分");
    // Two parts that each stream in their own order: the dates' index, then
    // the member table. One order over both would sort a million rows first.
    return QStringLiteral("select * from (select %1, a.最近日期 as 最近到店, %2 as 未到店天数 "
                          "from 会员活跃 as a inner join 会员卡信息 as m on m.会员卡号=a.会员卡号 "
                          "where a.最近日期<%3 order by a.最近日期) as seen "
                          "union all "
                          "select * from (select %1, null as 最近到店, %4 as 未到店天数 from 会员卡信息 as m "
                          "where m.起用日期<%3 and not exists "
                          "(select 1 from 会员活跃 as n where n.会员卡号=m.会员卡号)) as never")
        .arg(columns, daysSince(QStringLiteral("a.最近日期"), today, dialect), cutoff,
             daysSince(QStringLiteral("nullif(m.起用日期,'')"), today, dialect));
}

QString newMembersStatement(QDate from, QDate to)
{
    const QString where = QStringLiteral("来源='会员' and 日期>=%1 and 日期<=%2").arg(day(from), day(to));
    return QStringLiteral("select * from ("
                          "select substr(日期,1,7) as 月份, 类别 as 卡类别, sum(笔数) as 人数, 0 as 排序 "
                          "from 日汇总 where %1 group by substr(日期,1,7), 类别 "
                          "union all "
                          "select substr(日期,1,7) as 月份, %2 as 卡类别, sum(笔数) as 人数, 1 as 排序 "
                          "from 日汇总 where %1 group by substr(日期,1,7)"
                          ") as t order by 月份, 排序, 卡类别")
        .arg(where, q(kMonthTotal));
}

} // namespace reports
