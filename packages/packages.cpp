/*
 * Keeps member visit packages: a catalogue in 套餐项目, bought packages in 会员套餐, and an append-only
 * ledger 套餐流水 whose signed 次数 per package should add up to the package's 剩余次数. Each *Steps
 * function reads the package as stored through `current`, checks it, and appends a ledger row
 * through `append`. It then sets the visits left and status with `setLeft`, and logs the action.
 * Every check throws Refusal before that function's first write. Selects go through the shared
 * query dm.ADOall and writes through dm.ADO123, so each select replaces whatever row ADOall held.
 * `booksOff` re-adds the ledger to find packages that disagree.
 */
#include "packages/packages.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "points/pointmath.h"
#include "points/posting.h"

#include <QRegularExpression>
#include <map>

using core::q;
using core::Refusal;
using core::TDM1;

namespace packages {

// The texts are what 套餐流水.类别 stores, and totalsByKind and reminderStatement ('购买','消费') match rows
// by them, so changing one orphans existing rows. The trailing empty return covers a value outside
// the enumeration.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Sale: return QStringLiteral("购买");
    case Kind::Visit: return QStringLiteral("消费");
    case Kind::Refund: return QStringLiteral("退款");
    case Kind::TransferIn: return QStringLiteral("转入");
    case Kind::TransferOut: return QStringLiteral("转出");
    case Kind::Adjustment: return QStringLiteral("调整");
    }
    return {};
}

// The pattern admits 1 to 9 digits only, so toInt cannot overflow int (at most 999999999) and
// signs, spaces inside or decimals are rejected. For example, "-3" gives the negative message, "0"
// the must-be-above-zero one, and "10000" with max 9999 the limit one.
std::optional<int> parseCount(const QString &typed, int max, QString *error)
{
    const QString text = typed.trimmed();
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    QString message;
    std::optional<int> count;
    if (text.isEmpty())
        message = QStringLiteral("请输入次数！");
    else if (!whole.match(text).hasMatch())
        message = text.startsWith(u'-') ? QStringLiteral("次数不能为负数！")
                                        : QStringLiteral("%1 不是有效的次数！").arg(core::quoteForMessage(text));
    else if (text.toInt() == 0)
        message = QStringLiteral("次数必须大于0！");
    else if (text.toInt() > max)
        message = QStringLiteral("次数不能超过%1！").arg(max);
    else
        count = text.toInt();
    // The message is always written, empty on success, so a caller reusing one QString never sees
    // a stale error.
    if (error)
        *error = message;
    return count;
}

// Fields are checked in form order and only the first failure is returned. Visits must be 1 to
// kMaxVisits, price a non-negative amount up to storedvalue::kMaxTopUp, valid days empty or 1 to
// 36500, and on-sale empty, 是 or 否.
QString checkItem(const QString &name, const QString &visits, const QString &price, const QString &validDays,
                  const QString &onSale)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("请输入套餐名称！");
    QString error;
    if (!parseCount(visits, kMaxVisits, &error))
        return error;
    if (price.trimmed().isEmpty())
        return QStringLiteral("请输入价格！");
    // roundedFen gives no value for text that is not an amount, which the same message covers as a
    // negative one.
    if (const std::optional<Fen> fen = storedvalue::roundedFen(price); !fen || *fen < 0)
        return QStringLiteral("价格 %1 不是有效的金额！").arg(core::quoteForMessage(price.trimmed()));
    else if (*fen > storedvalue::kMaxTopUp)
        return QStringLiteral("价格不能超过%1元！").arg(storedvalue::formatFen(storedvalue::kMaxTopUp));
    // Empty days means the package never expires, so only a typed value is range-checked; the
    // error gets the field's label in front.
    if (!validDays.trimmed().isEmpty() && !parseCount(validDays, 36500, &error))
        return QStringLiteral("有效天数：") + error;
    // Empty is on sale, as a new row starts.
    const QString sale = onSale.trimmed();
    if (!sale.isEmpty() && sale != u"是" && sale != u"否")
        return QStringLiteral("在售请填“是”或“否”！");
    return {};
}

