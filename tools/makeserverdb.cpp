// Makes the member tables and their starting rows in an empty PostgreSQL
// database: makeserverdb [--host H] [--port P] [--db D] [--user U]
// Unset options come from PGHOST, PGPORT, PGDATABASE, PGUSER; the password
// from PGPASSWORD or ~/.pgpass.
#include "core/schema.h"
#include "core/serverschema.h"
#include "tools/pgtool.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int usage(const QString &error)
{
    if (!error.isEmpty())
        std::fprintf(stderr, "makeserverdb: %s\n", error.toUtf8().constData());
    std::fprintf(stderr, "usage: makeserverdb [--host H] [--port P] [--db D] [--user U]\n");
    return 2;
}

// Those of the member tables the database already has (any schema on the
// search path: the program would find them there too).
QStringList existingTables(PGconn *c)
{
    QStringList names;
    for (const QString &n : core::tableNames() + core::addedTableNames() + QStringList{QStringLiteral("数据版本")})
        names << u'\'' + n + u'\'';
    return pgtool::column(pgtool::exec(
        c, QStringLiteral("SELECT n FROM unnest(ARRAY[%1]::text[]) WITH ORDINALITY AS t(n, i)"
                          " WHERE to_regclass(quote_ident(n)) IS NOT NULL ORDER BY i")
               .arg(names.join(u','))));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto [config, args, error] = pgtool::toolArguments();
    if (!error.isEmpty())
        return usage(error);
    if (!args.isEmpty())
        return usage(QStringLiteral("unknown argument: ") + args.first());

    try {
        const pgtool::Conn conn = pgtool::connect(config);
        PGconn *c = conn.get();
        pgtool::exec(c, QStringLiteral("BEGIN"));
        const QStringList existing = existingTables(c);
        if (!existing.isEmpty()) {
            pgtool::exec(c, QStringLiteral("ROLLBACK"));
            std::fprintf(stderr, "makeserverdb: %s already has the table(s) %s; nothing was written\n",
                         config.describe().toUtf8().constData(), existing.join(QStringLiteral(", ")).toUtf8().constData());
            return 1;
        }
        int tables = 0, indexes = 0;
        for (const QString &s : core::serverSchemaStatements()) {
            pgtool::exec(c, s);
            tables += s.startsWith(QLatin1String("CREATE TABLE "));
            indexes += s.contains(QLatin1String("INDEX "));
        }
        const QStringList rows = core::startingContentStatements();
        for (const QString &s : rows)
            pgtool::exec(c, s);
        pgtool::exec(c, QStringLiteral("COMMIT"));
        std::printf("makeserverdb: made %d tables, %d indexes and %d starting rows in %s\n", tables, indexes,
                    int(rows.size()), config.describe().toUtf8().constData());
    } catch (const std::exception &e) {
        // Leaving without COMMIT rolls everything back.
        std::fprintf(stderr, "makeserverdb: %s; nothing was written\n", e.what());
        return 1;
    }
    return 0;
}
