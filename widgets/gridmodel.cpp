/*
 * Presents a source item model as a table of declared columns, found in the source by header name,
 * with rows shown through `m_rows`, a permutation of source rows. Sorting compares cached
 * per-column keys, and footer sums use compensated addition over the rows held. Paired
 * before/after source signals become one reset that calls rebuild(). Appended rows extend the
 * permutation and the sums, then are merged into the order. When the query is windowed, `m_rows`
 * stays empty and shown row n is source row n; sorting goes back to the engine through reorder(),
 * and the footer reads the engine's totals.
 */
#include "widgets/gridmodel.h"

#include "core/formats.h"
#include "core/query.h"
#include "core/querymodel.h"

#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace ui {

// Returned by headerData() as the tooltip of every column title.
const QString kSortTip = QStringLiteral("单击列头可实现排序");

namespace {

// Only these six stored types count as numbers; digits held as a string are text, so they neither
// sum nor sort as numbers.
bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A stored time (or the time part of a date and time) as hh:mm:ss; any
// other text as it is.
QString timeText(const QString &stored)
{
    const QString t = stored.trimmed();
    // Takes what follows the last space or 'T', so a date and time gives its time part; for
    // example "12:3:4" becomes "12:03:04". If no format parses, the untrimmed original is
    // returned.
    const qsizetype cut = std::max(t.lastIndexOf(u' '), t.lastIndexOf(u'T'));
    const QString part = cut >= 0 ? t.mid(cut + 1) : t;
    // "H:m:s" is tried before "H:m:s.z", so "12:03:04.5" fails the first and parses with the
    // second; the milliseconds are dropped from the output.
    for (const char *format : {"H:m:s", "H:m:s.z", "H:m"}) {
        const QTime time = QTime::fromString(part, QLatin1String(format));
        if (time.isValid())
            return time.toString(QStringLiteral("HH:mm:ss"));
    }
    return stored;
}

QString fenText(qint64 fen)
{
    // The magnitude is negated in unsigned arithmetic, so the most negative qint64 cannot
    // overflow. The sign is added separately because whole/100 is 0 for small amounts: -5 gives
    // "-0.05", and 1234 gives "12.34".
    const quint64 whole = fen < 0 ? quint64(0) - quint64(fen) : quint64(fen);
    return QStringLiteral("%1%2.%3")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(int(whole % 100), 2, 10, QLatin1Char('0'));
}

QString shownText(const QVariant &v, CellKind kind)
{
    // A Fen double is rounded to the nearest whole fen. A Fen value that is not numeric falls
    // through to the text cases below.
    if (kind == CellKind::Fen && isNumeric(v))
        return fenText(v.typeId() == QMetaType::Double ? std::llround(v.toDouble()) : v.toLongLong());
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong()); // exact, where a double would round past 15 digits
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return core::floatToText(v.toDouble());
    default:
        // The Time kind only reformats values that are not numbers; a numeric time is shown as a
        // number.
        return kind == CellKind::Time ? timeText(v.toString()) : v.toString();
    }
}

// The first eight bytes, big-endian, so that integer order is byte order
// wherever the prefixes differ.
quint64 prefixOf(const char *text, qsizetype size)
{
    // Bytes past `size` are padded with 0: "abc" gives 0x6162630000000000. Two texts with the same
    // prefix are then told apart by memcmp and length in sortRows().
    quint64 p = 0;
    for (qsizetype i = 0; i < 8; ++i)
        p = (p << 8) | (i < size ? quint8(text[i]) : 0);
    return p;
}

} // namespace

// ---------------------------------------------------------------- GridModel