namespace {

// Stored in 会员套餐.状态; a package whose status is exactly this text reads as refunded.
const QString kRefunded = QStringLiteral("已退款");
// reminderStatement writes this same text as a literal ('有效') in its SQL, so the two must stay
// equal.
const QString kOpen = QStringLiteral("有效");

// toLongLong yields 0 for blank or non-numeric text, so a null max() or empty column reads as 0.
qint64 wholeOf(const QString &stored)
{
    return stored.trimmed().toLongLong();
}

QString largestNumberStatement(const QString &table, const QString &column)
{
    return QStringLiteral("select max(%1) as 最大编号 from %2").arg(column, table);
}

// Takes the column's maximum plus one, zero-padded to ten digits: a max of "0000000041" gives
// "0000000042", an empty table (null max, read as 0) gives "0000000001". The padding keeps text
// order equal to number order, which the ordered queries rely on. The number is only unique while
// no other writer inserts between this read and the insert, hence its use inside the caller's
// write transaction.
QString nextNumber(TDM1 &dm, const QString &table, const QString &column)
{
    TDM1::select(dm.ADOall, largestNumberStatement(table, column));
    const qint64 last = wholeOf(dm.ADOall.asString(QStringLiteral("最大编号")));
    return QStringLiteral("%1").arg(last + 1, 10, 10, QLatin1Char('0'));
}

// Reads the row the query stands on. A blank 到期日期 (what a sale without expiry stores) parses to an
// invalid QDate, which Package treats as never expiring.
Package readPackage(const core::Query &r)
{
    Package p;
    p.number = r.asString(QStringLiteral("套餐单号"));
    p.card = r.asString(QStringLiteral("会员卡号"));
    p.memberName = r.asString(QStringLiteral("会员姓名"));
    p.name = r.asString(QStringLiteral("套餐名称"));
    p.service = r.asString(QStringLiteral("服务项目"));
    p.total = int(wholeOf(r.asString(QStringLiteral("总次数"))));
    p.left = int(wholeOf(r.asString(QStringLiteral("剩余次数"))));
    p.price = wholeOf(r.asString(QStringLiteral("价格")));
    p.boughtOn = QDate::fromString(r.asString(QStringLiteral("购买日期")), QLatin1String(core::kShortDateFormat));
    p.expiresOn = QDate::fromString(r.asString(QStringLiteral("到期日期")), QLatin1String(core::kShortDateFormat));
    p.refunded = r.asString(QStringLiteral("状态")) == kRefunded;
    return p;
}

// The member must be on file; a card reported lost cannot buy or use.
void checkCard(TDM1 &dm, const QString &card)
{
    // Overwrites ADOall; callers copy what they still need from it first.
    TDM1::select(dm.ADOall, QStringLiteral("select 口头挂失标志 from 会员卡信息 where 会员卡号=") + q(card));
    if (dm.ADOall.recordCount() == 0)
        throw Refusal(QStringLiteral("此卡号不存在！"));
    if (dm.ADOall.asBool(QStringLiteral("口头挂失标志")))
        throw Refusal(QStringLiteral("此卡已经挂失，不能使用！"));
}

// The package as stored now, inside the writer's turn.
Package current(TDM1 &dm, const QString &number)
{
    // Goes through package(), which also replaces ADOall's row.
    const std::optional<Package> p = package(dm, number);
    if (!p)
        throw Refusal(QStringLiteral("此套餐不存在！"));
    return *p;
}

// One ledger row before numbering. Visits and amount are negative for uses, refunds and transfers
// out, so a package's rows add up to its visits left.
struct Row {
    Kind kind;
    int visits; // signed
    Fen amount; // signed
    QString method;
    QString note;
    QString pointsLedgerNumber;
};

// One ledger row of `p` and the visits it leaves. Returns the row's number.
QString append(TDM1 &dm, const Package &p, const QString &card, const Row &r, int leftAfter, const Stamp &s)
{
    // `card` is passed apart from p.card so a transfer can post rows under the old and the new
    // card. `leftAfter` is only a snapshot written into the row's 剩余次数; the package itself is
    // changed by setLeft.
    const QString number = nextNumber(dm, QStringLiteral("套餐流水"), QStringLiteral("编号"));
    TDM1::execute(dm.ADO123,
                  core::fill(QStringLiteral("insert into 套餐流水([编号],[套餐单号],[会员卡号],[会员姓名],[套餐名称],[类别],[次数],"
                                 "[剩余次数],[金额],[支付方式],[日期],[时间],[操作员],[备注],[积分单号]) values "
                                 "(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12,%13,%14,%15)"),
                  {q(number), q(p.number), q(card), q(p.memberName), q(p.name), q(kindName(r.kind)),
                   QString::number(r.visits), QString::number(leftAfter), QString::number(r.amount), q(r.method),
                   q(core::dateToText(s.when.date())), q(core::timeToText(s.when.time())), q(s.operatorNumber),
                   q(r.note), q(r.pointsLedgerNumber)}));
    return number;
}

// Only the open or refunded status is ever stored; 已用完 and 已过期 are derived by Package::status.
void setLeft(TDM1 &dm, const QString &number, int left, const QString &status)
{
    TDM1::execute(dm.ADO123, QStringLiteral("update 会员套餐 set 剩余次数=%1, 状态=%2 where 套餐单号=%3")
                                 .arg(left)
                                 .arg(q(status), q(number)));
}

} // namespace

