#include "app/windows.h"

#include "cards/cardwindows.h"
#include "core/tdm1.h"
#include "members/memberviews.h"
#include "members/tjifenchaxun.h"
#include "members/txinhuiyuan.h"
#include "points/pointwindows.h"
#include "points/salewindow.h"
#include "records/historywindows.h"
#include "shell/operatorwindows.h"
#include "shell/tcaozuorenyuan.h"
#include "shell/tmain.h"
#include "settings/tdayinshezhi.h"
#include "settings/tduihuanxiangmu.h"
#include "settings/tleibie.h"
#include "settings/tshangpindangan.h"
#include "settings/tzhengli.h"
#include "shell/txiugaimima.h"

// Each entry opens under its own title from the main window's table.
void registerWindows(TMAIN &main, core::TDM1 &dm)
{
    main.registerWindow(QStringLiteral("N29"), [&dm](TMAIN *) { return new members::Txinhuiyuan(dm); });
    main.registerWindow(QStringLiteral("N35"), [](TMAIN *) { return new points::Tzengjiajifen; });
    main.registerWindow(QStringLiteral("N36"), [](TMAIN *) { return new points::Ttuihuo; });
    // One window class under two titles: one of each can be open.
    main.registerWindow(QStringLiteral("N37"), [](TMAIN *) { return new points::Txiaofeijifen; });
    main.registerWindow(QStringLiteral("N16"), [](TMAIN *) { return new points::Txiaofeijifen; });
    main.registerWindow(QStringLiteral("N13"), [](TMAIN *) { return new points::Thuodejifen; });
    main.registerWindow(QStringLiteral("N30"), [](TMAIN *) { return new members::Tjifenchaxun; });
    // The change window is made once, hidden, and reused by every operator list.
    auto *operatorChange = new Txiugaicaozuoyuan(dm, &main);
    main.registerWindow(QStringLiteral("N2"), [&dm, operatorChange](TMAIN *) { return new Tcaozuorenyuan(dm, operatorChange); });
    main.registerClass(QStringLiteral("Txinzengcaozuorenyuan"), [&dm](TMAIN *) { return new Txinzengcaozuorenyuan(dm); });
    main.registerWindow(QStringLiteral("N6"), [&dm](TMAIN *) { return new Tzhengli(dm); });
    main.registerWindow(QStringLiteral("N10"), [&dm](TMAIN *) { return new Tleibie(dm); });
    main.registerWindow(QStringLiteral("N46"), [&dm](TMAIN *) { return new Tshangpindangan(dm); });
    main.registerWindow(QStringLiteral("N17"), [&dm](TMAIN *) { return new Tduihuanxiangmu(dm); });
    main.registerWindow(QStringLiteral("N44"), [&dm](TMAIN *) { return new Tyinjianjifen(dm); });
    main.registerWindow(QStringLiteral("N7"), [&dm](TMAIN *m) {
        auto *w = new Tdayinshezhi(dm);
        QObject::connect(w, &Tdayinshezhi::storeNameSaved, m, &TMAIN::showStoreName);
        return w;
    });
    main.registerWindow(QStringLiteral("N11"), [&dm](TMAIN *) { return new Txiugaimima(dm); });
    main.registerWindow(QStringLiteral("N32"), [](TMAIN *) { return new cards::Tkoutou; });
    main.registerWindow(QStringLiteral("N33"), [](TMAIN *) { return new cards::Tguashi; });
    main.registerWindow(QStringLiteral("N31"), [&dm](TMAIN *) { return new members::Tquanbuhuiyuan(dm); });
    main.registerWindow(QStringLiteral("N42"), [&dm](TMAIN *) { return new members::Tshengri(dm); });
    main.registerWindow(QStringLiteral("N39"), [&dm](TMAIN *) { return new records::Txiangxijilu(dm); });
    main.registerWindow(QStringLiteral("N43"), [&dm](TMAIN *) { return new records::Txiaofeijilu(dm); });
    main.registerWindow(QStringLiteral("N40"), [&dm](TMAIN *) { return new records::Tkoutoujilu(dm); });
    main.registerWindow(QStringLiteral("N41"), [&dm](TMAIN *) { return new records::Tguashilishi(dm); });
    // The windows that look a card up open the histories by class, under
    // titles of their own.
    main.registerClass(QStringLiteral("Txiangxijilu"), [&dm](TMAIN *) { return new records::Txiangxijilu(dm); });
    main.registerClass(QStringLiteral("Tkoutoujilu"), [&dm](TMAIN *) { return new records::Tkoutoujilu(dm); });
    main.registerClass(QStringLiteral("Tguashilishi"), [&dm](TMAIN *) { return new records::Tguashilishi(dm); });
}