GridModel::GridModel(QAbstractItemModel *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    // The typed fast paths need the query behind a core::QueryModel; for any other source, m_query
    // stays null and every cell goes through a QVariant.
    if (auto *own = qobject_cast<core::QueryModel *>(source))
        m_query = own->query();
    using M = QAbstractItemModel;
    // These four have their own handlers. Every other before/after pair below goes to
    // beginSourceReset/endSourceReset.
    connect(source, &M::modelAboutToBeReset, this, &GridModel::beginSourceReset);
    connect(source, &M::modelReset, this, &GridModel::endSourceReset);
    connect(source, &M::rowsInserted, this, &GridModel::sourceRowsInserted);
    connect(source, &M::dataChanged, this, &GridModel::sourceDataChanged);
    // Anything rarer starts over from what the source holds.
    connect(source, &M::rowsAboutToBeRemoved, this, &GridModel::beginSourceReset);
    connect(source, &M::rowsRemoved, this, &GridModel::endSourceReset);
    connect(source, &M::rowsAboutToBeMoved, this, &GridModel::beginSourceReset);
    connect(source, &M::rowsMoved, this, &GridModel::endSourceReset);
    connect(source, &M::columnsAboutToBeInserted, this, &GridModel::beginSourceReset);
    connect(source, &M::columnsInserted, this, &GridModel::endSourceReset);
    connect(source, &M::columnsAboutToBeRemoved, this, &GridModel::beginSourceReset);
    connect(source, &M::columnsRemoved, this, &GridModel::endSourceReset);
    connect(source, &M::columnsAboutToBeMoved, this, &GridModel::beginSourceReset);
    connect(source, &M::columnsMoved, this, &GridModel::endSourceReset);
    connect(source, &M::layoutAboutToBeChanged, this, &GridModel::beginSourceReset);
    connect(source, &M::layoutChanged, this, &GridModel::endSourceReset);
    // Engine totals are read lazily by footerText(); this signal only tells listeners to read the
    // footer again.
    if (m_query)
        connect(m_query, &core::Query::totalsArrived, this, &GridModel::footerChanged);
    // No columns are declared yet, so no keys or sums are built; nothing is shown until
    // setColumns().
    rebuild();
}

void GridModel::setColumns(const QList<GridColumn> &columns)
{
    // Changing columns changes columnCount and every index, so the whole change sits inside one
    // reset.
    beginResetModel();
    m_columns = columns;
    // Keys whose index no longer exists are dropped. A remaining key keeps its index, whichever
    // column now stands there.
    m_sortKeys.removeIf([&](const SortKey &k) { return k.column >= m_columns.size(); });
    if (m_query) {
        QStringList summed;
        for (const GridColumn &c : m_columns) {
            if (c.footer.kind == FooterKind::Sum)
                summed << c.field;
        }
        // The engine works by field name, so both the summed fields and the window order are
        // passed as names.
        m_query->setSummedColumns(summed);
        m_query->setWindowOrder(windowOrder());
    }
    rebuild();
    endResetModel();
    // Emitted after endResetModel(), so listeners read the rebuilt sums.
    emit footerChanged();
}

QString GridModel::title(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const GridColumn &c = m_columns[column];
    return c.title.isEmpty() ? c.field : c.title;
}

