#include "records/gridexport.h"

#include "core/session.h"
#include "records/exportwriter.h"
#include "widgets/prompts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>

namespace records {

namespace {

// Exports shorter than this never show the progress dialog.
constexpr int kProgressDelayMs = 500;
constexpr int kStepEveryMs = 100;

ProgressObserver g_observer;
int g_showDelayMs = kProgressDelayMs;

} // namespace

void setProgressObserver(ProgressObserver observer, int showDelayMs)
{
    g_showDelayMs = observer ? showDelayMs : kProgressDelayMs;
    g_observer = std::move(observer);
}

ExportNotice &exportNotice()
{
    static ExportNotice notice;
    return notice;
}

void setExportNotice(ExportNotice notice)
{
    exportNotice() = std::move(notice);
}

void noteExport(const QString &path, int rows)
{
    if (exportNotice())
        exportNotice()(path, rows);
}

bool exportGrid(QWidget *parent, const ExportTable &table, const QString &successText, const QString &successCaption)
{
    const ui::SaveChoice choice = ui::prompts().saveFile(parent, QString(), exportFilter(), kDefaultFilterIndex,
                                                         QString::fromLatin1(kDefaultExportName));
    if (choice.cancelled())
        return false;
    const ExportKind kind = kindForFilterIndex(choice.filterIndex);
    const QString path = exportFileName(choice.fileName, extensionFor(kind));

    QProgressDialog progress(parent);
    progress.setWindowTitle(core::kAppTitle);
    progress.setLabelText(QDir::toNativeSeparators(path));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(g_showDelayMs);
    // Reset and close are ours: a cancel on the last step still counts.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Each step of the dialog runs the event loop: a few a second are
    // enough to see it move and to take a cancel, more slow the writing.
    QElapsedTimer sinceStep;
    const auto step = [&](int done, int total) {
        if (done != 0 && done != total && sinceStep.isValid() && sinceStep.elapsed() < kStepEveryMs)
            return !progress.wasCanceled();
        sinceStep.start();
        if (progress.maximum() != total)
            progress.setRange(0, std::max(total, 1));
        progress.setValue(done);
        if (g_observer)
            g_observer(&progress);
        return !progress.wasCanceled();
    };

    ExportOutcome outcome;
    try {
        outcome = writeExport(table, kind, path, step);
    } catch (const std::exception &e) {
        progress.hide();
        ui::error(parent, core::kAppTitle, QString::fromUtf8(e.what()));
        return false;
    }
    progress.hide();
    if (outcome == ExportOutcome::Cancelled)
        return false;
    noteExport(path, table.rowCount());
    ui::information(parent, successCaption, successText);
    return true;
}

} // namespace records
