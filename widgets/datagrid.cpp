/*
 * Shows a query's rows in a read-only table that reaches them through a QueryModel, then a
 * GridModel, then a RowWindow, so the view holds only a slice of a long list. When the window is
 * capped, the grid hides the view's own vertical bar and drives a bar of its own over the whole
 * list. It moves the window's base as the view nears either end of the slice, and m_moving keeps
 * the signals those moves raise from feeding back. A current row that the window leaves is parked
 * and taken up again when the window returns to it. Title clicks sort the rows, a long sort by the
 * engine shows timed progress with a cancel button, Ctrl+F opens a find dialog, and GridFooter
 * paints the column figures under the grid and announces them to assistive tools.
 */
#include "widgets/datagrid.h"

#include "core/formats.h"
#include "core/query.h"
#include "core/querymodel.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"
#include "widgets/rowwindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace ui {

// ---------------------------------------------------------------- DataGrid

namespace {

// Column titles that remember whether Ctrl was down on the click.
class TitleBar : public QHeaderView {
public:
    explicit TitleBar(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
    }
    // Modifiers of the last mouse release on the titles; the grid passes whether Ctrl was among
    // them to clickTitle.
    Qt::KeyboardModifiers clickModifiers;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Stored before the base handler runs, because QHeaderView emits sectionClicked from
        // inside its release handler, and the grid reads this field in that slot.
        clickModifiers = e->modifiers();
        QHeaderView::mouseReleaseEvent(e);
    }
};

} // namespace

// Runs on every show, but nameByPlace leaves a control that already has an accessible name as it
// is, so only the first show names the view.
void DataGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // By now the grid stands in its group and its window has its title.
    ui::nameByPlace(m_view);
}

DataGrid::DataGrid(const char *gridName, core::Query *query, QWidget *parent)
    : QWidget(parent)
    , m_query(query)
{
    // The footer reads m_model directly, while the view reads m_window; row numbers in m_model are
    // list rows, and the window's rows are a slice of them.
    m_source = new core::QueryModel(query, this);
    m_model = new GridModel(m_source, this);
    m_window = new RowWindow(m_model, this);

    m_view = new QTableView(this);
    m_view->setObjectName(QString::fromLatin1(gridName));
    auto *titles = new TitleBar(m_view);
    m_view->setHorizontalHeader(titles);
    m_view->setModel(m_window);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setWordWrap(false);
    m_view->setToolTip(kSortTip);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // visibleRows divides the viewport height by this fixed row height: a 400-pixel viewport holds
    // 20 rows.
    m_view->verticalHeader()->setDefaultSectionSize(20);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setToolTip(kSortTip);

    // Stays hidden until setColumns finds a column that has a footer kind.
    m_footer = new GridFooter(m_view, m_model, this);
    m_footer->hide();

    // Beside the view when the list is longer than the view is told of.
    m_rowsBar = new QScrollBar(Qt::Vertical, this);
    m_rowsBar->setObjectName(QStringLiteral("GridRows"));
    m_rowsBar->setAccessibleName(QStringLiteral("行"));
    m_rowsBar->hide();

    auto *rows = new QHBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(m_view, 1);
    rows->addWidget(m_rowsBar);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(rows, 1);
    layout->addWidget(m_footer);

    connect(titles, &QHeaderView::sectionClicked, this, [this, titles](int section) {
        // The order and row count from before the click let watchSort offer the old order back and
        // say how many rows are being sorted.
        const QList<SortKey> before = m_model->sortKeys();
        const qint64 rows = m_model->rowCount();
        guard(this, [&] { m_model->clickTitle(section, titles->clickModifiers.testFlag(Qt::ControlModifier)); });
        watchSort(before, rows);
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Moves the grid makes itself, such as shifting the window, are not the operator's
                // and emit nothing.
                if (m_moving)
                    return;
                // A valid current row ends any parked one; an invalid one, as when the window has
                // left the row, keeps the row parked.
                if (current.isValid())
                    m_parkedRow = -1;
                // A window row is mapped to a list row, and the list row to the query's row.
                emit currentRowChanged(m_model->sourceRow(m_window->toSource(current.row())));
            });
    connect(m_window, &RowWindow::totalChanged, this, &DataGrid::updateRowsBar);
    // Row numbers from before a reset no longer name the same records, so the parked row is
    // dropped.
    connect(m_window, &QAbstractItemModel::modelReset, this, [this] { m_parkedRow = -1; });
    // A sort of the rows held takes the current row's record with it, also
    // where the window does not reach.
    connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        // The row being tracked is the current one or, when the window is away from it, the parked
        // one; a persistent index on GridModel moves with its record through the sort.
        const int row = current.isValid() ? m_window->toSource(current.row()) : m_parkedRow;
        // The column is at least 0, because a parked row has no current index and current.column()
        // is then -1.
        m_sortedCurrent = row >= 0 ? QPersistentModelIndex(m_model->index(row, std::max(current.column(), 0)))
                                   : QPersistentModelIndex();
    });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        const int row = m_sortedCurrent.isValid() ? m_sortedCurrent.row() : -1;
        const int column = m_sortedCurrent.column();
        m_sortedCurrent = QPersistentModelIndex();
        // If the view still has a current index, it followed its record itself; only a row outside
        // the window is parked again, at its new place.
        if (row < 0 || m_view->currentIndex().isValid())
            return;
        m_parkedRow = row;
        m_parkedColumn = column;
    });
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &DataGrid::viewScrolled);
    connect(m_rowsBar, &QScrollBar::valueChanged, this, &DataGrid::rowsBarMoved);
    // Widths the operator dragged survive a new query.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_widths.clear();
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_widths.push_back(m_view->columnWidth(c));
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Widths are restored only when the column count is unchanged, so a query with other
        // columns keeps its default widths.
        if (int(m_widths.size()) == m_model->columnCount()) {
            for (int c = 0; c < m_model->columnCount(); ++c)
                m_view->setColumnWidth(c, m_widths[size_t(c)]);
        }
    });
    // The filter catches resizes for the grid's bar, Ctrl+Home and Ctrl+End, and Ctrl+F.
    m_view->installEventFilter(this);
    setFocusProxy(m_view);
}

