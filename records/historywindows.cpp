/*
 * Builds the history list windows. A shared base holds the grid over a query, the field and value
 * inputs, and the load and export steps. A dated variant adds date pickers and the two "all"
 * switches and turns them into a HistorySearch, while the quick-find variant serves the two loss
 * histories with a fixed table. Each window resets its inputs only on its first show. Every search
 * runs through load(), which closes the query before building the statement, so a refused field
 * leaves the list empty.
 */
#include "records/historywindows.h"

#include "core/tdm1.h"
#include "records/gridtable.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using core::TDM1;
using ui::GridColumn;

namespace records {

namespace {

// The title defaults to empty and the kind to a plain value cell.
GridColumn column(const char16_t *field, const char16_t *title = u"", ui::CellKind kind = ui::CellKind::Value)
{
    GridColumn c;
    c.field = QString::fromUtf16(field);
    c.title = QString::fromUtf16(title);
    c.kind = kind;
    return c;
}

// Takes the column by value and returns the changed copy, so it can wrap column() inline in the
// column lists.
GridColumn withFooter(GridColumn c, ui::FooterCell footer)
{
    c.footer = std::move(footer);
    return c;
}

constexpr auto Time = ui::CellKind::Time;

} // namespace

// ------------------------------------------------------------------ shared

HistoryWindow::HistoryWindow(core::TDM1 &dm, core::Query &query, const QList<GridColumn> &columns, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_query(query)
{
    // The grid reads the caller's query directly. Subclasses place it in their layouts after this
    // constructor runs.
    m_grid = new ui::DataGrid("DBGridEh1", &query, this);
    m_grid->setColumns(columns);
}

QGroupBox *HistoryWindow::conditionGroup(const QString &caption, const QStringList &fields)
{
    // The field list is kept so that resetCondition() can refill the combo later. The combo is
    // editable with NoInsert, so a typed field name is used as text but never added to the list.
    m_fields = fields;
    auto *group = new QGroupBox(caption, this);
    m_field = new QComboBox(group);
    m_field->setObjectName(QStringLiteral("ComboBox1"));
    m_field->setEditable(true);
    m_field->setInsertPolicy(QComboBox::NoInsert);
    m_field->setMinimumWidth(110);
    ui::nameFromGroup(m_field, QStringLiteral("查询字段"));
    m_value = ui::lineEdit("Edit1", group);
    ui::nameFromGroup(m_value, QStringLiteral("查询内容"));
    auto *equals = ui::redNote(QStringLiteral("="), group);
    auto *row = new QHBoxLayout(group);
    row->addWidget(m_field);
    row->addWidget(equals);
    row->addWidget(m_value, 1);
    // m_field and m_value exist only after this call, so resetCondition() and search() need it to
    // have run first.
    return group;
}

void HistoryWindow::resetCondition()
{
    // Clearing and refilling drops any typed field, and index 0 selects the first listed field
    // again.
    m_field->clear();
    m_field->addItems(m_fields);
    m_field->setCurrentIndex(0);
    m_value->clear();
}

void HistoryWindow::load(const std::function<QString()> &statement)
{
    ui::guard(this, [&] {
        m_query.close(); // a refused field or statement leaves the list empty
        const QString sql = statement();
        TDM1::select(m_query, sql);
    });
}

void HistoryWindow::exportRows(const QString &successText, const QString &successCaption)
{
    // Exports the grid's visible columns in screen order, with every row of the query.
    exportDataGrid(this, *m_grid, successText, successCaption);
}

DatedHistoryWindow::DatedHistoryWindow(core::TDM1 &dm, core::Query &query, const QList<GridColumn> &columns,
                                       const QStringList &fields, const QString &allDates, const QString &allMembers,
                                       QWidget *parent)
    : HistoryWindow(dm, query, columns, parent)
{
    // Top row: the dates box, the condition group (which stretches), then the two switches
    // stacked. m_top is kept so that subclasses can append their buttons to the right.
    auto *dates = new QGroupBox(QStringLiteral("日期条件"), this);
    m_from = ui::datePicker("DateTimePicker1", dates);
    m_to = ui::datePicker("DateTimePicker2", dates);
    auto *dateRow = new QHBoxLayout(dates);
    ui::addLabelled(dateRow, QStringLiteral("日期从"), m_from);
    ui::addLabelled(dateRow, QStringLiteral("到"), m_to);
    QGroupBox *other = conditionGroup(QStringLiteral("其他条件"), fields);
    m_allDates = new QCheckBox(allDates, this);
    m_allDates->setObjectName(QStringLiteral("CheckBox1"));
    m_allMembers = new QCheckBox(allMembers, this);
    m_allMembers->setObjectName(QStringLiteral("CheckBox2"));
    auto *switches = new QVBoxLayout;
    switches->addWidget(m_allDates);
    switches->addWidget(m_allMembers);
    auto *top = new QHBoxLayout;
    top->addWidget(dates);
    top->addWidget(other, 1);
    top->addLayout(switches);
    m_top = top;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
}

void DatedHistoryWindow::resetSearch()
{
    resetCondition();
    // With both pickers on today and both switches off, an unchanged first search asks for today's
    // rows whose first field equals an empty value.
    m_from->setDate(QDate::currentDate());
    m_to->setDate(QDate::currentDate());
    m_allDates->setChecked(false);
    m_allMembers->setChecked(false);
}

HistorySearch DatedHistoryWindow::search() const
{
    HistorySearch s;
    // Reads the widgets at the moment of the call. currentText() also gives a typed field that is
    // not in the list, and the statement builder then checks it.
    s.allDates = m_allDates->isChecked();
    s.allMembers = m_allMembers->isChecked();
    s.field = m_field->currentText();
    s.value = m_value->text();
    s.from = m_from->date();
    s.to = m_to->date();
    return s;
}

// ------------------------------------------------------------------ ledger

Txiangxijilu::Txiangxijilu(core::TDM1 &dm, QWidget *parent)
    : DatedHistoryWindow(dm, dm.ADOQuery8,
                         {withFooter(column(u"会员卡号"), ui::footerText(QStringLiteral("合计次数"))),
                          withFooter(column(u"会员姓名"), ui::footerCount()),
                          column(u"商品"),
                          column(u"兑换礼品", u"兑换项目"),
                          withFooter(column(u"增减积分"), ui::footerSum()),
                          column(u"增减原因"),
                          column(u"日期"),
                          column(u"时间", u"", Time),
                          column(u"经手人")},
                         {QStringLiteral("会员卡号"), QStringLiteral("会员姓名"), QStringLiteral("引荐人卡号"),
                          QStringLiteral("引荐人姓名")},
                         QStringLiteral("显示全部日期"), QStringLiteral("显示全部会员"), parent)
{
    setObjectName(QStringLiteral("xiangxijilu"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(900, 500);
    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", this);
    auto *remove = ui::button(QStringLiteral("删除记录"), "BitBtn2", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    // The buttons go into the top row after the switches, in this order.
    for (QPushButton *b : {find, remove, excel, quit})
        m_top->addWidget(b);
    // Enter in the value box runs the same search as the button.
    ui::onEnter(m_value, [this] { query(); });
    connect(find, &QPushButton::clicked, this, &Txiangxijilu::query);
    connect(remove, &QPushButton::clicked, this, &Txiangxijilu::deleteRow);
    connect(excel, &QPushButton::clicked, this,
            [this] { exportRows(QStringLiteral("导出数据成功！"), QStringLiteral("提示")); });
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void Txiangxijilu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown makes the reset happen once, so returning to the window keeps its search.
    if (!m_shown) {
        m_shown = true;
        resetSearch(); // the list shows what the ledger query holds
    }
}

void Txiangxijilu::query()
{
    // The search is taken as a value before load(), so the statement lambda reads a fixed copy.
    const HistorySearch s = search();
    load([&] { return ledgerStatement(m_dm, s); });
}

void Txiangxijilu::deleteRow()
{
    const int row = m_grid->currentQueryRow();
    // A negative row means the grid has no current row, so nothing is asked or deleted.
    if (row < 0)
        return;
    if (!ui::askOkCancel(this, QStringLiteral("提示"), QStringLiteral("确实删除该历史记录？该操作不可恢复！请谨慎操作！")))
        return;
    LedgerRow ledgerRow;
    // Copies every column of the query, not only the shown ones, so the delete can match the whole
    // record.
    ledgerRow.columns = m_query.columns();
    for (int c = 0; c < ledgerRow.columns.size(); ++c)
        ledgerRow.values << m_query.cell(row, c);
    // When the transaction reports failure, the list is not read again and no success box shows.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { deleteLedgerRowSteps(m_dm, ledgerRow); }))
        return;
    // Read again: every list of the ledger query stops showing the row.
    const QString sql = m_query.sql();
    // Reruns the statement the query last ran rather than building a new one from the inputs, so
    // changes typed since the last search do not affect the list.
    ui::guard(this, [&] { TDM1::select(m_query, sql); });
    ui::information(this, QStringLiteral("提示"), QStringLiteral("删除成功！如果是错误录入，请重新录入！"));
}

// ------------------------------------------------------------- consumption

Txiaofeijilu::Txiaofeijilu(core::TDM1 &dm, QWidget *parent)
    : DatedHistoryWindow(dm, dm.ADOQuery12,
                         {column(u"编号", u"单据号"),
                          withFooter(column(u"会员卡号"), ui::footerText(QStringLiteral("合计次数"))),
                          withFooter(column(u"会员姓名"), ui::footerCount()),
                          column(u"商品"),
                          column(u"单位"),
                          withFooter(column(u"数量"), ui::footerText(QStringLiteral("合计金额"))),
                          withFooter(column(u"消费金额"), ui::footerSum()),
                          column(u"增减原因"),
                          column(u"日期"),
                          column(u"时间", u"", Time),
                          column(u"经手人")},
                         {QStringLiteral("会员卡号"), QStringLiteral("会员姓名")}, QStringLiteral("查询全部日期"),
                         QStringLiteral("查询全部会员"), parent)
{
    setObjectName(QStringLiteral("xiaofeijilu"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(960, 500);
    auto *find = ui::button(QStringLiteral("开始查询"), "BitBtn1", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    for (QPushButton *b : {find, excel, quit})
        m_top->addWidget(b);
    ui::onEnter(m_value, nullptr); // only the button searches here
    connect(find, &QPushButton::clicked, this, &Txiaofeijilu::query);
    connect(excel, &QPushButton::clicked, this,
            [this] { exportRows(QStringLiteral("导出数据成功！"), QStringLiteral("提示！")); });
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void Txiaofeijilu::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Unlike the ledger window, this list is emptied on first show even though the query may hold
    // rows.
    if (!m_shown) {
        m_shown = true;
        resetSearch();
        m_query.close(); // the list starts empty
    }
}

void Txiaofeijilu::query()
{
    // Same path as the ledger window's query, with the consumption statement.
    const HistorySearch s = search();
    load([&] { return consumptionStatement(m_dm, s); });
}

// -------------------------------------------------- loss and replacement

QuickFindWindow::QuickFindWindow(core::TDM1 &dm, core::Query &query, const QString &table,
                                 const QList<GridColumn> &columns, const QStringList &fields,
                                 const QString &frameCaption, QWidget *parent)
    : HistoryWindow(dm, query, columns, parent)
    , m_table(table)
{
    setMinimumSize(820, 460);
    auto *all = ui::button(QStringLiteral("显示全部"), "BitBtn1", this);
    QGroupBox *findGroup = conditionGroup(QStringLiteral("快速查找"), fields);
    auto *find = ui::button(QStringLiteral("查找"), "BitBtn2", findGroup);
    // The find button joins the group's row, after the value box.
    findGroup->layout()->addWidget(find);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    auto *top = new QHBoxLayout;
    top->addWidget(all);
    top->addWidget(findGroup, 1);
    top->addWidget(excel);
    top->addWidget(quit);
    auto *frame = new QGroupBox(frameCaption, this);
    auto *frameLayout = new QVBoxLayout(frame);
    // The grid moves into the captioned frame, which takes the stretch of the window's layout.
    m_grid->setParent(frame);
    frameLayout->addWidget(m_grid);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(frame, 1);

    const auto quickFind = [this] {
        // Field and value are read when the search runs. The inner lambda captures them by
        // reference, which holds because load() calls it before returning.
        const QString field = m_field->currentText(), value = m_value->text();
        load([&] { return quickFindStatement(m_dm, m_table, field, value); });
    };
    ui::onEnter(m_value, quickFind);
    connect(find, &QPushButton::clicked, this, quickFind);
    connect(all, &QPushButton::clicked, this,
            [this] { load([this] { return QStringLiteral("select * from ") + m_table + u' '; }); });
    connect(excel, &QPushButton::clicked, this,
            [this] { exportRows(QStringLiteral("倒出数据成功！"), QStringLiteral("提示！")); });
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void QuickFindWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // There are no dates here; only the field list and value are reset, and the list keeps
        // whatever the query already holds.
        resetCondition(); // the list shows what the window's query holds
    }
}

// The verbal loss history: ADOQuery10 over 口头挂失记录, searchable by card number or name.
Tkoutoujilu::Tkoutoujilu(core::TDM1 &dm, QWidget *parent)
    : QuickFindWindow(dm, dm.ADOQuery10, QStringLiteral("口头挂失记录"),
                      {column(u"会员卡号"), column(u"会员姓名"), column(u"口头挂失日期", u"挂失日期"),
                       column(u"口头挂失时间", u"挂失时间", Time), column(u"挂失经手人"), column(u"取消挂失日期"),
                       column(u"取消挂失时间", u"", Time), column(u"取消挂失经手人")},
                      {QStringLiteral("会员卡号"), QStringLiteral("会员姓名")}, QStringLiteral("全部挂失历史记录"),
                      parent)
{
    setObjectName(QStringLiteral("koutoujilu"));
    setProperty("childPosition", QPoint(100, 0));
}

// The card replacement history: ADOQuery9 over 挂失记录, searchable by 旧卡号, 新卡号 or 会员姓名.
Tguashilishi::Tguashilishi(core::TDM1 &dm, QWidget *parent)
    : QuickFindWindow(dm, dm.ADOQuery9, QStringLiteral("挂失记录"),
                      {column(u"旧卡号"), column(u"新卡号"), column(u"会员姓名"), column(u"原有积分"), column(u"日期"),
                       column(u"时间", u"", Time), column(u"经手人")},
                      {QStringLiteral("旧卡号"), QStringLiteral("新卡号"), QStringLiteral("会员姓名")},
                      QStringLiteral("全部会员卡更换历史记录"), parent)
{
    setObjectName(QStringLiteral("guashilishi"));
    setProperty("childPosition", QPoint(180, 0));
}

} // namespace records
