#pragma once

#include <QString>

namespace core { class TDM1; }

namespace members {

// A member row as the windows show it, every column as text.
struct MemberRecord {
    QString card, category, name, sex, postcode, idNumber, birthday, address, phone, mobile, points, startDate,
        referrerCard, referrerName, remark;
    bool lost = false; // the verbal loss flag
};

// What a card number stands for. Replaced: an old number retired by a card
// replacement. Lost: a member whose card is flagged as verbally lost.
enum class CardStatus { Found, Replaced, Unknown, Lost };

struct LookupSteps {
    bool replacedCheck = true; // refuse a number retired by a card replacement
    bool statistics = false;   // purchases and total
    bool discount = false;     // the category's discount
    bool refuseLost = true;    // a card flagged lost is Lost; otherwise Found, with the flag
    bool balance = false;      // the stored-value balance, read with the member row
};

struct LookupResult {
    CardStatus status = CardStatus::Unknown;
    MemberRecord member;   // filled when Found
    QString purchases;     // purchase postings of the card
    QString total;         // consumption amount of the card, "0" for none
    QString discount;      // the category's discount in percent
    qint64 balanceFen = 0; // the card's stored value, when asked for
};

// The one card lookup of every window, on ADOall: the replaced-card check,
// the member row, the verbal loss flag, then the statistics and the discount
// where asked for. The card number found is the stored one, whatever the
// case it was typed in.
LookupResult lookUpCard(core::TDM1 &dm, const QString &card, const LookupSteps &steps = {});

} // namespace members
