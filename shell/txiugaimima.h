#pragma once

#include <QWidget>

class QLineEdit;

// The logged-in operator changes the stored password.
class Txiugaimima : public QWidget {
    Q_OBJECT
public:
    explicit Txiugaimima(QWidget *parent = nullptr);
    void confirm();

private:
    QLineEdit *m_operator; // Edit1, disabled
    QLineEdit *m_old;      // Edit2
    QLineEdit *m_new;      // Edit3
    QLineEdit *m_repeat;   // Edit4
};
