#pragma once

#include "core/tdm1.h"

#include <QString>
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
    QString one(const QString &sql) { return dm.scalar(sql); }

    QTemporaryDir dir;
    QString path; // database.mdb in `dir`
    core::TDM1 dm;
};
