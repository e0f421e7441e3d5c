#pragma once

#include <QString>
#include <QStringList>

namespace core {

// The one way a value enters a statement: a quoted literal with every
// single quote doubled, so the text is stored as typed and cannot end the
// literal early. A text holding a NUL character throws ConversionError.
QString q(const QString &value);

// A number spliced into arithmetic or a number column. The text is checked
// first (SQLite would quietly turn bad text into 0) and ConversionError is
// thrown for anything that is not a number; the result is quoted like q().
QString qNumber(const QString &text);
QString qNumber(double value);

// A "contains" pattern for like: "'%text%' escape '\\'", with the operator's
// own % and _ matched literally rather than as wildcards.
QString qContains(const QString &text);

// The statement with %1, %2 … replaced by `values` in one pass: a value that
// holds "%1" itself stays as it is, where chained QString::arg() calls would
// replace it again. A placeholder without a value is left as written.
QString fill(const QString &statement, const QStringList &values);

} // namespace core
