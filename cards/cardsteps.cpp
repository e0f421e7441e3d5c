/*
 * Carries out the database steps behind the card windows: reporting a card lost, cancelling that
 * report, and moving a member to a new card number. Each step writes a guarded update whose where
 * clause matches only while the member is still in the expected state. It then checks the
 * changed-row count and throws core::Refusal when nothing changed, so the caller's transaction
 * rolls back everything. Statements run through dm.ADOall with values quoted by core::q, and each
 * step appends an action-log entry. A replacement also hands the stored value and the visit
 * packages to their own modules, so they follow the new number.
 */
#include "cards/cardsteps.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "packages/packages.h"
#include "storedvalue/storedvalue.h"

using core::q;
using core::TDM1;

namespace cards {

namespace {

// The date and time of the action in the program's text formats; every row an action writes takes
// the same moment from `a`.
QString dateText(const CardAction &a)
{
    return core::dateToText(a.when.date());
}

QString timeText(const CardAction &a)
{
    return core::timeToText(a.when.time());
}

// Reports on the last write on the connection, so it must be called right after the statement it
// checks.
bool changedNothing(TDM1 &dm)
{
    return dm.ADOConnection1.changes() == 0;
}

// Compares the count as text with "0". It is used only after a write changed nothing, to tell a
// missing card from one in the wrong state.
bool memberExists(TDM1 &dm, const QString &card)
{
    return dm.scalar(QStringLiteral("select count(*) from 会员卡信息 where 会员卡号=") + q(card)) != QLatin1String("0");
}

// Stamps the cancel date, time and operator on each report of the card that has none of the three
// yet. Reports already closed keep their stamps.
void closeOpenReports(TDM1 &dm, const QString &card, const CardAction &a)
{
    TDM1::execute(dm.ADOall, QStringLiteral("update 口头挂失记录 set 取消挂失日期=") + q(dateText(a))
                                 + QStringLiteral(",取消挂失时间=") + q(timeText(a)) + QStringLiteral(",取消挂失经手人=")
                                 + q(a.operatorNumber) + QStringLiteral(" where (会员卡号=") + q(card)
                                 + QStringLiteral("and 取消挂失日期 is null and 取消挂失时间 is null and 取消挂失经手人 is null)"));
}

} // namespace

void reportLossSteps(TDM1 &dm, const QString &card, const QString &name, const CardAction &a)
{
    // A null flag counts as clear, so a member whose flag was never set can still be reported.
    TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 口头挂失标志=true where 会员卡号=") + q(card)
                                 + QStringLiteral(" and (口头挂失标志=false or 口头挂失标志 is null)"));
    // No changed row means the card is either already flagged or absent. The count query tells
    // which, and the refusal comes before any report row is written.
    if (changedNothing(dm))
        throw core::Refusal(memberExists(dm, card) ? QStringLiteral("此卡号已经挂失！") : QStringLiteral("此卡号不存在！"));
    TDM1::execute(dm.ADOall, QStringLiteral("insert into 口头挂失记录([会员卡号],[会员姓名],[口头挂失日期],[口头挂失时间],[挂失经手人]) values (")
                                 + q(card) + u',' + q(name) + u',' + q(dateText(a)) + u',' + q(timeText(a)) + u','
                                 + q(a.operatorNumber) + u')');
    actionlog::append(dm, QStringLiteral("会员卡挂失"), card);
}

void cancelLossSteps(TDM1 &dm, const QString &card, const CardAction &a)
{
    TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 口头挂失标志=false where 会员卡号=") + q(card)
                                 + QStringLiteral(" and 口头挂失标志=true"));
    if (changedNothing(dm))
        throw core::Refusal(memberExists(dm, card) ? QStringLiteral("此卡号还没有挂失！") : QStringLiteral("此卡号不存在！"));
    // Reports close only after the flag has really been cleared, so a refused cancel leaves them
    // open.
    closeOpenReports(dm, card, a);
    actionlog::append(dm, QStringLiteral("取消挂失"), card);
}

