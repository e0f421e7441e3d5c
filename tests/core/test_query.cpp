#include "core/database.h"
#include "core/formats.h"
#include "core/query.h"
#include "core/querymodel.h"
#include "core/tdm1.h"
#include "tests/support/freshdb.h"
#include "tests/support/wait.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace core;

namespace {

// Rows of a marked query arrive through the event loop.
class CoreApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[10] = "test_core";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};
const auto *const coreApplication = ::testing::AddGlobalTestEnvironment(new CoreApplication);

// Every rowsAppended of a query, in order.
struct Appends {
    explicit Appends(Query &q)
    {
        QObject::connect(&q, &Query::rowsAppended, &q, [this](int first, int last) { ranges.append({first, last}); });
    }
    // The ranges follow each other from `from` up to `last` without a gap.
    ::testing::AssertionResult cover(int from, int last) const
    {
        int next = from;
        for (const auto &r : ranges) {
            if (r.first != next || r.second < r.first)
                return ::testing::AssertionFailure() << "range " << r.first << ".." << r.second << " after " << next - 1;
            next = r.second + 1;
        }
        if (next != last + 1)
            return ::testing::AssertionFailure() << "ends at " << next - 1 << " instead of " << last;
        return ::testing::AssertionSuccess();
    }
    QList<QPair<int, int>> ranges;
};

class QueryTest : public FreshDatabaseTest {
protected:
    // 序列: x = 1..n, 名称 = '行x', y = x except at row `failAt`, where it
    // is the one 64-bit integer whose abs() the engine refuses.
    void fillSequence(int n, int failAt = 0)
    {
        dm.ADOConnection1.exec(QStringLiteral("CREATE TABLE 序列 (x INTEGER, 名称 TEXT, y BIGINT)"));
        dm.ADOConnection1.exec(
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                           "INSERT INTO 序列 SELECT x, '行' || x, CASE WHEN x = %2 THEN -9223372036854775807 - 1 ELSE x END FROM c")
                .arg(n)
                .arg(failAt));
    }
    std::unique_ptr<Query> marked(const QString &sql)
    {
        auto q = std::make_unique<Query>(dm.ADOConnection1, QStringLiteral("marked"), sql);
        q->setFetchInBackground(true);
        return q;
    }
    static bool finish(Query &q) { return processUntil([&] { return q.isComplete(); }, 30000); }
    static bool server() { return testdb::serverMode(); }
};

} // namespace

