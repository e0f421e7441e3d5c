#include "core/database.h"
#include "core/paths.h"
#include "core/tdm1.h"
#include "settings/maintenance.h"
#include "tests/support/programfixture.h"
#include "tests/support/realsavedialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDate>
#include <QProcess>
#include <functional>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class RestoreTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }
    void backUpTo(const QString &name)
    {
        prompts.file(name);
        prompts.expect(QStringLiteral("备份数据成功！"));
        mainWindow->entry(QStringLiteral("N3"))->trigger();
    }
    void restoreFrom(const QString &file, const QString &box)
    {
        prompts.expect(QStringLiteral("数据库恢复将要覆盖原来数据库中所有的数据，继续吗？"), ui::Ok);
        prompts.file(file);
        prompts.expect(box);
        mainWindow->entry(QStringLiteral("N12"))->trigger();
    }
    static QString membersIn(const QString &path)
    {
        core::Database db;
        db.open(path);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db.handle(), "select group_concat(会员卡号) from 会员卡信息", -1, &st, nullptr);
        QString out;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }
    // The members the program's database holds now, on either engine.
    static QString membersNow()
    {
        if (!testdb::serverMode())
            return membersIn(core::databasePath());
        core::TDM1 now;
        now.connectToServer(testdb::testServer());
        QStringList out;
        core::TDM1::select(now.ADOall, QStringLiteral("select 会员卡号 from 会员卡信息 order by 会员卡号"));
        for (now.ADOall.first(); !now.ADOall.eof(); now.ADOall.next())
            out << now.ADOall.asString(QStringLiteral("会员卡号"));
        return out.join(u',');
    }
};

} // namespace

