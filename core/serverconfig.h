#pragma once

#include <QString>

namespace core {

// Where the shared database lives when the shop runs it on a PostgreSQL
// server: section "数据库" of myini.ini. Without a 服务器 key the program
// uses its local file as before.
struct ServerConfig {
    QString host;     // 服务器 (a host name, an address, or a socket folder)
    int port = 5432;  // 端口
    QString database; // 数据库
    QString user;     // 用户
    QString password; // 密码

    bool isSet() const { return !host.isEmpty(); }
    // "user@host:port/database", for messages and logs; never the password.
    QString describe() const;
    // A libpq connection string with every value quoted.
    QByteArray connectionString() const;

    static QString section(); // "数据库"
    // Read from a settings file; an absent section gives an unset config.
    static ServerConfig fromIni(const QString &iniPath);
    // From the standard PG* variables of the environment (PGHOST, PGPORT,
    // PGDATABASE, PGUSER, PGPASSWORD): the tools and the test suites.
    static ServerConfig fromEnvironment();
};

} // namespace core
