/*
 * Builds the main window from static tables of menu entries and toolbar buttons, then routes every
 * command through named QActions. Entry names key `m_entries`; buttons, login flags, start
 * reminders and `triggerEntry` all reach a command by that name, so a disabled entry also silences
 * its button. Child windows live in the MDI area and are found again by exact caption, so
 * `openChild` reuses an open window instead of making a second one. The expected order is
 * construction, window factories registered, `startUp` (settings, database, login), then the first
 * show, which starts two single-shot timers for the start reminders and the store-name check.
 */
#include "shell/mainwindow.h"

#include "core/formats.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/session.h"
#include "actionlog/actionlog.h"
#include "core/tdm1.h"
#include "guide/guide.h"
#include "guide/helpwindow.h"
#include "records/gridexport.h"
#include "shell/aboutwindow.h"
#include "settings/maintenance.h"
#include "settings/storesettingswindow.h"
#include "shell/leavewindow.h"
#include "shell/loginwindow.h"
#include "shell/toolicons.h"
#include "widgets/marquee.h"
#include "widgets/prompts.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QDir>
#include <QKeyEvent>
#include <QApplication>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

namespace shell {

namespace {

// Appended to the store name to form the window caption in `startUp`.
const QString kCaptionSuffix = QStringLiteral("rodevarodV5.0.0.0");

// One menu entry. `visible` false keeps the action out of the menu until `showHiddenCommands`;
// `separatorBefore` adds a separator even when the entry itself is hidden.
struct EntryDef {
    const char *name;
    const char16_t *caption;
    bool visible;
    bool separatorBefore;
};

struct MenuDef {
    const char *name;
    const char16_t *caption;
    QList<EntryDef> entries;
};

// Function-local static, so the table is built once on first use. Menus and entries are created in
// exactly this order, and the hidden-entry placement in `buildMenus` depends on that order.
const QList<MenuDef> &menuDefs()
{
    static const QList<MenuDef> defs = {
        {"N1", u"系统设置",
         {{"N2", u"操作人员及权限设置", true, false},
          {"N11", u"修改密码", true, false},
          {"N7", u"店铺名称及小票打印设置", true, false},
          {"N3", u"数据备份", true, false},
          {"N12", u"数据恢复", true, false},
          {"N5", u"积分手动清零", true, false},
          {"N6", u"历史数据清除", true, false},
          {"N4", u"数据初始化", true, false},
          {"N64", u"统计数据核对", true, false},
          {"N65", u"操作日志查询", true, false},
          {"N8", u"退出系统", true, false}}},
        {"N45", u"基本信息设置",
         {{"N46", u"商品档案预录入", true, false}, {"N17", u"兑换项目设置", true, false},
          {"N54", u"套餐项目设置", true, true}}},
        {"N9", u"会员卡管理",
         {{"N10", u"会员卡类别设置", false, false},
          {"N44", u"引荐人增加积分设置", true, false},
          {"N29", u"新增修改会员信息", true, false},
          {"N30", u"会员查询", true, false},
          {"N31", u"全部会员信息", true, false},
          {"N32", u"会员卡挂失及取消", true, false},
          {"N33", u"会员卡更换", true, false},
          {"N50", u"会员充值", true, true},
          {"N51", u"充值赠送规则", true, false},
          {"N52", u"储值调整", true, false},
          {"N59", u"会员导入", true, true},
          {"N60", u"会员个人信息", true, false}}},
        {"N34", u"基本业务",
         {{"N35", u"购买积分", true, false},
          {"N13", u"其他途径获取积分", false, false},
          {"N36", u"退/换货减积分", false, true},
          {"N37", u"积分兑换", true, false},
          {"N16", u"消费积分", false, true},
          {"N55", u"购买套餐", true, false}, // after the separator of the hidden 消费积分
          {"N56", u"套餐消费", true, false}}},
        {"N38", u"查询报表",
         {{"N39", u"会员积分增减历史记录", true, false},
          {"N43", u"会员消费记录", true, false},
          {"N40", u"会员卡挂失记录", true, false},
          {"N41", u"会员卡更换历史记录", true, false},
          {"N42", u"会员生日提醒", true, false},
          {"N53", u"储值流水查询", true, true},
          {"N57", u"套餐流水查询", true, false},
          {"N58", u"套餐提醒", true, false},
          {"N61", u"经营统计", true, true},
          {"N62", u"交班报表", true, false},
          {"N63", u"会员分析", true, false}}},
        {"N26", u"系统帮助", {{"N27", u"帮助", true, false}, {"N28", u"关于", true, false}}},
    };
    return defs;
}

// `name` must be unique, because buttons are stored and looked up by it in `m_buttons`.
struct ButtonDef {
    const char *name;
    const char16_t *caption;
    bool visible;
    const char *entry; // invoked entry, nullptr for the two own actions
    bool separatorBefore;
};

// The two buttons with a null entry, RzToolButton5 and RzToolButton6, are wired by name after the
// loop in `buildToolBar`.
const QList<ButtonDef> &buttonDefs()
{
    static const QList<ButtonDef> defs = {
        {"RzToolButton9", u"购买积分", true, "N35", false},
        {"RzToolButton11", u"退/换货减积分", false, "N36", false},
        {"RzToolButton10", u"积分兑换", true, "N37", false},
        {"RzToolButton4", u"会员管理", true, "N29", true},
        {"RzToolButton12", u"会员查询", true, "N30", false},
        {"RzToolButton7", u"会员卡挂失及取消", true, "N32", true},
        {"RzToolButton8", u"会员卡更换", true, "N33", false},
        {"RzToolButton13", u"生日提醒", true, "N42", true},
        {"RzToolButton14", u"系统帮助", true, "N27", true},
        {"RzToolButton5", u"暂时离开", true, nullptr, true},
        {"RzToolButton6", u"退出", true, nullptr, false},
    };
    return defs;
}

} // namespace

// Login flag number to governed menu entry. A flag may govern more than one entry (35 governs N57
// and N58); `enableFlag` walks the whole list, so both are enabled. Every name here must exist in
// `menuDefs`, because `disableGovernedCommands` and `enableFlag` use the looked-up action without
// a null check.
const QList<QPair<int, QString>> &TMAIN::flagEntries()
{
    static const QList<QPair<int, QString>> v = {
        {1, "N2"},   {2, "N7"},   {3, "N3"},   {4, "N12"},  {5, "N6"},   {6, "N4"},   {7, "N10"},
        {8, "N29"},  {9, "N30"},  {10, "N31"}, {11, "N32"}, {12, "N33"}, {13, "N35"}, {14, "N37"},
        {15, "N36"}, {16, "N39"}, {17, "N40"}, {18, "N41"}, {19, "N42"}, {20, "N5"},  {21, "N43"},
        {22, "N46"}, {23, "N44"}, {24, "N13"}, {25, "N16"}, {26, "N17"}, {27, "N50"}, {28, "N51"}, {29, "N52"}, {30, "N53"},
        {31, "N55"}, {32, "N56"}, {34, "N54"}, {35, "N57"}, {35, "N58"},
        {36, "N59"},
        {37, "N60"},
        {38, "N61"}, {39, "N62"}, {40, "N63"},
        {41, "N64"}, {42, "N65"}};
    return v;
}

// Same as `flagEntries` for toolbar buttons. Each name must be a `buttonDefs` name, for the same
// unchecked lookup.
const QList<QPair<int, QString>> &TMAIN::flagButtons()
{
    static const QList<QPair<int, QString>> v = {
        {8, "RzToolButton4"},   {9, "RzToolButton12"},  {11, "RzToolButton7"}, {12, "RzToolButton8"},
        {13, "RzToolButton9"},  {14, "RzToolButton10"}, {15, "RzToolButton11"}, {19, "RzToolButton13"}};
    return v;
}

namespace {
// Set by the constructor and cleared by the destructor only if it still points at that instance,
// so a later main window is not unregistered by an earlier one.
TMAIN *g_main = nullptr;
}

TMAIN *TMAIN::instance()
{
    return g_main;
}

void TMAIN::registerClass(const QString &className, WindowFactory factory)
{
    // `QHash::insert` replaces any earlier factory for the same class name.
    m_classes.insert(className, std::move(factory));
}

QWidget *TMAIN::openClass(const QString &className, const QString &title)
{
    // An unregistered name yields an empty `std::function`, which tests false, so nothing opens
    // and null is returned.
    const WindowFactory f = m_classes.value(className);
    if (!f)
        return nullptr;
    return openChild(title, f);
}

TMAIN::TMAIN(core::TDM1 &dm, QWidget *parent)
    : QMainWindow(parent)
    , m_dm(dm)
{
    g_main = this;
    // The previous opener is kept so the destructor can put it back.
    m_previousOpener = ui::Opener::install(this);
    // Application-wide filter, so F1 is seen in every window and dialog (see `eventFilter`).
    qApp->installEventFilter(this);
    // Every file written from a list goes into the action log, on its own:
    // the file is there whether or not the entry can be written.
    records::setExportNotice([this](const QString &path, int rows) {
        // A negative row count means the export was a chart, not rows.
        actionlog::appendAlone(m_dm, core::loggedInOperator(), QStringLiteral("导出"), QDir::toNativeSeparators(path),
                               rows >= 0 ? QStringLiteral("%1 行").arg(rows) : QStringLiteral("图表"));
    });
    setObjectName(QStringLiteral("MAIN"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_mdi);
    // Menus must exist before the toolbar, because button clicks resolve to entries by name at
    // click time.
    buildMenus();
    buildToolBar();
    buildStatusBar();
    buildBackground();

    // The timers are started only on the first show (`showEvent`), so they fire about 100 ms after
    // the window first appears, not during construction or login.
    for (QTimer *t : {&m_timer1, &m_timer2}) {
        t->setParent(this);
        t->setSingleShot(true);
        t->setInterval(100);
    }
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    connect(&m_timer1, &QTimer::timeout, this, &TMAIN::onTimer1);
    connect(&m_timer2, &QTimer::timeout, this, &TMAIN::onTimer2);
}

TMAIN::~TMAIN()
{
    if (g_main == this) {
        g_main = nullptr;
        // Clears the export notice, whose callback captures `this` and `m_dm`.
        records::setExportNotice({});
    }
    // Restores the earlier opener only while this window is still the installed one.
    if (ui::Opener::current() == this)
        ui::Opener::install(m_previousOpener);
}

void TMAIN::buildMenus()
{
    for (const MenuDef &m : menuDefs()) {
        QMenu *menu = menuBar()->addMenu(QString::fromUtf16(m.caption));
        menu->setObjectName(QString::fromLatin1(m.name));
        // Hidden places recorded before this menu belong to earlier menus, so `placeBefore` must
        // not touch them.
        const int firstHidden = m_hiddenPlaces.size();
        // The hidden entries of this menu that wait for the next action.
        const auto placeBefore = [this, firstHidden](QAction *next) {
            for (int i = firstHidden; i < m_hiddenPlaces.size(); ++i)
                if (!m_hiddenPlaces[i].before)
                    m_hiddenPlaces[i].before = next;
        };
        for (const EntryDef &e : m.entries) {
            if (e.separatorBefore)
                placeBefore(menu->addSeparator());
            auto *a = new QAction(QString::fromUtf16(e.caption), this);
            a->setObjectName(QString::fromLatin1(e.name));
            // An entry that is never shown still works when invoked; a
            // hidden QAction would be disabled, so it stays out of the menu.
            if (e.visible) {
                placeBefore(a);
                menu->addAction(a);
            } else {
                // Added to the main window so `trigger` and shortcuts still work while it is not
                // in any menu; `showHiddenCommands` removes it from here.
                addAction(a);
                m_hiddenPlaces.append({menu, a, nullptr});
            }
            m_entries.insert(a->objectName(), a);
        }
    }
    // These handlers are connected before `registerWindow` runs, which disconnects every handler
    // of an entry whose receiver is this window. Registering a window on one of these entries
    // would replace its handler.
    connect(entry("N8"), &QAction::triggered, this, &QWidget::close);
    connect(entry("N3"), &QAction::triggered, this, &TMAIN::manualBackup);
    connect(entry("N5"), &QAction::triggered, this, [this] { maintenance::resetPoints(this, m_dm); });
    connect(entry("N4"), &QAction::triggered, this, [this] { maintenance::initialize(this, m_dm); });
    connect(entry("N64"), &QAction::triggered, this, [this] { maintenance::checkTotals(this, m_dm); });
    // A restore ends the program at once: the next start opens the restored file.
    connect(entry("N12"), &QAction::triggered, this, [this] {
        if (maintenance::restore(this, m_dm))
            quitWithoutQuestion();
    });
    connect(entry("N27"), &QAction::triggered, this, [this] { showHelp(); });
    connect(entry("N28"), &QAction::triggered, this, &TMAIN::showAbout);

    // Entries that open a window class under a title; the classes register
    // their factories as they are built.
    const QList<QPair<const char *, const char16_t *>> titled = {
        {"N2", u"操作人员设置"},        {"N11", u"修改密码"},
        {"N7", u"店铺名称及小票打印设置"}, {"N6", u"数据整理"},
        {"N46", u"商品档案预录入"},      {"N17", u"兑换项目设置"},
        {"N10", u"会员卡类别设置"},      {"N44", u"引荐人增加积分设置"},
        {"N29", u"新增/修改会员信息"},   {"N30", u"会员查询"},
        {"N31", u"全部会员信息"},        {"N32", u"会员卡挂失及取消"},
        {"N33", u"会员卡更换"},          {"N35", u"购物或换货增加积分"},
        {"N13", u"其他途径获得积分"},    {"N36", u"退/换货减积分"},
        {"N37", u"积分兑换"},            {"N16", u"消费积分"},
        {"N39", u"会员积分增减历史记录"}, {"N43", u"查询会员消费记录"},
        {"N40", u"会员卡挂失记录"},      {"N41", u"会员卡更换历史记录"},
        {"N42", u"会员生日提醒"},        {"N50", u"会员充值"},
        {"N51", u"充值赠送规则设置"},      {"N52", u"储值调整"},
        {"N53", u"储值流水查询"},      {"N54", u"套餐项目设置"},
        {"N55", u"购买套餐"},          {"N56", u"套餐消费"},
        {"N57", u"套餐流水查询"},      {"N58", u"套餐提醒"},
        {"N59", u"会员导入"},
        {"N60", u"会员个人信息"},
        {"N61", u"经营统计"},          {"N62", u"交班报表"},          {"N63", u"会员分析"},
        {"N65", u"操作日志查询"},
    };
    for (const auto &[name, title] : titled)
        registerWindow(QString::fromLatin1(name), QString::fromUtf16(title), nullptr);
}

void TMAIN::registerWindow(const QString &entryName, WindowFactory factory)
{
    registerWindow(entryName, entryTitle(entryName), std::move(factory));
}

// Empty for an unknown entry, and for an entry never given a title through the three-argument
// `registerWindow`.
QString TMAIN::entryTitle(const QString &entryName) const
{
    const QAction *a = entry(entryName);
    return a ? a->property("windowTitle").toString() : QString();
}

void TMAIN::registerWindow(const QString &entryName, const QString &title, WindowFactory factory)
{
    QAction *a = entry(entryName);
    // An unknown entry name is ignored silently.
    if (!a)
        return;
    // Stored so the two-argument overload and `entryTitle` can reuse the title.
    a->setProperty("windowTitle", title);
    // Without this, each registration would add another handler, and one click would open or raise
    // the window once per registration.
    disconnect(a, &QAction::triggered, this, nullptr);
    connect(a, &QAction::triggered, this, [this, title, factory, entryName] {
        if (factory) {
            if (QWidget *w = openChild(title, factory))
                w->setProperty("helpPage", guide::pageForEntry(entryName));
        } else {
            ShowChildWindow(title);
        }
    });
}

QWidget *TMAIN::openChild(const QString &title, const WindowFactory &factory)
{
    // A window with the same title is brought forward and its widget returned, so the factory runs
    // only when none is open. With two windows of one title, `ShowChildWindow` raises the first
    // created, while the loop returns the first in the default list order.
    if (ShowChildWindow(title)) {
        for (QMdiSubWindow *s : m_mdi->subWindowList())
            if (s->windowTitle() == title)
                return s->widget();
    }
    QWidget *w = nullptr;
    // The factory runs inside `ui::guard`; a false result or a null widget means nothing is added
    // to the MDI area and null is returned.
    if (!ui::guard(this, [&] { w = factory(this); }) || !w)
        return nullptr;
    w->setWindowTitle(title);
    QMdiSubWindow *sub = m_mdi->addSubWindow(w);
    // The closed window is deleted, so the next trigger builds a new one through the factory.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(title);
    // A window that knows its place says so; the others cascade.
    const QVariant pos = w->property("childPosition");
    if (pos.isValid())
        sub->move(pos.toPoint());
    sub->show();
    return w;
}

bool TMAIN::ShowChildWindow(const QString &title)
{
    // The first window created with this caption wins. A minimised one is restored and a disabled
    // one enabled before it is activated.
    for (QMdiSubWindow *s : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (s->windowTitle() == title) {
            s->showNormal();
            s->setEnabled(true);
            s->show();
            m_mdi->setActiveSubWindow(s);
            s->setFocus();
            return true;
        }
    }
    return false;
}

QAction *TMAIN::entry(const QString &name) const
{
    return m_entries.value(name);
}

QToolButton *TMAIN::toolButton(const QString &name) const
{
    return m_buttons.value(name);
}

void TMAIN::addStartReminder(const QString &entryName, std::function<bool()> due)
{
    m_startReminders.append({entryName, std::move(due)});
}

void TMAIN::triggerEntry(const QString &name)
{
    // Unknown names do nothing, like disabled entries.
    if (QAction *a = entry(name))
        a->trigger(); // a disabled entry does nothing
}

void TMAIN::buildToolBar()
{
    auto *bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("RzToolbar1"));
    bar->setMovable(false);
    // 64 leaves room for the 60-pixel buttons below.
    bar->setFixedHeight(64);
    bar->setIconSize(QSize(32, 32));
    for (const ButtonDef &b : buttonDefs()) {
        if (b.separatorBefore)
            bar->addSeparator();
        auto *btn = new QToolButton(bar);
        btn->setObjectName(QString::fromLatin1(b.name));
        btn->setText(QString::fromUtf16(b.caption));
        btn->setIcon(shell::toolIcon(b.name));
        btn->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // 60 x 60 as a rule; a long caption widens its button rather than being cut.
        btn->setFixedHeight(60);
        btn->setMinimumWidth(60);
        // Without a rule of its own a disabled button would keep the blue bold
        // caption and look usable to an operator who lacks its flag.
        btn->setStyleSheet(QStringLiteral("QToolButton { color: blue; font-weight: bold; }"
                                          " QToolButton:disabled { color: %1; font-weight: normal; }")
                               .arg(btn->palette().color(QPalette::Disabled, QPalette::ButtonText).name()));
        btn->setAccessibleName(btn->text());
        QAction *holder = bar->addWidget(btn);
        // The toolbar holder action is hidden, not the button; `showHiddenCommands` makes the
        // holder visible later.
        holder->setVisible(b.visible);
        if (!b.visible)
            m_hiddenButtons << holder;
        m_buttons.insert(btn->objectName(), btn);
        if (b.entry) {
            const QString e = QString::fromLatin1(b.entry);
            // A click triggers the entry, not the window directly, so a disabled entry makes an
            // enabled button do nothing.
            connect(btn, &QToolButton::clicked, this, [this, e] { triggerEntry(e); });
        }
    }
    connect(m_buttons.value("RzToolButton6"), &QToolButton::clicked, this, &QWidget::close);
    // "暂时离开": a lock window of its own, owned by no window, modal over all.
    connect(m_buttons.value("RzToolButton5"), &QToolButton::clicked, this, [this] {
        // A local dialog run modally; the leave is logged on `locked`, and the return is logged
        // only on acceptance.
        Tguaqi lock;
        connect(&lock, &Tguaqi::locked, this,
                [this] { actionlog::appendAlone(m_dm, core::loggedInOperator(), actionlog::action::kLeave); });
        if (ui::prompts().exec(&lock) == QDialog::Accepted)
            actionlog::appendAlone(m_dm, core::loggedInOperator(), actionlog::action::kWake);
    });
}

void TMAIN::buildStatusBar()
{
    QStatusBar *sb = statusBar();
    m_statusPane = new QLabel(sb);
    m_statusPane->setObjectName(QStringLiteral("RzStatusPane1"));
    m_statusPane->setFixedWidth(248);
    m_statusPane->setAlignment(Qt::AlignCenter);
    m_marquee = new ui::Marquee(sb);
    m_marquee->setObjectName(QStringLiteral("RzMarqueeStatus2"));
    m_marquee->setFixedWidth(384);
    m_clock = new QLabel(sb);
    m_clock->setObjectName(QStringLiteral("RzClockStatus1"));
    m_clock->setFixedWidth(287);
    m_clock->setAlignment(Qt::AlignCenter);
    sb->addWidget(m_statusPane);
    sb->addWidget(m_marquee);
    sb->addWidget(m_clock);
    auto tick = [this] {
        // Built on every tick. For example, at 1 000 ms intervals the label shows the long Chinese
        // date, a space, and `core::timeToText` of the current time.
        const QLocale zh(QLocale::Chinese, QLocale::China);
        m_clock->setText(zh.toString(QDate::currentDate(), QLocale::LongFormat) + u' '
                         + core::timeToText(QTime::currentTime()));
    };
    // Called once at once, so the clock is not blank during the first second.
    tick();
    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, tick);
    m_clockTimer.start();
}