int DataGrid::visibleRows() const
{
    // Counts whole rows that fit, at least 1, and the inner max keeps the division off zero: 390
    // pixels at 20 a row gives 19.
    return std::max(1, m_view->viewport()->height() / std::max(1, m_view->verticalHeader()->defaultSectionSize()));
}

void DataGrid::updateRowsBar()
{
    const bool capped = m_window->isCapped();
    // When the window is capped, the view's own bar would span only the slice, so it is switched
    // off and the grid's bar spans the whole list instead.
    m_view->setVerticalScrollBarPolicy(capped ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_rowsBar->setVisible(capped);
    if (!capped)
        return;
    const int page = visibleRows();
    // Set so that the setValue below does not reach rowsBarMoved as if the operator had moved the
    // bar.
    m_moving = true;
    m_rowsBar->setRange(0, std::max(0, m_window->total() - page));
    m_rowsBar->setPageStep(page);
    // The bar's value is a list row, the window's base plus the view's offset: total 10000, page
    // 19, base 400 and offset 30 give a range of 0 to 9981 and a value of 430.
    m_rowsBar->setValue(m_window->base() + m_view->verticalScrollBar()->value());
    m_moving = false;
}

// The view scrolled itself (keys, the wheel, a row brought into sight): the
// grid's bar follows, and the window moves on before the view reaches its end.
void DataGrid::viewScrolled(int top)
{
    if (m_moving || !m_window->isCapped())
        return;
    // At least a page from either end, so that a page down stays inside.
    const int page = visibleRows();
    // The margin is a quarter of the slack left once a page is shown: a capacity of 200 and a page
    // of 20 would give 45 rows.
    const int margin = std::max(0, RowWindow::capacity() - page) / 4;
    const int base = m_window->base();
    // The window is recentred when the top comes within the margin of the slice's start and rows
    // lie before the slice, or when the bottom comes within the margin of its end and rows lie
    // after it; otherwise only the grid's bar follows. base + top is the top row's place in the
    // list.
    if ((top < margin && base > 0)
        || (top + page > RowWindow::capacity() - margin && base + RowWindow::capacity() < m_window->total()))
        showFrom(base + top);
    else
        updateRowsBar();
}

// The grid's bar moved: the view shows that row at its top.
void DataGrid::rowsBarMoved(int top)
{
    if (m_moving)
        return;
    const int base = m_window->base();
    // A target outside the slice, or one whose page would run past the slice's end, moves the
    // window; otherwise only the view scrolls.
    if (top < base || top + visibleRows() > base + RowWindow::capacity()) {
        showFrom(top);
        return;
    }
    m_moving = true;
    // Guarded so that the view's own valueChanged does not call viewScrolled; it is called
    // directly below, with the offset inside the slice.
    m_view->verticalScrollBar()->setValue(top - base);
    m_moving = false;
    viewScrolled(top - base);
}

void DataGrid::moveWindow(int base)
{
    // The same base changes nothing, so the current row is left alone.
    if (base == m_window->base())
        return;
    // A current row the window leaves is kept, and taken up again when the
    // window comes back to it.
    const QModelIndex current = m_view->currentIndex();
    const int currentRow = current.isValid() ? m_window->toSource(current.row()) : m_parkedRow;
    // With no current index, current.column() is -1 and the parked column is used.
    const int column = std::max(current.column(), m_parkedColumn);
    m_moving = true;
    m_window->setBase(base);
    // Only a view that lost its current index through setBase is restored: the row becomes current
    // again if the new slice holds it, or else stays parked.
    if (currentRow >= 0 && !m_view->currentIndex().isValid()) {
        const int r = m_window->fromSource(currentRow);
        if (r >= 0) {
            const QModelIndex i = m_window->index(r, std::max(column, 0));
            // ClearAndSelect with Rows highlights the whole row as the only selection, as a click
            // would.
            m_view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_parkedRow = -1;
        } else {
            m_parkedRow = currentRow;
            m_parkedColumn = column;
        }
    }
    m_moving = false;
}

// Moves the window so that `top` can be the view's first row, and shows it there.
void DataGrid::showFrom(int top)
{
    // Keeps the target row inside the list; an empty list clamps it to 0.
    top = std::clamp(top, 0, std::max(0, m_window->total() - 1));
    // Centres the slice on the target: with a capacity of 200 and a page of 20, top 5000 asks for
    // base 5000 - 90 = 4910.
    moveWindow(top - std::max(0, RowWindow::capacity() - visibleRows()) / 2);
    m_moving = true;
    // The view scrolls to the target's offset inside the slice, whatever base the window actually
    // took.
    m_view->verticalScrollBar()->setValue(top - m_window->base());
    m_moving = false;
    updateRowsBar();
}

// A row of the grid's model: the window moved to hold it when it does not.
QModelIndex DataGrid::viewIndex(int row, int column)
{
    // Rows outside the list give an invalid index and leave the window where it is.
    if (row < 0 || row >= m_model->rowCount())
        return {};
    if (m_window->fromSource(row) < 0)
        moveWindow(row - RowWindow::capacity() / 2);
    return m_window->index(m_window->fromSource(row), column);
}

// A list too long to hold is sorted by the engine; by a column without an
// index that takes a while before the first row. The window stays live and
// shows how far the sort has got, with a button that gives it up and goes
// back to the order before.
void DataGrid::watchSort(const QList<SortKey> &before, qint64 rows)
{
    core::Query *q = m_query;
    // The progress box is only for a query that may window, is not complete and whose model has no
    // rows yet; any other click returns here and shows no box.
    if (!q || !q->mayWindow() || q->isComplete() || m_model->rowCount() > 0)
        return;
    // The box, its timer and the cancel button are built on the first long sort and reused after
    // it.
    if (!m_sorting) {
        m_sorting = new QWidget(m_view);
        m_sorting->setObjectName(QStringLiteral("SortProgress"));
        m_sorting->setAccessibleName(QStringLiteral("排序进度"));
        m_sorting->setAutoFillBackground(true);
        auto *row = new QHBoxLayout(m_sorting);
        auto *label = new QLabel(m_sorting);
        label->setObjectName(QStringLiteral("SortProgressLabel"));
        auto *cancel = new QPushButton(QStringLiteral("取消"), m_sorting);
        cancel->setObjectName(QStringLiteral("SortCancel"));
        row->addWidget(label);
        row->addWidget(cancel);
        // The timer is a child of the box, so both go together.
        m_sortTimer = new QTimer(m_sorting);
        m_sortTimer->setInterval(100);
        connect(m_sortTimer, &QTimer::timeout, this, [this] { updateSortProgress(); });
        connect(cancel, &QPushButton::clicked, this, [this] {
            m_sortTimer->stop();
            m_sorting->hide();
            const QList<SortKey> keys = m_sortBefore;
            // Cancelling puts back the keys from before the click that started this sort.
            guard(this, [&] { m_model->setSortKeys(keys); });
        });
    }
    m_sortBefore = before;
    m_sortTotal = rows;
    m_sortClock.start();
    // Called at once so the box shows without waiting for the first 100-millisecond tick.
    updateSortProgress();
    m_sortTimer->start();
}

void DataGrid::updateSortProgress()
{
    core::Query *q = m_query;
    // Rows that have arrived, or a query that has completed, end the sort: the timer stops and the
    // box hides.
    if (!q || !q->mayWindow() || q->isComplete() || m_model->rowCount() > 0) {
        m_sortTimer->stop();
        m_sorting->hide();
        return;
    }
    // The engine sorts in memory without saying how far it has got: the
    // time it has taken is what there is to show.
    auto *label = m_sorting->findChild<QLabel *>();
    label->setText(
        QStringLiteral("正在排序 %1 行，已用 %2 秒……").arg(m_sortTotal).arg(m_sortClock.elapsed() / 1000));
    // Screen readers get the same text as the label through the box's description.
    m_sorting->setAccessibleDescription(label->text());
    m_sorting->adjustSize();
    // Centred across the view and a third of the way down: a 600 by 300 view and a 200 by 40 box
    // put it at (200, 86).
    m_sorting->move((m_view->width() - m_sorting->width()) / 2, (m_view->height() - m_sorting->height()) / 3);
    m_sorting->show();
    m_sorting->raise();
}

void DataGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
    bool footer = false;
    for (int c = 0; c < columns.size(); ++c) {
        // A width of 0 or less keeps the view's current width for that column.
        if (columns[c].width > 0)
            m_view->setColumnWidth(c, columns[c].width);
        footer = footer || columns[c].footer.kind != FooterKind::None;
    }
    // The footer shows when at least one column declares a footer kind.
    m_footer->setVisible(footer);
}

