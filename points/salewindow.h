#pragma once

#include "points/pointwindowbase.h"
#include "points/posting.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace core { class Query; }
namespace ui { class PickList; }

namespace points {

class ProductLineGrid;

// A sale to a member or goods taken back: the member card panel, product
// lines, totals, posting and receipt. The purchase and the return window
// differ only in what the kind decides.
enum class SaleKind { Purchase, Return };

class SaleWindow : public PointWindowBase {
    Q_OBJECT
public:
    SaleWindow(core::TDM1 &dm, SaleKind kind, QWidget *parent);

    SaleKind kind() const { return m_kind; }
    ProductLineGrid *lines() const { return m_lines; }

    void productSearch();
    void productPick();
    void barcodeEntry(); // returns only
    // The "确定" button.
    void post();

private:
    bool isReturn() const { return m_kind == SaleKind::Return; }
    void resetWindow();
    void setEntryEnabled(bool on);
    void discountStep();
    void pointsStep();
    void deleteLine();
    void checkCompleteness();
    void showPayable();
    // `paid`/`after`: the stored value paid or paid back and the balance it
    // left; empty when the sale was in cash.
    void printReceipt(const PointPosting &p, const PostingResult &r, const QString &paid, const QString &after);
    // Line `line` from the product record the query stands on.
    void fillProduct(int line, const core::Query &product);

    SaleKind m_kind;
    ProductLineGrid *m_lines;
    QLineEdit *m_search;          // Edit2
    QLineEdit *m_amount;          // Edit12
    QLineEdit *m_discounted;      // Edit8
    QLineEdit *m_points;          // Edit13
    QLineEdit *m_referrerPoints = nullptr; // Edit10, purchases
    QLineEdit *m_barcode = nullptr;        // Edit10, returns
    QLineEdit *m_note = nullptr;           // Edit9, returns
    QRadioButton *m_returnChoice = nullptr;
    QRadioButton *m_exchangeChoice = nullptr;
    // Cash as ever, or the card's stored value: a purchase paid from it, a
    // return paid back onto it.
    QRadioButton *m_payCash;      // RadioCash
    QRadioButton *m_payBalance;   // RadioStoredValue
    QLabel *m_payable;            // Label43, the amount the balance pays or takes back
    QPushButton *m_ok;            // BitBtn1
    ui::PickList *m_productBox;   // DBGridEh2
};

// The purchase window.
class Tzengjiajifen : public SaleWindow {
    Q_OBJECT
public:
    explicit Tzengjiajifen(core::TDM1 &dm, QWidget *parent = nullptr)
        : SaleWindow(dm, SaleKind::Purchase, parent)
    {
    }
};

// The return and exchange window.
class Ttuihuo : public SaleWindow {
    Q_OBJECT
public:
    explicit Ttuihuo(core::TDM1 &dm, QWidget *parent = nullptr)
        : SaleWindow(dm, SaleKind::Return, parent)
    {
    }
};

} // namespace points
