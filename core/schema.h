#pragma once

#include <QString>
#include <QStringList>

namespace core {

class Database;

// The thirteen tables of the member database, their indexes and the rows a
// fresh database starts with. SQLite dialect. A database of these alone is
// at schema version 0.
QStringList schemaStatements();
QStringList startingContentStatements();
QStringList tableNames();

// The schema version this program reads and writes. Each version after 0
// adds tables or indexes of its own; the thirteen never change.
inline constexpr int kSchemaVersion = 6;
// The highest operator flag the versions grant the administrator; flags
// after the 26 columns of 操作员 are rows of 操作员权限.
inline constexpr int kHighestFlag = 42;
// The tables and indexes version `version` adds, SQLite dialect.
QStringList versionStatements(int version);
// What runs after them in the engine's own dialect: triggers, and the rows
// of tables derived from others. The server's as statements.
void finishVersion(Database &db, int version);
QStringList serverVersionFinishing(int version);
// The tables versions 1 to kSchemaVersion added, in order.
QStringList addedTableNames();

// Writes the delivered empty database (a keyed file) at `path`, at
// kSchemaVersion.
void createDeliveredDatabase(const QString &path);
// The same at version 0: the thirteen tables only, as older programs
// delivered it (tests of the upgrade).
void createVersion0Database(const QString &path);
// The same at any version up to kSchemaVersion (tests of the upgrade).
void createDatabaseAtVersion(const QString &path, int version);

} // namespace core
