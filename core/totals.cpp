/*
 * Builds the SQL that keeps 日汇总 and 会员活跃 in step with the ledgers, and rebuilds and checks the two
 * tables. Every statement is generated from the sources() table, one Source per ledger. The file
 * engine gets separate insert, delete and update triggers with no upsert. The server gets one
 * plpgsql function and one row trigger per table. check() sums the ledgers afresh into a Collected
 * and compares it with the kept tables read the same way.
 */
#include "core/totals.h"

#include "core/database.h"

#include <QHash>
#include <map>
#include <tuple>

#include <sqlcipher/sqlite3.h>
#include <libpq-fe.h>

namespace core::totals {

namespace {

// One table whose rows the totals count.
struct Source {
    // The ledger whose rows are counted.
    QString table;
    QString origin;  // 来源
    // Its column that gives the 日期 key of the totals and the date of a visit.
    QString date;
    QString kind;    // 类别 of the totals
    QString value;   // summed into 数值; empty: nothing
    bool money;      // the value is fen already
    QString visits;  // summed into 次数; empty: nothing
    bool activity;   // counts as the card's visit
    // The card column, read only by the activity statements and the collectors.
    QString card;
};

// Only 流水记录, 储值流水 and 套餐流水 have activity set. removeVisit() searches these three when a card's
// last date has to be found again.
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

// Quoted as an identifier, so the Chinese table and column names pass through any statement
// unchanged.
QString id(const QString &name)
{
    return u'"' + name + u'"';
}

// Each single quote is doubled: a'b becomes 'a''b'.
QString lit(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\'';
}

// An empty row gives the bare column, for selects straight from the table. A row name gives for
// example new."日期", for trigger bodies.
QString col(const QString &row, const QString &column)
{
    return row.isEmpty() ? id(column) : row + u'.' + id(column);
}

// With no value column the sum gains 0. Money columns already hold fen and are taken as they are.
// All other values are rounded to hundredths first.
QString valueOf(const Source &s, const QString &row, bool server)
{
    if (s.value.isEmpty())
        return QStringLiteral("0");
    return s.money ? col(row, s.value) : hundredths(col(row, s.value), server);
}

// A NULL visit count adds 0 instead of making the sum NULL.
QString visitsOf(const Source &s, const QString &row)
{
    return s.visits.isEmpty() ? QStringLiteral("0") : QStringLiteral("coalesce(%1,0)").arg(col(row, s.visits));
}

// A NULL date becomes '', so such rows still meet in one key. A NULL would match no WHERE and no
// conflict target.
QString dateOf(const Source &s, const QString &row)
{
    return QStringLiteral("coalesce(%1,'')").arg(col(row, s.date));
}

QString kindOf(const Source &s, const QString &row)
{
    return QStringLiteral("coalesce(%1,'')").arg(col(row, s.kind));
}

// The ON CONFLICT needs a unique constraint on (日期,来源,类别). The table name qualifies the existing
// row, and excluded is the row being inserted.
QString upsertTotals(const QString &table)
{
    const QString t = id(table);
    return QStringLiteral(" ON CONFLICT (\"日期\",\"来源\",\"类别\") DO UPDATE SET \"笔数\"=%1.\"笔数\"+excluded.\"笔数\","
                          "\"数值\"=%1.\"数值\"+excluded.\"数值\",\"次数\"=%1.\"次数\"+excluded.\"次数\"")
        .arg(t);
}

// Each ledger row adds 1 to 笔数 of its key. Both forms insert into "日汇总" whatever kTotals holds.
QStringList addRow(const Source &s, const QString &row, bool server)
{
    const QString d = dateOf(s, row), o = lit(s.origin), k = kindOf(s, row);
    if (server)
        return {QStringLiteral("INSERT INTO \"日汇总\" (\"日期\",\"来源\",\"类别\",\"笔数\",\"数值\",\"次数\") VALUES (%1,%2,%3,1,%4,%5)")
                    .arg(d, o, k, valueOf(s, row, server), visitsOf(s, row))
                + upsertTotals(kTotals)};
    // This engine's version has no upsert: the row first, then the sums.
    const QString where = QStringLiteral("\"日期\"=%1 AND \"来源\"=%2 AND \"类别\"=%3").arg(d, o, k);
    // The insert creates the key only when it is missing, leaving the other columns to the table's
    // defaults. The update then adds to whatever the key holds, so a key that already exists just
    // gains the row.
    return {QStringLiteral("INSERT INTO \"日汇总\" (\"日期\",\"来源\",\"类别\") SELECT %1,%2,%3"
                           " WHERE NOT EXISTS (SELECT 1 FROM \"日汇总\" WHERE %4)")
                .arg(d, o, k, where),
            QStringLiteral("UPDATE \"日汇总\" SET \"笔数\"=\"笔数\"+1,\"数值\"=\"数值\"+%1,\"次数\"=\"次数\"+%2 WHERE %3")
                .arg(valueOf(s, row, server), visitsOf(s, row), where)};
}

// The key is deleted once all three sums are back at 0. A day whose last row goes therefore leaves
// no empty key behind.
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
    // A NULL kind passes, since kindOf() turns it into '' and '' <> '期初导入'. The opening test does
    // not apply to 套餐流水.
    QString c = QStringLiteral("%1 IS NOT NULL AND %2 IS NOT NULL").arg(col(row, s.card), col(row, s.date));
    if (s.table != u"套餐流水")
        c += QStringLiteral(" AND %1<>%2").arg(kindOf(s, row), lit(kOpening));
    return c;
}

// The stored date only moves later: an older date in excluded leaves the row as it is.
QString upsertActivity(const QString &table)
{
    return QStringLiteral(" ON CONFLICT (\"会员卡号\") DO UPDATE SET \"最近日期\"=excluded.\"最近日期\""
                          " WHERE excluded.\"最近日期\">%1.\"最近日期\"")
        .arg(id(table));
}

// card, date and visit are all built from the same row, so one row supplies both the conflict key
// and its condition.
QStringList addVisit(const Source &s, const QString &row, bool server)
{
    const QString card = col(row, s.card), date = col(row, s.date), visit = visitCondition(s, row);
    if (server)
        return {QStringLiteral("INSERT INTO \"会员活跃\" (\"会员卡号\",\"最近日期\") SELECT %1,%2 WHERE %3")
                    .arg(card, date, visit)
                + upsertActivity(kActivity)};
    // The insert covers a card not yet present. The update then raises an existing date; for a
    // card just inserted it finds an equal date and does nothing.
    return {QStringLiteral("INSERT INTO \"会员活跃\" (\"会员卡号\",\"最近日期\") SELECT %1,%2 WHERE %3"
                           " AND NOT EXISTS (SELECT 1 FROM \"会员活跃\" WHERE \"会员卡号\"=%1)")
                .arg(card, date, visit),
            QStringLiteral("UPDATE \"会员活跃\" SET \"最近日期\"=%2 WHERE \"会员卡号\"=%1 AND \"最近日期\"<%2 AND %3")
                .arg(card, date, visit)};
}

// The card's date is looked up again only when the removed row held exactly the stored last date.
// In that case the greatest date of that card is taken over all activity ledgers, each under its
// own visit condition.
QStringList removeVisit(const Source &s, const QString &row)
{
    QStringList lasts;
    for (const Source &o : sources())
        if (o.activity)
            lasts << QStringLiteral("SELECT max(%1) AS d FROM %2 WHERE %3=%4 AND %5")
                         .arg(id(o.date), id(o.table), id(o.card), col(row, s.card), visitCondition(o, QString()));
    const QString card = col(row, s.card);
    // In an AFTER trigger the removed row is already gone, so the max comes from what remains. If
    // nothing remains, max gives NULL and the DELETE removes the card.
    return {QStringLiteral("UPDATE \"会员活跃\" SET \"最近日期\"=(SELECT max(d) FROM (%1) AS x)"
                           " WHERE \"会员卡号\"=%2 AND \"最近日期\"=%3")
                .arg(lasts.join(QStringLiteral(" UNION ALL ")), card, col(row, s.date)),
            QStringLiteral("DELETE FROM \"会员活跃\" WHERE \"会员卡号\"=%1 AND \"最近日期\" IS NULL").arg(card)};
}

// The columns that decide a row's key or its sums. An update that touches none of them leaves the
// totals alone.
QStringList totalColumns(const Source &s)
{
    QStringList c{s.date, s.kind};
    if (!s.value.isEmpty())
        c << s.value;
    if (!s.visits.isEmpty())
        c << s.visits;
    return c;
}

// The kind is included because visitCondition() depends on it.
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

// A row value such as (OLD."日期",OLD."增减原因"), compared as a whole with IS DISTINCT FROM.
QString rowList(const QString &row, const QStringList &columns)
{
    QStringList q;
    for (const QString &c : columns)
        q << col(row, c);
    return u'(' + q.join(u',') + u')';
}

// For example 流水记录 with 增 gives "汇总_流水记录_增".
QString fileTriggerName(const Source &s, const char *what)
{
    return id(QStringLiteral("汇总_%1_%2").arg(s.table, QString::fromUtf8(what)));
}

// The function and its trigger share this one name per table, which dropTriggerStatements() relies
// on.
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
            // Each step is followed by a semicolon inside BEGIN … END, as the engine's trigger
            // syntax requires.
            auto body = [](const QStringList &steps) { return QStringLiteral(" BEGIN ") + steps.join(QStringLiteral("; ")) + QStringLiteral("; END"); };
            QStringList onInsert = addRow(s, QStringLiteral("new"), false);
            QStringList onDelete = subtractRow(s, QStringLiteral("old"), false);
            if (s.activity) {
                onInsert << addVisit(s, QStringLiteral("new"), false);
                onDelete << removeVisit(s, QStringLiteral("old"));
            }
            // The update trigger first takes the old row out of its key, then adds the new row to
            // its key. A change of date or kind therefore moves the row between keys.
            out << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2").arg(fileTriggerName(s, "增"), id(s.table)) + body(onInsert)
                << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2").arg(fileTriggerName(s, "删"), id(s.table)) + body(onDelete)
                << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3")
                           .arg(fileTriggerName(s, "改"), quotedList(totalColumns(s)), id(s.table))
                       + body(subtractRow(s, QStringLiteral("old"), false) + addRow(s, QStringLiteral("new"), false));
            // Visits get their own update trigger on the card, date and kind columns, so it fires
            // only when one of those changes.
            if (s.activity)
                out << QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3")
                               .arg(fileTriggerName(s, "换"), quotedList(activityColumns(s)), id(s.table))
                           + body(removeVisit(s, QStringLiteral("old")) + addVisit(s, QStringLiteral("new"), false));
            continue;
        }
        // IS DISTINCT FROM treats two NULLs as equal, so an update that leaves these columns as
        // they were does neither step.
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
        // An AFTER row trigger's result is not used, so the function returns NULL.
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
            // Each trigger is dropped before its function, which it depends on.
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(serverFunctionName(s), id(s.table))
                << QStringLiteral("DROP FUNCTION IF EXISTS %1()").arg(serverFunctionName(s));
            continue;
        }
        // All four names are dropped for every ledger, with IF EXISTS. The 换 trigger that ledgers
        // without activity never get causes no error.
        for (const char *what : {"增", "删", "改", "换"})
            out << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(fileTriggerName(s, what));
    }
    return out;
}

