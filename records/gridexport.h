#pragma once

#include "records/exporttable.h"

#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

namespace records {

// The "EXCEL" button of the list windows: asks for a file name and kind,
// writes every row of `table` (a progress dialog with a cancel button shows
// when it takes a while), then shows the window's own success box. A
// cancelled dialog or export shows nothing; a failure shows its text in an
// error box and leaves any file it would have replaced untouched.
// Returns true when the file was written.
bool exportGrid(QWidget *parent, const ExportTable &table, const QString &successText,
                const QString &successCaption);

// Told of every file an export wrote: its path and rows (-1 for a picture
// or a document that is not a table), so that the program can log it.
using ExportNotice = std::function<void(const QString &path, int rows)>;
void setExportNotice(ExportNotice notice);
void noteExport(const QString &path, int rows);

// For tests: `observer` sees the progress dialog after every step of an
// export, and the dialog shows after `showDelayMs` instead of the usual
// delay. An empty observer restores the usual behaviour.
using ProgressObserver = std::function<void(QProgressDialog *)>;
void setProgressObserver(ProgressObserver observer, int showDelayMs = 0);

} // namespace records
