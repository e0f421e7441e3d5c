#include "core/sqlquote.h"
#include "settings/redemptionwindows.h"
#include "settings/categorywindow.h"
#include "settings/productwindow.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"
#include "widgets/recordnavigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <functional>

using ui::RecordNavigator;
using settings::Tduihuanxiangmu;
using settings::Tyinjianjifen;
using settings::Tleibie;
using settings::Tshangpindangan;

namespace {

class TableWindowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    void close(QWidget *w)
    {
        w->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T = QLineEdit>
    static T *find(QWidget *w, const char *name)
    {
        return windows::control<T>(w, name);
    }
    static void click(QWidget *w, const char *button)
    {
        QTest::mouseClick(find<QPushButton>(w, button), Qt::LeftButton);
    }
    // A real click on a row of the list; a pending row is stored once the
    // click is through.
    static void clickRow(QWidget *w, int row)
    {
        auto *grid = find<QTableView>(w, "DBGridEh1");
        input::click(grid, grid->model()->index(row, 0));
        QCoreApplication::processEvents();
    }
    static QString cell(QWidget *w, int row, int column)
    {
        auto *grid = find<QTableView>(w, "DBGridEh1");
        return grid->model()->index(row, column).data().toString();
    }
    // A click on the option's round mark.
    static void pick(QRadioButton *option)
    {
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
        ASSERT_TRUE(option->isChecked());
    }
    static int rows(QWidget *w) { return find<QTableView>(w, "DBGridEh1")->model()->rowCount(); }
    // The list's row showing `text` first: the server keeps no order of its
    // own for a list loaded without one, and an edited row may move.
    static int rowShowing(QWidget *w, const QString &text)
    {
        for (int r = 0; r < rows(w); ++r)
            if (cell(w, r, 0) == text)
                return r;
        ADD_FAILURE() << "no row shows " << text.toStdString();
        return -1;
    }
    static RecordNavigator *nav(QWidget *w) { return w->findChild<RecordNavigator *>(); }
    static bool saveEnabled(QWidget *w) { return find<QPushButton>(w, "nbPost")->isEnabled(); }
    // Each row's cells as the program shows numbers, joined by `sep`: the
    // same text on either engine.
    QStringList stored(const QString &sql, QChar sep = u'/')
    {
        QStringList out;
        core::TDM1::select(dm->ADOall, sql);
        for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next()) {
            QStringList cells;
            for (int c = 0; c < dm->ADOall.columnCount(); ++c)
                cells << dm->ADOall.cellText(dm->ADOall.recNo(), c);
            out << cells.join(sep);
        }
        return out;
    }
};

} // namespace

