/*
 * Builds the select statements of the history lists from a search and deletes one ledger row
 * together with its effects. Every builder checks the field it uses against the table it names
 * before the statement is returned. The two "all" switches choose one of four statement shapes.
 * deleteLedgerRowSteps checks, deletes the row, corrects the points, deletes the consumption lines
 * and logs, in that order, all within the caller's transaction.
 */
#include "records/historysteps.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

using core::q;
using core::TDM1;

namespace records {

namespace {

const QString kLedger = QStringLiteral("流水记录");
const QString kMembers = QStringLiteral("会员卡信息");

QString dateLiteral(const QDate &d)
{
    // The date goes between '#' signs in yyyy-MM-dd form, so both ends of the range are written
    // the same way.
    return u'#' + d.toString(QStringLiteral("yyyy-MM-dd")) + u'#';
}

bool isReferrerField(const QString &field)
{
    return field == u"引荐人卡号" || field == u"引荐人姓名";
}

// A value as a literal that compares equal to what was read: reals with
// every digit, so that the row read is the row found.
QString literal(const QVariant &v)
{
    // A null or invalid value gives NULL. Integer types print plainly, while doubles print with 17
    // significant digits, so 0.1 becomes 0.10000000000000001 and compares equal to the stored
    // value. Bools become -1 or 0, and anything else goes through q() as text.
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    default:
        return q(v.toString());
    }
}

} // namespace

