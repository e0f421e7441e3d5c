#pragma once

#include <QWidget>

namespace core { class TDM1; }

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace ui { class RecordNavigator; }

namespace settings {

// The card categories and the switch of the automatic card change.
class Tleibie : public QWidget {
    Q_OBJECT
public:
    explicit Tleibie(core::TDM1 &dm, QWidget *parent = nullptr);
    ui::RecordNavigator *navigator() const { return m_nav; }

    // "确定" of the switch.
    void storeSwitch();

private:
    core::TDM1 &m_dm;
    void readSwitch();
    void showSwitch(bool on);

    ui::RecordNavigator *m_nav;
    QRadioButton *m_on;       // option 0
    QRadioButton *m_off;      // option 1
    QLineEdit *m_name;        // 卡类别
    QLineEdit *m_ratio;       // 积分比例
    QCheckBox *m_gifts;       // 允许兑换礼品
    QCheckBox *m_cash;        // 允许返现金
    QLineEdit *m_discount;    // 折扣
    QLineEdit *m_threshold;   // 自动变卡下限
};

} // namespace settings
