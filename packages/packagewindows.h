#pragma once

#include "packages/packages.h"
#include "storedvalue/balancewindow.h"
#include "storedvalue/ledgerwindow.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;

namespace core { class Query; }
namespace ui {
class DataGrid;
class RecordNavigator;
}

namespace packages {

// "套餐项目设置": the catalogue on the record navigator, each row checked
// before it is stored.
class CatalogueWindow : public QWidget {
    Q_OBJECT
public:
    explicit CatalogueWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    ~CatalogueWindow() override;
    ui::RecordNavigator *navigator() const { return m_nav; }

private:
    std::unique_ptr<core::Query> m_rows;
    ui::RecordNavigator *m_nav;
    QLineEdit *m_name;    // DBEdit1
    QLineEdit *m_service; // DBEdit2
    QLineEdit *m_visits;  // DBEdit3
    QLineEdit *m_price;   // DBEdit4
    QLineEdit *m_days;    // DBEdit5
    QComboBox *m_onSale;  // DBComboBox1
};

// "购买套餐": a catalogue entry sold to the member looked up, paid in cash
// or from the balance, as a purchase.
class SaleWindow : public storedvalue::BalanceWindow {
    Q_OBJECT
public:
    explicit SaleWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm() override;

private:
    void loadItems();

    QTableWidget *m_items;      // DBGridEh1, the entries on sale
    QList<Item> m_shown;
    QLineEdit *m_quantity;      // Edit20
    QRadioButton *m_cash;       // RadioCash
    QRadioButton *m_fromBalance; // RadioStoredValue
    QLineEdit *m_note;          // Edit22
};

// "套餐消费": the member's packages; visits taken off the highlighted one,
// or, with the refund flag, what is left of it paid back.
class VisitWindow : public storedvalue::BalanceWindow {
    Q_OBJECT
public:
    VisitWindow(core::TDM1 &dm, bool mayRefund, QWidget *parent = nullptr);
    void confirm() override;
    void refund();

private:
    void loadPackages();
    // The package of the highlighted row; none, with its box shown, when no
    // row is highlighted.
    std::optional<Package> highlighted();

    QTableWidget *m_packages; // DBGridEh1
    QList<Package> m_shown;
    QLineEdit *m_visits;      // Edit20
    QLineEdit *m_note;        // Edit22
    QRadioButton *m_toCash;   // RadioCash
    QRadioButton *m_toBalance; // RadioStoredValue
    QPushButton *m_refund;    // BitBtn3
};

// "套餐流水查询": the package ledger by card, days and kind, with the
// visits and the money of each kind under the grid.
class HistoryWindow : public storedvalue::LedgerWindow {
    Q_OBJECT
public:
    explicit HistoryWindow(core::TDM1 &dm, QWidget *parent = nullptr);

protected:
    QString statement(const storedvalue::Search &s) const override;
    QString totals(const storedvalue::Search &s) const override;
};

// "套餐提醒": packages expiring within 7 or 30 days, and members with visits
// left who have not come for 60 days, with their phones.
class ReminderWindow : public QWidget {
    Q_OBJECT
public:
    explicit ReminderWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    ~ReminderWindow() override;
    ui::DataGrid *grid() const { return m_grid; }
    void list(Reminder r, int days);
    // Whether anything is due: for the reminders at start.
    static bool anythingDue(core::TDM1 &dm);

private:
    core::TDM1 &m_dm;
    std::unique_ptr<core::Query> m_rows;
    ui::DataGrid *m_grid; // DBGridEh1
    QLabel *m_caption;    // Label1
};

} // namespace packages