// The retired-number check comes first: a number recorded as an old card is refused even if no
// member holds it now.
QString newCardRefusal(TDM1 &dm, const QString &newCard)
{
    if (!dm.scalar(QStringLiteral("select 旧卡号 from 挂失记录 where 旧卡号 =") + q(newCard)).isEmpty())
        return QStringLiteral("此新卡号已经被更换，不能使用！");
    if (memberExists(dm, newCard))
        return QStringLiteral("选定的新卡号已经存在！");
    return {};
}

void replaceCardSteps(TDM1 &dm, const QString &oldCard, const QString &newCard, const QString &name,
                      const CardAction &a)
{
    // Checked again here: another counter may have taken the number since.
    const QString refusal = newCardRefusal(dm, newCard);
    if (!refusal.isEmpty())
        throw core::Refusal(refusal);
    // The balance as stored now, not as a screen showed it some time ago.
    TDM1::select(dm.ADOall, QStringLiteral("select 积分 from 会员卡信息 where 会员卡号=") + q(oldCard));
    // No row means the old card was renumbered or removed after the window loaded it.
    if (dm.ADOall.recordCount() == 0)
        throw core::Refusal(QStringLiteral("此卡号不存在！"));
    // Kept as text: an empty value becomes NULL in the history row, and any other value goes
    // through core::qNumber.
    const QString points = dm.ADOall.asString(QStringLiteral("积分"));
    bool none = false;
    try {
        TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 口头挂失标志=false,会员卡号=") + q(newCard)
                                     + QStringLiteral(" where 会员卡号=") + q(oldCard));
        // Asked here: on the server the update goes out with this question,
        // and its failure must meet the catch below.
        none = changedNothing(dm);
    } catch (const core::DbError &e) {
        // A unique-constraint failure means another counter took newCard between the check above
        // and this update. Any other failure is rethrown unchanged.
        if (QString::fromUtf8(e.what()).contains(QLatin1String("UNIQUE")))
            throw core::Refusal(QStringLiteral("选定的新卡号已经存在！"));
        throw;
    }
    // The update met no row: the old number vanished after the points were read.
    if (none)
        throw core::Refusal(QStringLiteral("此卡号不存在！"));
    // The ledger and consumption rows move to the new number, so the member's history stays with
    // it.
    TDM1::execute(dm.ADOall, QStringLiteral("update 流水记录 set 会员卡号=") + q(newCard) + QStringLiteral(" where 会员卡号=") + q(oldCard));
    TDM1::execute(dm.ADOall, QStringLiteral("update 消费记录 set 会员卡号=") + q(newCard) + QStringLiteral(" where 会员卡号=") + q(oldCard));
    TDM1::execute(dm.ADOall, QStringLiteral("insert into 挂失记录([旧卡号],[新卡号],[会员姓名],[原有积分],[日期],[时间],[经手人]) values (")
                                 + q(oldCard) + u',' + q(newCard) + u',' + q(name) + u','
                                 + (points.isEmpty() ? QStringLiteral("NULL") : core::qNumber(points)) + u','
                                 + q(dateText(a)) + u',' + q(timeText(a)) + u',' + q(a.operatorNumber) + u')');
    // Open reports are closed under the old number, where they were filed.
    closeOpenReports(dm, oldCard, a);
    // The log names the old card as the subject and records the new number and the points in the
    // detail.
    actionlog::append(dm, QStringLiteral("会员卡更换"), oldCard, QStringLiteral("新卡号 ") + newCard + QStringLiteral("，积分 ") + points);
    // The stored value moves by rows of its own (转出, 转入): its ledger is
    // never rewritten.
    storedvalue::transferSteps(dm, oldCard, newCard, name, storedvalue::Stamp{a.operatorNumber, a.when});
    // So do the visit packages.
    packages::transferSteps(dm, oldCard, newCard, storedvalue::Stamp{a.operatorNumber, a.when});
}

} // namespace cards