// New and cancel leave nothing; typing starts an edit that moving to another
// row stores; a value the database refuses keeps the row pending with the
// engine's text shown; cancel shows the stored values again; a new row goes
// in with what was typed; the delete question answered either way.
TEST_F(TableWindowTest, CategoryListEditsThroughTheNavigator)
{
    exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('银卡',1,95,100)"));
    QWidget *w = open("N10");
    ASSERT_TRUE(qobject_cast<Tleibie *>(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("会员卡类别设置"));
    ASSERT_EQ(rows(w), 2);
    EXPECT_FALSE(saveEnabled(w));
    EXPECT_EQ(find(w, "DBEdit1")->text(), QStringLiteral("积分卡"));

    click(w, "nbInsert");
    EXPECT_EQ(rows(w), 3);
    EXPECT_EQ(cell(w, 2, 0), QString()); // appended at the end, current
    EXPECT_EQ(find<QTableView>(w, "DBGridEh1")->currentIndex().row(), 2);
    EXPECT_TRUE(find(w, "DBEdit1")->text().isEmpty());
    EXPECT_TRUE(saveEnabled(w));
    click(w, "nbCancel");
    EXPECT_EQ(rows(w), 2);
    EXPECT_FALSE(saveEnabled(w));
    EXPECT_EQ(find(w, "DBEdit1")->text(), QStringLiteral("积分卡"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 卡类别")), QStringLiteral("2"));

    // Typing starts the edit; another row stores it.
    windows::typeInto(w, "DBEdit2", QStringLiteral("2"));
    EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Editing);
    EXPECT_TRUE(saveEnabled(w));
    clickRow(w, 1);
    EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Browsing);
    EXPECT_FALSE(saveEnabled(w));
    EXPECT_EQ(scalar(QStringLiteral("select 积分比例 from 卡类别 where 卡类别='积分卡'")), QStringLiteral("2"));
    EXPECT_EQ(find(w, "DBEdit1")->text(), QStringLiteral("银卡"));
    EXPECT_EQ(find(w, "DBEdit3")->text(), QStringLiteral("95"));

    // Text in a number column: the engine refuses, the row stays pending.
    windows::typeInto(w, "DBEdit2", QStringLiteral("abc"));
    prompts.answer(ui::Ok);
    click(w, "nbPost");
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, ui::Icon::Error);
    const QString refusal = testdb::serverMode() ? QStringLiteral("invalid input syntax for type double precision")
                                                 : QStringLiteral("CHECK constraint failed");
    EXPECT_TRUE(prompts.shown[0].text.contains(refusal)) << prompts.shown[0].text.toStdString();
    EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Editing);
    EXPECT_TRUE(saveEnabled(w));
    EXPECT_EQ(find(w, "DBEdit2")->text(), QStringLiteral("abc"));
    // Moving away is refused the same way and keeps the row.
    prompts.answer(ui::Ok);
    clickRow(w, rowShowing(w, QStringLiteral("积分卡")));
    EXPECT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Editing);
    EXPECT_EQ(find(w, "DBEdit1")->text(), QStringLiteral("银卡"));
    click(w, "nbCancel");
    EXPECT_EQ(find(w, "DBEdit2")->text(), QStringLiteral("1"));
    EXPECT_FALSE(saveEnabled(w));
    EXPECT_EQ(scalar(QStringLiteral("select 积分比例 from 卡类别 where 卡类别='银卡'")), QStringLiteral("1"));

    // A new category as typed, a quote included; the threshold stays empty
    // while the switch is off.
    click(w, "nbInsert");
    EXPECT_EQ(input::focused(), find(w, "DBEdit1"));
    input::type(QStringLiteral("O'金卡"));
    input::key(Qt::Key_Return);
    input::type(QStringLiteral("0.5"));
    input::key(Qt::Key_Return);
    input::key(Qt::Key_Space); // 允许兑换礼品
    input::key(Qt::Key_Return);
    input::key(Qt::Key_Return);
    input::type(QStringLiteral("85"));
    click(w, "nbPost");
    EXPECT_TRUE(prompts.shown.size() == 2) << prompts.messageTexts().join(u'/').toStdString();
    EXPECT_EQ(stored(QStringLiteral("select 卡类别,积分比例,折扣,允许兑换礼品,允许返现金,"
                                    "case when 自动变卡下限 is null then 'null' end from 卡类别 where %1")
                         .arg(testdb::serverMode() ? QStringLiteral("卡类别='O''金卡'") : QStringLiteral("rowid=3"))),
              QStringList{QStringLiteral("O'金卡/0.5/85/-1/0/null")});
    EXPECT_EQ(rows(w), 3);
    EXPECT_EQ(find(w, "DBEdit1")->text(), QStringLiteral("O'金卡"));
    EXPECT_EQ(find<QTableView>(w, "DBGridEh1")->currentIndex().row(), 2);
    EXPECT_TRUE(find<QCheckBox>(w, "DBCheckBox1")->isChecked());

    // Delete: Cancel keeps it and shows nothing more; OK deletes the current row.
    prompts.expect(QStringLiteral("确实删除当前会员类别？该操作不可恢复！"), ui::Cancel);
    click(w, "nbDelete");
    EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("删除提示"));
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Question);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 卡类别")), QStringLiteral("3"));
    prompts.expect(QStringLiteral("确实删除当前会员类别？该操作不可恢复！"), ui::Ok);
    prompts.expect(QStringLiteral("删除当前会员类别成功！"));
    click(w, "nbDelete");
    EXPECT_EQ(stored(QStringLiteral("select 卡类别 from 卡类别 order by 卡类别")),
              QStringList({QStringLiteral("积分卡"), QStringLiteral("银卡")}));
    EXPECT_EQ(rows(w), 2);
}

