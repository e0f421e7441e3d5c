// The business summary window through the main window: the range and
// grouping as the operator picks them, the table and the chart from real
// postings, the series switched, the exports read back, the printout, the
// refused ranges; and the day at a glance on the main window's background.
#include "core/database.h"
#include "import/importread.h"
#include "points/posting.h"
#include "reports/startpage.h"
#include "reports/summarychart.h"
#include "reports/summarywindow.h"
#include "shell/operatorsteps.h"
#include "tests/support/input.h"
#include "tests/support/printout.h"
#include "tests/support/programfixture.h"
#include "tests/support/wait.h"
#include "tests/support/windows.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

using reports::SummaryWindow;
using windows::control;

namespace {

QString d(const char *iso) { return QString::fromLatin1(iso); }

// ---------------------------------------------------------------- ranges

TEST(SummaryRanges, EachChoiceEndsTodayAndStartsWhereItsPeriodDoes)
{
    using R = SummaryWindow::Range;
    const struct {
        const char *today;
        R range;
        const char *from;
    } cases[] = {
        {"2026-12-16", R::Today, "2026-12-16"},     {"2026-12-16", R::ThisWeek, "2026-12-14"}, // a Wednesday
        {"2026-12-14", R::ThisWeek, "2026-12-14"},  {"2026-12-20", R::ThisWeek, "2026-12-14"}, // Monday, Sunday
        {"2027-01-01", R::ThisWeek, "2026-12-28"},  {"2026-12-16", R::ThisMonth, "2026-12-01"},
        {"2026-12-01", R::ThisMonth, "2026-12-01"}, {"2026-12-16", R::ThisYear, "2026-01-01"},
        {"2027-01-01", R::ThisYear, "2027-01-01"},  {"2026-12-16", R::Custom, "2026-12-16"},
    };
    for (const auto &c : cases) {
        const QDate today = QDate::fromString(d(c.today), Qt::ISODate);
        const auto [from, to] = SummaryWindow::rangeOf(c.range, today);
        EXPECT_EQ(from, QDate::fromString(d(c.from), Qt::ISODate)) << c.today << " " << int(c.range);
        EXPECT_EQ(to, today) << c.today;
    }
}

// ---------------------------------------------------------------- the window

class SummaryWindowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
        ASSERT_TRUE(startAndLogIn());
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[起用日期],[口头挂失标志]) values "
                            "('A001','会员卡','张三',1000,'2025-03-04',false)"));
        // March 2025 by week: 100 + 20 in the first week, 30 in the second,
        // a redemption in the third, nothing after.
        purchase("2025-03-03T10:00:00", "100", "10");
        purchase("2025-03-09T18:00:00", "20", "2");
        purchase("2025-03-12T09:30:00", "30", "3");
        points::PointPosting r;
        r.kind = points::PostingKind::Redemption;
        r.card = QStringLiteral("A001");
        r.name = QStringLiteral("张三");
        r.points = QStringLiteral("50");
        r.operatorNumber = QStringLiteral("0001");
        r.when = QDateTime::fromString(d("2025-03-18T11:00:00"), Qt::ISODate);
        points::postPoints(*dm, r);
        prompts.clear();
        QApplication::setActiveWindow(mainWindow.get());
    }
    void purchase(const char *when, const char *amount, const char *pointsEarned)
    {
        points::PointPosting p;
        p.card = QStringLiteral("A001");
        p.name = QStringLiteral("张三");
        p.points = QString::fromLatin1(pointsEarned);
        p.lines = {{QStringLiteral("洗发"), QStringLiteral("次"), QStringLiteral("1"), QString::fromLatin1(amount)}};
        p.operatorNumber = QStringLiteral("0001");
        p.when = QDateTime::fromString(d(when), Qt::ISODate);
        points::postPoints(*dm, p);
    }

    SummaryWindow *open()
    {
        auto *w = qobject_cast<SummaryWindow *>(windows::open(*mainWindow, "N61"));
        EXPECT_TRUE(w);
        return w;
    }
    static void click(QWidget *w, const char *name) { QTest::mouseClick(control<QAbstractButton>(w, name), Qt::LeftButton); }
    static void typeDate(QWidget *w, const char *box, const char *date)
    {
        auto *e = control<QDateEdit>(w, box);
        e->setFocus();
        input::key(Qt::Key_Home);
        for (int i = 0; i < 4; ++i)
            input::key(Qt::Key_Right, Qt::ShiftModifier); // the year selected
        // Digits only: a full section moves on to the next by itself.
        input::type(d(date).remove(u'-'));
        ASSERT_EQ(e->date(), QDate::fromString(d(date), Qt::ISODate)) << box;
    }
    // The operator's own range and grouping, then 查询.
    static void query(QWidget *w, const char *from, const char *to, const QString &grouping)
    {
        click(w, "RadioButton5");
        typeDate(w, "DateTimePicker1", from);
        typeDate(w, "DateTimePicker2", to);
        auto *g = control<QComboBox>(w, "ComboBox1");
        g->setFocus();
        g->setCurrentIndex(g->findText(grouping));
        click(w, "BitBtn1");
    }
    static QStringList column(QWidget *w, int c)
    {
        QAbstractItemModel *m = control<QTableView>(w, "DBGridEh1")->model();
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data().toString();
        return out;
    }
    static int columnOf(QWidget *w, const QString &title)
    {
        QAbstractItemModel *m = control<QTableView>(w, "DBGridEh1")->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == title)
                return c;
        ADD_FAILURE() << "no column " << title.toStdString();
        return 0;
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// March by week: a row a week and 合计, every figure a column; each week's
// figures are its own postings', the total their sum.
TEST_F(SummaryWindowTest, TheTableHasAPeriodARowAndTheTotalLast)
{
    SummaryWindow *w = open();
    ASSERT_TRUE(w);
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按周"));
    EXPECT_TRUE(prompts.shown.isEmpty());
    QAbstractItemModelTester tester(control<QTableView>(w, "DBGridEh1")->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);

    QStringList titles;
    QAbstractItemModel *m = control<QTableView>(w, "DBGridEh1")->model();
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    QStringList expected{QStringLiteral("期间")};
    for (const reports::Measure &measure : reports::measures())
        expected << measure.title;
    EXPECT_EQ(titles, expected);

    const QStringList periods = column(w, 0);
    ASSERT_EQ(periods.size(), 6); // five weeks touch March 3 to 31
    EXPECT_EQ(periods.last(), QStringLiteral("合计"));
    EXPECT_TRUE(periods.first().startsWith(QStringLiteral("2025-03-03"))) << periods.first().toStdString();
    EXPECT_EQ(column(w, columnOf(w, QStringLiteral("销售金额"))),
              (QStringList{"120.00", "30.00", "0.00", "0.00", "0.00", "150.00"}));
    EXPECT_EQ(column(w, columnOf(w, QStringLiteral("销售笔数"))), (QStringList{"2", "1", "0", "0", "0", "3"}));
    EXPECT_EQ(column(w, columnOf(w, QStringLiteral("消费积分"))),
              (QStringList{"12.00", "3.00", "0.00", "0.00", "0.00", "15.00"}));
    EXPECT_EQ(column(w, columnOf(w, QStringLiteral("兑换积分"))),
              (QStringList{"0.00", "0.00", "50.00", "0.00", "0.00", "50.00"}));
    EXPECT_EQ(column(w, columnOf(w, QStringLiteral("新增会员"))), (QStringList{"1", "0", "0", "0", "0", "1"}));

    // The same range by month is one period; by day, 29.
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按月"));
    EXPECT_EQ(column(w, 0), (QStringList{"2025-03", "合计"}));
    EXPECT_EQ(column(w, columnOf(w, QStringLiteral("销售金额"))), (QStringList{"150.00", "150.00"}));
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按日"));
    EXPECT_EQ(column(w, 0).size(), 30);
}

