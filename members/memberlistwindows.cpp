/*
 * Builds two list windows over shared TDM1 queries. Tquanbuhuiyuan shows the 会员卡信息 table in
 * ADOQuery5, either whole or filtered by a points threshold. Tshengri shows in ADOQuery3 the
 * members whose birthday text matches today or one of the following days. Each window only runs
 * select statements into its query: its DataGrid shows whatever that query holds, and the same
 * grid feeds the EXCEL export and the print buttons. birthdayStatement builds the birthday filter
 * as a free function, apart from the window. Tshengri also reads the reminder setting when it is
 * built and writes it back on close.
 */
#include "members/memberlistwindows.h"

#include "core/formats.h"
#include "core/inifile.h"
#include "core/settingkeys.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "records/gridtable.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"
#include "widgets/gridprint.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using core::TDM1;
using ui::GridColumn;

namespace members {

namespace {

// The field comes from a UTF-16 literal, so the Chinese column names can be written as u"..."
// literals at each call.
GridColumn column(const char16_t *field, int width, const QString &title = {}, ui::FooterCell footer = {})
{
    GridColumn c;
    c.field = QString::fromUtf16(field);
    c.title = title;
    c.width = width;
    c.footer = std::move(footer);
    return c;
}

} // namespace

// ------------------------------------------------------------- member list

Tquanbuhuiyuan::Tquanbuhuiyuan(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("quanbuhuiyuan"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(1000, 520);

    auto *frame = new QGroupBox(QStringLiteral("会员列表"), this);
    auto *all = ui::button(QStringLiteral("显示全部"), "BitBtn4", frame);
    auto *classify = new QGroupBox(QStringLiteral("分类查询"), frame);
    m_threshold = ui::lineEdit("Edit1", classify);
    auto *find = ui::button(QStringLiteral("查询"), "BitBtn5", classify);
    auto *classifyRow = new QHBoxLayout(classify);
    ui::addLabelled(classifyRow, QStringLiteral("积分"), m_threshold);
    // Index 1 puts the red ">" right after the first item addLabelled placed in the row, before
    // the find button that is added last.
    classifyRow->insertWidget(1, ui::redNote(QStringLiteral(">"), classify));
    classifyRow->addWidget(find);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn6", frame);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn2", frame);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn3", frame);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(classify);
    buttons->addStretch();
    for (QPushButton *b : {excel, print, quit})
        buttons->addWidget(b);

    m_grid = new ui::DataGrid("DBGridEh1", &m_dm.ADOQuery5, frame);
    // The first column's footer carries a fixed caption and the second a row count, so the footer
    // shows how many members are listed.
    m_grid->setColumns({column(u"会员卡号", 90, {}, ui::footerText(QStringLiteral("合计数量"), Qt::AlignRight | Qt::AlignVCenter)),
                        column(u"卡类别", 50, {}, ui::footerCount()),
                        column(u"会员姓名", 75),
                        column(u"性别", 30),
                        column(u"邮编", 80),
                        column(u"会员生日", 80),
                        column(u"积分", 60),
                        column(u"地址", 150),
                        column(u"固定电话", 75),
                        column(u"起用日期", 90),
                        column(u"手机", 95),
                        column(u"口头挂失标志", 60, QStringLiteral("挂失标志"))});
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(buttons);
    frameLayout->addWidget(m_grid, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);

    // Enter in the threshold box runs the same query as the 查询 button.
    ui::onEnter(m_threshold, [this] { threshold(); });
    connect(all, &QPushButton::clicked, this, &Tquanbuhuiyuan::showAll);
    connect(find, &QPushButton::clicked, this, &Tquanbuhuiyuan::threshold);
    connect(excel, &QPushButton::clicked, this, [this] {
        records::exportDataGrid(this, *m_grid, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    });
    connect(print, &QPushButton::clicked, this, [this] {
        ui::GridPrintOptions o;
        o.pageHeader = QStringLiteral("会员档案");
        o.pageFooter = QStringLiteral("第&[page]页 共&[pages]页");
        o.fit = ui::GridPrintOptions::Fit::Contents;
        ui::guard(this, [&] { ui::printGrid(this, *m_grid, o); });
    });
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // No query is run here: the grid shows whatever ADOQuery5 holds until 显示全部 or 查询 is used.
    m_threshold->clear();
}

void Tquanbuhuiyuan::showAll()
{
    ui::guard(this, [this] { TDM1::select(m_dm.ADOQuery5, QStringLiteral("select * from 会员卡信息")); });
}

void Tquanbuhuiyuan::threshold()
{
    // An empty threshold becomes -1, and the box shows it. The filter then reads 积分-'-1'>0, so
    // members with zero points are listed too.
    if (m_threshold->text().isEmpty())
        m_threshold->setText(QStringLiteral("-1"));
    core::Query &list = m_dm.ADOQuery5;
    // SQLite would take a text that is no number as 0: say so instead, with
    // the list left empty as a refused statement leaves it.
    ui::guard(this, [&] {
        // Closed first, so a threshold that is refused leaves the list empty rather than showing
        // the previous result.
        list.close();
        // The converted value is discarded. The call is here only to check that the text is a
        // number, as the comment above explains.
        core::textToFloat(m_threshold->text());
        // For a threshold of 100 the statement ends in 积分-'100'>0, which lists members with more
        // than 100 points.
        TDM1::select(list, QStringLiteral("select * from 会员卡信息 where 积分-") + core::q(m_threshold->text())
                               + QStringLiteral(">0"));
    });
}

// --------------------------------------------------------------- birthdays

Tshengri::Tshengri(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("shengri"));
    setProperty("childPosition", QPoint(200, 0));
    setMinimumSize(640, 420);

    auto *frame = new QGroupBox(QStringLiteral("会员生日提醒"), this);
    auto *three = ui::button(QStringLiteral("三日内（默认）"), "BitBtn1", frame);
    auto *five = ui::button(QStringLiteral("五日内"), "BitBtn2", frame);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn4", frame);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn5", frame);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn3", frame);
    m_remind = new QCheckBox(QStringLiteral("软件启动后自动显示"), frame);
    m_remind->setObjectName(QStringLiteral("CheckBox1"));
    m_grid = new ui::DataGrid("DBGridEh1", &m_dm.ADOQuery3, frame);
    m_grid->setColumns({column(u"会员卡号", 100), column(u"会员姓名", 100), column(u"会员生日", 100),
                        column(u"固定电话", 120), column(u"手机", 130)});
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {three, five, print, excel, quit})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_remind);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(buttons);
    frameLayout->addWidget(m_grid, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);

    connect(three, &QPushButton::clicked, this, [this] { list(3); });
    connect(five, &QPushButton::clicked, this, [this] { list(5); });
    connect(print, &QPushButton::clicked, this, [this] {
        ui::GridPrintOptions o;
        o.heading = QStringLiteral("三日或五日后过生日的会员");
        o.fit = ui::GridPrintOptions::Fit::Screen;
        ui::guard(this, [&] { ui::printGrid(this, *m_grid, o); });
    });
    connect(excel, &QPushButton::clicked, this, [this] {
        records::exportDataGrid(this, *m_grid, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    });
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });

    // The checkbox reflects the stored reminder flag. The window opens on the three-day list, the
    // same as the default button.
    m_remind->setChecked(core::Settings().flag(core::setting::Reminder));
    list(3);
}

// Builds one equality test per day, joined by or. For days = 3 this gives (生日=a)or(生日=b)or(生日=c)
// for today and the two days after.
QString birthdayStatement(const QDate &today, int days)
{
    QStringList tests;
    for (int i = 0; i < days; ++i)
        tests << core::q(core::birthdayText(today.addDays(i)));
    return QStringLiteral("select * from 会员卡信息 where (生日=") + tests.join(QStringLiteral(")or(生日=")) + u')';
}

void Tshengri::list(int days)
{
    // The date is taken at each click, so a window left open past midnight moves to the new day.
    const QString sql = birthdayStatement(QDate::currentDate(), days);
    ui::guard(this, [&] { TDM1::select(m_dm.ADOQuery3, sql); });
}

void Tshengri::closeEvent(QCloseEvent *event)
{
    // A settings file that cannot be written is no reason to keep the window.
    try {
        // The key is written with the checkbox state at close, so the choice is kept only when the
        // window is closed.
        core::Settings().writeBool(core::keyOf(core::setting::Reminder), m_remind->isChecked());
    } catch (...) {
    }
    // The close goes ahead whether or not the setting was written.
    QWidget::closeEvent(event);
}

} // namespace members
