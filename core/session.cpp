/*
 * Each accessor returns a reference to its own function-local static, shared for the whole run.
 */
#include "core/session.h"

namespace core {

QString &loggedInOperator()
{
    static QString value;
    return value;
}

QByteArray &loginPassword()
{
    static QByteArray value;
    return value;
}

QDateTime &loginTime()
{
    static QDateTime value;
    return value;
}

} // namespace core
