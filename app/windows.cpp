#include "app/windows.h"

#include "members/txinhuiyuan.h"
#include "points/pointwindows.h"
#include "points/salewindow.h"
#include "shell/tmain.h"

// Each entry opens under its own title from the main window's table.
void registerWindows(TMAIN &main)
{
    main.registerWindow(QStringLiteral("N29"), [](TMAIN *) { return new members::Txinhuiyuan; });
    main.registerWindow(QStringLiteral("N35"), [](TMAIN *) { return new points::Tzengjiajifen; });
    main.registerWindow(QStringLiteral("N36"), [](TMAIN *) { return new points::Ttuihuo; });
    // One window class under two titles: one of each can be open.
    main.registerWindow(QStringLiteral("N37"), [](TMAIN *) { return new points::Txiaofeijifen; });
    main.registerWindow(QStringLiteral("N16"), [](TMAIN *) { return new points::Txiaofeijifen; });
    main.registerWindow(QStringLiteral("N13"), [](TMAIN *) { return new points::Thuodejifen; });
}