// Every kind of cell reads back as the engine gave it, through every
// accessor, on a query that keeps all rows and on one that fetches in the
// background; the cell after it shows that the row is walked correctly.
TEST_F(QueryTest, CellsKeepTheirTypeAndValue)
{
    const QString longText = QStringLiteral("积分").repeated(100); // past the one-byte length
    struct Case {
        QString literal;
        CellType type;
        QVariant value;
        QString text;
        double number;
    };
    const QList<Case> cases = {
        {QStringLiteral("0"), CellType::Integer, QVariant(qlonglong(0)), QStringLiteral("0"), 0},
        {QStringLiteral("-1"), CellType::Integer, QVariant(qlonglong(-1)), QStringLiteral("-1"), -1},
        {QStringLiteral("9223372036854775807"), CellType::Integer, QVariant(qlonglong(9223372036854775807LL)),
         QStringLiteral("9223372036854775807"), 9223372036854775807.0},
        {QStringLiteral("(-9223372036854775807 - 1)"), CellType::Integer, QVariant(qlonglong(-9223372036854775807LL - 1)),
         QStringLiteral("-9223372036854775808"), -9223372036854775808.0},
        {QStringLiteral("18.0"), CellType::Real, QVariant(18.0), QStringLiteral("18"), 18},
        {QStringLiteral("-2.5"), CellType::Real, QVariant(-2.5), QStringLiteral("-2.5"), -2.5},
        {QStringLiteral("0.1"), CellType::Real, QVariant(0.1), QStringLiteral("0.1"), 0.1},
        {QStringLiteral("9007199254740992.0"), CellType::Real, QVariant(9007199254740992.0), floatToText(9007199254740992.0),
         9007199254740992.0},
        {QStringLiteral("1e20"), CellType::Real, QVariant(1e20), floatToText(1e20), 1e20},
        {QStringLiteral("-3.0 * 9007199254740992.0 * 9007199254740992.0"), CellType::Real, QVariant(-0x3p106),
         floatToText(-0x3p106), -0x3p106},
        {QStringLiteral("''"), CellType::Text, QVariant(QStringLiteral("")), QString(), 0},
        {QStringLiteral("NULL"), CellType::Null, QVariant(), QString(), 0},
        {QStringLiteral("'会员卡号'"), CellType::Text, QVariant(QStringLiteral("会员卡号")), QStringLiteral("会员卡号"), 0},
        {QStringLiteral("'") + longText + QStringLiteral("'"), CellType::Text, QVariant(longText), longText, 0},
        {QStringLiteral("' 12.5 '"), CellType::Text, QVariant(QStringLiteral(" 12.5 ")), QStringLiteral(" 12.5 "), 12.5},
        {QStringLiteral("'abc'"), CellType::Text, QVariant(QStringLiteral("abc")), QStringLiteral("abc"), 0},
        {QStringLiteral("x'00ff10'"), CellType::Blob, QVariant(QByteArray("\x00\xff\x10", 3)), QString::fromUtf8("\x00\xff\x10", 3), 0},
    };
    QStringList rows;
    for (int i = 0; i < cases.size(); ++i)
        rows << QStringLiteral("select %1 as 序号, %2 as 值, '后' as 后").arg(i).arg(cases[i].literal);
    const QString sql = QStringLiteral("select * from (") + rows.join(QStringLiteral(" union all ")) + QStringLiteral(") as 全部");
    // The server's union would need one type for the column: one statement
    // per case there. Its schema keeps no binary cells (x'..' is a bit
    // string there), so the blob case is the file's alone.
    const bool server = testdb::serverMode();

    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "all at once");
        std::vector<std::unique_ptr<Query>> queries;
        for (const QString &text : server ? rows : QStringList{sql}) {
            queries.push_back(std::make_unique<Query>(dm.ADOConnection1, QStringLiteral("q"), text));
            Query &q = *queries.back();
            q.setFetchInBackground(background);
            q.open();
            q.fetchAll();
            ASSERT_EQ(q.recordCount(), server ? 1 : cases.size());
            ASSERT_EQ(q.columnCount(), 3);
        }
        // The query holding case i, moved to its row.
        const auto at = [&](int i) -> Query & {
            Query &q = *queries[server ? i : 0];
            q.moveTo(server ? 0 : i);
            return q;
        };
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            if (server && c.type == CellType::Blob)
                continue;
            SCOPED_TRACE(c.literal.left(40).toStdString());
            Query &q = at(i);
            const int r = q.recNo();
            EXPECT_EQ(q.cellType(r, 1), c.type);
            EXPECT_EQ(q.isNull(r, 1), c.type == CellType::Null);
            const QVariant v = q.cell(r, 1);
            EXPECT_EQ(v.typeId(), c.value.typeId());
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(q.cellText(r, 1), c.text);
            EXPECT_EQ(q.cellText(r, 1), Query::toText(v));
            EXPECT_EQ(q.cellDouble(r, 1), c.number);
            if (c.type == CellType::Text)
                EXPECT_EQ(q.cellUtf8(r, 1).toByteArray(), c.value.toString().toUtf8());
            else if (c.type == CellType::Blob)
                EXPECT_EQ(q.cellUtf8(r, 1).toByteArray(), c.value.toByteArray());
            else
                EXPECT_TRUE(q.cellUtf8(r, 1).isEmpty());
            EXPECT_EQ(q.cellText(r, 0), QString::number(i));
            EXPECT_EQ(q.cellText(r, 2), QStringLiteral("后"));
        }
        // Empty text and NULL stay apart: one is a text of no bytes.
        const int empty = 10, null = 11;
        EXPECT_FALSE(at(empty).cellUtf8(at(empty).recNo(), 1).isNull());
        EXPECT_TRUE(at(null).cellUtf8(at(null).recNo(), 1).isNull());
        // The current row reads the same cells by name.
        EXPECT_EQ(at(5).asFloat(QStringLiteral("值")), -2.5);
        EXPECT_TRUE(at(5).asBool(QStringLiteral("值")));
        EXPECT_EQ(at(14).asFloat(QStringLiteral("值")), 12.5);
        EXPECT_EQ(at(14).asString(QStringLiteral("后")), QStringLiteral("后"));
    }
}

