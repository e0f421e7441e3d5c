/*
 * Keeps a read-only table view, a set of bound edit fields and a row of command buttons in step
 * over one query, and writes each pending new or changed row straight to the table inside a
 * transaction. PendingRowModel sits between the grid model and the view and adds one blank row at
 * the new row's place while inserting. Selection changes, model resets and field edits all go
 * through a small state machine (Browsing, Editing, Inserting), and the flags m_filling, m_syncing
 * and m_reloading stop the navigator's own updates from feeding back into it. After each write or
 * delete the query is selected again, and the row that was worked on is found again by its full
 * set of stored values.
 */
#include "widgets/recordnavigator.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/query.h"
#include "core/querymodel.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QScrollBar>
#include <QTableView>

using core::q;
using core::TDM1;

namespace ui {

// The grid's rows with the pending new row, if any, at its place among them.
// Flag columns show as check marks.
class PendingRowModel : public QAbstractTableModel {
public:
    explicit PendingRowModel(GridModel *source, QObject *parent)
        : QAbstractTableModel(parent), m_source(source)
    {
        // Any structural change of the grid model becomes a reset of this model, because the
        // pending row shifts every row after it and forwarding row numbers one-to-one would point
        // at the wrong rows.
        const auto begin = [this] { beginResetModel(); };
        const auto end = [this] { endResetModel(); };
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(source, &QAbstractItemModel::modelReset, this, end);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
        connect(source, &QAbstractItemModel::layoutChanged, this, end);
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        connect(source, &QAbstractItemModel::rowsInserted, this, end);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        connect(source, &QAbstractItemModel::rowsRemoved, this, end);
        connect(source, &QAbstractItemModel::dataChanged, this, [this] {
            // A change of values is widened to the whole table for the same reason; an empty table
            // sends nothing, since index(0, 0) would be invalid.
            if (rowCount() > 0 && columnCount() > 0)
                emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        });
        // Header titles do not depend on the pending row, so their changes pass through unchanged.
        connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    }

    void setFlagColumns(const QSet<int> &columns) { m_flags = columns; }
    int pendingAt() const { return m_at; }
    void setPendingAt(int at)
    {
        // Moves the extra row by removing it from its old place and then inserting it at the new
        // one, announcing each step to the view. For example, m_at 3 and at 5 removes row 3, then
        // inserts row 5. Passing -1 only removes it.
        if (at == m_at)
            return;
        if (m_at >= 0) {
            beginRemoveRows({}, m_at, m_at);
            m_at = -1;
            endRemoveRows();
        }
        if (at >= 0) {
            beginInsertRows({}, at, at);
            m_at = at;
            endInsertRows();
        }
    }
    // -1 for the new row.
    int gridRow(int row) const
    {
        // Example with the pending row at 2: view rows 0 and 1 map to grid rows 0 and 1, view row
        // 2 maps to -1, and view row 3 maps to grid row 2.
        if (m_at < 0 || row < m_at)
            return row;
        return row == m_at ? -1 : row - 1;
    }
    // The inverse of gridRow. With the pending row at 2, grid row 1 stays 1 and grid row 2 becomes
    // view row 3; -1 stays -1.
    int rowOfGridRow(int row) const { return row < 0 || m_at < 0 || row < m_at ? row : row + 1; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // One row more than the grid while a new row is pending.
        return parent.isValid() ? 0 : m_source->rowCount() + (m_at >= 0 ? 1 : 0);
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_source->columnCount();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        // Every cell is centred, including the blank pending row.
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        const int row = gridRow(index.row());
        const bool flag = m_flags.contains(index.column());
        // The pending row shows empty text and no check box; its values live only in the bound
        // fields until stored.
        if (row < 0)
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        const QModelIndex at = m_source->index(row, index.column());
        // A flag cell is checked for any non-zero number, and its display text is empty so that
        // only the mark shows.
        if (flag && role == Qt::CheckStateRole)
            return m_source->number(row, index.column()) != 0 ? Qt::Checked : Qt::Unchecked;
        if (flag && role == Qt::DisplayRole)
            return QString();
        return m_source->data(at, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        return m_source->headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // There is no ItemIsEditable flag: all editing goes through the bound fields.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
    }

private:
    GridModel *m_source;
    QSet<int> m_flags;
    int m_at = -1;
};

// The models are chained as query, QueryModel, GridModel, PendingRowModel and then the view.
// m_scratch is a separate query, so the navigator's lookups, inserts, updates and deletes never
// replace the rows of the shown query.
RecordNavigator::RecordNavigator(core::Database &db, core::Query &query, const QString &table,
                                 const QString &keyColumn, const char *gridName, QWidget *parent)
    : QGroupBox(QStringLiteral("操作导航"), parent)
    , m_db(db)
    , m_query(query)
    , m_scratch(std::make_unique<core::Query>(db, QStringLiteral("navigatorScratch")))
    , m_table(table)
    , m_key(keyColumn)
{
    setObjectName(QStringLiteral("DBNavigator1"));
    m_source = new core::QueryModel(&query, this);
    m_gridModel = new GridModel(m_source, this);
    m_pending = new PendingRowModel(m_gridModel, this);

    // The grid belongs to the window's layout; the navigator owns it until placed.
    m_view = new QTableView(this);
    m_view->setObjectName(QString::fromLatin1(gridName));
    m_view->setModel(m_pending);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(20);
    m_view->horizontalHeader()->setSectionsClickable(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        m_gridModel->clickTitle(section, false);
    });
    // While browsing, the highlight picks the current record; while a row is pending, a move of
    // the current row stores it first. A reset of the model outside reload is handled by
    // afterModelReset.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &RecordNavigator::viewRowChanged);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RecordNavigator::highlightChanged);
    connect(m_pending, &QAbstractItemModel::modelReset, this, &RecordNavigator::afterModelReset);

