/*
 * Presents a data grid or a grid model to the export as a table by keeping a list of model column
 * numbers. Each accessor maps the export's column index through that list and reads the model at
 * that moment, so nothing is copied. Both constructors fetch every row first.
 */
#include "records/gridtable.h"

#include "records/gridexport.h"
#include "widgets/datagrid.h"
#include "widgets/prompts.h"

namespace records {

GridTable::GridTable(const ui::DataGrid &grid)
    : m_model(*grid.model())
{
    grid.fetchAll();
    m_columns = grid.visibleColumns();
}

GridTable::GridTable(ui::GridModel &model)
    : m_model(model)
{
    model.fetchAll();
    for (int c = 0; c < model.columnCount(); ++c)
        m_columns << c;
}

QString GridTable::title(int column) const
{
    // QList::value gives 0 for an index outside the list, so an out-of-range column reads the
    // model's first column rather than failing.
    return m_model.title(m_columns.value(column));
}

int GridTable::rowCount() const
{
    return m_model.rowCount();
}

QString GridTable::text(int row, int column) const
{
    return m_model.text(row, m_columns.value(column));
}

bool GridTable::isNumber(int row, int column) const
{
    return m_model.isNumber(row, m_columns.value(column));
}

double GridTable::number(int row, int column) const
{
    return m_model.number(row, m_columns.value(column));
}

void exportDataGrid(QWidget *parent, const ui::DataGrid &grid, const QString &successText,
                    const QString &successCaption)
{
    ui::guard(parent, [&] {
        const GridTable table(grid);
        exportGrid(parent, table, successText, successCaption);
    });
}

} // namespace records
