/*
 * Shared base for the point windows: it builds the ledger-number caption and label, keeps that
 * number current, lays the window out around the member panel, and posts points for the loaded
 * member in one transaction. firstShown shows the next number. When the window sits in an MDI
 * sub-window, it reads the number again each time that frame is about to activate. postForMember
 * fills the card, name, operator and time from the loaded member. It then hands the posting steps
 * and their announced reads to ui::runTransaction.
 */
#include "points/pointwindowbase.h"

#include "core/session.h"
#include "core/tdm1.h"
#include "points/ledger.h"
#include "widgets/prompts.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QMdiSubWindow>

using core::TDM1;

namespace points {

QLabel *ledgerNumberLabel(QWidget *parent, QBoxLayout *into, bool shown)
{
    auto *caption = new QLabel(QStringLiteral("单据编号："), parent);
    caption->setObjectName(QStringLiteral("Label21"));
    auto *number = new QLabel(parent);
    number->setObjectName(QStringLiteral("Label22"));
    // Both labels are built even when hidden, so the caller always gets a label to write into and
    // read back; the redemption window passes false.
    caption->setVisible(shown);
    number->setVisible(shown);
    into->addStretch();
    into->addWidget(caption);
    into->addWidget(number);
    return number;
}

PointWindowBase::PointWindowBase(TDM1 &dm, const members::PanelOptions &options, QWidget *parent)
    : PanelWindow(dm, options, parent)
{
}

void PointWindowBase::firstShown()
{
    showNextLedgerNumber();
    // Another window may have posted since: the number is read again
    // whenever this window comes to the front.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        connect(frame, &QMdiSubWindow::aboutToActivate, this, [this] {
            ui::guardActivation(this, [this] { m_ledgerNumber->setText(nextLedgerNumber(m_dm)); });
        });
}

void PointWindowBase::showNextLedgerNumber()
{
    ui::guard(this, [this] { m_ledgerNumber->setText(nextLedgerNumber(m_dm)); });
}

void PointWindowBase::layOut(QLayout *top, QWidget *lines, QWidget *pickList, QLayout *bottom)
{
    auto *body = new QHBoxLayout;
    body->addWidget(lines, 1);
    body->addWidget(pickList);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_panel);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
}

QString PointWindowBase::shownLedgerNumber() const
{
    return m_ledgerNumber->text();
}

bool PointWindowBase::postForMember(PointPosting &p, PostingResult *result,
                                    const std::function<void(const PostingResult &)> &alsoSteps)
{
    const members::LoadedMember &member = m_panel->member();
    p.card = member.card;
    p.name = member.name;
    p.operatorNumber = core::loggedInOperator();
    p.when = QDateTime::currentDateTime();
    // The lambda captures by reference, so p and result must outlive this call; postingReads(p)
    // goes along so the frame can announce those reads before the transaction begins.
    return ui::runTransaction(
        this, m_dm.ADOConnection1,
        [&] {
            *result = postingSteps(m_dm, p);
            // An empty function is skipped, so the default argument posts only the points
            // themselves.
            if (alsoSteps)
                alsoSteps(*result);
        },
        postingReads(p));
}

} // namespace points
