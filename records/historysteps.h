#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace core { class TDM1; }

namespace records {

// The search of a history list: a field of the window's field list (chosen
// or typed) equal to a value, a date range, both or neither.
struct HistorySearch {
    bool allDates = true;
    bool allMembers = true;
    QString field;
    QString value;
    QDate from, to; // both ends belong to the range
};

// A field that the table does not have is refused by name (core::Refusal)
// before any statement runs.
void requireField(core::TDM1 &dm, const QString &table, const QString &field);

// The ledger history's statement. "引荐人卡号" and "引荐人姓名" are columns
// of the member table: they find the ledger rows of the members whose
// referrer has that card number or name.
QString ledgerStatement(core::TDM1 &dm, const HistorySearch &s);
// The consumption records' statement.
QString consumptionStatement(core::TDM1 &dm, const HistorySearch &s);
// "查找" of the loss and replacement histories: `table` where field = value.
QString quickFindStatement(core::TDM1 &dm, const QString &table, const QString &field, const QString &value);

// A ledger row as the list read it: every column with its value.
struct LedgerRow {
    QStringList columns;
    QList<QVariant> values;
    QVariant value(const QString &column) const;
};

// Deletes one ledger row and undoes it, inside the caller's write
// transaction: the row itself (one row equal to it in every column; none
// left, because another counter deleted it, is refused and nothing
// changes), the points it moved, the consumption lines of its ledger number.
void deleteLedgerRowSteps(core::TDM1 &dm, const LedgerRow &row);

} // namespace records
