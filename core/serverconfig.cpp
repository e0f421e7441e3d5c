/*
 * Builds the PostgreSQL connection settings, either from the settings file's "数据库" section or from
 * the PG* environment variables, and turns them into a log-safe description and a libpq connection
 * string. Both sources fill the same fields.
 */
#include "core/serverconfig.h"

#include "core/inifile.h"

namespace core {

namespace {

// libpq's keyword=value form: single quotes around, backslash before ' and \.
QByteArray quoted(const QString &v)
{
    QByteArray out = "'";
    for (const char c : v.toUtf8()) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

QString ServerConfig::section()
{
    return QStringLiteral("数据库");
}

QString ServerConfig::describe() const
{
    return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

QByteArray ServerConfig::connectionString() const
{
    // Host and port always go in; empty database, user or password are left out so libpq uses its
    // own defaults.
    QByteArray s = "host=" + quoted(host) + " port=" + QByteArray::number(port);
    if (!database.isEmpty())
        s += " dbname=" + quoted(database);
    if (!user.isEmpty())
        s += " user=" + quoted(user);
    if (!password.isEmpty())
        s += " password=" + quoted(password);
    // A counter must not hang on a server that does not answer.
    s += " connect_timeout=5 client_encoding=UTF8 application_name='memberdesk'";
    return s;
}

ServerConfig ServerConfig::fromIni(const QString &iniPath)
{
    const IniFile ini(iniPath);
    ServerConfig c;
    c.host = ini.readString(section(), QStringLiteral("服务器"), {}).trimmed();
    c.port = ini.readInteger(section(), QStringLiteral("端口"), 5432);
    c.database = ini.readString(section(), QStringLiteral("数据库"), {}).trimmed();
    c.user = ini.readString(section(), QStringLiteral("用户"), {}).trimmed();
    // Not trimmed: spaces may belong to the password.
    c.password = ini.readString(section(), QStringLiteral("密码"), {});
    return c;
}

ServerConfig ServerConfig::fromEnvironment()
{
    ServerConfig c;
    c.host = qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
    // An absent, non-numeric or non-positive PGPORT reads as 0 or less, so 5432 is used.
    c.port = qEnvironmentVariableIntValue("PGPORT") > 0 ? qEnvironmentVariableIntValue("PGPORT") : 5432;
    c.database = qEnvironmentVariable("PGDATABASE");
    c.user = qEnvironmentVariable("PGUSER");
    c.password = qEnvironmentVariable("PGPASSWORD");
    return c;
}

} // namespace core
