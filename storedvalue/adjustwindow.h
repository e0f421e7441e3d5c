#pragma once

#include "members/memberpanel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace storedvalue {

// "储值调整": a correction of the stored value of the member looked up or
// picked, signed, with its reason; a row of its own in the ledger.
class AdjustWindow : public members::PanelWindow {
    Q_OBJECT
public:
    explicit AdjustWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm();

private:
    void setReady(bool ready);

    QLineEdit *m_amount; // Edit20
    QLineEdit *m_reason; // Edit22
    QLabel *m_balance;   // Label41
    QPushButton *m_ok;   // BitBtn1
};

} // namespace storedvalue
