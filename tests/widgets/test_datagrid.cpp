/*
 * Tests the data grid as an operator meets it: a DataGrid on ADOQuery8 in a window of its own,
 * driven by clicks on column titles, keys, its scroll bar and the find dialog.
 * QAbstractItemModelTester watches the model while this happens. GridTest fills the 流水记录 table
 * through ledger(), selects it, and reads back what the view's model shows, the header titles and
 * the footer figures. Two plain GridModel tests use sources of their own: one hands out rows four
 * at a time and one grows by appended rows. The print tests paint the grid into PDF files and read
 * their text back.
 */
#include "widgets/datagrid.h"
#include "widgets/gridprint.h"
#include "widgets/rowwindow.h"

#include "core/tdm1.h"
#include "tests/support/freshdb.h"
#include "tests/support/input.h"
#include "tests/support/printout.h"
#include "tests/support/qtprint.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/wait.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using ui::DataGrid;
using ui::GridColumn;

namespace {

// A grid on a window of its own, shown offscreen so that clicks land where
// a person's would.
class GridTest : public FreshDatabaseTest {
protected:
    // The grid is built with no query open, so each test chooses its columns and query afterwards.
    // The window is 900×420 unless a test resizes it.
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        window = std::make_unique<QWidget>();
        grid = new DataGrid("DBGridEh1", &dm.ADOQuery8, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(grid);
        window->resize(900, 420);
    }

    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QHeaderView *header() const { return grid->view()->horizontalHeader(); }

    // A click on the title of `column`, Ctrl held or not.
    void clickTitle(int column, Qt::KeyboardModifiers modifiers = {})
    {
        // Clicks the middle of the section as placed in the header viewport, so a scrolled header
        // still takes the click on the right title.
        const QPoint at(header()->sectionViewportPosition(column) + header()->sectionSize(column) / 2,
                        header()->height() / 2);
        QTest::mouseClick(header()->viewport(), Qt::LeftButton, modifiers, at);
    }

    // What the grid shows in a column, top to bottom.
    QStringList shown(int column) const
    {
        QStringList out;
        // Reads the view's model rather than the query, so it gives the rows in the order, and
        // within the window, that the view shows.
        const QAbstractItemModel *m = grid->view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, column).data().toString();
        return out;
    }

    QStringList shownTitles() const
    {
        QStringList out;
        const QAbstractItemModel *m = grid->view()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    void ledger(const QString &card, const QVariant &name, const QVariant &points, const QString &reason,
                const QString &date, const QString &time)
    {
        // Turns a value into an SQL literal: an invalid QVariant becomes null, a string is quoted,
        // and anything else is written by QVariant::toString().
        const auto lit = [](const QVariant &v) {
            if (!v.isValid())
                return QStringLiteral("null");
            if (v.typeId() == QMetaType::QString)
                return QStringLiteral("'%1'").arg(v.toString());
            return v.toString();
        };
        // The card number fills both 编号 and 会员卡号, and the handler is always 0001.
        run(QStringLiteral("insert into 流水记录 (编号,会员卡号,会员姓名,增减积分,增减原因,日期,时间,经手人) "
                           "values ('%1','%1',%2,%3,'%4','%5','%6','0001')")
                .arg(card, lit(name), lit(points), reason, date, time));
    }

    // Six postings: numbers that sort apart from their text (9, 10, 100),
    // a null and an empty name, equal dates for a second key.
    void sixPostings()
    {
        ledger("0001", QStringLiteral("张三"), 10, QStringLiteral("消费"), "2024-01-02", "9:05:03");
        ledger("0002", QStringLiteral("李四"), 9, QStringLiteral("消费"), "2024-01-01", "10:00:00");
        ledger("0003", QVariant(), 0.1, QStringLiteral("消费"), "2024-01-02", "08:00:00");
        ledger("0004", QStringLiteral("王五"), 0.2, QStringLiteral("兑换"), "2024-01-01", "23:59:59");
        ledger("0005", QStringLiteral(""), QVariant(), QStringLiteral("李四推荐"), "2024-01-02", "12:00:00");
        ledger("0006", QStringLiteral("Alice"), 100, QStringLiteral("消费"), "2024-01-01", "00:00:01");
    }

    // The ledger history's columns, in its order.
    void ledgerColumns()
    {
        // Footers stand under the first three columns only: a fixed text, a count and a sum of
        // points. The time column is shown with CellKind::Time.
        grid->setColumns({
            {.field = QStringLiteral("会员卡号"), .width = 90, .footer = ui::footerText(QStringLiteral("合计次数"), Qt::AlignRight)},
            {.field = QStringLiteral("会员姓名"), .footer = ui::footerCount()},
            {.field = QStringLiteral("增减积分"), .footer = ui::footerSum()},
            {.field = QStringLiteral("增减原因")},
            {.field = QStringLiteral("日期")},
            {.field = QStringLiteral("时间"), .kind = ui::CellKind::Time},
        });
    }

    void selectLedger(const QString &where = {})
    {
        // The where text is appended as given, so callers start it with a space.
        core::TDM1::select(dm.ADOQuery8, QStringLiteral("select * from 流水记录") + where);
    }

    ScriptedPrompts prompts;
    std::unique_ptr<QWidget> window;
    DataGrid *grid = nullptr;
};

enum Col { Card, Name, Points, Reason, Date, Time };

} // namespace

// ---------------------------------------------------------------------------
// Sorting by clicks on the column titles

