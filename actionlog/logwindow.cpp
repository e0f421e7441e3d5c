/*
 * A search window over 操作日志. The date, operator, action and object boxes become a Search, and
 * searchStatement turns it into the query behind the data grid. Rows arrive in the background in
 * newestFirst order unless the operator has sorted by a column. On first show, the window fills
 * the operator and action boxes and searches the last kDefaultDays days. 校验 runs verify over the
 * whole log, describes the first bad entry and moves the grid to it when the results hold it.
 */
#include "actionlog/logwindow.h"

#include "actionlog/actionlog.h"
#include "core/formats.h"
#include "core/query.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "records/gridtable.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"
#include "widgets/gridprint.h"
#include "widgets/prompts.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace actionlog {

namespace {

// Used as the printed page header.
const QString kTitle = QStringLiteral("操作日志查询");
// The days a search covers when the window opens, today included.
constexpr int kDefaultDays = 7;

// Sets the wait cursor for its own lifetime and restores it on any exit, including a throw out of
// verify.
struct BusyPointer {
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

ui::GridColumn timeColumn()
{
    ui::GridColumn c = ui::column(u"时间", 70);
    c.kind = ui::CellKind::Time;
    return c;
}

} // namespace

LogWindow::LogWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_rows(new core::Query(dm.ADOConnection1, QStringLiteral("ADOQueryActionLog")))
{
    setObjectName(QStringLiteral("caozuorizhi"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(1300, 520);
    // The query is parented to the window, so it is deleted with it.
    m_rows->setParent(this);
    // A million entries arrive while the first are shown.
    m_rows->setFetchInBackground(true);

    auto *dates = new QGroupBox(QStringLiteral("日期条件"), this);
    m_from = ui::datePicker("DateTimePicker1", dates);
    m_to = ui::datePicker("DateTimePicker2", dates);
    for (QDateEdit *d : {m_from, m_to})
        ui::fitWholeDate(d);
    auto *dateRow = new QHBoxLayout(dates);
    ui::addLabelled(dateRow, QStringLiteral("日期从"), m_from);
    ui::addLabelled(dateRow, QStringLiteral("到"), m_to);

    auto *other = new QGroupBox(QStringLiteral("其他条件"), this);
    m_operator = new QComboBox(other);
    m_operator->setObjectName(QStringLiteral("ComboBox1"));
    m_action = new QComboBox(other);
    m_action->setObjectName(QStringLiteral("ComboBox2"));
    m_action->setMinimumWidth(110);
    m_operator->setMinimumWidth(110);
    m_object = ui::lineEdit("Edit1", other);
    m_object->setMinimumWidth(140);
    auto *otherRow = new QHBoxLayout(other);
    ui::addLabelled(otherRow, QStringLiteral("操作员"), m_operator);
    ui::addLabelled(otherRow, QStringLiteral("操作"), m_action);
    ui::addLabelled(otherRow, QStringLiteral("对象"), m_object, 1);

    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", this);
    auto *check = ui::button(QStringLiteral("校验"), "BitBtn2", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn4", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn5", this);
    auto *top = new QHBoxLayout;
    top->addWidget(dates);
    top->addWidget(other, 1);
    for (QPushButton *b : {find, check, excel, print, quit})
        top->addWidget(b);

    // The grid reads from m_rows, the query that query() closes and reopens.
    m_grid = new ui::DataGrid("DBGridEh1", m_rows, this);
    // 校验 stays off the screen: a row of hex digits tells the operator nothing.
    m_grid->setColumns({ui::column(u"编号", 80), ui::column(u"日期", 85), timeColumn(), ui::column(u"操作员", 60),
                        ui::column(u"计算机", 100), ui::column(u"操作", 100), ui::column(u"对象", 100),
                        ui::column(u"详情", 300)});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);

    // Enter in the object box searches, as the 查询 button does.
    ui::onEnter(m_object, [this] { query(); });
    connect(find, &QPushButton::clicked, this, &LogWindow::query);
    connect(check, &QPushButton::clicked, this, &LogWindow::verifyChain);
    connect(excel, &QPushButton::clicked, this, &LogWindow::exportRows);
    connect(print, &QPushButton::clicked, this, &LogWindow::printRows);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void LogWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show sets the days, fills the boxes and searches; later shows keep what the
    // operator chose.
    if (m_shown)
        return;
    m_shown = true;
    const QDate today = QDate::currentDate();
    // With kDefaultDays at 7, the range starts six days before today, so seven days are covered
    // with today counted.
    m_from->setDate(today.addDays(1 - kDefaultDays));
    m_to->setDate(today);
    loadChoices();
    m_object->setFocus();
    query(); // the last days' entries
}

void LogWindow::loadChoices()
{
    // Each box starts with 全部 carrying an empty value, which search() passes on as an empty field
    // meaning every operator or action.
    m_operator->clear();
    m_operator->addItem(QStringLiteral("全部"), QString());
    m_action->clear();
    m_action->addItem(QStringLiteral("全部"), QString());
    // The boxes are cleared and given 全部 before the guard, so after a failed read they still hold
    // 全部 and whatever was added before the failure.
    ui::guard(this, [&] {
        core::Query ops(m_dm.ADOConnection1, QStringLiteral("ADOQueryLogOperators"));
        core::TDM1::select(ops, QStringLiteral("select 操作员, 姓名 from 操作员 order by 操作员"));
        for (ops.first(); !ops.eof(); ops.next()) {
            const QString number = ops.asString(QStringLiteral("操作员"));
            const QString name = ops.asString(QStringLiteral("姓名"));
            // The item shows "number name", or the number alone when the name is empty; its data
            // is always the bare number.
            m_operator->addItem(name.isEmpty() ? number : number + u' ' + name, number);
        }
        for (const QString &action : actionsPresent(m_dm.ADOConnection1))
            m_action->addItem(action, action);
    });
}

Search LogWindow::search() const
{
    Search s;
    // The item data is read, not the text, so only the operator number reaches the search.
    s.operatorNumber = m_operator->currentData().toString();
    s.action = m_action->currentData().toString();
    s.object = m_object->text();
    s.from = m_from->date();
    s.to = m_to->date();
    return s;
}

void LogWindow::query()
{
    // The search is kept before the select, so printing headed by m_searched names the days that
    // were asked for, even if the select fails.
    m_searched = search();
    // The operator's own sort by column titles, if any, stays.
    if (m_grid->model()->sortKeys().isEmpty())
        m_rows->setWindowOrder(newestFirst());
    ui::guard(this, [&] {
        m_rows->close(); // a failure leaves the list empty
        core::TDM1::select(*m_rows, searchStatement(m_searched));
    });
}

int LogWindow::shownRowOf(qint64 number) const
{
    if (!m_rows->isOpen())
        return -1;
    // All rows are fetched first, so that recordCount and the scan cover the whole result.
    m_grid->fetchAll();
    const int column = m_rows->columnIndex(QStringLiteral("编号"));
    if (column < 0)
        return -1;
    const int rows = m_rows->recordCount();
    const auto numberAt = [&](int row) { return qint64(m_rows->cellDouble(row, column)); };
    int found = -1;
    // The binary search needs the rows to be in newestFirst order, which holds only when the
    // result is windowed and no column sort is set.
    if (m_rows->isWindowed() && m_grid->model()->sortKeys().isEmpty()) {
        // A long result read a page at a time, newest first by day and
        // number: look the entry up by those instead of reading them all.
        core::Query entry(m_dm.ADOConnection1, QStringLiteral("ADOQueryLogEntry"));
        core::TDM1::select(entry, QStringLiteral("select 日期 from 操作日志 where 编号=") + QString::number(number));
        const QString day = entry.asString(QStringLiteral("日期"));
        const int dayColumn = m_rows->columnIndex(QStringLiteral("日期"));
        const auto before = [&](int row) { // is the row before the entry, newest first?
            const QString d = m_rows->cellText(row, dayColumn);
            return d != day ? d > day : numberAt(row) > number;
        };
        // This finds the first row that is not before the entry. Example: take rows (day 3, #30),
        // (day 3, #28), (day 2, #20), (day 2, #19) and entry 19 of day 2. Mid 2 is before it (20 >
        // 19), so low becomes 3. Mid 3 is not, so high becomes 3, and row 3 holds 19.
        int low = 0, high = rows;
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (before(mid))
                low = mid + 1;
            else
                high = mid;
        }
        // When the entry is outside the search, low lands on a neighbour or past the end, and the
        // number check leaves found at -1.
        if (low < rows && numberAt(low) == number)
            found = low;
    } else {
        // Otherwise every row is scanned in order until the number turns up.
        for (int row = 0; row < rows && found < 0; ++row)
            if (numberAt(row) == number)
                found = row;
    }
    // found is a row of the query; the model maps it to the row the grid shows under its current
    // sort.
    return found < 0 ? -1 : m_grid->model()->rowOfSource(found);
}

void LogWindow::verifyChain()
{
    Verification v;
    QString where;
    int row = -1;
    // guard returns false when the walk or the lookup failed; nothing more is shown here in that
    // case.
    const bool done = ui::guard(this, [&] {
        const BusyPointer busy;
        v = verify(m_dm.ADOConnection1);
        if (v.firstBad == 0)
            return;
        core::Query entry(m_dm.ADOConnection1, QStringLiteral("ADOQueryLogEntry"));
        core::TDM1::select(entry, QStringLiteral("select 日期, 时间, 操作员, 操作 from 操作日志 where 编号=")
                                      + QString::number(v.firstBad));
        QStringList parts;
        // Empty fields are left out of the description of the entry.
        for (const char16_t *c : {u"日期", u"时间", u"操作员", u"操作"}) {
            const QString text = entry.asString(QString::fromUtf16(c));
            if (!text.isEmpty())
                parts << text;
        }
        where = parts.join(u' ');
        row = shownRowOf(v.firstBad);
    });
    if (!done)
        return;
    if (v.firstBad == 0) {
        ui::information(this, QStringLiteral("提示"), QStringLiteral("共校验 %1 条记录，全部相符。").arg(v.checked));
        return;
    }
    // The grid moves to the entry only when the current results hold it; the warning is shown
    // either way.
    if (row >= 0)
        m_grid->setCurrentRow(row);
    ui::prompts().message(this, ui::Icon::Warning, QStringLiteral("提示"),
                          QStringLiteral("第 %1 号记录（%2）与校验不符，该记录或其前面的记录可能已被修改或删除。")
                              .arg(QString::number(v.firstBad), where),
                          ui::Ok);
}

void LogWindow::exportRows()
{
    records::exportDataGrid(this, *m_grid, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
}

void LogWindow::printRows()
{
    ui::GridPrintOptions o;
    o.pageHeader = kTitle;
    o.pageFooter = QStringLiteral("第&[page]页 共&[pages]页");
    // What the rows are, not what the boxes say since.
    o.heading = QStringLiteral("日期 %1 至 %2").arg(core::dateToText(m_searched.from), core::dateToText(m_searched.to));
    o.fit = ui::GridPrintOptions::Fit::Contents;
    ui::guard(this, [&] { ui::printGrid(this, *m_grid, o); });
}

} // namespace actionlog
