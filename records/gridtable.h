#pragma once

#include "records/exporttable.h"

#include <QList>

class QWidget;

namespace ui { class DataGrid; }

namespace records {

// A data grid as an export sees it: the visible columns in screen order
// under their titles, every row in the order shown, cells as shown.
class GridTable : public ExportTable {
public:
    // Fetches any rows still arriving first.
    explicit GridTable(const ui::DataGrid &grid);

    int columnCount() const override { return int(m_columns.size()); }
    QString title(int column) const override;
    int rowCount() const override;
    QString text(int row, int column) const override;
    bool isNumber(int row, int column) const override;
    double number(int row, int column) const override;

private:
    const ui::DataGrid &m_grid;
    QList<int> m_columns;
};

// The "EXCEL" button of a list window: every row of `grid` as shown,
// through exportGrid(). A failure to read the rows shows its box.
void exportDataGrid(QWidget *parent, const ui::DataGrid &grid, const QString &successText,
                    const QString &successCaption);

} // namespace records
