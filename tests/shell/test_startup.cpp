/*
 * Tests of the program's start-up and exit, each run on a fresh ProgramTest fixture. Every box the
 * program shows must be scripted on `prompts` before the action that raises it, and
 * `prompts.shown` records each box in order so its text, caption, icon and buttons can be checked
 * afterwards. The cases cover a database that cannot be used, the settings file deciding the
 * caption, background and reminder, the timed start-up prompt and birthday window, and the exit's
 * question, automatic backup and manual copy. Many tests branch on `testdb::serverMode()`: one
 * path for a database server reached through libpq, and one for a local database file.
 */
#include "core/database.h"
#include "core/paths.h"
#include "core/schema.h"
#include "core/tdm1.h"
#include "tests/support/programfixture.h"
#include "tests/support/wait.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <libpq-fe.h>

using ui::Icon;

namespace {
const QString kConnectFail = QStringLiteral("无法连接到指定的数据库！请重试！");
const QString kExitQuestion = QStringLiteral("确实要退出本系统吗？");
const QString kStorePrompt = QStringLiteral("请设置您的店铺名称！");

// A failed backup's box: the message alone on the file; on the server the
// reason (from the client tools, say) follows it.
void expectBackupFailure(ScriptedPrompts &prompts, const QString &message)
{
    // In server mode the failure box carries a reason after the message, so an exact expectation
    // could not match; answering Ok takes any text, and `isBackupFailure` checks it afterwards.
    if (testdb::serverMode())
        prompts.answer(ui::Ok);
    else
        prompts.expect(message);
}

::testing::AssertionResult isBackupFailure(const QString &shown, const QString &message, const QString &reason)
{
    // On the server the text must start with the message and a blank line, and contain the reason
    // somewhere; on the file it must equal the message exactly.
    const bool ok = testdb::serverMode() ? shown.startsWith(message + QStringLiteral("\n\n")) && shown.contains(reason)
                                         : shown == message;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown: " << shown.toStdString();
}

} // namespace