void TMAIN::buildBackground()
{
    QWidget *vp = m_mdi->viewport();
    // The picture and titles are children of the viewport, so they sit behind every MDI child
    // window.
    m_image = new QLabel(vp);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setScaledContents(true);
    m_image->hide();
    const QString titleStyle = QStringLiteral("color: teal; background: transparent;");
    QFont f(QStringLiteral("华文行楷"));
    f.setPixelSize(60);
    m_label1 = new QLabel(vp);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label2 = new QLabel(QStringLiteral("会 员 及 积 分 管 理 系 统"), vp);
    m_label2->setObjectName(QStringLiteral("Label2"));
    for (QLabel *l : {m_label1, m_label2}) {
        l->setFont(f);
        l->setStyleSheet(titleStyle);
        // Clicks pass through the titles to the MDI area.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->adjustSize();
    }
    // The picture goes below the titles, which were created after it.
    m_image->lower();
}

void TMAIN::centreTitles()
{
    // Centred on the main window's frame size rather than the viewport, so the titles are laid out
    // relative to the whole window. Example: frame 1000x800, label1 400x80 moves to (300, 240),
    // and label2 of the same size moves to (300, 360).
    const QSize outer = frameGeometry().size();
    const int w = outer.width(), h = outer.height();
    m_label1->adjustSize();
    m_label2->adjustSize();
    m_label1->move((w - m_label1->width()) / 2, (h - 4 * m_label1->height()) / 2);
    m_label2->move((w - m_label2->width()) / 2, (h - m_label2->height()) / 2);
    const QRect area = m_mdi->viewport()->rect();
    m_image->setGeometry(area);
    // Example: area 1600x900, labels 80 high: label1 y=10, bottom 89; label2 y=93, bottom 172;
    // top=188; width=min(1560,1200)=1200 at x=200; height=max(900-188-20,240)=692.
    if (m_startPage) {
        // The titles go to the top and the day's figures take the space below them.
        m_label1->move((area.width() - m_label1->width()) / 2, 10);
        m_label2->move((area.width() - m_label2->width()) / 2, m_label1->geometry().bottom() + 4);
        const int top = m_label2->geometry().bottom() + 16;
        const int width = std::min(area.width() - 40, 1200);
        m_startPage->setGeometry((area.width() - width) / 2, top, width, std::max(area.height() - top - 20, 240));
    }
}

