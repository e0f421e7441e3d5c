#include "core/database.h"
#include "core/formats.h"
#include "core/querymodel.h"
#include "core/schema.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "tests/support/freshdb.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <sqlcipher/sqlite3.h>
#include <thread>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

using namespace core;

using DatabaseTest = FreshDatabaseTest;

namespace {

// The number of tables the connection's database holds, by its own catalog.
QString tableCount(TDM1 &dm)
{
    return dm.scalar(dm.ADOConnection1.isServer()
                         ? QStringLiteral("select count(*) from information_schema.tables "
                                          "where table_schema=current_schema() and table_type='BASE TABLE' "
                                          "and table_name<>'数据版本'")
                         : QStringLiteral("select count(*) from sqlite_master where type='table' and name<>'sqlite_sequence'"));
}

// How the engine keeps a column's value in the first row `sql` selects.
CellType storedType(TDM1 &dm, const QString &sql)
{
    TDM1::select(dm.ADOall, sql);
    return dm.ADOall.recordCount() > 0 ? dm.ADOall.cellType(0, 0) : CellType::Null;
}

} // namespace

TEST_F(DatabaseTest, DeliveredContent)
{
    // The thirteen and the tables of the later versions.
    EXPECT_EQ(tableCount(dm), QString::number(tableNames().size() + addedTableNames().size()));
    EXPECT_EQ(dm.ADOConnection1.schemaVersion(), kSchemaVersion);
    TDM1::select(dm.ADOall, QStringLiteral("select * from 操作员"));
    ASSERT_EQ(dm.ADOall.recordCount(), 1);
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("操作员")), QStringLiteral("0001"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("姓名")), QStringLiteral("系统管理员"));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("密码")), QString());
    for (int flag = 1; flag <= 26; ++flag)
        EXPECT_TRUE(dm.ADOall.asBool(QString::number(flag))) << flag;
    EXPECT_EQ(one(QStringLiteral("select 引荐积分 from 引荐积分")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select 自动变卡 from 自动变卡")), QStringLiteral("否"));
    EXPECT_EQ(one(QStringLiteral("select 店铺 || '/' || 票尾 from 小票")), QStringLiteral("恒越达软件/谢谢惠顾！"));
    TDM1::select(dm.ADOall, QStringLiteral("select * from 卡类别"));
    ASSERT_EQ(dm.ADOall.recordCount(), 1);
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("卡类别")), QStringLiteral("积分卡"));
    EXPECT_EQ(dm.ADOall.asFloat(QStringLiteral("积分比例")), 1);
    EXPECT_EQ(dm.ADOall.asFloat(QStringLiteral("折扣")), 100);
    EXPECT_EQ(dm.ADOall.asFloat(QStringLiteral("自动变卡下限")), 0);
    for (const char *t : {"会员卡信息", "流水记录", "消费记录", "挂失记录", "口头挂失记录", "商品档案", "兑换项目", "团队"})
        EXPECT_EQ(one(QStringLiteral("select count(*) from ") + QString::fromUtf8(t)), QStringLiteral("0")) << t;
    // The first ledger number: the largest of nothing.
    EXPECT_EQ(one(QStringLiteral("select max(编号) as 最大编号 from 流水记录")), QString());
}

