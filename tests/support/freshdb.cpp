#include "tests/support/freshdb.h"

#include "core/database.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <sqlcipher/sqlite3.h>

namespace testdb {

QString deliveredDatabase()
{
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
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_key(db, core::kDatabasePassword, int(strlen(core::kDatabasePassword))) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA cipher_page_size=4096", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool layOutProgramFolder(const QString &folder)
{
    QDir d(folder);
    return d.mkpath(QStringLiteral("database")) && d.mkpath(QStringLiteral("backup")) && d.mkpath(QStringLiteral("image"))
        && copyDelivered(d.filePath(QStringLiteral("database/database.mdb")))
        && QFile::copy(deliveredBackground(), d.filePath(QStringLiteral("image/001.bmp")));
}

} // namespace testdb

void FreshDatabaseTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("database.mdb"));
    ASSERT_TRUE(testdb::copyDelivered(path));
    dm.connectTo(path);
}
