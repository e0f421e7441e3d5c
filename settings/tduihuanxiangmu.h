#pragma once

#include <QWidget>

class QLineEdit;

namespace ui { class RecordNavigator; }

// The redemption items: what a member can get for points.
class Tduihuanxiangmu : public QWidget {
    Q_OBJECT
public:
    explicit Tduihuanxiangmu(QWidget *parent = nullptr);
    ui::RecordNavigator *navigator() const { return m_nav; }

private:
    ui::RecordNavigator *m_nav;
    QLineEdit *m_item;   // 兑换项目
    QLineEdit *m_points; // 兑换积分
};

// The points credited to the member who introduced a new one.
class Tyinjianjifen : public QWidget {
    Q_OBJECT
public:
    explicit Tyinjianjifen(QWidget *parent = nullptr);
    void confirm(); // "确定"

private:
    QLineEdit *m_value; // Edit1
};
