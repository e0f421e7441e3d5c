/*
 * Registers with the main window a factory for every window it can open: most under a menu title
 * through registerWindow, a few under a class name through registerClass, plus one start reminder
 * and the start page. Each factory is a lambda that captures the data module `dm` by reference, so
 * every window is built on the same `dm`, and `dm` must stay alive for as long as `main` may still
 * call these factories. Nothing is built here except the shared operator change window; every
 * other window is created only when its factory is called.
 */
#include "app/windows.h"

#include "actionlog/logwindow.h"
#include "cards/cardwindows.h"
#include "core/session.h"
#include "core/tdm1.h"
#include "import/importwindow.h"
#include "members/memberlistwindows.h"
#include "members/memberquerywindow.h"
#include "members/registrationwindow.h"
#include "points/pointwindows.h"
#include "points/salewindow.h"
#include "records/historywindows.h"
#include "settings/categorywindow.h"
#include "settings/productwindow.h"
#include "settings/purgewindow.h"
#include "settings/redemptionwindows.h"
#include "settings/storesettingswindow.h"
#include "shell/mainwindow.h"
#include "shell/operatorlistwindow.h"
#include "shell/operatorsteps.h"
#include "shell/operatorwindows.h"
#include "shell/passwordwindow.h"
#include "packages/packagewindows.h"
#include "privacy/privacywindow.h"
#include "reports/activitywindow.h"
#include "reports/shiftwindow.h"
#include "reports/startpage.h"
#include "reports/summarywindow.h"
#include "storedvalue/adjustwindow.h"
#include "storedvalue/historywindow.h"
#include "storedvalue/topuprulewindow.h"
#include "storedvalue/topupwindow.h"

using shell::TMAIN;

