/*
 * Builds the member query window by hand: a large bold heading, a MemberPanel in Query mode, the
 * lost-flag box and a quit button, stacked with a stretch above the bottom row. The panel starts
 * cleared with its member list hidden, and the card box takes the focus on the first show only,
 * tracked by m_shown.
 */
#include "members/tjifenchaxun.h"

#include "points/memberpanel.h"
#include "widgets/forms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using points::MemberPanel;
using points::PointWindow;

namespace members {

Tjifenchaxun::Tjifenchaxun(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("jifenchaxun"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 330);

    auto *heading = new QLabel(QStringLiteral("会员信息查询"), this);
    QFont font = heading->font();
    font.setPointSize(20);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    m_panel = new MemberPanel(PointWindow::Query, this);
    m_lostFlag = new QCheckBox(QStringLiteral("挂失标志"), this);
    m_lostFlag->setObjectName(QStringLiteral("CheckBox1"));
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_lostFlag);
    bottom->addStretch();
    bottom->addWidget(quit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_panel);
    layout->addStretch();
    layout->addLayout(bottom);

    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // A member flagged lost is refused before it shows: the one shown is not.
    connect(m_panel, &MemberPanel::memberLoaded, this, [this] { m_lostFlag->setChecked(false); });

    m_panel->fullClear();
    m_panel->memberList()->hide();
}

void Tjifenchaxun::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_shown keeps later shows, such as a restore after minimising, from pulling the focus back
    // to the card box.
    if (!m_shown) {
        m_shown = true;
        m_panel->cardEdit()->setFocus();
    }
}

} // namespace members
