/*
 * Shows a slice of at most capacity() rows of a source item model, starting at source row m_base,
 * so a table view only indexes that slice. Every read maps window row r to source row r + m_base.
 * setBase moves the slice inside a layout change that shifts persistent indexes. Source appends
 * just past the window become row inserts, data changes are clipped to the window, and layout
 * changes carry persistent indexes through the source's own. Removals, moves, column changes and
 * inserts at or before the window's end become one full reset, paired through m_inReset.
 */
#include "widgets/rowwindow.h"

#include <algorithm>

namespace ui {

namespace {
// A view's row table for this many rows builds in a few milliseconds.
int s_capacity = 200000;
} // namespace

int RowWindow::capacity()
{
    return s_capacity;
}

void RowWindow::setCapacity(int rows)
{
    // Kept at least 1 so the window never collapses; setCapacity(0) gives 1.
    s_capacity = std::max(rows, 1);
}

RowWindow::RowWindow(QAbstractItemModel *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    using M = QAbstractItemModel;
    connect(source, &M::modelAboutToBeReset, this, &RowWindow::beginReset);
    connect(source, &M::modelReset, this, &RowWindow::endReset);
    connect(source, &M::rowsAboutToBeInserted, this, &RowWindow::sourceRowsAboutToBeInserted);
    connect(source, &M::rowsInserted, this, &RowWindow::sourceRowsInserted);
    connect(source, &M::dataChanged, this, &RowWindow::sourceDataChanged);
    connect(source, &M::layoutAboutToBeChanged, this, &RowWindow::sourceLayoutAboutToBeChanged);
    connect(source, &M::layoutChanged, this, &RowWindow::sourceLayoutChanged);
    connect(source, &M::headerDataChanged, this, [this](Qt::Orientation o, int first, int last) {
        if (o == Qt::Horizontal)
            emit headerDataChanged(o, first, last);
    });
    // Anything rarer starts over.
    connect(source, &M::rowsAboutToBeRemoved, this, &RowWindow::beginReset);
    connect(source, &M::rowsRemoved, this, &RowWindow::endReset);
    connect(source, &M::rowsAboutToBeMoved, this, &RowWindow::beginReset);
    connect(source, &M::rowsMoved, this, &RowWindow::endReset);
    connect(source, &M::columnsAboutToBeInserted, this, &RowWindow::beginReset);
    connect(source, &M::columnsInserted, this, &RowWindow::endReset);
    connect(source, &M::columnsAboutToBeRemoved, this, &RowWindow::beginReset);
    connect(source, &M::columnsRemoved, this, &RowWindow::endReset);
    connect(source, &M::columnsAboutToBeMoved, this, &RowWindow::beginReset);
    connect(source, &M::columnsMoved, this, &RowWindow::endReset);
}

int RowWindow::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_source)
        return 0;
    // Rows from m_base to the source's end, capped: with 250 source rows, capacity 200 and base
    // 50, this gives 200.
    return std::clamp(m_source->rowCount() - m_base, 0, s_capacity);
}

int RowWindow::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->columnCount();
}

QVariant RowWindow::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    // Window row r reads source row r + m_base in the same column.
    return m_source->data(m_source->index(index.row() + m_base, index.column()), role);
}

QVariant RowWindow::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!m_source)
        return {};
    // Only vertical sections shift, so row headers show source row numbers while column headers
    // pass through unchanged.
    return m_source->headerData(orientation == Qt::Vertical ? section + m_base : section, orientation, role);
}

Qt::ItemFlags RowWindow::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !m_source)
        return Qt::NoItemFlags;
    return m_source->flags(m_source->index(index.row() + m_base, index.column()));
}

bool RowWindow::canFetchMore(const QModelIndex &parent) const
{
    // Only the window's last rows ask for more; rows past it are there already.
    return !parent.isValid() && m_source && m_base + rowCount() >= m_source->rowCount()
        && m_source->canFetchMore({});
}

void RowWindow::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && m_source)
        m_source->fetchMore({});
}

