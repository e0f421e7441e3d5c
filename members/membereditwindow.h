#pragma once

#include "members/registrationwindow.h"

#include <QDialog>

namespace core { class TDM1; }

namespace members {

// The editing dialog: loads a member by card number, saves changes to the
// particulars or deletes the member row.
class Txiugai : public QDialog {
    Q_OBJECT
public:
    explicit Txiugai(core::TDM1 &dm, QWidget *parent = nullptr);

    // Enter in the card box.
    void load();
    // The "保存" button.
    void save();
    // The "删除" button.
    void remove();

private:
    core::TDM1 &m_dm;
    void setLoaded(bool loaded);

    MemberFields m_fields;
    QPushButton *m_save;
    QPushButton *m_delete;
};

} // namespace members