void TMAIN::setStartPage(BackgroundFactory make)
{
    m_makeStartPage = std::move(make);
}

void TMAIN::showStartPage(bool on)
{
    // Off, or no factory set, removes any page already shown; `m_startPage` is a QPointer, so an
    // already deleted page is null here.
    if (!on || !m_makeStartPage) {
        delete m_startPage;
        m_startPage = nullptr;
        centreTitles();
        return;
    }
    if (m_startPage)
        return;
    QWidget *vp = m_mdi->viewport();
    // If the factory throws or returns null, the page stays absent and nothing else changes.
    ui::guard(this, [&] { m_startPage = m_makeStartPage(vp); });
    if (!m_startPage)
        return;
    m_startPage->setObjectName(QStringLiteral("StartPage"));
    // Behind every child window, over the picture.
    m_startPage->lower();
    // The picture is lowered after the page, so the stacking is picture, page, child windows.
    m_image->lower();
    m_startPage->show();
    centreTitles();
}

void TMAIN::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    centreTitles();
}

bool TMAIN::startUp()
{
    // Taken once at start, so a run that crosses midnight keeps the first day as the default
    // backup name.
    m_backupDefaultName = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    const core::Settings ini;
    m_reminder = ini.flag(core::setting::Reminder);
    const bool startPage = ini.flag(settings::StartPage);
    const QString store = ini.onScreen(core::setting::StoreName);
    m_marquee->setText(ini.onScreen(core::setting::Slogan));
    m_backgroundPath = ini.onScreen(core::setting::Background);
    // An empty setting falls back to the built-in background.
    if (m_backgroundPath.isEmpty())
        m_backgroundPath = core::defaultBackgroundPath();

    showStoreName(store + kCaptionSuffix, store);
    // Revealed before the login, so the login's flag enabling also applies to these commands.
    if (ini.flag(core::setting::ShowHiddenCommands))
        showHiddenCommands();

    m_image->hide();
    QPixmap pic;
    // A picture that fails to load leaves the image hidden and the titles over the plain area.
    if (pic.load(m_backgroundPath)) {
        m_image->setPixmap(pic);
        m_image->show();
    }
    centreTitles();

    try {
        // A thrown error here ends the start with a message; a false return tells the caller to
        // end the program.
        m_dm.connectToProgramDatabase();
    } catch (const std::exception &) {
        ui::error(this, QStringLiteral("错误"), QStringLiteral("无法连接到指定的数据库！请重试！"));
        return false;
    }
    if (!maintenance::bringSchemaUpToDate(this, m_dm))
        return false;

    Tloginform login(this);
    if (ui::prompts().exec(&login) != QDialog::Accepted)
        return false;
    // The reminder comes after the login dialog has closed, before the window is shown.
    if (login.adminWithoutPassword())
        ui::information(this, QStringLiteral("提示"), Tloginform::adminReminderText());
    showStartPage(startPage);
    if (const QScreen *screen = this->screen())
        setGeometry(screen->availableGeometry()); // where no window manager maximises
    showMaximized();
    return true;
}