TEST_F(DatabaseTest, FileCannotBeReadWithoutTheKey)
{
    dm.ADOConnection1.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("系统管理员").toUtf8()));
    EXPECT_FALSE(bytes.contains("CREATE TABLE"));

    Database other;
    EXPECT_THROW(other.open(dir.filePath(QStringLiteral("missing.mdb"))), DbError);
    QFile junk(dir.filePath(QStringLiteral("junk.mdb")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    EXPECT_THROW(other.open(junk.fileName()), DbError);
    EXPECT_FALSE(other.isOpen());
}

TEST_F(DatabaseTest, AccessDialectStatementsRunOnTheEngine)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[口头挂失标志],[会员生日]) values ('A1','张三','10','0','1990-06-05')"));
    run(QStringLiteral("update 会员卡信息 set 积分=积分+'12.5' where 会员卡号='A1'"));
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='A1'")), QStringLiteral("22.5"));
    run(QStringLiteral("update 会员卡信息 set 口头挂失标志=true where 会员卡号='A1'"));
    TDM1::select(dm.ADOall, QStringLiteral("select * from 会员卡信息 where 口头挂失标志=true"));
    EXPECT_EQ(dm.ADOall.recordCount(), 1);
    EXPECT_TRUE(dm.ADOall.asBool(QStringLiteral("口头挂失标志")));
    run(QStringLiteral("update 会员卡信息 set 会员卡号=+'A2',会员姓名=+'李四' where 会员卡号='A1'"));
    EXPECT_EQ(one(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='A2'")), QStringLiteral("李四"));

    // Dates and a day-wide range, the three delete forms.
    for (const char *d : {"2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02"})
        run(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分],[日期]) values ('1','A2','1','%1')").arg(QString::fromLatin1(d)));
    TDM1::select(dm.ADOall, QStringLiteral("select * from 流水记录 where 日期 between #2024-03-01# and #2024-03-01#"));
    EXPECT_EQ(dm.ADOall.recordCount(), 1);
    run(QStringLiteral("delete 流水记录 from 流水记录 where 日期<#2024-03-01#"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("2"));
    run(QStringLiteral("delete from 流水记录  where 日期='2024-03-02'"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
    run(QStringLiteral("delete  from 流水记录 "));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));

    // The operator change: bare digit columns, split over two lines.
    TDM1::executeTwoLine(dm.ADOall,
                         QStringLiteral("update 操作员 set 操作员='0001',姓名='管理',密码='x',1='0',2='-1',"),
                         QStringLiteral("26='0' where 操作员='0001'"));
    EXPECT_TRUE(dm.ADOall.sql().contains(QStringLiteral("\r\n26='0'")));
    TDM1::select(dm.ADOall, QStringLiteral("select * from 操作员"));
    EXPECT_FALSE(dm.ADOall.asBool(QStringLiteral("1")));
    EXPECT_TRUE(dm.ADOall.asBool(QStringLiteral("2")));
    EXPECT_FALSE(dm.ADOall.asBool(QStringLiteral("26")));
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("姓名")), QStringLiteral("管理"));
}