// Anything but a keyed member database ends the program with the same box
// and is left exactly as it was: an empty file from a failed copy too.
TEST_F(ProgramTest, MissingOrForeignDatabaseEndsWithTheConnectionMessageUnwritten)
{
    // The program must end with the one box, before any login window.
    const auto startFails = [&] {
        // Cleared first so that `shown` counts only the boxes of this one start.
        prompts.clear();
        prompts.expect(kConnectFail);
        // No login script is given; if a login window appeared it would be unscripted, and the
        // size check below would also fail.
        EXPECT_FALSE(start(nullptr)); // a login window would be unscripted
        ASSERT_EQ(prompts.shown.size(), 1) << "no login window after a failed connection";
        EXPECT_EQ(prompts.shown[0].text, kConnectFail);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("错误"));
        EXPECT_EQ(prompts.shown[0].icon, Icon::Error);
        // Both objects are dropped so the next case starts the program from nothing, the same
        // order used after every restart in these tests.
        mainWindow.reset();
        dm.reset();
    };
    if (testdb::serverMode()) {
        // No server at the port, no such database, and a database of some
        // other program: nothing is made in that one.
        core::ServerConfig noServer = testdb::testServer(), noDatabase = noServer, foreign = noServer;
        // A connection to port 1 of the test host, where no server is expected.
        noServer.port = 1;
        noDatabase.database += QStringLiteral("_missing");
        foreign.database += QStringLiteral("_foreign");
        core::Database admin;
        // A separate connection built from the environment's settings creates the foreign database
        // here and drops it at the end.
        admin.openServer(core::ServerConfig::fromEnvironment(), core::Database::Expect::AnyKeyedFile);
        admin.exec(QStringLiteral("create database \"%1\"").arg(foreign.database));
        core::Database other;
        other.openServer(foreign, core::Database::Expect::AnyKeyedFile);
        // The foreign database gets one table with a member-table name and no rows, so a start
        // that made tables or rows there would show up in `content()`.
        other.exec(QStringLiteral("create table 会员卡信息 (会员卡号 text)"));
        // Yields the comma-joined table names of the current schema, a slash, then the row count
        // of that one table; any new table or row changes the string.
        const QString contentSql = QStringLiteral("select string_agg(table_name, ',') || '/' || (select count(*) from 会员卡信息) "
                                                  "from information_schema.tables where table_schema = current_schema()");
        const auto content = [&] { return QString::fromUtf8(PQgetvalue(other.runOnServer(contentSql.toUtf8()).get(), 0, 0)); };
        const QString before = content();
        for (const core::ServerConfig &c : {noServer, noDatabase, foreign}) {
            SCOPED_TRACE(c.describe().toStdString());
            QFile ini(folder() + QStringLiteral("myini.ini"));
            // Truncate replaces the whole settings file for each case, so nothing from the
            // previous configuration remains.
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(QStringLiteral("[数据库]\r\n服务器=%1\r\n端口=%2\r\n数据库=%3\r\n用户=%4\r\n密码=%5\r\n")
                          .arg(c.host)
                          .arg(c.port)
                          .arg(c.database, c.user, c.password)
                          .toUtf8());
            ini.close();
            startFails();
        }
        // After all three failed starts the foreign database must read exactly as before.
        EXPECT_EQ(content(), before);
        other.close();
        // `with (force)` ends any connection still open on the database, so the drop succeeds.
        admin.exec(QStringLiteral("drop database \"%1\" with (force)").arg(foreign.database));
        return;
    }
    const QString db = core::databasePath();
    const QString keyedEmpty = dir.filePath(QStringLiteral("keyed-empty.db"));
    // `createEmpty` makes a keyed file with no member tables; its bytes become the fourth case.
    core::Database::createEmpty(keyedEmpty);
    QFile keyed(keyedEmpty);
    ASSERT_TRUE(keyed.open(QIODevice::ReadOnly));
    const QByteArray keyedWithoutTables = keyed.readAll();
    const struct {
        const char *what;
        bool missing;
        QByteArray bytes;
    } cases[] = {
        {"missing", true, {}},
        {"0 bytes", false, {}},
        {"not a database", false, QByteArray(4096, '\x5a')},
        {"keyed, no member tables", false, keyedWithoutTables},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The side files are removed too, so a journal left by an earlier case cannot change what
        // the start opens.
        for (const QString &f : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
            QFile::remove(f);
        if (!c.missing) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        startFails();
        // A missing file must stay missing: the failed start must create nothing.
        EXPECT_EQ(QFile::exists(db), !c.missing);
        if (!c.missing) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // A byte-for-byte comparison, so even the 0-byte case proves the start wrote nothing.
            EXPECT_TRUE(f.readAll() == c.bytes) << "the file was written to";
        }
    }
}