core::Query *DataGrid::query() const
{
    return m_query;
}

int DataGrid::currentQueryRow() const
{
    // highlightedRow reads the selection, not the current index, so a row deselected by Ctrl+click
    // counts as none.
    const int row = highlightedRow(m_view);
    if (row < 0)
        return m_parkedRow < 0 ? -1 : m_model->sourceRow(m_parkedRow);
    return m_model->sourceRow(m_window->toSource(row));
}

void DataGrid::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Keeps the column the operator is in, 0 when there is none, capped below at the last column.
    const int column = std::max(m_view->currentIndex().column(), 0);
    const QModelIndex i = viewIndex(row, std::min(column, m_model->columnCount() - 1));
    m_view->setCurrentIndex(i);
    m_view->scrollTo(i);
}

QList<int> DataGrid::visibleColumns() const
{
    QList<int> out;
    const QHeaderView *h = m_view->horizontalHeader();
    // Walks the visual order and maps it to declared columns: after a drag, visual 0 may be column
    // 2. Hidden columns are left out.
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (!h->isSectionHidden(c))
            out << c;
    }
    return out;
}

QStringList DataGrid::titles() const
{
    QStringList out;
    for (int c : visibleColumns())
        out << m_model->title(c);
    return out;
}

int DataGrid::rowCount() const
{
    return m_model->rowCount();
}

