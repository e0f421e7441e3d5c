#pragma once

#include <QDateTime>
#include <QString>

namespace core {
class Database;
class TDM1;
} // namespace core

// Who did what (操作日志): one row per action, never changed, each row's 校验
// a SHA-256 over the 校验 of the row before it and its own columns, so that a
// row edited or deleted behind the program's back breaks the chain from
// there on. An entry is written in the transaction of the action it records;
// a failed action logs its failure in a transaction of its own.
namespace actionlog {

// The actions, as the log names them.
namespace action {
inline const QString kLogin = QStringLiteral("登录");
inline const QString kLoginFailed = QStringLiteral("登录失败");
inline const QString kLogout = QStringLiteral("退出");
inline const QString kLeave = QStringLiteral("暂时离开");
inline const QString kWake = QStringLiteral("解除离开");
inline const QString kFailed = QStringLiteral("操作失败");
inline const QString kPurged = QStringLiteral("日志整理");
} // namespace action

// The read an append starts with (the last entry): a step that appends
// announces it with its other reads, so that on the server it goes in the
// same batch as they do.
QString lastEntryStatement();

// Appends an entry inside the caller's write transaction, as the logged-in
// operator on this computer.
void append(core::Database &db, const QString &action, const QString &object = {}, const QString &details = {});
void append(core::TDM1 &dm, const QString &action, const QString &object = {}, const QString &details = {});
// The same for another operator (a login, a failed one), in a transaction
// of its own. False, nothing written, when the database refused it: the
// action it records has happened or failed already.
bool appendAlone(core::Database &db, const QString &operatorNumber, const QString &action, const QString &object = {},
                 const QString &details = {});
bool appendAlone(core::TDM1 &dm, const QString &operatorNumber, const QString &action, const QString &object = {},
                 const QString &details = {});

// The failed logins of an operator since their last login.
struct Failures {
    int count = 0;
    QDateTime last; // the latest of them
};
Failures failedLogins(core::Database &db, const QString &operatorNumber);
Failures failedLogins(core::TDM1 &dm, const QString &operatorNumber);

// Walks the chain in order; `firstBad` is the number (编号) of the first entry
// whose 校验 does not fit what is before it and in it, 0 when all fit.
struct Verification {
    qint64 checked = 0;
    qint64 firstBad = 0;
};
Verification verify(core::Database &db);

// The 校验 of an entry: the one before it and its columns.
QString entryHash(const QString &previous, qint64 number, const QString &date, const QString &time,
                  const QString &operatorNumber, const QString &computer, const QString &action, const QString &object,
                  const QString &details);

} // namespace actionlog