    new QHBoxLayout(this);
    // The "保存" entry has no command here because post returns bool and does not fit this member
    // pointer type; it is connected separately through a lambda.
    const struct {
        const char16_t *text;
        const char *name;
        void (RecordNavigator::*command)();
    } buttons[] = {
        {u"新增", "nbInsert", &RecordNavigator::insert},
        {u"删除", "nbDelete", &RecordNavigator::remove},
        {u"修改", "nbEdit", &RecordNavigator::edit},
        {u"保存", "nbPost", nullptr},
        {u"取消", "nbCancel", &RecordNavigator::cancel},
    };
    for (const auto &b : buttons) {
        QPushButton *p = addButton(QString::fromUtf16(b.text), b.name);
        if (b.command)
            connect(p, &QPushButton::clicked, this, b.command);
    }
    m_post = button("nbPost");
    connect(m_post, &QPushButton::clicked, this, [this] { post(); });
    // "保存" stays disabled until a row is pending; setState keeps it in step from then on.
    m_post->setEnabled(false);
}

RecordNavigator::~RecordNavigator() = default;

void RecordNavigator::setColumns(const QList<GridColumn> &columns)
{
    m_gridModel->setColumns(columns);
    markFlagColumns();
    // Columns without a positive width keep the view's current width and are still counted in the
    // total.
    int width = 0;
    for (int c = 0; c < columns.size(); ++c) {
        if (columns[c].width > 0)
            m_view->setColumnWidth(c, columns[c].width);
        width += m_view->columnWidth(c);
    }
    // Every column in view without scrolling sideways.
    m_view->setMinimumWidth(width + 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width());
}

void RecordNavigator::guardClose(QWidget *window)
{
    // A later call replaces the watched window; an earlier window keeps the filter, but
    // eventFilter then lets all of its events pass.
    m_guarded = window;
    window->installEventFilter(this);
}

bool RecordNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_guarded && event->type() == QEvent::Close && pending()) {
        const int answer = ui::prompts().message(m_guarded, ui::Icon::Question, QStringLiteral("提示"),
                                                 QStringLiteral("当前记录已修改，是否保存？"),
                                                 ui::Yes | ui::No | ui::Cancel);
        // 是 settles the close only if post succeeds, 否 drops the pending row and settles it, and
        // 取消 never settles it. An unsettled close is ignored and consumed, so the window stays
        // open.
        const bool settled = answer == ui::Yes ? post() : answer == ui::No ? (cancel(), true) : false;
        if (!settled) {
            event->ignore();
            return true;
        }
    }
    // All other events, and closes while nothing is pending, go on to the base class.
    return QGroupBox::eventFilter(watched, event);
}

