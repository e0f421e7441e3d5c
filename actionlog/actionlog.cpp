#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/query.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSysInfo>

#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>

namespace actionlog {

namespace {

using core::q;

// Each column with its length in front: no text can pass for two columns.
void feed(QCryptographicHash &h, const QString &text)
{
    const QByteArray b = text.toUtf8();
    h.addData(QByteArray::number(b.size()));
    h.addData(QByteArrayView(":"));
    h.addData(b);
}

QString computer()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

} // namespace

QString entryHash(const QString &previous, qint64 number, const QString &date, const QString &time,
                  const QString &operatorNumber, const QString &computer, const QString &action, const QString &object,
                  const QString &details)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString &part : {previous, QString::number(number), date, time, operatorNumber, computer, action, object, details})
        feed(h, part);
    return QString::fromLatin1(h.result().toHex());
}

namespace {

void write(core::Database &db, const QString &operatorNumber, const QString &action, const QString &object,
           const QString &details)
{
    // Its own query: the caller may be walking the shared ones.
    core::Query last(db, QStringLiteral("actionlog"));
    core::TDM1::select(last, QStringLiteral("select 编号, 校验 from 操作日志 where 编号=(select max(编号) from 操作日志)"));
    const qint64 number = last.eof() ? 1 : qint64(core::textToFloat(last.asString(QStringLiteral("编号")))) + 1;
    const QString previous = last.eof() ? QString() : last.asString(QStringLiteral("校验"));
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = core::dateToText(now.date()), time = core::timeToText(now.time());
    const QString hash = entryHash(previous, number, date, time, operatorNumber, computer(), action, object, details);
    core::TDM1::execute(last, core::fill(QStringLiteral("insert into 操作日志([编号],[日期],[时间],[操作员],[计算机],[操作],[对象],[详情],[校验]) "
                                                        "values (%1,%2,%3,%4,%5,%6,%7,%8,%9)"),
                                         {QString::number(number), q(date), q(time), q(operatorNumber), q(computer()),
                                          q(action), q(object), q(details), q(hash)}));
}

} // namespace

void append(core::Database &db, const QString &action, const QString &object, const QString &details)
{
    write(db, core::loggedInOperator(), action, object, details);
}

void append(core::TDM1 &dm, const QString &action, const QString &object, const QString &details)
{
    append(dm.ADOConnection1, action, object, details);
}

bool appendAlone(core::Database &db, const QString &operatorNumber, const QString &action, const QString &object,
                 const QString &details)
{
    try {
        core::Transaction tx(db);
        write(db, operatorNumber, action, object, details);
        tx.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool appendAlone(core::TDM1 &dm, const QString &operatorNumber, const QString &action, const QString &object,
                 const QString &details)
{
    return appendAlone(dm.ADOConnection1, operatorNumber, action, object, details);
}

Failures failedLogins(core::TDM1 &dm, const QString &operatorNumber)
{
    return failedLogins(dm.ADOConnection1, operatorNumber);
}

Failures failedLogins(core::Database &db, const QString &operatorNumber)
{
    core::Query read(db, QStringLiteral("actionlog"));
    const QString who = q(operatorNumber);
    // The index on (操作员, 操作, 编号) answers both without reading the log.
    core::TDM1::select(read, QStringLiteral("select max(编号) as 编号 from 操作日志 where 操作员=%1 and 操作=%2")
                                 .arg(who, q(action::kLogin)));
    const QString since = read.asString(QStringLiteral("编号"));
    core::TDM1::select(read, QStringLiteral("select count(*) as 次数, max(编号) as 最后 from 操作日志 where 操作员=%1 and 操作=%2 and 编号>%3")
                                 .arg(who, q(action::kLoginFailed), since.isEmpty() ? QStringLiteral("0") : since));
    Failures f;
    f.count = int(core::textToFloat(read.asString(QStringLiteral("次数"))));
    const QString lastNumber = read.asString(QStringLiteral("最后"));
    if (f.count > 0 && !lastNumber.isEmpty()) {
        core::TDM1::select(read, QStringLiteral("select 日期, 时间 from 操作日志 where 编号=") + lastNumber);
        f.last = QDateTime(core::textToDate(read.asString(QStringLiteral("日期"))),
                           QTime::fromString(read.asString(QStringLiteral("时间")), QLatin1String(core::kLongTimeFormat)));
    }
    return f;
}

namespace {

struct Row {
    qint64 number = 0;
    QString columns[8]; // 日期 时间 操作员 计算机 操作 对象 详情 校验
};

const char *const kColumns = "\"编号\",\"日期\",\"时间\",\"操作员\",\"计算机\",\"操作\",\"对象\",\"详情\",\"校验\"";
constexpr int kChunk = 20000;

// The rows after `after`, in order, a chunk at a time: a million rows never
// sit in memory at once.
std::vector<Row> chunk(core::Database &db, qint64 after)
{
    const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM \"操作日志\" WHERE \"编号\">" + QByteArray::number(after)
        + " ORDER BY \"编号\" LIMIT " + QByteArray::number(kChunk);
    std::vector<Row> rows;
    rows.reserve(kChunk);
    if (db.isServer()) {
        const core::ServerResult r = db.runOnServer(sql);
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            Row row;
            row.number = QByteArray(PQgetvalue(r.get(), i, 0)).toLongLong();
            for (int c = 0; c < 8; ++c)
                row.columns[c] = QString::fromUtf8(PQgetvalue(r.get(), i, c + 1));
            rows.push_back(std::move(row));
        }
        return rows;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db.handle())));
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row;
        row.number = sqlite3_column_int64(st, 0);
        for (int c = 0; c < 8; ++c) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, c + 1));
            row.columns[c] = p ? QString::fromUtf8(p, sqlite3_column_bytes(st, c + 1)) : QString();
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
}

// Where a purge of old entries left the chain: the 校验 of the last entry it
// removed, written into its own (chained) summary entry.
QString anchorOf(core::Database &db)
{
    const QByteArray sql = QByteArray("SELECT \"详情\" FROM \"操作日志\" WHERE \"操作\"='") + action::kPurged.toUtf8()
        + "' ORDER BY \"编号\" DESC LIMIT 1";
    QString details;
    if (db.isServer()) {
        const core::ServerResult r = db.runOnServer(sql);
        if (PQntuples(r.get()) > 0)
            details = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    } else {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            details = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    static const QRegularExpression anchor(QStringLiteral("校验：([0-9a-f]{64})"));
    const auto m = anchor.match(details);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

Verification verify(core::Database &db)
{
    Verification v;
    QString previous;
    qint64 after = 0;
    bool first = true;
    for (;;) {
        const std::vector<Row> rows = chunk(db, after);
        for (const Row &r : rows) {
            if (first && r.number != 1)
                previous = anchorOf(db); // the chain goes on from what a purge removed
            first = false;
            const QString *c = r.columns;
            ++v.checked;
            if (entryHash(previous, r.number, c[0], c[1], c[2], c[3], c[4], c[5], c[6]) != c[7]) {
                v.firstBad = r.number;
                return v;
            }
            previous = c[7];
            after = r.number;
        }
        if (rows.size() < size_t(kChunk))
            return v;
    }
}

} // namespace actionlog
