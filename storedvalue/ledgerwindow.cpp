/*
 * The shared window for ledger histories. The constructor builds the date group, the card box, the
 * kind list, four buttons, a data grid over a query that fetches in the background, and a totals
 * label. A subclass supplies the statement and the totals line for a Search. query turns the boxes
 * into a Search, reselects the rows and sets the totals line. The first show sets both dates to
 * today and runs one query, and printRows prints the grid under the current totals line.
 */
#include "storedvalue/ledgerwindow.h"

#include "core/query.h"
#include "core/tdm1.h"
#include "records/gridtable.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"
#include "widgets/gridprint.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace storedvalue {

LedgerWindow::LedgerWindow(core::TDM1 &dm, const QString &title, const QStringList &kinds,
                           const QList<ui::GridColumn> &columns, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_title(title)
    , m_rows(new core::Query(dm.ADOConnection1, QStringLiteral("ADOQueryLedger")))
{
    // Parented to the window so the query is deleted with it.
    m_rows->setParent(this);
    m_rows->setFetchInBackground(true); // years of rows arrive while the first are shown
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(960, 520);

    auto *dates = new QGroupBox(QStringLiteral("日期条件"), this);
    m_from = ui::datePicker("DateTimePicker1", dates);
    m_to = ui::datePicker("DateTimePicker2", dates);
    m_allDates = new QCheckBox(QStringLiteral("显示全部日期"), dates);
    m_allDates->setObjectName(QStringLiteral("CheckBox1"));
    auto *dateRow = new QHBoxLayout(dates);
    ui::addLabelled(dateRow, QStringLiteral("日期从"), m_from);
    ui::addLabelled(dateRow, QStringLiteral("到"), m_to);
    dateRow->addWidget(m_allDates);

    auto *other = new QGroupBox(QStringLiteral("其他条件"), this);
    m_card = ui::lineEdit("Edit1", other);
    m_kind = new QComboBox(other);
    m_kind->setObjectName(QStringLiteral("ComboBox1"));
    m_kind->addItem(QStringLiteral("全部"));
    // "全部" sits at index 0 ahead of the kinds; search maps that index to no kind condition.
    m_kind->addItems(kinds);
    auto *otherRow = new QHBoxLayout(other);
    ui::addLabelled(otherRow, QStringLiteral("会员卡号"), m_card, 1);
    ui::addLabelled(otherRow, QStringLiteral("类别"), m_kind);

    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn5", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    m_top = new QHBoxLayout;
    m_top->addWidget(dates);
    m_top->addWidget(other, 1);
    // The row holds the dates group, the other group, then "查询", "EXCEL", "打印" and "退出"; addButton
    // counts on this order.
    for (QPushButton *b : {find, excel, print, quit})
        m_top->addWidget(b);

    m_grid = new ui::DataGrid("DBGridEh1", m_rows, this);
    m_grid->setColumns(columns);
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("Label1"));
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_totals);

    ui::onEnter(m_card, [this] { query(); });
    connect(find, &QPushButton::clicked, this, &LedgerWindow::query);
    connect(excel, &QPushButton::clicked, this, [this] {
        records::exportDataGrid(this, *m_grid, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    });
    connect(print, &QPushButton::clicked, this, &LedgerWindow::printRows);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

// Index 3 is just after "查询". Each further button goes after the window's previous own one, so the
// first lands at 3 and the second at 4, both ahead of "EXCEL".
void LedgerWindow::addButton(QPushButton *button)
{
    // After the two groups and "查询".
    m_top->insertWidget(3 + m_ownButtons++, button);
}

void LedgerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show resets the dates and queries; showing the window again keeps the user's
    // search and rows.
    if (m_shown)
        return;
    m_shown = true;
    m_from->setDate(QDate::currentDate());
    m_to->setDate(QDate::currentDate());
    m_card->setFocus();
    query(); // today's rows
}

Search LedgerWindow::search() const
{
    Search s;
    s.card = m_card->text();
    // Index 0 is "全部" and gives an empty kind, which searchCondition leaves out.
    s.kind = m_kind->currentIndex() > 0 ? m_kind->currentText() : QString();
    s.allDates = m_allDates->isChecked();
    s.from = m_from->date();
    s.to = m_to->date();
    return s;
}

void LedgerWindow::query()
{
    const Search s = search();
    // Cleared before the query, so a failure leaves no totals from the previous search.
    m_totals->clear();
    ui::guard(this, [&] {
        m_rows->close(); // a failure leaves the list empty
        core::TDM1::select(*m_rows, statement(s));
        m_totals->setText(totals(s));
    });
}

void LedgerWindow::printRows()
{
    ui::GridPrintOptions o;
    o.pageHeader = m_title;
    o.pageFooter = QStringLiteral("第&[page]页 共&[pages]页");
    // The totals line is printed as it stands, so it belongs to the last query and not to any
    // search typed since.
    o.heading = m_totals->text();
    o.fit = ui::GridPrintOptions::Fit::Contents;
    ui::guard(this, [&] { ui::printGrid(this, *m_grid, o); });
}

} // namespace storedvalue
