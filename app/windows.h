#pragma once

namespace core { class TDM1; }
namespace shell { class TMAIN; }

// Ties the menu entries and window classes of the main window to the
// windows that open under them, each on the data module `dm`.
void registerWindows(shell::TMAIN &main, core::TDM1 &dm);