void TMAIN::showStoreName(const QString &caption, const QString &storeName)
{
    setWindowTitle(caption);
    m_label1->setText(storeName);
    centreTitles();
    // `repaint` draws at once, instead of waiting for the event loop.
    m_label1->repaint();
}

// The commands kept out of sight take their places in the menu and the
// toolbar; the operator's flags still enable them.
void TMAIN::showHiddenCommands()
{
    for (const HiddenPlace &p : m_hiddenPlaces) {
        // Taken off the main window before insertion, so the action belongs to the menu alone.
        // `before` may be a separator or null (append).
        removeAction(p.entry);
        p.menu->insertAction(p.before, p.entry);
    }
    // Cleared, so a second call does nothing.
    m_hiddenPlaces.clear();
    for (QAction *holder : m_hiddenButtons)
        holder->setVisible(true);
    m_hiddenButtons.clear();
}

void TMAIN::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts the timers; later shows, such as restoring from minimised, only
    // re-centre.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_timer1.start();
        m_timer2.start();
    }
    centreTitles();
}

void TMAIN::onTimer1()
{
    m_timer1.stop();
    if (!m_reminder)
        return;
    // The birthday reminder opens first, through its entry, so an operator without flag 19 gets
    // nothing from it.
    triggerEntry(QStringLiteral("N42"));
    for (const auto &[name, due] : m_startReminders)
        if (QAction *a = entry(name); a && a->isEnabled() && due())
            a->trigger();
}