void DataGrid::fetchAll() const
{
    // The query's remaining rows are fetched first, then the model's.
    if (m_query)
        m_query->fetchAll();
    m_model->fetchAll();
}

int DataGrid::columnWidth(int column) const
{
    return m_view->columnWidth(column);
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &DataGrid::updateRowsBar);
    if (watched == m_view && event->type() == QEvent::KeyPress && m_window->isCapped()) {
        // The view knows only its window: the first and last rows are the list's.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier)
            && (key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
            // When the window is capped, the view alone would stop at the ends of the slice, so
            // setCurrentRow moves the window to the list's first or last row.
            setCurrentRow(key->key() == Qt::Key_Home ? 0 : m_model->rowCount() - 1);
            return true;
        }
    }
    // Accepting ShortcutOverride tells Qt the view wants the key, so no menu action takes it
    // first. Both events come for one stroke, and only the KeyPress opens the dialog.
    if (watched == m_view && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Find)) {
        // Ours even when a window's menu has Ctrl+F too.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            find();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DataGrid::find()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("findDialog"));
    dialog.setWindowTitle(QStringLiteral("查找"));
    auto *label = new QLabel(QStringLiteral("查找内容："), &dialog);
    auto *box = lineEdit("findText", &dialog);
    // The last search is filled in and selected, so typing replaces it.
    box->setText(m_findText);
    box->selectAll();
    labelFor(label, box);
    auto *columnOnly = new QCheckBox(QStringLiteral("只查当前列"), &dialog);
    columnOnly->setObjectName(QStringLiteral("findCurrentColumn"));
    auto *next = button(QStringLiteral("查找下一个"), "findNext", &dialog);
    next->setDefault(true);
    auto *close = button(QStringLiteral("关闭"), "findClose", &dialog);

    auto *grid = new QGridLayout(&dialog);
    grid->addWidget(label, 0, 0);
    grid->addWidget(box, 0, 1);
    grid->addWidget(next, 0, 2);
    grid->addWidget(columnOnly, 1, 1);
    grid->addWidget(close, 1, 2);

    // The by-reference captures rely on the dialog and its controls living on this stack frame
    // until the dialog closes.
    connect(next, &QPushButton::clicked, &dialog, [&] {
        m_findText = box->text();
        findNext(m_findText, columnOnly->isChecked(), &dialog);
    });
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    box->setFocus();
    prompts().exec(&dialog);
}

