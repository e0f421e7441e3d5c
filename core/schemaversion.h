#pragma once

#include <QString>

namespace core {

class Database;

// A database's schema version against the program's (kSchemaVersion).
struct SchemaCheck {
    int version = 0;
    bool older() const;
    bool newer() const;
};
SchemaCheck checkSchema(Database &db);

// Brings a database of an older version to kSchemaVersion in one
// transaction: every version's tables, then the version itself, or nothing.
// Throws DbError; a database of a newer version is refused unwritten.
void upgradeSchema(Database &db);

// "第N版" as the program names its versions to the operator.
QString versionName(int version);

} // namespace core