TEST_F(GridTest, TitleClicksSortNumbersTextsAndSeveralKeys)
{
    sixPostings();
    ledgerColumns();
    // The tester checks every signal the grid model sends during the sorts below and stops the
    // test at the first broken rule.
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    selectLedger();
    show();
    ASSERT_EQ(shown(Card), QStringList({"0001", "0002", "0003", "0004", "0005", "0006"}));

    struct Step {
        const char *what;
        int column;
        Qt::KeyboardModifiers modifiers;
        QStringList cards;  // top to bottom
        QStringList titles; // of Card, Name, Points, Date
    };
    // Points 10, 9, 0.1, 0.2, null and 100 ascend as 0.1, 0.2, 9, 10, 100; as text, 10 and 100
    // would come before 9. Names ascend by code point: Alice, 张 U+5F20, 李 U+674E, 王 U+738B. With
    // Ctrl, the dates 2024-01-01 (0002, 0004, 0006) and 2024-01-02 (0001, 0003, 0005) are each
    // ordered by points: 0004, 0002, 0006, 0003, 0001, 0005.
    const Step steps[] = {
        {"numbers as numbers, the empty one last", Points, {},
         {"0003", "0004", "0002", "0001", "0006", "0005"},
         {"会员卡号", "会员姓名", "增减积分 ▲", "日期"}},
        {"a second click reverses, the empty one still last", Points, {},
         {"0006", "0001", "0002", "0004", "0003", "0005"},
         {"会员卡号", "会员姓名", "增减积分 ▼", "日期"}},
        {"texts by code point; null and empty text last", Name, {},
         {"0006", "0001", "0002", "0004", "0003", "0005"},
         {"会员卡号", "会员姓名 ▲", "增减积分", "日期"}},
        {"texts reversed; the empties stay last in query order", Name, {},
         {"0004", "0002", "0001", "0006", "0003", "0005"},
         {"会员卡号", "会员姓名 ▼", "增减积分", "日期"}},
        {"a plain click starts over with one key; equal dates keep the query order", Date, {},
         {"0002", "0004", "0006", "0001", "0003", "0005"},
         {"会员卡号", "会员姓名", "增减积分", "日期 ▲"}},
        {"Ctrl+click adds a second key", Points, Qt::ControlModifier,
         {"0004", "0002", "0006", "0003", "0001", "0005"},
         {"会员卡号", "会员姓名", "增减积分 ▲2", "日期 ▲1"}},
        {"Ctrl+click on a key reverses that key alone", Points, Qt::ControlModifier,
         {"0006", "0002", "0004", "0001", "0003", "0005"},
         {"会员卡号", "会员姓名", "增减积分 ▼2", "日期 ▲1"}},
        {"Ctrl+click reverses the first key, the second stays", Date, Qt::ControlModifier,
         {"0001", "0003", "0005", "0006", "0002", "0004"},
         {"会员卡号", "会员姓名", "增减积分 ▼2", "日期 ▼1"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        clickTitle(s.column, s.modifiers);
        EXPECT_EQ(shown(Card), s.cards);
        const QStringList t = shownTitles();
        // Only the titles of Card, Name, Points and Date are compared. The ▲/▼ marks with a key's
        // rank appear in the view's header, while grid->titles() keeps the plain names.
        EXPECT_EQ(QStringList({t[Card], t[Name], t[Points], t[Date]}), s.titles);
    }
    // Sorting ran no query: the query still holds its rows in its own order.
    EXPECT_EQ(dm.ADOQuery8.recordCount(), 6);
    EXPECT_EQ(grid->titles(), QStringList({"会员卡号", "会员姓名", "增减积分", "增减原因", "日期", "时间"}));
}

TEST_F(GridTest, SortIsKeptWhenTheQueryIsReopened)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    show();
    // Two clicks sort points descending, so 0006 with 100 is on top.
    clickTitle(Points);
    clickTitle(Points);
    ASSERT_EQ(shown(Card).first(), QStringLiteral("0006"));

    ledger("0007", QStringLiteral("钱七"), 50, QStringLiteral("消费"), "2024-01-03", "10:00:00");
    // The new query leaves out 0006 and adds 0007 with 50 points. The kept descending sort puts
    // 0007 first, ahead of 0001 with 10.
    selectLedger(QStringLiteral(" where 会员卡号<>'0006'"));
    EXPECT_EQ(shown(Card), QStringList({"0007", "0001", "0002", "0004", "0003", "0005"}));
    EXPECT_EQ(shownTitles()[Points], QStringLiteral("增减积分 ▼"));
}

// A long list shows its first rows at once and takes the rest in the
// background: the rows that arrive later join the sort and the footer.
TEST_F(GridTest, RowsArrivingLaterJoinTheSortAndTheFooter)
{
    // Enough rows that the reader is still at work when the first ones show,
    // however quick the machine: points 0..999, in no order.
    constexpr int kRows = 100000;
    // 37 and 1000 share no factor, so every 1000 consecutive rows give each point from 0 to 999
    // once. 100000 rows thus hold each value 100 times, in a scattered order.
    run(QStringLiteral("insert into 流水记录 (编号,会员卡号,增减积分,日期) "
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                       "select printf('B%06d', i), printf('B%06d', i), i * 37 % 1000, '2024-01-01' from n")
            .arg(kRows));
    ledgerColumns();
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    show();
    selectLedger();
    // The first rows show before the reader is done, which lets the sort and the click below
    // happen while rows are still arriving.
    ASSERT_FALSE(dm.ADOQuery8.isComplete()) << "the rest is still to come";
    ASSERT_LT(grid->view()->model()->rowCount(), kRows);
    clickTitle(Points);
    input::click(grid->view(), grid->view()->model()->index(0, Card));
    // The query row of the clicked record, taken before the rest arrives. The same record must
    // still be current after rows have been merged around it.
    const int picked = grid->currentQueryRow();
    const QString pickedCard = shown(Card)[grid->view()->currentIndex().row()];

    ASSERT_TRUE(processUntil([&] { return dm.ADOQuery8.isComplete(); }));
    const QStringList points = shown(Points);
    ASSERT_EQ(points.size(), kRows);
    bool ascending = true;
    for (int r = 1; r < kRows && ascending; ++r)
        ascending = points[r - 1].toInt() <= points[r].toInt();
    EXPECT_TRUE(ascending);
    qint64 sum = 0;
    for (int i = 1; i <= kRows; ++i)
        sum += i * 37 % 1000;
    // With every row in, the count is 100000 and the sum is 100 × (0 + … + 999) = 100 × 499500 =
    // 49950000.
    EXPECT_EQ(grid->footer()->cellText(Name), QString::number(kRows));
    EXPECT_EQ(grid->footer()->cellText(Points), QString::number(sum));
    EXPECT_EQ(grid->currentQueryRow(), picked) << "the current row stays on its record";
    EXPECT_EQ(shown(Card)[grid->view()->currentIndex().row()], pickedCard);
}

// A list too long to hold: the footer gives the engine's count and sum, a
// click on a title sorts by the engine (both ways), and an export still
// reads every row.
TEST_F(GridTest, ALongListIsSortedAndSummedByTheEngine)
{
    constexpr int kRows = 5000;
    run(QStringLiteral("insert into 流水记录 (编号,会员卡号,增减积分,日期) "
                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                       "select printf('B%06d', i), printf('B%06d', i), i * 37 % 1000, '2024-01-01' from n")
            .arg(kRows));
    // Lowers the rows a query holds to 400 for this test only, so 5000 rows make the query
    // windowed. The destructor restores the old value even when an assertion returns early.
    struct Hold {
        int before = core::Query::holdRows();
        Hold() { core::Query::setHoldRows(400); }
        ~Hold() { core::Query::setHoldRows(before); }
    } hold;
    ledgerColumns();
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    show();
    selectLedger();
    ASSERT_TRUE(processUntil([&] { return dm.ADOQuery8.isComplete(); }));
    if (testdb::serverMode())
        GTEST_SKIP() << "a server's result is held whole";
    ASSERT_TRUE(dm.ADOQuery8.isWindowed());
    qint64 sum = 0;
    for (int i = 1; i <= kRows; ++i)
        sum += i * 37 % 1000;
    // Five cycles of 0..999 give 5 × 499500 = 2497500. The footer is checked after the load and
    // after each sort.
    const auto footerRight = [&] {
        EXPECT_EQ(grid->footer()->cellText(Name), QString::number(kRows));
        EXPECT_EQ(grid->footer()->cellText(Points), QString::number(sum));
    };
    footerRight();
    QStringList cards = shown(Card);
    ASSERT_EQ(cards.size(), kRows);
    EXPECT_EQ(cards.first(), QStringLiteral("B000001"));
    EXPECT_EQ(cards.last(), QStringLiteral("B005000"));

    // The first click sorts ascending and the second descending. Each sort goes back to the
    // engine, so the loop waits for the query to complete again and checks it is still windowed.
    for (const bool ascending : {true, false}) {
        clickTitle(Points);
        ASSERT_TRUE(processUntil([&] { return dm.ADOQuery8.isComplete(); }));
        EXPECT_TRUE(dm.ADOQuery8.isWindowed());
        EXPECT_TRUE(shownTitles()[Points].endsWith(ascending ? QStringLiteral("▲") : QStringLiteral("▼")));
        const QStringList points = shown(Points);
        ASSERT_EQ(points.size(), kRows);
        bool ordered = true;
        for (int r = 1; r < kRows && ordered; ++r)
            ordered = ascending ? points[r - 1].toInt() <= points[r].toInt() : points[r - 1].toInt() >= points[r].toInt();
        EXPECT_TRUE(ordered) << (ascending ? "ascending" : "descending");
        footerRight();
    }
    // Reads through the grid rather than the view. Sorted and deduplicated, 5000 distinct cards
    // show that the engine's sorts lost or repeated no row.
    grid->fetchAll();
    QStringList all;
    for (int r = 0; r < grid->rowCount(); ++r)
        all << grid->text(r, Card);
    all.sort();
    all.removeDuplicates();
    EXPECT_EQ(all.size(), kRows);
}

// A list longer than the view is told of: the view holds a window of its
// rows, the grid's own bar covers them all, and keys, the bar and find reach
// every row with the current row kept on its record.
TEST_F(GridTest, AListLongerThanTheViewsWindowIsReachedWhole)
{
    constexpr int kRows = 600, kWindow = 100;
    // Cards C0000 to C0599 with points equal to their number, so sorting by points orders the same
    // as sorting by card.
    run(QStringLiteral("insert into 流水记录 (编号,会员卡号,增减积分,日期) "
                       "with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                       "select printf('C%04d', i), printf('C%04d', i), i, '2024-01-01' from n")
            .arg(kRows - 1));
    // Caps the view's window at 100 rows for this test, restored on exit like Hold above.
    struct Window {
        int before = ui::RowWindow::capacity();
        Window() { ui::RowWindow::setCapacity(kWindow); }
        ~Window() { ui::RowWindow::setCapacity(before); }
    } small;
    ledgerColumns();
    QTableView *view = grid->view();
    QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    show();
    selectLedger();
    grid->fetchAll();
    ASSERT_EQ(grid->rowCount(), kRows);
    // The view's model holds only a window of 100 rows, while the grid counts all 600.
    EXPECT_EQ(view->model()->rowCount(), kWindow);
    auto *bar = grid->findChild<QScrollBar *>(QStringLiteral("GridRows"));
    ASSERT_TRUE(bar && bar->isVisible());
    const int page = bar->pageStep();
    ASSERT_GT(page, 3);
    // The bar's value is the top row, so its maximum is the top of the last full page: 600 − page.
    EXPECT_EQ(bar->maximum(), kRows - page);

    // The card of the current row, read through the query as a window does.
    const auto currentCard = [&] {
        const int row = grid->currentQueryRow();
        if (row < 0)
            return QString();
        dm.ADOQuery8.moveTo(row);
        return dm.ADOQuery8.asString(QStringLiteral("会员卡号"));
    };
    // Zero-padded to four digits, so card(150) is C0150 and string comparison orders cards as
    // numbers; the EXPECT_GT after Page Down relies on this.
    const auto card = [](int i) { return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')); };
    const auto inSight = [&] {
        const QRect r = view->visualRect(view->currentIndex());
        return view->currentIndex().isValid() && view->viewport()->rect().contains(r.center());
    };
    // The record at the view's top-left pixel, read in the Card column.
    const auto topCard = [&] { return view->indexAt(QPoint(2, 2)).siblingAtColumn(Card).data().toString(); };

    input::click(view, view->model()->index(0, Card));
    // 150 Down keys leave the first 100-row window, so the grid must move its window to keep C0150
    // current.
    for (int i = 0; i < 150; ++i)
        input::key(Qt::Key_Down);
    EXPECT_EQ(currentCard(), card(150));
    EXPECT_TRUE(inSight());
    EXPECT_EQ(bar->value() + view->viewport()->height() / 20 > 150, true);
    input::key(Qt::Key_PageDown);
    const QString afterPage = currentCard();
    EXPECT_GT(afterPage, card(150 + page / 2));
    EXPECT_TRUE(inSight());
    input::key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(currentCard(), card(kRows - 1));
    EXPECT_TRUE(inSight());
    EXPECT_EQ(bar->value(), bar->maximum());
    for (int i = 0; i < 3; ++i)
        input::key(Qt::Key_Up);
    EXPECT_EQ(currentCard(), card(kRows - 4));
    input::key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(currentCard(), card(0));
    EXPECT_EQ(bar->value(), 0);

    // Clicks below the bar's handle page down through every row; the current
    // row stays put while out of sight, and is there again on the way back.
    // Between the handle and the arrows at the ends.
    const QPoint below(bar->width() / 2, bar->height() - bar->width() - 4), above(bar->width() / 2, bar->width() + 4);
    // Each click moves the top down one page, up to the last full page. Scrolling leaves the
    // current row on C0000.
    for (int top = page; top < kRows - page; top += page) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, below);
        EXPECT_EQ(topCard(), card(top)) << top;
    }
    EXPECT_EQ(currentCard(), card(0));
    EXPECT_FALSE(inSight());
    // Clicks above the handle until the bar reaches 0, at most 600 times, so a bar that does not
    // move cannot loop forever.
    for (int i = 0; i < kRows && bar->value() > 0; ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, above);
    EXPECT_EQ(topCard(), card(0));
    EXPECT_EQ(currentCard(), card(0));
    EXPECT_TRUE(inSight());

    // Find reaches a row far past the window.
    prompts.dialog([&](QDialog *d) {
        d->show();
        QApplication::setActiveWindow(d);
        input::type(card(271));
        input::key(Qt::Key_Return);
        return int(QDialog::Rejected);
    });
    input::key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(currentCard(), card(271));
    EXPECT_TRUE(inSight());

    // A sort of the rows held keeps the current row on its record.
    clickTitle(Points);
    clickTitle(Points); // descending: C0299 first
    // Sorting descending by points keeps C0271 current. Ctrl+Home then reaches C0599, the highest
    // points, both as the current row and at the top.
    EXPECT_EQ(currentCard(), card(271));
    input::key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(currentCard(), card(kRows - 1));
    EXPECT_EQ(topCard(), card(kRows - 1));
}

TEST_F(GridTest, CurrentRowIsTheQueryRowOfTheRecordShown)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    show();
    clickTitle(Points); // 0003 0004 0002 0001 0006 0005
    QTableView *view = grid->view();
    input::click(view, view->model()->index(1, Name));
    ASSERT_EQ(shown(Card)[1], QStringLiteral("0004"));
    const int row = grid->currentQueryRow();
    ASSERT_GE(row, 0);
    dm.ADOQuery8.moveTo(row);
    EXPECT_EQ(dm.ADOQuery8.asString(QStringLiteral("会员卡号")), QStringLiteral("0004"));

    // The current row stays on its record through a sort.
    clickTitle(Card);
    // Sorting by card ascending puts 0004 at row 3, after 0001, 0002 and 0003. Its query row is
    // unchanged and one row is still selected.
    EXPECT_EQ(grid->currentQueryRow(), row);
    EXPECT_EQ(view->currentIndex().row(), 3);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
}

