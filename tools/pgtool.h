#pragma once

// Small libpq helpers for the server tools and their tests.
#include "core/database.h"
#include "core/serverconfig.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <libpq-fe.h>
#include <memory>
#include <string>
#include <vector>

namespace pgtool {

struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

struct ConnFree {
    void operator()(PGconn *c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnFree>;

inline QString serverMessage(const PGconn *c)
{
    return QString::fromUtf8(PQerrorMessage(c)).trimmed();
}

// The password comes from the config (PGPASSWORD) or libpq's ~/.pgpass.
inline Conn connect(const core::ServerConfig &config)
{
    Conn c(PQconnectdb(config.connectionString().constData()));
    if (!c || PQstatus(c.get()) != CONNECTION_OK)
        throw core::DbError(QStringLiteral("cannot connect to %1: %2")
                                .arg(config.describe(), c ? serverMessage(c.get()) : QStringLiteral("out of memory")));
    return c;
}

inline Result check(PGconn *c, PGresult *r)
{
    Result result(r);
    const ExecStatusType s = result ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN && s != PGRES_COPY_OUT)
        throw core::DbError(QString::fromUtf8(result ? PQresultErrorMessage(r) : PQerrorMessage(c)).trimmed());
    return result;
}

// Runs statements (several may be given at once); throws DbError with the
// server's own message.
inline Result exec(PGconn *c, const QString &sql)
{
    return check(c, PQexec(c, sql.toUtf8().constData()));
}

// One statement with text parameters ($1, $2, ...).
inline Result exec(PGconn *c, const QString &sql, const QStringList &params)
{
    std::vector<QByteArray> utf8;
    std::vector<const char *> values;
    for (const QString &p : params)
        utf8.push_back(p.toUtf8());
    for (const QByteArray &p : utf8)
        values.push_back(p.constData());
    return check(c, PQexecParams(c, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0));
}

inline QString text(const Result &r, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(r.get(), row, column));
}

// The first column of every row.
inline QStringList column(const Result &r)
{
    QStringList out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out << text(r, i, 0);
    return out;
}

inline QString ident(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

inline QString literal(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\'';
}

// The connection of a tool: the PG* variables, then --host --port --db
// --user from `args` (removed from it). Returns false on a bad option.
inline bool takeServerOptions(QStringList &args, core::ServerConfig &config, QString &error)
{
    config = core::ServerConfig::fromEnvironment();
    for (int i = 0; i < args.size();) {
        const QString a = args.at(i);
        if (a == QLatin1String("--password")) {
            error = QStringLiteral("the password is read from PGPASSWORD or ~/.pgpass, never from the command line");
            return false;
        }
        if (a != QLatin1String("--host") && a != QLatin1String("--port") && a != QLatin1String("--db")
            && a != QLatin1String("--user")) {
            ++i;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + QStringLiteral(" needs a value");
            return false;
        }
        const QString v = args.at(i + 1);
        if (a == QLatin1String("--host"))
            config.host = v;
        else if (a == QLatin1String("--db"))
            config.database = v;
        else if (a == QLatin1String("--user"))
            config.user = v;
        else {
            bool ok = false;
            config.port = v.toInt(&ok);
            if (!ok || config.port <= 0 || config.port > 65535) {
                error = QStringLiteral("--port: not a port number: ") + v;
                return false;
            }
        }
        args.remove(i, 2);
    }
    return true;
}

// What a server tool was started with: the connection (see
// takeServerOptions) and the other arguments in order; `error` says what
// was wrong with them, empty when nothing.
struct ToolArguments {
    core::ServerConfig config;
    QStringList rest;
    QString error;
};

inline ToolArguments toolArguments()
{
    ToolArguments a;
    a.rest = QCoreApplication::arguments().mid(1);
    if (!takeServerOptions(a.rest, a.config, a.error) && a.error.isEmpty())
        a.error = QStringLiteral("bad server options");
    return a;
}

} // namespace pgtool