void GridModel::setSortKeys(const QList<SortKey> &keys)
{
    // Out-of-range keys, negative ones included, are dropped without notice, so windowOrder() can
    // index m_columns directly.
    QList<SortKey> valid;
    for (const SortKey &k : keys) {
        if (k.column >= 0 && k.column < m_columns.size())
            valid << k;
    }
    m_sortKeys = valid;
    if (m_query)
        m_query->setWindowOrder(windowOrder());
    if (m_windowed || (m_query && m_query->mayWindow() && !m_query->isComplete())) {
        // Too long to hold (or maybe so, still arriving): the engine sorts,
        // and the rows come again. The same rows: the footer stays as it
        // was while they do.
        std::vector<QString> sums(size_t(m_columns.size()));
        // The figures are read before reorder() delivers the rows again and resets clear the sums.
        // When already windowed, they go unused: the footer reads the engine's totals.
        for (int c = 0; c < m_columns.size(); ++c)
            sums[size_t(c)] = footerText(c);
        m_query->reorder();
        if (!m_windowed) {
            m_carriedFooter = std::move(sums);
            emit footerChanged();
        }
    } else {
        // Local path: all rows are pulled first, then sorted in full (sortedRows 0) with
        // persistent indexes carried along.
        fetchRest();
        resort();
    }
    // Header titles carry the sort arrows and ranks, so they are redrawn.
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

QList<QPair<QString, bool>> GridModel::windowOrder() const
{
    QList<QPair<QString, bool>> order;
    for (const SortKey &k : m_sortKeys)
        order.append({m_columns[k.column].field, k.order == Qt::AscendingOrder});
    return order;
}

void GridModel::clickTitle(int column, bool addKey)
{
    if (column < 0 || column >= m_columns.size())
        return;
    QList<SortKey> keys = m_sortKeys;
    const auto at = std::find_if(keys.begin(), keys.end(), [&](const SortKey &k) { return k.column == column; });
    const bool wasKey = at != keys.end();
    // Descending only when the column was an ascending key. For example, with keys {2 asc}, a
    // plain click on 2 gives {2 desc} and a click on 3 gives {3 asc}. A Ctrl+click on 3 instead
    // appends it ascending, and a Ctrl+click on 2 flips it in place, keeping its rank.
    const Qt::SortOrder order = wasKey && at->order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (!addKey)
        keys = {SortKey{column, order}};
    else if (wasKey)
        at->order = order;
    else
        keys << SortKey{column, Qt::AscendingOrder};
    setSortKeys(keys);
}

int GridModel::rowOfSource(int sourceRow) const
{
    // Windowed rows map to themselves. Otherwise this is a linear search through the permutation.
    if (m_windowed)
        return sourceRow >= 0 && sourceRow < m_windowRows ? sourceRow : -1;
    const auto it = std::find(m_rows.begin(), m_rows.end(), sourceRow);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

QVariant GridModel::sourceValue(int sourceRow, int column) const
{
    const int sc = column >= 0 && column < int(m_sourceColumn.size()) ? m_sourceColumn[size_t(column)] : -1;
    if (sc < 0 || !m_source)
        return {};
    // EditRole gives the stored value; shownText() does the formatting.
    return m_source->data(m_source->index(sourceRow, sc), Qt::EditRole);
}

QVariant GridModel::value(int row, int column) const
{
    const int sr = sourceRow(row);
    return sr < 0 ? QVariant() : sourceValue(sr, column);
}

QString GridModel::text(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    return shownText(value(row, column), m_columns[column].kind);
}

bool GridModel::isNumber(int row, int column) const
{
    return isNumeric(value(row, column));
}

double GridModel::number(int row, int column) const
{
    const QVariant v = value(row, column);
    if (!isNumeric(v))
        return 0.0;
    // Fen is converted to yuan: 1234 gives 12.34. A column outside the range is returned as read.
    return column >= 0 && column < m_columns.size() && m_columns[column].kind == CellKind::Fen ? v.toDouble() / 100
                                                                                              : v.toDouble();
}

QString GridModel::footerText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const FooterCell &f = m_columns[column].footer;
    // While present, the carried footer overrides every kind, text and count included.
    if (!m_carriedFooter.empty() && size_t(column) < m_carriedFooter.size())
        return m_carriedFooter[size_t(column)];
    switch (f.kind) {
    case FooterKind::None:
        return {};
    case FooterKind::Text:
        return f.text;
    case FooterKind::Count:
        // Windowed: the engine's full count. Otherwise the rows held.
        return QString::number(m_windowed ? m_query->totalCount() : qint64(m_rows.size()));
    case FooterKind::Sum: {
        // Adds the Neumaier carry to the running sum. When windowed, totalOf() overwrites the sum,
        // and a false return leaves the cell blank. A Fen sum is rounded to whole fen before
        // formatting.
        double sum = m_sums[2 * size_t(column)] + m_sums[2 * size_t(column) + 1];
        if (m_windowed && !m_query->totalOf(m_columns[column].field, &sum))
            return {};
        return m_columns[column].kind == CellKind::Fen ? fenText(std::llround(sum)) : core::floatToText(sum);
    }
    }
    return {};
}

void GridModel::fetchAll()
{
    // Rows pulled during fetchRest() were appended unsorted (m_fetching), so they are sorted here,
    // once.
    if (fetchRest() && !m_sortKeys.isEmpty() && !m_windowed)
        resort();
}

void GridModel::pullAll()
{
    if (!m_source)
        return;
    // Stops when the source has no more, or when a fetch adds nothing; without that second check,
    // a source that fetches asynchronously would loop forever.
    while (m_source->canFetchMore({})) {
        const int before = m_source->rowCount();
        m_source->fetchMore({});
        if (m_source->rowCount() == before)
            break; // a source that fetches later: take what is there
    }
}

bool GridModel::fetchRest()
{
    const int before = shownRows();
    // While set, sourceRowsInserted() appends without merging each piece; the caller sorts once at
    // the end.
    m_fetching = true;
    pullAll();
    m_fetching = false;
    return shownRows() != before;
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownRows();
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows() || index.column() >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::EditRole:
        return value(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        QString t = title(section);
        // Keys {3 asc, 1 desc} give "… ▲1" on column 3 and "… ▼2" on column 1. With a single key,
        // no rank is shown.
        for (int i = 0; i < m_sortKeys.size(); ++i) {
            if (m_sortKeys[i].column != section)
                continue;
            t += m_sortKeys[i].order == Qt::AscendingOrder ? QStringLiteral(" ▲") : QStringLiteral(" ▼");
            if (m_sortKeys.size() > 1)
                t += QString::number(i + 1);
        }
        return t;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole:
        return kSortTip;
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    // Cells can be selected but are never editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

bool GridModel::canFetchMore(const QModelIndex &parent) const
{
    // Lazy loading is forwarded to the source; the new rows come back through rowsInserted.
    return !parent.isValid() && m_source && m_source->canFetchMore({});
}

void GridModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && m_source)
        m_source->fetchMore({});
}

void GridModel::beginSourceReset()
{
    // Several before-signals can arrive before their after-signal; only the first begins a reset.
    if (m_inReset)
        return;
    m_inReset = true;
    beginResetModel();
}

void GridModel::endSourceReset()
{
    // An after-signal with no before still gets a begin, so begin/end stay paired. m_inReset stays
    // true through rebuild(), so rowsInserted emitted during pullAll() is ignored.
    if (!m_inReset)
        beginResetModel();
    m_inReset = true;
    m_carriedFooter.clear();
    // A sorted grid sorts every row, not the first piece of a long result;
    // one that may be too long to hold comes sorted by the engine.
    if (!m_sortKeys.isEmpty() && !(m_query && (m_query->mayWindow() || m_query->isWindowed())))
        pullAll();
    rebuild();
    m_inReset = false;
    endResetModel();
    emit footerChanged();
}

void GridModel::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || m_inReset)
        return;
    m_carriedFooter.clear(); // rows of its own now
    const int old = shownRows();
    if (m_query && m_query->isWindowed()) {
        // Past the rows held whole: shown in the engine's order, the
        // footer from the engine's totals. The grid takes the whole count
        // at once (its scroll bar is right from the start, and a view told
        // of ten million rows in pieces redoes its row table each time);
        // rows whose keys are still to come show empty until they do.
        if (!m_windowed) {
            // The query has just turned windowed: a full reset switches from the permutation to
            // the identity mapping and sizes the window.
            beginResetModel();
            rebuild();
            endResetModel();
        } else {
            // The window grows only when the new rows pass the current count; rows already counted
            // from the engine's totals are just refreshed.
            if (last >= m_windowRows) {
                beginInsertRows({}, m_windowRows, last);
                m_windowRows = last + 1;
                endInsertRows();
            }
            emit dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1));
        }
        emit footerChanged();
        return;
    }
    // Rows inserted anywhere but the end would shift every source index in the permutation, so the
    // model starts over.
    if (first != old) { // not appended at the end: start over
        beginResetModel();
        rebuild();
        endResetModel();
        emit footerChanged();
        return;
    }
    // Appended source rows first..last take shown rows old..old+(last-first), because first ==
    // old. addSums(first) adds only the new rows to the running sums.
    beginInsertRows({}, old, old + (last - first));
    for (int r = first; r <= last; ++r)
        m_rows.push_back(r);
    addSums(first);
    endInsertRows();
    // resort(old) sorts just the new tail and merges it into the already sorted head.
    if (!m_sortKeys.isEmpty() && !m_fetching)
        resort(old);
    emit footerChanged();
}

