#pragma once

#include "records/exporttable.h"
#include "reports/reports.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QWidget>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QTableWidget;

namespace core {
class TDM1;
}

namespace reports {

// The rows the window shows for a report: every figure but the balance and
// the new members, then each kind of posting with its count, then the money
// taken by each way of payment.
QList<QPair<QString, QString>> shiftRows(const ShiftReport &report);

// The bytes for the POS printer: the report's lines in the frame of every
// receipt, as the point receipts are printed.
QByteArray shiftReceiptBytes(const ShiftReport &report, const QString &storeName, const QString &footer,
                             const QDateTime &when, const QString &operatorNumber);

// "交班报表": what an operator (or every operator) posted over a span of
// time, by default since the logged-in operator logged in; on the screen,
// on the receipt printer, on a page and in an export.
class ShiftWindow : public QWidget {
    Q_OBJECT
public:
    explicit ShiftWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    void query();
    void printReceipt();
    void printPage();
    void exportRows();
    const ShiftReport &report() const { return m_report; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadOperators();
    void showReport();
    QString heading() const;
    QString pageHtml() const;

    core::TDM1 &m_dm;
    QComboBox *m_operator;  // ComboBox1: "全部", then every operator
    QDateTimeEdit *m_from;  // DateTimePicker1
    QDateTimeEdit *m_to;    // DateTimePicker2
    QLabel *m_heading;      // Label1
    QTableWidget *m_table;  // StringGrid1
    ShiftReport m_report;
    bool m_queried = false;
    bool m_shown = false;
};

// The report's rows under the titles 项目 and 数值, for the export.
class ShiftTable : public records::ExportTable {
public:
    explicit ShiftTable(QList<QPair<QString, QString>> rows)
        : m_rows(std::move(rows))
    {
    }
    int columnCount() const override { return 2; }
    QString title(int column) const override;
    int rowCount() const override { return int(m_rows.size()); }
    QString text(int row, int column) const override;
    bool isNumber(int row, int column) const override;
    double number(int row, int column) const override;

private:
    QList<QPair<QString, QString>> m_rows;
};

} // namespace reports
