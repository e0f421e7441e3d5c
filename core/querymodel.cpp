/*
 * Adapts a Query to Qt's table model. The constructor takes the query's current row and column
 * counts and then follows its signals: aboutToReset opens a model reset, resetDone closes it with
 * fresh counts, and rowsAppended becomes row insertions. While a reset is open, every count and
 * read returns nothing. A destroyed query leaves an empty model.
 */
#include "core/querymodel.h"

#include "core/query.h"

namespace core {

QueryModel::QueryModel(Query *query, QObject *parent)
    : QAbstractTableModel(parent)
    , m_query(query)
{
    takeShape();
    connect(query, &Query::aboutToReset, this, [this] {
        // The flag pairs each beginResetModel with exactly one endResetModel, even if aboutToReset
        // comes twice before resetDone.
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
    });
    connect(query, &Query::resetDone, this, [this] {
        if (m_resetting) {
            m_resetting = false;
            takeShape();
            endResetModel();
        }
    });
    connect(query, &Query::rowsAppended, this, [this](int, int last) {
        // Rows already counted are skipped. With m_rows at 100, rowsAppended(80, 99) is ignored,
        // while (90, 149) inserts rows 100..149 and leaves m_rows at 150.
        if (m_resetting || last < m_rows)
            return;
        beginInsertRows({}, m_rows, last);
        m_rows = last + 1;
        endInsertRows();
    });
    // After this the QPointer reads null, so data and headerData return empty values.
    connect(query, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = m_columns = 0;
        endResetModel();
    });
}

void QueryModel::takeShape()
{
    m_rows = m_query ? m_query->recordCount() : 0;
    m_columns = m_query ? m_query->columnCount() : 0;
}

int QueryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_resetting)
        return 0;
    return m_rows;
}

int QueryModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_resetting)
        return 0;
    return m_columns;
}

QVariant QueryModel::data(const QModelIndex &index, int role) const
{
    // Reads are bounded by m_rows, not by recordCount(), because the query's count runs ahead of
    // the rows announced to views.
    if (!index.isValid() || !m_query || m_resetting || index.row() >= m_rows || index.column() >= m_columns)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_query->cellText(index.row(), index.column());
    case Qt::EditRole:
        return m_query->cell(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        const CellType t = m_query->cellType(index.row(), index.column());
        if (t == CellType::Real || t == CellType::Integer)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_query || m_resetting)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_columns ? QVariant(m_query->columns().at(section)) : QVariant();
    // The vertical header numbers rows from 1.
    return section + 1;
}

} // namespace core
