#pragma once

#include "points/memberpanel.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace cards {

// The verbal loss report and its cancel, on the member looked up or picked.
class Tkoutou : public points::PanelWindow {
    Q_OBJECT
public:
    explicit Tkoutou(QWidget *parent = nullptr);
    void confirm();

private:
    void setReady(bool ready);

    QCheckBox *m_lostFlag;    // CheckBox1, shows the flag as read
    QRadioButton *m_report;   // 挂失
    QRadioButton *m_cancel;   // 取消挂失
    QPushButton *m_ok;        // BitBtn1
};

// A new card number for the member looked up or picked, carrying its history.
class Tguashi : public points::PanelWindow {
    Q_OBJECT
public:
    explicit Tguashi(QWidget *parent = nullptr);
    void confirm();

private:
    void setReady(bool ready);

    QLineEdit *m_newCard; // Edit12
    QPushButton *m_ok;    // BitBtn1
};

} // namespace cards
