#include "members/memberquerywindow.h"

#include "members/memberpanel.h"
#include "widgets/forms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace members {

namespace {

// The query shows the member's history; the defaults are otherwise its own.
PanelOptions queryOptions()
{
    PanelOptions o;
    o.detailButton = true;
    return o;
}

} // namespace

Tjifenchaxun::Tjifenchaxun(core::TDM1 &dm, QWidget *parent)
    : PanelWindow(dm, queryOptions(), parent)
{
    setObjectName(QStringLiteral("jifenchaxun"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 330);

    m_lostFlag = new QCheckBox(QStringLiteral("挂失标志"), this);
    m_lostFlag->setObjectName(QStringLiteral("CheckBox1"));
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_lostFlag);
    bottom->addStretch();
    bottom->addWidget(quit);
    layOutAround(ui::heading(QStringLiteral("会员信息查询"), this), bottom);

    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // A member flagged lost is refused before it shows: the one shown is not.
    connect(m_panel, &MemberPanel::memberLoaded, this, [this] { m_lostFlag->setChecked(false); });
}

} // namespace members