QGroupBox *RecordNavigator::listGroup(const QString &title, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    (new QVBoxLayout(group))->addWidget(m_view);
    ui::nameFromGroup(m_view, title);
    return group;
}

QPushButton *RecordNavigator::addButton(const QString &text, const char *objectName)
{
    // The tooltip repeats the text, and the button joins the horizontal layout created in the
    // constructor.
    QPushButton *b = ui::button(text, objectName, this);
    b->setToolTip(text);
    layout()->addWidget(b);
    m_buttons << b;
    return b;
}

QPushButton *RecordNavigator::button(const char *objectName) const
{
    // Linear search by object name; returns null when no button has that name.
    for (QPushButton *b : m_buttons)
        if (b->objectName() == QLatin1String(objectName))
            return b;
    return nullptr;
}

void RecordNavigator::addBinding(QWidget *w, const QString &column, Kind kind)
{
    m_bindings.append({w, column, kind});
    // The flag columns are recomputed on each bind, just as setColumns recomputes them, so columns
    // and bindings can be set in either order.
    markFlagColumns();
}

void RecordNavigator::markFlagColumns()
{
    // The grid shows a flag column as check marks.
    QSet<int> flags;
    // A grid column counts as a flag column when its field is bound to a check box; fields bound
    // to other widget kinds leave it as text.
    for (const Binding &b : m_bindings)
        for (int c = 0; c < m_gridModel->columns().size(); ++c)
            if (b.kind == Kind::Flag && m_gridModel->columns()[c].field == b.column)
                flags.insert(c);
    m_pending->setFlagColumns(flags);
}

void RecordNavigator::bind(QLineEdit *box, const QString &column)
{
    addBinding(box, column, Kind::Text);
    connect(box, &QLineEdit::textEdited, this, &RecordNavigator::fieldEdited);
}

void RecordNavigator::bind(QComboBox *box, const QString &column)
{
    addBinding(box, column, Kind::Combo);
    // The box is made editable so that typing reaches its line edit, and NoInsert keeps typed text
    // out of the list entries.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    connect(box->lineEdit(), &QLineEdit::textEdited, this, &RecordNavigator::fieldEdited);
    // The list may report an entry as chosen on its own (opening, closing):
    // only a text other than the row's counts as typed.
    const Binding b = m_bindings.last();
    connect(box, &QComboBox::activated, this, [this, b] {
        if (fieldText(b) != storedText(b))
            fieldEdited();
    });
}

void RecordNavigator::bind(QCheckBox *box, const QString &column)
{
    addBinding(box, column, Kind::Flag);
    connect(box, &QCheckBox::clicked, this, &RecordNavigator::fieldEdited);
}

// --------------------------------------------------------------- states

void RecordNavigator::setState(State s)
{
    m_state = s;
    // "保存" is enabled exactly when a row is pending.
    m_post->setEnabled(s != State::Browsing);
    emit stateChanged(s);
}

void RecordNavigator::fieldEdited()
{
    // Edits made while showFields fills the fields are ignored, and so is any edit once a row is
    // already pending.
    if (m_filling || m_state != State::Browsing)
        return;
    // Typing into the fields of an empty list starts a new row, keeping what was typed.
    if (m_queryRow < 0) {
        // The new row goes at view row 0 and showFields is not called, so the text already typed
        // stays in the fields.
        m_insertAt = 0;
        m_pending->setPendingAt(0);
        setState(State::Inserting);
        syncView();
        return;
    }
    setState(State::Editing);
}

void RecordNavigator::insert()
{
    // Any pending row is stored first; if storing fails, no new row is started.
    if (!post())
        return;
    const int current = viewRowOfQueryRow(m_queryRow);
    // With AtEnd, or when there is no current row, the new row goes after the last row (10 rows
    // gives 10). With AtCurrent and a current row at view row 4, the new row takes place 4 and
    // pushes that row to 5.
    m_insertAt = m_newRowPlace == NewRow::AtEnd || current < 0 ? m_gridModel->rowCount() : current;
    // With AtCurrent and no current row, the new row goes at the top instead of the end.
    if (m_newRowPlace == NewRow::AtCurrent && current < 0)
        m_insertAt = 0;
    m_pending->setPendingAt(m_insertAt);
    setState(State::Inserting);
    // While inserting, storedText returns empty values and "0", so the fields start blank.
    showFields();
    syncView();
    if (!m_bindings.isEmpty())
        m_bindings.first().widget->setFocus();
}

