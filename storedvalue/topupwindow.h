#pragma once

#include "members/memberpanel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace storedvalue {

// "会员充值": money onto the card of the member looked up or picked, with
// the bonus of the shop's top-up rules; the bonus may be changed only by
// an operator whose flag allows it.
class TopUpWindow : public members::PanelWindow {
    Q_OBJECT
public:
    TopUpWindow(core::TDM1 &dm, bool mayChangeBonus, QWidget *parent = nullptr);
    void confirm();

private:
    void setReady(bool ready);
    void showBalance();
    void amountEdited();

    const bool m_mayChangeBonus;
    QLineEdit *m_amount;  // Edit20
    QLineEdit *m_bonus;   // Edit21
    QComboBox *m_method;  // ComboBox1
    QLineEdit *m_note;    // Edit22
    QLabel *m_balance;    // Label41
    QPushButton *m_ok;    // BitBtn1
};

} // namespace storedvalue
