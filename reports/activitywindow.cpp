/*
 * Builds the member analysis window: three tabs, each with its own query bound to a data grid and
 * a row of filters above it. A tab's "查询" button builds a statement from reports/activity out of
 * its filters and runs it through load, which closes the query and selects again inside ui::guard.
 * EXCEL and 打印 act on the grid of whichever tab is current, found by turning the tab index into a
 * Page. showEvent fills the date pickers on the first show only, and the three queries are
 * parented to the window so they go with it.
 */
#include "reports/activitywindow.h"

#include "core/query.h"
#include "core/tdm1.h"
#include "records/gridexport.h"
#include "records/gridtable.h"
#include "reports/activity.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"
#include "widgets/gridprint.h"
#include "widgets/prompts.h"

#include <QTableView>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace reports {

namespace {

// The range starts at 1, so neither the top count nor the day count can be zero, and QSpinBox
// clamps a value above `maximum` to it.
QSpinBox *spinBox(const char *name, int value, int maximum, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(1, maximum);
    s->setValue(value);
    return s;
}

// Only year and month are shown; the day the date carries is thrown away by queryNewMembers, which
// always takes the first of each month.
QDateEdit *monthPicker(const char *name, QWidget *parent)
{
    QDateEdit *d = ui::datePicker(name, parent);
    d->setDisplayFormat(QStringLiteral("yyyy-MM"));
    return d;
}

// The figure column starts from the 金额 column and takes its field from rankingFigureColumn, so it
// binds 积分 when ranking by points; the other columns match the statement's fixed names.
QList<ui::GridColumn> rankingColumns(RankBy by)
{
    ui::GridColumn figure = ui::column(u"金额", 100);
    figure.field = rankingFigureColumn(by);
    return {ui::column(u"名次", 50), ui::column(u"会员卡号", 100), ui::column(u"会员姓名", 90),
            ui::column(u"手机", 110), ui::column(u"卡类别", 80),  figure,
            ui::column(u"次数", 60)};
}

} // namespace

