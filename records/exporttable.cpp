/*
 * Presents chosen columns of a core::Query as an ExportTable. The constructor looks up each
 * column's index once, and every accessor reads the query's cell through m_fields, so column order
 * and titles follow the Column list, not the query.
 */
#include "records/exporttable.h"

#include "core/database.h"
#include "core/query.h"

#include <cmath>

namespace records {

QueryTable::QueryTable(core::Query &query, const QList<Column> &columns)
    : m_query(query)
{
    query.fetchAll();
    m_fields.reserve(columns.size());
    for (const Column &c : columns) {
        const int i = query.columnIndex(c.column);
        // A missing column throws at once, naming the query's objectName and the column.
        if (i < 0)
            throw core::DbError(QStringLiteral("%1: 找不到字段“%2”").arg(query.objectName(), c.column));
        m_fields << i;
        m_titles << (c.title.isEmpty() ? c.column : c.title);
    }
}

int QueryTable::rowCount() const
{
    return m_query.recordCount();
}

QString QueryTable::text(int row, int column) const
{
    return m_query.cellText(row, m_fields[column]);
}

bool QueryTable::isNumber(int row, int column) const
{
    switch (m_query.cellType(row, m_fields[column])) {
    case core::CellType::Integer:
        return true;
    case core::CellType::Real:
        return std::isfinite(m_query.cellDouble(row, m_fields[column])); // a workbook has no NaN or infinity
    default:
        return false;
    }
}

double QueryTable::number(int row, int column) const
{
    return m_query.cellDouble(row, m_fields[column]);
}

} // namespace records
