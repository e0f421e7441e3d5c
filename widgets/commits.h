#pragma once

#include <QObject>

namespace ui {

// Told after each transaction runTransaction() commits (a posting, a change
// of a table), before the window shows its success box: views of figures
// (the main window's day at a glance) learn from it that the data moved.
// Listeners must be quick: the window that posted waits for them.
class Commits : public QObject {
    Q_OBJECT
public:
    static Commits &instance();

signals:
    void committed();

private:
    Commits() = default;
};

} // namespace ui