// ---------------------------------------------------------------------------
// Columns, cells, footer

TEST_F(GridTest, ShowsDeclaredColumnsInOrderWithTitlesWhateverTheQueryHolds)
{
    // 不在结果里 matches no field of the query; the column stays, with empty cells, rather than being
    // dropped.
    grid->setColumns({
        {.field = QStringLiteral("日期"), .width = 77},
        {.field = QStringLiteral("兑换礼品"), .title = QStringLiteral("兑换项目")},
        {.field = QStringLiteral("不在结果里")},
        {.field = QStringLiteral("会员卡号")},
    });
    show();
    // Closed query: the titles stand, no rows.
    EXPECT_EQ(shownTitles(), QStringList({"日期", "兑换项目", "不在结果里", "会员卡号"}));
    EXPECT_EQ(grid->view()->model()->rowCount(), 0);

    ledger("0001", QStringLiteral("张三"), 10, QStringLiteral("消费"), "2024-01-02", "9:05:03");
    run(QStringLiteral("update 流水记录 set 兑换礼品='毛巾'"));
    selectLedger();
    EXPECT_EQ(shownTitles(), QStringList({"日期", "兑换项目", "不在结果里", "会员卡号"}));
    EXPECT_EQ(shown(0), QStringList{"2024-01-02"});
    EXPECT_EQ(shown(1), QStringList{"毛巾"});
    EXPECT_EQ(shown(2), QStringList{""});
    EXPECT_EQ(shown(3), QStringList{"0001"});
    EXPECT_EQ(grid->view()->columnWidth(0), 77);

    // A query of other columns altogether.
    core::TDM1::select(dm.ADOQuery8, QStringLiteral("select 会员卡号 from 流水记录"));
    EXPECT_EQ(shown(0), QStringList{""});
    EXPECT_EQ(shown(3), QStringList{"0001"});

    // A width the operator dragged survives a new query.
    const int edge = header()->sectionViewportPosition(0) + header()->sectionSize(0) - 1;
    const int y = header()->height() / 2;
    QTest::mousePress(header()->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header()->viewport(), QPoint(edge + 40, y));
    QTest::mouseRelease(header()->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
    const int dragged = grid->view()->columnWidth(0);
    ASSERT_NE(dragged, 77);
    selectLedger();
    EXPECT_EQ(grid->view()->columnWidth(0), dragged);
}

TEST_F(GridTest, CellsShowNumbersTimesAndDatesAsTheProgramWritesThem)
{
    // 12.5, −3 and 0.1 must show without trailing zeros. The first time lacks a leading zero, and
    // the third is a full date-time of which only the time is shown.
    ledger("0001", QStringLiteral("张三"), 12.5, QStringLiteral("消费"), "2024-01-02", "9:05:03");
    ledger("0002", QStringLiteral("李四"), -3, QStringLiteral("消费"), "2024-12-31", "23:59:59");
    ledger("0003", QStringLiteral("王五"), 0.1, QStringLiteral("消费"), "2024-02-29", "2024-02-29 07:08:09");
    ledgerColumns();
    selectLedger();
    show();
    EXPECT_EQ(shown(Points), QStringList({"12.5", "-3", "0.1"}));
    EXPECT_EQ(shown(Time), QStringList({"09:05:03", "23:59:59", "07:08:09"}));
    EXPECT_EQ(shown(Date), QStringList({"2024-01-02", "2024-12-31", "2024-02-29"}));
    // Every cell, text or number, is centred.
    for (int c = Card; c <= Time; ++c)
        EXPECT_EQ(grid->view()->model()->index(0, c).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter)) << c;
    // A card such as 0001 counts as text, although it looks numeric.
    EXPECT_TRUE(grid->isNumber(0, Points));
    EXPECT_DOUBLE_EQ(grid->number(0, Points), 12.5);
    EXPECT_FALSE(grid->isNumber(0, Card));
}

