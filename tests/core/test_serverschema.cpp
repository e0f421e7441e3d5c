// The server schema, makeserverdb and movein against a real PostgreSQL
// server: set MEMBERDESK_TEST_SERVER and point the PG* variables at a
// server where the user may create databases.
#include "core/database.h"
#include "core/passwords.h"
#include "core/schema.h"
#include "core/serverschema.h"
#include "tests/support/freshdb.h"
#include "tools/pgtool.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

namespace {

// Outcome of one child-process run. `code` stays -1 when the tool did not finish in time or ended
// abnormally, so only a normal exit can produce 0 or 1.
struct ToolRun {
    int code = -1;
    QString out, err;
};

// Renders a number with std::to_chars' shortest round-trip form and a leading '#', so a number and
// a text can never render alike. For example, 0.1+0.2 gives "#0.30000000000000004", the integer 5
// gives "#5", and -0.0 gives "#-0".
std::string numberCell(double v)
{
    // 32 bytes is more than the longest shortest-form double that to_chars writes, so `r.ptr`
    // always marks the end of the digits.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return "#" + std::string(buf, r.ptr);
}

// Every row of a table as one string, sorted: numbers by value, texts by
// their bytes, NULL apart from the empty text.
using Rows = std::vector<std::string>;

// Reads a table from the SQLite file into the same string form that serverRows builds, so the two
// can be compared with EXPECT_EQ. If the statement cannot be prepared, the result is a single row
// naming the table, and that row can never match a server table.
Rows fileRows(sqlite3 *db, const QString &table, const QString &columns = QStringLiteral("*"))
{
    Rows rows;
    sqlite3_stmt *st = nullptr;
    // `columns` goes into the SQL as written, so callers pass quoted names. Only the table name is
    // quoted here.
    const QByteArray sql = "SELECT " + columns.toUtf8() + " FROM " + pgtool::ident(table).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        return {"cannot read " + table.toStdString()};
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL: row += "NULL"; break;
            // Integers go through double, so an integer 5 in the file and a float8 5 on the server
            // both render as "#5".
            case SQLITE_INTEGER: row += numberCell(double(sqlite3_column_int64(st, i))); break;
            case SQLITE_FLOAT: row += numberCell(sqlite3_column_double(st, i)); break;
            default:
                // TEXT and BLOB cells take this branch. The length comes from
                // sqlite3_column_bytes, so embedded NULs and odd bytes are kept. The leading quote
                // keeps the text "NULL" apart from a real NULL, and keeps the empty text as a lone
                // quote.
                row += "'" + std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                         size_t(sqlite3_column_bytes(st, i)));
            }
            // The 0x1f separator ends every cell, so a cell boundary cannot be confused with a
            // tab, comma or newline inside a text.
            row += '\x1f';
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    // Sorting makes the comparison ignore the order in which each side returns its rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Builds the server side of a comparison in the same form as fileRows. Only the three type oids
// named below are parsed as numbers. Cells of any other type are compared as the text libpq
// returns.
Rows serverRows(PGconn *c, const QString &table, const QString &columns = QStringLiteral("*"))
{
    const pgtool::Result r = pgtool::exec(c, QStringLiteral("SELECT %1 FROM ").arg(columns) + pgtool::ident(table));
    Rows rows;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        std::string text;
        for (int i = 0; i < PQnfields(r.get()); ++i) {
            const char *v = PQgetvalue(r.get(), row, i);
            const Oid type = PQftype(r.get(), i);
            if (PQgetisnull(r.get(), row, i))
                text += "NULL";
            else if (type == 701 || type == 23 || type == 20) // float8, int4, int8
                text += numberCell(std::strtod(v, nullptr));
            else
                text += "'" + std::string(v, size_t(PQgetlength(r.get(), row, i)));
            text += '\x1f';
        }
        rows.push_back(text);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Each test gets a database of its own on the server. It is created through the admin settings,
// `conn` is opened on it, and TearDown drops it along with every other database the test made.
class ServerDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the variable the test is skipped. In that case `made` stays empty, so TearDown
        // has nothing to drop.
        if (!qEnvironmentVariableIsSet("MEMBERDESK_TEST_SERVER"))
            GTEST_SKIP() << "MEMBERDESK_TEST_SERVER is not set: no server to test against";
        admin = core::ServerConfig::fromEnvironment();
        ASSERT_TRUE(dir.isValid());
        // `config` is the admin settings with only the database switched to the new one. Tool runs
        // reach the same database through PGDATABASE.
        name = newDatabase();
        config = admin;
        config.database = name;
        conn = pgtool::connect(config);
    }

    void TearDown() override
    {
        // The test's own connection is closed first. WITH (FORCE) on the drop below also ends any
        // session a tool left behind.
        conn.reset();
        if (made.isEmpty())
            return;
        const pgtool::Conn a = pgtool::connect(admin);
        // The loop covers every database that newDatabase created, including the extra ones
        // MoveInRefusesAServerDatabaseThatIsNotFresh makes for each case.
        for (const QString &db : made)
            pgtool::exec(a.get(), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgtool::ident(db)));
    }

    // Creates and records a new empty database. The name joins the process id with a counter
    // shared by the whole process, so parallel test processes and several databases in one test do
    // not collide. For example, pid 4242 on its second call gives memberdesk_test_4242_2.
    QString newDatabase()
    {
        static int serial = 0;
        const QString db =
            QStringLiteral("memberdesk_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        const pgtool::Conn a = pgtool::connect(admin);
        pgtool::exec(a.get(), QStringLiteral("CREATE DATABASE %1").arg(pgtool::ident(db)));
        // The name is recorded before anything else can fail, so TearDown drops the database even
        // when the test stops early.
        made << db;
        return db;
    }

    // Runs a tool with the test's environment plus PGDATABASE, so it reaches the same server
    // through the PG* variables. An empty `database` means the test's own database.
    ToolRun tool(const char *exe, const QStringList &args, const QString &database = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGDATABASE"), database.isEmpty() ? name : database);
        p.setProcessEnvironment(env);
        p.start(QString::fromUtf8(exe), args);
        ToolRun r;
        // The run may take up to 180 seconds. After that the result keeps code -1 and empty
        // output.
        if (!p.waitForFinished(180000))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Builds the schema in the given database, or in the test's own database when none is given,
    // by running makeserverdb.
    void makeSchema(const QString &database = {})
    {
        const ToolRun r = tool(MAKESERVERDB_EXE, {}, database);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }

    // Returns the first cell of the first row as text.
    QString one(const QString &sql) { return pgtool::text(pgtool::exec(conn.get(), sql), 0, 0); }

    // The server's error code, empty when the statement went through.
    std::string stateOf(const QString &sql)
    {
        // PQexec is called directly so that a refused statement can be examined here rather than
        // handled by pgtool::exec. "?" means a failure arrived without an SQLSTATE.
        const pgtool::Result r(PQexec(conn.get(), sql.toUtf8().constData()));
        const ExecStatusType s = PQresultStatus(r.get());
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            return {};
        const char *code = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        return code ? code : "?";
    }

    // Row counts of the thirteen tables, or empty where a table is missing.
    QStringList counts(PGconn *c)
    {
        QStringList out;
        for (const QString &t : core::tableNames()) {
            // Each count is its own statement, so a missing table fails only its own entry and not
            // the rest.
            const pgtool::Result r(PQexec(c, QStringLiteral("SELECT count(*) FROM %1").arg(pgtool::ident(t)).toUtf8().constData()));
            out << (PQresultStatus(r.get()) == PGRES_TUPLES_OK ? pgtool::text(r, 0, 0) : QString());
        }
        return out;
    }

    // Copies the delivered database into the temporary directory under `fileName`. A failed copy
    // is recorded as a test failure, but the path is still returned.
    QString newFile(const QString &fileName)
    {
        const QString path = dir.filePath(fileName);
        EXPECT_TRUE(testdb::copyDelivered(path));
        return path;
    }

    // `admin` keeps the database named by the environment and is used to create and drop
    // databases. `config` is the same server pointed at the test's own database.
    core::ServerConfig admin, config;
    QString name; // the test's own database
    QStringList made;
    pgtool::Conn conn;
    // The temporary directory holds the file copies and goes away with the fixture.
    QTemporaryDir dir;
};

// A small file with the values a careless copy gets wrong.
void fillAwkwardFile(const QString &path)
{
    core::Database db;
    db.open(path);
    // The values include texts with backslashes, "\N", "\.", tabs, newlines, carriage returns,
    // quotes and an emoji. Card numbers differ only in case, such as ab-1 and its referrer AB-1.
    // The numbers include 0.1+0.2, 1e-300, the largest double, 5e-324 and -0.0. One row is all
    // NULL. Product 25 is inserted and then deleted, so the file's numbering has already passed
    // it.
    db.exec(QStringLiteral(
        "INSERT INTO \"会员卡信息\" (\"会员卡号\",\"卡类别\",\"会员姓名\",\"地址\",\"积分\",\"备注\",\"口头挂失标志\",\"引荐人卡号\") VALUES"
        " ('ab-1','积分卡','O''Brien \"Bob\"','\\N',0.1+0.2,'C:\\new\\table',-1,NULL),"
        " ('Cd-2','金卡','a'||char(9)||'b'||char(10)||'c'||char(13)||'d','',-12.5,NULL,0,'AB-1'),"
        " ('0003','积分卡','张三😀',NULL,1e-300,'它说：''好''',NULL,'ab-1'),"
        " ('0004','积分卡','李四','杭州市 西湖区',1.7976931348623157e308,'\\\\',0,NULL),"
        " ('0005',NULL,NULL,NULL,NULL,NULL,NULL,NULL),"
        " ('0006','积分卡','x','y',5e-324,'-0',0,NULL),"
        " ('0007','积分卡','y','z',-0.0,'\\.',0,NULL);"
        "INSERT INTO \"流水记录\" (\"编号\",\"会员卡号\",\"会员姓名\",\"增减积分\",\"增减原因\",\"日期\",\"时间\",\"经手人\") VALUES"
        " ('1','ab-1','O''Brien',0.1,'消费','2024-01-02','10:00:00','0001'),"
        " ('2','AB-1','O''Brien',0.2,'消费'||char(9)||'x','2024-01-02','10:00:01','0001'),"
        " ('3','Cd-2',NULL,-300.5,'兑换礼品','2024-02-29','23:59:59','0002'),"
        " ('4','0003','张三',1e15+0.5,NULL,NULL,NULL,NULL);"
        "INSERT INTO \"消费记录\" (\"编号\",\"会员卡号\",\"商品\",\"单位\",\"数量\",\"消费金额\") VALUES"
        " ('1','ab-1','洗发水','瓶',0.1,0.7*3), ('2','Cd-2','a\\tb','支',-1,-39.8);"
        "INSERT INTO \"挂失记录\" VALUES ('0009','0003','张三',12.25,'2024-03-01','09:00:00','0001');"
        "INSERT INTO \"口头挂失记录\" VALUES ('ab-1','O''Brien','2024-03-02','09:00:00','0001',NULL,NULL,NULL);"
        "INSERT INTO \"团队\" VALUES ('0003','张三','ab-1','O''Brien');"
        "INSERT INTO \"操作员\" (\"操作员\",\"姓名\",\"密码\",\"1\",\"26\") VALUES ('Op2','收银员','p\\w',-1,0);"
        "INSERT INTO \"卡类别\" VALUES ('金卡',1.5,90.5,5000,-1,0);"
        "UPDATE \"引荐积分\" SET \"引荐积分\" = 5.5;"
        "UPDATE \"自动变卡\" SET \"自动变卡\" = '是';"
        "UPDATE \"小票\" SET \"店铺\" = '店'||char(9)||'A', \"票尾\" = NULL;"
        "INSERT INTO \"兑换项目\" VALUES ('毛巾',200);"
        "INSERT INTO \"商品档案\" (\"编号\",\"所属类别\",\"商品编号\",\"商品名称\",\"单位\",\"预设单价\") VALUES"
        " (3,'洗护','1001','洗发水','瓶',39.8), (7,'饮品','2001','矿泉水','瓶',2), (20,NULL,NULL,NULL,NULL,NULL),"
        " (25,'x','x','x','x',1);"
        "DELETE FROM \"商品档案\" WHERE \"编号\" = 25;"));
}

TEST_F(ServerDatabaseTest, MakeServerDbBuildsAnEmptyDatabaseOnceAndThenRefuses)
{
    // The first run on an empty database has to succeed.
    const ToolRun first = tool(MAKESERVERDB_EXE, {});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    // The thirteen, those of later versions and the version row's.
    const qsizetype made = core::tableNames().size() + core::addedTableNames().size() + 1;
    // The tool reports how many tables it made, and that count must match `made` exactly.
    EXPECT_TRUE(first.out.contains(QStringLiteral("%1 tables").arg(made))) << first.out.toStdString();
    // The server's column list, as read by core::serverColumnsSql, must equal the list the core
    // code expects.
    EXPECT_EQ(pgtool::column(pgtool::exec(conn.get(), core::serverColumnsSql())), core::expectedServerColumns());

    // The same index names and UNIQUE rules as the delivered file; the key
    // of a table the file keeps in its order is a unique index on the server.
    core::Database file;
    file.open(testdb::deliveredDatabase(), core::Database::Expect::AnyKeyedFile);
    QStringList fileIndexes;
    for (const QString &t : core::tableNames() + core::addedTableNames()) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(file.handle(), ("PRAGMA index_list(" + pgtool::ident(t) + ")").toUtf8().constData(),
                                     -1, &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QByteArray origin(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            if (origin == "c") // made by CREATE INDEX
                fileIndexes << name + (sqlite3_column_int(st, 2) ? QStringLiteral(" unique") : QString());
            // A primary-key index in the file is expected to appear on the server as a unique
            // index named after the table and the key's first column. For example, a table T keyed
            // by K expects "ix_T_K unique".
            if (origin == "pk") {
                sqlite3_stmt *info = nullptr;
                ASSERT_EQ(sqlite3_prepare_v2(file.handle(), ("PRAGMA index_info(" + pgtool::ident(name) + ")").toUtf8().constData(),
                                             -1, &info, nullptr),
                          SQLITE_OK);
                ASSERT_EQ(sqlite3_step(info), SQLITE_ROW);
                fileIndexes << QStringLiteral("ix_%1_%2 unique")
                                   .arg(t, QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 2))));
                sqlite3_finalize(info);
            }
        }
        sqlite3_finalize(st);
    }
    fileIndexes.sort();
    // Collects the server's indexes in the public schema, excluding primary keys, in the same
    // "name[ unique]" form as the file's list.
    QStringList serverIndexes = pgtool::column(pgtool::exec(
        conn.get(), QStringLiteral("SELECT c.relname || CASE WHEN i.indisunique THEN ' unique' ELSE '' END"
                                   " FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
                                   " WHERE NOT i.indisprimary AND c.relnamespace = 'public'::regnamespace")));
    serverIndexes.sort();
    EXPECT_EQ(serverIndexes, fileIndexes);

    // The starting rows, value for value.
    for (const QString &t : core::tableNames() + core::addedTableNames())
        EXPECT_EQ(serverRows(conn.get(), t), fileRows(file.handle(), t)) << t.toStdString();

    // One extra row makes the database not fresh. The second run must then refuse, name a table in
    // its message, and leave every count as it was.
    pgtool::exec(conn.get(), QStringLiteral("INSERT INTO \"兑换项目\" VALUES ('毛巾', 200)"));
    const QStringList before = counts(conn.get());
    const ToolRun second = tool(MAKESERVERDB_EXE, {});
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.err.contains(QStringLiteral("会员卡信息"))) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("nothing was written"))) << second.err.toStdString();
    EXPECT_EQ(counts(conn.get()), before);
}

