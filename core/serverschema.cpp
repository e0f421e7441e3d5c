/*
 * Builds the PostgreSQL form of the program's schema from the file schema itself. MemorySchema
 * runs the base schema and every version's statements in an in-memory SQLite database, and table()
 * reads each column's declared type, collation, key and default back, mapping them to a
 * ServerColumn kind. serverForm turns a list of file statements into CREATE TABLE statements made
 * from those columns, then the index and insert statements as they stand. The schema, version and
 * expected-column lists all rest on that mapping, and serverColumnsSql reads matching lines back
 * from the server's catalog for comparison.
 */
#include "core/serverschema.h"

#include "core/database.h"
#include "core/schema.h"

#include <QRegularExpression>
#include <memory>

#include <sqlcipher/sqlite3.h>

namespace core {

namespace {

QString ident(const QString &name)
{
    // Embedded double quotes are doubled, so a"b becomes "a""b".
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

QString literal(const QString &text)
{
    // Embedded single quotes are doubled, so O'Neil becomes 'O''Neil'.
    return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\'';
}

// The file schema built in a throw-away in-memory database, so that its
// columns are read as the engine itself understands them.
class MemorySchema {
public:
    MemorySchema()
    {
        if (sqlite3_open(":memory:", &m_db) != SQLITE_OK)
            fail();
        QStringList all = schemaStatements();
        // The base statements and then those of versions 1 to kSchemaVersion, in order, so the
        // tables end as the latest version leaves them.
        for (int v = 1; v <= kSchemaVersion; ++v)
            all << versionStatements(v);
        for (const QString &s : all)
            if (sqlite3_exec(m_db, s.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                fail();
    }
    ~MemorySchema() { sqlite3_close(m_db); }
    MemorySchema(const MemorySchema &) = delete;
    MemorySchema &operator=(const MemorySchema &) = delete;

    ServerTable table(const QString &name) const
    {
        ServerTable t{name, {}};
        sqlite3_stmt *st = nullptr;
        // cid, name, type, notnull, dflt_value, pk (the pragma's functions
        // are left out of this build of the engine)
        const QByteArray sql = "PRAGMA table_info(" + ident(name).toUtf8() + ")";
        // table_info gives one row per column in declared order; only the name (column 1) and the
        // default (column 4) are read from it.
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            fail();
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(st, sqlite3_finalize);
        const QByteArray tableUtf8 = name.toUtf8();
        while (sqlite3_step(st) == SQLITE_ROW) {
            ServerColumn c;
            // Kept as bytes because the same name is passed to sqlite3_table_column_metadata
            // below.
            const QByteArray column(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            c.name = QString::fromUtf8(column);
            // A NULL default leaves defaultValue empty, which later means no DEFAULT clause.
            if (sqlite3_column_type(st, 4) != SQLITE_NULL)
                c.defaultValue = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 4)));
            const char *type = nullptr, *collation = nullptr;
            int notNull = 0, primaryKey = 0, autoIncrement = 0;
            if (sqlite3_table_column_metadata(m_db, "main", tableUtf8.constData(), column.constData(), &type,
                                              &collation, &notNull, &primaryKey, &autoIncrement)
                != SQLITE_OK)
                fail();
            const QString declared = QString::fromUtf8(type ? type : "").toUpper();
            const QString coll = QString::fromUtf8(collation ? collation : "").toUpper();
            // Tested in this order; for example INTEGER PRIMARY KEY AUTOINCREMENT gives Identity,
            // while an INTEGER primary key without AUTOINCREMENT, a nullable BIGINT or TEXT with
            // any other collation matches nothing and throws.
            if (declared == QLatin1String("TEXT") && coll == QLatin1String("NOCASE"))
                c.kind = ServerColumn::Key;
            else if (declared == QLatin1String("TEXT") && coll == QLatin1String("BINARY"))
                c.kind = ServerColumn::Text;
            else if (declared == QLatin1String("REAL"))
                c.kind = ServerColumn::Number;
            else if (declared == QLatin1String("INTEGER") && primaryKey && autoIncrement)
                c.kind = ServerColumn::Identity;
            else if (declared == QLatin1String("INTEGER") && !primaryKey)
                c.kind = ServerColumn::Flag;
            else if (declared == QLatin1String("BIGINT") && !primaryKey && notNull)
                c.kind = ServerColumn::Money;
            else
                throw DbError(QStringLiteral("%1.%2: no server type for %3 %4").arg(name, c.name, declared, coll));
            static const QRegularExpression plainNumber(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
            // The default is pasted unquoted into the server column, so only forms like 0, -1 or
            // 2.50 pass; a quoted string or expression throws.
            if (!c.defaultValue.isEmpty() && !plainNumber.match(c.defaultValue).hasMatch())
                throw DbError(QStringLiteral("%1.%2: default %3 is not a plain number").arg(name, c.name, c.defaultValue));
            t.columns << c;
        }
        // table_info returns no rows for a table that does not exist, so an unknown name ends
        // here.
        if (t.columns.isEmpty())
            throw DbError(QStringLiteral("%1: not in the file schema").arg(name));
        return t;
    }

private:
    [[noreturn]] void fail() const { throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db))); }
    sqlite3 *m_db = nullptr;
};

QString columnDefinition(const ServerColumn &c)
{
    const QString name = ident(c.name);
    // Only Number, Flag and Money append this; Text, Key and Identity ignore any default.
    const QString def = c.defaultValue.isEmpty() ? QString() : QStringLiteral(" DEFAULT ") + c.defaultValue;
    switch (c.kind) {
    case ServerColumn::Text:
        return name + QStringLiteral(" text COLLATE \"C\"");
    case ServerColumn::Key:
        return name + QStringLiteral(" citext");
    case ServerColumn::Number:
        // The file refuses these; PostgreSQL would take them as text.
        return QStringLiteral("%1 double precision%2 CHECK (%1 NOT IN ('NaN', 'Infinity', '-Infinity'))").arg(name, def);
    case ServerColumn::Flag:
        return name + QStringLiteral(" integer") + def;
    case ServerColumn::Identity:
        return name + QStringLiteral(" integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    case ServerColumn::Money:
        return name + QStringLiteral(" bigint NOT NULL") + def;
    }
    return {};
}

QString catalogLine(const QString &table, const ServerColumn &c)
{
    // Indexed by Kind, so the order must follow the enum: Text, Key, Number, Flag, Identity,
    // Money. Each entry is written as serverColumnsSql's catalog text spells that type.
    static const char *const types[] = {"text COLLATE C", "citext", "double precision", "integer",
                                        "integer identity", "bigint"};
    return QStringLiteral("%1.%2 %3").arg(table, c.name, QLatin1String(types[c.kind]));
}

} // namespace

namespace {

QStringList allTableNames()
{
    return tableNames() + addedTableNames();
}

QString createTable(const ServerTable &t)
{
    QStringList columns;
    for (const ServerColumn &c : t.columns)
        columns << columnDefinition(c);
    // For a table t with columns a (Text) and b (Flag, default 0): CREATE TABLE "t" (\n  "a" text
    // COLLATE "C",\n  "b" integer DEFAULT 0\n).
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(ident(t.name), columns.join(QStringLiteral(",\n  ")));
}

// The server form of file statements: each table as read off the file
// schema, and the index statements, plain SQL both engines read alike (on
// a citext column a UNIQUE index ignores case, as NOCASE does).
QStringList serverForm(const MemorySchema &schema, const QStringList &fileStatements)
{
    static const QRegularExpression tableName(QStringLiteral("^CREATE TABLE \"([^\"]+)\""));
    QStringList tables, indexes;
    for (const QString &statement : fileStatements) {
        // The quoted name after CREATE TABLE is captured and the columns come from the in-memory
        // table, not from the statement's text.
        if (const auto m = tableName.match(statement); m.hasMatch()) {
            tables << createTable(schema.table(m.captured(1)));
            // A table the file keeps in the order of its key: on the server
            // the key is a unique index, as on the other tables.
            static const QRegularExpression keyedBy(QStringLiteral("\"([^\"]+)\" TEXT COLLATE NOCASE PRIMARY KEY"));
            if (const auto k = keyedBy.match(statement); k.hasMatch())
                indexes << QStringLiteral("CREATE UNIQUE INDEX \"ix_%1_%2\" ON \"%1\" (\"%2\")").arg(m.captured(1), k.captured(1));
            continue;
        }
        // Anything other than an index or an insert throws, quoting the statement's first 60
        // characters.
        if (!statement.startsWith(QLatin1String("CREATE INDEX "))
            && !statement.startsWith(QLatin1String("CREATE UNIQUE INDEX "))
            && !statement.startsWith(QLatin1String("DROP INDEX "))
            && !statement.startsWith(QLatin1String("INSERT INTO ")))
            throw DbError(QStringLiteral("no server form for: %1").arg(statement.left(60)));
        indexes << statement; // rows a version starts with come after its tables too
    }
    // All tables come before all index and insert statements, so each of those finds its table
    // already made.
    return tables + indexes;
}

} // namespace

QList<ServerTable> serverTables()
{
    // Each call builds a fresh in-memory schema and reads every table in allTableNames() order.
    const MemorySchema schema;
    QList<ServerTable> out;
    for (const QString &name : allTableNames())
        out << schema.table(name);
    return out;
}

QStringList serverSchemaStatements()
{
    const MemorySchema schema;
    // citext must exist before any Key column is created.
    QStringList s{QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext")};
    s << serverForm(schema, schemaStatements());
    for (int v = 1; v <= kSchemaVersion; ++v)
        s << serverForm(schema, versionStatements(v));
    // The finishing statements of every version follow all the versions' tables and indexes.
    for (int v = 1; v <= kSchemaVersion; ++v)
        s << serverVersionFinishing(v);
    // The version table holds a single row with kSchemaVersion.
    s << QStringLiteral("CREATE TABLE \"数据版本\" (\"版本\" integer NOT NULL)")
      << QStringLiteral("INSERT INTO \"数据版本\" VALUES (%1)").arg(kSchemaVersion);
    return s;
}

QStringList serverVersionStatements(int version)
{
    return serverForm(MemorySchema(), versionStatements(version)) + serverVersionFinishing(version);
}

QStringList expectedServerColumns()
{
    QStringList out;
    for (const ServerTable &t : serverTables())
        for (const ServerColumn &c : t.columns)
            out << catalogLine(t.name, c);
    return out;
}

QString serverColumnsSql()
{
    QStringList names;
    for (const QString &n : allTableNames())
        names << literal(n);
    // WITH ORDINALITY keeps tables in allTableNames() order and attnum keeps column order; attnum
    // > 0 skips system columns. to_regclass gives NULL for a missing table, so its columns are
    // simply absent and the lists differ. The default collation is left out, so C shows as
    // "COLLATE C" and identity columns gain " identity".
    return QStringLiteral(
               "SELECT t.name || '.' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod)"
               " || CASE WHEN co.collname IS NOT NULL AND co.collname <> 'default' THEN ' COLLATE ' || co.collname ELSE '' END"
               " || CASE WHEN a.attidentity <> '' THEN ' identity' ELSE '' END"
               " FROM unnest(ARRAY[%1]::text[]) WITH ORDINALITY AS t(name, n)"
               " JOIN pg_attribute a ON a.attrelid = to_regclass(quote_ident(t.name))"
               " LEFT JOIN pg_collation co ON co.oid = a.attcollation"
               " WHERE a.attnum > 0 AND NOT a.attisdropped"
               " ORDER BY t.n, a.attnum")
        .arg(names.join(u','));
}

void dropServerDatabase(const ServerConfig &admin, const QString &name)
{
    Database db;
    db.openServer(admin, Database::Expect::AnyKeyedFile);
    // IF EXISTS makes a missing database no error; FORCE ends other sessions connected to it.
    db.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(ident(name)));
}

ServerConfig createServerDatabase(const ServerConfig &admin, const QString &name)
{
    // Any database already named `name` is dropped with its contents.
    dropServerDatabase(admin, name);
    {
        Database db;
        db.openServer(admin, Database::Expect::AnyKeyedFile);
        // CREATE DATABASE cannot run inside a transaction, so it goes through its own admin
        // connection, which ends with this block before the new database is opened.
        db.exec(QStringLiteral("CREATE DATABASE %1").arg(ident(name)));
    }
    ServerConfig made = admin;
    made.database = name;
    Database db;
    db.openServer(made, Database::Expect::AnyKeyedFile);
    // Schema and starting rows all run in one transaction, committed only after every statement
    // has succeeded.
    Transaction tx(db);
    for (const QString &sql : serverSchemaStatements())
        db.exec(sql);
    for (const QString &sql : startingContentStatements())
        db.exec(sql);
    tx.commit();
    return made;
}

} // namespace core