TEST_F(GridTest, IsAReadOnlyListOfWholeRows)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    show();
    QTableView *view = grid->view();
    EXPECT_EQ(view->toolTip(), QStringLiteral("单击列头可实现排序"));
    // A double-click, typing and F2 are each ways a QTableView can open an editor. The focus
    // staying on the view shows that none opened.
    input::doubleClick(view, view->model()->index(2, Name));
    input::type(QStringLiteral("x"));
    input::key(Qt::Key_F2);
    EXPECT_EQ(input::focused(), view) << "no cell editor opened";
    EXPECT_EQ(shown(Card)[2], QStringLiteral("0003"));
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 2);
    // Six columns make six selected indexes for one selected row.
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 6) << "the whole row is selected";
    input::click(view, view->model()->index(4, Card));
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), 4);
}

TEST_F(GridTest, FooterFollowsEveryQuery)
{
    sixPostings();
    ledgerColumns();
    show();
    ui::GridFooter *footer = grid->footer();
    ASSERT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->cellText(Card), QStringLiteral("合计次数"));

    struct Case {
        const char *where;
        QString count, sum;
    };
    // The sum leaves out the null points of 0005: 10 + 9 + 0.1 + 0.2 + 100 = 119.3, and 0005 alone
    // sums to 0. The count includes the null and empty names, so it counts rows, not values.
    const Case cases[] = {
        {"", "6", "119.3"},
        {" where 会员卡号 in ('0003','0004')", "2", "0.3"}, // 0.1 + 0.2
        {" where 会员卡号='0005'", "1", "0"},
        {" where 1=0", "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        selectLedger(QString::fromUtf8(c.where));
        EXPECT_EQ(footer->cellText(Name), c.count);
        EXPECT_EQ(footer->cellText(Points), c.sum);
        // A column declared without a footer shows an empty footer cell.
        EXPECT_EQ(footer->cellText(Reason), QString());
    }
    // Sorting changes no figure.
    selectLedger();
    clickTitle(Points);
    EXPECT_EQ(footer->cellText(Name), QStringLiteral("6"));
    EXPECT_EQ(footer->cellText(Points), QStringLiteral("119.3"));
    // Closing the query brings the count to 0 without a new select.
    dm.ADOQuery8.close();
    EXPECT_EQ(footer->cellText(Name), QStringLiteral("0"));
}

