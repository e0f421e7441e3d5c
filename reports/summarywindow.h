#pragma once

#include "records/exporttable.h"
#include "reports/reports.h"

#include <QAbstractTableModel>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPrinter;
class QRadioButton;
class QTableView;

namespace core { class TDM1; }

namespace reports {

class SummaryChart;

// A summary as a table: 期间 and every figure of measures(), a period a row,
// then 合计 (the balance the one at the range's end). Money and points are
// numbers in yuan and points, as shown.
class SummaryTable : public records::ExportTable {
public:
    explicit SummaryTable(const QList<Period> &periods = {});

    int columnCount() const override;
    QString title(int column) const override;
    int rowCount() const override;
    QString text(int row, int column) const override;
    bool isNumber(int row, int column) const override { return row >= 0 && column > 0; }
    double number(int row, int column) const override;

private:
    qint64 value(int row, int column) const;

    QList<Period> m_periods;
    Figures m_total;
};

// The table as the window's grid shows it.
class SummaryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setPeriods(const QList<Period> &periods);
    const SummaryTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    SummaryTable m_table;
};

// "经营统计": the shop's figures over a range of dates by day, week or
// month, as a table and a chart; the table exports and prints, the chart
// exports as a picture or a PDF.
class SummaryWindow : public QWidget {
    Q_OBJECT
public:
    enum class Range { Today, ThisWeek, ThisMonth, ThisYear, Custom };
    // The first and last day of a range that ends today (Custom: today alone).
    static QPair<QDate, QDate> rangeOf(Range range, const QDate &today);

    explicit SummaryWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    void query();       // "查询"
    void exportTable(); // "EXCEL"
    void exportChart(); // "导出图表"
    void print();       // "打印": the table, then the chart on a page of its own

    const QList<Period> &periods() const { return m_periods; }
    SummaryChart *chart() const { return m_chart; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseRange(Range range);
    QString heading() const;
    void paintPages(QPrinter *printer) const;

    core::TDM1 &m_dm;
    QList<QRadioButton *> m_ranges; // RadioButton1..5, in the order of Range
    QDateEdit *m_from;              // DateTimePicker1
    QDateEdit *m_to;                // DateTimePicker2
    QComboBox *m_grouping;          // ComboBox1
    QTableView *m_grid;             // DBGridEh1
    SummaryModel *m_model;
    SummaryChart *m_chart;          // Chart1
    QList<QCheckBox *> m_shown;     // CheckBox1.., one per measure
    QLabel *m_note;                 // Label1
    QList<Period> m_periods;
    QDate m_queriedFrom, m_queriedTo;
    Grouping m_queriedGrouping = Grouping::Day;
    bool m_shownOnce = false;
};

} // namespace reports