// Each ledger adds one select per row, with 1 AS n summed into 笔数, joined by UNION ALL and grouped
// once. The ::text gives the origin literal a definite type across the union.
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

// 数值 is in fen or hundredths, so 64 bits hold the sums.
struct Sums {
    qint64 count = 0;
    qint64 value = 0;
    qint64 visits = 0;
};

QString columnText(sqlite3_stmt *st, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    // A NULL column gives a null string. The byte count is passed so the text is taken at its full
    // length.
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

// Holds one prepared statement and finalizes it when destroyed; it cannot be copied, so it is
// never finalized twice. A failed prepare or step throws DbError with the engine's message.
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
    // Only ASCII letters are lowered, so Ab12 and aB12 share a key while other characters stay as
    // they are.
    QString f = card;
    for (QChar &c : f)
        if (c.unicode() < 128)
            c = c.toLower();
    return f;
}

using TotalsKey = std::tuple<QString, QString, QString>; // 日期, 来源, 类别
// totals is an ordered map, so its keys come out sorted. last keeps the card as first seen, with
// the greatest date found so far.
struct Collected {
    std::map<TotalsKey, Sums> totals;
    QHash<QString, QPair<QString, QString>> last; // folded card: card, date
};

void note(Collected &c, const TotalsKey &key, qint64 count, qint64 value, qint64 visits)
{
    Sums &t = c.totals[key];
    t.count += count;
    t.value += value;
    t.visits += visits;
}

