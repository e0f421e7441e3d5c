#pragma once

#include "points/pointwindowbase.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ui { class PickList; }

namespace points {

class RedemptionGrid;

// Spending points on redemption items.
class Txiaofeijifen : public PointWindowBase {
    Q_OBJECT
public:
    explicit Txiaofeijifen(core::TDM1 &dm, QWidget *parent = nullptr);

    RedemptionGrid *lines() const { return m_lines; }

    void itemSearch();
    void itemPick();
    void post();

private:
    void reset();
    void deleteLine();

    RedemptionGrid *m_lines;
    QLineEdit *m_search;      // Edit7
    QLineEdit *m_points;      // Edit2
    QPushButton *m_ok;        // BitBtn1
    ui::PickList *m_itemBox;  // DBGridEh2
};

// Points credited for another reason, typed by the operator.
class Thuodejifen : public PointWindowBase {
    Q_OBJECT
public:
    explicit Thuodejifen(core::TDM1 &dm, QWidget *parent = nullptr);

    void post();

private:
    QLineEdit *m_points;     // Edit2
    QLineEdit *m_reason;     // Edit7
    QPushButton *m_ok;       // BitBtn1
};

} // namespace points