// Order matters: a refunded package has 0 left after refundSteps, yet reports 已退款, not 已用完; a
// used-up expired one reports 已用完.
QString Package::status(const QDate &today) const
{
    if (refunded)
        return kRefunded;
    if (left <= 0)
        return QStringLiteral("已用完");
    if (expired(today))
        return QStringLiteral("已过期");
    return kOpen;
}

QList<Item> itemsOnSale(TDM1 &dm)
{
    // A null 在售 counts as on sale, as checkItem treats an empty field.
    TDM1::select(dm.ADOall, QStringLiteral("select * from 套餐项目 where 在售 is null or 在售<>'否' order by 套餐名称"));
    QList<Item> out;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        Item i;
        i.id = wholeOf(dm.ADOall.asString(QStringLiteral("编号")));
        i.name = dm.ADOall.asString(QStringLiteral("套餐名称"));
        i.service = dm.ADOall.asString(QStringLiteral("服务项目"));
        i.visits = int(wholeOf(dm.ADOall.asString(QStringLiteral("次数"))));
        i.price = dm.ADOall.asString(QStringLiteral("价格"));
        const QString days = dm.ADOall.asString(QStringLiteral("有效天数")).trimmed();
        // Zero, negative or non-numeric days leave validDays empty, shown as never expiring.
        if (!days.isEmpty() && days.toInt() > 0)
            i.validDays = days.toInt();
        out << i;
    }
    return out;
}

QList<Package> packagesOf(TDM1 &dm, const QString &card)
{
    // Package numbers are zero-padded, so descending text order puts the newest first.
    TDM1::select(dm.ADOall, QStringLiteral("select * from 会员套餐 where 会员卡号=%1 order by 套餐单号 desc").arg(q(card)));
    QList<Package> out;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        out << readPackage(dm.ADOall);
    return out;
}

namespace {

// Shared by package() and visitReads so the read announced ahead is the very statement run.
QString packageStatement(const QString &number)
{
    return QStringLiteral("select * from 会员套餐 where 套餐单号=") + q(number);
}

} // namespace

std::optional<Package> package(TDM1 &dm, const QString &number)
{
    TDM1::select(dm.ADOall, packageStatement(number));
    if (dm.ADOall.recordCount() == 0)
        return std::nullopt;
    return readPackage(dm.ADOall);
}

// Worked: price 88000 fen, 10 visits, 3 left: per visit (176000+10)/20 = 8800, kept 8800×7, back
// 26400. With price 1000 over 3 visits the per-visit 333 leaves 334 for the last one.
Fen refundAmount(Fen price, int total, int left)
{
    if (total <= 0 || left <= 0)
        return 0;
    // Nothing used, so the whole price goes back unrounded.
    if (left >= total)
        return price;
    // Half up, as the fen of every other amount.
    const Fen perVisit = (price * 2 + total) / (Fen(total) * 2);
    // Rounding up can keep more than was paid: price 5 fen over 10 visits rounds 0.5 to 1 per
    // visit, 1 left gives 5−9 = −4, clamped to 0.
    return std::max<Fen>(0, price - perVisit * (total - left));
}