void DataGrid::findNext(const QString &text, bool currentColumnOnly, QWidget *dialog)
{
    // An empty search moves nothing and says nothing.
    if (text.isEmpty())
        return;
    const QModelIndex current = m_view->currentIndex();
    QList<int> columns = visibleColumns();
    // With no current cell, the box is ignored and all visible columns are searched.
    if (currentColumnOnly && current.isValid())
        columns = {current.column()};
    const int rows = m_model->rowCount();
    // The search starts at the list row after the current one, or at the top when there is no
    // current cell.
    const int start = current.isValid() ? m_window->toSource(current.row()) + 1 : 0;
    // From the row after the current one round to the current one itself.
    for (int i = 0; i < rows; ++i) {
        // Wraps round the list: with 100 rows and row 98 current, rows 99, 0, 1 and on up to 98
        // are checked. An empty list skips the loop and goes to the message.
        const int r = (start + i) % rows;
        for (int c : columns) {
            // Matches the text as shown, ignoring case.
            if (m_model->text(r, c).contains(text, Qt::CaseInsensitive)) {
                // viewIndex moves the window when the match lies outside the slice.
                const QModelIndex at = viewIndex(r, c);
                m_view->setCurrentIndex(at);
                m_view->scrollTo(at);
                return;
            }
        }
    }
    information(dialog, QStringLiteral("查找"), QStringLiteral("没有找到“%1”。").arg(text));
}