TEST_F(GridTest, FooterCellsStayUnderTheirColumns)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    // 300 pixels cannot hold the six columns, so the last check has a horizontal scroll to follow.
    window->resize(300, 300); // narrower than the columns: a horizontal scroll bar
    show();
    QTableView *view = grid->view();
    ui::GridFooter *footer = grid->footer();
    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        for (int c = Card; c <= Time; ++c) {
            const QRect cell = view->visualRect(view->model()->index(0, c));
            // Both left edges are mapped into the grid's coordinates before they are compared.
            const QPoint cellLeft = view->viewport()->mapTo(grid, cell.topLeft());
            const QPoint footLeft = footer->mapTo(grid, footer->cellRect(c).topLeft());
            EXPECT_EQ(footLeft.x(), cellLeft.x()) << c;
        }
        EXPECT_GT(footer->mapTo(grid, QPoint(0, 0)).y(), view->viewport()->mapTo(grid, QPoint(0, 0)).y())
            << "the footer stands under the rows";
    };
    check("as laid out");
    header()->resizeSection(Card, 160);
    check("after a column was widened");
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    ASSERT_GT(view->horizontalScrollBar()->value(), 0);
    check("scrolled to the right");
}

// A screen reader walking down from the window finds the footer and in it
// one text per cell that shows something, named by the figure shown and
// described by the column's title, each over its column; the names follow
// the rows the grid holds.
TEST_F(GridTest, FooterFiguresReachAssistiveTools)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    show();
    // Depth-first search from the window's accessible interface for the first node with the Footer
    // role; null children are passed over.
    std::function<QAccessibleInterface *(QAccessibleInterface *)> findFooter = [&](QAccessibleInterface *i) {
        if (i->role() == QAccessible::Footer)
            return i;
        for (int c = 0; c < i->childCount(); ++c) {
            QAccessibleInterface *child = i->child(c);
            if (QAccessibleInterface *f = child ? findFooter(child) : nullptr)
                return f;
        }
        return static_cast<QAccessibleInterface *>(nullptr);
    };
    QAccessibleInterface *footer = findFooter(QAccessible::queryAccessibleInterface(window.get()));
    ASSERT_TRUE(footer);
    const auto cells = [&](QAccessible::Text t) {
        QStringList out;
        for (int c = 0; c < footer->childCount(); ++c) {
            QAccessibleInterface *cell = footer->child(c);
            EXPECT_EQ(cell->role(), QAccessible::StaticText);
            EXPECT_EQ(cell->parent(), footer);
            EXPECT_EQ(footer->indexOfChild(cell), c);
            out << cell->text(t);
        }
        return out;
    };
    // Only the three columns with footers have cells, each described by its column's title.
    EXPECT_EQ(cells(QAccessible::Description), QStringList({"会员卡号", "会员姓名", "增减积分"}));

    const struct {
        const char *where;
        QStringList names;
    } cases[] = {
        {"", {"合计次数", "6", "119.3"}},
        {" where 会员卡号 in ('0003','0004')", {"合计次数", "2", "0.3"}},
        {" where 1=0", {"合计次数", "0", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        selectLedger(QString::fromUtf8(c.where));
        EXPECT_EQ(cells(QAccessible::Name), c.names);
    }

    const int columns[] = {Card, Name, Points};
    for (int i = 0; i < 3; ++i) {
        // A cell's rect is in screen coordinates, so the title's left edge is mapped to global
        // before comparing. childAt at the centre must return that same cell.
        const QRect r = footer->child(i)->rect();
        const QPoint titleLeft(header()->sectionViewportPosition(columns[i]), 0);
        EXPECT_EQ(r.left(), header()->viewport()->mapToGlobal(titleLeft).x()) << i;
        EXPECT_EQ(r.width(), header()->sectionSize(columns[i])) << i;
        EXPECT_EQ(footer->childAt(r.center().x(), r.center().y()), footer->child(i)) << i;
    }
}

// ---------------------------------------------------------------------------
// Find dialog (Ctrl+F)

TEST_F(GridTest, FindDialogMovesTheCurrentRow)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    show();
    // The click makes 0001 at the top current, and the search starts from there.
    input::click(grid->view(), grid->view()->model()->index(0, Card));
    ASSERT_EQ(input::focused(), grid->view());

    QStringList foundCards;
    prompts.dialog([&](QDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("查找"));
        d->show();
        QApplication::setActiveWindow(d);
        auto *text = d->findChild<QLineEdit *>(QStringLiteral("findText"));
        EXPECT_EQ(input::focused(), text);
        input::type(QStringLiteral("李"));
        // Searching every column for 李 from 0001 finds 李四 in 0002, then the reason 李四推荐 in 0005,
        // then wraps back to 0002.
        for (int i = 0; i < 3; ++i) {
            input::key(Qt::Key_Return); // finds the next
            foundCards << grid->view()->model()->index(grid->view()->currentIndex().row(), Card).data().toString();
        }
        // Only the current column: the name column, so the reason "李四推荐" is passed over.
        QTest::mouseClick(d->findChild<QCheckBox *>(QStringLiteral("findCurrentColumn")), Qt::LeftButton);
        // The click puts the focus back in the text box, so Return searches again. From 0002 the
        // only name with 李 is its own, so the search comes back to 0002.
        QTest::mouseClick(text, Qt::LeftButton);
        input::key(Qt::Key_Return);
        foundCards << grid->view()->model()->index(grid->view()->currentIndex().row(), Card).data().toString();

        // The not-found box is scripted inside the dialog script because it appears while the
        // dialog is still open.
        prompts.expect(QStringLiteral("没有找到“无此人”。"));
        input::retype(QStringLiteral("无此人"));
        input::key(Qt::Key_Return);
        return int(QDialog::Rejected);
    });
    input::key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(foundCards, QStringList({"0002", "0005", "0002", "0002"}));
    // 0002 is the second record of the query, query row 1.
    EXPECT_EQ(grid->currentQueryRow(), 1);
}