// A Ctrl+click clears the highlight while the keyboard's row stays: the
// navigator then has no record, as in an empty list. "删除" deletes nothing,
// "修改" and typing start a new row rather than change the one left. A row
// being edited cannot lose its highlight.
TEST_F(TableWindowTest, NavigatorTakesOnlyTheHighlightedRow)
{
    exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('银卡',1,95,100)"));
    QWidget *w = open("N10");
    ASSERT_EQ(rows(w), 2);
    auto *grid = find<QTableView>(w, "DBGridEh1");
    const QString question = QStringLiteral("确实删除当前会员类别？该操作不可恢复！");
    const QString table = QStringLiteral("select 卡类别,积分比例 from 卡类别 order by 卡类别");
    const QStringList before = stored(table);
    const auto unhighlightSilver = [&] {
        const int silver = rowShowing(w, QStringLiteral("银卡"));
        clickRow(w, silver);
        ASSERT_EQ(find(w, "DBEdit1")->text(), QStringLiteral("银卡"));
        const QModelIndex at = grid->model()->index(silver, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->visualRect(at).center());
        ASSERT_EQ(grid->currentIndex().row(), silver);
        ASSERT_TRUE(grid->selectionModel()->selectedIndexes().isEmpty());
        EXPECT_TRUE(find(w, "DBEdit1")->text().isEmpty());
    };

    unhighlightSilver();
    prompts.expect(question, ui::Ok);
    prompts.expect(QStringLiteral("没有选中的记录，不能删除！"));
    click(w, "nbDelete");
    EXPECT_EQ(stored(table), before);
    EXPECT_EQ(rows(w), 2);

    const struct {
        const char *what;
        std::function<void()> start;
    } starts[] = {
        {"修改", [&] { click(w, "nbEdit"); }},
        {"typing", [&] { windows::typeInto(w, "DBEdit2", QStringLiteral("7")); }},
    };
    for (const auto &c : starts) {
        SCOPED_TRACE(c.what);
        unhighlightSilver();
        c.start();
        EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Inserting);
        EXPECT_EQ(rows(w), 3);
        click(w, "nbCancel");
        EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Browsing);
        EXPECT_EQ(stored(table), before);
    }

    // A row being edited keeps its highlight: it is the row "保存" writes.
    const int silver = rowShowing(w, QStringLiteral("银卡"));
    clickRow(w, silver);
    windows::typeInto(w, "DBEdit2", QStringLiteral("3"));
    ASSERT_EQ(nav(w)->state(), RecordNavigator::State::Editing);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(silver, 0)).center());
    QCoreApplication::processEvents();
    const QModelIndexList highlighted = grid->selectionModel()->selectedRows();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(highlighted[0].row(), silver);
    click(w, "nbPost");
    EXPECT_EQ(scalar(QStringLiteral("select 积分比例 from 卡类别 where 卡类别='银卡'")), QStringLiteral("3"));
}

