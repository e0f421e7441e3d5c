#pragma once

#include <QWidget>

class QDateEdit;

// The history purge: everything dated before the picked day goes, in one
// transaction.
class Tzhengli : public QWidget {
    Q_OBJECT
public:
    explicit Tzhengli(QWidget *parent = nullptr);
    void confirm();

private:
    QDateEdit *m_day; // DateTimePicker1
};
