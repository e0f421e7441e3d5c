/*
 * Holds one process-wide Opener pointer, not owned; install swaps it, and openWindow forwards
 * through it or returns nullptr.
 */
#include "widgets/opener.h"

namespace ui {

namespace {
Opener *g_opener = nullptr;
}

Opener *Opener::current()
{
    return g_opener;
}

Opener *Opener::install(Opener *o)
{
    Opener *previous = g_opener;
    g_opener = o;
    return previous;
}

QWidget *openWindow(const QString &className, const QString &title)
{
    return g_opener ? g_opener->openWindow(className, title) : nullptr;
}

} // namespace ui
