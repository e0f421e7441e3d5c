/*
 * Builds the top-up window on BalanceWindow's member panel and posts one top-up per confirm. While
 * the amount is typed, amountEdited fills in the rule's bonus. Confirm then settles the bonus
 * again, from the rules or from what a permitted operator typed. It posts through topUpSteps in
 * one transaction, whose opening reads topUpReads announces, then optionally prints a receipt and
 * shows the balance after. Nothing is posted until the panel holds a member.
 */
#include "storedvalue/topupwindow.h"

#include "core/inifile.h"
#include "core/session.h"
#include "core/settingkeys.h"
#include "core/tdm1.h"
#include "printing/receipt.h"
#include "storedvalue/storedvalue.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace storedvalue {

namespace {

// A top-up looks a card up as the point windows do, without their figures.
members::PanelOptions topUpOptions()
{
    members::PanelOptions o;
    o.statistics = false;
    o.storedValue = false; // shown below, where a top-up updates it
    o.bluePrompt = true;
    return o;
}

} // namespace

TopUpWindow::TopUpWindow(core::TDM1 &dm, bool mayChangeBonus, QWidget *parent)
    : BalanceWindow(dm, topUpOptions(), parent)
    , m_mayChangeBonus(mayChangeBonus)
{
    setObjectName(QStringLiteral("chongzhi"));
    setProperty("childPosition", QPoint(130, 0));
    setMinimumSize(900, 380);

    m_amount = ui::lineEdit("Edit20", this);
    m_bonus = ui::lineEdit("Edit21", this);
    // For an operator without the flag the box only displays the bonus; confirm never reads it in
    // that case.
    m_bonus->setReadOnly(!mayChangeBonus);
    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("ComboBox1"));
    m_method->addItems(paymentMethods());
    m_note = ui::lineEdit("Edit22", this);

    auto *entry = new QHBoxLayout;
    ui::addLabelled(entry, QStringLiteral("充值金额"), m_amount);
    ui::addLabelled(entry, QStringLiteral("赠送金额"), m_bonus);
    ui::addLabelled(entry, QStringLiteral("支付方式"), m_method);
    ui::addLabelled(entry, QStringLiteral("备注"), m_note, 1);
    layOut(QStringLiteral("会员充值"), entry, m_amount);

    connect(m_amount, &QLineEdit::textEdited, this, &TopUpWindow::amountEdited);
    ui::onEnter(m_amount, [this] {
        if (m_ok->isEnabled())
            m_ok->setFocus();
    });
}

// The bonus follows the amount by the shop's rules, as long as it is one.
void TopUpWindow::amountEdited()
{
    // With a null error pointer nothing is shown while typing. A partial or invalid amount simply
    // blanks the bonus; with a rule of 1000 → 200, typing "1500" shows "200.00".
    const std::optional<Fen> amount = parseAmount(m_amount->text(), kMaxTopUp, nullptr);
    ui::guard(this, [&] { m_bonus->setText(amount ? formatFen(bonusFor(m_dm, *amount)) : QString()); });
}

void TopUpWindow::confirm()
{
    if (!m_panel->hasMember())
        return;
    QString error;
    const std::optional<Fen> amount = parseAmount(m_amount->text(), kMaxTopUp, &error);
    if (!amount) {
        ui::error(this, QStringLiteral("提示"), error);
        m_amount->setFocus();
        return;
    }
    // The rules decide the bonus unless the operator may change it; an
    // empty or zero bonus is none.
    Fen bonus = 0;
    if (m_mayChangeBonus) {
        const QString typed = m_bonus->text().trimmed();
        if (!typed.isEmpty() && typed != QLatin1String("0")) {
            const std::optional<Fen> b = parseAmount(typed, kMaxTopUp, &error);
            // A bonus such as "0.00" fails parseAmount with the must-be-above-zero message. It is
            // taken as no bonus instead of an error, while any other failure is reported.
            if (!b && error != QStringLiteral("金额必须大于0！")) {
                ui::error(this, QStringLiteral("提示"), QStringLiteral("赠送") + error);
                m_bonus->setFocus();
                return;
            }
            bonus = b.value_or(0);
        }
    } else if (!ui::guard(this, [&] { bonus = bonusFor(m_dm, *amount); })) {
        return;
    }
    const members::LoadedMember &member = m_panel->member();
    const TopUp topUp{member.card, member.name, *amount, bonus, m_method->currentText(), m_note->text()};
    const Stamp stamp{core::loggedInOperator(), QDateTime::currentDateTime()};
    Posted posted;
    // The reads are passed so the transaction frame announces them first. The balance read and the
    // rows written then share one writer's turn.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { posted = topUpSteps(m_dm, topUp, stamp); },
                            topUpReads(topUp)))
        return;

    // Printing happens only after the commit. The receipt's before and after figures come from
    // what the posting returned.
    const core::Settings settings;
    if (settings.flag(core::setting::PrintReceipts)) {
        printing::TopUpReceipt r;
        r.storeName = settings.onReceipt(core::setting::StoreName);
        r.cardNumber = topUp.card;
        r.memberName = topUp.name;
        r.amount = formatFen(topUp.amount);
        r.bonus = formatFen(topUp.bonus);
        r.before = formatFen(posted.before);
        r.after = formatFen(posted.after);
        r.method = topUp.method;
        r.when = stamp.when;
        r.operatorNumber = stamp.operatorNumber;
        r.footer = settings.onReceipt(core::setting::Footer);
        // A lost receipt is not reported, as with the point receipts.
        printing::writeToPort(settings.onReceipt(core::setting::Port), printing::topUpReceiptBytes(r));
    }
    ui::information(this, QStringLiteral("提示"),
                    QStringLiteral("充值成功！当前余额：%1元").arg(formatFen(posted.after)));
    m_amount->clear();
    m_bonus->clear();
    m_note->clear();
    // The balance shown comes from the posting's result, without another read.
    showBalance(posted.after);
    // Focus returns to the card field, ready for the next member.
    m_panel->cardEdit()->setFocus();
}

} // namespace storedvalue
