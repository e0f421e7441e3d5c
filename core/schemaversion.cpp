/*
 * Reads the stored schema version, compares it with kSchemaVersion and brings an older database up
 * to it. upgradeSchema runs each later version's statements in order inside one transaction, then
 * records kSchemaVersion and commits.
 */
#include "core/schemaversion.h"

#include "core/database.h"
#include "core/schema.h"
#include "core/serverschema.h"

namespace core {

bool SchemaCheck::older() const
{
    return version < kSchemaVersion;
}

bool SchemaCheck::newer() const
{
    return version > kSchemaVersion;
}

SchemaCheck checkSchema(Database &db)
{
    return SchemaCheck{db.schemaVersion()};
}

void upgradeSchema(Database &db)
{
    Transaction tx(db);
    // Read inside the writers' turn: another counter may have upgraded it
    // since this one looked.
    const int from = db.schemaVersion();
    if (from > kSchemaVersion)
        throw DbError(QStringLiteral("数据库为%1，比本程序（%2）新").arg(versionName(from), versionName(kSchemaVersion)));
    if (from == kSchemaVersion)
        return;
    // From version 3, this runs versions 4, 5 and 6 in turn.
    for (int v = from + 1; v <= kSchemaVersion; ++v)
    {
        // A server database takes its statements from serverVersionStatements alone; finishVersion
        // is not called for it here.
        if (db.isServer()) {
            for (const QString &s : serverVersionStatements(v))
                db.exec(s);
            continue;
        }
        for (const QString &s : versionStatements(v))
            db.exec(s);
        finishVersion(db, v);
    }
    db.setSchemaVersion(kSchemaVersion);
    tx.commit();
}

QString versionName(int version)
{
    return QStringLiteral("第%1版").arg(version);
}

} // namespace core