TEST_F(ServerDatabaseTest, MakeServerDbWritesNothingWhereOneTableIsThere)
{
    // A single table already present must make the tool refuse the whole build.
    pgtool::exec(conn.get(), QStringLiteral("CREATE TABLE \"团队\" (x int)"));
    const ToolRun r = tool(MAKESERVERDB_EXE, {});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("团队"))) << r.err.toStdString();
    // to_regclass yields NULL for a missing relation. Neither the member table nor the citext
    // extension may be created, which shows that even the extension step is skipped on refusal.
    EXPECT_EQ(one(QStringLiteral("SELECT to_regclass('\"会员卡信息\"') IS NULL")), QStringLiteral("t"));
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM pg_extension WHERE extname = 'citext'")), QStringLiteral("0"));
}

TEST_F(ServerDatabaseTest, SelectStarGivesTheFilesColumnOrder)
{
    makeSchema();
    core::Database file;
    file.open(testdb::deliveredDatabase(), core::Database::Expect::AnyKeyedFile);
    for (const QString &t : core::tableNames()) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(file.handle(), ("SELECT * FROM " + pgtool::ident(t)).toUtf8().constData(), -1, &st,
                                     nullptr),
                  SQLITE_OK);
        QStringList fileColumns, serverColumns;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            fileColumns << QString::fromUtf8(sqlite3_column_name(st, i));
        sqlite3_finalize(st);
        // LIMIT 0 returns the column names without any rows.
        const pgtool::Result r = pgtool::exec(conn.get(), QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(pgtool::ident(t)));
        for (int i = 0; i < PQnfields(r.get()); ++i)
            serverColumns << QString::fromUtf8(PQfname(r.get(), i));
        EXPECT_EQ(serverColumns, fileColumns) << t.toStdString();
    }
}

