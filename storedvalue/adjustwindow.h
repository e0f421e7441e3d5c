#pragma once

#include "storedvalue/balancewindow.h"

class QLineEdit;

namespace storedvalue {

// "储值调整": a correction of the stored value of the member looked up or
// picked, signed, with its reason; a row of its own in the ledger.
class AdjustWindow : public BalanceWindow {
    Q_OBJECT
public:
    explicit AdjustWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm() override;

private:
    QLineEdit *m_amount; // Edit20
    QLineEdit *m_reason; // Edit22
};

} // namespace storedvalue
