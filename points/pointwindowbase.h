#pragma once

#include "members/memberpanel.h"
#include "points/posting.h"

#include <functional>

class QBoxLayout;
class QLabel;
class QLayout;

namespace points {

// The "单据编号：" caption and the number after a stretch of `into`; the
// label that shows the number.
QLabel *ledgerNumberLabel(QWidget *parent, QBoxLayout *into, bool shown);

// What the point windows share besides the member panel: the next ledger
// number, read at the first show and whenever the window comes to the
// front, and the posting for the member loaded.
class PointWindowBase : public members::PanelWindow {
    Q_OBJECT
public:
    QString shownLedgerNumber() const;

protected:
    PointWindowBase(core::TDM1 &dm, const members::PanelOptions &options, QWidget *parent);
    void firstShown() override;
    void showNextLedgerNumber();
    // `top` over the member panel, over the lines beside their pick list,
    // over `bottom`.
    void layOut(QLayout *top, QWidget *lines, QWidget *pickList, QLayout *bottom);
    // Posts `p` for the member loaded in one transaction, its card and name,
    // the operator logged in and the time filled in first. False, its box
    // shown, when nothing was written. `alsoSteps` runs after the posting's
    // own steps in the same transaction (a payment from the balance); what
    // it refuses takes the whole posting back.
    bool postForMember(PointPosting &p, PostingResult *result,
                       const std::function<void(const PostingResult &)> &alsoSteps = {});

    QLabel *m_ledgerNumber = nullptr; // Label22, made by ledgerNumberLabel
};

} // namespace points
