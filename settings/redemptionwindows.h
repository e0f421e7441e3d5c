#pragma once

#include <QWidget>

namespace core { class TDM1; }

class QLineEdit;

namespace ui { class RecordNavigator; }

namespace settings {

// The redemption items: what a member can get for points.
class Tduihuanxiangmu : public QWidget {
    Q_OBJECT
public:
    explicit Tduihuanxiangmu(core::TDM1 &dm, QWidget *parent = nullptr);
    ui::RecordNavigator *navigator() const { return m_nav; }

private:
    core::TDM1 &m_dm;
    ui::RecordNavigator *m_nav;
    QLineEdit *m_item;   // 兑换项目
    QLineEdit *m_points; // 兑换积分
};

// The points credited to the member who introduced a new one.
class Tyinjianjifen : public QWidget {
    Q_OBJECT
public:
    explicit Tyinjianjifen(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm(); // "确定"

private:
    core::TDM1 &m_dm;
    QLineEdit *m_value; // Edit1
};

} // namespace settings