// Order: item checks, card check, pricing, points posting, optional balance spend, package row,
// ledger row, action log. The item's fields are copied out before checkCard reuses ADOall.
Sold saleSteps(TDM1 &dm, const Sale &sale, const Stamp &s)
{
    // Matches the 99 the sale window parses quantity up to.
    if (sale.quantity < 1 || sale.quantity > 99)
        throw Refusal(QStringLiteral("数量必须是1到99的整数！"));
    TDM1::select(dm.ADOall, QStringLiteral("select * from 套餐项目 where 编号=%1").arg(sale.itemId));
    if (dm.ADOall.recordCount() == 0)
        throw Refusal(QStringLiteral("此套餐项目不存在！"));
    // Only an exact 否 after trimming stops a sale; blank or other text sells.
    if (dm.ADOall.asString(QStringLiteral("在售")).trimmed() == u"否")
        throw Refusal(QStringLiteral("此套餐项目已停售！"));
    Package p;
    p.card = sale.card;
    p.memberName = sale.memberName;
    p.name = dm.ADOall.asString(QStringLiteral("套餐名称"));
    p.service = dm.ADOall.asString(QStringLiteral("服务项目"));
    const int visits = int(wholeOf(dm.ADOall.asString(QStringLiteral("次数"))));
    const std::optional<Fen> unitPrice = storedvalue::roundedFen(dm.ADOall.asString(QStringLiteral("价格")));
    // A blank or zero becomes 0, which leaves the package without expiry below.
    const int validDays = int(wholeOf(dm.ADOall.asString(QStringLiteral("有效天数"))));
    if (visits < 1 || !unitPrice || *unitPrice < 0)
        throw Refusal(QStringLiteral("此套餐项目的次数或价格不对，请先在套餐项目设置中改正！"));
    // Multiplied in Fen so 9999 visits times 99 cannot overflow int before the limit check.
    if (Fen(visits) * sale.quantity > kMaxVisits)
        throw Refusal(QStringLiteral("次数不能超过%1！").arg(kMaxVisits));
    checkCard(dm, sale.card);

    // Priced as a purchase: the card's category gives the discount and the ratio.
    TDM1::select(dm.ADOall, QStringLiteral("select 卡类别.折扣 as 折扣, 卡类别.积分比例 as 积分比例 from 会员卡信息, 卡类别 "
                                           "where 会员卡信息.卡类别=卡类别.卡类别 and 会员卡信息.会员卡号=") + q(sale.card));
    const QString discountText = dm.ADOall.asString(QStringLiteral("折扣")).trimmed();
    // A card category without a discount pays full price (100).
    const double percent = discountText.isEmpty() ? 100.0 : core::textToFloat(discountText);
    const double ratio = dm.ADOall.asFloat(QStringLiteral("积分比例"));
    const Fen gross = *unitPrice * sale.quantity;
    // Converted to yuan text and back through roundedFen to round to the fen. Example: 2 sets at
    // 880 yuan, gross 176000 fen, discount 95 gives 1672 yuan, paid 167200 fen.
    const std::optional<Fen> paid = storedvalue::roundedFen(core::floatToText(percent / 100.0 * double(gross) / 100.0));
    if (!paid || *paid < 0)
        throw Refusal(QStringLiteral("此会员卡类别的折扣不对！"));

    Sold sold;
    sold.paid = *paid;
    sold.visits = visits * sale.quantity;
    // Points are paid yuan divided by the category ratio, rounded to two places: 836 yuan at ratio
    // 10 gives 83.6. A ratio of zero or below earns "0".
    sold.points = ratio > 0 ? core::floatToText(points::roundTwoPlaces(
                                  core::textToFloat(core::floatToText(double(*paid) / 100.0 / ratio))))
                            : QStringLiteral("0");

    points::PointPosting posting;
    posting.kind = points::PostingKind::Purchase;
    posting.card = sale.card;
    posting.name = sale.memberName;
    posting.points = sold.points;
    posting.discount = discountText;
    // The line carries the gross before discount; the discount travels separately in
    // posting.discount.
    posting.lines << points::SaleLine{p.name, QStringLiteral("套"), QString::number(sale.quantity),
                                      storedvalue::formatFen(gross)};
    posting.operatorNumber = s.operatorNumber;
    posting.when = s.when;
    // Its ledger number links the points row, the balance spend and the package's sale row.
    const points::PostingResult posted = points::postingSteps(dm, posting);
    sold.pointsLedgerNumber = posted.ledgerNumber;
    sold.pointsBalance = posted.balance;

    // A free sale (paid 0) from the balance posts no spend, leaving sold.balance empty, which the
    // window checks.
    if (sale.fromBalance && sold.paid > 0)
        sold.balance = storedvalue::spendSteps(dm, {sale.card, sale.memberName, sold.paid, posted.ledgerNumber,
                                                    QStringLiteral("购买套餐：") + p.name},
                                               s);

    p.number = nextNumber(dm, QStringLiteral("会员套餐"), QStringLiteral("套餐单号"));
    p.total = p.left = sold.visits;
    p.price = sold.paid;
    p.boughtOn = s.when.date();
    if (validDays > 0)
        p.expiresOn = p.boughtOn.addDays(validDays);
    sold.packageNumber = p.number;
    sold.expiresOn = p.expiresOn;
    // %6 appears twice so 剩余次数 starts equal to 总次数. No expiry is stored as '' because
    // reminderStatement tests 到期日期 against ''.
    TDM1::execute(dm.ADO123,
                  core::fill(QStringLiteral("insert into 会员套餐([套餐单号],[会员卡号],[会员姓名],[套餐名称],[服务项目],[总次数],"
                                 "[剩余次数],[价格],[购买日期],[到期日期],[状态]) values (%1,%2,%3,%4,%5,%6,%6,%7,%8,%9,%10)"),
                             {q(p.number), q(p.card), q(p.memberName), q(p.name), q(p.service), QString::number(p.total),
                              QString::number(p.price), q(core::dateToText(p.boughtOn)),
                              p.expiresOn.isValid() ? q(core::dateToText(p.expiresOn)) : QStringLiteral("''"), q(kOpen)}));
    // The sale row carries +total visits, so the package's ledger sum starts equal to its visits
    // left.
    append(dm, p, p.card,
           Row{Kind::Sale, p.total, p.price, sale.fromBalance ? QStringLiteral("储值支付") : QStringLiteral("现金"),
               sale.note, posted.ledgerNumber},
           p.total, s);
    actionlog::append(dm, QStringLiteral("购买套餐"), p.card,
                      QStringLiteral("套餐单号 ") + p.number + u' ' + p.name + QStringLiteral("，") + QString::number(p.total)
                          + QStringLiteral(" 次，") + storedvalue::formatFen(p.price) + QStringLiteral(" 元"));
    return sold;
}

