#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace core { class TDM1; }

// One member's personal data, as the personal information law gives the
// member the right to ask for: a copy of every row that names the member,
// and its removal where the books must keep the rows. Every export and
// every anonymisation leaves a row in 隐私日志.
namespace privacy {

// Who acts and when.
struct Stamp {
    QString operatorNumber;
    QDateTime when;
};

// The mark that takes the place of the member's name.
QString anonymisedMark(); // 已匿名

// The member's card and every card it replaced or was replaced by,
// following 挂失记录 both ways; compared without case. The given card
// first; empty when no member holds it.
QStringList memberCards(core::TDM1 &dm, const QString &card);

// One sheet of the export.
struct Sheet {
    QString name;
    QString statement; // the rows, in the program's dialect
    QStringList fenColumns = {}; // money kept in fen, written in yuan
};
// The sheets for these cards, in the order the workbook holds them.
QList<Sheet> exportSheets(const QStringList &cards);

// Writes every row naming the member of `card` (and of the cards it
// replaced) to an xlsx workbook at `path`, a sheet per kind with the column
// titles, and logs the export in its own transaction. The workbook is
// written beside `path` first and takes its name only when complete.
// Throws core::Refusal for an unknown card or a file that cannot be
// written, core::DbError from the database.
void exportMemberData(core::TDM1 &dm, const QString &card, const QString &path, const Stamp &stamp);

// Inside the caller's write transaction: the member's name, phones,
// address, postcode, birthdays, identity number and note go, in the member
// row and every copy the ledgers, the loss records and the referrals keep;
// card numbers, points, balances and amounts stay as they are. Logs the
// anonymisation. Refuses an unknown card.
void anonymiseSteps(core::TDM1 &dm, const QString &card, const Stamp &stamp);
// The same in a transaction of its own.
void anonymiseMember(core::TDM1 &dm, const QString &card, const Stamp &stamp);

} // namespace privacy
