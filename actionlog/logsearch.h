#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace core {
class Database;
}

// What the log window asks of the action log: its rows by operator, action,
// object and days, and the actions it holds.
namespace actionlog {

struct Search {
    QString operatorNumber; // empty: every operator
    QString action;         // empty: every action
    QString object;         // a part of 对象; empty: any
    QDate from, to;         // both days included
};

// The entries a search finds, newest first (by number), in the program's
// dialect.
QString searchStatement(const Search &s);
// The order a query of that statement reads a long result in on the file
// (core::Query::setWindowOrder): by day, then by number, the same order as
// far as the clock went forward, which the index on 日期 gives as it is,
// where an order by number alone would sort every entry of the days first.
QList<QPair<QString, bool>> newestFirst();

// The actions the log holds, in order.
QStringList actionsPresent(core::Database &db);

} // namespace actionlog