// The switch as stored opens the window; "确定" writes it and opens or
// closes the threshold field, whose Enter step follows it; a missing row
// is reported rather than called a success.
TEST_F(TableWindowTest, CategorySwitchReadsWritesAndGuidesEnter)
{
    const struct {
        const char *what;
        const char *stored; // nullptr: no row
        bool on;
    } opening[] = {{"是", "是", true}, {"否", "否", false}, {"other text", "是 ", false}, {"missing row", nullptr, false}};
    for (const auto &c : opening) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("delete from 自动变卡"));
        if (c.stored)
            exec(QStringLiteral("insert into 自动变卡 values (%1)").arg(core::q(QString::fromUtf8(c.stored))));
        QWidget *w = open("N10");
        ASSERT_TRUE(w);
        EXPECT_EQ(find<QRadioButton>(w, "RadioButton1")->isChecked(), c.on);
        EXPECT_EQ(find<QRadioButton>(w, "RadioButton2")->isChecked(), !c.on);
        EXPECT_EQ(find(w, "DBEdit4")->isEnabled(), c.on);
        close(w);
    }

    // The row is missing still: "确定" stores nothing and says so.
    QWidget *w = open("N10");
    pick(find<QRadioButton>(w, "RadioButton1"));
    prompts.expect(QStringLiteral("自动变卡设置不存在，没有保存！"));
    click(w, "BitBtn1");
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 自动变卡")), QStringLiteral("0"));
    EXPECT_FALSE(find(w, "DBEdit4")->isEnabled());
    close(w);

    exec(QStringLiteral("insert into 自动变卡 values ('否')"));
    w = open("N10");
    const struct {
        const char *radio;
        const char *stored;
        bool open;
    } writes[] = {{"RadioButton1", "是", true}, {"RadioButton2", "否", false}};
    for (const auto &c : writes) {
        SCOPED_TRACE(c.radio);
        pick(find<QRadioButton>(w, c.radio));
        EXPECT_NE(find(w, "DBEdit4")->isEnabled(), c.open); // nothing before "确定"
        prompts.expect(QStringLiteral("修改成功！"));
        click(w, "BitBtn1");
        EXPECT_EQ(prompts.shown.last().caption, QStringLiteral("提示"));
        EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Information);
        EXPECT_EQ(scalar(QStringLiteral("select 自动变卡 from 自动变卡")), QString::fromUtf8(c.stored));
        EXPECT_EQ(find(w, "DBEdit4")->isEnabled(), c.open);

        // Enter from the name down the fields; past the discount only while the threshold is open.
        find(w, "DBEdit1")->setFocus();
        const char *order[] = {"DBEdit2", "DBCheckBox1", "DBCheckBox2", "DBEdit3"};
        for (const char *next : order) {
            input::key(Qt::Key_Return);
            EXPECT_EQ(input::focused()->objectName(), QString::fromLatin1(next));
        }
        input::key(Qt::Key_Return);
        EXPECT_EQ(input::focused()->objectName(), QString::fromLatin1(c.open ? "DBEdit4" : "DBEdit3"));
        input::key(Qt::Key_Return);
        EXPECT_EQ(input::focused()->objectName(), QString::fromLatin1(c.open ? "DBEdit4" : "DBEdit3"));
    }
    EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Browsing); // Enter alone edits nothing

    // The seven lines of help, blanks kept.
    EXPECT_EQ(find<QLabel>(w, "Label7")->text().split(u'\n'),
              QStringList({QStringLiteral("   说明："),
                           QStringLiteral("1、积分比例是指每消费多少元增加积分1分,积分的计算是四舍五"),
                           QStringLiteral("入、保留两位小数。"),
                           QStringLiteral("2、消费折扣率是指本类型卡消费的折扣，比如8折就填写“80”，"),
                           QStringLiteral("7.5折就填75，如果没有折扣就填100；   "),
                           QStringLiteral("3、卡类别自动改变积分底限是指积分达到多少后卡类别自动变成"),
                           QStringLiteral("当前的类别（设置了“卡类别根据积分自动改变”的前提下）。")}));
}

namespace {

class ProductTest : public TableWindowTest {
protected:
    void SetUp() override
    {
        TableWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        exec(QStringLiteral("insert into 商品档案([所属类别],[商品编号],[商品名称],[单位],[预设单价]) values "
                            "('饮料','A02','可乐50%装','瓶',3),('零食','A01','薯片_大','包',5),"
                            "('饮料','B01','雪碧','瓶',3.5),('零食','C01',null,'包',1)"));
    }
    QStringList names(QWidget *w)
    {
        QStringList out;
        for (int r = 0; r < rows(w); ++r)
            out << cell(w, r, 2);
        return out;
    }
    void searchFor(QWidget *w, const QString &field, const QString &value)
    {
        windows::typeInto(w, "ComboBox1", field);
        windows::typeInto(w, "Edit1", value);
        click(w, "BitBtn1");
    }
};

} // namespace