// The package select, the ledger max number and the last action-log entry; the first two are the
// statements current() and append() run in visitSteps.
QStringList visitReads(const QString &packageNumber)
{
    return {packageStatement(packageNumber), largestNumberStatement(QStringLiteral("套餐流水"), QStringLiteral("编号")),
            actionlog::lastEntryStatement()};
}

Used visitSteps(TDM1 &dm, const QString &packageNumber, int visits, const QString &note, const Stamp &s)
{
    // Checked before any read, so an out-of-range count costs no query.
    if (visits < 1 || visits > kMaxVisits)
        throw Refusal(QStringLiteral("次数必须大于0！"));
    const core::ReadAhead ahead(dm.ADOConnection1, visitReads(packageNumber));
    const Package p = current(dm, packageNumber);
    // Checks the card stored on the package, so a card reported lost cannot use its packages.
    checkCard(dm, p.card);
    if (p.refunded)
        throw Refusal(QStringLiteral("此套餐已退款，不能使用！"));
    if (p.left <= 0)
        throw Refusal(QStringLiteral("此套餐已没有剩余次数！"));
    // expired() compares today > expiresOn, so the expiry day itself still allows a visit.
    if (p.expired(s.when.date()))
        throw Refusal(QStringLiteral("此套餐已于%1到期，不能使用！").arg(core::dateToText(p.expiresOn)));
    if (visits > p.left)
        throw Refusal(QStringLiteral("此套餐只剩%1次，不够本次使用！").arg(p.left));
    Used u;
    // Never negative after the check above: 3 left, 2 used gives 1, and the row posts −2.
    u.left = p.left - visits;
    u.ledgerNumber = append(dm, p, p.card, Row{Kind::Visit, -visits, 0, {}, note, {}}, u.left, s);
    // Stays open even at 0; used-up is derived from the visits left.
    setLeft(dm, p.number, u.left, kOpen);
    actionlog::append(dm, QStringLiteral("套餐消费"), p.card,
                      QStringLiteral("套餐单号 ") + p.number + QStringLiteral("，") + QString::number(visits)
                          + QStringLiteral(" 次，剩余 ") + QString::number(u.left) + QStringLiteral(" 次"));
    return u;
}

