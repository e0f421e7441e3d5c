#pragma once

#include <QWidget>

namespace core { class TDM1; }

class QLineEdit;

namespace shell {

// The logged-in operator changes the stored password.
class Txiugaimima : public QWidget {
    Q_OBJECT
public:
    explicit Txiugaimima(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm();

private:
    core::TDM1 &m_dm;
    QLineEdit *m_operator; // Edit1, disabled
    QLineEdit *m_old;      // Edit2
    QLineEdit *m_new;      // Edit3
    QLineEdit *m_repeat;   // Edit4
};

} // namespace shell