// Contains-searches match the operator's % and _ as typed; an empty value
// lists the rows that hold a value; "取消查找" orders by 编号.
TEST_F(ProductTest, SearchAndCancelSearch)
{
    QWidget *w = open("N46");
    ASSERT_TRUE(qobject_cast<Tshangpindangan *>(w));
    auto *fields = find<QComboBox>(w, "ComboBox1");
    QStringList items;
    for (int i = 0; i < fields->count(); ++i)
        items << fields->itemText(i);
    EXPECT_EQ(items, QStringList({QStringLiteral("商品编号"), QStringLiteral("所属类别"), QStringLiteral("商品名称")}));
    EXPECT_EQ(fields->currentText(), QStringLiteral("商品编号"));
    EXPECT_TRUE(find(w, "Edit1")->text().isEmpty());
    EXPECT_EQ(cell(w, 0, 0), QStringLiteral("零食")); // by 所属类别
    EXPECT_EQ(cell(w, 2, 0), QStringLiteral("饮料"));

    const struct {
        const char *field, *value;
        QStringList found;
    } searches[] = {
        {"商品名称", "%", {QStringLiteral("可乐50%装")}},
        {"商品名称", "_", {QStringLiteral("薯片_大")}},
        {"商品名称", "'", {}},
        {"商品名称", "", {QStringLiteral("可乐50%装"), QStringLiteral("薯片_大"), QStringLiteral("雪碧")}},
        {"商品编号", "0", {QStringLiteral("可乐50%装"), QStringLiteral("薯片_大"), QStringLiteral("雪碧"), QString()}},
        {"所属类别", "饮", {QStringLiteral("可乐50%装"), QStringLiteral("雪碧")}},
    };
    for (const auto &s : searches) {
        SCOPED_TRACE(std::string(s.field) + " " + s.value);
        searchFor(w, QString::fromUtf8(s.field), QString::fromUtf8(s.value));
        EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
        QStringList found = names(w), expected = s.found;
        found.sort();
        expected.sort();
        EXPECT_EQ(found, expected);
    }
    EXPECT_TRUE(dm->ADOQuery13.sql().startsWith(QStringLiteral("select * from 商品档案 where 所属类别 like ")));

    // A field list text that is no column is refused before any statement.
    prompts.expect(QStringLiteral("“价格”不是商品档案的字段，请从列表中选择查找的字段！"));
    searchFor(w, QStringLiteral("价格"), QStringLiteral("3"));
    EXPECT_EQ(rows(w), 2);

    click(w, "BitBtn2");
    EXPECT_EQ(names(w), QStringList({QStringLiteral("可乐50%装"), QStringLiteral("薯片_大"), QStringLiteral("雪碧"), QString()}));
}