// The range choices fill the dates (a year goes by month); a date typed
// makes the range the operator's own.
TEST_F(SummaryWindowTest, TheRangeChoicesFillTheDates)
{
    SummaryWindow *w = open();
    ASSERT_TRUE(w);
    const QDate today = QDate::currentDate();
    auto *from = control<QDateEdit>(w, "DateTimePicker1");
    auto *to = control<QDateEdit>(w, "DateTimePicker2");
    auto *grouping = control<QComboBox>(w, "ComboBox1");
    // Opened on this month by day, already queried.
    EXPECT_TRUE(control<QRadioButton>(w, "RadioButton3")->isChecked());
    EXPECT_EQ(from->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(w->periods().size(), today.day());

    const struct {
        const char *button;
        SummaryWindow::Range range;
        const char *grouping;
    } cases[] = {
        {"RadioButton4", SummaryWindow::Range::ThisYear, "按月"},
        {"RadioButton1", SummaryWindow::Range::Today, "按日"},
        {"RadioButton2", SummaryWindow::Range::ThisWeek, "按日"},
        {"RadioButton3", SummaryWindow::Range::ThisMonth, "按日"},
    };
    for (const auto &c : cases) {
        click(w, c.button);
        const auto [f, t] = SummaryWindow::rangeOf(c.range, today);
        EXPECT_EQ(from->date(), f) << c.button;
        EXPECT_EQ(to->date(), t) << c.button;
        EXPECT_EQ(grouping->currentText(), QString::fromUtf8(c.grouping)) << c.button;
    }
    typeDate(w, "DateTimePicker1", "2025-03-01");
    EXPECT_TRUE(control<QRadioButton>(w, "RadioButton5")->isChecked());
    EXPECT_EQ(to->date(), today);
}

// A range that ends before it starts, or a day-by-day table longer than a
// year, is refused with a box; the table keeps what it showed.
TEST_F(SummaryWindowTest, ABackwardOrTooLongRangeIsRefused)
{
    SummaryWindow *w = open();
    ASSERT_TRUE(w);
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按月"));
    const struct {
        const char *from, *to, *grouping, *box;
    } cases[] = {
        {"2025-03-31", "2025-03-01", "按月", "开始日期不能晚于结束日期！"},
        {"2025-03-02", "2025-03-01", "按日", "开始日期不能晚于结束日期！"},
        {"2024-01-01", "2025-03-01", "按日", "按日统计的期间不能超过366天，请按周或按月统计！"},
    };
    for (const auto &c : cases) {
        prompts.clear();
        prompts.expect(QString::fromUtf8(c.box));
        query(w, c.from, c.to, QString::fromUtf8(c.grouping));
        EXPECT_EQ(prompts.messageTexts(), QStringList{QString::fromUtf8(c.box)}) << c.from;
        EXPECT_EQ(prompts.shown.value(0).icon, ui::Icon::Error);
        EXPECT_EQ(column(w, 0), (QStringList{"2025-03", "合计"})) << c.from;
    }
    // A long range by week is fine.
    prompts.clear();
    query(w, "2024-01-01", "2025-03-01", QStringLiteral("按周"));
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_GT(column(w, 0).size(), 60);
}

// The chart has a line per figure; the check boxes show and hide them,
// three at first; each axis fits the lines it shows.
TEST_F(SummaryWindowTest, CheckBoxesShowAndHideTheChartsLines)
{
    SummaryWindow *w = open();
    ASSERT_TRUE(w);
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按周"));
    reports::SummaryChart *chart = w->chart();
    const QList<reports::Measure> &all = reports::measures();
    QStringList shown;
    for (int i = 0; i < all.size(); ++i) {
        auto *box = control<QCheckBox>(w, QStringLiteral("CheckBox%1").arg(i + 1));
        EXPECT_EQ(box->text(), all[i].title);
        EXPECT_EQ(box->isChecked(), chart->series(i)->isVisible()) << i;
        if (chart->series(i)->isVisible())
            shown << all[i].title;
    }
    EXPECT_EQ(shown, (QStringList{"销售金额", "消费积分", "兑换积分"}));

    const int sales = 0, count = 1;
    ASSERT_EQ(all[sales].title, QStringLiteral("销售金额"));
    ASSERT_EQ(all[count].title, QStringLiteral("销售笔数"));
    const QList<QPointF> points = chart->series(sales)->points();
    ASSERT_EQ(points.size(), 5);
    EXPECT_DOUBLE_EQ(points[0].y(), 120.0);
    EXPECT_DOUBLE_EQ(points[1].y(), 30.0);

    auto axisOf = [&](int i) {
        const QList<QAbstractAxis *> axes = chart->series(i)->attachedAxes();
        for (QAbstractAxis *a : axes)
            if (auto *v = qobject_cast<QValueAxis *>(a))
                return v;
        return static_cast<QValueAxis *>(nullptr);
    };
    QValueAxis *amounts = axisOf(sales);
    QValueAxis *counts = axisOf(count);
    ASSERT_TRUE(amounts && counts);
    EXPECT_NE(amounts, counts);
    EXPECT_FALSE(counts->isVisible());
    EXPECT_GE(amounts->max(), 120.0);

    click(w, "CheckBox1"); // 销售金额 off
    EXPECT_FALSE(chart->series(sales)->isVisible());
    EXPECT_LT(amounts->max(), 120.0); // the points' axis alone: 50 at most
    EXPECT_GE(amounts->max(), 50.0);
    click(w, "CheckBox2"); // 销售笔数 on, on the axis of counts
    EXPECT_TRUE(chart->series(count)->isVisible());
    EXPECT_TRUE(counts->isVisible());
    EXPECT_GE(counts->max(), 2.0);
    click(w, "CheckBox1");
    EXPECT_TRUE(chart->series(sales)->isVisible());
}

// The chart as a PDF (its heading and legend are text in it) and as a
// picture; the table as a workbook read back, the total as a number.
TEST_F(SummaryWindowTest, TheChartAndTheTableExport)
{
    SummaryWindow *w = open();
    ASSERT_TRUE(w);
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按周"));

    prompts.save(path("chart"), 1);
    prompts.expect(QStringLiteral("导出图表成功！"));
    click(w, "BitBtn2");
    ASSERT_TRUE(QFile::exists(path("chart.pdf")));
    const QString text = printout::pdfText(path("chart.pdf")).join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("经营统计 2025-03-03 至 2025-03-31 按周"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("销售金额"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("储值余额"))) << "a hidden line has no legend";

    prompts.save(path("chart.png"), 2);
    prompts.expect(QStringLiteral("导出图表成功！"));
    click(w, "BitBtn2");
    const QImage image(path("chart.png"));
    EXPECT_EQ(image.size(), QSize(1200, 720));

    prompts.save(QString(), 1); // cancelled: nothing, no box
    click(w, "BitBtn2");

    prompts.save(path("summary"), 5);
    prompts.expect(QStringLiteral("导出数据成功！"));
    click(w, "BitBtn3");
    std::unique_ptr<imp::RowReader> rows = imp::openRows(path("summary.xls"));
    imp::Row row;
    QList<imp::Row> sheet;
    while (rows->next(row))
        sheet << row;
    ASSERT_EQ(sheet.size(), 7); // titles, five weeks, 合计
    EXPECT_EQ(sheet[0].cells.at(0).text, QStringLiteral("期间"));
    EXPECT_EQ(sheet[0].cells.at(1).text, QStringLiteral("销售金额"));
    EXPECT_EQ(sheet[6].cells.at(0).text, QStringLiteral("合计"));
    EXPECT_EQ(sheet[6].cells.at(1).kind, imp::Cell::Kind::Number);
    EXPECT_DOUBLE_EQ(sheet[6].cells.at(1).number, 150.0);
    EXPECT_DOUBLE_EQ(sheet[1].cells.at(1).number, 120.0);
    EXPECT_EQ(prompts.messageTexts(), (QStringList{"导出图表成功！", "导出图表成功！", "导出数据成功！"}));
}

// The printout: the heading, the table with its total, then the chart.
TEST_F(SummaryWindowTest, ThePrintoutHasTheTableThenTheChart)
{
    SummaryWindow *w = open();
    ASSERT_TRUE(w);
    query(w, "2025-03-03", "2025-03-31", QStringLiteral("按周"));
    prompts.preview();
    click(w, "BitBtn5");
    const QString pdf = path("print.pdf");
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    const QStringList lines = printout::pdfText(pdf);
    const QString all = lines.join(u'\n');
    EXPECT_EQ(all.count(QStringLiteral("经营统计 2025-03-03 至 2025-03-31 按周")), 2) << all.toStdString();
    const qsizetype total = all.indexOf(QStringLiteral("合计"));
    const qsizetype legend = all.lastIndexOf(QStringLiteral("兑换积分"));
    EXPECT_GE(total, 0);
    EXPECT_GT(legend, total) << "the chart comes after the table";
    EXPECT_TRUE(lines.filter(QStringLiteral("合计")).value(0).contains(QStringLiteral("150.00"))) << all.toStdString();
}

// The command is at the end of 查询报表 and needs flag 38.
TEST_F(SummaryWindowTest, TheCommandNeedsItsFlag)
{
    for (const auto &[number, flag] : {std::pair{"0002", 38}, std::pair{"0003", 30}}) {
        operators::Operator op{QString::fromLatin1(number), QStringLiteral("店员"), QString(), {}};
        op.flags[flag - 1] = true;
        core::Transaction tx(dm->ADOConnection1);
        operators::addSteps(*dm, op);
        tx.commit();
    }
    ASSERT_TRUE(restartAs(QStringLiteral("0003")));
    EXPECT_FALSE(mainWindow->entry(QStringLiteral("N61"))->isEnabled());
    ASSERT_TRUE(restartAs(QStringLiteral("0002")));
    EXPECT_TRUE(mainWindow->entry(QStringLiteral("N61"))->isEnabled());
}

// ---------------------------------------------------------------- the start page

class StartPageTest : public ProgramTest {
protected:
    bool startWith(const char *extra)
    {
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n") + QString::fromUtf8(extra));
        if (!startAndLogIn())
            return false;
        QApplication::setActiveWindow(mainWindow.get());
        prompts.clear();
        return true;
    }
    reports::StartPage *page() const { return qobject_cast<reports::StartPage *>(mainWindow->startPage()); }
    QString figure(const QString &title) const
    {
        return page()->figureTexts().value(page()->figureTitles().indexOf(title));
    }
    QString iniText() const
    {
        QFile f(folder() + QStringLiteral("myini.ini"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(StartPageTest, OffUnlessTheSettingIsOn)
{
    for (const char *extra : {"", "今日概况=0\r\n"}) {
        if (mainWindow)
            stopProgram();
        ASSERT_TRUE(startWith(extra));
        EXPECT_FALSE(mainWindow->startPage()) << extra;
        EXPECT_FALSE(mainWindow->findChild<reports::StartPage *>()) << extra;
    }
    stopProgram();
    ASSERT_TRUE(startWith("今日概况=1\r\n"));
    ASSERT_TRUE(page());
    EXPECT_TRUE(page()->isVisibleTo(mainWindow.get()));
    EXPECT_EQ(page()->figureTitles(), (QStringList{"销售金额", "销售笔数", "新增会员", "储值充值", "兑换积分"}));
    EXPECT_EQ(page()->figureTexts(), (QStringList{"0.00", "0", "0", "0.00", "0.00"}));
    EXPECT_EQ(page()->chart()->periods().size(), reports::StartPage::kDays);
    EXPECT_EQ(page()->chart()->periods().last().last, QDate::currentDate());
}

// Switched in the store settings, the page comes and goes at once and the
// choice is kept in the settings file.
TEST_F(StartPageTest, TheStoreSettingsSwitchIt)
{
    ASSERT_TRUE(startWith(""));
    for (bool on : {true, false}) {
        QWidget *w = windows::open(*mainWindow, "N7");
        ASSERT_TRUE(w);
        auto *box = control<QCheckBox>(w, "CheckBox3");
        EXPECT_EQ(box->text(), QStringLiteral("主窗口显示今日概况"));
        EXPECT_EQ(box->isChecked(), !on);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        prompts.expect(QStringLiteral("保存成功！修改后的信息在重新启动软件后体现！"));
        QTest::mouseClick(control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
        EXPECT_EQ(bool(mainWindow->startPage()), on);
        EXPECT_TRUE(iniText().contains(on ? QStringLiteral("今日概况=1") : QStringLiteral("今日概况=0")));
        QCoreApplication::processEvents();
    }
}

// A posting (a registration here) reaches the page a moment later: the
// posting itself never waits for the page to read.
TEST_F(StartPageTest, APostingShowsAMomentLater)
{
    ASSERT_TRUE(startWith("今日概况=1\r\n"));
    ASSERT_TRUE(page());
    ASSERT_EQ(figure(QStringLiteral("新增会员")), QStringLiteral("0"));
    QWidget *reg = windows::open(*mainWindow, "N29");
    ASSERT_TRUE(reg);
    windows::typeInto(reg, "Edit1", QStringLiteral("C001"));
    windows::typeInto(reg, "Edit2", QStringLiteral("李四"));
    prompts.expect(QStringLiteral("新增会员成功！"));
    QTest::mouseClick(control<QPushButton>(reg, "BitBtn1"), Qt::LeftButton);
    ASSERT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("新增会员成功！")});
    EXPECT_EQ(figure(QStringLiteral("新增会员")), QStringLiteral("0")) << "read during the posting";
    EXPECT_TRUE(processUntil([&] { return figure(QStringLiteral("新增会员")) == QLatin1String("1"); }));
}

// An import's progress runs the event loop inside its transaction: the page
// reads nothing there (its reads would go with the transaction's writes),
// and reads once the transaction is over.
TEST_F(StartPageTest, NoReadInsideAnOpenTransaction)
{
    ASSERT_TRUE(startWith("今日概况=1\r\n"));
    ASSERT_TRUE(page());
    {
        core::Transaction tx(dm->ADOConnection1);
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[起用日期],[口头挂失标志]) values "
                            "('D001','王五',0,'%1',false)")
                 .arg(QDate::currentDate().toString(Qt::ISODate)));
        page()->refresh();
        EXPECT_EQ(figure(QStringLiteral("新增会员")), QStringLiteral("0"));
        tx.commit();
    }
    EXPECT_TRUE(processUntil([&] { return figure(QStringLiteral("新增会员")) == QLatin1String("1"); }));
}

} // namespace
