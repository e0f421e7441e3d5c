/*
 * Gives the single process-wide Commits object, built on its first use.
 */
#include "widgets/commits.h"

namespace ui {

Commits &Commits::instance()
{
    static Commits c;
    return c;
}

} // namespace ui