// The category drop-down asks the catalogue each time it opens; a new
// product goes in at the current place with its texts as typed; Enter walks
// the fields; the export writes the list as shown.
TEST_F(ProductTest, CategoryDropDownNewProductAndExport)
{
    QWidget *w = open("N46");
    exec(QStringLiteral("insert into 商品档案([所属类别],[商品编号]) values ('日用','D01')"));
    auto *category = find<QComboBox>(w, "DBComboBox1");
    category->setFocus();
    const QString shown = category->currentText();
    input::key(Qt::Key_F4);
    QStringList entries;
    for (int i = 0; i < category->count(); ++i)
        entries << category->itemText(i);
    entries.sort();
    EXPECT_EQ(entries, QStringList({QStringLiteral("日用"), QStringLiteral("零食"), QStringLiteral("饮料")}));
    EXPECT_EQ(category->currentText(), shown);
    category->hidePopup();
    EXPECT_EQ(nav(w)->state(), RecordNavigator::State::Browsing);

    clickRow(w, 1);
    click(w, "nbInsert");
    EXPECT_EQ(rows(w), 5); // the list as loaded, and the new row
    EXPECT_EQ(find<QTableView>(w, "DBGridEh1")->currentIndex().row(), 1);
    EXPECT_EQ(input::focused(), category);
    input::type(QStringLiteral("日用"));
    const char *order[] = {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4"};
    const char *typed[] = {"E01", "Jo's 洗发水", "瓶", "12.5"};
    for (int i = 0; i < 4; ++i) {
        input::key(Qt::Key_Return);
        EXPECT_EQ(input::focused()->objectName(), QString::fromLatin1(order[i]));
        input::type(QString::fromUtf8(typed[i]));
    }
    input::key(Qt::Key_Return); // nothing in 预设单价
    EXPECT_EQ(input::focused()->objectName(), QStringLiteral("DBEdit4"));
    click(w, "nbPost");
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.messageTexts().join(u'/').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select 所属类别||'|'||商品名称||'|'||单位||'|'||预设单价 from 商品档案 where 商品编号='E01'")),
              QStringLiteral("日用|Jo's 洗发水|瓶|12.5"));
    EXPECT_EQ(find(w, "DBEdit2")->text(), QStringLiteral("Jo's 洗发水"));

    // The standard question; Cancel deletes nothing.
    prompts.expect(QStringLiteral("Delete record?"), ui::Cancel);
    click(w, "nbDelete");
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Question);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 商品档案")), QStringLiteral("6"));

    const QString base = dir.filePath(QStringLiteral("products"));
    prompts.save(base, 2);
    prompts.expect(QStringLiteral("导出数据成功！"));
    click(w, "BitBtn3");
    QFile f(base + QStringLiteral(".csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("预设单价")));
    EXPECT_TRUE(text.contains(QStringLiteral("Jo's 洗发水")));
    EXPECT_TRUE(text.contains(QStringLiteral("可乐50%装")));
}

// Items: Enter from the name to the points, the standard delete question.
// Referral: only digits can be typed; an empty box is refused; the one row
// is written even when it was missing.
TEST_F(TableWindowTest, RedemptionItemsAndReferralPoints)
{
    exec(QStringLiteral("insert into 兑换项目 values ('雨伞',200),('毛巾',50)"));
    QWidget *items = open("N17");
    ASSERT_TRUE(qobject_cast<Tduihuanxiangmu *>(items));
    EXPECT_EQ(cell(items, 0, 0), QStringLiteral("毛巾")); // by name
    windows::typeInto(items, "DBEdit1", QStringLiteral("大毛巾"));
    input::key(Qt::Key_Return);
    EXPECT_EQ(input::focused(), find(items, "DBEdit2"));
    input::retype(QStringLiteral("60"));
    clickRow(items, 1);
    EXPECT_EQ(stored(QStringLiteral("select 兑换项目,兑换积分 from 兑换项目 order by rowid"), u'='),
              QStringList({QStringLiteral("雨伞=200"), QStringLiteral("大毛巾=60")}));
    prompts.expect(QStringLiteral("Delete record?"), ui::Ok);
    click(items, "nbDelete");
    EXPECT_EQ(stored(QStringLiteral("select 兑换项目 from 兑换项目")), QStringList({QStringLiteral("大毛巾")}));
    close(items);

    // Closing with a pending row asks first: 取消 stays, 是 stores, 否 drops.
    items = open("N17");
    windows::typeInto(items, "DBEdit2", QStringLiteral("70"));
    prompts.expect(QStringLiteral("当前记录已修改，是否保存？"), ui::Cancel);
    click(items, "BitBtn1");
    EXPECT_EQ(mainWindow->mdiArea()->subWindowList().size(), 1);
    prompts.expect(QStringLiteral("当前记录已修改，是否保存？"), ui::Yes);
    click(items, "BitBtn1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mainWindow->mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select 兑换积分 from 兑换项目")), QStringLiteral("70"));
    items = open("N17");
    windows::typeInto(items, "DBEdit2", QStringLiteral("abc"));
    prompts.expect(QStringLiteral("当前记录已修改，是否保存？"), ui::No);
    click(items, "BitBtn1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mainWindow->mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select 兑换积分 from 兑换项目")), QStringLiteral("70"));

    QWidget *w = open("N44");
    ASSERT_TRUE(qobject_cast<Tyinjianjifen *>(w));
    EXPECT_EQ(find(w, "Edit1")->text(), QStringLiteral("0"));
    windows::typeInto(w, "Edit1", QStringLiteral("1a2.5-+"));
    EXPECT_EQ(find(w, "Edit1")->text(), QStringLiteral("125"));
    input::retype(QString());
    prompts.expect(QStringLiteral("请填写完整！"));
    click(w, "BitBtn1");
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
    EXPECT_EQ(scalar(QStringLiteral("select 引荐积分 from 引荐积分")), QStringLiteral("0"));
    windows::typeInto(w, "Edit1", QStringLiteral("125"));
    prompts.expect(QStringLiteral("修改成功！"));
    click(w, "BitBtn1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scalar(QStringLiteral("select 引荐积分 from 引荐积分")), QStringLiteral("125"));
    EXPECT_TRUE(mainWindow->mdiArea()->subWindowList().isEmpty());

    // No row at all: the box opens empty and "确定" writes the one row.
    exec(QStringLiteral("delete from 引荐积分"));
    w = open("N44");
    EXPECT_TRUE(find(w, "Edit1")->text().isEmpty());
    windows::typeInto(w, "Edit1", QStringLiteral("30"));
    prompts.expect(QStringLiteral("修改成功！"));
    click(w, "BitBtn1");
    EXPECT_EQ(stored(QStringLiteral("select 引荐积分 from 引荐积分")), QStringList({QStringLiteral("30")}));
}
