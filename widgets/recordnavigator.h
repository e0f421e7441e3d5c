#pragma once

#include "widgets/datagrid.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace core {
class Database;
class Query;
class QueryModel;
} // namespace core

namespace ui {

class PendingRowModel;

// The navigator of an editable list: a read-only grid over one named query,
// fields bound to the columns of its current row, and the buttons "新增",
// "删除", "修改", "保存", "取消". One row at most is pending (new or
// changed); typing into a field starts it, "保存" or moving to another row
// stores it, "取消" drops it. Every change is written to the table at once.
//
// A row is identified by the table's key column when it has one, else by
// the values the grid holds for it, narrowed to one rowid: a row another
// counter changed meanwhile is reported instead of being overwritten.
class RecordNavigator : public QGroupBox {
    Q_OBJECT
public:
    enum class NewRow { AtCurrent, AtEnd };
    enum class State { Browsing, Editing, Inserting };

    // `keyColumn` empty: the table has no key column.
    RecordNavigator(core::Database &db, core::Query &query, const QString &table, const QString &keyColumn,
                    const char *gridName, QWidget *parent = nullptr);
    ~RecordNavigator() override;

    // The grid's columns, in order.
    void setColumns(const QList<GridColumn> &columns);
    void setNewRowPlace(NewRow place) { m_newRowPlace = place; }
    QTableView *grid() const { return m_view; }
    // The grid in a group box titled `title`, for the window's layout.
    QGroupBox *listGroup(const QString &title, QWidget *parent);
    GridModel *gridModel() const { return m_gridModel; }
    // Appends a button to the navigator's row (a window's own "退出").
    QPushButton *addButton(const QString &text, const char *objectName);
    QPushButton *button(const char *objectName) const;

    // Fields showing a column of the current row. Empty text is stored as null.
    void bind(QLineEdit *box, const QString &column);
    void bind(QComboBox *box, const QString &column); // editable
    void bind(QCheckBox *box, const QString &column); // stored as -1 / 0

    // The question before "删除" (default: the standard "Delete record?"),
    // and what follows a deletion.
    void setDeleteQuestion(std::function<bool()> ask) { m_askDelete = std::move(ask); }
    void setAfterDelete(std::function<void()> after) { m_afterDelete = std::move(after); }
    // What is wrong with the pending row as its fields show it, asked before
    // it is stored; a text refuses it with that box, nothing written.
    void setRowCheck(std::function<QString()> check) { m_rowCheck = std::move(check); }

    // Closing `window` while a row is pending asks whether to store it:
    // 是 stores it (a refusal keeps the window open), 否 drops it, 取消 stays.
    void guardClose(QWidget *window);

    // Loads the query with `sql`, a pending row stored first; the first row
    // shown becomes current. False when the pending row or the statement
    // failed (its box shown).
    bool load(const QString &sql);

    // The buttons' commands.
    void insert();
    void edit();
    bool post();
    void cancel();
    void remove();

    State state() const { return m_state; }
    bool pending() const { return m_state != State::Browsing; }
    int currentQueryRow() const { return m_state == State::Inserting ? -1 : m_queryRow; }

signals:
    void stateChanged(ui::RecordNavigator::State state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Text, Combo, Flag };
    struct Binding {
        QWidget *widget;
        QString column;
        Kind kind;
    };

    void addBinding(QWidget *w, const QString &column, Kind kind);
    void markFlagColumns();
    void fieldEdited();
    void setState(State s);
    void showFields();
    QString fieldText(const Binding &b) const;
    QString storedText(const Binding &b) const;
    QString literal(const Binding &b) const;
    // The current shown row of the view, as a query row; -1 for the new row or none.
    int queryRowOfView(int viewRow) const;
    int viewRowOfQueryRow(int queryRow) const;
    void syncView();
    void viewRowChanged();
    void highlightChanged();
    void afterModelReset();
    void moveFromPending();
    // Ends the pending state after a write (the new row leaves the grid's extra place).
    void leavePending();
    // Writes the pending row in a transaction of its own; `saved` gets the
    // row as stored. False when refused (its box shown).
    bool write(QStringList &saved);
    // The condition that finds the row's rowid; throws when the row is gone.
    QString resolveRowid(int queryRow);
    // Runs an insert or update of one row and gives the row's rowid after it
    // (`same` where it keeps it).
    QString writeReturningRowid(const QString &sql, const QString &same = {});
    QStringList rowTexts(int queryRow) const;
    QStringList storedTexts(const QString &rowid);
    int findRow(const QStringList &texts) const;
    bool reload(const QStringList &current, int fallbackViewRow);

    core::Database &m_db;
    core::Query &m_query;
    std::unique_ptr<core::Query> m_scratch; // the navigator's own statements
    QString m_table;
    QString m_key;
    std::function<QString()> m_rowCheck;
    QString m_sql;
    core::QueryModel *m_source;
    GridModel *m_gridModel;
    PendingRowModel *m_pending;
    QTableView *m_view;
    QList<Binding> m_bindings;
    QList<QPushButton *> m_buttons;
    QPushButton *m_post;
    NewRow m_newRowPlace = NewRow::AtCurrent;
    State m_state = State::Browsing;
    int m_queryRow = -1; // the row the fields show; while inserting, the row to return to
    int m_insertAt = -1; // the new row's place among the shown rows
    bool m_filling = false;
    bool m_syncing = false;
    bool m_reloading = false;
    QWidget *m_guarded = nullptr;
    std::function<bool()> m_askDelete;
    std::function<void()> m_afterDelete;
};

} // namespace ui
