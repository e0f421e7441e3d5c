#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace core {

// Who logged in, kept from the login to the end of the run.
QString &loggedInOperator(); // operator number, written into every 经手人
// The password as typed at login, as a fingerprint (core::passwords) for
// the temporary lock: the text itself is not kept.
QByteArray &loginPassword();
QDateTime &loginTime();      // when that operator logged in: where a shift report starts

// The application title, also the caption of error boxes.
inline const QString kAppTitle = QStringLiteral("voduradodazoza");

} // namespace core