void RecordNavigator::edit()
{
    if (m_state != State::Browsing)
        return;
    // In an empty list there is no row to change, so editing starts a new row, as typing does.
    if (m_queryRow < 0) {
        fieldEdited();
        return;
    }
    setState(State::Editing);
}

void RecordNavigator::cancel()
{
    if (m_state == State::Inserting) {
        m_pending->setPendingAt(-1);
        m_insertAt = -1;
    }
    setState(State::Browsing);
    // Refills the fields from the current row's stored values, discarding what was typed.
    showFields();
    syncView();
}

bool RecordNavigator::post()
{
    if (m_state == State::Browsing)
        return true;
    // The place is taken before writing. It is where the selection falls back to if the stored row
    // cannot be found again after reload.
    const int place = m_state == State::Inserting ? m_insertAt : viewRowOfQueryRow(m_queryRow);
    QStringList saved;
    if (!write(saved))
        return false;
    // Leaving the pending state removes the extra row first, so the view rows match the grid rows
    // that reload's fallback place refers to.
    leavePending();
    reload(saved, place);
    return true;
}

void RecordNavigator::remove()
{
    // A question set with setDeleteQuestion replaces the standard confirmation box.
    const bool yes = m_askDelete ? m_askDelete()
                                 : prompts().message(this, Icon::Question, QStringLiteral("Confirm"),
                                                     QStringLiteral("Delete record?"), Ok | Cancel)
            == Ok;
    if (!yes)
        return;
    // Deleting a row that was never stored only drops it; nothing reaches the database.
    if (m_state == State::Inserting) {
        cancel();
        if (m_afterDelete)
            m_afterDelete();
        return;
    }
    const int place = viewRowOfQueryRow(m_queryRow);
    const bool done = guard(this, [&] {
        if (m_queryRow < 0)
            throw core::DbError(QStringLiteral("没有选中的记录，不能删除！"));
        core::Transaction tx(m_db);
        const QString rowid = resolveRowid(m_queryRow);
        // The row's values are read before the delete so that the action log can record them.
        const QStringList gone = storedTexts(rowid);
        TDM1::execute(*m_scratch, QStringLiteral("delete from [%1] where rowid=").arg(m_table) + q(rowid));
        actionlog::append(m_db, QStringLiteral("删除设置"), m_table, gone.join(u'，'));
        tx.commit();
    });
    // If guard reports failure, the state and the list stay as they were.
    if (!done)
        return;
    leavePending();
    // With no values to find, the row that moves into the deleted row's place becomes current.
    // Deleting view row 4 of 5 leaves 4 rows, so the place is clamped to 3.
    reload({}, place);
    if (m_afterDelete)
        m_afterDelete();
}

void RecordNavigator::leavePending()
{
    if (m_state == State::Inserting)
        m_pending->setPendingAt(-1);
    m_insertAt = -1;
    setState(State::Browsing);
}

// ---------------------------------------------------------------- loading

bool RecordNavigator::load(const QString &sql)
{
    // A pending row that fails to store keeps the old statement and the old rows.
    if (!post())
        return false;
    m_sql = sql;
    return reload({}, 0);
}

bool RecordNavigator::reload(const QStringList &current, int fallbackViewRow)
{
    // m_reloading keeps afterModelReset and the selection handlers out of the reset that the
    // select triggers.
    m_reloading = true;
    const bool ok = guard(this, [&] { TDM1::select(m_query, m_sql); });
    m_reloading = false;
    // The saved row is found again by its full values. Failing that, the fallback view row is
    // clamped into range; an empty grid leaves no current row. The result reflects only whether
    // the select succeeded.
    int row = current.isEmpty() ? -1 : findRow(current);
    if (row < 0 && m_gridModel->rowCount() > 0)
        row = m_gridModel->sourceRow(std::clamp(fallbackViewRow, 0, m_gridModel->rowCount() - 1));
    m_queryRow = row;
    showFields();
    syncView();
    return ok;
}

