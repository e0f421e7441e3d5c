/*
 * Resolves a card number to a member for the windows that take one. Its reads run in a fixed order
 * on the single ADOall query, so each select replaces the row before it. The replaced-card check
 * runs first and can end the lookup as Replaced. The member row then decides Unknown or, with
 * refuseLost, Lost. Only a Found member gets its record filled, followed by the statistics and
 * discount reads. LookupSteps switches each stage on or off. The independent statements are handed
 * to ReadAhead up front, while the discount statement needs the category just read and is built
 * last.
 */
#include "members/memberlookup.h"

#include "core/sqlquote.h"
#include "core/tdm1.h"

using core::q;
using core::TDM1;

namespace members {

LookupResult lookUpCard(TDM1 &dm, const QString &card, const LookupSteps &steps)
{
    LookupResult r;
    // Every read lands on this one query, so each result is copied out before the next select
    // replaces it.
    core::Query &row = dm.ADOall;
    // The statements are built once as text, so ReadAhead and the selects below get identical
    // strings.
    const QString replaced = QStringLiteral("select 旧卡号 from 挂失记录 where 旧卡号 =") + q(card);
    // The balance comes with the member row: one statement less at the counter.
    const QString member = steps.balance ? QStringLiteral("select *, (select 余额 from 储值余额 where 会员卡号 =%1) as 储值余额 "
                                                          "from 会员卡信息 where 会员卡号 =%1")
                                               .arg(q(card))
                                         : QStringLiteral("select * from 会员卡信息 where 会员卡号 =") + q(card);
    const QString purchases = QStringLiteral("select count(*) as 次数 from 流水记录 where 会员卡号 =") + q(card)
        + QStringLiteral(" and 增减原因='购物消费'");
    // sum over no rows gives an empty value, which is turned into "0" further down.
    const QString total = QStringLiteral("select sum(消费金额)as zongjine from 消费记录 where 会员卡号 =") + q(card);
    // Only the discount needs what another read found: on the server the
    // rest goes in one round trip.
    QStringList first;
    if (steps.replacedCheck)
        first << replaced;
    first << member;
    if (steps.statistics)
        first << purchases << total;
    const core::ReadAhead ahead(dm.ADOConnection1, first);
    if (steps.replacedCheck) {
        TDM1::select(row, replaced);
        // An empty old number means no replacement row matched.
        if (!row.asString(QStringLiteral("旧卡号")).isEmpty()) {
            r.status = CardStatus::Replaced;
            return r;
        }
    }
    TDM1::select(row, member);
    // No member row leaves the card column empty.
    if (row.asString(QStringLiteral("会员卡号")).isEmpty()) {
        r.status = CardStatus::Unknown;
        return r;
    }
    // The flag is read before the refusal, so with refuseLost off a lost member is still Found and
    // carries lost in the record.
    const bool lost = row.asBool(QStringLiteral("口头挂失标志"));
    if (lost && steps.refuseLost) {
        r.status = CardStatus::Lost;
        return r;
    }
    MemberRecord &m = r.member;
    m.lost = lost;
    // Taken from the row rather than the argument, so the stored spelling of the number is the one
    // returned.
    m.card = row.asString(QStringLiteral("会员卡号"));
    m.category = row.asString(QStringLiteral("卡类别"));
    m.name = row.asString(QStringLiteral("会员姓名"));
    m.sex = row.asString(QStringLiteral("性别"));
    m.postcode = row.asString(QStringLiteral("邮编"));
    m.idNumber = row.asString(QStringLiteral("身份证号"));
    m.birthday = row.asString(QStringLiteral("会员生日"));
    m.address = row.asString(QStringLiteral("地址"));
    m.phone = row.asString(QStringLiteral("固定电话"));
    m.mobile = row.asString(QStringLiteral("手机"));
    m.points = row.asString(QStringLiteral("积分"));
    m.startDate = row.asString(QStringLiteral("起用日期"));
    m.referrerCard = row.asString(QStringLiteral("引荐人卡号"));
    m.referrerName = row.asString(QStringLiteral("引荐人姓名"));
    m.remark = row.asString(QStringLiteral("备注"));
    if (steps.balance)
        r.balanceFen = row.asString(QStringLiteral("储值余额")).toLongLong();
    r.status = CardStatus::Found;

    if (steps.statistics) {
        TDM1::select(row, purchases);
        r.purchases = row.asString(QStringLiteral("次数"));
        TDM1::select(row, total);
        r.total = row.asString(QStringLiteral("zongjine"));
        if (r.total.isEmpty())
            r.total = QStringLiteral("0");
    }
    if (steps.discount) {
        // Uses the category just read from the member row, which is why this statement cannot go
        // into ReadAhead.
        TDM1::select(row, QStringLiteral("select 折扣 from 卡类别 where 卡类别 =") + q(m.category));
        r.discount = row.asString(QStringLiteral("折扣"));
    }
    return r;
}

} // namespace members
