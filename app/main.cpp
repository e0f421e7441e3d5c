#include "app/singleinstance.h"
#include "app/startup.h"
#include "app/windows.h"
#include "core/session.h"
#include "core/tdm1.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/toolicons.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// Notes the first paint of the login window: the start ends there, when the
// operator can see it, not when it is merely told to show.
class FirstPaint : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<shell::Tloginform *>(watched))
            seen = true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(core::kAppTitle);

    SingleInstance instance(QStringLiteral("zudezerivorovudozadedureviviv"));
    if (!instance.acquired())
        return 0; // another copy runs: end silently

    // The keyed open takes a good part of the start: it runs while the
    // windows are built.
    core::TDM1 dm;
    dm.beginConnectingToProgramDatabase();

    installChineseTranslations(app);
    QApplication::setWindowIcon(shell::appIcon()); // every window, dialog and box

    // "memberdesk --check-start" (and the benchmark's build, always): report
    // when the login window is on screen, then end. A check of an installed
    // copy: it starts as the shop's program does, on the shop's folder.
#ifdef STARTUP_PROBE
    const bool probing = true;
#else
    const bool probing = argc == 2 && std::strcmp(argv[1], "--check-start") == 0;
#endif
    if (probing) {
        auto *painted = new FirstPaint;
        painted->setParent(&app);
        app.installEventFilter(painted);
        auto *probe = new QTimer(&app);
        QObject::connect(probe, &QTimer::timeout, [painted] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (qobject_cast<shell::Tloginform *>(w) && w->isVisible() && painted->seen) {
                    // The window shows the program's own icon, as every other does.
                    const bool ownIcon = w->windowIcon().cacheKey() == shell::appIcon().cacheKey();
                    std::printf(ownIcon ? "login-shown\n" : "login-shown without the program icon\n");
                    std::fflush(stdout);
                    std::_Exit(ownIcon ? 0 : 4);
                }
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                    // A failure box instead of the login.
                    std::fprintf(stderr, "start-failed: %s\n", box->text().toLocal8Bit().constData());
                    std::_Exit(3);
                }
            }
        });
        probe->start(0);
    }

    shell::TMAIN mainWindow(dm);
    registerWindows(mainWindow, dm);
    if (!mainWindow.startUp())
        return 0;
    return app.exec();
}