TEST_F(ServerDatabaseTest, ServerKeepsTheFilesRules)
{
    makeSchema();
    // These seed rows give the case-differing inserts below something to collide with. The
    // starting operator 0001 comes from makeserverdb.
    pgtool::exec(conn.get(), QStringLiteral("INSERT INTO \"会员卡信息\" (\"会员卡号\", \"会员姓名\") VALUES ('ab1', 'b')"));
    pgtool::exec(conn.get(), QStringLiteral("INSERT INTO \"操作员\" (\"操作员\") VALUES ('op')"));

    struct Case {
        const char *what;
        const char *sql;
        std::string state; // empty: accepted
    };
    // Each case gives the SQLSTATE the server must answer with, or an empty string when the
    // statement has to go through.
    const Case cases[] = {
        {"card number unique without case", "INSERT INTO \"会员卡信息\" (\"会员卡号\") VALUES ('AB1')", "23505"},
        {"operator unique without case", "INSERT INTO \"操作员\" (\"操作员\") VALUES ('OP')", "23505"},
        {"starting operator unique", "INSERT INTO \"操作员\" (\"操作员\") VALUES ('0001')", "23505"},
        {"text in a number column", "INSERT INTO \"会员卡信息\" (\"会员卡号\", \"积分\") VALUES ('n1', 'abc')", "22P02"},
        {"text in a flag column", "INSERT INTO \"会员卡信息\" (\"会员卡号\", \"口头挂失标志\") VALUES ('n2', 'yes')", "22P02"},
        {"fraction in a flag column", "INSERT INTO \"会员卡信息\" (\"会员卡号\", \"口头挂失标志\") VALUES ('n3', '0.5')", "22P02"},
        {"largest finite number", "INSERT INTO \"会员卡信息\" (\"会员卡号\", \"积分\") VALUES ('n4', 1.7976931348623157e308)", ""},
        {"negative points and yes flag", "INSERT INTO \"会员卡信息\" (\"会员卡号\", \"积分\", \"口头挂失标志\") VALUES ('n5', -3.5, -1)", ""},
        {"other card numbers", "INSERT INTO \"会员卡信息\" (\"会员卡号\", \"会员姓名\") VALUES ('AB2', 'B'), ('ab3', 'a'), ('x', '中'), ('y', 'Z')", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stateOf(QString::fromUtf8(c.sql)), c.state) << c.what;

    // Every number column of the file refuses what the file refuses.
    core::Database file;
    file.open(testdb::deliveredDatabase(), core::Database::Expect::AnyKeyedFile);
    int numberColumns = 0;
    // Every REAL column of the file's tables is tested with five spellings of not-a-number and
    // infinity, each sent as a quoted literal. The server must refuse every one with the state
    // given.
    for (const QString &t : core::tableNames()) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(file.handle(), ("PRAGMA table_info(" + pgtool::ident(t) + ")").toUtf8().constData(), -1,
                                     &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 2))) != "REAL")
                continue;
            ++numberColumns;
            const QString column = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            for (const char *bad : {"NaN", "Infinity", "-Infinity", "nan", "inf"})
                EXPECT_EQ(stateOf(QStringLiteral("INSERT INTO %1 (%2) VALUES ('%3')")
                                      .arg(pgtool::ident(t), pgtool::ident(column), QLatin1String(bad))),
                          "23514")
                    << t.toStdString() << "." << column.toStdString() << " took " << bad;
        }
        sqlite3_finalize(st);
    }
    EXPECT_GT(numberColumns, 10);

    // A lookup of 'AB1' finds the row stored as 'ab1', and 'Ab2' and 'AB3' below match AB2 and
    // ab3. Card numbers therefore compare without case.
    EXPECT_EQ(one(QStringLiteral("SELECT \"会员姓名\" FROM \"会员卡信息\" WHERE \"会员卡号\" = 'AB1'")), QStringLiteral("b"));
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM \"会员卡信息\" WHERE \"会员卡号\" IN ('Ab2', 'AB3')")), QStringLiteral("2"));
    // Code point order, capitals before small letters, as the file orders.
    EXPECT_EQ(one(QStringLiteral("SELECT string_agg(\"会员姓名\", ',' ORDER BY \"会员姓名\") FROM \"会员卡信息\"")),
              QStringLiteral("B,Z,a,b,中"));
    // ab1 was inserted without points or a flag, so both columns show their default of 0.
    EXPECT_EQ(one(QStringLiteral("SELECT \"积分\" || ',' || \"口头挂失标志\" FROM \"会员卡信息\" WHERE \"会员卡号\" = 'ab1'")),
              QStringLiteral("0,0"));
}