// Dates are compared as text, like max() in the triggers, so a later date counts as later only if
// it also sorts later as text.
void noteVisit(Collected &c, const QString &card, const QString &date)
{
    const QString f = folded(card);
    auto it = c.last.find(f);
    if (it == c.last.end())
        c.last.insert(f, {card, date});
    else if (date > it->second)
        it->second = date;
}

// The file: each ledger read once in its own order, summed here; a GROUP BY
// would sort every row in memory (temporary files are kept in memory, as
// they would not be encrypted).
Collected collectFile(sqlite3 *db)
{
    Collected c;
    for (const Source &s : sources()) {
        // The columns are date, kind, value, visits, card and a 0/1 visit flag. The value is
        // rounded in SQL by hundredths(), exactly as the triggers round it.
        Statement read(db, QStringLiteral("SELECT %1,%2,%3,%4,%5,%6 FROM %7")
                               .arg(dateOf(s, QString()), kindOf(s, QString()), valueOf(s, QString(), false),
                                    visitsOf(s, QString()), id(s.card),
                                    s.activity ? QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(visitCondition(s, QString()))
                                               : QStringLiteral("0"),
                                    id(s.table)));
        while (read.step()) {
            note(c, {columnText(read.get(), 0), s.origin, columnText(read.get(), 1)}, 1,
                 sqlite3_column_int64(read.get(), 2), sqlite3_column_int64(read.get(), 3));
            if (sqlite3_column_int(read.get(), 5))
                noteVisit(c, columnText(read.get(), 4), columnText(read.get(), 0));
        }
    }
    return c;
}