TEST_F(DatabaseTest, QuotedValuesAreStoredAsTypedAndNumberColumnsRefuseText)
{
    const QString name = QStringLiteral("O'Brien'); delete from 操作员; --");
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('B1',") + q(name) + QStringLiteral(")"));
    EXPECT_EQ(one(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号='B1'")), name);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 操作员")), QStringLiteral("1"));

    // What Jet refused, the engine refuses too.
    EXPECT_THROW(run(QStringLiteral("update 会员卡信息 set 积分='abc' where 会员卡号='B1'")), DbError);
    EXPECT_THROW(run(QStringLiteral("insert into 卡类别([卡类别],[折扣]) values ('x','')")), DbError);
    EXPECT_THROW(run(QStringLiteral("insert into 会员卡信息([会员卡号]) values ('B1')")), DbError); // unique card
    EXPECT_THROW(run(QStringLiteral("insert into 操作员([操作员]) values ('0001')")), DbError);      // unique operator
    // Arithmetic with text is stopped before it reaches the engine.
    EXPECT_THROW(run(QStringLiteral("update 会员卡信息 set 积分=积分+") + qNumber(QStringLiteral("abc"))), ConversionError);
    EXPECT_EQ(storedType(dm, QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='B1'")), CellType::Real);
    // Two statements in one text are refused.
    EXPECT_THROW(run(QStringLiteral("delete from 团队; delete from 操作员")), DbError);
}

TEST_F(DatabaseTest, ContainsSearchMatchesTypedWildcardsLiterally)
{
    for (const char16_t *name : {u"100%纯棉", u"1000纯棉", u"a_b", u"axb", u"c\\d", u"CD"})
        run(QStringLiteral("insert into 商品档案([商品编号],[商品名称]) values (") + q(QString::fromUtf16(name))
            + QStringLiteral(",'x')"));
    const auto found = [&](const QString &typed) {
        return one(QStringLiteral("select count(*) from 商品档案 where 商品编号 like ") + qContains(typed));
    };
    EXPECT_EQ(found(QStringLiteral("0%")), QStringLiteral("1"));
    EXPECT_EQ(found(QStringLiteral("_")), QStringLiteral("1"));
    EXPECT_EQ(found(QStringLiteral("\\")), QStringLiteral("1"));
    EXPECT_EQ(found(QStringLiteral("c")), QStringLiteral("2")); // letters still without case
    EXPECT_EQ(found(QString()), QStringLiteral("6"));
}

// Values spliced in one pass: a value holding a placeholder of its own is
// stored as typed, not replaced by a later value.
TEST(FillTest, ValuesAreSplicedOncePerPlaceholder)
{
    const QStringList twelve = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    struct Case {
        const char *statement;
        QStringList values;
        const char *expected;
    } cases[] = {
        {"(%1,%2)", {"'张%2三'", "5"}, "('张%2三',5)"},
        {"(%1,%10,%12)", twelve, "(a,j,l)"},
        {"(%1,%2,%2)", {"'%1%10'", "'x'"}, "('%1%10','x','x')"},
        {"%3 %1", {"a"}, "%3 a"},            // no value: left as written
        {"100% %1", {"b"}, "100% b"},
        {"%11", {"a", "b"}, "a1"},           // %1 followed by a 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::fill(QString::fromUtf8(c.statement), c.values), QString::fromUtf8(c.expected)) << c.statement;
}

TEST_F(DatabaseTest, EmptyResultsAndUnknownColumns)
{
    TDM1::select(dm.ADOall, QStringLiteral("select * from 会员卡信息 where 会员卡号='none'"));
    EXPECT_EQ(dm.ADOall.recordCount(), 0);
    EXPECT_TRUE(dm.ADOall.eof());
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("会员姓名")), QString());
    EXPECT_EQ(dm.ADOall.asFloat(QStringLiteral("积分")), 0);
    EXPECT_FALSE(dm.ADOall.asBool(QStringLiteral("口头挂失标志")));
    EXPECT_THROW(dm.ADOall.asString(QStringLiteral("没有这列")), DbError);
    // A contains-search with empty text matches every row.
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('水杯','20')"));
    TDM1::select(dm.ADOall, QStringLiteral("select * from 兑换项目 where 兑换项目 like '%%'"));
    EXPECT_EQ(dm.ADOall.recordCount(), 2);
    // Walking.
    QStringList names;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        names << dm.ADOall.asString(QStringLiteral("兑换项目"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("毛巾"), QStringLiteral("水杯")}));
}

TEST_F(DatabaseTest, TransactionRollsBackWhenNotCommitted)
{
    try {
        Transaction tx(dm.ADOConnection1);
        run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
        run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('坏','x')"));
        tx.commit();
        FAIL() << "the second insert should fail";
    } catch (const DbError &) {
    }
    EXPECT_FALSE(dm.ADOConnection1.inTransaction());
    EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("0"));
    {
        Transaction tx(dm.ADOConnection1);
        run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
        tx.commit();
    }
    EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("1"));
}

