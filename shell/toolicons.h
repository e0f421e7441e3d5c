#pragma once

#include <QIcon>

namespace shell {

// The program's own icon, set on every window by the application.
QIcon appIcon();

// The picture of a toolbar button (by its object name, e.g. "RzToolButton9"),
// drawn for what the command does; a null icon for an unknown name.
QIcon toolIcon(const char *buttonName);

} // namespace shell
