/*
 * Builds two card windows on top of PanelWindow's member lookup panel: Tkoutou reports a card lost
 * or cancels that report, and Tguashi gives the member a new card number. Each window enables its
 * confirm controls only after the panel signals memberLoaded, and disables them on cleared or
 * cardEdited. This way only a member that was looked up or picked can be acted on. Confirm runs
 * the matching cards step inside ui::runTransaction on dm.ADOConnection1. When that reports
 * failure the window stays as it was; on success the panel is fully cleared and the controls are
 * disabled again.
 */
#include "cards/cardwindows.h"

#include "cards/cardsteps.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "members/memberpanel.h"
#include "widgets/forms.h"
#include "widgets/opener.h"
#include "widgets/picklist.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using core::q;
using core::TDM1;
using members::MemberPanel;
using members::PanelOptions;

namespace cards {

namespace {

CardAction now()
{
    // Taken when the step runs inside the transaction, so the stamp is the moment of writing, not
    // of the lookup.
    return CardAction{core::loggedInOperator(), QDateTime::currentDateTime()};
}

// Both look a card up to act on it: a card flagged lost is shown, not
// refused, and there are no purchase figures.
PanelOptions cardOptions()
{
    PanelOptions o;
    // Lost cards must load here, since cancelling a loss acts on exactly those.
    o.refuseLost = false;
    o.statistics = false;
    o.searchHint = QStringLiteral("模糊查找");
    o.replacedHistoryTitle = QStringLiteral("全部挂失历史记录");
    return o;
}

// The replacement also checks a picked card and offers the whole history.
PanelOptions replacementOptions()
{
    PanelOptions o = cardOptions();
    // Picking a card that was already replaced is checked at once, and the operator is offered the
    // replacement history instead.
    o.replacedCheckOnPick = true;
    o.hideListOnReplacedPick = true;
    o.replacedQuestion = QStringLiteral("此卡已经更换，不能使用,需要打开更换记录吗？");
    return o;
}

} // namespace

// ------------------------------------------------------------ loss report

Tkoutou::Tkoutou(TDM1 &dm, QWidget *parent)
    : PanelWindow(dm, cardOptions(), parent)
{
    setObjectName(QStringLiteral("koutou"));
    setProperty("childPosition", QPoint(200, 0));
    setMinimumSize(900, 360);

    m_lostFlag = new QCheckBox(QStringLiteral("挂失标志"), this);
    m_lostFlag->setObjectName(QStringLiteral("CheckBox1"));
    // Read-only: it mirrors the stored flag of the loaded member, and confirm checks the chosen
    // action against it.
    m_lostFlag->setEnabled(false);
    auto *choice = new QGroupBox(this);
    choice->setObjectName(QStringLiteral("RzRadioGroup1"));
    m_report = new QRadioButton(QStringLiteral("挂失") + QString(10, u' '), choice);
    m_cancel = new QRadioButton(QStringLiteral("取消挂失"), choice);
    auto *choiceRow = new QHBoxLayout(choice);
    choiceRow->addWidget(m_report);
    choiceRow->addWidget(m_cancel);
    // Reporting is the default choice.
    m_report->setChecked(true);
    m_ok = ui::button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_lostFlag);
    bottom->addWidget(ui::redNote(QStringLiteral("请选择"), this));
    bottom->addWidget(choice);
    bottom->addStretch();
    bottom->addWidget(m_ok);
    bottom->addWidget(quit);
    layOutAround(ui::heading(QStringLiteral("会员卡挂失及取消挂失"), this, QStringLiteral("blue")), bottom);

    connect(m_ok, &QPushButton::clicked, this, &Tkoutou::confirm);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    connect(m_panel, &MemberPanel::memberLoaded, this, [this] {
        // The flag is taken as read at load time; the steps check the stored flag again when they
        // run.
        m_lostFlag->setChecked(m_panel->member().lost);
        setReady(true);
        m_ok->setFocus();
    });
    // Only the member looked up or picked may be acted on.
    connect(m_panel, &MemberPanel::cleared, this, [this] {
        m_lostFlag->setChecked(false);
        setReady(false);
    });
    // Editing the card number makes the loaded member stale until the next lookup.
    connect(m_panel, &MemberPanel::cardEdited, this, [this] { setReady(false); });
    setReady(false); // until a lookup or a pick
}

void Tkoutou::setReady(bool ready)
{
    m_ok->setEnabled(ready);
}

