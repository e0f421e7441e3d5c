// The action log window through the main window: the search, the chain's
// check, the export and the printout.

#include "actionlog/actionlog.h"
#include "actionlog/logwindow.h"
#include "core/query.h"
#include "core/sqlquote.h"
#include "shell/operatorsteps.h"
#include "tests/support/printout.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using windows::control;

void click(QWidget *w, const char *name)
{
    QTest::mouseClick(control<QPushButton>(w, name), Qt::LeftButton);
}

QString day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd"));
}

// Picks the entry of a list whose data is `value` ("" for 全部).
void choose(QWidget *w, const char *box, const QString &value)
{
    auto *c = control<QComboBox>(w, box);
    const int i = c->findData(value);
    ASSERT_GE(i, 0) << box << " has no " << value.toStdString();
    c->setCurrentIndex(i);
}

struct Entry {
    QString date, time, op, action, object, details;
};

class LogWindowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
        exec(QStringLiteral("delete from 操作日志")); // only the entries a test writes
        for (const char *op : {"0002", "0003"})
            exec(QStringLiteral("insert into 操作员([操作员],[姓名],[密码]) values ('%1','店员%1','')").arg(QString::fromLatin1(op)));
    }
    void TearDown() override
    {
        core::Query::setHoldRows(m_holdRows);
        ProgramTest::TearDown();
    }

    // An entry as the program chains it, on a day of the test's choosing.
    void log(const Entry &e)
    {
        const QString previous = scalar(QStringLiteral("select 校验 from 操作日志 where 编号=(select max(编号) from 操作日志)"));
        const qint64 number = scalar(QStringLiteral("select count(*) from 操作日志")).toLongLong() + 1;
        const QString hash = actionlog::entryHash(previous, number, e.date, e.time, e.op, QStringLiteral("COUNTER-1"),
                                                  e.action, e.object, e.details);
        exec(core::fill(QStringLiteral("insert into 操作日志([编号],[日期],[时间],[操作员],[计算机],[操作],[对象],[详情],[校验]) "
                                       "values (%1,%2,%3,%4,%5,%6,%7,%8,%9)"),
                        {QString::number(number), core::q(e.date), core::q(e.time), core::q(e.op),
                         core::q(QStringLiteral("COUNTER-1")), core::q(e.action), core::q(e.object), core::q(e.details),
                         core::q(hash)}));
    }

    // Six entries over ten days, numbered 1 to 6 in the order written.
    void logSix()
    {
        const Entry entries[] = {
            {day(10), "09:00:00", "0001", "购买积分", "1001", "单号 1"},
            {day(5), "10:00:00", "0002", "会员充值", "1002", "金额 100"},
            {day(3), "11:00:00", "0001", "积分兑换", "2001", "积分 50"},
            {day(1), "12:00:00", "0002", "购买积分", "10015", "单号 2"},
            {day(0), "08:00:00", "0001", "新增会员", "100'1", "王五"},
            {day(0), "09:30:00", "0003", "购买积分", "50%_x", "单号 3"},
        };
        for (const Entry &e : entries)
            log(e);
    }

    actionlog::LogWindow *openLog()
    {
        auto *w = qobject_cast<actionlog::LogWindow *>(windows::open(*mainWindow, "N65"));
        EXPECT_TRUE(w);
        return w;
    }

    // The numbers of the rows shown, top to bottom.
    static QStringList numbers(actionlog::LogWindow *w) { return windows::columnTexts(w->grid(), 0); }

    int m_holdRows = core::Query::holdRows();
};

