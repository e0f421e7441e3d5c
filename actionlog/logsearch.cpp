#include "actionlog/logsearch.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/query.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <optional>

namespace actionlog {

using core::q;

QString searchStatement(const Search &s)
{
    QString sql = QStringLiteral("select * from 操作日志 where 日期>=%1 and 日期<=%2")
                      .arg(q(core::dateToText(s.from)), q(core::dateToText(s.to)));
    if (!s.operatorNumber.isEmpty())
        sql += QStringLiteral(" and 操作员=") + q(s.operatorNumber);
    if (!s.action.isEmpty())
        sql += QStringLiteral(" and 操作=") + q(s.action);
    if (!s.object.isEmpty())
        sql += QStringLiteral(" and 对象 like ") + core::qContains(s.object);
    return sql + QStringLiteral(" order by 编号 desc");
}

QList<QPair<QString, bool>> newestFirst()
{
    return {{QStringLiteral("日期"), false}, {QStringLiteral("编号"), false}};
}

namespace {

// The one value a "select min(...) as v" gives; none when it is null.
std::optional<QString> smallest(core::Query &read, const QString &sql)
{
    core::TDM1::select(read, sql);
    if (read.recordCount() == 0 || read.isNull(0, 0))
        return std::nullopt;
    return read.asString(QStringLiteral("v"));
}

} // namespace

QStringList actionsPresent(core::Database &db)
{
    // A distinct over the whole log reads every entry (most of a second at
    // a million); each operator's actions are steps along the index on
    // (操作员, 操作, 编号) instead, one seek each.
    core::Query read(db, QStringLiteral("actionlogActions"));
    QStringList out;
    std::optional<QString> op = smallest(read, QStringLiteral("select min(操作员) as v from 操作日志"));
    while (op) {
        const QString hers = QStringLiteral("select min(操作) as v from 操作日志 where 操作员=") + q(*op);
        for (std::optional<QString> action = smallest(read, hers); action;
             action = smallest(read, hers + QStringLiteral(" and 操作>") + q(*action))) {
            if (!out.contains(*action))
                out << *action;
        }
        op = smallest(read, QStringLiteral("select min(操作员) as v from 操作日志 where 操作员>") + q(*op));
    }
    out.sort(); // by code point on either engine, whatever the server's collation
    return out;
}

} // namespace actionlog