void GridModel::sourceDataChanged()
{
    // The changed range is ignored and the whole grid is refreshed.
    if (shownRows() == 0)
        return;
    if (m_windowed) {
        emit dataChanged(index(0, 0), index(shownRows() - 1, int(m_columns.size()) - 1));
        return;
    }
    // Keys are cleared before the texts they point into; both are rebuilt on the next sort. The
    // current order is not redone here.
    for (auto &k : m_keys)
        k.clear();
    for (auto &t : m_ownedText)
        t.clear();
    std::fill(m_sums.begin(), m_sums.end(), 0.0);
    addSums(0);
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
    emit footerChanged();
}

void GridModel::resolveColumns()
{
    m_sourceColumn.assign(size_t(m_columns.size()), -1);
    if (!m_source)
        return;
    const int n = m_source->columnCount();
    QHash<QString, int> byName;
    // Walking backwards lets the earlier column overwrite a later one: two "amount" headers at 2
    // and 5 resolve to 2.
    for (int i = n - 1; i >= 0; --i) // the first of equal names wins
        byName.insert(m_source->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), i);
    for (int c = 0; c < m_columns.size(); ++c)
        m_sourceColumn[size_t(c)] = byName.value(m_columns[c].field, -1);
}

void GridModel::rebuild()
{
    resolveColumns();
    const int n = m_source ? m_source->rowCount() : 0;
    m_windowed = m_query && m_query->isWindowed();
    // With 2000 rows held and an engine total of 1000000, the grid shows 1000000 rows, and those
    // not yet held show empty.
    m_windowRows = m_windowed ? int(std::max<qint64>(n, m_query->hasTotals() ? m_query->totalCount() : 0)) : 0;
    m_rows.resize(m_windowed ? 0 : size_t(n));
    std::iota(m_rows.begin(), m_rows.end(), 0);
    m_keys.assign(size_t(m_columns.size()), {});
    m_ownedText.assign(size_t(m_columns.size()), {});
    m_sums.assign(2 * size_t(m_columns.size()), 0.0);
    if (m_windowed)
        m_carriedFooter.clear();
    if (m_windowed)
        return; // in the engine's order; no key or sum over rows not held
    // addSums() reads source rows by index, so the sums do not depend on order and can precede the
    // full sort.
    addSums(0);
    if (!m_sortKeys.isEmpty())
        sortRows(0);
}