// The window opens on the last seven days, everyone and every action, newest
// first; each condition, alone and together, narrows the rows. The object is
// matched as typed: a quote, a % and an _ are themselves.
TEST_F(LogWindowTest, TheSearchNarrowsTheRows)
{
    logSix();
    actionlog::LogWindow *w = openLog();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("操作日志查询"));
    EXPECT_EQ(control<QDateEdit>(w, "DateTimePicker1")->date(), QDate::currentDate().addDays(-6));
    EXPECT_EQ(control<QDateEdit>(w, "DateTimePicker2")->date(), QDate::currentDate());
    EXPECT_EQ(numbers(w), (QStringList{"6", "5", "4", "3", "2"}));
    auto *ops = control<QComboBox>(w, "ComboBox1");
    EXPECT_EQ(ops->itemText(0), QStringLiteral("全部"));
    EXPECT_GE(ops->findText(QStringLiteral("0002 店员0002")), 0);
    QStringList actions;
    for (int i = 0; i < control<QComboBox>(w, "ComboBox2")->count(); ++i)
        actions << control<QComboBox>(w, "ComboBox2")->itemText(i);
    EXPECT_EQ(actions, (QStringList{"全部", "会员充值", "新增会员", "积分兑换", "购买积分"}));
    // 校验 is not among the columns.
    EXPECT_EQ(w->grid()->titles(), (QStringList{"编号", "日期", "时间", "操作员", "计算机", "操作", "对象", "详情"}));

    const struct {
        const char *op, *action, *object;
        int from, to; // days ago
        QStringList rows;
    } cases[] = {
        {"", "", "", 6, 0, {"6", "5", "4", "3", "2"}},
        {"0001", "", "", 6, 0, {"5", "3"}},
        {"", "购买积分", "", 6, 0, {"6", "4"}},
        {"0002", "购买积分", "", 6, 0, {"4"}},
        {"", "", "1001", 6, 0, {"4"}},
        {"", "", "1001", 10, 0, {"4", "1"}},
        {"", "", "'", 6, 0, {"5"}},
        {"", "", "%", 6, 0, {"6"}},
        {"", "", "_", 6, 0, {"6"}},
        {"", "", "", 10, 5, {"2", "1"}},
        {"", "", "", 0, 0, {"6", "5"}},
        {"0003", "会员充值", "", 10, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3 %4..%5").arg(c.op, c.action, c.object).arg(c.from).arg(c.to).toStdString());
        choose(w, "ComboBox1", QString::fromUtf8(c.op));
        choose(w, "ComboBox2", QString::fromUtf8(c.action));
        control<QDateEdit>(w, "DateTimePicker1")->setDate(QDate::currentDate().addDays(-c.from));
        control<QDateEdit>(w, "DateTimePicker2")->setDate(QDate::currentDate().addDays(-c.to));
        windows::typeInto(w, "Edit1", QString::fromUtf8(c.object));
        click(w, "BitBtn1");
        EXPECT_EQ(numbers(w), c.rows);
    }
    // Enter in the object box searches too.
    choose(w, "ComboBox1", QString());
    choose(w, "ComboBox2", QString());
    windows::typeInto(w, "Edit1", QStringLiteral("2001"));
    input::key(Qt::Key_Return);
    EXPECT_EQ(numbers(w), (QStringList{"3"}));
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作日志")), QStringLiteral("6")) << "the window logs nothing";
}

// "校验" on an intact chain says so; after an entry's 详情 is changed or an
// entry deleted behind the program's back, it names the first entry that no
// longer fits and makes it the current row when the results hold it: in a
// short result, a long one read a page at a time, and one sorted by a click
// on a column title.
TEST_F(LogWindowTest, TheCheckNamesTheFirstEntryThatDoesNotFit)
{
    logSix();
    actionlog::LogWindow *w = openLog();
    ASSERT_TRUE(w);
    prompts.expect(QStringLiteral("共校验 6 条记录，全部相符。"));
    click(w, "BitBtn2");
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, ui::Icon::Information);

    const struct {
        const char *change;
        qint64 bad;
        int holdRows;     // rows a long result keeps whole
        bool sorted;      // the grid sorted by 操作 (会员充值, 新增会员, 积分兑换, 购买积分)
        int from;         // days ago the search starts
        int shownRow;     // -1: not in the results
        const char *what; // the entry as the box names it
    } cases[] = {
        {"update 操作日志 set 详情='积分 5000' where 编号=3", 3, 100000, false, 6, 3, "11:00:00 0001 积分兑换"},
        {"update 操作日志 set 详情='积分 5000' where 编号=3", 3, 2, false, 6, 3, "11:00:00 0001 积分兑换"},
        {"update 操作日志 set 详情='积分 5000' where 编号=3", 3, 100000, true, 6, 2, "11:00:00 0001 积分兑换"},
        {"update 操作日志 set 对象='9999' where 编号=1", 1, 2, false, 6, -1, "09:00:00 0001 购买积分"},
        {"delete from 操作日志 where 编号=4", 5, 2, false, 6, 1, "08:00:00 0001 新增会员"},
        {"update 操作日志 set 操作员='0002' where 编号=6", 6, 100000, false, 0, 0, "09:30:00 0002 购买积分"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        prompts.clear();
        exec(QStringLiteral("delete from 操作日志"));
        logSix();
        core::Query::setHoldRows(c.holdRows);
        w->grid()->model()->setSortKeys({});
        control<QDateEdit>(w, "DateTimePicker1")->setDate(QDate::currentDate().addDays(-c.from));
        click(w, "BitBtn1");
        w->grid()->fetchAll();
        EXPECT_EQ(w->grid()->query()->isWindowed(), c.holdRows < 5 && !dm->ADOConnection1.isServer());
        if (c.sorted) {
            QHeaderView *titles = w->grid()->view()->horizontalHeader();
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, QPoint(titles->sectionViewportPosition(5) + 5, 5));
            EXPECT_EQ(numbers(w), (QStringList{"2", "5", "3", "6", "4"}));
        }
        // Another row current first: the check is what moves it.
        QTableView *view = w->grid()->view();
        input::click(view, view->model()->index(c.shownRow == 0 ? 1 : 0, 1));
        const int before = w->grid()->currentQueryRow();
        exec(QString::fromUtf8(c.change));
        const QString badDate = scalar(QStringLiteral("select 日期 from 操作日志 where 编号=%1").arg(c.bad));
        prompts.expect(QStringLiteral("第 %1 号记录（%2 %3）与校验不符，该记录或其前面的记录可能已被修改或删除。")
                           .arg(QString::number(c.bad), badDate, QString::fromUtf8(c.what)));
        click(w, "BitBtn2");
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].icon, ui::Icon::Warning);
        const int current = w->grid()->currentQueryRow();
        if (c.shownRow < 0) {
            EXPECT_EQ(current, before);
        } else {
            ASSERT_GE(current, 0);
            EXPECT_EQ(w->grid()->model()->rowOfSource(current), c.shownRow);
            EXPECT_EQ(numbers(w).value(c.shownRow), QString::number(c.bad));
        }
    }
}