TEST_F(ServerDatabaseTest, ServerNumbersProductsFromOne)
{
    makeSchema();
    const pgtool::Result r = pgtool::exec(
        conn.get(), QStringLiteral("INSERT INTO \"商品档案\" (\"商品名称\") VALUES ('甲'), ('乙') RETURNING \"编号\""));
    // The first two products of a fresh schema get the numbers 1 and 2.
    EXPECT_EQ(pgtool::column(r), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(ServerDatabaseTest, MoveInCarriesEveryValueAcross)
{
    makeSchema();
    const QString path = newFile(QStringLiteral("awkward.mdb"));
    fillAwkwardFile(path);
    // The hash is made before the file is written, so it can be compared byte for byte after the
    // move.
    const QString op3Stored = core::passwords::hash(QStringLiteral("Op3's"));
    {
        // Stored value, its balances kept in the order of the card number.
        core::Database db;
        db.open(path);
        db.exec(QStringLiteral("INSERT INTO \"储值余额\" VALUES ('zz-9', 5), ('AB-1', 120000)"));
        db.exec(QStringLiteral("INSERT INTO \"储值流水\" (\"编号\",\"会员卡号\",\"类别\",\"金额\",\"余额\") VALUES "
                               "('0000000001','AB-1','充值',120000,120000), ('0000000002','zz-9','充值',5,5)"));
        db.exec(QStringLiteral("INSERT INTO \"充值规则\" VALUES (100000, 20000)"));
        // A package with its ledger row, and one of the catalogue.
        db.exec(QStringLiteral("INSERT INTO \"套餐项目\" (\"套餐名称\",\"次数\",\"价格\",\"有效天数\",\"在售\") VALUES "
                               "('推拿10次',10,880,NULL,'是')"));
        db.exec(QStringLiteral("INSERT INTO \"会员套餐\" (\"套餐单号\",\"会员卡号\",\"套餐名称\",\"总次数\",\"剩余次数\","
                               "\"价格\",\"到期日期\",\"状态\") VALUES ('0000000001','AB-1','推拿10次',10,10,88000,'','有效')"));
        db.exec(QStringLiteral("INSERT INTO \"套餐流水\" (\"编号\",\"套餐单号\",\"会员卡号\",\"类别\",\"次数\",\"剩余次数\","
                               "\"金额\") VALUES ('0000000001','0000000001','AB-1','购买',10,10,88000)"));
        // An import's log row and saved mapping, and a personal-data log row.
        db.exec(QStringLiteral("INSERT INTO \"导入日志\" VALUES ('0000000001','会员''s.xlsx','xlsx','',3,2,0,1,"
                               "0.1,1050,'0001','2026-12-13','09:30:00')"));
        db.exec(QStringLiteral("INSERT INTO \"导入映射\" VALUES ('旧系统','卡 号','会员卡号')"));
        db.exec(QStringLiteral("INSERT INTO \"隐私日志\" VALUES ('0000000001','ab-1','导出','ab.xlsx','0001',"
                               "'2026-12-13','09:31:00')"));
        // An action log entry, its hash as the chain keeps it.
        db.exec(QStringLiteral("INSERT INTO \"操作日志\" (\"编号\",\"日期\",\"时间\",\"操作员\",\"计算机\",\"操作\",\"对象\","
                               "\"详情\",\"校验\") VALUES (1,'2026-12-13','09:32:00','0001','柜台一','登录','','',"
                               "'9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08')"));
        // An operator whose password is hashed already.
        db.exec(QStringLiteral("INSERT INTO \"操作员\" (\"操作员\",\"姓名\",\"密码\") VALUES ('Op3','店长','%1')").arg(op3Stored));
    }
    // movein takes the file path as its only argument and writes into the test's own database.
    const ToolRun r = tool(MOVEIN_EXE, {path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("会员卡信息"))) << r.out.toStdString();

    core::Database file;
    file.open(path, core::Database::Expect::AnyKeyedFile);
    // The operators' passwords go across hashed: every other column as it is.
    QString operatorColumns = QStringLiteral("\"操作员\",\"姓名\"");
    for (int flag = 1; flag <= 26; ++flag)
        operatorColumns += QStringLiteral(",\"%1\"").arg(flag);
    EXPECT_EQ(serverRows(conn.get(), QStringLiteral("操作员"), operatorColumns),
              fileRows(file.handle(), QStringLiteral("操作员"), operatorColumns));
    // The three operators are 0001 from the delivered file with an empty password, Op2 with a
    // plain password, and Op3 whose stored value is already a hash.
    const struct { const char *op, *plain; bool hashedInFile; } passwords[] = {
        {"0001", "", false}, {"Op2", "p\\w", false}, {"Op3", "Op3's", true}};
    for (const auto &p : passwords) {
        SCOPED_TRACE(p.op);
        const QString there = one(QStringLiteral("SELECT \"密码\" FROM \"操作员\" WHERE \"操作员\" = '%1'").arg(QLatin1String(p.op)));
        if (!*p.plain) {
            EXPECT_EQ(there, QString()) << "the empty password stays empty, as a login leaves it";
            continue;
        }
        EXPECT_TRUE(core::passwords::isHashed(there)) << there.toStdString();
        // The server's value must verify against the plain text, so a hash of a hash would fail
        // here.
        EXPECT_TRUE(core::passwords::verifyExact(QString::fromUtf8(p.plain), there));
        if (p.hashedInFile)
            EXPECT_EQ(there, op3Stored) << "a hash goes across as it is";
    }
    // Every table other than the operators must be non-empty in the file, so that the comparison
    // checks real data, and must match the server row for row.
    for (const QString &t : core::tableNames() + core::addedTableNames()) {
        if (t == QStringLiteral("操作员"))
            continue; // above
        const Rows fromFile = fileRows(file.handle(), t);
        EXPECT_FALSE(fromFile.empty()) << t.toStdString();
        EXPECT_EQ(serverRows(conn.get(), t), fromFile) << t.toStdString();
    }
    // Exactly, not only as printed.
    EXPECT_EQ(one(QStringLiteral("SELECT \"积分\" = 0.1::float8 + 0.2::float8 FROM \"会员卡信息\" WHERE \"会员卡号\" = 'AB-1'")),
              QStringLiteral("t"));
    // The file holds the two-character text backslash-N, and on the server it must still be that
    // text rather than NULL.
    EXPECT_EQ(one(QStringLiteral("SELECT \"地址\" IS NOT NULL AND \"地址\" = '\\N' FROM \"会员卡信息\" WHERE \"会员卡号\" = 'ab-1'")),
              QStringLiteral("t"));

    // The next product number is the one the file would give: past every
    // number used, the deleted 25 included.
    const QString serverNext = one(QStringLiteral("INSERT INTO \"商品档案\" (\"商品名称\") VALUES ('新') RETURNING \"编号\""));
    // The file's own next number comes from last_insert_rowid. With 3, 7, 20 and the deleted 25
    // already used, both sides must give 26.
    file.exec(QStringLiteral("INSERT INTO \"商品档案\" (\"商品名称\") VALUES ('新')"));
    EXPECT_EQ(serverNext, QString::number(sqlite3_last_insert_rowid(file.handle())));
    EXPECT_EQ(serverNext, QStringLiteral("26"));
}

TEST_F(ServerDatabaseTest, MoveInOfTheEmptyFileKeepsTheStartingRows)
{
    makeSchema();
    const QString path = newFile(QStringLiteral("empty.mdb"));
    // The delivered file holds only its starting rows, so the move must leave the server's
    // starting rows exactly as they were.
    const ToolRun r = tool(MOVEIN_EXE, {path});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    core::Database file;
    file.open(path, core::Database::Expect::AnyKeyedFile);
    for (const QString &t : core::tableNames())
        EXPECT_EQ(serverRows(conn.get(), t), fileRows(file.handle(), t)) << t.toStdString();
    // No product was ever numbered, so the first new product gets 1.
    EXPECT_EQ(one(QStringLiteral("INSERT INTO \"商品档案\" (\"商品名称\") VALUES ('新') RETURNING \"编号\"")), QStringLiteral("1"));
}

TEST_F(ServerDatabaseTest, MoveInRefusesAServerDatabaseThatIsNotFresh)
{
    struct Case {
        const char *what;
        bool schema;
        const char *sql;  // run on the server after makeserverdb
        const char *said; // in the message
    };
    // "no member tables" skips makeserverdb and runs only a no-op, so that database stays empty.
    const Case cases[] = {
        {"a member", true, "INSERT INTO \"会员卡信息\" (\"会员卡号\") VALUES ('0001')", "会员卡信息"},
        {"a ledger row", true, "INSERT INTO \"流水记录\" (\"编号\") VALUES ('1')", "流水记录"},
        {"a changed receipt", true, "UPDATE \"小票\" SET \"票尾\" = 'x'", "小票"},
        {"no starting operator", true, "DELETE FROM \"操作员\"", "操作员"},
        {"a second card category", true, "INSERT INTO \"卡类别\" (\"卡类别\") VALUES ('金卡')", "卡类别"},
        {"no member tables", false, "SELECT 1", "makeserverdb"},
        {"a column missing", true, "ALTER TABLE \"团队\" DROP COLUMN \"姓名\"", "团队.姓名"},
        {"a column of another type", true, "ALTER TABLE \"会员卡信息\" ALTER COLUMN \"积分\" TYPE numeric", "会员卡信息.积分"},
    };
    // The same filled file is used for every case. Only the server database differs from case to
    // case.
    const QString path = newFile(QStringLiteral("members.mdb"));
    fillAwkwardFile(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh database, so one case's change cannot leak into the next.
        const QString db = newDatabase();
        core::ServerConfig there = config;
        there.database = db;
        const pgtool::Conn other = pgtool::connect(there);
        if (c.schema)
            makeSchema(db);
        pgtool::exec(other.get(), QString::fromUtf8(c.sql));
        // The snapshot is taken after the change, so it shows that movein itself wrote nothing.
        const QStringList before = counts(other.get());
        const ToolRun r = tool(MOVEIN_EXE, {path}, db);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << r.err.toStdString();
        EXPECT_EQ(counts(other.get()), before);
    }
}

TEST_F(ServerDatabaseTest, MoveInStopsAtCellsTheServerCannotHold)
{
    makeSchema();
    struct Case {
        const char *what;
        const char *sql; // run on the file with its checks off
        std::vector<const char *> said;
    };
    // Each case puts one cell the server type cannot hold into an otherwise good file. The message
    // must name the table, the column and, where given, the row's key and the kind of fault.
    const std::vector<Case> cases = {
        {"text in the points", "UPDATE \"会员卡信息\" SET \"积分\" = 'abc' WHERE \"会员卡号\" = 'Cd-2'",
         {"会员卡信息", "积分", "Cd-2", "abc"}},
        {"text in a ledger amount", "UPDATE \"流水记录\" SET \"增减积分\" = '1,5' WHERE \"编号\" = '3'",
         {"流水记录", "增减积分", "Cd-2"}},
        {"binary data in a number", "UPDATE \"消费记录\" SET \"数量\" = x'01' WHERE \"编号\" = '2'", {"消费记录", "数量"}},
        {"a fraction in a flag", "UPDATE \"操作员\" SET \"26\" = 0.5 WHERE \"操作员\" = 'Op2'", {"操作员", "26", "Op2"}},
        {"a cut UTF-8 sequence", "UPDATE \"会员卡信息\" SET \"会员姓名\" = CAST(x'41e4b8' AS TEXT) WHERE \"会员卡号\" = '0004'",
         {"会员卡信息", "会员姓名", "0004", "UTF-8"}},
        {"an encoded surrogate", "UPDATE \"团队\" SET \"姓名\" = CAST(x'eda080' AS TEXT)", {"团队", "姓名", "UTF-8"}},
        {"a NUL in a text", "UPDATE \"会员卡信息\" SET \"备注\" = CAST(x'610062' AS TEXT) WHERE \"会员卡号\" = '0003'",
         {"会员卡信息", "备注", "0003", "NUL"}},
        {"binary data in a text", "UPDATE \"小票\" SET \"票尾\" = x'00ff'", {"小票", "票尾", "binary"}},
    };
    // Every case runs against the same server database, so after each refusal the counts must
    // still equal this snapshot.
    const QStringList fresh = counts(conn.get());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const QString path = newFile(QStringLiteral("bad%1.mdb").arg(i));
        fillAwkwardFile(path);
        {
            core::Database db;
            db.open(path);
            // Check constraints are switched off so that the bad value can be written into the
            // file at all.
            db.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
            db.exec(QString::fromUtf8(c.sql));
            // Exactly one row must change, or the case would test nothing or more than intended.
            ASSERT_EQ(db.changes(), 1);
        }
        const ToolRun r = tool(MOVEIN_EXE, {path});
        EXPECT_EQ(r.code, 1);
        for (const char *s : c.said)
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(s))) << s << " not in: " << r.err.toStdString();
        EXPECT_EQ(counts(conn.get()), fresh);
    }
    // Each refusal left the database as makeserverdb made it.
    const QString good = newFile(QStringLiteral("good.mdb"));
    fillAwkwardFile(good);
    // A good file must still move in after all the refusals, which shows that none of them left
    // anything behind in the database.
    const ToolRun r = tool(MOVEIN_EXE, {good});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

} // namespace