TEST_F(DatabaseTest, BackupIsAConsistentKeyedCopy)
{
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
    const QString target = dir.filePath(QStringLiteral("copy.bak"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older backup");
    old.close();
    if (dm.ADOConnection1.isServer()) {
        // A dump: every member table, what was committed when it ran (not
        // what another counter is still writing), and a restore brings it back.
        Database writer;
        writer.openServer(testdb::testServer());
        writer.begin();
        writer.exec(QStringLiteral("insert into 兑换项目(兑换项目,兑换积分) values ('水杯',20)"));
        dm.ADOConnection1.backupTo(target);
        writer.rollback();
        EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
        QStringList held = Database::dumpTables(target),
                    all = tableNames() + addedTableNames() + QStringList{QStringLiteral("数据版本")};
        held.sort();
        all.sort();
        EXPECT_EQ(held, all);
        run(QStringLiteral("delete from 兑换项目"));
        run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('新','1')"));
        dm.ADOConnection1.restoreServerFrom(target);
        EXPECT_EQ(one(QStringLiteral("select count(*) || '/' || max(兑换项目) from 兑换项目")), QStringLiteral("1/毛巾"));
        EXPECT_EQ(tableCount(dm), QString::number(tableNames().size() + addedTableNames().size()));
        EXPECT_THROW(dm.ADOConnection1.backupTo(dir.filePath(QStringLiteral("no/such/dir/x.bak"))), DbError);
        return;
    }
    // A reader of another program holds an old snapshot: the log cannot be
    // emptied, and the copy is still whole.
    Database reader;
    reader.open(path);
    reader.exec(QStringLiteral("BEGIN; SELECT count(*) FROM 兑换项目;"));
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('水杯','20')"));
    dm.ADOConnection1.backupTo(dir.filePath(QStringLiteral("while-read.bak")));
    // The log came along and was folded into the copy: one file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("while-read.bak-wal"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("while-read.bak.part"))));
    reader.rollback();
    reader.close();
    dm.ADOConnection1.backupTo(target);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));

    for (const QString &copy : {dir.filePath(QStringLiteral("while-read.bak")), target}) {
        Database check;
        check.open(copy);
        TDM1 keyed;
        keyed.connectTo(copy);
        EXPECT_EQ(keyed.scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(keyed.scalar(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("2"));
    }

    TDM1 other;
    other.connectTo(target);
    EXPECT_EQ(tableCount(other), QString::number(tableNames().size() + addedTableNames().size()));
    EXPECT_EQ(other.ADOConnection1.schemaVersion(), kSchemaVersion);
    EXPECT_EQ(other.scalar(QStringLiteral("select 兑换项目 from 兑换项目")), QStringLiteral("毛巾"));

    // A target that cannot be written leaves an error, not a half file.
    EXPECT_THROW(dm.ADOConnection1.backupTo(dir.filePath(QStringLiteral("no/such/dir/x.bak"))), DbError);
}

// In a program folder shared by a group of operators the database is 0660:
// each backup, by either way of copying, must open to the same people, not to
// what the umask of whoever made it leaves.
TEST_F(DatabaseTest, BackupsKeepTheDatabasesPermissions)
{
    if (testdb::serverMode())
        GTEST_SKIP() << "a database on the server has no file whose permissions a backup could take";
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0660), 0);
    const mode_t oldMask = ::umask(0077);
    Database reader; // holds the log: the first copy goes through the engine
    reader.open(path);
    reader.exec(QStringLiteral("BEGIN; SELECT count(*) FROM 兑换项目;"));
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
    dm.ADOConnection1.backupTo(dir.filePath(QStringLiteral("engine.bak")));
    reader.rollback();
    reader.close();
    dm.ADOConnection1.backupTo(dir.filePath(QStringLiteral("copy.bak")));
    ::umask(oldMask);
    for (const char *name : {"engine.bak", "copy.bak"}) {
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QLatin1String(name))).constData(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
    }
}

