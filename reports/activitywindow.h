#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QSpinBox;
class QTabWidget;

namespace core {
class Query;
class TDM1;
}
namespace ui {
class DataGrid;
}

namespace reports {

// "会员分析": three lists of the members on data grids, one tab each, each
// exported and printed as the history lists are: the best customers of a
// range of days (消费排行), those not seen for a number of days (久未到店)
// and the new members of each month by category (新增会员).
class ActivityWindow : public QWidget {
    Q_OBJECT
public:
    enum Page { Ranking, NotSeen, NewMembers };

    explicit ActivityWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    ui::DataGrid *grid(Page page) const;
    void queryRanking();
    void queryNotSeen();
    void queryNewMembers();
    // The grid of the tab shown.
    void exportRows();
    void printRows();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *rankingPage();
    QWidget *notSeenPage();
    QWidget *newMembersPage();
    ui::DataGrid *currentGrid() const;
    void load(core::Query &query, const QString &statement);

    core::TDM1 &m_dm;
    QTabWidget *m_pages;     // PageControl1
    core::Query *m_rankingRows;
    core::Query *m_notSeenRows;
    core::Query *m_newRows;
    ui::DataGrid *m_ranking; // DBGridEh1
    ui::DataGrid *m_notSeen; // DBGridEh2
    ui::DataGrid *m_new;     // DBGridEh3
    QDateEdit *m_rankFrom;   // DateTimePicker1
    QDateEdit *m_rankTo;     // DateTimePicker2
    QComboBox *m_rankBy;     // ComboBox1: 按金额, 按积分
    QSpinBox *m_top;         // SpinBox1
    QSpinBox *m_days;        // SpinBox2
    QDateEdit *m_newFrom;    // DateTimePicker3, a month
    QDateEdit *m_newTo;      // DateTimePicker4
    bool m_shown = false;
};

} // namespace reports
