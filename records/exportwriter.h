#pragma once

#include "records/exporttable.h"

#include <QString>
#include <functional>
#include <stdexcept>

namespace records {

// The kinds in the order the save dialog lists them (filter index - 1).
enum class ExportKind { Text, Csv, Html, Rtf, Xls };

// The save dialog's filter text and the index it opens with (1-based).
QString exportFilter();
inline constexpr int kDefaultFilterIndex = 5;
inline constexpr auto kDefaultExportName = "file1";

// Filter index (1-based) to kind; an index the dialog cannot give means XLS, its default.
ExportKind kindForFilterIndex(int index);
// "txt", "csv", "htm", "rtf", "xls".
QString extensionFor(ExportKind kind);

// The name the file gets: when the last three characters of `chosen`,
// compared without case, are not `extension`, "." + extension is appended.
QString exportFileName(const QString &chosen, const QString &extension);

// A write that failed; the text says what and where, for an error box.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString &text);
    QString text() const { return QString::fromUtf8(what()); }
};

// Told how many of the rows are written so far; false cancels the export.
using ExportProgress = std::function<bool(int rowsWritten, int rowCount)>;

enum class ExportOutcome { Written, Cancelled };

// Writes every row of `table` under its titles to `path` in `kind`. The rows
// go to a temporary file in the same folder that replaces `path` only once
// complete, so a failure or a cancel leaves whatever was at `path` as it was
// and no temporary file behind. Throws ExportError on failure.
ExportOutcome writeExport(const ExportTable &table, ExportKind kind, const QString &path,
                          const ExportProgress &progress = {});

} // namespace records