void GridModel::addSums(int fromSourceRow)
{
    const int n = int(m_rows.size());
    for (int c = 0; c < m_columns.size(); ++c) {
        // Non-sum columns, and sum columns missing from the source, stay at 0.
        if (m_columns[c].footer.kind != FooterKind::Sum || m_sourceColumn[size_t(c)] < 0)
            continue;
        // Compensated (Neumaier) sum: a long list of cents adds up to the
        // figure a person would get, not one off in the 12th digit.
        double sum = m_sums[2 * size_t(c)];
        double carry = m_sums[2 * size_t(c) + 1];
        for (int r = fromSourceRow; r < n; ++r) {
            bool number = false;
            const double x = sumValue(r, c, &number);
            if (!number)
                continue;
            const double t = sum + x;
            // The carry collects low-order bits lost in t. With sum 1e17 and x 1, t stays 1e17 and
            // the carry gains (1e17 - 1e17) + 1 = 1.
            carry += std::abs(sum) >= std::abs(x) ? (sum - t) + x : (x - t) + sum;
            sum = t;
        }
        m_sums[2 * size_t(c)] = sum;
        m_sums[2 * size_t(c) + 1] = carry;
    }
}

double GridModel::sumValue(int sourceRow, int column, bool *isNumber) const
{
    const int sc = m_sourceColumn[size_t(column)];
    // The typed cell avoids a QVariant. Only Integer and Real count, so digits stored as text are
    // not summed.
    if (m_query) {
        const core::CellType t = m_query->cellType(sourceRow, sc);
        *isNumber = t == core::CellType::Integer || t == core::CellType::Real;
        return *isNumber ? m_query->cellDouble(sourceRow, sc) : 0.0;
    }
    const QVariant v = sourceValue(sourceRow, column);
    *isNumber = isNumeric(v);
    return *isNumber ? v.toDouble() : 0.0;
}

GridModel::Key GridModel::keyOf(int sourceRow, int column) const
{
    Key k;
    const int sc = m_sourceColumn[size_t(column)];
    if (sc < 0)
        return k;
    // The typed path is taken only for Value columns. A Time column needs its text reformatted, so
    // Time and Fen go through the QVariant path.
    const bool plain = m_columns[column].kind == CellKind::Value;
    if (m_query && plain) {
        switch (m_query->cellType(sourceRow, sc)) {
        case core::CellType::Integer:
        case core::CellType::Real:
            k.kind = 0;
            k.number = m_query->cellDouble(sourceRow, sc);
            break;
        case core::CellType::Text:
        case core::CellType::Blob: {
            // The key points at the bytes cellUtf8() returns, without a copy. An empty text keeps
            // kind 2 and sorts as empty.
            const QByteArrayView bytes = m_query->cellUtf8(sourceRow, sc);
            if (!bytes.isEmpty()) {
                k.kind = 1;
                k.text = bytes.data();
                k.size = bytes.size();
                k.prefix = prefixOf(k.text, k.size);
            }
            break;
        }
        case core::CellType::Null:
            break;
        }
        return k;
    }
    const QVariant v = sourceValue(sourceRow, column);
    // Time texts are normalised first, so "9:5:3" and "09:05:03" give equal keys.
    if (isNumeric(v)) {
        k.kind = 0;
        k.number = v.toDouble();
    } else if (v.isValid()) {
        QString s = v.toString();
        if (m_columns[column].kind == CellKind::Time)
            s = timeText(s);
        if (!s.isEmpty()) {
            std::vector<QByteArray> &owned = m_ownedText[size_t(column)];
            owned.push_back(s.toUtf8()); // a moved QByteArray keeps its bytes where they are
            k.kind = 1;
            k.text = owned.back().constData();
            k.size = owned.back().size();
            k.prefix = prefixOf(k.text, k.size);
        }
    }
    return k;
}