TEST_F(ProgramTest, NoSettingsFileGivesTheDefaultsAndTheStorePrompt)
{
    ASSERT_TRUE(startAndLogIn());
    EXPECT_EQ(mainWindow->windowTitle(), QStringLiteral("青禾国医养生馆rodevarodV5.0.0.0"));
    EXPECT_EQ(mainWindow->titleLabel()->text(), QStringLiteral("青禾国医养生馆"));
    // With no settings file, the background is the default picture under the program folder.
    EXPECT_EQ(mainWindow->backgroundPath(), folder() + QStringLiteral("image/001.bmp"));
    EXPECT_TRUE(mainWindow->findChild<QLabel *>(QStringLiteral("Image1"))->isVisible());
    EXPECT_TRUE(mainWindow->reminderFlag());
    // The default backup name is today's date in yyyy-MM-dd form.
    EXPECT_EQ(mainWindow->backupDefaultName(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    // The store prompt and the birthday window come from start-up timers, so spies are attached to
    // both actions and the test waits until each has fired once.
    QSignalSpy birthdays(mainWindow->entry(QStringLiteral("N42")), &QAction::triggered);
    QSignalSpy store(mainWindow->entry(QStringLiteral("N7")), &QAction::triggered);
    prompts.expect(kStorePrompt);
    ASSERT_TRUE(processUntil([&] { return store.count() == 1 && birthdays.count() == 1; }));
    QStringList open;
    for (const QMdiSubWindow *s : mainWindow->mdiArea()->subWindowList())
        open << s->windowTitle();
    EXPECT_TRUE(open.contains(QStringLiteral("会员生日提醒"))) << open.join(u',').toStdString();
    // The store prompt is the only message box shown; the birthday window is a sub-window, not a
    // box.
    EXPECT_EQ(prompts.messageTexts(), QStringList{kStorePrompt});
    EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("提示"));
    EXPECT_EQ(prompts.shown.last().icon, Icon::Error);
}

TEST_F(ProgramTest, SettingsDecideCaptionSloganBackgroundAndReminder)
{
    // An empty background value still gives the default picture, and 提醒=0 turns the reminder off.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=王记理发\r\n广告语=欢迎光临\r\n背景图片=\r\n"));
    ASSERT_TRUE(startAndLogIn());
    EXPECT_EQ(mainWindow->windowTitle(), QStringLiteral("王记理发rodevarodV5.0.0.0"));
    EXPECT_EQ(mainWindow->titleLabel()->text(), QStringLiteral("王记理发"));
    EXPECT_EQ(mainWindow->backgroundPath(), folder() + QStringLiteral("image/001.bmp"));
    EXPECT_FALSE(mainWindow->reminderFlag());
    QSignalSpy birthdays(mainWindow->entry(QStringLiteral("N42")), &QAction::triggered);
    // The predicate is never true, so this simply runs events for 400 ms.
    processUntil([] { return false; }, 400); // both start-up timers have fired by now
    EXPECT_EQ(birthdays.count(), 0);
    EXPECT_TRUE(prompts.messageTexts().isEmpty());
}

TEST_F(ProgramTest, BadBackgroundPictureIsHiddenSilently)
{
    // A missing picture file hides Image1 without any box, and a non-numeric reminder value leaves
    // the reminder on.
    writeSettings(QStringLiteral("[程序参数]\r\n店铺名称=店\r\n背景图片=/no/such/picture.bmp\r\n提醒=abc\r\n"));
    ASSERT_TRUE(startAndLogIn());
    EXPECT_FALSE(mainWindow->findChild<QLabel *>(QStringLiteral("Image1"))->isVisible());
    EXPECT_TRUE(mainWindow->reminderFlag()); // abc counts as missing
    EXPECT_TRUE(prompts.messageTexts().isEmpty());
}

TEST_F(ProgramTest, StartUpCommandsFollowTheOperatorsFlags)
{
    // Closing the login ends the program, so `start` returns false.
    prompts.rejectDialog();
    ASSERT_TRUE(start(nullptr) == false); // the login closed: the program ends
    mainWindow.reset();
    dm.reset();
    // An operator without flags 2 and 19: the prompt, but no window opens.
    execOnFile(QStringLiteral("insert into 操作员([操作员],[姓名]) values ('0002','无权限')"));
    prompts.clear();
    prompts.expect(kStorePrompt);
    ASSERT_TRUE(startAndLogIn(QStringLiteral("0002")));
    QSignalSpy birthdays(mainWindow->entry(QStringLiteral("N42")), &QAction::triggered);
    QSignalSpy store(mainWindow->entry(QStringLiteral("N7")), &QAction::triggered);
    ASSERT_TRUE(processUntil([&] { return prompts.messageTexts().contains(kStorePrompt); }));
    // A further 200 ms after the prompt, so any late trigger of either action would still be
    // counted.
    processUntil([] { return false; }, 200);
    EXPECT_EQ(birthdays.count(), 0);
    EXPECT_EQ(store.count(), 0);
}

TEST_F(ProgramTest, ExitAsksBacksUpAndOffersAManualCopy)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n"));
    ASSERT_TRUE(startAndLogIn());
    // The path the automatic exit backup writes for today.
    const QString backup = core::exitBackupPath(QDate::currentDate());

    // Cancel keeps everything running.
    prompts.expect(kExitQuestion, ui::Cancel);
    // Cancel makes `close` return false: the window stays and no backup is made.
    EXPECT_FALSE(mainWindow->close());
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_FALSE(QFile::exists(backup));

    // Twice on one day: one file holding the state of the second exit.
    for (const char *item : {"毛巾", "水杯"}) {
        // From the second pass on, the first exit has closed the window, so the program is started
        // again on the same day.
        if (!mainWindow->isVisible()) { // the second run of the day
            mainWindow.reset();
            dm.reset();
            ASSERT_TRUE(startAndLogIn());
        }
        exec(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('%1','5')").arg(QString::fromUtf8(item)));
        prompts.clear();
        prompts.expect(kExitQuestion, ui::Ok);
        // The second box offers a manual copy; Cancel declines it, so only two boxes appear.
        prompts.answer(ui::Cancel); // no manual copy
        EXPECT_TRUE(mainWindow->close());
        ASSERT_EQ(prompts.shown.size(), 2);
        EXPECT_EQ(prompts.shown[0].text, kExitQuestion);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("系统提示"));
        EXPECT_EQ(prompts.shown[0].icon, Icon::Question);
        EXPECT_TRUE(prompts.shown[1].text.startsWith(QStringLiteral("退出系统前软件已经自动进行数据备份！")));
        EXPECT_EQ(prompts.shown[1].buttons, ui::Ok | ui::Cancel);
    }
    // Exactly one file is in the backup folder: the second exit replaced the first one's file.
    EXPECT_EQ(QDir(folder() + QStringLiteral("backup")).entryList(QDir::Files), QStringList{QFileInfo(backup).fileName()});
    if (testdb::serverMode()) {
        // A dump of every member table; restored, the second exit's state is back.
        QStringList held = core::Database::dumpTables(backup),
                    all = core::tableNames() + core::addedTableNames() + QStringList{QStringLiteral("数据版本")};
        held.sort();
        all.sort();
        EXPECT_EQ(held, all);
        core::TDM1 now;
        now.connectToServer(testdb::testServer());
        // Emptying the table and then restoring shows that the backup holds both items from the
        // two exits.
        core::TDM1::execute(now.ADOall, QStringLiteral("delete from 兑换项目"));
        now.ADOConnection1.restoreServerFrom(backup);
        EXPECT_EQ(now.scalar(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("2"));
        return;
    }
    core::TDM1 copy;
    copy.connectTo(backup);
    // sqlite_sequence is SQLite's own table, so it is left out of the count.
    EXPECT_EQ(copy.scalar(QStringLiteral("select count(*) from sqlite_master where type='table' and name<>'sqlite_sequence'")),
              QString::number(core::tableNames().size() + core::addedTableNames().size()));
    EXPECT_EQ(copy.scalar(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("2"));
}

TEST_F(ProgramTest, ExitWithOkToTheManualBackupRunsTheBackupCommand)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n"));
    ASSERT_TRUE(startAndLogIn());
    prompts.clear();
    const QString named = dir.filePath(QStringLiteral("副本"));
    prompts.expect(kExitQuestion, ui::Ok);
    // Ok to the manual copy opens the save dialog, which returns a name with no extension; the
    // file appears with .bak added.
    prompts.answer(ui::Ok); // a manual copy, please
    prompts.file(named);
    prompts.expect(QStringLiteral("备份数据成功！"));
    EXPECT_TRUE(mainWindow->close());
    EXPECT_TRUE(QFile::exists(named + QStringLiteral(".bak")));
    EXPECT_EQ(prompts.messageTexts().last(), QStringLiteral("备份数据成功！"));
    // `shown[2]` is the save dialog, after the question and the offer; its suggested name starts
    // with today's date.
    EXPECT_EQ(prompts.shown[2].kind, QStringLiteral("save"));
    EXPECT_TRUE(prompts.shown[2].text.startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
}

TEST_F(ProgramTest, ExitWithoutBackupFolderReportsAndStillEnds)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n"));
    ASSERT_TRUE(startAndLogIn());
    // Without the backup folder the automatic backup fails, yet `close` still returns true.
    ASSERT_TRUE(QDir(folder() + QStringLiteral("backup")).removeRecursively());
    prompts.clear();
    prompts.expect(kExitQuestion, ui::Ok);
    expectBackupFailure(prompts, QStringLiteral("备份数据失败，请重试！"));
    EXPECT_TRUE(mainWindow->close());
    ASSERT_EQ(prompts.messageTexts().size(), 2);
    EXPECT_EQ(prompts.messageTexts()[0], kExitQuestion);
    EXPECT_TRUE(isBackupFailure(prompts.messageTexts()[1], QStringLiteral("备份数据失败，请重试！"), QStringLiteral("backup")));
    EXPECT_EQ(prompts.shown[1].caption, QStringLiteral("错误"));
    EXPECT_EQ(prompts.shown[1].icon, Icon::Error);
}

TEST_F(ProgramTest, ManualBackupAppendsBakAlwaysAndNeedsFlag3)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n"));
    ASSERT_TRUE(startAndLogIn());
    QAction *n3 = mainWindow->entry(QStringLiteral("N3"));
    // The chosen name already ends in .bak, and another .bak is still added.
    prompts.file(dir.filePath(QStringLiteral("abc.bak")));
    prompts.expect(QStringLiteral("备份数据成功！"));
    n3->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("abc.bak.bak"))));
    // Cancelled dialog: nothing further.
    prompts.clear();
    // An empty path stands for a cancelled dialog: only the dialog itself is recorded.
    prompts.file(QString());
    n3->trigger();
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.messageTexts().isEmpty());
    // A folder that does not exist.
    prompts.clear();
    prompts.file(dir.filePath(QStringLiteral("no/such/x")));
    // The manual backup's failure text and caption are not the same as the exit backup's.
    expectBackupFailure(prompts, QStringLiteral("备份数据失败，请重试！!"));
    n3->trigger();
    ASSERT_EQ(prompts.messageTexts().size(), 1);
    EXPECT_TRUE(isBackupFailure(prompts.messageTexts()[0], QStringLiteral("备份数据失败，请重试！!"), QStringLiteral("no/such/x")));
    EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("错误！"));
    if (testdb::serverMode()) {
        // Without the server's client tools on this machine: the box names the missing one.
        const QByteArray path = qgetenv("PATH");
        // With PATH set to the temporary folder the client tools cannot be found; PATH is restored
        // before any assertion, so a failure cannot leave it changed.
        qputenv("PATH", QFile::encodeName(dir.path()));
        prompts.clear();
        prompts.file(dir.filePath(QStringLiteral("tools")));
        // In server mode `expectBackupFailure` answers Ok without using the message, so an empty
        // one is passed.
        expectBackupFailure(prompts, {});
        n3->trigger();
        qputenv("PATH", path);
        ASSERT_EQ(prompts.messageTexts().size(), 1);
        EXPECT_TRUE(isBackupFailure(prompts.messageTexts()[0], QStringLiteral("备份数据失败，请重试！!"), QStringLiteral("pg_dump")));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tools.bak"))));
    }
    // Disabled entry: the exit's offer does nothing.
    n3->setEnabled(false);
    prompts.clear();
    prompts.expect(kExitQuestion, ui::Ok);
    prompts.answer(ui::Ok); // a manual copy, please
    EXPECT_TRUE(mainWindow->close());
    EXPECT_EQ(prompts.shown.size(), 2);
}
