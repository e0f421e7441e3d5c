#pragma once

#include "storedvalue/storedvalue.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace core { class TDM1; }

// Visit packages on the member card ("推拿10次": ten visits for 880, valid a
// year). A member's package keeps its visits left in 会员套餐; they always
// equal the sum of the package's rows in the append-only ledger 套餐流水.
// No row is changed or deleted: a mistake is mended by a row of its own.
namespace packages {

using storedvalue::Fen;
using storedvalue::Stamp;

enum class Kind { Sale, Visit, Refund, TransferIn, TransferOut, Adjustment };
QString kindName(Kind kind); // 购买, 消费, 退款, 转入, 转出, 调整

// The most visits one package, one sale or one use may hold.
inline constexpr int kMaxVisits = 9999;

// A count as the operator types it: a whole number from 1 to `max`; empty,
// with the message in `error`, when it is not one.
std::optional<int> parseCount(const QString &typed, int max, QString *error);

// A catalogue entry (套餐项目).
struct Item {
    qint64 id = 0;
    QString name;
    QString service;
    int visits = 0;
    QString price;         // yuan, as stored
    std::optional<int> validDays; // none: never expires
    bool onSale = true;
};
// The entries on sale, by name.
QList<Item> itemsOnSale(core::TDM1 &dm);
// What is wrong with a catalogue row as typed; empty when nothing is.
QString checkItem(const QString &name, const QString &visits, const QString &price, const QString &validDays,
                  const QString &onSale);

// A member's package as stored.
struct Package {
    QString number; // 套餐单号
    QString card;
    QString memberName;
    QString name;
    QString service;
    int total = 0;
    int left = 0;
    Fen price = 0;     // what the member paid for all its visits
    QDate boughtOn;
    QDate expiresOn;   // null: never expires
    bool refunded = false;
    // Usable through its last day.
    bool expired(const QDate &today) const { return expiresOn.isValid() && today > expiresOn; }
    // 有效, 已用完, 已过期 or 已退款.
    QString status(const QDate &today) const;
};
// Every package of the card, the newest first.
QList<Package> packagesOf(core::TDM1 &dm, const QString &card);
std::optional<Package> package(core::TDM1 &dm, const QString &number);

// The money back for the visits left: the price per visit (price ÷
// visits, rounded to the fen) for each visit used is kept, the rest (the
// last visit taking the remainder) goes back.
Fen refundAmount(Fen price, int total, int left);

// The steps below run inside the caller's write transaction and refuse
// with core::Refusal (nothing written by them) what their checks do not pass.

struct Sale {
    QString card;
    QString memberName;
    qint64 itemId = 0;
    int quantity = 1;
    bool fromBalance = false; // else cash
    QString note;
};
struct Sold {
    QString packageNumber;
    QString pointsLedgerNumber;
    Fen paid = 0;           // after the card's discount
    int visits = 0;
    QDate expiresOn;
    QString points;         // earned, as shown
    double pointsBalance = 0;
    storedvalue::Posted balance; // when paid from it
};
// The package, its ledger row, and the sale as a purchase: the points at the
// card's discount and ratio, the points ledger row and the consumption line,
// the automatic card change; paid from the balance, its 消费 row.
Sold saleSteps(core::TDM1 &dm, const Sale &sale, const Stamp &s);

struct Used {
    QString ledgerNumber;
    int left = 0;
};
// `visits` off the package; refused for a lost card, an expired, refunded
// or used-up package, or fewer visits left than asked.
Used visitSteps(core::TDM1 &dm, const QString &packageNumber, int visits, const QString &note, const Stamp &s);
// The reads visitSteps starts with, for the transaction frame to announce
// before it begins: they then go with the writers' turn.
QStringList visitReads(const QString &packageNumber);

struct Refunded {
    QString ledgerNumber;
    Fen amount = 0;
    int visits = 0;
    storedvalue::Posted balance; // when paid back onto it
};
// What is left, back in cash or onto the balance; the package closes.
Refunded refundSteps(core::TDM1 &dm, const QString &packageNumber, bool toBalance, const QString &note, const Stamp &s);

// A correction of the visits left, signed, with its reason; never below zero.
Used adjustSteps(core::TDM1 &dm, const QString &packageNumber, int visits, const QString &reason, const Stamp &s);

// A card replacement: every package moves to the new card, those with
// visits left with a 转出 and a 转入 row.
void transferSteps(core::TDM1 &dm, const QString &oldCard, const QString &newCard, const Stamp &s);

// The history: the ledger rows a search finds, in the order they were posted.
QString historyStatement(const storedvalue::Search &s);
struct KindTotal {
    QString kind;
    qint64 count = 0;
    qint64 visits = 0;
    Fen amount = 0;
};
// Totals over the rows a search finds, in the kinds' order, added up by the
// engine; kinds without rows left out.
QList<KindTotal> totalsByKind(core::TDM1 &dm, const storedvalue::Search &s);

// The reminders: open packages with visits left that expire within `days`
// from `today`, or whose member has not come (bought or used a visit) for
// `days`; with the member's phone.
enum class Reminder { Expiring, Absent };
QString reminderStatement(Reminder r, int days, const QDate &today);

// The packages whose visits left are not the sum of their ledger rows.
QStringList booksOff(core::TDM1 &dm);

} // namespace packages