// A file that is no member database of this program is refused before
// anything is replaced, and work goes on with the data as it was.
TEST_F(RestoreTest, AFileThatIsNoMemberDatabaseIsRefused)
{
    const QString base = dir.filePath(QStringLiteral("abc"));
    backUpTo(base);
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('M1','甲')"));

    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database\n");
    text.close();
    QFile whole(base + QStringLiteral(".bak"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(dir.filePath(QStringLiteral("cut.bak")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 2));
    cut.close();
    const QString otherKey = dir.filePath(QStringLiteral("other.bak"));
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(otherKey).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA key = 'someone else'; create table 会员卡信息(会员卡号 text);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    for (const QString &file : {text.fileName(), cut.fileName(), otherKey}) {
        SCOPED_TRACE(file.toStdString());
        restoreFrom(file, QStringLiteral("恢复数据失败，请重试！!"));
        EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
        EXPECT_EQ(scalar(QStringLiteral("select 会员卡号 from 会员卡信息")), QStringLiteral("M1"));
        EXPECT_TRUE(mainWindow->isVisible());
    }
    EXPECT_TRUE(QDir(folder() + QStringLiteral("backup")).entryList({QStringLiteral("restore-replaced-*")}).isEmpty());
}

// A good backup takes the database's place; the replaced database is kept
// in backup/; the program ends without the exit question.
TEST_F(RestoreTest, ABackupTakesThePlaceAndTheReplacedDatabaseIsKept)
{
    const QString base = dir.filePath(QStringLiteral("abc"));
    backUpTo(base);
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('M1','甲')"));
    // A read-only copy, as from a stick: the restored database stays as writable as before.
    const QFileDevice::Permissions before = QFile::permissions(core::databasePath());
    QFile::setPermissions(base + QStringLiteral(".bak"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    restoreFrom(base + QStringLiteral(".bak"), QStringLiteral("恢复数据成功！请重新启动软件！"));
    QApplication::processEvents();
    EXPECT_FALSE(mainWindow->isVisible());
    EXPECT_EQ(membersNow(), QString());
    const QStringList kept = QDir(folder() + QStringLiteral("backup")).entryList({QStringLiteral("restore-replaced-*")});
    ASSERT_EQ(kept.size(), 1);
    const QString replaced = folder() + QStringLiteral("backup/") + kept.first();
    if (testdb::serverMode()) {
        // The data replaced was dumped aside: restored, it is there again.
        core::Database db;
        db.openServer(testdb::testServer());
        db.restoreServerFrom(replaced);
        EXPECT_EQ(membersNow(), QStringLiteral("M1"));
        return;
    }
    EXPECT_EQ(QFile::permissions(core::databasePath()), before);
    EXPECT_EQ(membersIn(replaced), QStringLiteral("M1"));
}

namespace {

// True while this process holds a lock on `path`, as the system lists it.
bool thisProcessLocks(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray file = QStringLiteral(" %1:%2:%3 ")
                                .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                                .arg(quint64(st.st_ino))
                                .toLatin1();
    const QByteArray pid = ' ' + QByteArray::number(qint64(::getpid())) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n'))
        if (!line.contains("->") && line.contains(file) && line.contains(pid))
            return true;
    return false;
}

// The sqlcipher shell, another program on the same file: runs `sql` and
// ends, closing the database as the last user would.
QString otherProgram(const QString &database, const QString &sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlcipher"), {database});
    if (!shell.waitForStarted())
        return QStringLiteral("no sqlcipher shell");
    shell.write(QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = 4096;\n%2\n.quit\n")
                    .arg(QString::fromLatin1(core::kDatabasePassword), sql)
                    .toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(10000);
    return QString::fromUtf8(shell.readAllStandardOutput() + shell.readAllStandardError()).trimmed();
}

} // namespace

// Copying the open database for a backup, or picking it to restore from,
// must not drop this program's lock on it: another program closing the file
// would then take itself for the last user and delete the write-ahead log,
// and what this program writes afterwards would be lost.
TEST_F(RestoreTest, BackupsKeepTheLockOnTheOpenDatabase)
{
    if (testdb::serverMode())
        GTEST_SKIP() << "a database file and its write-ahead log";
    const QString database = core::databasePath();
    const struct {
        const char *what;
        std::function<void()> act;
    } cases[] = {
        {"manual backup", [&] { backUpTo(dir.filePath(QStringLiteral("abc"))); }},
        {"exit backup",
         [&] {
             prompts.answer(ui::Cancel); // no second, manual copy
             EXPECT_FALSE(maintenance::exitBackup(mainWindow.get(), *dm));
             EXPECT_TRUE(QFile::exists(core::exitBackupPath(QDate::currentDate())));
         }},
        {"the open database picked to restore from",
         [&] { restoreFrom(database, QStringLiteral("恢复数据失败，请重试！!")); }},
        {"its log picked to restore from",
         [&] { restoreFrom(database + QStringLiteral("-wal"), QStringLiteral("恢复数据失败，请重试！!")); }},
    };
    QStringList expected;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString ours = QStringLiteral("A%1").arg(++n), theirs = QStringLiteral("B%1").arg(n);
        exec(QStringLiteral("insert into 会员卡信息([会员卡号]) values ('%1')").arg(ours));
        ASSERT_TRUE(thisProcessLocks(database));
        c.act();
        EXPECT_TRUE(thisProcessLocks(database));
        EXPECT_EQ(otherProgram(database, QStringLiteral("select count(*) > 0 from 操作员;")), QStringLiteral("1"));
        EXPECT_TRUE(QFile::exists(database + QStringLiteral("-wal")));
        EXPECT_EQ(otherProgram(database, QStringLiteral("insert into 会员卡信息(会员卡号) values ('%1');").arg(theirs)),
                  QString());
        exec(QStringLiteral("update 会员卡信息 set 积分=1 where 会员卡号='%1'").arg(ours));
        expected << ours << theirs;
    }
    // Both programs end: everything either wrote is in the file.
    mainWindow.reset();
    dm.reset();
    expected.sort();
    EXPECT_EQ(otherProgram(database, QStringLiteral("select group_concat(会员卡号) from (select 会员卡号 from 会员卡信息 order by 1);")),
              expected.join(u','));
    EXPECT_EQ(otherProgram(database, QStringLiteral("select count(*) from 会员卡信息 where 积分=1;")), QString::number(n));
}

// A backup with one data page damaged opens and holds every table; the
// integrity check finds the page, and the restore is refused with the data
// as it was.
TEST_F(RestoreTest, ABackupWithADamagedPageIsRefused)
{
    if (testdb::serverMode())
        GTEST_SKIP() << "a damaged page of a database file";
    // Enough ledger rows that the table runs over many pages past the schema.
    dm->ADOConnection1.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                           "INSERT INTO 流水记录 (编号, 会员卡号, 商品) SELECT printf('%010d', i), 'L' || i, "
                                           "hex(randomblob(100)) FROM n"));
    const QString base = dir.filePath(QStringLiteral("abc"));
    backUpTo(base);
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('M1','甲')"));

    const QString damaged = dir.filePath(QStringLiteral("damaged.bak"));
    ASSERT_TRUE(QFile::copy(base + QStringLiteral(".bak"), damaged));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        constexpr qint64 kPage = 4096;
        const qint64 pages = f.size() / kPage;
        ASSERT_GT(pages, 100);
        // A page three quarters in: ledger rows, far from the schema.
        ASSERT_TRUE(f.seek(pages * 3 / 4 * kPage + 1000));
        QByteArray flipped = f.read(16);
        for (char &c : flipped)
            c = char(~c);
        ASSERT_TRUE(f.seek(pages * 3 / 4 * kPage + 1000));
        ASSERT_EQ(f.write(flipped), 16);
    }
    // Opened, the damaged file passes for a member database: only a read of
    // every page can tell.
    {
        const QString probe = dir.filePath(QStringLiteral("probe.bak"));
        ASSERT_TRUE(QFile::copy(damaged, probe));
        core::Database db;
        ASSERT_NO_THROW(db.open(probe)) << "the damage must lie past what opening reads";
    }

    restoreFrom(damaged, QStringLiteral("恢复数据失败，请重试！!"));
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
    EXPECT_EQ(membersNow(), QStringLiteral("M1"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("3000"));
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_TRUE(QDir(folder() + QStringLiteral("backup")).entryList({QStringLiteral("restore-replaced-*")}).isEmpty());
}

// A backup's name always gets ".bak", and a file of the name written is
// replaced without a question: the dialog must not ask about the name typed,
// which is not the one written.
TEST_F(RestoreTest, TheBackupDialogAsksNothingAboutTheNameTyped)
{
    const QString typed = dir.filePath(QStringLiteral("abc.bak"));
    for (const QString &name : {typed, typed + QStringLiteral(".bak")}) {
        QFile older(name);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("an older file");
    }
    RealSaveDialog real(prompts, typed);
    prompts.expect(QStringLiteral("备份数据成功！"));
    mainWindow->entry(QStringLiteral("N3"))->trigger();
    EXPECT_TRUE(real.typedIn);
    EXPECT_EQ(real.asked, QStringList());
    QFile kept(typed);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an older file"));
    // A backup now, of a database without members.
    if (testdb::serverMode())
        EXPECT_FALSE(core::Database::dumpTables(typed + QStringLiteral(".bak")).isEmpty());
    else
        EXPECT_EQ(membersIn(typed + QStringLiteral(".bak")), QString());
}
