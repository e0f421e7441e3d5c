#pragma once

#include "storedvalue/storedvalue.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace core {
class Query;
class TDM1;
}
namespace ui { class DataGrid; }

namespace storedvalue {

// "储值流水查询": the stored-value ledger by card, days and kind, on the data
// grid with the count and the net sum in its footer and the sums of each
// kind under it; export, print, and the day's summary.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    ui::DataGrid *grid() const { return m_grid; }
    void query();
    void printRows();
    void showDaySummary();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Search search() const;

    core::TDM1 &m_dm;
    core::Query *m_rows;
    ui::DataGrid *m_grid;      // DBGridEh1
    QDateEdit *m_from;         // DateTimePicker1
    QDateEdit *m_to;           // DateTimePicker2
    QCheckBox *m_allDates;     // CheckBox1
    QLineEdit *m_card;         // Edit1
    QComboBox *m_kind;         // ComboBox1
    QLabel *m_totals;          // Label1, the sums by kind of the rows found
    bool m_shown = false;
};

// The day's figures: the day's rows by kind, what the shop owes on every
// card, and whether that is the sum of the whole ledger.
class DaySummaryDialog : public QDialog {
    Q_OBJECT
public:
    DaySummaryDialog(core::TDM1 &dm, const QDate &day, QWidget *parent);
    QStringList lines() const { return m_lines; }
    void load();
    // On the receipt printer, as the point receipts are printed.
    void printOnReceipt();

private:
    core::TDM1 &m_dm;
    QDateEdit *m_day;   // DateTimePicker1
    QLabel *m_figures;  // Label1
    QStringList m_lines;
};

} // namespace storedvalue