// Every reopening and closing of the query resets the model through the
// pair of reset signals, and the model stays consistent throughout.
TEST_F(DatabaseTest, ModelFollowsItsQuery)
{
    QueryModel model(&dm.ADOQuery4);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QList<int> rowsAtReset;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { rowsAtReset << model.rowCount(); });
    // Runs `change` and checks that it reset the model, ending with `rows`.
    const auto expectReset = [&](const char *what, const std::function<void()> &change, int rows) {
        SCOPED_TRACE(what);
        const int resetsBefore = int(reset.count());
        change();
        EXPECT_GT(reset.count(), resetsBefore);
        EXPECT_EQ(aboutToReset.count(), reset.count());
        EXPECT_EQ(rowsAtReset.value(rowsAtReset.size() - 1, -1), rows);
        EXPECT_EQ(model.rowCount(), rows);
    };

    expectReset("opened with its initial text", [&] { dm.ADOQuery4.open(); }, 1);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("卡类别"));
    const int resets = int(reset.count());
    run(QStringLiteral("insert into 卡类别([卡类别],[折扣]) values ('金卡','90')"));
    EXPECT_EQ(reset.count(), resets) << "a statement through another query leaves this model alone";
    expectReset("reopened", [&] { TDM1::select(dm.ADOQuery4, QStringLiteral("select * from 卡类别 order by 折扣")); }, 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("金卡"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("90"));
    expectReset("closed", [&] { dm.ADOQuery4.close(); }, 0);
}

// A number column stores a text exactly when the program's own conversion
// accepts it, and then as that number: nothing is kept as text to be read
// later as some other number.
TEST_F(DatabaseTest, NumberColumnsAcceptExactlyWhatTheProgramReadsAsANumber)
{
    run(QStringLiteral("insert into 会员卡信息([会员卡号]) values ('N1')"));
    const char *cases[] = {
        "12.5", "-1", "+3", "0", "-0", " 12 ", "\t7\r\n", "1.", ".5", "1e5", "1E-2", "+.5e+3", "00012",
        "1.2.3", "1-", "1 2", "", " ", "abc", "1e", "e5", "1e+", ".", "+", "-.e1", "0x10", "1,5",
        "1e999", "-1e999", "1e-400", "\u30001", "1\u00a0", "１２", "inf", "NaN", "1e5.5", "--1", "+-1", "1e--2",
        "1e+-2", "1#", "#1", "1e#2", "e", "1e1e1", "1.5e3", "2E+08", "-.5", "5e-1", "1+", "1-e2",
    };
    // The server reads for itself, and differs at the edges: its number
    // parser also takes C hexadecimal and refuses what underflows, and a flag
    // column there is an integer that takes whole numbers only.
    const bool server = dm.ADOConnection1.isServer();
    const QRegularExpression whole(QStringLiteral("^[ \\t\\r\\n]*[+-]?[0-9]+[ \\t\\r\\n]*$"));
    for (const char *c : cases) {
        const QString text = QString::fromUtf8(c);
        double programValue = 0;
        const bool accepted = tryTextToFloat(text, &programValue);
        SCOPED_TRACE(QStringLiteral("'%1'").arg(text).toStdString());
        for (const char *column : {"积分", "口头挂失标志"}) {
            const QString col = QString::fromUtf8(column);
            bool expectStored = accepted;
            double expected = programValue;
            if (server && col == QStringLiteral("口头挂失标志"))
                expectStored = accepted && whole.match(text).hasMatch();
            else if (server && text == QStringLiteral("0x10"))
                expectStored = true, expected = 16;
            else if (server && text == QStringLiteral("1e-400"))
                expectStored = false;
            bool stored = true;
            try {
                run(QStringLiteral("update 会员卡信息 set %1=%2 where 会员卡号='N1'").arg(col, q(text)));
            } catch (const DbError &) {
                stored = false;
            }
            EXPECT_EQ(stored, expectStored) << column;
            if (stored && expectStored) {
                EXPECT_NE(storedType(dm, QStringLiteral("select %1 from 会员卡信息 where 会员卡号='N1'").arg(col)),
                          CellType::Text) << column;
                TDM1::select(dm.ADOall, QStringLiteral("select %1 from 会员卡信息 where 会员卡号='N1'").arg(col));
                EXPECT_DOUBLE_EQ(dm.ADOall.asFloat(col), expected) << column;
            }
        }
    }
}

