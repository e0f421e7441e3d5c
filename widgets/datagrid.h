#pragma once

#include "widgets/gridmodel.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QWidget>

class QScrollBar;
class QTableView;
class QTimer;

namespace ui {

class GridFooter;
class RowWindow;

// The program's data grid: a read-only table over a named query, with the
// window's declared columns, sorting by column titles, an optional yellow
// footer row and a find dialog (Ctrl+F).
class DataGrid : public QWidget {
    Q_OBJECT
public:
    DataGrid(const char *gridName, core::Query *query, QWidget *parent = nullptr);

    void setColumns(const QList<GridColumn> &columns);

    QTableView *view() const { return m_view; }
    GridModel *model() const { return m_model; }
    core::Query *query() const;
    GridFooter *footer() const { return m_footer; }

    // The query row of the highlighted row; -1 when none is highlighted
    // (a Ctrl+click clears the highlight while the keyboard's row stays).
    int currentQueryRow() const;
    // Makes the shown row `row` current.
    void setCurrentRow(int row);

    // What an export or a printout takes: the visible columns in screen
    // order (declared column numbers) with their titles, the rows in the
    // order shown, cells as shown.
    QList<int> visibleColumns() const;
    QStringList titles() const;
    int rowCount() const;
    QString text(int row, int column) const { return m_model->text(row, column); }
    bool isNumber(int row, int column) const { return m_model->isNumber(row, column); }
    double number(int row, int column) const { return m_model->number(row, column); }
    int columnWidth(int column) const;
    QString title(int column) const { return m_model->title(column); }
    // Waits for the rows of the query still to come, for an export or a
    // printout. Throws core::DbError when the rest of the result fails.
    void fetchAll() const;

    // The find dialog over the rows shown, as Ctrl+F opens it.
    void find();

signals:
    // The current row moved; -1 when there is none.
    void currentRowChanged(int queryRow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void findNext(const QString &text, bool currentColumnOnly, QWidget *dialog);
    void watchSort(const QList<SortKey> &before, qint64 rows);
    void updateSortProgress();
    int visibleRows() const;
    void updateRowsBar();
    void viewScrolled(int top);
    void rowsBarMoved(int top);
    void moveWindow(int base);
    void showFrom(int top);
    QModelIndex viewIndex(int row, int column);

    QPointer<core::Query> m_query;
    core::QueryModel *m_source;
    GridModel *m_model;
    RowWindow *m_window;
    QTableView *m_view;
    QScrollBar *m_rowsBar;
    GridFooter *m_footer;
    // The current row while the window is away from it (-1: none).
    int m_parkedRow = -1;
    int m_parkedColumn = 0;
    QPersistentModelIndex m_sortedCurrent; // through a sort of the rows held
    bool m_moving = false; // the grid moves the window or a bar itself
    std::vector<int> m_widths; // kept across resets of the model
    QString m_findText;
    // A long sort by the engine: its progress, and the order to go back to.
    QWidget *m_sorting = nullptr;
    QTimer *m_sortTimer = nullptr;
    QList<SortKey> m_sortBefore;
    qint64 m_sortTotal = 0;
    QElapsedTimer m_sortClock;
};

// The yellow row under the grid, its cells under the grid's columns.
// Assistive tools see each cell that shows something as a text of its own,
// named by what it shows and described by its column's title.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    GridFooter(QTableView *view, GridModel *model, QWidget *parent);

    QString cellText(int column) const;
    QString cellTitle(int column) const;
    // The cell's place in the footer's coordinates, as painted.
    QRect cellRect(int column) const;
    // The columns whose footer cell shows something, left to right on screen.
    QList<int> cellColumns() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Tells assistive tools which figures changed.
    void announce();

    QTableView *m_view;
    GridModel *m_model;
    QList<int> m_announcedColumns;
    QStringList m_announcedTexts;
};

} // namespace ui