void requireField(TDM1 &dm, const QString &table, const QString &field)
{
    // "where 1=0" returns no rows, only the column list, so the check reads no data. Names then
    // compare without case.
    TDM1::select(dm.ADOall, QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"));
    for (const QString &c : dm.ADOall.columns())
        if (c.compare(field, Qt::CaseInsensitive) == 0)
            return;
    throw core::Refusal(QStringLiteral("没有这个查询字段：") + core::quoteForMessage(field) + QStringLiteral("！"));
}

QString ledgerStatement(TDM1 &dm, const HistorySearch &s)
{
    QString member;
    // With allMembers set, no field is checked or used, so an empty or unknown field does no harm.
    // A referrer field is checked against the member table and matches through a subquery on card
    // numbers. Any other field is checked against the ledger.
    if (!s.allMembers) {
        if (isReferrerField(s.field)) {
            requireField(dm, kMembers, s.field);
            member = QStringLiteral("会员卡号 in (select 会员卡号 from 会员卡信息 where ") + s.field
                + QStringLiteral(" = ") + q(s.value) + u')';
        } else {
            requireField(dm, kLedger, s.field);
            member = s.field + QStringLiteral(" = ") + q(s.value);
        }
    }
    const QString dates = QStringLiteral("日期 between ") + dateLiteral(s.from) + QStringLiteral(" and ") + dateLiteral(s.to);
    // The dates text is built even when it is not used. Both switches return the whole table, one
    // switch drops its condition, and neither switch joins both conditions in parentheses.
    if (s.allDates && s.allMembers)
        return QStringLiteral("select * from 流水记录 ");
    if (s.allDates)
        return QStringLiteral("select * from 流水记录 where ") + member;
    if (s.allMembers)
        return QStringLiteral("select * from 流水记录 where ") + dates;
    return QStringLiteral("select * from 流水记录 where (") + member + QStringLiteral(")and (") + dates + u')';
}

QString consumptionStatement(TDM1 &dm, const HistorySearch &s)
{
    QString member;
    if (!s.allMembers) {
        // Like the ledger statement, but with no referrer case: the field is always checked
        // against the consumption table.
        requireField(dm, QStringLiteral("消费记录"), s.field);
        member = s.field + QStringLiteral(" = ") + q(s.value);
    }
    const QString dates = QStringLiteral("日期 between ") + dateLiteral(s.from) + QStringLiteral(" and ") + dateLiteral(s.to);
    if (s.allDates && s.allMembers)
        return QStringLiteral("select * from 消费记录");
    if (s.allDates)
        return QStringLiteral("select * from 消费记录 where ") + member;
    if (s.allMembers)
        return QStringLiteral("select * from 消费记录 where ") + dates + u' ';
    return QStringLiteral("select * from 消费记录 where (") + member + QStringLiteral(")and(") + dates + QStringLiteral(") ");
}

QString quickFindStatement(TDM1 &dm, const QString &table, const QString &field, const QString &value)
{
    // There is no "all" switch here, so the field is always checked, and an empty value still
    // searches for rows equal to it.
    requireField(dm, table, field);
    return QStringLiteral("select * from ") + table + QStringLiteral(" where ") + field + QStringLiteral(" = ") + q(value);
}

QVariant LedgerRow::value(const QString &column) const
{
    const qsizetype i = columns.indexOf(column);
    return i >= 0 ? values.value(i) : QVariant();
}

void deleteLedgerRowSteps(TDM1 &dm, const LedgerRow &row)
{
    // A posting paid from the stored value, or one that sold a package, has
    // rows in ledgers that are never deleted: its points alone must not go.
    const QString number = q(core::Query::toText(row.value(QStringLiteral("编号"))));
    // Counts the rows in both never-deleted ledgers that carry this posting's number, as one
    // column named 条数.
    TDM1::select(dm.ADOall, QStringLiteral("select (select count(*) from 储值流水 where 积分单号=%1) + "
                                           "(select count(*) from 套餐流水 where 积分单号=%1) as 条数")
                                .arg(number));
    // Any positive count refuses before anything is changed.
    if (dm.ADOall.asFloat(QStringLiteral("条数")) > 0)
        throw core::Refusal(QStringLiteral("此单据用了储值或购买了套餐，不能删除！请用退货、套餐退款或储值调整更正。"));
    QStringList same;
    // The row is found by content: one condition per column, including columns the grid does not
    // show.
    for (qsizetype i = 0; i < row.columns.size(); ++i)
    {
        // "is" with a value is SQLite's own; the server takes it only with null.
        const QVariant v = row.values.value(i);
        same << u'[' + row.columns[i] + (v.isNull() ? QStringLiteral("] is null") : QStringLiteral("]=") + literal(v));
    }
    // The inner select with limit 1 takes a single rowid, so when two rows are equal in every
    // column only one of them goes.
    TDM1::execute(dm.ADOall, QStringLiteral("delete from 流水记录 where rowid = (select rowid from 流水记录 where ")
                                 + same.join(QStringLiteral(" and ")) + QStringLiteral(" limit 1)"));
    // A count of zero means no row matched every column, so nothing was deleted and the points are
    // left alone.
    if (dm.ADOConnection1.changes() == 0)
        throw core::Refusal(QStringLiteral("该记录已经不存在（可能已在另一台电脑上删除），没有删除任何数据！"));
    const QString points = core::Query::toText(row.value(QStringLiteral("增减积分")));
    // The row's points are subtracted from the card named in the row, so the card's total loses
    // exactly what this posting moved.
    TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 积分=积分-") + core::qNumber(points)
                                 + QStringLiteral(" where 会员卡号=") + q(core::Query::toText(row.value(QStringLiteral("会员卡号")))));
    // Every consumption line with this number is deleted, not just one.
    TDM1::execute(dm.ADOall, QStringLiteral("delete from 消费记录  where 编号=")
                                 + q(core::Query::toText(row.value(QStringLiteral("编号")))));
    // The log entry names the card, the ledger number, the points and the reason as they were
    // read.
    actionlog::append(dm, QStringLiteral("删除积分流水"), core::Query::toText(row.value(QStringLiteral("会员卡号"))),
                      QStringLiteral("单号 ") + core::Query::toText(row.value(QStringLiteral("编号"))) + QStringLiteral("，积分 ")
                          + points + QStringLiteral("，原因 ") + core::Query::toText(row.value(QStringLiteral("增减原因"))));
}

} // namespace records
