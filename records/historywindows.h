#pragma once

#include "records/historysteps.h"
#include "widgets/datagrid.h"

#include <functional>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;

namespace core {
class Query;
class TDM1;
}

namespace records {

// What the four history windows share: a grid over one of the data
// module's queries, a field list with a value box, and the export.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    ui::DataGrid *grid() const { return m_grid; }

protected:
    HistoryWindow(core::TDM1 &dm, core::Query &query, const QList<ui::GridColumn> &columns, QWidget *parent);

    // The field list, a red "=" and the value box, in a group of its own.
    QGroupBox *conditionGroup(const QString &caption, const QStringList &fields);
    // Opens the query on the statement `statement` builds; a refused field
    // or statement shows its box and leaves the list empty.
    void load(const std::function<QString()> &statement);
    void exportRows(const QString &successText, const QString &successCaption);
    // Showing the window: the field list filled again, its first entry
    // chosen, the value box empty.
    void resetCondition();

    core::TDM1 &m_dm;
    core::Query &m_query;
    ui::DataGrid *m_grid;
    QComboBox *m_field = nullptr; // ComboBox1, a column name may be typed
    QLineEdit *m_value = nullptr; // Edit1
    QStringList m_fields;
};

// The date range and the two "all" switches of the ledger and consumption
// searches.
class DatedHistoryWindow : public HistoryWindow {
    Q_OBJECT
protected:
    DatedHistoryWindow(core::TDM1 &dm, core::Query &query, const QList<ui::GridColumn> &columns,
                       const QStringList &fields, const QString &allDates, const QString &allMembers, QWidget *parent);
    void resetSearch();
    HistorySearch search() const;

    QDateEdit *m_from;  // DateTimePicker1
    QDateEdit *m_to;    // DateTimePicker2
    QCheckBox *m_allDates;   // CheckBox1
    QCheckBox *m_allMembers; // CheckBox2
    QLayout *m_top;     // the groups and switches; the windows add their buttons
};

// The points ledger history; "删除记录" takes a posting back.
class Txiangxijilu : public DatedHistoryWindow {
    Q_OBJECT
public:
    explicit Txiangxijilu(core::TDM1 &dm, QWidget *parent = nullptr);
    void query();
    void deleteRow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};

// The consumption records: the goods lines of the sales and returns.
class Txiaofeijilu : public DatedHistoryWindow {
    Q_OBJECT
public:
    explicit Txiaofeijilu(core::TDM1 &dm, QWidget *parent = nullptr);
    void query();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};

// The verbal loss reports and the card replacements: "显示全部" and a quick
// find by one field.
class QuickFindWindow : public HistoryWindow {
    Q_OBJECT
protected:
    QuickFindWindow(core::TDM1 &dm, core::Query &query, const QString &table, const QList<ui::GridColumn> &columns,
                    const QStringList &fields, const QString &frameCaption, QWidget *parent);
    void showEvent(QShowEvent *event) override;

private:
    QString m_table;
    bool m_shown = false;
};

class Tkoutoujilu : public QuickFindWindow {
    Q_OBJECT
public:
    explicit Tkoutoujilu(core::TDM1 &dm, QWidget *parent = nullptr);
};

class Tguashilishi : public QuickFindWindow {
    Q_OBJECT
public:
    explicit Tguashilishi(core::TDM1 &dm, QWidget *parent = nullptr);
};

} // namespace records
