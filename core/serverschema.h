#pragma once

#include "core/serverconfig.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace core {

// The thirteen tables on a shared PostgreSQL server. They are read off the
// file schema (schemaStatements(), built in memory), so that both keep the
// same columns in the same order, the same indexes and UNIQUE rules.
struct ServerColumn {
    enum Kind {
        Text,     // text COLLATE "C": ordered by code point, as in the file
        Key,      // card and operator numbers: citext, compared without case
        Number,   // double precision, finite
        Flag,     // integer DEFAULT 0 (-1/0)
        Identity, // 商品档案.编号: numbered by the server
        Money,    // fen: bigint, whole numbers only
    };
    QString name;
    Kind kind = Text;
    QString defaultValue; // as the file declares it; empty when none
};

struct ServerTable {
    QString name;
    QList<ServerColumn> columns;
};

// In tableNames() order. Throws DbError when the file schema holds a
// column of a kind the server has no rule for.
QList<ServerTable> serverTables();

// CREATE EXTENSION citext, the tables of kSchemaVersion, then the indexes
// (same names), and the version row. startingContentStatements() run
// unchanged after them.
QStringList serverSchemaStatements();
// The server form of versionStatements(version).
QStringList serverVersionStatements(int version);

// One line per column of the thirteen tables, in order:
// "table.column type[ COLLATE c][ identity]" (e.g. `会员卡信息.会员姓名 text COLLATE C`).
// serverColumnsSql() gives the same lines, read from the server's
// catalog, as one text column: equal lists mean the schema is in place.
QStringList expectedServerColumns();
QString serverColumnsSql();

// Makes database `name` anew on the server `admin` reaches (one of that name
// is dropped first), with the tables and their starting rows, as the
// delivered file is made; returns the config that reaches it. Throws DbError.
ServerConfig createServerDatabase(const ServerConfig &admin, const QString &name);
void dropServerDatabase(const ServerConfig &admin, const QString &name);

} // namespace core
