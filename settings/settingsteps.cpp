/*
 * Each function writes one settings row through ADOall and then appends an action-log entry.
 * changes() on ADOConnection1 tells whether the preceding update reached a row.
 */
#include "settings/settingsteps.h"

#include "actionlog/actionlog.h"
#include "core/database.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

using core::q;
using core::TDM1;

namespace settings {

void referralCreditSteps(TDM1 &dm, const QString &value)
{
    TDM1::execute(dm.ADOall, QStringLiteral("update 引荐积分 set 引荐积分=") + q(value));
    // When the update changed no row, the row is inserted with the same value.
    if (dm.ADOConnection1.changes() == 0)
        TDM1::execute(dm.ADOall, QStringLiteral("insert into 引荐积分([引荐积分]) values (") + q(value) + u')');
    actionlog::append(dm, QStringLiteral("修改设置"), QStringLiteral("引荐积分"), value);
}

void autoCardChangeSteps(TDM1 &dm, bool on)
{
    TDM1::execute(dm.ADOall, on ? QStringLiteral("update 自动变卡 set 自动变卡='是'")
                                : QStringLiteral("update 自动变卡 set 自动变卡='否'"));
    // Unlike the referral value, no row is created here. The throw carries the message out to the
    // caller's transaction instead.
    if (dm.ADOConnection1.changes() == 0)
        throw core::Refusal(QStringLiteral("自动变卡设置不存在，没有保存！"));
    actionlog::append(dm, QStringLiteral("修改设置"), QStringLiteral("自动变卡"), on ? QStringLiteral("是") : QStringLiteral("否"));
}

void receiptRowSteps(TDM1 &dm, const QString &store, const QString &footer)
{
    // There is no where clause, so every row of 小票 gets the same store and footer.
    TDM1::execute(dm.ADOall, QStringLiteral("update 小票 set 店铺=") + q(store) + QStringLiteral(",票尾=") + q(footer));
    actionlog::append(dm, QStringLiteral("修改设置"), QStringLiteral("店铺设置"), QStringLiteral("店铺名称：") + store);
}

} // namespace settings