// ---------------------------------------------------------------- GridFooter

namespace {

// One cell of the footer for assistive tools. It reads the footer live, so
// it stays right however the rows or the columns change.
class FooterCellAccessible : public QAccessibleInterface {
public:
    // A cell is known by its declared column, not by its place, so it stays the same cell when
    // columns are dragged.
    FooterCellAccessible(GridFooter *footer, int column)
        : m_footer(footer)
        , m_column(column)
    {
    }
    int column() const { return m_column; }

    // The QPointer turns null when the footer is deleted; a cell is also invalid once its column
    // is hidden or its footer kind is None.
    bool isValid() const override { return m_footer && m_footer->cellColumns().contains(m_column); }
    // The cell is no QObject of its own; everything about it is read through the footer.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        const QAccessibleInterface *p = parent();
        return p ? p->window() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_footer); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!m_footer)
            return {};
        switch (t) {
        case QAccessible::Name:
        case QAccessible::Value:
            return m_footer->cellText(m_column);
        case QAccessible::Description:
            return m_footer->cellTitle(m_column);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_footer)
            return {};
        // Clipped to the footer; a cell scrolled wholly out gives an empty rect and is reported
        // offscreen.
        const QRect r = m_footer->cellRect(m_column).intersected(m_footer->rect());
        // Assistive tools take screen coordinates, so the top-left point is mapped to global.
        return r.isEmpty() ? QRect() : QRect(m_footer->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        s.invisible = !m_footer || !m_footer->isVisible();
        // A cell is offscreen when the footer is hidden or its rectangle is empty.
        s.offscreen = s.invisible || rect().isEmpty();
        return s;
    }

private:
    QPointer<GridFooter> m_footer;
    int m_column;
};