// "EXCEL" writes the rows as shown, 校验 left out, and logs the export;
// "打印" previews them under the window's title and the days searched.
TEST_F(LogWindowTest, ExportAndPrintTakeTheRowsShown)
{
    logSix();
    actionlog::LogWindow *w = openLog();
    ASSERT_TRUE(w);
    choose(w, "ComboBox2", QStringLiteral("购买积分"));
    click(w, "BitBtn1");
    const QString base = dir.filePath(QStringLiteral("log"));
    prompts.save(base, 2);
    prompts.expect(QStringLiteral("导出数据成功！"));
    click(w, "BitBtn3");
    QFile f(base + QStringLiteral(".csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("详情")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("校验")));
    EXPECT_TRUE(lines[1].startsWith(u'6') && lines[1].contains(QStringLiteral("50%_x"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(u'4') && lines[2].contains(QStringLiteral("单号 2"))) << lines[2].toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(scalar(QStringLiteral("select 校验 from 操作日志 where 编号=6"))));

    prompts.preview();
    click(w, "BitBtn4");
    ASSERT_EQ(prompts.previews.size(), 1);
    const QString pdf = dir.filePath(QStringLiteral("log.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    const QString text = printout::pdfText(pdf).join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("操作日志查询"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("日期 %1 至 %2").arg(day(6), day(0)))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("单号 3"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("王五"))) << "only the rows found";
    // The export is logged as every list's is (file and rows); the printout is not.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 操作日志")), QStringLiteral("7"));
    EXPECT_EQ(scalar(QStringLiteral("select 操作 || '|' || 详情 from 操作日志 where 编号=7")), QStringLiteral("导出|2 行"));
    EXPECT_TRUE(scalar(QStringLiteral("select 对象 from 操作日志 where 编号=7")).endsWith(QStringLiteral("log.csv")));
    EXPECT_EQ(actionlog::verify(dm->ADOConnection1).firstBad, 0);
}

// The command stands in 系统设置 before 退出系统 and needs flag 42.
TEST_F(LogWindowTest, TheCommandNeedsItsFlag)
{
    for (const auto &[number, flag] : {std::pair{"0004", 42}, std::pair{"0005", 41}}) {
        operators::Operator op{QString::fromLatin1(number), QStringLiteral("店员"), QString(), {}};
        op.flags[flag - 1] = true;
        core::Transaction tx(dm->ADOConnection1);
        operators::addSteps(*dm, op);
        tx.commit();
    }
    ASSERT_TRUE(restartAs(QStringLiteral("0005")));
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N65"))->isEnabled());
    ASSERT_TRUE(restartAs(QStringLiteral("0004")));
    EXPECT_TRUE(mainWindow->entry(QStringLiteral("N65"))->isEnabled());
}

} // namespace