const std::vector<GridModel::Key> &GridModel::keys(int column) const
{
    // Rows only ever arrive at the end between resets: extend, never redo.
    std::vector<Key> &k = m_keys[size_t(column)];
    // Keys are indexed by source row; since m_rows is a permutation of 0..n-1, n keys cover every
    // row. The caches are mutable so this const accessor can fill them.
    const size_t n = m_rows.size();
    if (k.size() < n) {
        k.reserve(n);
        for (size_t r = k.size(); r < n; ++r)
            k.push_back(keyOf(int(r), column));
    }
    return k;
}

void GridModel::sortRows(int sortedRows)
{
    // No keys: sorting the permutation ascending gives back the source's order.
    if (m_sortKeys.isEmpty()) {
        std::sort(m_rows.begin(), m_rows.end());
        return;
    }
    struct Col {
        const Key *keys;
        bool ascending;
    };
    std::vector<Col> cols;
    for (const SortKey &s : m_sortKeys)
        cols.push_back({keys(s.column).data(), s.order == Qt::AscendingOrder});
    const auto less = [&cols](int a, int b) {
        for (const Col &c : cols) {
            const Key &x = c.keys[a];
            const Key &y = c.keys[b];
            // This returns before the direction is applied, so empty cells go last in both
            // directions.
            if (x.kind == 2 || y.kind == 2) {
                if (x.kind != y.kind)
                    return y.kind == 2; // empties last, either way
                continue;
            }
            int cmp;
            if (x.kind != y.kind)
                cmp = x.kind < y.kind ? -1 : 1;
            else if (x.kind == 0)
                cmp = x.number < y.number ? -1 : (y.number < x.number ? 1 : 0);
            else if (x.prefix != y.prefix)
                cmp = x.prefix < y.prefix ? -1 : 1;
            else if ((cmp = std::memcmp(x.text, y.text, size_t(std::min(x.size, y.size)))) == 0)
                cmp = x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
            if (cmp != 0)
                return c.ascending ? cmp < 0 : cmp > 0;
        }
        // Breaking ties on the source row gives a strict total order, so std::sort keeps equal
        // rows in the query's order.
        return a < b; // equal keys keep the query's order
    };
    const auto mid = m_rows.begin() + sortedRows;
    // With sortedRows 0 this is a full sort; otherwise only the tail is sorted and then merged
    // into the head.
    std::sort(mid, m_rows.end(), less);
    if (sortedRows > 0)
        std::inplace_merge(m_rows.begin(), mid, m_rows.end(), less);
}

void GridModel::resort(int sortedRows)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The source row behind each persistent index is recorded before sorting, so selections and
    // the current row follow their record.
    const QModelIndexList from = persistentIndexList();
    std::vector<int> sources;
    sources.reserve(size_t(from.size()));
    for (const QModelIndex &i : from)
        sources.push_back(m_rows[size_t(i.row())]);
    sortRows(sortedRows);
    if (!from.isEmpty()) {
        std::vector<int> rowOf(m_rows.size());
        // rowOf inverts the permutation: source row → new shown row.
        for (size_t r = 0; r < m_rows.size(); ++r)
            rowOf[size_t(m_rows[r])] = int(r);
        QModelIndexList to;
        to.reserve(from.size());
        for (qsizetype i = 0; i < from.size(); ++i)
            to << index(rowOf[size_t(sources[size_t(i)])], from[i].column());
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace ui
