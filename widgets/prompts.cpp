/*
 * Implements Prompts with real Qt dialogs and holds the current Prompts pointer, which defaults to
 * that implementation. It also provides the message shortcuts, the guard helpers, the pipe-filter
 * conversion and the transaction frame. The shortcuts and runTransaction all go through prompts(),
 * so an installed Prompts sees each box. guard, guardActivation and runTransaction share
 * g_failureShown: their failure boxes set it (a refusal does not), and only a guardActivation read
 * that works clears it.
 */
#include "widgets/prompts.h"

#include "actionlog/actionlog.h"
#include "core/session.h"
#include "widgets/commits.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStringList>

namespace ui {

namespace {

class DesktopPrompts : public Prompts {
public:
    int message(QWidget *parent, Icon icon, const QString &caption, const QString &text, int buttons) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
        case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
        }
        QMessageBox::StandardButtons sb;
        if (buttons & Ok) sb |= QMessageBox::Ok;
        if (buttons & Cancel) sb |= QMessageBox::Cancel;
        if (buttons & Yes) sb |= QMessageBox::Yes;
        if (buttons & No) sb |= QMessageBox::No;
        // When none of the four bits is set, the box still offers OK.
        if (!sb)
            sb = QMessageBox::Ok;
        box.setStandardButtons(sb);
        switch (box.exec()) {
        case QMessageBox::Ok: return Ok;
        case QMessageBox::Cancel: return Cancel;
        case QMessageBox::Yes: return Yes;
        case QMessageBox::No: return No;
        // Any other result maps to Cancel if it was offered, else No, else Ok.
        default: return (buttons & Cancel) ? Cancel : (buttons & No) ? No : Ok;
        }
    }

    QString saveFileName(QWidget *parent, const QString &caption, const QString &defaultName,
                         const QString &filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, defaultName, qtFilter(filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }

    SaveChoice saveFile(QWidget *parent, const QString &caption, const QString &filter, int filterIndex,
                        const QString &defaultName) override
    {
        QFileDialog dialog(parent, caption, QString(), qtFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The name written may get an extension and replaces a file of its
        // name silently: a question about the name typed would be about
        // another file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        const QStringList filters = dialog.nameFilters();
        // An index outside 1..count leaves the dialog's own default filter.
        if (filterIndex >= 1 && filterIndex <= filters.size())
            dialog.selectNameFilter(filters[filterIndex - 1]);
        dialog.selectFile(defaultName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        // The filter index is turned back to 1-based; a filter not found gives 0.
        return {dialog.selectedFiles().first(), int(filters.indexOf(dialog.selectedNameFilter())) + 1};
    }

    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, qtFilter(filter));
    }

    int exec(QDialog *dialog) override { return dialog->exec(); }

    void openDocument(const QUrl &url) override { QDesktopServices::openUrl(url); }

    void printPreview(QWidget *parent, const QString &caption, const PaintPages &paint) override
    {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog preview(&printer, parent);
        preview.setWindowTitle(caption);
        // The lambda holds paint by reference, which stays valid because exec() blocks until the
        // preview closes; each repaint calls paint again.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&paint](QPrinter *p) { paint(p); });
        preview.exec();
    }
};

DesktopPrompts g_desktop;
Prompts *g_current = &g_desktop;

} // namespace

Prompts &Prompts::current()
{
    return *g_current;
}

Prompts *Prompts::install(Prompts *p)
{
    Prompts *old = g_current;
    // nullptr restores the desktop dialogs; the previous pointer returned may itself be the
    // desktop one.
    g_current = p ? p : &g_desktop;
    return old;
}

SaveChoice Prompts::saveFile(QWidget *parent, const QString &caption, const QString &filter, int filterIndex,
                            const QString &defaultName)
{
    // The base version ignores filterIndex for the dialog and returns it unchanged.
    return {saveFileName(parent, caption, defaultName, filter), filterIndex};
}

void information(QWidget *parent, const QString &caption, const QString &text)
{
    prompts().message(parent, Icon::Information, caption, text, Ok);
}

void error(QWidget *parent, const QString &caption, const QString &text)
{
    prompts().message(parent, Icon::Error, caption, text, Ok);
}

bool askOkCancel(QWidget *parent, const QString &caption, const QString &text)
{
    return prompts().message(parent, Icon::Question, caption, text, Ok | Cancel) == Ok;
}

namespace {

// A failure box was shown and no read on coming to the front has worked since.
bool g_failureShown = false;

void showFailure(QWidget *parent, const QString &text)
{
    // The flag is set before the modal box opens, so a reactivation while or after it closes
    // already finds it set.
    g_failureShown = true;
    error(parent, core::kAppTitle, text);
}

} // namespace

bool guard(QWidget *parent, const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (const std::exception &e) {
        showFailure(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        showFailure(parent, QStringLiteral("未知错误"));
    }
    return false;
}

bool guardActivation(QWidget *parent, const std::function<void()> &read)
{
    try {
        read();
        // Only a read that works clears the flag, which re-arms the box.
        g_failureShown = false;
        return true;
    } catch (const std::exception &e) {
        if (!g_failureShown)
            showFailure(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        if (!g_failureShown)
            showFailure(parent, QStringLiteral("未知错误"));
    }
    return false;
}

QString qtFilter(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(u'|');
    QStringList out;
    // "Text|*.txt|All|*.*" becomes "Text (*.txt);;All (*)". Patterns separated by ';' are joined
    // with spaces, and a trailing label without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';');
        // Qt's "*.*" would hide files without an extension.
        for (QString &p : patterns)
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace ui

#include "core/database.h"
#include "core/query.h"

namespace ui {

namespace {

// What failed goes into the action log on its own, the action's writes
// having rolled back: the window it failed in and why.
void logFailure(QWidget *parent, core::Database &db, const QString &why)
{
    // The parent's own title, else its top-level window's; with a null parent the place is empty.
    QString where = parent ? parent->windowTitle() : QString();
    if (where.isEmpty() && parent)
        where = parent->window()->windowTitle();
    actionlog::appendAlone(db, core::loggedInOperator(), actionlog::action::kFailed, where, why);
}

} // namespace

bool runTransaction(QWidget *parent, core::Database &db, const std::function<void()> &steps,
                    const QStringList &readsFirst)
{
    QString failure;
    try {
        // ReadAhead is built before the transaction, so its reads are announced first; in
        // unwinding, the transaction is destroyed before it.
        const core::ReadAhead ahead(db, readsFirst);
        core::Transaction tx(db);
        steps();
        tx.commit();
        // Listeners hear of the change only after the commit succeeds.
        emit Commits::instance().committed();
        return true;
    } catch (const core::Refusal &e) {
        logFailure(parent, db, e.text());
        // Unlike other failures, a refusal leaves g_failureShown as it was.
        error(parent, QStringLiteral("提示"), e.text()); // rolled back; a refusal like any other
        return false;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what()); // the transaction has rolled back here
    } catch (...) {
        failure = QStringLiteral("未知错误");
    }
    // By this point the transaction is gone, so the log entry is written outside it.
    logFailure(parent, db, failure);
    g_failureShown = true;
    // A plain box captioned with the application title; the flag set just before holds back the
    // next activation failure box.
    prompts().message(parent, Icon::None, core::kAppTitle, failure, Ok);
    return false;
}

} // namespace ui