// Card and operator numbers compare letters without case, through indexes.
TEST_F(DatabaseTest, CardAndOperatorNumbersCompareWithoutCase)
{
    const struct {
        const char *table;
        const char *column;
    } keys[] = {
        {"会员卡信息", "会员卡号"}, {"流水记录", "会员卡号"}, {"消费记录", "会员卡号"},
        {"挂失记录", "旧卡号"},     {"挂失记录", "新卡号"},   {"口头挂失记录", "会员卡号"},
        {"团队", "团队成员卡号"},   {"团队", "卡号"},         {"操作员", "操作员"},
    };
    const bool server = dm.ADOConnection1.isServer();
    // The server reads a table this small whole unless told not to; what
    // matters is that an index can answer the comparison.
    if (server)
        dm.ADOConnection1.exec(QStringLiteral("set enable_seqscan = off"));
    const auto plan = [&](const QString &select) {
        TDM1::select(dm.ADOall, (server ? QStringLiteral("explain ") : QStringLiteral("explain query plan ")) + select);
        QStringList lines;
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
            lines << dm.ADOall.asString(server ? QStringLiteral("QUERY PLAN") : QStringLiteral("detail"));
        return lines.join(u'\n');
    };
    for (const auto &k : keys) {
        const QString table = QString::fromUtf8(k.table), column = QString::fromUtf8(k.column);
        SCOPED_TRACE((table + u'.' + column).toStdString());
        run(QStringLiteral("insert into %1([%2]) values ('Ab01x')").arg(table, column));
        EXPECT_EQ(one(QStringLiteral("select count(*) from %1 where %2='aB01X'").arg(table, column)), QStringLiteral("1"));
        const QString p = plan(QStringLiteral("select * from %1 where %2='aB01X'").arg(table, column));
        EXPECT_TRUE(p.contains(server ? QStringLiteral("Index Cond") : QStringLiteral("USING INDEX"))) << p.toStdString();
    }
    if (server)
        dm.ADOConnection1.exec(QStringLiteral("reset enable_seqscan"));
    // One card, one operator, whatever the case it is typed in.
    EXPECT_THROW(run(QStringLiteral("insert into 会员卡信息([会员卡号]) values ('AB01X')")), DbError);
    EXPECT_THROW(run(QStringLiteral("insert into 操作员([操作员]) values ('ab01x')")), DbError);
}

// Values that cannot go into a statement are refused with a message that
// says why and quotes no more than the start of the input.
TEST_F(DatabaseTest, BadInputIsRefusedWithAShortClearMessage)
{
    const QString paste(65536, u'9');
    try {
        qNumber(paste + u'x');
        FAIL() << "not a number";
    } catch (const ConversionError &e) {
        EXPECT_LT(e.text().size(), 80);
        EXPECT_TRUE(e.text().startsWith(u'\'' + QString(40, u'9') + QStringLiteral("…'")));
    }
    const QString withNul = QStringLiteral("张三") + QChar(0) + QStringLiteral("李四");
    try {
        run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('Z1',") + q(withNul) + u')');
        FAIL() << "a NUL must not reach the engine";
    } catch (const ConversionError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("NUL"))) << e.text().toStdString();
    }
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员卡信息")), QStringLiteral("0"));
}

// Another program holding the write lock: a short hold is waited out, a long
// one ends in the busy message with nothing written.
TEST_F(DatabaseTest, AnotherWritersLockIsWaitedForThenReportedAsBusy)
{
    // On the server the turn is an advisory lock that another counter's
    // transaction holds; the wait and the message are the same.
    Database other;
    if (testdb::serverMode())
        other.openServer(testdb::testServer());
    else
        other.open(path);
    other.begin();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.commit();
    });
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
    release.join();
    EXPECT_GE(t.elapsed(), 250);

    other.begin();
    dm.ADOConnection1.setBusyWait(200);
    try {
        Transaction tx(dm.ADOConnection1);
        FAIL() << "the write lock is held elsewhere";
    } catch (const DbBusy &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("数据库正忙"))) << e.text().toStdString();
    }
    other.rollback();
    EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("1"));
}