// A marked query returns with its first rows; the rest arrives in order,
// announced as appended rows a model turns into inserted rows. An unmarked
// one has everything before open() returns.
TEST_F(QueryTest, BackgroundFetchArrivesCompleteAndInOrder)
{
    const int n = 200000;
    fillSequence(n);
    const QString sql = QStringLiteral("select x, 名称 from 序列");

    Query plain(dm.ADOConnection1, QStringLiteral("plain"), sql);
    plain.open();
    EXPECT_EQ(plain.recordCount(), n);
    EXPECT_TRUE(plain.isComplete());

    auto q = marked(sql);
    QueryModel model(q.get());
    Appends appends(*q);
    QSignalSpy finished(q.get(), &Query::fetchFinished);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    q->open();
    const int firstRows = q->recordCount();
    ASSERT_TRUE(q->isOpen());
    {
        ASSERT_LT(firstRows, n);
        EXPECT_FALSE(q->isComplete());
        EXPECT_EQ(model.rowCount(), firstRows);
        ASSERT_TRUE(finish(*q));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(appends.cover(firstRows, n - 1));
    }
    ASSERT_EQ(q->recordCount(), n);
    EXPECT_EQ(model.rowCount(), n);
    EXPECT_EQ(inserted.count(), appends.ranges.size());
    for (int i = 0; i < n; ++i) {
        if (q->cellDouble(i, 0) != i + 1)
            FAIL() << "row " << i << " holds " << q->cellDouble(i, 0);
    }
    for (int i = 0; i < n; i += 997)
        EXPECT_EQ(q->cellText(i, 1), QStringLiteral("行%1").arg(i + 1));
    EXPECT_EQ(model.data(model.index(n - 1, 1)).toString(), QStringLiteral("行%1").arg(n));
    EXPECT_EQ(model.data(model.index(n - 1, 0), Qt::EditRole), QVariant(qlonglong(n)));
}

