#include "core/totals.h"

#include "core/database.h"

#include <QHash>
#include <map>
#include <tuple>

#include <sqlcipher/sqlite3.h>

namespace core::totals {

namespace {

// One table whose rows the totals count.
struct Source {
    QString table;
    QString origin;  // 来源
    QString date;
    QString kind;    // 类别 of the totals
    QString value;   // summed into 数值; empty: nothing
    bool money;      // the value is fen already
    QString visits;  // summed into 次数; empty: nothing
    bool activity;   // counts as the card's visit
    QString card;
};

const QList<Source> &sources()
{
    static const QList<Source> s = {
        {QStringLiteral("流水记录"), QStringLiteral("积分"), QStringLiteral("日期"), QStringLiteral("增减原因"),
         QStringLiteral("增减积分"), false, {}, true, QStringLiteral("会员卡号")},
        {QStringLiteral("消费记录"), QStringLiteral("消费"), QStringLiteral("日期"), QStringLiteral("增减原因"),
         QStringLiteral("消费金额"), false, {}, false, QStringLiteral("会员卡号")},
        {QStringLiteral("储值流水"), QStringLiteral("储值"), QStringLiteral("日期"), QStringLiteral("类别"),
         QStringLiteral("金额"), true, {}, true, QStringLiteral("会员卡号")},
        {QStringLiteral("套餐流水"), QStringLiteral("套餐"), QStringLiteral("日期"), QStringLiteral("类别"),
         QStringLiteral("金额"), true, QStringLiteral("次数"), true, QStringLiteral("会员卡号")},
        {QStringLiteral("会员卡信息"), QStringLiteral("会员"), QStringLiteral("起用日期"), QStringLiteral("卡类别"),
         {}, false, {}, false, QStringLiteral("会员卡号")},
    };
    return s;
}

QString id(const QString &name)
{
    return u'"' + name + u'"';
}

QString lit(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\'';
}

QString col(const QString &row, const QString &column)
{
    return row.isEmpty() ? id(column) : row + u'.' + id(column);
}

QString valueOf(const Source &s, const QString &row, bool server)
{
    if (s.value.isEmpty())
        return QStringLiteral("0");
    return s.money ? col(row, s.value) : hundredths(col(row, s.value), server);
}

QString visitsOf(const Source &s, const QString &row)
{
    return s.visits.isEmpty() ? QStringLiteral("0") : QStringLiteral("coalesce(%1,0)").arg(col(row, s.visits));
}

QString dateOf(const Source &s, const QString &row)
{
    return QStringLiteral("coalesce(%1,'')").arg(col(row, s.date));
}

QString kindOf(const Source &s, const QString &row)
{
    return QStringLiteral("coalesce(%1,'')").arg(col(row, s.kind));
}

QString upsertTotals(const QString &table)
{
    const QString t = id(table);
    return QStringLiteral(" ON CONFLICT (\"日期\",\"来源\",\"类别\") DO UPDATE SET \"笔数\"=%1.\"笔数\"+excluded.\"笔数\","
                          "\"数值\"=%1.\"数值\"+excluded.\"数值\",\"次数\"=%1.\"次数\"+excluded.\"次数\"")
        .arg(t);
}

QStringList addRow(const Source &s, const QString &row, bool server)
{
    const QString d = dateOf(s, row), o = lit(s.origin), k = kindOf(s, row);
    if (server)
        return {QStringLiteral("INSERT INTO \"日汇总\" (\"日期\",\"来源\",\"类别\",\"笔数\",\"数值\",\"次数\") VALUES (%1,%2,%3,1,%4,%5)")
                    .arg(d, o, k, valueOf(s, row, server), visitsOf(s, row))
                + upsertTotals(kTotals)};
    // This engine's version has no upsert: the row first, then the sums.
    const QString where = QStringLiteral("\"日期\"=%1 AND \"来源\"=%2 AND \"类别\"=%3").arg(d, o, k);
    return {QStringLiteral("INSERT INTO \"日汇总\" (\"日期\",\"来源\",\"类别\") SELECT %1,%2,%3"
                           " WHERE NOT EXISTS (SELECT 1 FROM \"日汇总\" WHERE %4)")
                .arg(d, o, k, where),
            QStringLiteral("UPDATE \"日汇总\" SET \"笔数\"=\"笔数\"+1,\"数值\"=\"数值\"+%1,\"次数\"=\"次数\"+%2 WHERE %3")
                .arg(valueOf(s, row, server), visitsOf(s, row), where)};
}

QStringList subtractRow(const Source &s, const QString &row, bool server)
{
    const QString where = QStringLiteral(" WHERE \"日期\"=%1 AND \"来源\"=%2 AND \"类别\"=%3")
                              .arg(dateOf(s, row), lit(s.origin), kindOf(s, row));
    return {QStringLiteral("UPDATE \"日汇总\" SET \"笔数\"=\"笔数\"-1,\"数值\"=\"数值\"-%1,\"次数\"=\"次数\"-%2")
                    .arg(valueOf(s, row, server), visitsOf(s, row))
                + where,
            QStringLiteral("DELETE FROM \"日汇总\"") + where
                + QStringLiteral(" AND \"笔数\"=0 AND \"数值\"=0 AND \"次数\"=0")};
}

// Whether a ledger row counts as a visit: an import's opening balance does not.
QString visitCondition(const Source &s, const QString &row)
{
    QString c = QStringLiteral("%1 IS NOT NULL AND %2 IS NOT NULL").arg(col(row, s.card), col(row, s.date));
    if (s.table != QLatin1String("套餐流水"))
        c += QStringLiteral(" AND %1<>%2").arg(kindOf(s, row), lit(kOpening));
    return c;
}

QString upsertActivity(const QString &table)
{
    return QStringLiteral(" ON CONFLICT (\"会员卡号\") DO UPDATE SET \"最近日期\"=excluded.\"最近日期\""
                          " WHERE excluded.\"最近日期\">%1.\"最近日期\"")
        .arg(id(table));
}

QStringList addVisit(const Source &s, const QString &row, bool server)
{
    const QString card = col(row, s.card), date = col(row, s.date), visit = visitCondition(s, row);
    if (server)
        return {QStringLiteral("INSERT INTO \"会员活跃\" (\"会员卡号\",\"最近日期\") SELECT %1,%2 WHERE %3")
                    .arg(card, date, visit)
                + upsertActivity(kActivity)};
    return {QStringLiteral("INSERT INTO \"会员活跃\" (\"会员卡号\",\"最近日期\") SELECT %1,%2 WHERE %3"
                           " AND NOT EXISTS (SELECT 1 FROM \"会员活跃\" WHERE \"会员卡号\"=%1)")
                .arg(card, date, visit),
            QStringLiteral("UPDATE \"会员活跃\" SET \"最近日期\"=%2 WHERE \"会员卡号\"=%1 AND \"最近日期\"<%2 AND %3")
                .arg(card, date, visit)};
}

QStringList removeVisit(const Source &s, const QString &row)
{
    QStringList lasts;
    for (const Source &o : sources())
        if (o.activity)
            lasts << QStringLiteral("SELECT max(%1) AS d FROM %2 WHERE %3=%4 AND %5")
                         .arg(id(o.date), id(o.table), id(o.card), col(row, s.card), visitCondition(o, QString()));
    const QString card = col(row, s.card);
    return {QStringLiteral("UPDATE \"会员活跃\" SET \"最近日期\"=(SELECT max(d) FROM (%1) AS x)"
                           " WHERE \"会员卡号\"=%2 AND \"最近日期\"=%3")
                .arg(lasts.join(QStringLiteral(" UNION ALL ")), card, col(row, s.date)),
            QStringLiteral("DELETE FROM \"会员活跃\" WHERE \"会员卡号\"=%1 AND \"最近日期\" IS NULL").arg(card)};
}

QStringList totalColumns(const Source &s)
{
    QStringList c{s.date, s.kind};
    if (!s.value.isEmpty())
        c << s.value;
    if (!s.visits.isEmpty())
        c << s.visits;
    return c;
}

QStringList activityColumns(const Source &s)
{
    return {s.card, s.date, s.kind};
}

QString quotedList(const QStringList &columns)
{
    QStringList q;
    for (const QString &c : columns)
        q << id(c);
    return q.join(u',');
}

QString rowList(const QString &row, const QStringList &columns)
{
    QStringList q;
    for (const QString &c : columns)
        q << col(row, c);
    return u'(' + q.join(u',') + u')';
}

QString fileTriggerName(const Source &s, const char *what)
{
    return id(QStringLiteral("汇总_%1_%2").arg(s.table, QLatin1String(what)));
}

QString serverFunctionName(const Source &s)
{
    return id(QStringLiteral("汇总_%1").arg(s.table));
}

} // namespace

QString hundredths(const QString &expression, bool server)
{
    const QString v = QStringLiteral("coalesce(%1,0)").arg(expression);
    const QString half = QStringLiteral("%1*100+(CASE WHEN %1<0 THEN -0.5 ELSE 0.5 END)").arg(v);
    return server ? QStringLiteral("trunc(%1)::bigint").arg(half) : QStringLiteral("CAST(%1 AS INTEGER)").arg(half);
}

QStringList triggerStatements(bool server)
{
    QStringList out;
    for (const Source &s : sources()) {
        if (!server) {
            auto body = [](const QStringList &steps) { return QStringLiteral(" BEGIN ") + steps.join(QStringLiteral("; ")) + QStringLiteral("; END"); };
            QStringList onInsert = addRow(s, QStringLiteral("new"), false);
            QStringList onDelete = subtractRow(s, QStringLiteral("old"), false);
            if (s.activity) {
                onInsert << addVisit(s, QStringLiteral("new"), false);
                onDelete << removeVisit(s, QStringLiteral("old"));
            }
            out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2").arg(fileTriggerName(s, "增"), id(s.table)) + body(onInsert)
                << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2").arg(fileTriggerName(s, "删"), id(s.table)) + body(onDelete)
                << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3")
                           .arg(fileTriggerName(s, "改"), quotedList(totalColumns(s)), id(s.table))
                       + body(subtractRow(s, QStringLiteral("old"), false) + addRow(s, QStringLiteral("new"), false));
            if (s.activity)
                out << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3")
                               .arg(fileTriggerName(s, "换"), quotedList(activityColumns(s)), id(s.table))
                           + body(removeVisit(s, QStringLiteral("old")) + addVisit(s, QStringLiteral("new"), false));
            continue;
        }
        const QString changed = QStringLiteral("(TG_OP='UPDATE' AND %1 IS DISTINCT FROM %2)")
                                    .arg(rowList(QStringLiteral("OLD"), totalColumns(s)),
                                         rowList(QStringLiteral("NEW"), totalColumns(s)));
        QString body = QStringLiteral("BEGIN\n IF TG_OP='DELETE' OR %1 THEN %2; END IF;\n IF TG_OP='INSERT' OR %1 THEN %3; END IF;\n")
                           .arg(changed, subtractRow(s, QStringLiteral("OLD"), true).join(QStringLiteral("; ")),
                                addRow(s, QStringLiteral("NEW"), true).join(QStringLiteral("; ")));
        if (s.activity) {
            const QString moved = QStringLiteral("(TG_OP='UPDATE' AND %1 IS DISTINCT FROM %2)")
                                      .arg(rowList(QStringLiteral("OLD"), activityColumns(s)),
                                           rowList(QStringLiteral("NEW"), activityColumns(s)));
            body += QStringLiteral(" IF TG_OP='DELETE' OR %1 THEN %2; END IF;\n IF TG_OP='INSERT' OR %1 THEN %3; END IF;\n")
                        .arg(moved, removeVisit(s, QStringLiteral("OLD")).join(QStringLiteral("; ")),
                             addVisit(s, QStringLiteral("NEW"), true).join(QStringLiteral("; ")));
        }
        body += QStringLiteral(" RETURN NULL;\nEND");
        out << QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $body$\n%2\n$body$")
                   .arg(serverFunctionName(s), body)
            << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
                   .arg(serverFunctionName(s), id(s.table));
    }
    return out;
}

QStringList dropTriggerStatements(bool server)
{
    QStringList out;
    for (const Source &s : sources()) {
        if (server) {
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(serverFunctionName(s), id(s.table))
                << QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(serverFunctionName(s));
            continue;
        }
        for (const char *what : {"增", "删", "改", "换"})
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(fileTriggerName(s, what));
    }
    return out;
}

QStringList serverRebuildStatements(const QString &totalsTable, const QString &activityTable)
{
    QStringList rows, visits;
    for (const Source &s : sources()) {
        rows << QStringLiteral("SELECT %1 AS d,%2::text AS s,%3 AS k,1 AS n,%4 AS v,%5 AS c FROM %6")
                    .arg(dateOf(s, QString()), lit(s.origin), kindOf(s, QString()), valueOf(s, QString(), true),
                         visitsOf(s, QString()), id(s.table));
        if (s.activity)
            visits << QStringLiteral("SELECT %1 AS card,%2 AS d FROM %3 WHERE %4")
                          .arg(id(s.card), id(s.date), id(s.table), visitCondition(s, QString()));
    }
    return {QStringLiteral("DELETE FROM %1").arg(id(totalsTable)), QStringLiteral("DELETE FROM %1").arg(id(activityTable)),
            QStringLiteral("INSERT INTO %1 (\"日期\",\"来源\",\"类别\",\"笔数\",\"数值\",\"次数\") "
                           "SELECT d,s,k,sum(n),sum(v),sum(c) FROM (%2) AS x GROUP BY d,s,k")
                .arg(id(totalsTable), rows.join(QStringLiteral(" UNION ALL "))),
            QStringLiteral("INSERT INTO %1 (\"会员卡号\",\"最近日期\") SELECT card,max(d) FROM (%2) AS x GROUP BY card")
                .arg(id(activityTable), visits.join(QStringLiteral(" UNION ALL ")))};
}

namespace {

struct Sums {
    qint64 count = 0;
    qint64 value = 0;
    qint64 visits = 0;
};

QString columnText(sqlite3_stmt *st, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

class Statement {
public:
    Statement(sqlite3 *db, const QString &sql)
    {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_st, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return m_st; }
    bool step()
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_st))));
        return false;
    }

