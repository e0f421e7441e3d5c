/*
 * Runs the member-editing dialog: Enter in the card box calls load, which asks lookUpCard for the
 * row and, only on a Found status, copies it into the shared MemberFields boxes and unlocks saving
 * and deleting. setLoaded keeps the states consistent: while a member is shown the card box is
 * read-only, so save and remove act on the number that was loaded. save and remove each run their
 * steps in a transaction on ADOConnection1. A failed transaction leaves the loaded member and the
 * unlocked buttons in place.
 */
#include "members/membereditwindow.h"

#include "members/memberlookup.h"

#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using core::TDM1;

namespace members {

Txiugai::Txiugai(core::TDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_fields(this)
{
    setObjectName(QStringLiteral("xiugai"));
    setWindowTitle(QStringLiteral("修改会员信息"));

    m_fields.layout->addWidget(ui::redNote(QStringLiteral("直接刷卡或输入卡号后回车"), this, 16), 0, 1, 1, 3);
    m_save = ui::button(QStringLiteral("保存"), "BitBtn1", this);
    m_delete = ui::button(QStringLiteral("删除"), "BitBtn2", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    m_fields.layOut(this, {m_save, m_delete, quit});

    const MemberFields &f = m_fields;
    ui::onEnter(f.card, [this] { load(); });
    f.walkParticulars();
    // Enter in the referrer card box skips the referrer name and goes straight to the remark.
    ui::onEnter(f.referrerCard, [remark = f.remark] { remark->setFocus(); });
    ui::onEnter(f.referrerName, nullptr);
    // Focus moves on to Save only while a member is loaded, which is when setLoaded has enabled
    // it.
    ui::onEnter(f.remark, [this] {
        if (m_save->isEnabled())
            m_save->setFocus();
    });

    connect(m_save, &QPushButton::clicked, this, &Txiugai::save);
    connect(m_delete, &QPushButton::clicked, this, &Txiugai::remove);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    // The dialog starts empty and locked, waiting for a card.
    m_fields.clear();
    setLoaded(false);
    m_fields.card->setFocus();
}

// One switch for the three widgets, so a read-only card box and enabled Save and Delete buttons
// always go together.
void Txiugai::setLoaded(bool loaded)
{
    m_fields.card->setReadOnly(loaded);
    m_save->setEnabled(loaded);
    m_delete->setEnabled(loaded);
}

void Txiugai::load()
{
    // Read before the guard, while the box is still editable text from the user.
    const QString card = m_fields.card->text();
    MemberFields &f = m_fields;
    ui::guard(this, [&] {
        const LookupResult r = lookUpCard(m_dm, card);
        // The three refusals return without touching the boxes or calling setLoaded, so nothing is
        // unlocked for a refused card.
        switch (r.status) {
        case CardStatus::Replaced:
            ui::prompts().message(this, ui::Icon::Question, QStringLiteral("系统提示"),
                                  QStringLiteral("此卡已经挂失，不能使用！"), ui::Ok);
            return;
        case CardStatus::Unknown:
            ui::error(this, QStringLiteral("提示！"), QStringLiteral("此卡号不存在！"));
            return;
        case CardStatus::Lost:
            ui::prompts().message(this, ui::Icon::Question, QStringLiteral("系统提示"),
                                  QStringLiteral("此卡已经口头挂失，不能使用!"), ui::Ok);
            return;
        case CardStatus::Found:
            break;
        }
        // Filled in order: a stored date that is no date stops here with the
        // boxes before it filled and nothing unlocked.
        const MemberRecord &m = r.member;
        // The number as stored: saving and deleting act on that member,
        // whatever the case the number was typed in.
        f.card->setText(m.card);
        f.name->setText(m.name);
        f.setSex(m.sex);
        f.postcode->setText(m.postcode);
        f.birthday->setDate(storedDate(m.birthday));
        f.address->setText(m.address);
        f.phone->setText(m.phone);
        f.mobile->setText(m.mobile);
        f.startDate->setDate(storedDate(m.startDate));
        f.referrerCard->setText(m.referrerCard);
        f.referrerName->setText(m.referrerName);
        f.remark->setText(m.remark);
        // Unlocked only after every box is filled.
        setLoaded(true);
        // The card box is now read-only, so the cursor goes to the first editable particular.
        f.name->setFocus();
    });
}

void Txiugai::save()
{
    TDM1 &dm = m_dm;
    // The entry is taken from the boxes before the transaction starts, so updateSteps works on a
    // fixed snapshot.
    const MemberEntry m = m_fields.entry();
    // On failure the member stays loaded, so the user can correct the boxes and save again.
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { updateSteps(dm, m); }))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("修改成功！"));
    // After a save the boxes are cleared and locked, ready for the next card.
    m_fields.clear();
    setLoaded(false);
    m_fields.card->setFocus();
}

void Txiugai::remove()
{
    // Cancel leaves the dialog exactly as it was.
    if (!ui::askOkCancel(this, QStringLiteral("提示"), QStringLiteral("确实要删除该会员？该操作不可恢复！请谨慎操作！")))
        return;
    // The read-only box still holds the stored number set by load.
    const QString card = m_fields.card->text();
    TDM1 &dm = m_dm;
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { deleteSteps(dm, card); }))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("删除成功！"));
    // Only the lock is reset: the deleted member's particulars stay visible in the boxes until the
    // next load.
    setLoaded(false);
    m_fields.card->setFocus();
}

} // namespace members
