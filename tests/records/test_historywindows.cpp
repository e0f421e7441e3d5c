/*
 * Drives the ledger history window ("N39") and the card replacement history window ("N41") the way
 * a person would, then checks what they show. Each test seeds tables with exec, opens a window
 * through the main window and sets its controls by clicks and typing. It then searches with Return
 * or a button and reads the grid, its footer and database values through scalar. Any prompt a step
 * will raise has to be queued with prompts.expect before that step, along with the answer to give.
 * The fixture's helpers keep these steps short.
 */
#include "core/database.h"
#include "core/paths.h"
#include "core/sqlquote.h"
#include "records/historywindows.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"
#include "widgets/datagrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using ui::DataGrid;

namespace {

// Fixture for every test here; SetUp asserts that the program starts at the counter, so no test
// runs against a window that is not there.
class RecordsTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }
    // Opens a window by its entry name on the main window and returns its widget for the helpers
    // below.
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    template <typename T = QWidget>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    // Returns the first DataGrid below the widget, or null when there is none.
    static DataGrid *gridOf(QWidget *w) { return w->findChild<DataGrid *>(); }
    static void click(QWidget *w, const char *button) { QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton); }
    // A check box set as a person sets it: a click when it differs.
    static void setChecked(QWidget *w, const char *box, bool on)
    {
        auto *c = find<QCheckBox>(w, box);
        if (c->isChecked() != on)
            QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(6, c->height() / 2));
        // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
        // with that failure recorded.
        ASSERT_EQ(c->isChecked(), on) << box;
    }
    // A date typed into a date box over its whole text.
    static void typeDate(QWidget *w, const char *box, const QDate &date)
    {
        auto *d = find<QDateEdit>(w, box);
        d->setFocus();
        // Ctrl+A selects the whole text, so the typed date replaces it, e.g. kDay5 goes in as
        // "2026-12-05".
        input::key(Qt::Key_A, Qt::ControlModifier);
        input::type(date.toString(QStringLiteral("yyyy-MM-dd")));
        ASSERT_EQ(d->date(), date) << box;
    }
    static void typeField(QWidget *w, const QString &field)
    {
        // The field is typed into the combo box, not picked from its list, so a name that is not
        // offered can also be entered.
        find<QComboBox>(w, "ComboBox1")->setFocus();
        input::retype(field);
    }
    static int rows(DataGrid *g)
    {
        // Fetches every pending row first so the count includes rows not yet loaded.
        g->fetchAll();
        return g->rowCount();
    }
    static QStringList column(DataGrid *g, int c)
    {
        g->fetchAll(); // a big result may still be arriving
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->text(r, c);
        return out;
    }
};

// Bounds for the dated searches; kDay5 alone matches the two ledger rows of 2026-12-05.
const QDate kDay1(2026, 12, 1), kDay5(2026, 12, 5), kDay10(2026, 12, 10);

} // namespace

