/*
 * Builds a read-only, single-row-selecting table over a QueryModel of the shared query, with a
 * hide button below it, and starts hidden. A left double click anywhere on the viewport emits
 * picked() and is consumed, and handlers then call pickedRow or pickInto. search runs SQL on the
 * query through guard and presents the list even when the query failed. pickInto moves the query
 * to the current row and lets the callback copy from it, hiding the list only when the callback
 * returns true.
 */
#include "widgets/picklist.h"

#include "core/query.h"
#include "core/querymodel.h"
#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace ui {

PickList::PickList(const QString &caption, const char *gridName, const char *hideButtonName, core::Query *query,
                   QWidget *parent)
    : QGroupBox(caption, parent)
    , m_query(query)
{
    m_grid = new QTableView(this);
    m_grid->setObjectName(QString::fromLatin1(gridName));
    m_grid->setAccessibleName(caption.isEmpty() ? QStringLiteral("会员列表") : caption);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_model = new core::QueryModel(query, this);
    m_grid->setModel(m_model);
    auto *hide = button(QStringLiteral("隐藏"), hideButtonName, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addWidget(hide, 0, Qt::AlignRight);
    // The box is hidden from construction; present() is what shows it.
    QGroupBox::hide();
    connect(hide, &QPushButton::clicked, this, &QWidget::hide);
    // Anywhere on the list, rows or not: an empty list hides itself then.
    m_grid->viewport()->installEventFilter(this);
}

bool PickList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The pick may hide the list or reload its query: the view gets no
        // stale double click after it.
        emit picked();
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

int PickList::currentRow() const
{
    const QModelIndex i = m_grid->currentIndex();
    // The row is also checked against the model's count, so a current index left over from before
    // a reload yields -1.
    return i.isValid() && i.row() < m_model->rowCount() ? i.row() : -1;
}

int PickList::pickedRow(QWidget *searchBox)
{
    const int row = currentRow();
    if (row < 0) {
        hide();
        searchBox->setFocus();
    }
    return row;
}

void PickList::present()
{
    show();
    m_grid->setFocus();
    // With no rows, no index is set, so a later pick finds -1 and hides the list.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0));
}

void PickList::search(const QString &sql)
{
    // A failure is shown by guard, and the list is presented anyway, with whatever the query then
    // holds.
    guard(this, [&] { core::TDM1::select(*m_query, sql); });
    present();
}

void PickList::pickInto(QWidget *searchBox, const std::function<bool(const core::Query &)> &take)
{
    const int row = pickedRow(searchBox);
    if (row < 0)
        return;
    bool taken = false;
    // An exception from moveTo or take is shown, and taken stays false, so the list stays open.
    guard(this, [&] {
        m_query->moveTo(row);
        taken = take(*m_query);
    });
    if (!taken)
        return;
    hide();
    searchBox->setFocus();
}

} // namespace ui