TEST_F(GridTest, FindFollowsTheSortedOrder)
{
    sixPostings();
    ledgerColumns();
    selectLedger();
    show();
    clickTitle(Points);
    clickTitle(Points); // 0006 0001 0002 0004 0003 0005
    input::click(grid->view(), grid->view()->model()->index(0, Card));
    prompts.dialog([&](QDialog *d) {
        d->show();
        QApplication::setActiveWindow(d);
        input::type(QStringLiteral("消费"));
        input::key(Qt::Key_Return);
        input::key(Qt::Key_Return);
        return int(QDialog::Rejected);
    });
    input::key(Qt::Key_F, Qt::ControlModifier);
    // The second "消费" after the top row in the order shown: 0001, then 0002.
    EXPECT_EQ(grid->view()->currentIndex().row(), 2);
    dm.ADOQuery8.moveTo(grid->currentQueryRow());
    EXPECT_EQ(dm.ADOQuery8.asString(QStringLiteral("会员卡号")), QStringLiteral("0002"));
}

// ---------------------------------------------------------------------------
// The grid model over sources that deliver rows in pieces

namespace {

// A result that arrives four rows at a time, as a long one may.
class Pieces : public QAbstractTableModel {
public:
    // Shows 4 rows at first and adds up to 4 more with each fetchMore().
    explicit Pieces(std::vector<double> values)
        : m_values(std::move(values))
    {
    }
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : m_shown; }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(m_values[size_t(i.row())]) : QVariant();
    }
    QVariant headerData(int, Qt::Orientation o, int role) const override
    {
        return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QStringLiteral("n")) : QVariant();
    }
    // More can be fetched only at the top level, until every value has been shown.
    bool canFetchMore(const QModelIndex &p) const override { return !p.isValid() && m_shown < int(m_values.size()); }
    void fetchMore(const QModelIndex &p) override
    {
        if (p.isValid())
            return;
        const int to = std::min(m_shown + 4, int(m_values.size()));
        beginInsertRows({}, m_shown, to - 1);
        m_shown = to;
        endInsertRows();
    }

