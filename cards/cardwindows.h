#pragma once

#include "members/memberpanel.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cards {

// The verbal loss report and its cancel, on the member looked up or picked.
class Tkoutou : public members::PanelWindow {
    Q_OBJECT
public:
    explicit Tkoutou(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm();

private:
    void setReady(bool ready);

    QCheckBox *m_lostFlag;    // CheckBox1, shows the flag as read
    QRadioButton *m_report;   // 挂失
    QRadioButton *m_cancel;   // 取消挂失
    QPushButton *m_ok;        // BitBtn1
};

// A new card number for the member looked up or picked, carrying its history.
class Tguashi : public members::PanelWindow {
    Q_OBJECT
public:
    explicit Tguashi(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm();

private:
    void setReady(bool ready);

    QLineEdit *m_newCard; // Edit12
    QPushButton *m_ok;    // BitBtn1
};

} // namespace cards
