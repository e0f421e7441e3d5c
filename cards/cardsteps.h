#pragma once

#include <QDateTime>
#include <QString>

namespace core { class TDM1; }

namespace cards {

// Who acts and when, for the rows the card steps write.
struct CardAction {
    QString operatorNumber;
    QDateTime when;
};

// The steps run inside the caller's write transaction and act on the member
// as it is stored by then: another counter may have acted on the same card
// since this one looked it up. A member that no longer is as expected is
// refused (core::Refusal) with the window's own text, and nothing changes.

// Sets the loss flag (only where it is still clear) and opens a report row.
void reportLossSteps(core::TDM1 &dm, const QString &card, const QString &name, const CardAction &a);
// Clears the flag (only where it is still set) and closes every open report.
void cancelLossSteps(core::TDM1 &dm, const QString &card, const CardAction &a);
// Why `newCard` cannot be given: a retired number, or one a member holds
// (letters compared without case); empty when it can.
QString newCardRefusal(core::TDM1 &dm, const QString &newCard);

// Gives the member of `oldCard` the number `newCard`: its ledger and
// consumption rows move with it, the replacement row records the stored
// balance, the open loss reports of the old number close and the flag
// clears. The new number must be neither retired nor held.
void replaceCardSteps(core::TDM1 &dm, const QString &oldCard, const QString &newCard, const QString &name,
                      const CardAction &a);

} // namespace cards
