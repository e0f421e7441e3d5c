#include "points/posting.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "points/ledger.h"

#include <cmath>

using core::q;
using core::qNumber;
using core::TDM1;

namespace points {

namespace {

// The statements of the checks and of the card change, each written once so
// that an announced read and the read itself are the same text.
QString switchStatement()
{
    return QStringLiteral("select 自动变卡 from 自动变卡");
}

QString categoriesStatement()
{
    return QStringLiteral("select * from 卡类别 order by 自动变卡下限 asc");
}

QString memberCheckStatement(const QString &card)
{
    return QStringLiteral("select 会员卡号,积分,口头挂失标志 from 会员卡信息 where 会员卡号=") + q(card);
}

} // namespace

void autoCardChange(TDM1 &dm, const QString &card, double points)
{
    TDM1::select(dm.ADOall, switchStatement());
    if (dm.ADOall.asString(QStringLiteral("自动变卡")) != QStringLiteral("是"))
        return;
    TDM1::select(dm.ADOall, categoriesStatement());
    QString target;
    bool found = false;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        // A category without a threshold takes no part in the automatic change.
        const QVariant threshold = dm.ADOall.value(QStringLiteral("自动变卡下限"));
        if (core::Query::toText(threshold).trimmed().isEmpty())
            continue;
        if (!(core::Query::toFloat(threshold) > points)) {
            target = dm.ADOall.asString(QStringLiteral("卡类别"));
            found = true;
        }
    }
    // Writing every qualifying category in turn ends in the last one: write that one.
    if (found)
        TDM1::execute(dm.ADO123, QStringLiteral("update 会员卡信息 set 卡类别=") + q(target)
                                     + QStringLiteral(" where 会员卡号=") + q(card));
}

double storedPoints(TDM1 &dm, const QString &card)
{
    TDM1::select(dm.ADOall, QStringLiteral("select 积分 from 会员卡信息 where 会员卡号=") + q(card));
    return dm.ADOall.asFloat(QStringLiteral("积分"));
}

namespace {

QString reasonOf(const PointPosting &p)
{
    switch (p.kind) {
    case PostingKind::Purchase: return QStringLiteral("购物消费");
    case PostingKind::Return: return QStringLiteral("退货");
    case PostingKind::Exchange: return QStringLiteral("换货");
    case PostingKind::Redemption: return QStringLiteral("积分兑换");
    case PostingKind::OtherCredit: return p.reason;
    }
    return QString();
}

QString actionOf(PostingKind kind)
{
    switch (kind) {
    case PostingKind::Purchase: return QStringLiteral("购买积分");
    case PostingKind::Return: return QStringLiteral("退货减积分");
    case PostingKind::Exchange: return QStringLiteral("换货减积分");
    case PostingKind::Redemption: return QStringLiteral("积分兑换");
    case PostingKind::OtherCredit: return QStringLiteral("其他途径获取积分");
    }
    return {};
}

} // namespace