void RecordNavigator::afterModelReset()
{
    if (m_reloading)
        return;
    // Sorted by a title, or the query reopened elsewhere: the same query row
    // stays current where it still exists.
    if (m_queryRow >= m_query.recordCount())
        m_queryRow = m_gridModel->rowCount() > 0 ? m_gridModel->sourceRow(0) : -1;
    if (m_state == State::Inserting)
        m_insertAt = std::min(m_insertAt, m_gridModel->rowCount());
    syncView();
    // The fields are refilled only while browsing, so text typed into a pending row survives a
    // sort.
    if (m_state == State::Browsing)
        showFields();
}

// ------------------------------------------------------------ grid rows

int RecordNavigator::queryRowOfView(int viewRow) const
{
    // View row, then grid row (-1 for the pending row), then query row.
    const int row = m_pending->gridRow(viewRow);
    return row < 0 ? -1 : m_gridModel->sourceRow(row);
}

int RecordNavigator::viewRowOfQueryRow(int queryRow) const
{
    if (queryRow < 0)
        return -1;
    // Query row, then grid row, then view row, which is one further down when the row sits at or
    // below the pending row.
    return m_pending->rowOfGridRow(m_gridModel->rowOfSource(queryRow));
}

void RecordNavigator::syncView()
{
    const int row = m_state == State::Inserting ? m_insertAt : viewRowOfQueryRow(m_queryRow);
    // m_syncing keeps viewRowChanged and highlightChanged from treating this programmatic
    // selection as a user's move.
    m_syncing = true;
    if (row < 0 || m_pending->columnCount() == 0) {
        m_view->selectionModel()->clear();
    } else {
        // The selection keeps the column the user was on, or column 0 if there is none.
        const QModelIndex at = m_pending->index(row, std::max(m_view->currentIndex().column(), 0));
        m_view->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(at);
    }
    m_syncing = false;
}

// While a row is pending, a move of the current row is handed to moveFromPending through a queued
// call, so the view finishes its own click or key handling before reload resets the model under
// it.
void RecordNavigator::viewRowChanged()
{
    // While browsing, the highlight makes the record (highlightChanged).
    if (m_syncing || m_reloading || m_state == State::Browsing)
        return;
    // Leaving a pending row stores it first; the view's own handling of the
    // click or key ends before the list is reloaded.
    QMetaObject::invokeMethod(this, &RecordNavigator::moveFromPending, Qt::QueuedConnection);
}