// The four ways to search, their footer figures following every search,
// a referrer's members, an empty value, and a field the table lacks.
TEST_F(RecordsTest, LedgerHistorySearchesAndItsFooterFollows)
{
    // 4001 and 4002 share referrer R1; 4003 has an empty name and no referrer.
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[引荐人卡号]) values "
                        "('4001','甲','R1'),('4002','乙','R1'),('4003','','')"));
    // Points are 10, 2.5, -20 and 0.2, so all four together sum to -7.3.
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间],[经手人]) values "
                        "('0000000001','4001','甲',10,'购物消费','2026-12-01','10:00:00','0001'),"
                        "('0000000002','4001','甲',2.5,'引荐会员','2026-12-05','11:00:00','0001'),"
                        "('0000000003','4002','乙',-20,'积分兑换','2026-12-10','12:00:00','0001'),"
                        "('0000000004','4003','',0.2,'生日','2026-12-05','13:05:09','0001')"));
    QWidget *w = open("N39");
    ASSERT_TRUE(qobject_cast<records::Txiangxijilu *>(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("会员积分增减历史记录"));
    DataGrid *g = gridOf(w);
    EXPECT_EQ(g->titles(), (QStringList{QStringLiteral("会员卡号"), QStringLiteral("会员姓名"), QStringLiteral("商品"),
                                        QStringLiteral("兑换项目"), QStringLiteral("增减积分"), QStringLiteral("增减原因"),
                                        QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("经手人")}));

    // One search per row: both check boxes, the field and value typed, the date range, the
    // expected card column, and the footer sum under 增减积分.
    const struct {
        bool allDates, allMembers;
        const char *field, *value;
        QDate from, to;
        QStringList cards;
        const char *sum;
    } cases[] = {
        {true, true, "会员卡号", "", {}, {}, {"4001", "4001", "4002", "4003"}, "-7.3"},
        {true, false, "会员卡号", "4001", {}, {}, {"4001", "4001"}, "12.5"},
        {false, true, "会员卡号", "", kDay5, kDay5, {"4001", "4003"}, "2.7"},
        {false, false, "会员卡号", "4001", kDay1, kDay5, {"4001", "4001"}, "12.5"},
        {false, true, "会员卡号", "", kDay10, kDay1, {}, "0"},
        {true, false, "会员姓名", "", {}, {}, {"4003"}, "0.2"},
        {true, false, "引荐人卡号", "R1", {}, {}, {"4001", "4001", "4002"}, "-7.5"},
        {true, false, "引荐人姓名", "", {}, {}, {}, "0"},
    };
    for (const auto &c : cases) {
        // Labels any failure with its case, e.g. "会员卡号=4001 dated".
        SCOPED_TRACE(std::string(c.field) + "=" + c.value + (c.allDates ? " all dates" : " dated"));
        setChecked(w, "CheckBox1", c.allDates);
        setChecked(w, "CheckBox2", c.allMembers);
        typeField(w, QString::fromUtf8(c.field));
        windows::typeInto(w, "Edit1", QString::fromUtf8(c.value));
        // The date boxes are typed only for dated searches; in the other cases from and to stay
        // unused.
        if (!c.allDates) {
            typeDate(w, "DateTimePicker1", c.from);
            typeDate(w, "DateTimePicker2", c.to);
        }
        find(w, "Edit1")->setFocus();
        // Return in Edit1 runs the search, the same as the query button.
        input::key(Qt::Key_Return); // as "查询"
        EXPECT_EQ(column(g, 0), c.cards);
        EXPECT_EQ(g->footer()->cellText(0), QStringLiteral("合计次数"));
        EXPECT_EQ(g->footer()->cellText(1), QString::number(c.cards.size()));
        // Footer cell 4 sits under 增减积分; e.g. referrer R1 gives 10+2.5-20 = -7.5, and the reversed
        // range kDay10..kDay1 matches nothing, so 0.
        EXPECT_EQ(g->footer()->cellText(4), QString::fromUtf8(c.sum));
        if (c.cards.size() == 4) {
            // Only the unfiltered case has four rows; row 3 is 4003, and column 7 (时间) must keep
            // its seconds, 13:05:09.
            EXPECT_EQ(g->text(3, 7), QStringLiteral("13:05:09"));
        }
    }

    // A field the ledger does not have: named in a box, the list empty.
    setChecked(w, "CheckBox1", true);
    setChecked(w, "CheckBox2", false);
    // A field name that is not one of the ledger's columns; the search must show the error prompt
    // quoting it and leave the list empty.
    typeField(w, QStringLiteral("积分 or 1=1"));
    prompts.expect(QStringLiteral("没有这个查询字段：'积分 or 1=1'！"));
    click(w, "BitBtn1");
    EXPECT_EQ(rows(g), 0);
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
}

