#pragma once

#include "storedvalue/balancewindow.h"

class QComboBox;
class QLineEdit;

namespace storedvalue {

// "会员充值": money onto the card of the member looked up or picked, with
// the bonus of the shop's top-up rules; the bonus may be changed only by
// an operator whose flag allows it.
class TopUpWindow : public BalanceWindow {
    Q_OBJECT
public:
    TopUpWindow(core::TDM1 &dm, bool mayChangeBonus, QWidget *parent = nullptr);
    void confirm() override;

private:
    void amountEdited();

    const bool m_mayChangeBonus;
    QLineEdit *m_amount;  // Edit20
    QLineEdit *m_bonus;   // Edit21
    QComboBox *m_method;  // ComboBox1
    QLineEdit *m_note;    // Edit22
};

} // namespace storedvalue