void TMAIN::onTimer2()
{
    m_timer2.stop();
    // A store name still equal to the on-screen default counts as unset; the settings window then
    // opens through N7, which is subject to flag 2.
    if (m_label1->text() == core::screenDefault(core::setting::StoreName)) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请设置您的店铺名称！"));
        triggerEntry(QStringLiteral("N7"));
    }
}

void TMAIN::setOperatorText(const QString &text)
{
    m_statusPane->setText(text);
}

void TMAIN::disableGovernedCommands()
{
    // Every governed entry and button is disabled. Ungoverned ones such as N8, N11, N27 and N28
    // stay enabled.
    for (const auto &[flag, name] : flagEntries())
        entry(name)->setEnabled(false);
    for (const auto &[flag, name] : flagButtons())
        toolButton(name)->setEnabled(false);
}

void TMAIN::enableFlag(int flag)
{
    for (const auto &[f, name] : flagEntries())
        if (f == flag)
            entry(name)->setEnabled(true);
    for (const auto &[f, name] : flagButtons())
        if (f == flag)
            toolButton(name)->setEnabled(true);
}

void TMAIN::showHelp(const QString &page)
{
    const QString dir = guide::folder();
    if (dir.isEmpty()) {
        ui::error(this, QStringLiteral("提示"),
                  QStringLiteral("找不到帮助文件（help/index.html），请重新安装本软件或与管理员联系。"));
        return;
    }
    // Over a modal dialog (the login, the lock) the guide belongs to it, or
    // the dialog would keep it from taking a click.
    QWidget *owner = QApplication::activeModalWidget();
    // The guide is parented to the modal dialog in front. The guide itself, or no modal at all,
    // makes the main window the owner.
    if (!owner || qobject_cast<guide::HelpWindow *>(owner))
        owner = this;
    // A guide parented elsewhere is destroyed and rebuilt under the new owner; the QPointer turns
    // null once it is deleted.
    if (m_help && m_help->parentWidget() != owner)
        delete m_help;
    if (!m_help) {
        m_help = new guide::HelpWindow(dir, owner);
        // Closing the guide deletes it, and `m_help` becomes null, so the next call builds a new
        // one.
        m_help->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_help->showPage(page.isEmpty() ? guide::kContentsPage : page);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

QString TMAIN::helpPageInFront() const
{
    // A widget's own `helpPage` wins; otherwise the page comes from its class name.
    const auto pageOf = [](const QWidget *w) {
        const QString own = w->property("helpPage").toString();
        return own.isEmpty() ? guide::pageForClass(QString::fromLatin1(w->metaObject()->className())) : own;
    };
    // A dialog in front (the login, the lock, a box of a window).
    const QWidget *dialog = QApplication::activeModalWidget();
    // Without a modal dialog, any other active top-level window except this one and the guide
    // counts as the dialog.
    if (!dialog) {
        const QWidget *active = QApplication::activeWindow();
        if (active && active != this && !qobject_cast<const guide::HelpWindow *>(active))
            dialog = active;
    }
    if (dialog) {
        const QString page = pageOf(dialog);
        // A dialog with no known page gets the contents page, not the main window's page.
        return page.isEmpty() ? guide::kContentsPage : page;
    }
    // The child window holding the focus, else the current one.
    const QMdiSubWindow *sub = nullptr;
    // Walks up from the focus widget to its subwindow. One outside this MDI area, or hidden, falls
    // back to the current subwindow.
    for (const QWidget *w = QApplication::focusWidget(); w && !sub; w = w->parentWidget())
        sub = qobject_cast<const QMdiSubWindow *>(w);
    if (!sub || sub->mdiArea() != m_mdi || !sub->isVisible())
        sub = m_mdi->currentSubWindow();
    // A minimised child or one without a known page falls through to the main window's own page.
    if (sub && sub->widget() && !sub->isMinimized()) {
        const QString page = pageOf(sub->widget());
        if (!page.isEmpty())
            return page;
    }
    return guide::pageForClass(QStringLiteral("shell::TMAIN"));
}

bool TMAIN::eventFilter(QObject *watched, QEvent *event)
{
    // F1 anywhere in the program but the guide itself: that window's page.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        const QWidget *w = qobject_cast<QWidget *>(watched);
        // Inside the guide, F1 goes on to the guide's own handling. Elsewhere it is consumed, so
        // widgets never see it.
        if (w && !(m_help && (w->window() == m_help))) {
            showHelp(helpPageInFront());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMAIN::showAbout()
{
    TAbout about(this);
    ui::prompts().exec(&about);
}

void TMAIN::manualBackup()
{
    maintenance::manualBackup(this, m_dm, m_backupDefaultName);
}

void TMAIN::quitWithoutQuestion()
{
    m_noQuestion = true;
    close();
}

void TMAIN::closeEvent(QCloseEvent *event)
{
    // Set only by `quitWithoutQuestion`: no question, no backup and no logout entry.
    if (m_noQuestion) {
        event->accept();
        return;
    }
    if (!ui::askOkCancel(this, QStringLiteral("系统提示"), QStringLiteral("确实要退出本系统吗？"))) {
        event->ignore();
        return;
    }
    // The backup goes through entry N3, so it does not run when the operator lacks flag 3 and the
    // entry is disabled.
    if (maintenance::exitBackup(this, m_dm))
        triggerEntry(QStringLiteral("N3"));
    // The logout is logged only after the exit has been confirmed, and whether or not a backup
    // ran.
    actionlog::appendAlone(m_dm, core::loggedInOperator(), actionlog::action::kLogout);
    event->accept();
}

} // namespace shell
