#pragma once

#include <QWidget>

class QLineEdit;
class QTableWidget;

namespace core { class TDM1; }

namespace storedvalue {

// "充值赠送规则": the shop's top-up rules ("充1000送200"), added and deleted
// one by one; the largest rule not above a top-up gives its bonus.
class TopUpRuleWindow : public QWidget {
    Q_OBJECT
public:
    explicit TopUpRuleWindow(core::TDM1 &dm, QWidget *parent = nullptr);
    void add();
    void remove();

private:
    void reload();

    core::TDM1 &m_dm;
    QTableWidget *m_list; // DBGridEh1
    QLineEdit *m_from;    // Edit1
    QLineEdit *m_bonus;   // Edit2
};

} // namespace storedvalue
