#pragma once

#include <QString>

namespace core {
class TDM1;
}

// The one-row settings kept in the database, written by the settings
// windows. Each runs inside the caller's transaction.
namespace settings {

// The points a referrer gets: the one row of 引荐积分, written where it is
// missing (a database from elsewhere). `value` as typed; a value that is no
// number is refused by the engine.
void referralCreditSteps(core::TDM1 &dm, const QString &value);

// The switch of the automatic card change; refused when its delivered row
// is missing (nothing would be stored).
void autoCardChangeSteps(core::TDM1 &dm, bool on);

// The store name and the footer the receipt template prints.
void receiptRowSteps(core::TDM1 &dm, const QString &store, const QString &footer);

} // namespace settings