class GridFooterAccessible : public QAccessibleWidget {
public:
    explicit GridFooterAccessible(GridFooter *footer)
        : QAccessibleWidget(footer, QAccessible::Footer)
    {
    }
    // Cells registered with QAccessible are removed by their ids when the footer's interface goes.
    ~GridFooterAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    // One child for each column in cellColumns, in screen order.
    int childCount() const override { return int(footer()->cellColumns().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> columns = footer()->cellColumns();
        if (index < 0 || index >= columns.size())
            return nullptr;
        const int column = columns[index];
        // Each column's interface is made once and cached by its id, so repeated queries give the
        // same object for a column.
        if (const auto id = m_cells.value(column); id != 0)
            return QAccessible::accessibleInterface(id);
        QAccessibleInterface *cell = new FooterCellAccessible(footer(), column);
        m_cells.insert(column, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const FooterCellAccessible *>(child);
        // A cell's index is its column's current place in cellColumns, or -1 when that column no
        // longer shows a cell.
        return cell ? int(footer()->cellColumns().indexOf(cell->column())) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Checks each cell's global rectangle in turn, as the x and y it is given are screen
        // coordinates.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *c = child(i);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

private:
    GridFooter *footer() const { return static_cast<GridFooter *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_cells; // by column
};

QAccessibleInterface *footerAccessible(const QString &className, QObject *object)
{
    // Only a widget whose class name is GridFooter's gets this interface; any other object gets
    // nullptr, so other factories and the defaults handle it.
    if (object && object->isWidgetType() && className == QLatin1String(GridFooter::staticMetaObject.className()))
        return new GridFooterAccessible(static_cast<GridFooter *>(object));
    return nullptr;
}

} // namespace

GridFooter::GridFooter(QTableView *view, GridModel *model, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_model(model)
{
    // A function-local static runs its initialiser once, so the factory is installed once per
    // process, however many footers are built.
    static const bool accessible = (QAccessible::installFactory(footerAccessible), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("footer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Any change to the column widths, their order, their count or the horizontal scroll moves the
    // cells, so the footer repaints.
    const auto repaint = [this] { update(); };
    QHeaderView *h = view->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, repaint);
    connect(h, &QHeaderView::sectionMoved, this, repaint);
    connect(h, &QHeaderView::geometriesChanged, this, repaint);
    connect(h, &QHeaderView::sectionCountChanged, this, repaint);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    connect(model, &GridModel::footerChanged, this, repaint);
    connect(model, &GridModel::footerChanged, this, &GridFooter::announce);
}

QString GridFooter::cellText(int column) const
{
    return m_model->footerText(column);
}

QString GridFooter::cellTitle(int column) const
{
    return m_model->title(column);
}

QList<int> GridFooter::cellColumns() const
{
    QList<int> out;
    const QHeaderView *h = m_view->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        // Header sections past the model's declared columns are skipped, and so are hidden columns
        // and columns whose footer kind is None.
        if (c < m_model->columnCount() && !h->isSectionHidden(c)
            && m_model->columns()[c].footer.kind != FooterKind::None)
            out << c;
    }
    return out;
}

void GridFooter::announce()
{
    const QList<int> columns = cellColumns();
    QStringList texts;
    for (int c : columns)
        texts << cellText(c);
    const bool sameCells = columns == m_announcedColumns;
    const QStringList before = std::exchange(m_announcedTexts, texts);
    // The cells and texts are kept even while no assistive tool is active, so the next change is
    // compared with what is on screen.
    m_announcedColumns = columns;
    if (!QAccessible::isActive())
        return;
    // Once the set or order of cells has changed, the old and new texts no longer line up by
    // index, so a single reorder event is sent instead of name changes.
    if (!sameCells) {
        QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
        return;
    }
    // A cell's name is its figure: a changed figure is a changed name.
    QAccessibleInterface *footer = QAccessible::queryAccessibleInterface(this);
    // Here the columns are unchanged, so before has as many texts as texts and before[i] stays in
    // range.
    for (qsizetype i = 0; footer && i < texts.size(); ++i) {
        if (texts[i] == before[i])
            continue;
        if (QAccessibleInterface *cell = footer->child(int(i))) {
            QAccessibleEvent changed(cell, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
    }
}

QRect GridFooter::cellRect(int column) const
{
    const QHeaderView *h = m_view->horizontalHeader();
    // Hidden or unknown columns have no cell, which paintEvent skips.
    if (column < 0 || column >= h->count() || h->isSectionHidden(column))
        return {};
    const QWidget *top = window();
    // The section's place in the viewport is mapped through the top-level window into the footer's
    // coordinates, so the cell stays under its column whatever the view's frame and the layout
    // add.
    const QPoint at = mapFrom(top, m_view->viewport()->mapTo(top, QPoint(h->sectionViewportPosition(column), 0)));
    return QRect(at.x(), 0, h->sectionSize(column), height());
}

QSize GridFooter::sizeHint() const
{
    // One row's height plus 2: 22 pixels for 20-pixel rows.
    return QSize(m_view->sizeHint().width(), m_view->verticalHeader()->defaultSectionSize() + 2);
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(Qt::yellow));
    p.setPen(palette().color(QPalette::Mid));
    // A line across the top, in the palette's Mid colour, parts the footer from the rows.
    p.drawLine(0, 0, width() - 1, 0);
    const QWidget *top = window();
    const QPoint viewport = mapFrom(top, m_view->viewport()->mapTo(top, QPoint(0, 0)));
    // Clipped to the viewport's span, so cells scrolled past the view's edges are not drawn
    // outside it.
    p.setClipRect(QRect(viewport.x(), 0, m_view->viewport()->width(), height()));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const QRect r = cellRect(c);
        if (r.isEmpty())
            continue;
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(r.right(), 0, r.right(), height() - 1);
        // The horizontal alignment comes from the column's footer; the text is always centred
        // vertically.
        const Qt::Alignment a = (m_model->columns()[c].footer.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        p.setPen(palette().color(QPalette::WindowText));
        // Text is inset 3 pixels from each side and 1 from the top.
        p.drawText(r.adjusted(3, 1, -3, 0), int(a), cellText(c));
    }
}

} // namespace ui
