#pragma once

#include "storedvalue/storedvalue.h"
#include "widgets/gridmodel.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core {
class Query;
class TDM1;
}
namespace ui { class DataGrid; }

namespace storedvalue {

// A column of a ledger's grid: its field, width, how its cells show and
// what its footer holds.
struct LedgerColumn : ui::GridColumn {
    LedgerColumn(const char16_t *field, int width, ui::CellKind kind = ui::CellKind::Value, ui::FooterCell footer = {})
        : ui::GridColumn(ui::column(field, width))
    {
        this->kind = kind;
        this->footer = std::move(footer);
    }
};

// What the histories of the append-only ledgers share (the stored value,
// the visit packages): a search by card, days and kind, the rows on the
// data grid, the sums of each kind under it as the engine adds them up,
// "EXCEL" and "打印".
class LedgerWindow : public QWidget {
    Q_OBJECT
public:
    ui::DataGrid *grid() const { return m_grid; }
    void query();
    void printRows();

protected:
    LedgerWindow(core::TDM1 &dm, const QString &title, const QStringList &kinds, const QList<ui::GridColumn> &columns,
                 QWidget *parent);
    // The statement of the rows a search finds, and the line under the grid.
    virtual QString statement(const Search &s) const = 0;
    virtual QString totals(const Search &s) const = 0;
    // A button of the window's own, after "查询".
    void addButton(QPushButton *button);
    void showEvent(QShowEvent *event) override;
    Search search() const;

    core::TDM1 &m_dm;
    QDateEdit *m_from;     // DateTimePicker1
    QDateEdit *m_to;       // DateTimePicker2
    QCheckBox *m_allDates; // CheckBox1

private:
    QString m_title;
    core::Query *m_rows;
    ui::DataGrid *m_grid;  // DBGridEh1
    QLineEdit *m_card;     // Edit1
    QComboBox *m_kind;     // ComboBox1
    QLabel *m_totals;      // Label1
    QHBoxLayout *m_top;
    int m_ownButtons = 0;
    bool m_shown = false;
};

} // namespace storedvalue