PostingResult postingSteps(TDM1 &dm, const PointPosting &p)
{
    const bool debit = p.kind == PostingKind::Return || p.kind == PostingKind::Exchange
        || p.kind == PostingKind::Redemption;
    const bool returned = p.kind == PostingKind::Return || p.kind == PostingKind::Exchange;
    const double points = core::textToFloat(p.points);
    const QString date = core::q(core::dateToText(p.when.date()));
    const QString time = core::q(core::timeToText(p.when.time()));
    const QString discountText = p.discount.trimmed();
    const double discount = discountText.isEmpty() ? 100.0 : core::textToFloat(discountText);
    const QString reason = q(reasonOf(p));
    // The kind gives the sign: a negative figure would turn a debit into a credit.
    if (points < 0)
        throw core::Refusal(QStringLiteral("积分不能为负数，不能保存！"));
    if (!p.referrerPoints.trimmed().isEmpty() && core::textToFloat(p.referrerPoints) < 0)
        throw core::Refusal(QStringLiteral("引荐积分不能为负数，不能保存！"));
    // Likewise for the lines: a return negates them itself. "-0" counts as
    // negative, or the stored text would read as a return's line.
    if (p.kind == PostingKind::Purchase || returned) {
        for (const SaleLine &line : p.lines) {
            if (std::signbit(core::textToFloat(line.quantity)))
                throw core::Refusal(QStringLiteral("数量不能为负数，不能保存！"));
            if (std::signbit(core::textToFloat(line.amount)))
                throw core::Refusal(QStringLiteral("金额不能为负数，不能保存！"));
        }
    }

    // The checks and the card change read these; on the server they go
    // together (with the turn, when the frame announced them too).
    const core::ReadAhead ahead(dm.ADOConnection1, postingReads(p));
    // The member may have been deleted or replaced on another counter since it was loaded.
    TDM1::select(dm.ADOall, memberCheckStatement(p.card));
    if (dm.ADOall.asString(QStringLiteral("会员卡号")).isEmpty())
        throw core::DbError(QStringLiteral("此卡号不存在！"));
    // Reported lost on another counter since the lookup: no points move.
    if (dm.ADOall.asBool(QStringLiteral("口头挂失标志")))
        throw core::Refusal(QStringLiteral("此卡已经挂失，不能使用！"));
    // The balance on another counter's screen may be out of date: check the stored one.
    if (p.kind == PostingKind::Redemption && dm.ADOall.asFloat(QStringLiteral("积分")) < points)
        throw core::Refusal(QStringLiteral("兑换积分大于现有积分，不能保存！"));

    PostingResult r;
    r.ledgerNumber = nextLedgerNumber(dm);
    const QString number = q(r.ledgerNumber);

    TDM1::execute(dm.ADOall, (debit ? QStringLiteral("update 会员卡信息 set 积分=积分-")
                                    : QStringLiteral("update 会员卡信息 set 积分=积分+"))
                                 + qNumber(points) + QStringLiteral(" where 会员卡号=") + q(p.card));
    if (p.kind == PostingKind::Purchase && !p.referrerPoints.isEmpty())
        TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 积分=积分+") + qNumber(p.referrerPoints.trimmed())
                                     + QStringLiteral(" where 会员卡号=") + q(p.referrerCard));

    const QString ledgerValues = number + u',' + q(p.card) + u',' + q(p.name) + u','
        + qNumber(debit ? -points : points) + u',' + reason + u',' + date + u',' + time + u',' + q(p.operatorNumber);
    const QString ledgerColumns = QStringLiteral("[编号],[会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间],[经手人]");
    if (returned)
        TDM1::execute(dm.ADOall, QStringLiteral("insert into 流水记录([退/换货说明],") + ledgerColumns
                                     + QStringLiteral(") values (") + q(p.note) + u',' + ledgerValues + u')');
    else if (p.kind == PostingKind::Redemption)
        TDM1::execute(dm.ADOall, QStringLiteral("insert into 流水记录([兑换礼品],") + ledgerColumns
                                     + QStringLiteral(") values (") + q(p.gifts) + u',' + ledgerValues + u')');
    else
        TDM1::execute(dm.ADOall, QStringLiteral("insert into 流水记录(") + ledgerColumns + QStringLiteral(") values (")
                                     + ledgerValues + u')');

    if (p.kind == PostingKind::Purchase || returned) {
        const double sign = returned ? -1.0 : 1.0;
        for (const SaleLine &line : p.lines) {
            const double amount = discount / 100.0 * (sign * core::textToFloat(line.amount));
            // A purchase keeps the quantity as typed; a return stores it negated.
            const QString quantity = returned ? qNumber(-core::textToFloat(line.quantity)) : qNumber(line.quantity);
            QString values = number + u',' + q(p.card) + u',' + q(p.name) + u',' + q(line.product) + u','
                + q(line.unit) + u',' + quantity + u',' + qNumber(amount) + u',' + reason + u',' + date + u','
                + time + u',' + q(p.operatorNumber);
            const QString columns = QStringLiteral(
                "[编号],[会员卡号],[会员姓名],[商品],[单位],[数量],[消费金额],[增减原因],[日期],[时间],[经手人]");
            if (returned)
                TDM1::execute(dm.ADOall, QStringLiteral("insert into 消费记录([退/换货说明],") + columns
                                             + QStringLiteral(") values (") + q(p.note) + u',' + values + u')');
            else
                TDM1::execute(dm.ADOall, QStringLiteral("insert into 消费记录(") + columns
                                             + QStringLiteral(") values (") + values + u')');
        }
    }
    // The card change starts from the stored balance, not the one on screen.
    r.balance = storedPoints(dm, p.card);
    autoCardChange(dm, p.card, r.balance);
    actionlog::append(dm, actionOf(p.kind), p.card,
                      QStringLiteral("单号 ") + r.ledgerNumber + QStringLiteral("，积分 ") + p.points.trimmed()
                          + (p.kind == PostingKind::OtherCredit ? QStringLiteral("，原因 ") + p.reason : QString()));
    return r;
}

QStringList postingReads(const PointPosting &p)
{
    // The card change's two reads come after the writes, but nothing the
    // posting writes is in them.
    return {memberCheckStatement(p.card), largestLedgerNumberStatement(), switchStatement(), categoriesStatement(),
            actionlog::lastEntryStatement()};
}

PostingResult postPoints(TDM1 &dm, const PointPosting &p)
{
    const core::ReadAhead ahead(dm.ADOConnection1, postingReads(p));
    core::Transaction tx(dm.ADOConnection1);
    PostingResult r = postingSteps(dm, p);
    tx.commit();
    return r;
}

} // namespace points
