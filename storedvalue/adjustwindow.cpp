/*
 * A stored-value correction window, built on BalanceWindow's card panel and balance line, with a
 * signed amount and a reason added. confirm checks both, asks for confirmation, and posts one
 * adjustment row through adjustSteps in a transaction. Afterwards it shows the new balance and
 * clears the boxes for the next card.
 */
#include "storedvalue/adjustwindow.h"

#include "core/session.h"
#include "core/tdm1.h"
#include "storedvalue/storedvalue.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace storedvalue {

namespace {

// A lost card may be corrected too; the balance is shown below.
members::PanelOptions adjustOptions()
{
    members::PanelOptions o;
    // adjustSteps also checks the card with lost cards allowed, so the panel must not refuse them
    // either.
    o.refuseLost = false;
    o.statistics = false;
    o.storedValue = false;
    o.searchHint = QStringLiteral("模糊查找");
    return o;
}

} // namespace

AdjustWindow::AdjustWindow(core::TDM1 &dm, QWidget *parent)
    : BalanceWindow(dm, adjustOptions(), parent)
{
    setObjectName(QStringLiteral("chuzhitiaozheng"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 360);

    m_amount = ui::lineEdit("Edit20", this);
    m_reason = ui::lineEdit("Edit22", this);
    auto *entry = new QHBoxLayout;
    ui::addLabelled(entry, QStringLiteral("调整金额（减少为负数）"), m_amount);
    ui::addLabelled(entry, QStringLiteral("调整原因"), m_reason, 1);
    layOut(QStringLiteral("储值调整"), entry, m_amount);
    // Enter in the amount box moves on to the reason rather than confirming.
    ui::onEnter(m_amount, [this] { m_reason->setFocus(); });
}

void AdjustWindow::confirm()
{
    // "确定" is disabled while no member is loaded, so this guards only a direct call.
    if (!m_panel->hasMember())
        return;
    QString error;
    // The sign is split off before the usual parse: "-12.5" gives -1250 fen. Either sign is
    // limited to kMaxTopUp.
    const std::optional<Fen> amount = parseSignedAmount(m_amount->text(), kMaxTopUp, &error);
    if (!amount) {
        ui::error(this, QStringLiteral("提示"), error);
        m_amount->setFocus();
        return;
    }
    if (m_reason->text().trimmed().isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请输入调整原因！"));
        m_reason->setFocus();
        return;
    }
    const members::LoadedMember &member = m_panel->member();
    if (!ui::askOkCancel(this, QStringLiteral("提示"),
                         QStringLiteral("确实将会员卡%1的储值调整%2元吗？").arg(member.card, formatFen(*amount))))
        return;
    Posted posted;
    const Stamp stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
    // A refusal inside adjustSteps, such as a balance that would go below zero, makes
    // runTransaction return false, and the boxes keep their text for another try.
    if (!ui::runTransaction(this, m_dm.ADOConnection1,
                            [&] { posted = adjustSteps(m_dm, member.card, member.name, *amount, m_reason->text(), stamp); }))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("调整成功！当前余额：%1元").arg(formatFen(posted.after)));
    m_amount->clear();
    m_reason->clear();
    // posted.after is the balance the adjustment row left, so no second read is needed.
    showBalance(posted.after);
    m_panel->cardEdit()->setFocus();
}

} // namespace storedvalue
