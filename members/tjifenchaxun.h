#pragma once

#include <QWidget>

class QCheckBox;

namespace points { class MemberPanel; }

namespace members {

// The member query: one member's particulars, points and purchase totals,
// found by card or by the search panel; changes nothing.
class Tjifenchaxun : public QWidget {
    Q_OBJECT
public:
    explicit Tjifenchaxun(QWidget *parent = nullptr);

    points::MemberPanel *panel() const { return m_panel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    points::MemberPanel *m_panel;
    QCheckBox *m_lostFlag; // CheckBox1
    bool m_shown = false;
};

} // namespace members