QString serverText(const ServerResult &r, int row, int column)
{
    // libpq gives an empty string for NULL, which toLongLong() turns into 0.
    return QString::fromUtf8(PQgetvalue(r.get(), row, column));
}

Collected collectServer(Database &db, const QString &totalsSql, const QString &activitySql)
{
    Collected c;
    // The select must give date, origin, kind, count, value and visits in that order; the activity
    // select must give card and date.
    const ServerResult t = db.runOnServer(totalsSql.toUtf8());
    for (int i = 0; i < PQntuples(t.get()); ++i)
        note(c, {serverText(t, i, 0), serverText(t, i, 1), serverText(t, i, 2)}, serverText(t, i, 3).toLongLong(),
             serverText(t, i, 4).toLongLong(), serverText(t, i, 5).toLongLong());
    const ServerResult a = db.runOnServer(activitySql.toUtf8());
    for (int i = 0; i < PQntuples(a.get()); ++i)
        noteVisit(c, serverText(a, i, 0), serverText(a, i, 1));
    return c;
}

// The sums and last visits as the ledgers give them now.
Collected fromLedgers(Database &db)
{
    if (!db.isServer())
        return collectFile(db.handle());
    const QStringList fill = serverRebuildStatements();
    // The selects of the two inserts, without the inserts.
    auto selectOf = [](const QString &insert) { return insert.mid(insert.indexOf(QLatin1String(") SELECT ")) + 2); };
    return collectServer(db, selectOf(fill.at(2)), selectOf(fill.at(3)));
}

// The two tables as they are kept.
Collected kept(Database &db)
{
    const QString totals = QStringLiteral("SELECT \"日期\",\"来源\",\"类别\",\"笔数\",\"数值\",\"次数\" FROM \"日汇总\"");
    const QString activity = QStringLiteral("SELECT \"会员卡号\",\"最近日期\" FROM \"会员活跃\"");
    if (db.isServer())
        return collectServer(db, totals, activity);
    Collected c;
    Statement t(db.handle(), totals);
    while (t.step())
        note(c, {columnText(t.get(), 0), columnText(t.get(), 1), columnText(t.get(), 2)},
             sqlite3_column_int64(t.get(), 3), sqlite3_column_int64(t.get(), 4), sqlite3_column_int64(t.get(), 5));
    Statement a(db.handle(), activity);
    while (a.step())
        noteVisit(c, columnText(a.get(), 0), columnText(a.get(), 1));
    return c;
}

