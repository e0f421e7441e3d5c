#pragma once

#include "points/memberpanel.h"

class QCheckBox;

namespace members {

// The member query: one member's particulars, points and purchase totals,
// found by card or by the search panel; changes nothing.
class Tjifenchaxun : public points::PanelWindow {
    Q_OBJECT
public:
    explicit Tjifenchaxun(QWidget *parent = nullptr);

private:
    QCheckBox *m_lostFlag; // CheckBox1
};

} // namespace members