void Tkoutou::confirm()
{
    const bool report = m_report->isChecked();
    // A mismatch with the flag shown is refused without touching the database, and OK stays
    // disabled until the card is looked up again.
    if (report && m_lostFlag->isChecked()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("此卡号已经挂失！"));
        setReady(false);
        return;
    }
    if (!report && !m_lostFlag->isChecked()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("此卡号还没有挂失！"));
        setReady(false);
        return;
    }
    // Even with OK enabled, the panel may have lost its member, so this is checked before reading
    // the card.
    if (!m_panel->hasMember()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请将卡号填写完整！"));
        return;
    }
    const QString card = m_panel->member().card;
    // The name is taken as shown in the panel's Edit3 box and goes into the report row.
    const QString name = m_panel->findChild<QLineEdit *>(QStringLiteral("Edit3"))->text();
    TDM1 &dm = m_dm;
    // The transaction starts only here, so the steps see the member as stored at this moment, not
    // as it was when loaded.
    const bool done = ui::runTransaction(this, dm.ADOConnection1, [&] {
        if (report)
            reportLossSteps(dm, card, name, now());
        else
            cancelLossSteps(dm, card, now());
    });
    if (!done)
        return;
    ui::information(this, QStringLiteral("提示"), report ? QStringLiteral("挂失成功！") : QStringLiteral("取消挂失成功！"));
    // A full clear makes the operator look up the next card from the start.
    m_panel->fullClear();
    setReady(false);
}

// ------------------------------------------------------------ replacement

Tguashi::Tguashi(TDM1 &dm, QWidget *parent)
    : PanelWindow(dm, replacementOptions(), parent)
{
    setObjectName(QStringLiteral("guashi"));
    setProperty("childPosition", QPoint(250, 0));
    setMinimumSize(900, 360);

    m_newCard = ui::lineEdit("Edit12", this);
    m_ok = ui::button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);
    auto *all = ui::button(QStringLiteral("全部更换记录"), "BitBtn4", this);

    auto *bottom = new QHBoxLayout;
    ui::addLabelled(bottom, QStringLiteral("新卡号"), m_newCard);
    bottom->addStretch();
    bottom->addWidget(all);
    bottom->addWidget(m_ok);
    bottom->addWidget(quit);
    layOutAround(ui::heading(QStringLiteral("会员卡更换"), this, QStringLiteral("blue")), bottom);

    // Pressing Enter in the new-card box moves focus to OK only while OK is enabled.
    ui::onEnter(m_newCard, [this] {
        if (m_ok->isEnabled())
            m_ok->setFocus();
    });
    connect(m_ok, &QPushButton::clicked, this, &Tguashi::confirm);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    connect(all, &QPushButton::clicked, this, [this] {
        ui::guard(this, [this] {
            // ADOQuery9 is filled with every replacement row before the history window opens.
            TDM1::select(m_dm.ADOQuery9, QStringLiteral("select * from 挂失记录 "));
            ui::openWindow(QStringLiteral("Tguashilishi"), QStringLiteral("全部会员卡更换历史记录"));
        });
    });
    connect(m_panel, &MemberPanel::memberLoaded, this, [this] {
        setReady(true);
        m_newCard->setFocus();
    });
    // Only the member looked up or picked may be renumbered.
    connect(m_panel, &MemberPanel::cleared, this, [this] {
        m_newCard->clear();
        setReady(false);
    });
    connect(m_panel, &MemberPanel::cardEdited, this, [this] { setReady(false); });
    setReady(false); // until a lookup or a pick
}

void Tguashi::setReady(bool ready)
{
    m_newCard->setEnabled(ready);
    m_ok->setEnabled(ready);
}

void Tguashi::confirm()
{
    // Without a loaded member, nothing happens and no message is shown.
    if (!m_panel->hasMember())
        return;
    const QString newCard = m_newCard->text();
    if (newCard.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("请输入新卡号！"));
        return;
    }
    TDM1 &dm = m_dm;
    QString refusal;
    // A quick check outside any transaction gives an early answer; replaceCardSteps repeats it
    // inside. When guard returns false, the check itself failed and confirm stops.
    if (!ui::guard(this, [&] { refusal = newCardRefusal(dm, newCard); }))
        return;
    if (!refusal.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), refusal);
        // A held number is cleared from the box; a retired one stays to be seen.
        if (refusal == u"选定的新卡号已经存在！")
            m_newCard->clear();
        return;
    }
    const QString oldCard = m_panel->member().card;
    // The name comes from the panel as shown and is stored in the replacement row.
    const QString name = m_panel->findChild<QLineEdit *>(QStringLiteral("Edit3"))->text();
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { replaceCardSteps(dm, oldCard, newCard, name, now()); }))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("会员卡更换、补发新卡成功!"));
    m_panel->fullClear();
    // After a replacement the member list is hidden and focus returns to the card box, ready for
    // the next lookup.
    m_panel->memberList()->hide();
    setReady(false);
    m_panel->cardEdit()->setFocus();
}

} // namespace cards