private:
    sqlite3_stmt *m_st = nullptr;
};

// ASCII letters without case, as the card columns compare.
QString folded(const QString &card)
{
    QString f = card;
    for (QChar &c : f)
        if (c.unicode() < 128)
            c = c.toLower();
    return f;
}

// The file: each ledger read once in its own order, summed here; a GROUP BY
// would sort every row in memory (temporary files are kept in memory, as
// they would not be encrypted).
void rebuildFile(sqlite3 *db, const QString &totalsTable, const QString &activityTable)
{
    std::map<std::tuple<QString, QString, QString>, Sums> sums;
    QHash<QString, QPair<QString, QString>> last; // folded card: card, date
    for (const Source &s : sources()) {
        Statement read(db, QStringLiteral("SELECT %1,%2,%3,%4,%5,%6 FROM %7")
                               .arg(dateOf(s, QString()), kindOf(s, QString()), valueOf(s, QString(), false),
                                    visitsOf(s, QString()), id(s.card),
                                    s.activity ? QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(visitCondition(s, QString()))
                                               : QStringLiteral("0"),
                                    id(s.table)));
        while (read.step()) {
            Sums &t = sums[{columnText(read.get(), 0), s.origin, columnText(read.get(), 1)}];
            ++t.count;
            t.value += sqlite3_column_int64(read.get(), 2);
            t.visits += sqlite3_column_int64(read.get(), 3);
            if (sqlite3_column_int(read.get(), 5)) {
                const QString card = columnText(read.get(), 4);
                const QString date = columnText(read.get(), 0);
                auto it = last.find(folded(card));
                if (it == last.end())
                    last.insert(folded(card), {card, date});
                else if (date > it->second)
                    it->second = date;
            }
        }
    }
    Statement(db, QStringLiteral("DELETE FROM %1").arg(id(totalsTable))).step();
    Statement(db, QStringLiteral("DELETE FROM %1").arg(id(activityTable))).step();
    Statement addTotal(db, QStringLiteral("INSERT INTO %1 (\"日期\",\"来源\",\"类别\",\"笔数\",\"数值\",\"次数\") VALUES (?,?,?,?,?,?)")
                               .arg(id(totalsTable)));
    for (const auto &[key, t] : sums) {
        const QByteArray d = std::get<0>(key).toUtf8(), o = std::get<1>(key).toUtf8(), k = std::get<2>(key).toUtf8();
        sqlite3_bind_text(addTotal.get(), 1, d.constData(), int(d.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addTotal.get(), 2, o.constData(), int(o.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addTotal.get(), 3, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(addTotal.get(), 4, t.count);
        sqlite3_bind_int64(addTotal.get(), 5, t.value);
        sqlite3_bind_int64(addTotal.get(), 6, t.visits);
        addTotal.step();
        sqlite3_reset(addTotal.get());
    }
    Statement addVisit(db, QStringLiteral("INSERT INTO %1 (\"会员卡号\",\"最近日期\") VALUES (?,?)").arg(id(activityTable)));
    for (const auto &[card, date] : std::as_const(last)) {
        const QByteArray c = card.toUtf8(), d = date.toUtf8();
        sqlite3_bind_text(addVisit.get(), 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addVisit.get(), 2, d.constData(), int(d.size()), SQLITE_TRANSIENT);
        addVisit.step();
        sqlite3_reset(addVisit.get());
    }
}

} // namespace

void rebuild(Database &db, const QString &totalsTable, const QString &activityTable)
{
    if (db.isServer()) {
        for (const QString &s : serverRebuildStatements(totalsTable, activityTable))
            db.exec(s);
        return;
    }
    rebuildFile(db.handle(), totalsTable, activityTable);
}

} // namespace core::totals
