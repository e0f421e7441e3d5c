#pragma once

#include "core/serverconfig.h"
#include "core/tdm1.h"

#include <QString>
#include <functional>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct sqlite3;

namespace testdb {

// The empty database and the background picture the build delivers.
QString deliveredDatabase();
QString deliveredBackground();

// A copy of the delivered database at `path`, writable by its owner as an
// installation leaves it. False when it could not be made.
bool copyDelivered(const QString &path);

// Another program on the same file that knows nothing of the program's
// writers' turn (the sqlcipher shell, say): keyed, without any busy wait.
// nullptr when it could not be opened; close with sqlite3_close().
sqlite3 *openWithoutTurn(const QString &path);

// The suites run on a PostgreSQL server too: with MEMBERDESK_TEST_SERVER
// set, the PG* variables name a server where this process makes a database
// of its own, and every fresh database is that one emptied back to the
// delivered content.
bool serverMode();
core::ServerConfig testServer();
void resetServer();
// A trigger that refuses every `when` ("before insert", ...) on `table`
// with `message`, on either engine.
void refuse(core::Database &db, const QString &name, const QString &when, const QString &table, const QString &message);
// The settings file's section that points the program at testServer().
QString serverSettings();
// The fresh database of this test: the server's in server mode, else the file.
void connect(core::TDM1 &dm, const QString &path);

// A program folder as the build lays it out: database/database.mdb,
// backup/, image/001.bmp. False when it could not be made.
bool layOutProgramFolder(const QString &folder);

} // namespace testdb

// A fresh copy of the delivered database in a temporary folder, opened
// through a data module of its own.
class FreshDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;

    void run(const QString &sql) { core::TDM1::execute(dm.ADOall, sql); }
    // Runs `steps` in a write transaction of its own, as a window does; the
    // refusal's text, empty when they went through.
    QString refusalOf(const std::function<void()> &steps);
    QString one(const QString &sql) { return dm.scalar(sql); }

    QTemporaryDir dir;
    QString path; // database.mdb in `dir`
    core::TDM1 dm;
};