private:
    std::vector<double> m_values;
    int m_shown = 4;
};

QStringList texts(const ui::GridModel &m, int column = 0)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.text(r, column);
    return out;
}

} // namespace

TEST(GridModel, SortingTakesEveryRowOfAResultThatArrivesInPieces)
{
    Pieces source({5, 3, 9, 1, 7, 2, 8, 6, 4, 10});
    ui::GridModel m(&source);
    m.setColumns({{.field = QStringLiteral("n"), .footer = ui::footerSum()}});
    // Before any fetch the model sees 4 rows, so the footer sums 5 + 3 + 9 + 1 = 18.
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_EQ(m.footerText(0), QStringLiteral("18"));

    // One more piece brings 7, 2, 8 and 6: 18 + 23 = 41, still in source order.
    m.fetchMore({}); // as a view scrolled to the bottom
    EXPECT_EQ(texts(m), QStringList({"5", "3", "9", "1", "7", "2", "8", "6"}));
    EXPECT_EQ(m.footerText(0), QStringLiteral("41"));

    // Sorting fetches the remaining rows first. Two clicks sort all ten values descending, their
    // sum is 55, and the top value 10 comes from source row 9.
    m.clickTitle(0, false);
    m.clickTitle(0, false);
    EXPECT_EQ(texts(m), QStringList({"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
    EXPECT_EQ(m.footerText(0), QStringLiteral("55"));
    EXPECT_EQ(m.sourceRow(0), 9);
}

TEST(GridModel, AppendedRowsAreMergedIntoTheSortAndTheFooter)
{
    QStandardItemModel source(0, 2);
    source.setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("金额")});
    const auto append = [&](const QString &name, const QVariant &amount) {
        auto *a = new QStandardItem(name);
        auto *b = new QStandardItem;
        b->setData(amount, Qt::EditRole);
        source.appendRow({a, b});
    };
    append(QStringLiteral("甲"), 2.0);
    append(QStringLiteral("乙"), 0.1);
    ui::GridModel m(&source);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setColumns({{.field = QStringLiteral("金额"), .footer = ui::footerSum()},
                  {.field = QStringLiteral("名称"), .footer = ui::footerCount()}});
    // Sorts by column 1, which holds 名称 because the declared columns put 金额 first.
    m.setSortKeys(QList<ui::SortKey>{{1, Qt::AscendingOrder}});
    ASSERT_EQ(texts(m, 1), QStringList({"乙", "甲"}));
    // A persistent index on 乙 follows it as rows are merged above it.
    QPersistentModelIndex yi = m.index(0, 1);

    append(QStringLiteral("丙"), 0.2);
    // An empty name and a null amount. The count becomes 5, counting the row with the empty name,
    // and the sum 2 + 0.1 + 0.2 + 5 = 7.3 leaves the null out.
    append(QString(), 5);
    append(QStringLiteral("丁"), QVariant());
    // 丁 U+4E01 < 丙 U+4E19 < 乙 U+4E59 < 甲 U+7532; the empty name last.
    EXPECT_EQ(texts(m, 1), QStringList({"丁", "丙", "乙", "甲", ""}));
    EXPECT_EQ(yi.row(), 2) << "a row shown keeps its record";
    EXPECT_EQ(m.footerText(1), QStringLiteral("5"));
    EXPECT_EQ(m.footerText(0), QStringLiteral("7.3"));

    // A row inserted in the middle of the source starts the order over.
    source.insertRow(0, {new QStandardItem(QStringLiteral("一")), new QStandardItem(QStringLiteral("1"))});
    // 一 is U+4E00, so it sorts before 丁, and the count grows to 6.
    EXPECT_EQ(texts(m, 1), QStringList({"一", "丁", "丙", "乙", "甲", ""}));
    EXPECT_EQ(m.footerText(1), QStringLiteral("6"));
}

// ---------------------------------------------------------------------------
// Print preview

namespace {

// Members with cards M001... and names 会员1...; `count` of them.
void addMembers(core::TDM1 &dm, int from, int to)
{
    QStringList values;
    for (int i = from; i <= to; ++i) {
        // Card and phone numbers use the zero-padded index, and the birth month is i % 12 + 1.
        // Member 1 is M0001, born 1980-02-15, with mobile 13900000001 and 10 points.
        values << QStringLiteral("('M%1','普通卡','会员%2','男','310000','1980-%3-15','%4-15','杭州市西湖区文三路%2号',"
                                 "'0571-8888%1','1390000%1',%5,'2024-01-01',0)")
                      .arg(i, 4, 10, QLatin1Char('0'))
                      .arg(i)
                      .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                      .arg(i % 12 + 1)
                      .arg(i * 10);
    }
    core::TDM1::execute(dm.ADOall,
                        QStringLiteral("insert into 会员卡信息 (会员卡号,卡类别,会员姓名,性别,邮编,会员生日,生日,地址,"
                                       "固定电话,手机,积分,起用日期,口头挂失标志) values ")
                            + values.join(u','));
}

QList<GridColumn> memberListColumns()
{
    return {
        {.field = QStringLiteral("会员卡号"), .width = 90, .footer = ui::footerText(QStringLiteral("合计数量"), Qt::AlignRight)},
        {.field = QStringLiteral("卡类别"), .width = 50, .footer = ui::footerCount()},
        {.field = QStringLiteral("会员姓名"), .width = 75},
        {.field = QStringLiteral("性别"), .width = 30},
        {.field = QStringLiteral("邮编"), .width = 80},
        {.field = QStringLiteral("会员生日"), .width = 80},
        {.field = QStringLiteral("积分"), .width = 60},
        {.field = QStringLiteral("地址"), .width = 150},
        {.field = QStringLiteral("固定电话"), .width = 75},
        {.field = QStringLiteral("起用日期"), .width = 90},
        {.field = QStringLiteral("手机"), .width = 95},
        {.field = QStringLiteral("口头挂失标志"), .title = QStringLiteral("挂失标志"), .width = 60},
    };
}

// The card numbers of the printed rows, top to bottom, page after page.
QStringList printedCards(const QStringList &lines)
{
    // A printed row begins with its card number and a space; the anchor keeps titles and page
    // texts out.
    static const QRegularExpression card(QStringLiteral("^(M\\d{4}) "));
    QStringList out;
    for (const QString &l : lines) {
        const auto m = card.match(l);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

int pagesOf(const DataGrid &grid, const ui::GridPrintOptions &o, const QString &pdf)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // paintGrid returns the number of pages it painted, here into a throwaway PDF.
    return ui::paintGrid(&printer, grid, o);
}

} // namespace

TEST_F(GridTest, MemberListPrintsEveryRowInTheOrderShownWithPageNumbers)
{
    grid->setColumns(memberListColumns());
    // &[page] and &[pages] are replaced by the page number and the page count.
    const ui::GridPrintOptions options{.pageHeader = QStringLiteral("会员档案"),
                                       .pageFooter = QStringLiteral("第&[page]页 共&[pages]页"),
                                       .fit = ui::GridPrintOptions::Fit::Contents};
    // As many members as take two pages with the fonts at hand.
    const QString probe = dir.filePath(QStringLiteral("probe.pdf"));
    int members = 0;
    // Adds ten members at a time and repaints until the list takes a second page, giving up at
    // 400. The ASSERT after the loop then requires exactly two pages.
    do {
        addMembers(dm, members + 1, members + 10);
        members += 10;
        core::TDM1::select(dm.ADOQuery8, QStringLiteral("select * from 会员卡信息"));
    } while (pagesOf(*grid, options, probe) < 2 && members < 400);
    ASSERT_EQ(pagesOf(*grid, options, probe), 2);
    show();
    clickTitle(6); // 积分
    // Points are i × 10, so descending points print M{members} first and M0001 last.
    clickTitle(6); // highest first, down to M0001

    // The preview is expected before printGrid, which hands its painter to the script instead of
    // showing a window.
    prompts.preview();
    ui::printGrid(window.get(), *grid, options);
    ASSERT_EQ(prompts.previews.size(), 1);
    const QString pdf = dir.filePath(QStringLiteral("members.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    const QStringList lines = printout::pdfText(pdf);
    EXPECT_EQ(lines.count(QStringLiteral("会员档案")), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("第1页 共2页")));
    EXPECT_TRUE(lines.contains(QStringLiteral("第2页 共2页")));
    EXPECT_LT(lines.indexOf(QStringLiteral("第1页 共2页")), lines.indexOf(QStringLiteral("第2页 共2页")));
    // Column titles repeat on each page, and the last column prints its declared title 挂失标志.
    EXPECT_EQ(lines.count(QStringLiteral("会员卡号 卡类别 会员姓名 性别 邮编 会员生日 积分 地址 固定电话 起用日期 手机 挂失标志")),
              2) << "titles on every page";

    QStringList expected;
    for (int i = members; i >= 1; --i)
        expected << QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(printedCards(lines), expected);
    const QString first = QStringLiteral("M%1 普通卡 会员%2 男 310000").arg(members, 4, 10, QLatin1Char('0')).arg(members);
    EXPECT_TRUE(lines.filter(first).size() == 1) << "a row reads as on screen";
}

TEST_F(GridTest, BirthdayListPrintsItsHeadingOnceWithoutPageTexts)
{
    grid->setColumns({
        {.field = QStringLiteral("会员卡号"), .width = 100},
        {.field = QStringLiteral("会员姓名"), .width = 100},
        {.field = QStringLiteral("会员生日"), .width = 100},
        {.field = QStringLiteral("固定电话"), .width = 120},
        {.field = QStringLiteral("手机"), .width = 130},
    });
    addMembers(dm, 1, 3);
    core::TDM1::select(dm.ADOQuery8, QStringLiteral("select * from 会员卡信息"));
    show();
    // Column 3 is 固定电话; hiding it in the view leaves four printed titles.
    grid->view()->setColumnHidden(3, true); // a hidden column is not printed

    prompts.preview();
    ui::printGrid(window.get(), *grid, {.heading = QStringLiteral("三日或五日后过生日的会员")});
    const QString pdf = dir.filePath(QStringLiteral("birthdays.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    const QStringList lines = printout::pdfText(pdf);
    ASSERT_GE(lines.size(), 5) << lines.join(u'\n').toStdString();
    // The heading stands first and only once. With no page header or footer set, no line contains
    // 页.
    EXPECT_EQ(lines[0], QStringLiteral("三日或五日后过生日的会员"));
    EXPECT_EQ(lines[1], QStringLiteral("会员卡号 会员姓名 会员生日 手机"));
    EXPECT_EQ(lines[2], QStringLiteral("M0001 会员1 1980-02-15 13900000001"));
    EXPECT_EQ(printedCards(lines), QStringList({"M0001", "M0002", "M0003"}));
    EXPECT_TRUE(lines.filter(QStringLiteral("页")).isEmpty());
}
