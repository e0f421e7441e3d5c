/*
 * The base of the stored-value windows. It owns the balance label and "确定", and layOut stacks the
 * heading, the member panel, the subclass's entry row and a bottom row with the balance and both
 * buttons. It ties "确定" to the subclass's confirm. It keeps "确定" enabled only from a memberLoaded
 * signal until the next cleared or cardEdited signal.
 */
#include "storedvalue/balancewindow.h"

#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace storedvalue {

BalanceWindow::BalanceWindow(core::TDM1 &dm, const members::PanelOptions &options, QWidget *parent)
    : PanelWindow(dm, options, parent)
    , m_balance(new QLabel(this))
    , m_ok(ui::button(QStringLiteral("确定"), "BitBtn1", this))
{
    m_balance->setObjectName(QStringLiteral("Label41"));
}

void BalanceWindow::layOut(const QString &heading, QLayout *entry, QWidget *first)
{
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);
    auto *last = new QHBoxLayout;
    last->addWidget(new QLabel(QStringLiteral("储值余额："), this));
    last->addWidget(m_balance);
    last->addStretch();
    last->addWidget(m_ok);
    last->addWidget(quit);
    auto *bottom = new QVBoxLayout;
    bottom->addLayout(entry);
    bottom->addLayout(last);
    layOutAround(ui::heading(heading, this, QStringLiteral("blue")), bottom);

    connect(m_ok, &QPushButton::clicked, this, &BalanceWindow::confirm);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // The balance is read fresh from the database on each load. "确定" is enabled even when that
    // read throws, and the focus goes to the subclass's first entry box.
    connect(m_panel, &members::MemberPanel::memberLoaded, this, [this, first] {
        ui::guard(this, [this] { showBalance(balance(m_dm, m_panel->member().card)); });
        m_ok->setEnabled(true);
        first->setFocus();
    });
    // Only the member looked up or picked may be acted on.
    connect(m_panel, &members::MemberPanel::cleared, this, [this] {
        m_balance->clear();
        m_ok->setEnabled(false);
    });
    // Once the card text is edited, the member shown may not be the card typed, so confirm is
    // blocked until the next load.
    connect(m_panel, &members::MemberPanel::cardEdited, this, [this] { m_ok->setEnabled(false); });
    // No member is loaded yet when the window is laid out.
    m_ok->setEnabled(false);
}

void BalanceWindow::showBalance(Fen fen)
{
    // formatFen gives two decimals: 1250 shows as "12.50元", -5 as "-0.05元".
    m_balance->setText(formatFen(fen) + QStringLiteral("元"));
}

} // namespace storedvalue