// Returns every visit left and closes the package. The ledger row posts −left visits and −amount,
// so the sums drop to 0 with 0 left.
Refunded refundSteps(TDM1 &dm, const QString &packageNumber, bool toBalance, const QString &note, const Stamp &s)
{
    const Package p = current(dm, packageNumber);
    if (p.refunded)
        throw Refusal(QStringLiteral("此套餐已经退款！"));
    if (p.left <= 0)
        throw Refusal(QStringLiteral("此套餐已没有剩余次数，不能退款！"));
    Refunded r;
    r.visits = p.left;
    r.amount = refundAmount(p.price, p.total, p.left);
    // A zero refund to the balance posts nothing, leaving r.balance empty.
    if (toBalance && r.amount > 0)
        r.balance = storedvalue::refundSteps(dm, {p.card, p.memberName, r.amount, {},
                                                  QStringLiteral("套餐退款：%1").arg(p.number)},
                                             s);
    r.ledgerNumber = append(dm, p, p.card,
                            Row{Kind::Refund, -p.left, -r.amount,
                                toBalance ? QStringLiteral("退回储值") : QStringLiteral("现金"), note, {}},
                            0, s);
    setLeft(dm, p.number, 0, kRefunded);
    actionlog::append(dm, QStringLiteral("套餐退款"), p.card,
                      QStringLiteral("套餐单号 ") + p.number + QStringLiteral("，") + QString::number(r.visits)
                          + QStringLiteral(" 次，") + storedvalue::formatFen(r.amount) + QStringLiteral(" 元"));
    return r;
}

Used adjustSteps(TDM1 &dm, const QString &packageNumber, int visits, const QString &reason, const Stamp &s)
{
    // Signed: positive adds, negative removes, within ±kMaxVisits and never 0.
    if (visits == 0 || visits > kMaxVisits || visits < -kMaxVisits)
        throw Refusal(QStringLiteral("调整次数不能为0！"));
    if (reason.trimmed().isEmpty())
        throw Refusal(QStringLiteral("请输入调整原因！"));
    const Package p = current(dm, packageNumber);
    // Unlike a visit, an expired or used-up package may still be adjusted, and the status below
    // reopens it.
    if (p.refunded)
        throw Refusal(QStringLiteral("此套餐已经退款！"));
    // Example: 2 left and −3 asked is refused; 9998 left and +5 is refused by the next check.
    if (p.left + visits < 0)
        throw Refusal(QStringLiteral("此套餐只剩%1次，不能减少%2次！").arg(p.left).arg(-visits));
    if (p.left + visits > kMaxVisits)
        throw Refusal(QStringLiteral("次数不能超过%1！").arg(kMaxVisits));
    Used u;
    u.left = p.left + visits;
    u.ledgerNumber = append(dm, p, p.card, Row{Kind::Adjustment, visits, 0, {}, reason.trimmed(), {}}, u.left, s);
    setLeft(dm, p.number, u.left, kOpen);
    actionlog::append(dm, QStringLiteral("套餐调整"), p.card,
                      QStringLiteral("套餐单号 ") + p.number + QStringLiteral("，") + QString::number(visits)
                          + QStringLiteral(" 次，原因 ") + reason.trimmed());
    return u;
}

// Packages are read first because append's numbering reuses ADOall. Each open package with visits
// gets an out row of −left under the old card leaving 0, and an in row of +left under the new
// card, a net zero to its sum. Then every package row of the old card, used-up and refunded ones
// included, moves in one update; ledger rows keep the card they were posted under.
void transferSteps(TDM1 &dm, const QString &oldCard, const QString &newCard, const Stamp &s)
{
    const QList<Package> moving = packagesOf(dm, oldCard);
    const QString note = QStringLiteral("换卡：%1 → %2").arg(oldCard, newCard);
    for (const Package &p : moving) {
        if (p.left > 0 && !p.refunded) {
            append(dm, p, oldCard, Row{Kind::TransferOut, -p.left, 0, {}, note, {}}, 0, s);
            append(dm, p, newCard, Row{Kind::TransferIn, p.left, 0, {}, note, {}}, p.left, s);
        }
    }
    TDM1::execute(dm.ADO123, QStringLiteral("update 会员套餐 set 会员卡号=%1 where 会员卡号=%2").arg(q(newCard), q(oldCard)));
}

