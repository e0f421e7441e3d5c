#pragma once

#include <QGroupBox>
#include <functional>

class QTableView;

namespace core {
class Query;
class QueryModel;
} // namespace core

namespace ui {

// A list to pick from by double click, over a shared query, with a "隐藏"
// button; hidden until a search fills it.
class PickList : public QGroupBox {
    Q_OBJECT
public:
    PickList(const QString &caption, const char *gridName, const char *hideButtonName, core::Query *query,
             QWidget *parent);

    QTableView *grid() const { return m_grid; }
    core::QueryModel *model() const { return m_model; }
    // The row of the current record; -1 when there is none.
    int currentRow() const;
    // The row a double click picked. An empty list hides itself and gives
    // the focus back to `searchBox`: -1.
    int pickedRow(QWidget *searchBox);
    // Shows the list, focuses it and makes its first row current.
    void present();

    // A search: `sql` runs on the list's query (a failure shows its box)
    // and the list is presented.
    void search(const QString &sql);
    // A pick into the window: the query moves to the picked row and `take`
    // copies what it needs. When it took the row (a line was free), the list
    // hides and the focus goes back to `searchBox`; otherwise the list stays.
    void pickInto(QWidget *searchBox, const std::function<bool(const core::Query &)> &take);

signals:
    // A double click on the list.
    void picked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    core::Query *m_query;
    QTableView *m_grid;
    core::QueryModel *m_model;
};

} // namespace ui