// "删除记录" takes a posting back in one step: the row, its points and the
// consumption lines of its ledger number; a row another counter deleted
// meanwhile changes nothing.
TEST_F(RecordsTest, DeletingALedgerRowUndoesItsPosting)
{
    // Member 5001 starts at 100 points; two consumption lines belong to ledger 0000000001 and one
    // to 0000000002.
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('5001','丙',100)"));
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间]) values "
                        "('0000000001','5001','丙',12.5,'购物消费','2026-12-01','10:00:00'),"
                        "('0000000002','5001','丙',-20,'积分兑换','2026-12-02','10:00:00')"));
    exec(QStringLiteral("insert into 消费记录([编号],[会员卡号],[商品],[消费金额]) values "
                        "('0000000001','5001','洗剪吹',10),('0000000001','5001','护理',2.5),('0000000002','5001','x',1)"));
    QWidget *w = open("N39");
    DataGrid *g = gridOf(w);
    setChecked(w, "CheckBox1", true);
    setChecked(w, "CheckBox2", true);
    click(w, "BitBtn1");
    ASSERT_EQ(rows(g), 2);
    const QString question = QStringLiteral("确实删除该历史记录？该操作不可恢复！请谨慎操作！");

    // Row 0 is ledger 0000000001 (+12.5), shown by the footer reading -20 once it is gone.
    input::click(g->view(), g->view()->model()->index(0, 0));
    // Cancel must leave the points and both rows untouched.
    prompts.expect(question, ui::Cancel);
    click(w, "BitBtn2");
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息")), QStringLiteral("100"));
    EXPECT_EQ(rows(g), 2);

    prompts.expect(question, ui::Ok);
    prompts.expect(QStringLiteral("删除成功！如果是错误录入，请重新录入！"));
    click(w, "BitBtn2");
    // Undoing +12.5 gives 100 - 12.5 = 87.5.
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息")), QStringLiteral("87.5"));
    // Both consumption lines of 0000000001 are gone; the one of 0000000002 stays.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 消费记录 where 编号<>'0000000002'")), QStringLiteral("0"));
    EXPECT_EQ(rows(g), 1);
    EXPECT_EQ(g->footer()->cellText(4), QStringLiteral("-20"));

    // Another counter deletes the remaining row first.
    {
        // A second connection stands for another counter, opening the server or the database file
        // to match the test mode; it closes when the block ends.
        core::Database other;
        if (testdb::serverMode())
            other.openServer(testdb::testServer());
        else
            other.open(core::databasePath());
        other.exec(QStringLiteral("delete from 流水记录"));
    }
    // The grid still lists the row that was deleted through the other connection, so it can be
    // chosen and confirmed.
    input::click(g->view(), g->view()->model()->index(0, 0));
    prompts.expect(question, ui::Ok);
    prompts.expect(QStringLiteral("该记录已经不存在（可能已在另一台电脑上删除），没有删除任何数据！"));
    click(w, "BitBtn2");
    // Nothing changes: the points stay 87.5 and the single consumption line remains.
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息")), QStringLiteral("87.5"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 消费记录")), QStringLiteral("1"));
}

// With the highlight cleared by a Ctrl+click, "删除记录" has no row, as in an
// empty list: no question, nothing taken back.
TEST_F(RecordsTest, DeletingALedgerRowTakesOnlyTheHighlightedRow)
{
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分]) values ('5001','丙',100)"));
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间]) values "
                        "('0000000001','5001','丙',12.5,'购物消费','2026-12-01','10:00:00')"));
    QWidget *w = open("N39");
    DataGrid *g = gridOf(w);
    setChecked(w, "CheckBox1", true);
    setChecked(w, "CheckBox2", true);
    click(w, "BitBtn1");
    ASSERT_EQ(rows(g), 1);
    const QModelIndex row = g->view()->model()->index(0, 0);
    input::click(g->view(), row);
    // The Ctrl+click removes the row from the selection while the current index stays on row 0, as
    // the next two asserts check.
    QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, Qt::ControlModifier, g->view()->visualRect(row).center());
    ASSERT_EQ(g->view()->currentIndex().row(), 0);
    ASSERT_TRUE(g->view()->selectionModel()->selectedIndexes().isEmpty());
    click(w, "BitBtn2");
    // No prompt at all; on failure the texts of any prompts shown are printed.
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
    EXPECT_EQ(scalar(QStringLiteral("select 积分 from 会员卡信息")), QStringLiteral("100"));

    // Highlighted again by a second Ctrl+click, the row is the one asked about.
    QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, Qt::ControlModifier, g->view()->visualRect(row).center());
    // The row is selected again, so the question comes back; Cancel keeps it.
    prompts.expect(QStringLiteral("确实删除该历史记录？该操作不可恢复！请谨慎操作！"), ui::Cancel);
    click(w, "BitBtn2");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
}