void RowWindow::setBase(int base)
{
    // Capping the base at total - capacity keeps the window full whenever the source has more rows
    // than capacity; with 1000 rows and capacity 200, setBase(950) becomes 800.
    base = std::clamp(base, 0, std::max(0, total() - s_capacity));
    if (base == m_base)
        return;
    // The number of rows stays the same (the window is full whenever it
    // can move), so the view keeps its columns and only reads the rows again.
    emit layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    const int rows = rowCount();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from) {
        // Rows shift by old base minus new: moving base 100 to 150 sends row 60 to 10, while row
        // 20 lands at -30 and its index becomes invalid.
        const int r = i.row() + m_base - base;
        to << (r >= 0 && r < rows ? createIndex(r, i.column()) : QModelIndex());
    }
    // m_base changes only between the two layout signals, so no view reads the new offset before
    // being told.
    m_base = base;
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void RowWindow::beginReset()
{
    // A second begin is ignored, so a reset opened by an insert before the window stays a single
    // reset until the source's matching end.
    if (m_inReset)
        return;
    m_inReset = true;
    beginResetModel();
}

void RowWindow::endReset()
{
    // An end with no begin still opens a reset, keeping beginResetModel and endResetModel paired.
    if (!m_inReset)
        beginResetModel();
    // Re-clamps against the new total, since a shrunken source can leave the old base past total -
    // capacity.
    m_base = std::clamp(m_base, 0, std::max(0, total() - s_capacity));
    m_inReset = false;
    endResetModel();
    emit totalChanged();
}

void RowWindow::sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last)
{
    // Cleared first so sourceRowsInserted ends only an insert begun for this very signal.
    m_insertFirst = m_insertLast = -1;
    if (parent.isValid() || m_inReset)
        return;
    // Inserts that start beyond the window's end, or that arrive while it is full, announce no
    // rows; only totalChanged follows.
    const int shown = rowCount();
    if (first < m_base + shown) { // not after the window: start over
        beginReset();
        return;
    }
    // Appended: the window takes what fits into it.
    if (first == m_base + shown && shown < s_capacity) {
        m_insertFirst = shown;
        // Rows past capacity are left out: with capacity 200, 190 shown and 30 appended, rows 190
        // to 199 are announced.
        m_insertLast = std::min(shown + (last - first), s_capacity - 1);
        beginInsertRows({}, m_insertFirst, m_insertLast);
    }
}

void RowWindow::sourceRowsInserted(const QModelIndex &parent, int, int)
{
    if (parent.isValid())
        return;
    // Ends the reset begun in the about-to handler, which also re-clamps the base.
    if (m_inReset) {
        endReset();
        return;
    }
    if (m_insertFirst >= 0) {
        m_insertFirst = m_insertLast = -1;
        endInsertRows();
    }
    emit totalChanged();
}

void RowWindow::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // With base 100 and 200 rows shown, source rows 50 to 150 become ours 0 to 50; a range wholly
    // outside gives first > last and no signal.
    const int first = std::max(topLeft.row() - m_base, 0);
    const int last = std::min(bottomRight.row() - m_base, rowCount() - 1);
    if (first <= last)
        emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
}

void RowWindow::sourceLayoutAboutToBeChanged()
{
    // During a reset the view is rebuilt anyway, so no layout change is opened here or closed
    // below.
    if (m_inReset)
        return;
    emit layoutAboutToBeChanged();
    // The source moves its rows; ours follow them through its own
    // persistent indexes, which it keeps on their records.
    m_layoutFrom = persistentIndexList();
    m_layoutSource.clear();
    for (const QModelIndex &i : std::as_const(m_layoutFrom))
        m_layoutSource << QPersistentModelIndex(m_source->index(i.row() + m_base, i.column()));
}

void RowWindow::sourceLayoutChanged()
{
    if (m_inReset)
        return;
    QModelIndexList to;
    to.reserve(m_layoutFrom.size());
    for (const QPersistentModelIndex &s : std::as_const(m_layoutSource)) {
        // Each source record maps back through fromSource; with base 100, a record sorted to
        // source row 40 leaves the window and gets an invalid index.
        const int r = s.isValid() ? fromSource(s.row()) : -1;
        to << (r >= 0 ? createIndex(r, s.column()) : QModelIndex());
    }
    changePersistentIndexList(m_layoutFrom, to);
    m_layoutFrom.clear();
    m_layoutSource.clear();
    emit layoutChanged();
}

} // namespace ui
