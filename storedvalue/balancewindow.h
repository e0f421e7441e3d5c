#pragma once

#include "members/memberpanel.h"
#include "storedvalue/storedvalue.h"

class QLabel;
class QLayout;
class QPushButton;

namespace storedvalue {

// What the stored-value windows share: the member card panel, the card's
// balance below it (Label41), and "确定" (BitBtn1), enabled only while the
// member looked up or picked is the one shown.
class BalanceWindow : public members::PanelWindow {
    Q_OBJECT
public:
    // "确定".
    virtual void confirm() = 0;

protected:
    BalanceWindow(core::TDM1 &dm, const members::PanelOptions &options, QWidget *parent);
    // `heading` over the panel, over `entry`, over the balance with the
    // buttons; `first` takes the focus when a member is loaded.
    void layOut(const QString &heading, QLayout *entry, QWidget *first);
    void showBalance(Fen fen);

    QLabel *m_balance; // Label41
    QPushButton *m_ok; // BitBtn1
};

} // namespace storedvalue
