#pragma once

#include "storedvalue/ledgerwindow.h"

#include <QDialog>

class QDateEdit;
class QLabel;

namespace storedvalue {

// "储值流水查询": the stored-value ledger, with the count and the net sum in
// the grid's footer, and the day's summary.
class HistoryWindow : public LedgerWindow {
    Q_OBJECT
public:
    explicit HistoryWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    void showDaySummary();

protected:
    QString statement(const Search &s) const override;
    QString totals(const Search &s) const override;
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