void RecordNavigator::highlightChanged()
{
    if (m_syncing || m_reloading)
        return;
    const int viewRow = highlightedRow(m_view);
    if (m_state != State::Browsing) {
        // The pending row keeps its highlight: it is the row "保存" writes.
        if (viewRow < 0) {
            // If the highlight is cleared while a row is pending, it is put back after the event.
            // The queued call checks pending() again because the state may have changed before it
            // runs.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (pending())
                        syncView();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // A Ctrl+click that clears the highlight leaves no record, as in an
    // empty list, though the keyboard's current row stays.
    const int queryRow = viewRow < 0 ? -1 : queryRowOfView(viewRow);
    // Reselecting the current record does not refill the fields.
    if (queryRow == m_queryRow)
        return;
    m_queryRow = queryRow;
    showFields();
}

void RecordNavigator::moveFromPending()
{
    if (m_state == State::Browsing)
        return;
    const QModelIndex at = m_view->currentIndex();
    const int viewRow = at.isValid() ? at.row() : -1;
    // When inserting, the current row is on the pending row if it is the insert place. When
    // editing, it is on the pending row if it maps to the edited query row.
    const bool onPending = m_state == State::Inserting ? viewRow == m_insertAt
                                                       : queryRowOfView(viewRow) == m_queryRow;
    if (viewRow < 0 || onPending) {
        syncView();
        return;
    }
    // The target's values and grid place are read before writing, because writing and reloading
    // change both the row numbers and the model.
    const int target = queryRowOfView(viewRow);
    const QStringList targetTexts = target >= 0 ? rowTexts(target) : QStringList();
    const int targetPlace = m_pending->gridRow(viewRow);
    QStringList saved;
    // If the row is refused, the highlight goes back to the pending row, which stays pending.
    if (!write(saved)) {
        syncView();
        return;
    }
    leavePending();
    // The clicked row becomes current, found again by its values; if it cannot be found, the one
    // at its grid place becomes current.
    reload(targetTexts, targetPlace);
}

// ---------------------------------------------------------------- fields

QString RecordNavigator::storedText(const Binding &b) const
{
    // No current row, or a new row, reads as blank and unchecked. Flags use "-1" and "0", as
    // fieldText does, so an unchanged check box compares equal.
    if (m_queryRow < 0 || m_state == State::Inserting)
        return b.kind == Kind::Flag ? QStringLiteral("0") : QString();
    const int c = m_query.columnIndex(b.column);
    if (c < 0 || m_queryRow >= m_query.recordCount())
        return b.kind == Kind::Flag ? QStringLiteral("0") : QString();
    if (b.kind == Kind::Flag)
        return core::Query::toBool(m_query.cell(m_queryRow, c)) ? QStringLiteral("-1") : QStringLiteral("0");
    return m_query.cellText(m_queryRow, c);
}

QString RecordNavigator::fieldText(const Binding &b) const
{
    // The static casts depend on bind having stored each widget with the matching kind.
    switch (b.kind) {
    case Kind::Text:
        return static_cast<QLineEdit *>(b.widget)->text();
    case Kind::Combo:
        return static_cast<QComboBox *>(b.widget)->currentText();
    case Kind::Flag:
        return static_cast<QCheckBox *>(b.widget)->isChecked() ? QStringLiteral("-1") : QStringLiteral("0");
    }
    return QString();
}

QString RecordNavigator::literal(const Binding &b) const
{
    const QString text = fieldText(b);
    // An emptied field holds nothing, as a field never filled does.
    return text.isEmpty() ? QStringLiteral("null") : q(text);
}

void RecordNavigator::showFields()
{
    m_filling = true;
    for (const Binding &b : m_bindings) {
        const QString text = storedText(b);
        switch (b.kind) {
        case Kind::Text:
            static_cast<QLineEdit *>(b.widget)->setText(text);
            break;
        case Kind::Combo:
            static_cast<QComboBox *>(b.widget)->setEditText(text);
            break;
        case Kind::Flag:
            // Only "-1" checks the box, matching how storedText renders a true flag.
            static_cast<QCheckBox *>(b.widget)->setChecked(text == QStringLiteral("-1"));
            break;
        }
    }
    m_filling = false;
}

// ------------------------------------------------------------- writing

bool RecordNavigator::write(QStringList &saved)
{
    // The row check runs before any transaction; if it returns text, that text is shown and
    // nothing is written.
    if (m_rowCheck) {
        if (const QString wrong = m_rowCheck(); !wrong.isEmpty()) {
            error(this, QStringLiteral("提示"), wrong);
            return false;
        }
    }
    return guard(this, [&] {
        core::Transaction tx(m_db);
        QString rowid;
        QStringList changes; // for the action log: column and new value
        // A new row writes every bound column; columns that are not bound are left to the table's
        // defaults.
        if (m_state == State::Inserting) {
            QStringList columns, values;
            for (const Binding &b : m_bindings) {
                columns << u'[' + b.column + u']';
                values << literal(b);
                changes << b.column + u'：' + fieldText(b);
            }
            rowid = writeReturningRowid(QStringLiteral("insert into [%1](%2) values (%3)")
                                            .arg(m_table, columns.join(u','), values.join(u',')));
            actionlog::append(m_db, QStringLiteral("新增设置"), m_table, changes.join(u'，'));
        } else {
            rowid = resolveRowid(m_queryRow);
            QStringList sets;
            for (const Binding &b : m_bindings)
                if (fieldText(b) != storedText(b)) {
                    sets << u'[' + b.column + QStringLiteral("]=") + literal(b);
                    changes << b.column + u'：' + storedText(b) + QStringLiteral("→") + fieldText(b);
                }
            // With nothing changed, no statement runs, but the row's rowid is still looked up and
            // its stored values are read back.
            if (!sets.isEmpty()) {
                rowid = writeReturningRowid(
                    QStringLiteral("update [%1] set %2 where rowid=").arg(m_table, sets.join(u',')) + q(rowid), rowid);
                actionlog::append(m_db, QStringLiteral("修改设置"), m_table, changes.join(u'，'));
            }
        }
        // The stored values are read inside the transaction, in the shown query's column order, so
        // reload can find the row with findRow.
        saved = storedTexts(rowid);
        tx.commit();
    });
}

QString RecordNavigator::writeReturningRowid(const QString &sql, const QString &same)
{
    core::Query &scratch = *m_scratch;
    // When m_db.isServer() is true, the rowid comes from the statement itself; if no row is
    // returned, `same` is used.
    if (m_db.isServer()) {
        // The server's row address changes with every write of the row.
        TDM1::select(scratch, sql + QStringLiteral(" returning rowid"));
        return scratch.recordCount() > 0 ? scratch.cellText(0, 0) : same;
    }
    TDM1::execute(scratch, sql);
    // Locally an update keeps its rowid; for an insert, `same` is empty and the new rowid is asked
    // for.
    if (!same.isEmpty())
        return same;
    TDM1::select(scratch, QStringLiteral("select last_insert_rowid()"));
    return scratch.cellText(0, 0);
}

QString RecordNavigator::resolveRowid(int queryRow)
{
    QStringList tests;
    // If the key column is named and present in the query, only it is tested; otherwise every
    // column is tested.
    const int keyColumn = m_key.isEmpty() ? -1 : m_query.columnIndex(m_key);
    for (int c = 0; c < m_query.columnCount(); ++c) {
        if (keyColumn >= 0 && c != keyColumn)
            continue;
        const QString name = u'[' + m_query.columns()[c] + u']';
        switch (m_query.cellType(queryRow, c)) {
        // A null must be matched with "is null", because "= null" is never true in SQL.
        case core::CellType::Null:
            tests << name + QStringLiteral(" is null");
            break;
        case core::CellType::Integer:
            tests << name + QStringLiteral("=") + q(QString::number(m_query.cell(queryRow, c).toLongLong()));
            break;
        case core::CellType::Real:
            // Every digit, so that the stored number compares equal.
            tests << name + QStringLiteral("=") + q(QString::number(m_query.cellDouble(queryRow, c), 'g', 17));
            break;
        case core::CellType::Text:
            tests << name + QStringLiteral("=") + q(m_query.cellText(queryRow, c));
            break;
        // Blob columns add no condition, so rows that differ only in a blob can match each other;
        // limit 1 then takes the first.
        case core::CellType::Blob:
            break;
        }
    }
    core::Query &scratch = *m_scratch;
    TDM1::select(scratch, QStringLiteral("select rowid from [%1] where %2 limit 1")
                              .arg(m_table, tests.isEmpty() ? QStringLiteral("0") : tests.join(QStringLiteral(" and "))));
    if (scratch.recordCount() == 0)
        throw core::DbError(QStringLiteral("这条记录已被删除或已被修改，请重新打开窗口后再操作！"));
    return scratch.cellText(0, 0);
}

QStringList RecordNavigator::rowTexts(int queryRow) const
{
    QStringList out;
    // Each column of the shown query as text, in query order; findRow compares these lists.
    for (int c = 0; c < m_query.columnCount(); ++c)
        out << m_query.cellText(queryRow, c);
    return out;
}

QStringList RecordNavigator::storedTexts(const QString &rowid)
{
    core::Query &scratch = *m_scratch;
    TDM1::select(scratch, QStringLiteral("select * from [%1] where rowid=").arg(m_table) + q(rowid));
    QStringList out;
    // Columns of the shown query that are missing from the table, or every column when the rowid
    // finds no row, give empty text.
    for (const QString &name : m_query.columns()) {
        const int c = scratch.columnIndex(name);
        out << (c < 0 || scratch.recordCount() == 0 ? QString() : scratch.cellText(0, c));
    }
    return out;
}

int RecordNavigator::findRow(const QStringList &texts) const
{
    // The first row whose every value matches is returned; among duplicate rows this is always the
    // earliest one.
    for (int r = 0; r < m_query.recordCount(); ++r)
        if (rowTexts(r) == texts)
            return r;
    return -1;
}

} // namespace ui
