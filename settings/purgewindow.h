#pragma once

#include <QWidget>

namespace core { class TDM1; }

class QDateEdit;

namespace settings {

// The history purge: everything dated before the picked day goes, in one
// transaction.
class Tzhengli : public QWidget {
    Q_OBJECT
public:
    explicit Tzhengli(core::TDM1 &dm, QWidget *parent = nullptr);
    void confirm();

private:
    core::TDM1 &m_dm;
    QDateEdit *m_day; // DateTimePicker1
};

} // namespace settings