// Qt's model checker follows the model through a fetch, a reopen in the
// middle of one, and a close.
TEST_F(QueryTest, ModelStaysConsistentThroughFetches)
{
    fillSequence(40000);
    auto q = marked(QStringLiteral("select x from 序列"));
    QueryModel model(q.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    q->open();
    ASSERT_TRUE(finish(*q));
    EXPECT_EQ(model.rowCount(), 40000);
    q->setSql(QStringLiteral("select x, 名称 from 序列 where x % 2 = 0"));
    q->open();
    QThread::msleep(20);
    q->setSql(QStringLiteral("select 名称 from 序列 where x <= 30000"));
    q->open();
    ASSERT_TRUE(finish(*q));
    EXPECT_EQ(model.rowCount(), 30000);
    EXPECT_EQ(model.columnCount(), 1);
    q->close();
    EXPECT_EQ(model.rowCount(), 0);
}

// Closing or reopening a query in the middle of a fetch stops it: nothing of
// the old statement lands in the new result, and a query destroyed while
// its fetch runs takes the fetch with it.
TEST_F(QueryTest, CloseReopenOrDestroyDuringAFetch)
{
    fillSequence(300000);
    const QString all = QStringLiteral("select 'a' || x, x from 序列");
    auto q = marked(all);
    QueryModel model(q.get());
    Appends appends(*q);
    QSignalSpy finished(q.get(), &Query::fetchFinished);

    q->open();
    // Let the worker queue blocks (and the event that announces them).
    QThread::msleep(30);
    q->setSql(QStringLiteral("select 'b' || x, x from 序列 where x <= 100000"));
    q->open();
    const int firstRows = q->recordCount();
    appends.ranges.clear();
    ASSERT_TRUE(finish(*q));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(appends.cover(firstRows, 99999));
    ASSERT_EQ(q->recordCount(), 100000);
    EXPECT_EQ(model.rowCount(), 100000);
    for (int i = 0; i < 100000; ++i) {
        if (!q->cellText(i, 0).startsWith(u'b') || q->cellDouble(i, 1) != i + 1)
            FAIL() << "row " << i << " holds " << q->cellText(i, 0).toStdString();
    }

    // Closed in the middle: nothing more arrives.
    q->setSql(all);
    q->open();
    const int finishedBefore = int(finished.count());
    QThread::msleep(30);
    appends.ranges.clear();
    q->close();
    EXPECT_FALSE(q->isOpen());
    EXPECT_TRUE(q->isComplete());
    EXPECT_EQ(q->recordCount(), 0);
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(appends.ranges.isEmpty());
    EXPECT_EQ(finished.count(), finishedBefore);
    EXPECT_EQ(model.rowCount(), 0);

    // Destroyed in the middle, with a model still bound to it.
    q->open();
    QThread::msleep(30);
    q.reset();
    QCoreApplication::processEvents();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 序列")), QStringLiteral("300000"));
}

// The program's connection writes and commits while a fetch reads; the
// fetch shows the rows as they were when it was opened.
TEST_F(QueryTest, WritesCommitWhileAFetchRuns)
{
    fillSequence(300000);
    auto q = marked(QStringLiteral("select x from 序列"));
    q->open();
    ASSERT_FALSE(q->isComplete());
    {
        Transaction tx(dm.ADOConnection1);
        run(QStringLiteral("delete from 序列 where x > 1000"));
        run(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
        tx.commit();
    }
    run(QStringLiteral("update 兑换项目 set 兑换积分='40'"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 序列")), QStringLiteral("1000"));
    EXPECT_EQ(one(QStringLiteral("select 兑换积分 from 兑换项目")), QStringLiteral("40"));
    ASSERT_TRUE(finish(*q));
    EXPECT_EQ(q->recordCount(), 300000);

    // Opened again, it sees the commit.
    q->open();
    q->fetchAll();
    EXPECT_EQ(q->recordCount(), 1000);

    // Inside a transaction it sees what the transaction wrote so far.
    Transaction tx(dm.ADOConnection1);
    run(QStringLiteral("insert into 序列(x) values (0)"));
    q->open();
    EXPECT_TRUE(q->isComplete());
    EXPECT_EQ(q->recordCount(), 1001);
}

// A result past the rows held whole keeps only a key per row for the rest:
// every row reads back, in order, from the snapshot the result was read in
// (pages dropped and read again included); the engine gives its count and
// sums; it runs again in another order. Other statements are held whole.
// A window sorted by columns without an index: the keys are put in order by
// counting, which must give exactly the engine's own order (nulls, numbers
// stored either way, text after numbers, a column's collation, ties by key),
// also when an index picks the rows out of key order.
TEST_F(QueryTest, AWindowSortedWithoutAnIndexKeepsTheEnginesOrder)
{
    if (server())
        GTEST_SKIP() << "a server's result is held whole";
    dm.ADOConnection1.exec(QStringLiteral("CREATE TABLE 混合 (id INTEGER PRIMARY KEY, a TEXT COLLATE NOCASE, b, c TEXT)"));
    dm.ADOConnection1.exec(QStringLiteral("CREATE INDEX ix_混合_c ON 混合 (c)"));
    dm.ADOConnection1.exec(QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 900) "
        "INSERT INTO 混合 SELECT (x * 7919) % 1009, "
        "CASE x % 7 WHEN 0 THEN NULL WHEN 1 THEN 'abc' WHEN 2 THEN 'ABC' WHEN 3 THEN 'Abd' WHEN 4 THEN 'abc ' "
        "WHEN 5 THEN '' ELSE '张' || (x % 3) END, "
        "CASE WHEN x % 11 = 0 THEN '1' WHEN x % 5 = 0 THEN NULL WHEN x % 5 = 1 THEN 1 WHEN x % 5 = 2 THEN 1.0 "
        "WHEN x % 5 = 3 THEN 1.5 ELSE (x % 4) * 0.5 - 1 END, "
        "'k' || (x % 13) FROM n"));
    struct Hold {
        int before = Query::holdRows();
        Hold() { Query::setHoldRows(50); }
        ~Hold() { Query::setHoldRows(before); }
    } hold;
    struct Case {
        const char *where;
        QList<QPair<QString, bool>> order;
    };
    const Case cases[] = {
        {"", {{"a", true}}},
        {"", {{"a", false}}},
        {"", {{"b", true}, {"a", false}}},
        {"", {{"b", false}}},
        {" where c >= 'k5'", {{"a", true}, {"b", true}}},
        {" where c >= 'k5'", {{"c", false}, {"b", true}}},
    };
    for (const Case &c : cases) {
        QString order;
        for (const auto &[column, ascending] : c.order)
            order += column + (ascending ? QStringLiteral(" asc, ") : QStringLiteral(" desc, "));
        SCOPED_TRACE(QString::fromLatin1(c.where).toStdString() + " order by " + order.toStdString());
        Query engine(dm.ADOConnection1, QStringLiteral("engine"),
                     QStringLiteral("select id from 混合") + QLatin1String(c.where) + QStringLiteral(" order by ") + order
                         + QStringLiteral("rowid"));
        engine.open();
        QStringList expected;
        for (int i = 0; i < engine.recordCount(); ++i)
            expected << engine.cellText(i, 0);
        ASSERT_GT(expected.size(), 100);

        auto q = marked(QStringLiteral("select * from 混合") + QLatin1String(c.where));
        q->open();
        ASSERT_TRUE(finish(*q));
        ASSERT_TRUE(q->isWindowed());
        q->setWindowOrder(c.order);
        q->reorder();
        ASSERT_TRUE(finish(*q));
        ASSERT_TRUE(q->isWindowed());
        QStringList got;
        for (int i = 0; i < q->recordCount(); ++i)
            got << q->cellText(i, 0);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(QueryTest, ALongResultIsKeptAsAWindow)
{
    if (server())
        GTEST_SKIP() << "a server's result is held whole";
    const int n = 20000;
    fillSequence(n);
    struct Hold {
        int before = Query::holdRows();
        Hold() { Query::setHoldRows(300); }
        ~Hold() { Query::setHoldRows(before); }
    } hold;
    auto q = marked(QStringLiteral("select * from 序列 where x > 10 order by x desc"));
    q->setSummedColumns({QStringLiteral("y"), QStringLiteral("名称"), QStringLiteral("没有")});
    QueryModel model(q.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy totals(q.get(), &Query::totalsArrived);
    q->open();
    ASSERT_TRUE(finish(*q));
    ASSERT_TRUE(q->isWindowed());
    const int rows = n - 10;
    ASSERT_EQ(q->recordCount(), rows);
    EXPECT_EQ(model.rowCount(), rows);
    EXPECT_EQ(q->columns(), (QStringList{QStringLiteral("x"), QStringLiteral("名称"), QStringLiteral("y")}));
    EXPECT_EQ(totals.count(), 1);
    EXPECT_EQ(q->totalCount(), rows);
    double sum = 0;
    ASSERT_TRUE(q->totalOf(QStringLiteral("y"), &sum));
    EXPECT_EQ(sum, double(n) * (n + 1) / 2 - 55);
    EXPECT_TRUE(q->totalOf(QStringLiteral("名称"), &sum));
    EXPECT_FALSE(q->totalOf(QStringLiteral("没有"), &sum));

    run(QStringLiteral("update 序列 set 名称 = '改过' where x = 20"));
    run(QStringLiteral("delete from 序列 where x = 30"));
    const auto rowIs = [&](int i) {
        const int x = n - i;
        return q->cellDouble(i, 0) == x && q->cellText(i, 1) == QStringLiteral("行%1").arg(x)
            && q->cell(i, 2) == QVariant(qlonglong(x));
    };
    for (int i = 0; i < rows; ++i) {
        if (!rowIs(i))
            FAIL() << "row " << i << " reads " << q->cellText(i, 0).toStdString() << " " << q->cellText(i, 1).toStdString();
    }
    for (int i = rows - 1; i >= 0; i -= 611)
        EXPECT_TRUE(rowIs(i)) << "row " << i << " read again";
    q->moveTo(rows - 1);
    EXPECT_EQ(q->asString(QStringLiteral("名称")), QStringLiteral("行11"));

    // Run again by name, ascending: a new snapshot, with the writes.
    q->setWindowOrder({{QStringLiteral("名称"), true}});
    q->reorder();
    ASSERT_TRUE(finish(*q));
    ASSERT_TRUE(q->isWindowed());
    ASSERT_EQ(q->recordCount(), rows - 1);
    EXPECT_EQ(q->totalCount(), rows - 1);
    QStringList names;
    for (int i = 0; i < q->recordCount(); ++i)
        names << q->cellText(i, 1);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.contains(QStringLiteral("改过")));
    EXPECT_FALSE(names.contains(QStringLiteral("行30")));

    // Reordered again while a long sort still runs: the sort is left to
    // end by itself, and the last order is the one read.
    run(QStringLiteral("create table 长表 as with recursive c(x) as (select 1 union all select x + 1 from c where x < 600000) "
                       "select x, hex(randomblob(8)) as 名称 from c"));
    q->setSql(QStringLiteral("select * from 长表"));
    q->setWindowOrder({{QStringLiteral("名称"), false}});
    q->open();
    ASSERT_FALSE(q->isComplete()) << "the sort is still running";
    q->setWindowOrder({{QStringLiteral("x"), false}});
    q->reorder();
    ASSERT_TRUE(finish(*q));
    ASSERT_EQ(q->recordCount(), 600000);
    EXPECT_EQ(q->cellDouble(0, 0), 600000);
    EXPECT_EQ(q->cellDouble(599999, 0), 1);

    // A row number past four bytes among the keys.
    run(QStringLiteral("create table 大号 (x INTEGER)"));
    run(QStringLiteral("insert into 大号(x) select x from 序列 where x <= 1000"));
    run(QStringLiteral("insert into 大号(rowid, x) values (1099511627776, -1)"));
    q->setWindowOrder({});
    q->setSql(QStringLiteral("select * from 大号"));
    q->open();
    ASSERT_TRUE(finish(*q));
    ASSERT_TRUE(q->isWindowed());
    ASSERT_EQ(q->recordCount(), 1000);
    EXPECT_EQ(q->cellDouble(998, 0), 1000);
    EXPECT_EQ(q->cellDouble(999, 0), -1);

    // Held whole: few rows, a list of columns, a join, a limit.
    const struct {
        const char *sql;
        int rows;
    } whole[] = {
        {"select * from 序列 where x <= 301", 300}, // one of them deleted above
        {"select x, 名称 from 序列", n - 1},
        {"select * from 序列 a join 序列 b on a.x = b.x", n - 1},
        {"select * from 序列 limit 5000", 5000},
    };
    for (const auto &w : whole) {
        q->setSql(QString::fromUtf8(w.sql));
        q->open();
        ASSERT_TRUE(finish(*q));
        EXPECT_FALSE(q->isWindowed()) << w.sql;
        EXPECT_EQ(q->recordCount(), w.rows) << w.sql;
    }
}

// Walking a marked query with first/next/eof, or fetchAll(), gets every row.
TEST_F(QueryTest, WalkAndFetchAllSeeEveryRow)
{
    fillSequence(100000);
    auto q = marked(QStringLiteral("select x from 序列"));
    q->open();
    int rows = 0;
    double sum = 0;
    for (q->first(); !q->eof(); q->next()) {
        ++rows;
        sum += q->asFloat(QStringLiteral("x"));
    }
    EXPECT_EQ(rows, 100000);
    EXPECT_EQ(sum, 100000.0 * 100001 / 2);

    QueryModel model(q.get());
    Appends appends(*q);
    QSignalSpy finished(q.get(), &Query::fetchFinished);
    q->open();
    const int firstRows = q->recordCount();
    q->fetchAll();
    EXPECT_TRUE(q->isComplete());
    EXPECT_EQ(q->recordCount(), 100000);
    EXPECT_EQ(model.rowCount(), 100000);
    EXPECT_TRUE(appends.cover(firstRows, 99999));
    EXPECT_EQ(finished.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

// A statement the engine refuses, or that fails among the first rows,
// throws from open() (which waits for them); a failure on a later row is reported by fetchFailed
// (or thrown by fetchAll()) and leaves the query closed.
TEST_F(QueryTest, FailuresAreReportedAndCloseTheQuery)
{
    fillSequence(200000, 150000);
    const QString failing = QStringLiteral("select x, abs(y) from 序列");
    // On the server the box first says that nothing was kept.
    const auto refusedOnServer = [](const QString &text) { return ServerError(ServerFailure::Refused, text).text(); };
    const QString noTable = server() ? refusedOnServer(QStringLiteral("relation \"无此表\" does not exist"))
                                     : QStringLiteral("no such table: 无此表");
    const QString overflow = server() ? refusedOnServer(QStringLiteral("bigint out of range")) : QStringLiteral("integer overflow");

    auto refused = marked(QStringLiteral("select * from 无此表"));
    try {
        refused->open();
        FAIL() << "opened";
    } catch (const DbError &e) {
        EXPECT_EQ(e.text(), noTable);
    }
    EXPECT_FALSE(refused->isOpen());

    auto early = marked(QStringLiteral("select x, abs(case when x = 1 then -9223372036854775807 - 1 else y end) from 序列"));
    try {
        early->open();
        FAIL() << "opened";
    } catch (const DbError &e) {
        EXPECT_EQ(e.text(), overflow);
    }
    EXPECT_FALSE(early->isOpen());

    auto late = marked(failing);
    QueryModel model(late.get());
    QSignalSpy failed(late.get(), &Query::fetchFailed);
    QSignalSpy finished(late.get(), &Query::fetchFinished);
    late->open();
    ASSERT_TRUE(late->isOpen());
    ASSERT_TRUE(processUntil([&] { return failed.count() > 0; }, 30000));
    EXPECT_EQ(failed.first().first().toString(), overflow);
    EXPECT_FALSE(late->isOpen());
    EXPECT_TRUE(late->isComplete());
    EXPECT_EQ(late->recordCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(finished.count(), 0);
    // The query's reader is fine for the next statement.
    late->setSql(QStringLiteral("select x from 序列 where x <= 10"));
    late->open();
    late->fetchAll();
    EXPECT_EQ(late->recordCount(), 10);

    late->setSql(failing);
    late->open();
    EXPECT_THROW(late->fetchAll(), DbError);
    EXPECT_FALSE(late->isOpen());
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 1);
}

// Reconnecting the program's connection (a restore does) stops a fetch and
// closes its query; the next open reads the new connection's file.
TEST_F(QueryTest, ReconnectStopsAFetch)
{
    fillSequence(300000);
    auto q = marked(QStringLiteral("select x from 序列"));
    q->open();
    ASSERT_FALSE(q->isComplete());
    testdb::connect(dm, path);
    EXPECT_FALSE(q->isOpen());
    EXPECT_TRUE(q->isComplete());
    run(QStringLiteral("delete from 序列 where x > 5"));
    q->open();
    q->fetchAll();
    EXPECT_EQ(q->recordCount(), 5);
}