// A file still in rollback-journal mode and locked by another program at the
// moment of opening: the open waits instead of failing at once.
TEST_F(DatabaseTest, OpeningWaitsForALockHeldElsewhere)
{
    dm.ADOConnection1.close();
    const QString fresh = dir.filePath(QStringLiteral("fresh.mdb"));
    ASSERT_TRUE(testdb::copyDelivered(fresh));
    sqlite3 *holder = testdb::openWithoutTurn(fresh);
    ASSERT_TRUE(holder);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; SELECT count(*) FROM 操作员", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    Database db;
    EXPECT_NO_THROW(db.open(fresh));
    release.join();
    sqlite3_close(holder);
    EXPECT_TRUE(db.isOpen());
}

// The server or the network dropped the connection while the counter sat
// idle: the next read reaches the server again instead of failing once.
TEST_F(DatabaseTest, ADroppedServerConnectionIsMadeAgainForTheNextRead)
{
    if (!testdb::serverMode())
        GTEST_SKIP() << "a connection to a server";
    const QString pid = one(QStringLiteral("select pg_backend_pid()"));
    {
        core::Database admin;
        admin.openServer(testdb::testServer(), core::Database::Expect::AnyKeyedFile);
        admin.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    }
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员卡信息")), QStringLiteral("0"));
    EXPECT_NE(one(QStringLiteral("select pg_backend_pid()")), pid);
    run(QStringLiteral("insert into 会员卡信息(会员卡号) values ('X1')"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员卡信息")), QStringLiteral("1"));
}

// Every failure on the server says first, in Chinese, what happened to the
// operator's action and what to do; the server's own text follows.
TEST_F(DatabaseTest, ServerFailuresSayFirstWhatBecameOfTheAction)
{
    if (!testdb::serverMode())
        GTEST_SKIP() << "a connection to a server";
    const auto failureOf = [](const std::function<void()> &action) {
        try {
            action();
        } catch (const DbError &e) {
            return e.text();
        }
        return QStringLiteral("no failure");
    };
    const auto says = [](const QString &text, ServerFailure kind, const char *detail) {
        EXPECT_TRUE(text.startsWith(ServerError::sentence(kind) + QStringLiteral("\n\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(detail))) << text.toStdString();
    };
    // A statement the server refuses.
    says(failureOf([&] { run(QStringLiteral("insert into 无此表(a) values (1)")); }), ServerFailure::Refused, "无此表");

    Database admin;
    admin.openServer(ServerConfig::fromEnvironment(), Database::Expect::AnyKeyedFile);
    const QString name = testdb::testServer().database;
    const auto cut = [&] {
        admin.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = '%1'").arg(name));
    };
    // The connection cut on the way to the commit: the posting may or may not be kept.
    dm.ADOConnection1.begin();
    dm.ADOConnection1.exec(QStringLiteral("insert into 兑换项目(兑换项目,兑换积分) values ('毛巾',30)"));
    cut();
    says(failureOf([&] { dm.ADOConnection1.commit(); }), ServerFailure::LostAtCommit, "terminat");
    dm.ADOConnection1.rollback();
    // The server is down: no new connection either.
    admin.exec(QStringLiteral("alter database \"%1\" allow_connections false").arg(name));
    cut();
    const QString down = failureOf([&] { one(QStringLiteral("select count(*) from 兑换项目")); });
    admin.exec(QStringLiteral("alter database \"%1\" allow_connections true").arg(name));
    says(down, ServerFailure::Lost, "not currently accepting connections");
    // Back: work goes on, and the cut commit kept nothing.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 兑换项目")), QStringLiteral("0"));
}
