#include "core/database.h"
#include "core/paths.h"
#include "core/schema.h"
#include "core/totals.h"
#include "tests/support/freshdb.h"
#include "tests/support/programfixture.h"

#include <QDir>
#include <QFile>

namespace {

// The program's database on either engine, opened beside the program.
std::unique_ptr<core::Database> openProgramDatabase()
{
    auto db = std::make_unique<core::Database>();
    if (testdb::serverMode())
        db->openServer(testdb::testServer(), core::Database::Expect::MemberTables);
    else
        db->open(core::databasePath(), core::Database::Expect::MemberTables);
    return db;
}

class SchemaVersionTest : public ProgramTest {
protected:
    // The database as an older program left it: the thirteen tables only,
    // at version 0, with a member of its own; with `clash`, a table of its
    // own under a name version 1 adds.
    void makeVersion0(bool clash)
    {
        if (!testdb::serverMode()) {
            ASSERT_TRUE(QFile::remove(core::databasePath()));
            core::createVersion0Database(core::databasePath());
        }
        auto db = openProgramDatabase();
        core::Transaction tx(*db);
        if (db->isServer()) {
            for (const QString &sql : core::totals::dropTriggerStatements(true))
                db->exec(sql);
            for (const QString &t : core::addedTableNames())
                db->exec(QStringLiteral("DROP TABLE \"%1\"").arg(t));
            db->exec(QStringLiteral("DROP TABLE \"数据版本\""));
        }
        if (clash)
            db->exec(QStringLiteral("CREATE TABLE \"充值规则\" (\"自己的\" text)"));
        db->exec(QStringLiteral("INSERT INTO \"会员卡信息\" (\"会员卡号\",\"会员姓名\",\"积分\") VALUES ('V0','老会员',12.5)"));
        tx.commit();
    }
    void setVersion(int version)
    {
        auto db = openProgramDatabase();
        core::Transaction tx(*db);
        db->setSchemaVersion(version);
        tx.commit();
    }
    int version() { return openProgramDatabase()->schemaVersion(); }
    // Whether the program's database has `table`, read without the program.
    bool hasTable(const QString &table)
    {
        auto db = openProgramDatabase();
        try {
            db->exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    void restart() { stopProgram(); }
    QStringList boxes() const
    {
        QStringList texts;
        for (const auto &s : prompts.shown)
            if (s.kind == QStringLiteral("message"))
                texts << s.text;
        return texts;
    }
    QStringList backups() const
    {
        return QDir(folder() + QStringLiteral("backup")).entryList({QStringLiteral("*.bak")}, QDir::Files);
    }
};

const QString kUpgraded = QStringLiteral("数据库已升级到第%1版。升级前的数据已备份为：").arg(core::kSchemaVersion);

} // namespace

// A database of the thirteen tables is copied into backup/, upgraded in one
// go and keeps its members; the operator is told once, not at the next start.
TEST_F(SchemaVersionTest, AnOlderDatabaseIsBackedUpThenUpgradedOnce)
{
    makeVersion0(false);
    ASSERT_EQ(version(), 0);
    prompts.answer(ui::Ok);
    ASSERT_TRUE(startAndLogIn());
    ASSERT_EQ(boxes().size(), 1);
    const QString told = boxes().first();
    EXPECT_TRUE(told.startsWith(kUpgraded)) << told.toStdString();
    EXPECT_EQ(version(), core::kSchemaVersion);
    for (const QString &t : core::addedTableNames()) {
        if (t != u"操作员权限" && t != core::totals::kTotals && t != u"操作日志") {
            EXPECT_EQ(scalar(QStringLiteral("select count(*) from [%1]").arg(t)), QStringLiteral("0")) << t.toStdString();
        }
    }
    // The action log holds the login that followed the upgrade, nothing else.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || max(操作员) || '/' || max(操作) from 操作日志")),
              QStringLiteral("1/0001/登录"));
    // The daily totals count what was there before them.
    EXPECT_EQ(scalar(QStringLiteral("select 来源 || '/' || 笔数 from 日汇总")), QStringLiteral("会员/1"));
    // The administrator has the commands of the new versions too: flags 27 to 42.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员权限 where 操作员='0001'")), QStringLiteral("16"));
    EXPECT_EQ(scalar(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='V0'")), QStringLiteral("老会员"));
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(told.endsWith(backups().first())) << told.toStdString();
    if (!testdb::serverMode()) {
        // The copy is the database as it was, version and member alike.
        core::Database copy;
        copy.open(folder() + QStringLiteral("backup/") + backups().first());
        EXPECT_EQ(copy.schemaVersion(), 0);
    }

    restart();
    prompts.clear();
    ASSERT_TRUE(startAndLogIn());
    EXPECT_EQ(boxes(), QStringList());
    EXPECT_EQ(backups().size(), 1);
}

// Yesterday's database (version 1, with stored value) gains the visit
// packages and keeps its members, balances and ledger rows.
TEST_F(SchemaVersionTest, AVersion1DatabaseKeepsItsStoredValueThroughTheUpgrade)
{
    if (!testdb::serverMode()) {
        ASSERT_TRUE(QFile::remove(core::databasePath()));
        core::createDatabaseAtVersion(core::databasePath(), 1);
    }
    {
        auto db = openProgramDatabase();
        core::Transaction tx(*db);
        if (db->isServer()) {
            for (const QString &sql : core::totals::dropTriggerStatements(true))
                db->exec(sql);
            for (const char *t : {"套餐项目", "会员套餐", "套餐流水", "导入日志", "导入映射", "隐私日志", "日汇总", "会员活跃", "操作日志"})
                db->exec(QStringLiteral("DROP TABLE \"%1\"").arg(QString::fromUtf8(t)));
            db->exec(QStringLiteral("DELETE FROM \"操作员权限\" WHERE \"权限\" > 30"));
            db->setSchemaVersion(1);
        }
        db->exec(QStringLiteral("INSERT INTO \"会员卡信息\" (\"会员卡号\",\"会员姓名\",\"积分\") VALUES ('V1','储值会员',3)"));
        db->exec(QStringLiteral("INSERT INTO \"储值流水\" (\"编号\",\"会员卡号\",\"类别\",\"金额\",\"余额\") VALUES "
                                "('0000000001','V1','充值',50000,50000)"));
        db->exec(QStringLiteral("INSERT INTO \"储值余额\" (\"会员卡号\",\"余额\") VALUES ('V1',50000)"));
        tx.commit();
    }
    ASSERT_EQ(version(), 1);
    prompts.answer(ui::Ok);
    ASSERT_TRUE(startAndLogIn());
    EXPECT_EQ(version(), core::kSchemaVersion);
    EXPECT_EQ(scalar(QStringLiteral("select 余额 from 储值余额 where 会员卡号='V1'")), QStringLiteral("50000"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='V1'")), QStringLiteral("储值会员"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 会员套餐")), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员权限 where 操作员='0001'")), QStringLiteral("16"));
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(backups().first().startsWith(QStringLiteral("升级前第1版"))) << backups().first().toStdString();
}

// A version 3 database gains the import and personal-data tables; its
// members, stored value and packages stay, the administrator gets the two
// new commands and an operator limited to some commands gets none of them.
TEST_F(SchemaVersionTest, AVersion3DatabaseGainsTheImportTablesAndFlags)
{
    if (!testdb::serverMode()) {
        ASSERT_TRUE(QFile::remove(core::databasePath()));
        core::createDatabaseAtVersion(core::databasePath(), 3);
    }
    {
        auto db = openProgramDatabase();
        core::Transaction tx(*db);
        if (db->isServer()) {
            for (const QString &sql : core::totals::dropTriggerStatements(true))
                db->exec(sql);
            for (const char *t : {"导入日志", "导入映射", "隐私日志", "日汇总", "会员活跃", "操作日志"})
                db->exec(QStringLiteral("DROP TABLE \"%1\"").arg(QString::fromUtf8(t)));
            db->exec(QStringLiteral("DELETE FROM \"操作员权限\" WHERE \"权限\" > 35"));
            db->setSchemaVersion(3);
        }
        db->exec(QStringLiteral("INSERT INTO \"会员卡信息\" (\"会员卡号\",\"会员姓名\",\"积分\") VALUES ('V3','老会员',7.25)"));
        db->exec(QStringLiteral("INSERT INTO \"储值流水\" (\"编号\",\"会员卡号\",\"类别\",\"金额\",\"余额\",\"日期\") VALUES "
                                "('0000000001','V3','充值',1234,1234,'2026-01-05')"));
        db->exec(QStringLiteral("INSERT INTO \"储值余额\" (\"会员卡号\",\"余额\") VALUES ('V3',1234)"));
        db->exec(QStringLiteral("INSERT INTO \"会员套餐\" (\"套餐单号\",\"会员卡号\",\"总次数\",\"剩余次数\") VALUES ('T1','V3',10,4)"));
        db->exec(QStringLiteral("INSERT INTO \"操作员\" (\"操作员\",\"姓名\") VALUES ('0002','收银')"));
        db->exec(QStringLiteral("INSERT INTO \"操作员权限\" (\"操作员\",\"权限\") VALUES ('0002',27)"));
        tx.commit();
    }
    ASSERT_EQ(version(), 3);
    ASSERT_FALSE(hasTable(QStringLiteral("导入日志")));
    prompts.answer(ui::Ok);
    ASSERT_TRUE(startAndLogIn());
    EXPECT_EQ(version(), core::kSchemaVersion);
    for (const char *t : {"导入日志", "导入映射", "隐私日志"})
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1").arg(QString::fromUtf8(t))), QStringLiteral("0")) << t;
    EXPECT_EQ(scalar(QStringLiteral("select 会员姓名 || '/' || 积分 from 会员卡信息 where 会员卡号='V3'")),
              QStringLiteral("老会员/7.25"));
    EXPECT_EQ(scalar(QStringLiteral("select 余额 from 储值余额 where 会员卡号='V3'")), QStringLiteral("1234"));
    EXPECT_EQ(scalar(QStringLiteral("select 剩余次数 from 会员套餐 where 套餐单号='T1'")), QStringLiteral("4"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作员权限 where 操作员='0001' and 权限 between 36 and 42")),
              QStringLiteral("7"));
    // The totals and the last visits are filled from the rows already there.
    EXPECT_EQ(scalar(QStringLiteral("select 笔数 || '/' || 数值 from 日汇总 where 来源='储值' and 类别='充值'")),
              QStringLiteral("1/1234"));
    EXPECT_EQ(scalar(QStringLiteral("select 最近日期 from 会员活跃 where 会员卡号='V3'")), QStringLiteral("2026-01-05"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || sum(权限) from 操作员权限 where 操作员='0002'")),
              QStringLiteral("1/27"));
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(backups().first().startsWith(QStringLiteral("升级前第3版"))) << backups().first().toStdString();
}

// A table of the shop's own under a name the upgrade needs stops it half way:
// nothing of the upgrade stays, and the program does not start on it.
TEST_F(SchemaVersionTest, AnUpgradeThatFailsHalfWayLeavesTheDatabaseAsItWas)
{
    makeVersion0(true);
    prompts.answer(ui::Ok);
    EXPECT_FALSE(start({}));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes().first().startsWith(QStringLiteral("数据库升级失败，数据库没有改动！"))) << boxes().first().toStdString();
    EXPECT_EQ(version(), 0);
    EXPECT_FALSE(hasTable(QStringLiteral("储值流水"))); // made before the clash, rolled back
    EXPECT_FALSE(hasTable(QStringLiteral("储值余额")));
    core::TDM1 check;
    testdb::connect(check, core::databasePath());
    EXPECT_EQ(check.scalar(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='V0'")), QStringLiteral("老会员"));
}

// A database a newer program has written is refused, and left at its version.
TEST_F(SchemaVersionTest, ANewerDatabaseIsRefusedUnwritten)
{
    setVersion(99);
    prompts.expect(QStringLiteral("数据库是第99版的，比本程序（第%1版）新，本程序不能使用它！请安装新版本的程序。")
                       .arg(core::kSchemaVersion));
    EXPECT_FALSE(start({}));
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_EQ(version(), 99);
    EXPECT_TRUE(backups().isEmpty());
}