// Ordered by the zero-padded row number, so in posting order.
QString historyStatement(const storedvalue::Search &s)
{
    return QStringLiteral("select 编号,套餐单号,会员卡号,会员姓名,套餐名称,类别,次数,剩余次数,金额,支付方式,日期,时间,操作员,备注,"
                          "积分单号 from 套餐流水")
        + storedvalue::searchCondition(s) + QStringLiteral(" order by 编号");
}

// The engine groups by the stored 类别 text; the map is keyed by that text and the output follows
// the Kind order through kindName. A category text none of the kinds produces is dropped; a null
// sum reads as 0.
QList<KindTotal> totalsByKind(TDM1 &dm, const storedvalue::Search &s)
{
    std::map<QString, KindTotal> found;
    TDM1::select(dm.ADOall, QStringLiteral("select 类别, count(*) as 笔数, sum(次数) as 次数合计, sum(金额) as 金额合计 "
                                           "from 套餐流水")
                                + storedvalue::searchCondition(s) + QStringLiteral(" group by 类别"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString kind = dm.ADOall.asString(QStringLiteral("类别"));
        found[kind] = {kind, wholeOf(dm.ADOall.asString(QStringLiteral("笔数"))),
                       wholeOf(dm.ADOall.asString(QStringLiteral("次数合计"))),
                       wholeOf(dm.ADOall.asString(QStringLiteral("金额合计")))};
    }
    QList<KindTotal> out;
    for (Kind k : {Kind::Sale, Kind::Visit, Kind::Refund, Kind::TransferIn, Kind::TransferOut, Kind::Adjustment})
        if (const auto it = found.find(kindName(k)); it != found.end())
            out << it->second;
    return out;
}

QString reminderStatement(Reminder r, int days, const QDate &today)
{
    // The literal '有效' must equal kOpen.
    const QString open = QStringLiteral("p.状态='有效' and p.剩余次数>0");
    const QString columns = QStringLiteral(
        "select p.会员卡号, p.会员姓名, m.手机, p.套餐名称, p.剩余次数, p.到期日期, "
        "(select max(l.日期) from 套餐流水 l where l.套餐单号=p.套餐单号 and l.类别 in ('购买','消费')) as 最近到店, "
        "p.套餐单号 from 会员套餐 p left join 会员卡信息 m on m.会员卡号=p.会员卡号 where ");
    // Dates are compared as the text dateToText writes, both ends inclusive. Packages without
    // expiry ('') are excluded first.
    if (r == Reminder::Expiring)
        return columns + open
            + QStringLiteral(" and p.到期日期<>'' and p.到期日期 between %1 and %2 order by p.到期日期")
                  .arg(q(core::dateToText(today)), q(core::dateToText(today.addDays(days))));
    // Not expired either: a member who may still come.
    return columns + open
        + QStringLiteral(" and (p.到期日期='' or p.到期日期>=%1) and (select max(l.日期) from 套餐流水 l where "
                         "l.套餐单号=p.套餐单号 and l.类别 in ('购买','消费'))<%2 order by 最近到店")
              .arg(q(core::dateToText(today)), q(core::dateToText(today.addDays(-days))));
}

// Two passes over whole tables: visits left per package and ledger sum per package number. Lines
// report a mismatch, and ledger rows whose package is gone. A package with no rows reads a sum of
// 0, so it is reported only when it has visits left.
QStringList booksOff(TDM1 &dm)
{
    std::map<QString, qint64> kept, summed;
    TDM1::select(dm.ADOall, QStringLiteral("select 套餐单号, 剩余次数 from 会员套餐"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        kept[dm.ADOall.asString(QStringLiteral("套餐单号"))] = wholeOf(dm.ADOall.asString(QStringLiteral("剩余次数")));
    TDM1::select(dm.ADOall, QStringLiteral("select 套餐单号, sum(次数) as 合计 from 套餐流水 group by 套餐单号"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        summed[dm.ADOall.asString(QStringLiteral("套餐单号"))] = wholeOf(dm.ADOall.asString(QStringLiteral("合计")));
    QStringList off;
    for (const auto &[number, left] : kept)
        if (summed[number] != left)
            off << QStringLiteral("%1: 剩余 %2, 流水合计 %3").arg(number).arg(left).arg(summed[number]);
    for (const auto &[number, sum] : summed)
        if (!kept.count(number))
            off << QStringLiteral("%1: 没有套餐, 流水合计 %2").arg(number).arg(sum);
    return off;
}

} // namespace packages