// Each entry opens under its own title from the main window's table.
void registerWindows(TMAIN &main, core::TDM1 &dm)
{
    main.registerWindow(QStringLiteral("N29"), [&dm](TMAIN *) { return new members::Txinhuiyuan(dm); });
    main.registerWindow(QStringLiteral("N35"), [&dm](TMAIN *) { return new points::Tzengjiajifen(dm); });
    main.registerWindow(QStringLiteral("N36"), [&dm](TMAIN *) { return new points::Ttuihuo(dm); });
    // One window class under two titles: one of each can be open.
    main.registerWindow(QStringLiteral("N37"), [&dm](TMAIN *) { return new points::Txiaofeijifen(dm); });
    main.registerWindow(QStringLiteral("N16"), [&dm](TMAIN *) { return new points::Txiaofeijifen(dm); });
    main.registerWindow(QStringLiteral("N13"), [&dm](TMAIN *) { return new points::Thuodejifen(dm); });
    main.registerWindow(QStringLiteral("N30"), [&dm](TMAIN *) { return new members::Tjifenchaxun(dm); });
    // The change window is made once, hidden, and reused by every operator list.
    auto *operatorChange = new shell::Txiugaicaozuoyuan(dm, &main);
    // Every list built under N2 gets the same change window pointer, captured by value. Any state
    // that window keeps therefore carries over from one list to the next.
    main.registerWindow(QStringLiteral("N2"), [&dm, operatorChange](TMAIN *) { return new shell::Tcaozuorenyuan(dm, operatorChange); });
    // This window is registered only by class name and has no menu title of its own, so other
    // windows reach it through that name.
    main.registerClass(QStringLiteral("Txinzengcaozuorenyuan"), [&dm](TMAIN *) { return new shell::Txinzengcaozuorenyuan(dm); });
    main.registerWindow(QStringLiteral("N6"), [&dm](TMAIN *) { return new settings::Tzhengli(dm); });
    main.registerWindow(QStringLiteral("N10"), [&dm](TMAIN *) { return new settings::Tleibie(dm); });
    main.registerWindow(QStringLiteral("N46"), [&dm](TMAIN *) { return new settings::Tshangpindangan(dm); });
    main.registerWindow(QStringLiteral("N17"), [&dm](TMAIN *) { return new settings::Tduihuanxiangmu(dm); });
    main.registerWindow(QStringLiteral("N44"), [&dm](TMAIN *) { return new settings::Tyinjianjifen(dm); });
    // Unlike most factories, this one uses the TMAIN pointer it is given, to wire the settings
    // window back to the main window.
    main.registerWindow(QStringLiteral("N7"), [&dm](TMAIN *m) {
        auto *w = new settings::Tdayinshezhi(dm);
        // When the store name or start page is saved, the main window updates at once. Qt drops
        // these connections when either object is destroyed.
        QObject::connect(w, &settings::Tdayinshezhi::storeNameSaved, m, &TMAIN::showStoreName);
        QObject::connect(w, &settings::Tdayinshezhi::startPageSaved, m, &TMAIN::showStartPage);
        return w;
    });
    main.registerWindow(QStringLiteral("N11"), [&dm](TMAIN *) { return new shell::Txiugaimima(dm); });
    main.registerWindow(QStringLiteral("N32"), [&dm](TMAIN *) { return new cards::Tkoutou(dm); });
    main.registerWindow(QStringLiteral("N33"), [&dm](TMAIN *) { return new cards::Tguashi(dm); });
    // Whether the bonus may be changed is the operator's flag at the time the window opens.
    main.registerWindow(QStringLiteral("N50"), [&dm](TMAIN *) {
        // `28 - 1` turns the one-based flag number into a zero-based index, so flag 28 is element
        // 27. The flag is read on each opening, so a change to the operator's flags takes effect
        // the next time the window opens, not in a window already open.
        const bool mayChangeBonus = operators::storedFlags(dm, core::loggedInOperator())[28 - 1];
        return new storedvalue::TopUpWindow(dm, mayChangeBonus);
    });
    main.registerWindow(QStringLiteral("N51"), [&dm](TMAIN *) { return new storedvalue::TopUpRuleWindow(dm); });
    main.registerWindow(QStringLiteral("N52"), [&dm](TMAIN *) { return new storedvalue::AdjustWindow(dm); });
    main.registerWindow(QStringLiteral("N60"), [&dm](TMAIN *) { return new privacy::PrivacyWindow(dm); });
    main.registerWindow(QStringLiteral("N53"), [&dm](TMAIN *) { return new storedvalue::HistoryWindow(dm); });
    main.registerWindow(QStringLiteral("N54"), [&dm](TMAIN *) { return new packages::CatalogueWindow(dm); });
    main.registerWindow(QStringLiteral("N55"), [&dm](TMAIN *) { return new packages::SaleWindow(dm); });
    // Whether what is left may be refunded is the operator's flag at the time the window opens.
    main.registerWindow(QStringLiteral("N56"), [&dm](TMAIN *) {
        // As above, flag 33 is element 32 of the logged-in operator's stored flags, read fresh
        // each time this window is built.
        const bool mayRefund = operators::storedFlags(dm, core::loggedInOperator())[33 - 1];
        return new packages::VisitWindow(dm, mayRefund);
    });
    main.registerWindow(QStringLiteral("N57"), [&dm](TMAIN *) { return new packages::HistoryWindow(dm); });
    main.registerWindow(QStringLiteral("N58"), [&dm](TMAIN *) { return new packages::ReminderWindow(dm); });
    // The reminder uses the same title as the window registered just above. Its callback only asks
    // `anythingDue` on `dm` and builds no window itself.
    main.addStartReminder(QStringLiteral("N58"), [&dm] { return packages::ReminderWindow::anythingDue(dm); });
    main.registerWindow(QStringLiteral("N59"), [&dm](TMAIN *) { return new imp::ImportWindow(dm); });
    main.registerWindow(QStringLiteral("N62"), [&dm](TMAIN *) { return new reports::ShiftWindow(dm); });
    main.registerWindow(QStringLiteral("N63"), [&dm](TMAIN *) { return new reports::ActivityWindow(dm); });
    main.registerWindow(QStringLiteral("N61"), [&dm](TMAIN *) { return new reports::SummaryWindow(dm); });
    main.registerWindow(QStringLiteral("N65"), [&dm](TMAIN *) { return new actionlog::LogWindow(dm); });
    // The start page factory takes a plain QWidget parent rather than the TMAIN, and passes that
    // parent to the page.
    main.setStartPage([&dm](QWidget *parent) { return new reports::StartPage(dm, parent); });
    main.registerWindow(QStringLiteral("N31"), [&dm](TMAIN *) { return new members::Tquanbuhuiyuan(dm); });
    main.registerWindow(QStringLiteral("N42"), [&dm](TMAIN *) { return new members::Tshengri(dm); });
    // These three record windows are also registered by class name below. The two routes have
    // separate factories, and each call of either builds a new window.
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
