#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace core { class TDM1; }

// Prepaid value on the member card. Money is kept in whole fen; a card's
// balance is kept in 储值余额 and always equals the sum of its rows in the
// append-only ledger 储值流水. No row is ever changed or deleted: a mistake
// is mended by an adjustment, a row of its own.
namespace storedvalue {

using Fen = qint64;

// The most one top-up may bring: 1,000,000 yuan.
inline constexpr Fen kMaxTopUp = Fen(1000000) * 100;

// An amount as the operator types it: digits with at most two decimals, no
// sign, no exponent, above zero and at most `max`. Empty, with the message
// for the operator in `error`, when it is not one.
std::optional<Fen> parseAmount(const QString &text, Fen max, QString *error);
// The same with an optional leading minus (an adjustment); never zero.
std::optional<Fen> parseSignedAmount(const QString &text, Fen max, QString *error);
// An amount the program computed and shows ("270", "29.3305"), rounded to
// the fen, half away from zero, from its decimal digits; empty when the text
// is not a number.
std::optional<Fen> roundedFen(const QString &shown);
// "1200.00"; a negative amount with its sign.
QString formatFen(Fen fen);

// Opening: a balance brought in by the member import.
enum class Kind { TopUp, Bonus, Spend, Refund, TransferIn, TransferOut, Adjustment, Opening };
QString kindName(Kind kind); // 充值, 赠送, 消费, 退款, 转入, 转出, 调整, 期初导入
// 现金, 银行卡, 微信, 支付宝, 其他
QStringList paymentMethods();

// Who posts and when.
struct Stamp {
    QString operatorNumber;
    QDateTime when;
};

// What a posting wrote: its ledger numbers in order, the card's balance
// before and after.
struct Posted {
    QStringList numbers;
    Fen before = 0;
    Fen after = 0;
};

// The card's balance as stored now; 0 for a card that never had any.
Fen balance(core::TDM1 &dm, const QString &card);
// The bonus of the largest top-up rule whose amount is not above `amount`;
// 0 when none applies.
Fen bonusFor(core::TDM1 &dm, Fen amount);

// The shop's top-up rules, by the amount they start at.
struct Rule {
    Fen from = 0;
    Fen bonus = 0;
};
QList<Rule> rules(core::TDM1 &dm);
// Inside the caller's transaction; a second rule for the same amount is
// refused, as is a bonus that is not above zero.
void addRuleSteps(core::TDM1 &dm, const Rule &rule);
// Whether a rule was there to delete.
bool deleteRuleSteps(core::TDM1 &dm, Fen from);

// The steps below run inside the caller's write transaction, which keeps
// the balance read and the rows written in one turn: two counters never
// spend the same money. Each refuses with core::Refusal (nothing written
// by it) what its checks do not pass.

struct TopUp {
    QString card;
    QString name;
    Fen amount = 0;
    Fen bonus = 0; // a row of its own when above zero
    QString method;
    QString note;
};
Posted topUpSteps(core::TDM1 &dm, const TopUp &t, const Stamp &s);
// The reads topUpSteps starts with, for the transaction frame to announce
// before it begins: they then go with the writers' turn.
QStringList topUpReads(const TopUp &t);

// Paying a sale from the balance; `pointsLedgerNumber` names the points
// posting of the same sale.
struct Payment {
    QString card;
    QString name;
    Fen amount = 0;
    QString pointsLedgerNumber;
    QString note;
};
Posted spendSteps(core::TDM1 &dm, const Payment &p, const Stamp &s);
// Goods taken back, their amount back onto the balance.
Posted refundSteps(core::TDM1 &dm, const Payment &p, const Stamp &s);

// A correction, signed; the reason may not be empty. The balance never
// goes below zero.
Posted adjustSteps(core::TDM1 &dm, const QString &card, const QString &name, Fen amount, const QString &reason,
                   const Stamp &s);

// A card replacement: the old card's whole balance moves to the new one
// (转出, then 转入). Nothing is written for a card without a balance.
Posted transferSteps(core::TDM1 &dm, const QString &oldCard, const QString &newCard, const QString &name,
                     const Stamp &s);

// The history's search: one card (empty: every card), one kind (empty:
// every kind), the days from `from` to `to` unless `allDates`.
struct Search {
    QString card;
    QString kind;
    bool allDates = false;
    QDate from, to;
};
// The rows found, in the order they were posted.
QString historyStatement(const Search &s);
// " where ..." of a search on a ledger with the columns 会员卡号, 类别 and
// 日期; empty when it finds every row.
QString searchCondition(const Search &s);

// The rows of one kind and their sum.
struct KindTotal {
    QString kind;
    Fen total = 0;
    qint64 count = 0;
};
// Totals over the rows a search finds, in the kinds' order; every kind,
// those without rows at 0. Added up by the engine, not by reading the rows.
QList<KindTotal> totalsByKind(core::TDM1 &dm, const Search &s);

// A day's figures and the shop's books at the time of asking.
struct DaySummary {
    QList<KindTotal> kinds; // the day's rows by kind
    Fen outstanding = 0;    // what the shop owes: the sum of every card's balance
    Fen ledgerTotal = 0;    // the sum of every ledger row ever; equal to it when the books add up
};
DaySummary daySummary(core::TDM1 &dm, const QDate &day);
// The summary as the lines the window shows and prints.
QStringList daySummaryLines(const DaySummary &d, const QDate &day);

// The cards whose balance is not the sum of their ledger rows, with both
// figures; empty when the books add up.
QStringList booksOff(core::TDM1 &dm);

} // namespace storedvalue