TEST_F(RecordsTest, ReplacementHistoryFindsByEitherNumber)
{
    // A chain of two replacements, A→B then B→C, so card B appears once as a new number and once
    // as an old one.
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号],[会员姓名],[原有积分],[日期],[时间],[经手人]) values "
                        "('A','B','丁',5,'2026-12-01','09:00:00','0001'),('B','C','丁',5,'2026-12-02','09:00:00','0001')"));
    QWidget *w = open("N41");
    ASSERT_TRUE(qobject_cast<records::Tguashilishi *>(w));
    DataGrid *g = gridOf(w);
    // The window opens with an empty grid until BitBtn1 loads it.
    EXPECT_EQ(rows(g), 0); // nothing loaded yet
    click(w, "BitBtn1");
    EXPECT_EQ(rows(g), 2);
    // Searching B as 新卡号 finds A→B, whose old card is A; searching it as 旧卡号 finds B→C, whose new
    // card is C.
    const struct { const char *field, *card, *other; } cases[] = {{"新卡号", "B", "A"}, {"旧卡号", "B", "C"}};
    for (const auto &c : cases) {
        typeField(w, QString::fromUtf8(c.field));
        windows::typeInto(w, "Edit1", QString::fromUtf8(c.card));
        input::key(Qt::Key_Return);
        ASSERT_EQ(rows(g), 1) << c.field;
        // Column 0 holds the old card and column 1 the new one, so the check reads the number
        // opposite to the field searched.
        EXPECT_EQ(g->text(0, QByteArray(c.field) == "新卡号" ? 0 : 1), QString::fromUtf8(c.other));
    }
}

// The point windows and the member query open the histories they load.
TEST_F(RecordsTest, CardWindowsOpenTheHistoriesTheyLoad)
{
    exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣]) values ('金卡','1','100')"));
    exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分]) values ('6001','金卡','戊',3)"));
    // The ledger row of card 6002 must not show in the history opened for 6001.
    exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分]) values ('0000000001','6001',3),('0000000002','6002',1)"));
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号]) values ('6000','6001')"));
    QWidget *purchase = open("N35");
    windows::swipe(purchase, QStringLiteral("6001"));
    // BitBtn4 opens the ledger history for the card swiped into the purchase window, here 6001
    // with only its own row.
    click(purchase, "BitBtn4");
    QMdiSubWindow *active = mainWindow->mdiArea()->activeSubWindow();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->windowTitle(), QStringLiteral("会员积分增减详细记录"));
    ASSERT_TRUE(qobject_cast<records::Txiangxijilu *>(active->widget()));
    EXPECT_EQ(column(gridOf(active->widget()), 0), QStringList{QStringLiteral("6001")});

    // Swiping the replaced card 6000 asks whether to open the replacement history; Ok opens it,
    // showing the row whose new card (column 1) is 6001.
    prompts.expect(QStringLiteral("此卡已经更换，不能使用,需要打开换卡记录吗？"), ui::Ok);
    windows::swipe(purchase, QStringLiteral("6000"));
    active = mainWindow->mdiArea()->activeSubWindow();
    EXPECT_EQ(active->windowTitle(), QStringLiteral("换卡历史记录"));
    ASSERT_TRUE(qobject_cast<records::Tguashilishi *>(active->widget()));
    EXPECT_EQ(column(gridOf(active->widget()), 1), QStringList{QStringLiteral("6001")});
}
