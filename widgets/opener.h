#pragma once

#include <QString>

class QWidget;

namespace ui {

// How a window opens another window (a history, a list) without knowing the
// main window: the shell installs the one opener at start.
class Opener {
public:
    virtual ~Opener() = default;
    // Opens the window class `className` under `title`, or brings forward
    // the one already open under that title. nullptr when none could open.
    virtual QWidget *openWindow(const QString &className, const QString &title) = 0;

    static Opener *current();
    // Installs `o` (not owned) and returns the previous one.
    static Opener *install(Opener *o);
};

// Opens through the installed opener; nothing happens when there is none.
QWidget *openWindow(const QString &className, const QString &title);

} // namespace ui
