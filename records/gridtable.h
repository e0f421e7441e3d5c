#pragma once

#include "records/exporttable.h"

#include <QList>

class QWidget;

namespace ui {
class DataGrid;
class GridModel;
}

namespace records {

// A grid as an export sees it: its columns under their titles, every row
// in the order shown, cells as shown. Any rows still arriving are fetched
// first.
class GridTable : public ExportTable {
public:
    // The data grid's visible columns in screen order.
    explicit GridTable(const ui::DataGrid &grid);
    // Every column of the model (the record navigator's table).
    explicit GridTable(ui::GridModel &model);

    int columnCount() const override { return int(m_columns.size()); }
    QString title(int column) const override;
    int rowCount() const override;
    QString text(int row, int column) const override;
    bool isNumber(int row, int column) const override;
    double number(int row, int column) const override;

private:
    const ui::GridModel &m_model;
    QList<int> m_columns;
};

// The "EXCEL" button of a list window: every row of `grid` as shown,
// through exportGrid(). A failure to read the rows shows its box.
void exportDataGrid(QWidget *parent, const ui::DataGrid &grid, const QString &successText,
                    const QString &successCaption);

} // namespace records