void writeFile(sqlite3 *db, const Collected &c, const QString &totalsTable, const QString &activityTable)
{
    // The deletes run before the inserts, so keys that no longer occur in the ledgers vanish.
    Statement(db, QStringLiteral("DELETE FROM %1").arg(id(totalsTable))).step();
    Statement(db, QStringLiteral("DELETE FROM %1").arg(id(activityTable))).step();
    Statement addTotal(db, QStringLiteral("INSERT INTO %1 (\"日期\",\"来源\",\"类别\",\"笔数\",\"数值\",\"次数\") VALUES (?,?,?,?,?,?)")
                               .arg(id(totalsTable)));
    for (const auto &[key, t] : c.totals) {
        const QByteArray d = std::get<0>(key).toUtf8(), o = std::get<1>(key).toUtf8(), k = std::get<2>(key).toUtf8();
        sqlite3_bind_text(addTotal.get(), 1, d.constData(), int(d.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addTotal.get(), 2, o.constData(), int(o.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addTotal.get(), 3, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(addTotal.get(), 4, t.count);
        sqlite3_bind_int64(addTotal.get(), 5, t.value);
        sqlite3_bind_int64(addTotal.get(), 6, t.visits);
        // The one prepared insert is bound, stepped and reset for each key. SQLITE_TRANSIENT makes
        // the engine copy the bytes, since the QByteArrays end with each pass.
        addTotal.step();
        sqlite3_reset(addTotal.get());
    }
    Statement addVisit(db, QStringLiteral("INSERT INTO %1 (\"会员卡号\",\"最近日期\") VALUES (?,?)").arg(id(activityTable)));
    // The original spelling of each card is written, not its folded key.
    for (const auto &[card, date] : c.last) {
        const QByteArray cb = card.toUtf8(), d = date.toUtf8();
        sqlite3_bind_text(addVisit.get(), 1, cb.constData(), int(cb.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addVisit.get(), 2, d.constData(), int(d.size()), SQLITE_TRANSIENT);
        addVisit.step();
        sqlite3_reset(addVisit.get());
    }
}

} // namespace

void rebuild(Database &db, const QString &totalsTable, const QString &activityTable)
{
    // The server does the summing in SQL. The file engine sums in memory and then writes both
    // tables.
    if (db.isServer()) {
        for (const QString &s : serverRebuildStatements(totalsTable, activityTable))
            db.exec(s);
        return;
    }
    writeFile(db.handle(), collectFile(db.handle()), totalsTable, activityTable);
}

Check check(Database &db)
{
    const Collected want = fromLedgers(db);
    const Collected have = kept(db);
    Check out;
    out.totalsRows = qint64(have.totals.size());
    out.activityRows = have.last.size();
    // Every difference is counted, but only the first ten are described.
    auto differ = [&out](const QString &what) {
        ++out.differences;
        if (out.examples.size() < 10)
            out.examples << what;
    };
    auto describe = [](const TotalsKey &k, const Sums &s) {
        // Joined, not .arg()-chained: a reason typed at the counter may hold "%1".
        return std::get<0>(k) + u' ' + std::get<1>(k) + u' ' + std::get<2>(k) + QStringLiteral("：") + QString::number(s.count)
            + QStringLiteral(" 笔，") + QString::number(s.value) + QStringLiteral("，") + QString::number(s.visits) + QStringLiteral(" 次");
    };
    for (const auto &[key, w] : want.totals) {
        const auto it = have.totals.find(key);
        // A key the tables lack is compared as all zeros. For example, ledgers giving 2 rows
        // against no kept key report 0 笔 against 2 笔.
        const Sums h = it == have.totals.end() ? Sums{} : it->second;
        if (h.count != w.count || h.value != w.value || h.visits != w.visits)
            differ(QStringLiteral("日汇总 ") + describe(key, h) + QStringLiteral("（流水：") + describe(key, w) + u'）');
    }
    // A kept key that the ledgers lack is reported only if one of its sums is not zero.
    for (const auto &[key, h] : have.totals)
        if (!want.totals.count(key) && (h.count || h.value || h.visits))
            differ(QStringLiteral("日汇总 ") + describe(key, h) + QStringLiteral("（流水：无）"));
    // Cards are matched by folded key, so a difference only in ASCII case is not reported; the
    // dates must match exactly.
    for (auto it = want.last.cbegin(); it != want.last.cend(); ++it) {
        const auto h = have.last.constFind(it.key());
        if (h == have.last.cend() || h->second != it->second)
            differ(QStringLiteral("会员活跃 %1：%2（流水：%3）")
                       .arg(it->first, h == have.last.cend() ? QStringLiteral("无") : h->second, it->second));
    }
    for (auto it = have.last.cbegin(); it != have.last.cend(); ++it)
        if (!want.last.contains(it.key()))
            differ(QStringLiteral("会员活跃 %1：%2（流水：无）").arg(it->first, it->second));
    return out;
}

} // namespace core::totals
