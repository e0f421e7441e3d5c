// Pictures of the real windows for the user's guide: the program opened
// offscreen on a small demo database, each menu entry's window (or, for a
// command, the box it asks with) saved as <out>/<page stem>.png, so the
// guide's pictures are those of this build.
//
//   helpshots <out folder> <delivered database>
#include "app/windows.h"
#include "core/paths.h"
#include "core/tdm1.h"
#include "guide/guide.h"
#include "shell/leavewindow.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "tools/demogen.h"
#include "widgets/prompts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

// Output folder from the first argument; save() writes each picture here as <page stem>.png.
QString g_out;
// PicturePrompts empties it once a box or dialog has been pictured, and the main loop empties it
// after picturing a window, so an empty value after a trigger means something was pictured.
QString g_target; // the page whose picture the next box or dialog makes
// Path of the temporary folder that serves as the program folder; the backup is written into its
// backup subfolder.
QString g_scratch;

// Shows the widget and processes events so it is laid out and painted before the grab;
// "backup.html" becomes <out>/backup.png. An empty page pictures nothing, which is how a second
// box raised by the same entry is passed over.
void save(QWidget *w, const QString &page)
{
    if (page.isEmpty())
        return;
    w->show();
    QApplication::processEvents();
    const QString file = g_out + u'/' + QFileInfo(page).completeBaseName() + QStringLiteral(".png");
    if (!w->grab().save(file))
        std::fprintf(stderr, "helpshots: cannot write %s\n", qPrintable(file));
}

// Boxes are shown and pictured for the page being made, then answered the
// safe way: no to a question, cancel to a choice, no file picked, except
// the backup, which writes into a scratch folder.
class PicturePrompts : public ui::Prompts {
public:
    // Pictures a real message box under the page in g_target, then answers without a click: Cancel
    // if offered, else No, else Ok, so Yes|No gives No and Ok|Cancel gives Cancel.
    int message(QWidget *parent, ui::Icon icon, const QString &caption, const QString &text, int buttons) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
        case ui::Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case ui::Icon::Information: box.setIcon(QMessageBox::Information); break;
        case ui::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case ui::Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case ui::Icon::Question: box.setIcon(QMessageBox::Question); break;
        }
        QMessageBox::StandardButtons sb;
        if (buttons & ui::Ok) sb |= QMessageBox::Ok;
        if (buttons & ui::Cancel) sb |= QMessageBox::Cancel;
        if (buttons & ui::Yes) sb |= QMessageBox::Yes;
        if (buttons & ui::No) sb |= QMessageBox::No;
        // A box asked with no known buttons still gets an Ok button in the picture.
        box.setStandardButtons(sb ? sb : QMessageBox::Ok);
        // Taking g_target here means only the first box of an entry is pictured, and it tells the
        // main loop the entry showed something.
        save(&box, std::exchange(g_target, QString()));
        return (buttons & ui::Cancel) ? ui::Cancel : (buttons & ui::No) ? ui::No : ui::Ok;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        // Only the backup page gets a file name, inside the scratch backup folder, so the backup
        // runs there; every other save is answered as if no file were picked. g_target is left as
        // it is.
        return g_target == QStringLiteral("backup.html") ? g_scratch + QStringLiteral("/backup/demo") : QString();
    }
    ui::SaveChoice saveFile(QWidget *, const QString &, const QString &, int, const QString &) override { return {}; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    int exec(QDialog *dialog) override
    {
        // The login dialog is always pictured as login.html, whatever g_target holds, and accepted
        // through its button1 so start-up goes on.
        if (auto *login = qobject_cast<shell::Tloginform *>(dialog)) {
            save(login, QStringLiteral("login.html"));
            // The delivered administrator with the empty password.
            login->findChild<QPushButton *>(QStringLiteral("button1"))->click();
            return login->result();
        }
        // Any other dialog is pictured for the current page and rejected, so nothing it would do
        // runs.
        save(dialog, std::exchange(g_target, QString()));
        return QDialog::Rejected;
    }
    void openDocument(const QUrl &) override {}
    void printPreview(QWidget *, const QString &, const PaintPages &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is made so no window reaches a screen; a platform chosen by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication is made, since it takes argc and argv first.
    if (argc < 3) {
        std::fprintf(stderr, "usage: helpshots <out folder> <delivered database>\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    QTemporaryDir scratch;
    g_scratch = scratch.path();
    // Everything the program writes (database, settings, backups) goes into the temporary folder,
    // which is removed when scratch is destroyed at the end of main.
    core::setProgramFolder(g_scratch);
    QDir(g_scratch).mkpath(QStringLiteral("database"));
    QDir(g_scratch).mkpath(QStringLiteral("backup"));
    const QString db = g_scratch + QStringLiteral("/database/database.mdb");
    // The copy goes into a folder that was just made, so the target name is not already taken.
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), db)) {
        std::fprintf(stderr, "helpshots: cannot copy the delivered database\n");
        return 1;
    }
    demo::Options demoOptions;
    // Forty demo members give the windows rows to show.
    demoOptions.members = 40;
    demo::generate(db, demoOptions);
    {
        // The settings file is written into the scratch program folder before the main window is
        // made.
        QFile ini(g_scratch + QStringLiteral("/myini.ini"));
        if (ini.open(QIODevice::WriteOnly)) {
            QTextStream out(&ini);
            out << QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n今日概况=1\r\n");
        }
    }

    PicturePrompts prompts;
    // Installed before the main window exists so every box and dialog from start-up on goes
    // through PicturePrompts.
    ui::Prompts::install(&prompts);
    core::TDM1 dm;
    shell::TMAIN main(dm);
    registerWindows(main, dm);
    if (!main.startUp()) {
        std::fprintf(stderr, "helpshots: the program did not start\n");
        return 1;
    }
    // A fixed size makes every picture of a window the same size from one build to the next.
    main.setGeometry(0, 0, 1200, 800);
    QApplication::processEvents();
    save(&main, QStringLiteral("main.html"));

    // Pages already pictured, or pictured apart from the loop, are skipped; a page shared by
    // several entries is pictured only once, by the first entry that shows something.
    QStringList done{QStringLiteral("main.html"), QStringLiteral("login.html"), guide::kContentsPage};
    for (const auto &[entry, page] : guide::entryPages()) {
        // Entry N8 is never triggered.
        if (done.contains(page) || entry == QStringLiteral("N8"))
            continue;
        QAction *a = main.entry(entry);
        if (!a)
            continue;
        // Set before the trigger so a box or dialog the entry raises is pictured under this page.
        g_target = page;
        a->trigger();
        QApplication::processEvents();
        // An entry that opens a window is pictured through its subwindow; clearing g_target marks
        // it done, as a prompt would have.
        if (QMdiSubWindow *sub = main.mdiArea()->currentSubWindow()) {
            save(sub, page);
            g_target.clear();
        }
        // A page still in g_target showed nothing; it is left out of done so a later entry with
        // the same page can still picture it.
        if (g_target.isEmpty())
            done << page;
        else
            std::fprintf(stderr, "helpshots: %s showed nothing to picture\n", qPrintable(entry));
        g_target.clear();
        // Closing every window makes currentSubWindow() belong to the next entry alone.
        main.mdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
    // The leave window is made and pictured directly, not through a menu entry.
    shell::Tguaqi lock(&main);
    save(&lock, QStringLiteral("leave.html"));
    lock.hide();
    return 0;
}
