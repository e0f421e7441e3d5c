/*
 * Supplies fresh databases to the tests. Normally this is a writable copy of the delivered
 * encrypted SQLite file. When MEMBERDESK_TEST_SERVER is set, it is instead one PostgreSQL database
 * per process, emptied back to the delivered content before each test. It also opens a raw keyed
 * handle that bypasses the program's writers' turn, and installs refusing triggers for either
 * engine. FreshDatabaseTest::SetUp copies the file, resets the server in server mode, then
 * connects; refusalOf reports what a write was refused with.
 */
#include "tests/support/freshdb.h"

#include "core/database.h"
#include "core/schema.h"
#include "core/serverschema.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <cstring>
#include <sqlcipher/sqlite3.h>

namespace testdb {

QString deliveredDatabase()
{
    // DELIVERED_DB is a path fixed when the tests are compiled.
    return QStringLiteral(DELIVERED_DB);
}

QString deliveredBackground()
{
    return QStringLiteral(DELIVERED_BMP);
}

bool copyDelivered(const QString &path)
{
    // QFile::copy keeps the build's read-only bits; the program writes here.
    return QFile::copy(deliveredDatabase(), path)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

sqlite3 *openWithoutTurn(const QString &path)
{
    sqlite3 *db = nullptr;
    // The steps run in order and stop at the first failure: open, then the key before any page is
    // read, then the page size. A failed open can still hand back a handle, so the handle is
    // closed on every failure.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_key(db, core::kDatabasePassword, int(strlen(core::kDatabasePassword))) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA cipher_page_size=4096", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool serverMode()
{
    return !qEnvironmentVariableIsEmpty("MEMBERDESK_TEST_SERVER");
}

core::ServerConfig testServer()
{
    // The static initializer runs once per process, so every call after the first returns the same
    // database and no further one is created.
    static const core::ServerConfig config = [] {
        static const core::ServerConfig admin = core::ServerConfig::fromEnvironment();
        // The process id and a random number keep processes that run side by side on different
        // databases.
        static const QString name = QStringLiteral("memberdesk_test_%1_%2")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(QRandomGenerator::global()->bounded(1000000));
        const core::ServerConfig made = core::createServerDatabase(admin, name);
        // Gone with the process; the cluster itself is thrown away anyway.
        std::atexit([] {
            try {
                core::dropServerDatabase(admin, name);
            } catch (...) {
            }
        });
        return made;
    }();
    return config;
}

void resetServer()
{
    const core::ServerConfig config = testServer();
    core::Database db;
    db.openServer(config, core::Database::Expect::AnyKeyedFile);
    QStringList tables, names;
    // Table names are double-quoted as identifiers for TRUNCATE, and single-quoted as literals for
    // the NOT IN list.
    for (const QString &t : core::tableNames()) {
        tables << QStringLiteral("\"%1\"").arg(t);
        names << QStringLiteral("'%1'").arg(t);
    }
    core::Transaction tx(db);
    // What an earlier test added goes: its tables, and its functions with
    // the triggers that call them.
    db.exec(QStringLiteral(
                "DO $$DECLARE r record; BEGIN "
                "FOR r IN SELECT tablename FROM pg_tables WHERE schemaname = current_schema() AND tablename NOT IN (%1) "
                "LOOP EXECUTE format('DROP TABLE %I CASCADE', r.tablename); END LOOP; "
                "FOR r IN SELECT p.oid::regprocedure AS f FROM pg_proc p "
                "LEFT JOIN pg_depend d ON d.objid = p.oid AND d.deptype = 'e' "
                "WHERE p.pronamespace = current_schema()::regnamespace AND d.objid IS NULL "
                "LOOP EXECUTE 'DROP FUNCTION ' || r.f || ' CASCADE'; END LOOP; END$$")
                .arg(names.join(u',')));
    // RESTART IDENTITY resets the sequences, so generated ids start over as in a fresh copy.
    db.exec(QStringLiteral("TRUNCATE %1 RESTART IDENTITY").arg(tables.join(u',')));
    for (const QString &sql : core::startingContentStatements())
        db.exec(sql);
    // The tables of later versions were dropped with the rest: made anew,
    // empty, whatever version an earlier test left behind.
    for (int v = 1; v <= core::kSchemaVersion; ++v)
        for (const QString &sql : core::serverVersionStatements(v))
            db.exec(sql);
    // Records the current version so the program finds nothing to upgrade.
    db.setSchemaVersion(core::kSchemaVersion);
    tx.commit();
}

void refuse(core::Database &db, const QString &name, const QString &when, const QString &table, const QString &message)
{
    // SQLite takes the refusal inline with raise(abort); PostgreSQL needs a function of the same
    // name, which the trigger then executes for each row.
    if (!db.isServer()) {
        db.exec(QStringLiteral("create trigger %1 %2 on \"%3\" begin select raise(abort, '%4'); end")
                    .arg(name, when, table, message));
        return;
    }
    db.exec(QStringLiteral("create function %1() returns trigger language plpgsql as "
                           "$$begin raise exception '%2'; end$$")
                .arg(name, message));
    db.exec(QStringLiteral("create trigger %1 %2 on \"%3\" for each row execute function %1()").arg(name, when, table));
}

QString serverSettings()
{
    const core::ServerConfig c = testServer();
    return QStringLiteral("[数据库]\r\n服务器=%1\r\n端口=%2\r\n数据库=%3\r\n用户=%4\r\n密码=%5\r\n")
        .arg(c.host)
        .arg(c.port)
        .arg(c.database, c.user, c.password);
}

void connect(core::TDM1 &dm, const QString &path)
{
    // Only one of the two is connected: the shared server database, or the file at path.
    if (serverMode())
        dm.connectToServer(testServer());
    else
        dm.connectTo(path);
}

bool layOutProgramFolder(const QString &folder)
{
    QDir d(folder);
    // The && chain stops at the first folder or copy that fails and returns false.
    return d.mkpath(QStringLiteral("database")) && d.mkpath(QStringLiteral("backup")) && d.mkpath(QStringLiteral("image"))
        && copyDelivered(d.filePath(QStringLiteral("database/database.mdb")))
        && QFile::copy(deliveredBackground(), d.filePath(QStringLiteral("image/001.bmp")));
}

} // namespace testdb

void FreshDatabaseTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("database.mdb"));
    // The file is copied even in server mode, so path always names a real file.
    ASSERT_TRUE(testdb::copyDelivered(path));
    if (testdb::serverMode())
        testdb::resetServer();
    testdb::connect(dm, path);
}

QString FreshDatabaseTest::refusalOf(const std::function<void()> &steps)
{
    // Commits only when the steps finish; a core::Refusal is caught and its text returned, while
    // any other exception propagates to the test.
    try {
        core::Transaction tx(dm.ADOConnection1);
        steps();
        tx.commit();
        return {};
    } catch (const core::Refusal &r) {
        return r.text();
    }
}