ActivityWindow::ActivityWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_rankingRows(new core::Query(dm.ADOConnection1, QStringLiteral("ADOQueryRanking")))
    , m_notSeenRows(new core::Query(dm.ADOConnection1, QStringLiteral("ADOQueryNotSeen")))
    , m_newRows(new core::Query(dm.ADOConnection1, QStringLiteral("ADOQueryNewMembers")))
{
    setObjectName(QStringLiteral("huiyuanfenxi"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(860, 520);
    // The queries are made without a parent in the initializer list and handed to the window here,
    // so they live as long as it does.
    for (core::Query *q : {m_rankingRows, m_notSeenRows, m_newRows})
        q->setParent(this);
    // A million members arrive while the first are shown.
    m_notSeenRows->setFetchInBackground(true);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // The tabs must be added in the order of the Page enum, because currentGrid casts the current
    // tab index straight to a Page.
    m_pages->addTab(rankingPage(), QStringLiteral("消费排行"));
    m_pages->addTab(notSeenPage(), QStringLiteral("久未到店"));
    m_pages->addTab(newMembersPage(), QStringLiteral("新增会员"));

    // These buttons sit outside the tabs and always act on the current tab's grid.
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn4", this);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn5", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn6", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {excel, print, quit})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    connect(excel, &QPushButton::clicked, this, &ActivityWindow::exportRows);
    connect(print, &QPushButton::clicked, this, &ActivityWindow::printRows);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

QWidget *ActivityWindow::rankingPage()
{
    auto *page = new QWidget;
    m_rankFrom = ui::datePicker("DateTimePicker1", page);
    m_rankTo = ui::datePicker("DateTimePicker2", page);
    m_rankBy = new QComboBox(page);
    m_rankBy->setObjectName(QStringLiteral("ComboBox1"));
    m_rankBy->addItems({QStringLiteral("按金额"), QStringLiteral("按积分")});
    m_top = spinBox("SpinBox1", 100, 100000, page);
    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", page);
    auto *row = new QHBoxLayout;
    ui::addLabelled(row, QStringLiteral("日期从"), m_rankFrom);
    ui::addLabelled(row, QStringLiteral("到"), m_rankTo);
    ui::addLabelled(row, QStringLiteral("排行"), m_rankBy);
    ui::addLabelled(row, QStringLiteral("前"), m_top);
    row->addWidget(find);
    row->addStretch();
    m_ranking = new ui::DataGrid("DBGridEh1", m_rankingRows, page);
    m_ranking->view()->setAccessibleName(QStringLiteral("消费排行")); // a page not yet shown is not named by its place
    m_ranking->setColumns(rankingColumns(RankBy::Amount));
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(m_ranking, 1);
    connect(find, &QPushButton::clicked, this, &ActivityWindow::queryRanking);
    return page;
}

QWidget *ActivityWindow::notSeenPage()
{
    auto *page = new QWidget;
    m_days = spinBox("SpinBox2", 90, 36500, page);
    auto *find = ui::button(QStringLiteral("查询"), "BitBtn2", page);
    auto *row = new QHBoxLayout;
    ui::addLabelled(row, QStringLiteral("未到店天数超过"), m_days);
    row->addWidget(find);
    row->addStretch();
    m_notSeen = new ui::DataGrid("DBGridEh2", m_notSeenRows, page);
    m_notSeen->view()->setAccessibleName(QStringLiteral("久未到店")); // a page not yet shown is not named by its place
    m_notSeen->setColumns({ui::column(u"会员卡号", 100), ui::column(u"会员姓名", 90), ui::column(u"手机", 110),
                           ui::column(u"固定电话", 100), ui::column(u"卡类别", 80), ui::column(u"积分", 80),
                           ui::column(u"最近到店", 90), ui::column(u"未到店天数", 80)});
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(m_notSeen, 1);
    connect(find, &QPushButton::clicked, this, &ActivityWindow::queryNotSeen);
    return page;
}

QWidget *ActivityWindow::newMembersPage()
{
    auto *page = new QWidget;
    m_newFrom = monthPicker("DateTimePicker3", page);
    m_newTo = monthPicker("DateTimePicker4", page);
    auto *find = ui::button(QStringLiteral("查询"), "BitBtn3", page);
    auto *row = new QHBoxLayout;
    ui::addLabelled(row, QStringLiteral("月份从"), m_newFrom);
    ui::addLabelled(row, QStringLiteral("到"), m_newTo);
    row->addWidget(find);
    row->addStretch();
    m_new = new ui::DataGrid("DBGridEh3", m_newRows, page);
    m_new->view()->setAccessibleName(QStringLiteral("新增会员")); // a page not yet shown is not named by its place
    m_new->setColumns({ui::column(u"月份", 90), ui::column(u"卡类别", 120), ui::column(u"人数", 80)});
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(m_new, 1);
    connect(find, &QPushButton::clicked, this, &ActivityWindow::queryNewMembers);
    return page;
}

// The dates are set only on the first show, so choices made before hiding the window are kept when
// it is shown again. For example, on the 20th of a month, the ranking runs from the 1st of that
// month to the 20th, and the new members list runs from January of the same year to that day.
void ActivityWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    const QDate today = QDate::currentDate();
    m_rankFrom->setDate(QDate(today.year(), today.month(), 1));
    m_rankTo->setDate(today);
    m_newFrom->setDate(QDate(today.year(), 1, 1));
    m_newTo->setDate(today);
}

// NewMembers, and any value outside the enum, ends at the final return and gets m_new.
ui::DataGrid *ActivityWindow::grid(Page page) const
{
    switch (page) {
    case Ranking:
        return m_ranking;
    case NotSeen:
        return m_notSeen;
    case NewMembers:
        break;
    }
    return m_new;
}

ui::DataGrid *ActivityWindow::currentGrid() const
{
    return grid(Page(m_pages->currentIndex()));
}

void ActivityWindow::load(core::Query &query, const QString &statement)
{
    ui::guard(this, [&] {
        query.close(); // a failure leaves the list empty
        core::TDM1::select(query, statement);
    });
}

void ActivityWindow::queryRanking()
{
    // Index 1 is 按积分; index 0, or no selection at all, ranks by amount.
    const RankBy by = m_rankBy->currentIndex() == 1 ? RankBy::Points : RankBy::Amount;
    // The columns are reset before the load so the figure column's field matches the column name
    // the new statement produces.
    m_ranking->setColumns(rankingColumns(by));
    load(*m_rankingRows, rankingStatement(by, m_rankFrom->date(), m_rankTo->date(), m_top->value()));
}

void ActivityWindow::queryNotSeen()
{
    // Today is read when the query runs, not when the window opens, and the connection's dialect
    // decides how the day count is worked out.
    load(*m_notSeenRows, notSeenStatement(QDate::currentDate(), m_days->value(), m_dm.ADOConnection1.dialect()));
}

void ActivityWindow::queryNewMembers()
{
    // The range runs from the first day of the from month to the last day of the to month. A to
    // date of 10 March becomes 1 March, then 1 April, then 31 March.
    const QDate from(m_newFrom->date().year(), m_newFrom->date().month(), 1);
    const QDate toMonth(m_newTo->date().year(), m_newTo->date().month(), 1);
    load(*m_newRows, newMembersStatement(from, toMonth.addMonths(1).addDays(-1)));
}

void ActivityWindow::exportRows()
{
    // Exports whatever the current tab's grid holds, with the same success prompt the history
    // lists use.
    records::exportDataGrid(this, *currentGrid(), QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
}

void ActivityWindow::printRows()
{
    ui::GridPrintOptions o;
    // The printed page header is the title of the current tab, so each list prints under its own
    // name.
    o.pageHeader = m_pages->tabText(m_pages->currentIndex());
    o.pageFooter = QStringLiteral("第&[page]页 共&[pages]页");
    o.fit = ui::GridPrintOptions::Fit::Contents;
    ui::guard(this, [&] { ui::printGrid(this, *currentGrid(), o); });
}

} // namespace reports
