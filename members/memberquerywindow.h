#pragma once

#include "members/memberpanel.h"

class QCheckBox;

namespace members {

// The member query: one member's particulars, points and purchase totals,
// found by card or by the search panel; changes nothing.
class Tjifenchaxun : public PanelWindow {
    Q_OBJECT
public:
    explicit Tjifenchaxun(core::TDM1 &dm, QWidget *parent = nullptr);

private:
    QCheckBox *m_lostFlag; // CheckBox1
};

} // namespace members
