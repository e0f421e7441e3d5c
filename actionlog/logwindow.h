#pragma once

#include "actionlog/logsearch.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;

namespace core {
class Query;
class TDM1;
}
namespace ui {
class DataGrid;
}

namespace actionlog {

// "操作日志查询": the action log by operator, action, object and days,
// newest first on the data grid, exported and printed as the other lists
// are; "校验" walks the whole chain and names the first entry that does
// not fit.
class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    ui::DataGrid *grid() const { return m_grid; }
    void query();
    void verifyChain();
    void exportRows();
    void printRows();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadChoices();
    Search search() const;
    // The shown row of the entry numbered `number`; -1 when the results
    // do not hold it.
    int shownRowOf(qint64 number) const;

    core::TDM1 &m_dm;
    core::Query *m_rows;
    ui::DataGrid *m_grid;   // DBGridEh1
    QComboBox *m_operator;  // ComboBox1: 全部, then every operator
    QComboBox *m_action;    // ComboBox2: 全部, then every action the log holds
    QLineEdit *m_object;    // Edit1
    QDateEdit *m_from;      // DateTimePicker1
    QDateEdit *m_to;        // DateTimePicker2
    Search m_searched;      // what the rows shown were found by
    bool m_shown = false;
};

} // namespace actionlog
