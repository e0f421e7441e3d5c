#pragma once

class TMAIN;
namespace core { class TDM1; }

// Ties the menu entries and window classes of the main window to the
// windows that open under them, each on the data module `dm`.
void registerWindows(TMAIN &main, core::TDM1 &dm);
