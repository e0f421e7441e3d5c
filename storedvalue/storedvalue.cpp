/*
 * The stored-value money rules, all in whole fen, hundredths of a yuan. Typed amounts are parsed
 * into Fen. Each posting step (top-up, spend, refund, adjustment, card transfer) checks its input
 * and the card, then calls append. append writes one 储值流水 row, sets the card's 储值余额 row, refuses
 * any balance below zero, and collects row numbers and balances into Posted. The steps throw
 * Refusal, and the windows run them inside a transaction. The rest reads back: rules, balances,
 * sums per kind, the day summary, and booksOff, which lists cards whose kept balance differs from
 * their ledger sum.
 */
#include "storedvalue/storedvalue.h"

#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <QRegularExpression>
#include <cmath>
#include <map>

using core::q;
using core::Refusal;
using core::TDM1;

namespace storedvalue {

std::optional<Fen> parseAmount(const QString &typed, Fen max, QString *error)
{
    const QString text = typed.trimmed();
    // Up to 12 whole digits and at most two decimals, with no sign; anything else falls to the
    // more specific messages below.
    static const QRegularExpression amount(QStringLiteral("^([0-9]{1,12})(?:\\.([0-9]{1,2}))?$"));
    static const QRegularExpression tooFine(QStringLiteral("^[0-9]+\\.[0-9]{3,}$"));
    QString message;
    std::optional<Fen> fen;
    if (text.isEmpty()) {
        message = QStringLiteral("请输入金额！");
    } else if (const auto m = amount.match(text); m.hasMatch()) {
        // The decimals are padded to two: "12.5" gives 12*100+50 = 1250, "12.05" gives 1205, and
        // "12" gives 1200.
        const QString cents = (m.captured(2) + QStringLiteral("00")).left(2);
        const Fen value = m.captured(1).toLongLong() * 100 + cents.toLongLong();
        if (value == 0)
            message = QStringLiteral("金额必须大于0！");
        else if (value > max)
            message = QStringLiteral("金额不能超过%1元！").arg(formatFen(max));
        else
            fen = value;
    } else if (text.startsWith(u'-')) {
        // Reached only when the pattern failed, so "-5" gets the message about negatives rather
        // than the invalid one.
        message = QStringLiteral("金额不能为负数！");
    } else if (tooFine.match(text).hasMatch()) {
        // "1.234" is a number, but finer than a fen.
        message = QStringLiteral("金额最多到分（两位小数）！");
    } else {
        message = QStringLiteral("%1 不是有效的金额！").arg(core::quoteForMessage(text));
    }
    // *error is set on success too, then to an empty string.
    if (error)
        *error = message;
    return fen;
}

std::optional<Fen> parseSignedAmount(const QString &typed, Fen max, QString *error)
{
    const QString text = typed.trimmed();
    if (!text.startsWith(u'-'))
        return parseAmount(text, max, error);
    // "-12.50" parses "12.50" to 1250 and returns -1250. "-0" fails as zero, and "--5" gets the
    // negative message from the inner parse.
    const std::optional<Fen> fen = parseAmount(text.mid(1), max, error);
    return fen ? std::optional<Fen>(-*fen) : std::nullopt;
}

std::optional<Fen> roundedFen(const QString &shown)
{
    // Any number of decimals with an optional sign, rounded half up on the third decimal.
    static const QRegularExpression decimal(QStringLiteral("^(-?)([0-9]{1,15})(?:\\.([0-9]*))?$"));
    const QString text = shown.trimmed();
    if (const auto m = decimal.match(text); m.hasMatch()) {
        // The padding makes at(2) exist even with no decimals: "12.345" gives 1234, and the '5'
        // makes it 1235. The sign is applied after, so "-1.005" gives -101.
        const QString fraction = m.captured(3) + QStringLiteral("000");
        Fen fen = m.captured(2).toLongLong() * 100 + fraction.left(2).toLongLong();
        if (fraction.at(2) >= u'5')
            ++fen;
        return m.captured(1).isEmpty() ? fen : -fen;
    }
    // What the digits above do not cover ("1E-05", "1.5E+16") by its value.
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Exponent forms are rounded by their double value; non-numbers, infinities and magnitudes
    // above 1e15 give no amount.
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e15)
        return std::nullopt;
    return Fen(std::llround(value * 100));
}

QString formatFen(Fen fen)
{
    // Built from the magnitude because % on a negative number gives a negative remainder: -1250
    // becomes "-12.50", and 5 becomes "0.05".
    const Fen whole = fen < 0 ? -fen : fen;
    return QStringLiteral("%1%2.%3")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::TopUp: return QStringLiteral("充值");
    case Kind::Bonus: return QStringLiteral("赠送");
    case Kind::Spend: return QStringLiteral("消费");
    case Kind::Refund: return QStringLiteral("退款");
    case Kind::TransferIn: return QStringLiteral("转入");
    case Kind::TransferOut: return QStringLiteral("转出");
    case Kind::Adjustment: return QStringLiteral("调整");
    case Kind::Opening: return QStringLiteral("期初导入");
    }
    // Reached only for a value outside the enum, and gives an empty name.
    return {};
}

QStringList paymentMethods()
{
    return {QStringLiteral("现金"), QStringLiteral("银行卡"), QStringLiteral("微信"), QStringLiteral("支付宝"),
            QStringLiteral("其他")};
}

namespace {

Fen fenOf(const QString &stored)
{
    // Stored amounts are whole fen as text; empty or non-integer text, such as a null sum, gives
    // 0.
    return stored.trimmed().toLongLong();
}

QString cardCheckStatement(const QString &card)
{
    return QStringLiteral("select 口头挂失标志 from 会员卡信息 where 会员卡号=") + q(card);
}

QString balanceStatement(const QString &card)
{
    return QStringLiteral("select 余额 from 储值余额 where 会员卡号=") + q(card);
}

QString largestNumberStatement()
{
    return QStringLiteral("select max(编号) as 最大编号 from 储值流水");
}

// The member must be on file; a card reported lost cannot take or pay
// money (a replacement moves its balance all the same).
void checkCard(TDM1 &dm, const QString &card, bool lostRefused)
{
    TDM1::select(dm.ADOall, cardCheckStatement(card));
    if (dm.ADOall.recordCount() == 0)
        throw Refusal(QStringLiteral("此卡号不存在！"));
    // Transfers and adjustments pass false, so a lost card's balance can still move.
    if (lostRefused && dm.ADOall.asBool(QStringLiteral("口头挂失标志")))
        throw Refusal(QStringLiteral("此卡已经挂失，不能使用！"));
}

QString nextNumber(TDM1 &dm)
{
    TDM1::select(dm.ADOall, largestNumberStatement());
    const Fen last = fenOf(dm.ADOall.asString(QStringLiteral("最大编号")));
    // Ten digits, zero-padded: a largest number of 41 gives "0000000042", and an empty ledger,
    // with a null max, gives "0000000001".
    return QStringLiteral("%1").arg(last + 1, 10, 10, QLatin1Char('0'));
}

struct Row {
    Kind kind;
    Fen amount; // signed
    QString method;
    QString note;
    QString pointsLedgerNumber;
};

// One ledger row and the balance it leaves, refused where the balance would
// go below zero. Returns the row's number.
QString append(TDM1 &dm, const QString &card, const QString &name, const Row &r, const Stamp &s, Posted *posted)
{
    // After a row of the same posting these are read again, in one round trip
    // with that row's writes.
    const core::ReadAhead ahead(dm.ADOConnection1, {balanceStatement(card), largestNumberStatement()});
    TDM1::select(dm.ADOall, balanceStatement(card));
    // A card with no balance row yet starts from 0 and gets a row inserted below, not updated.
    const bool kept = dm.ADOall.recordCount() > 0;
    const Fen before = kept ? fenOf(dm.ADOall.asString(QStringLiteral("余额"))) : 0;
    const Fen after = before + r.amount;
    // Refused before any write: a balance of 30.00 and a spend of 50.00 give -2000, so nothing is
    // written.
    if (after < 0)
        throw Refusal(QStringLiteral("储值余额不足！当前余额：%1元").arg(formatFen(before)));
    const QString number = nextNumber(dm);
    // Amount and balance go in as plain numbers; date and time go in as quoted text.
    TDM1::execute(dm.ADO123,
                  core::fill(QStringLiteral("insert into 储值流水([编号],[会员卡号],[会员姓名],[类别],[金额],[余额],[支付方式],[日期],"
                                            "[时间],[操作员],[备注],[积分单号]) values (%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12)"),
                             {q(number), q(card), q(name), q(kindName(r.kind)), QString::number(r.amount),
                              QString::number(after), q(r.method), q(core::dateToText(s.when.date())),
                              q(core::timeToText(s.when.time())), q(s.operatorNumber), q(r.note), q(r.pointsLedgerNumber)}));
    TDM1::execute(dm.ADO123, kept ? QStringLiteral("update 储值余额 set 余额=%1 where 会员卡号=%2")
                                        .arg(QString::number(after), q(card))
                                  : QStringLiteral("insert into 储值余额([会员卡号],[余额]) values (%1,%2)")
                                        .arg(q(card), QString::number(after)));
    // before is taken only from a posting's first row and after from its last. A top-up with a
    // bonus reports the balance before the top-up and after the bonus, and a transfer reports the
    // old card's before and the new card's after.
    if (posted->numbers.isEmpty())
        posted->before = before;
    posted->numbers << number;
    posted->after = after;
    return number;
}

void requireAbove0(Fen amount)
{
    if (amount <= 0)
        throw Refusal(QStringLiteral("金额必须大于0！"));
}

} // namespace

Fen balance(TDM1 &dm, const QString &card)
{
    TDM1::select(dm.ADOall, balanceStatement(card));
    return dm.ADOall.recordCount() > 0 ? fenOf(dm.ADOall.asString(QStringLiteral("余额"))) : 0;
}

Fen bonusFor(TDM1 &dm, Fen amount)
{
    // The first row is the rule with the largest 起充金额 not above the amount. With rules of 100→10
    // and 500→80, 300 yuan earns the 10; below every rule the bonus is 0.
    TDM1::select(dm.ADOall, QStringLiteral("select 赠送金额 from 充值规则 where 起充金额<=%1 order by 起充金额 desc")
                                .arg(QString::number(amount)));
    return dm.ADOall.recordCount() > 0 ? fenOf(dm.ADOall.asString(QStringLiteral("赠送金额"))) : 0;
}

QList<Rule> rules(TDM1 &dm)
{
    TDM1::select(dm.ADOall, QStringLiteral("select 起充金额, 赠送金额 from 充值规则 order by 起充金额"));
    QList<Rule> out;
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        out << Rule{fenOf(dm.ADOall.asString(QStringLiteral("起充金额"))), fenOf(dm.ADOall.asString(QStringLiteral("赠送金额")))};
    return out;
}

void addRuleSteps(TDM1 &dm, const Rule &rule)
{
    requireAbove0(rule.from);
    if (rule.bonus <= 0)
        throw Refusal(QStringLiteral("赠送金额必须大于0！"));
    if (rule.from > kMaxTopUp || rule.bonus > kMaxTopUp)
        throw Refusal(QStringLiteral("金额不能超过%1元！").arg(formatFen(kMaxTopUp)));
    // One rule per 起充金额, so bonusFor never has two rules to choose between.
    TDM1::select(dm.ADOall, QStringLiteral("select count(*) as 条数 from 充值规则 where 起充金额=%1").arg(rule.from));
    if (fenOf(dm.ADOall.asString(QStringLiteral("条数"))) > 0)
        throw Refusal(QStringLiteral("充值%1元的规则已经存在！").arg(formatFen(rule.from)));
    TDM1::execute(dm.ADO123, QStringLiteral("insert into 充值规则([起充金额],[赠送金额]) values (%1,%2)").arg(rule.from).arg(rule.bonus));
    actionlog::append(dm, QStringLiteral("新增设置"), QStringLiteral("充值规则"),
                      QStringLiteral("充值 %1 元赠送 %2 元").arg(formatFen(rule.from), formatFen(rule.bonus)));
}

bool deleteRuleSteps(TDM1 &dm, Fen from)
{
    TDM1::execute(dm.ADO123, QStringLiteral("delete from 充值规则 where 起充金额=%1").arg(from));
    // Nothing is logged when no rule had that amount.
    const bool gone = dm.ADOConnection1.changes() > 0;
    if (gone)
        actionlog::append(dm, QStringLiteral("删除设置"), QStringLiteral("充值规则"), QStringLiteral("充值 %1 元").arg(formatFen(from)));
    return gone;
}

QStringList topUpReads(const TopUp &t)
{
    // The statements a top-up will issue, handed to ReadAhead together.
    return {cardCheckStatement(t.card), balanceStatement(t.card), largestNumberStatement(), actionlog::lastEntryStatement()};
}

Posted topUpSteps(TDM1 &dm, const TopUp &t, const Stamp &s)
{
    requireAbove0(t.amount);
    if (t.amount > kMaxTopUp || t.bonus > kMaxTopUp)
        throw Refusal(QStringLiteral("金额不能超过%1元！").arg(formatFen(kMaxTopUp)));
    if (t.bonus < 0)
        throw Refusal(QStringLiteral("赠送金额不能为负数！"));
    if (!paymentMethods().contains(t.method))
        throw Refusal(QStringLiteral("请选择支付方式！"));
    // Held for the whole top-up, including both rows and the log entry.
    const core::ReadAhead ahead(dm.ADOConnection1, topUpReads(t));
    checkCard(dm, t.card, true);
    Posted posted;
    append(dm, t.card, t.name, Row{Kind::TopUp, t.amount, t.method, t.note, {}}, s, &posted);
    // The bonus is a row of its own with no payment method, numbered after the top-up row.
    if (t.bonus > 0)
        append(dm, t.card, t.name, Row{Kind::Bonus, t.bonus, {}, t.note, {}}, s, &posted);
    actionlog::append(dm, QStringLiteral("会员充值"), t.card,
                      QStringLiteral("金额 ") + formatFen(t.amount) + QStringLiteral(" 元，赠送 ") + formatFen(t.bonus)
                          + QStringLiteral(" 元，") + t.method);
    return posted;
}

static void requireSaleAmount(Fen amount)
{
    requireAbove0(amount);
    if (amount > kMaxTopUp)
        throw Refusal(QStringLiteral("金额不能超过%1元！").arg(formatFen(kMaxTopUp)));
}

Posted spendSteps(TDM1 &dm, const Payment &p, const Stamp &s)
{
    requireSaleAmount(p.amount);
    checkCard(dm, p.card, true);
    Posted posted;
    // Stored negative, so append refuses a spend above the balance.
    append(dm, p.card, p.name, Row{Kind::Spend, -p.amount, QStringLiteral("储值支付"), p.note, p.pointsLedgerNumber},
           s, &posted);
    actionlog::append(dm, QStringLiteral("储值消费"), p.card,
                      QStringLiteral("金额 ") + formatFen(p.amount) + QStringLiteral(" 元，积分单号 ") + p.pointsLedgerNumber);
    return posted;
}

Posted refundSteps(TDM1 &dm, const Payment &p, const Stamp &s)
{
    requireSaleAmount(p.amount);
    checkCard(dm, p.card, true);
    Posted posted;
    // Stored positive: a refund adds back to the balance.
    append(dm, p.card, p.name, Row{Kind::Refund, p.amount, QStringLiteral("储值支付"), p.note, p.pointsLedgerNumber},
           s, &posted);
    actionlog::append(dm, QStringLiteral("储值退款"), p.card,
                      QStringLiteral("金额 ") + formatFen(p.amount) + QStringLiteral(" 元，积分单号 ") + p.pointsLedgerNumber);
    return posted;
}

Posted adjustSteps(TDM1 &dm, const QString &card, const QString &name, Fen amount, const QString &reason,
                   const Stamp &s)
{
    if (amount == 0)
        throw Refusal(QStringLiteral("调整金额不能为0！"));
    // The limit holds for both signs.
    if (amount > kMaxTopUp || amount < -kMaxTopUp)
        throw Refusal(QStringLiteral("金额不能超过%1元！").arg(formatFen(kMaxTopUp)));
    if (reason.trimmed().isEmpty())
        throw Refusal(QStringLiteral("请输入调整原因！"));
    checkCard(dm, card, false);
    Posted posted;
    append(dm, card, name, Row{Kind::Adjustment, amount, {}, reason.trimmed(), {}}, s, &posted);
    actionlog::append(dm, QStringLiteral("储值调整"), card,
                      QStringLiteral("金额 ") + formatFen(amount) + QStringLiteral(" 元，原因 ") + reason.trimmed());
    return posted;
}

Posted transferSteps(TDM1 &dm, const QString &oldCard, const QString &newCard, const QString &name, const Stamp &s)
{
    // The whole balance moves, leaving the old card at 0. A zero balance writes no rows and
    // returns an empty Posted.
    const Fen moving = balance(dm, oldCard);
    Posted posted;
    if (moving == 0)
        return posted;
    const QString note = QStringLiteral("换卡：%1 → %2").arg(oldCard, newCard);
    append(dm, oldCard, name, Row{Kind::TransferOut, -moving, {}, note, {}}, s, &posted);
    append(dm, newCard, name, Row{Kind::TransferIn, moving, {}, note, {}}, s, &posted);
    return posted;
}

namespace {

// Opening is not listed, so it shows up only where it has rows.
const QList<Kind> kAllKinds{Kind::TopUp,       Kind::Bonus,      Kind::Spend,     Kind::Refund,
                            Kind::TransferIn, Kind::TransferOut, Kind::Adjustment};

} // namespace

QString searchCondition(const Search &s)
{
    QStringList terms;
    // The card is trimmed and matched exactly; the date range includes both ends.
    if (!s.card.trimmed().isEmpty())
        terms << QStringLiteral("会员卡号=") + q(s.card.trimmed());
    if (!s.kind.isEmpty())
        terms << QStringLiteral("类别=") + q(s.kind);
    if (!s.allDates)
        terms << QStringLiteral("日期 between %1 and %2")
                     .arg(q(core::dateToText(s.from)), q(core::dateToText(s.to)));
    // With no terms the statement gets no where clause at all.
    return terms.isEmpty() ? QString() : QStringLiteral(" where ") + terms.join(QStringLiteral(" and "));
}

namespace {

QList<KindTotal> totalsWhere(TDM1 &dm, const QString &where)
{
    // Sums are read per kind, then returned in the fixed kind order with zero entries for kinds
    // that have no rows. Rows whose kind is not a known name are left out.
    std::map<QString, KindTotal> found;
    TDM1::select(dm.ADOall, QStringLiteral("select 类别, sum(金额) as 合计, count(*) as 笔数 from 储值流水") + where
                                + QStringLiteral(" group by 类别"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString kind = dm.ADOall.asString(QStringLiteral("类别"));
        found[kind] = {kind, fenOf(dm.ADOall.asString(QStringLiteral("合计"))),
                       fenOf(dm.ADOall.asString(QStringLiteral("笔数")))};
    }
    QList<KindTotal> out;
    for (Kind k : kAllKinds) {
        const auto it = found.find(kindName(k));
        out << (it != found.end() ? it->second : KindTotal{kindName(k), 0, 0});
    }
    // Balances brought in by an import: shown where there are any, so that
    // the kinds add up to the total.
    if (const auto it = found.find(kindName(Kind::Opening)); it != found.end())
        out << it->second;
    return out;
}

} // namespace

QString historyStatement(const Search &s)
{
    return QStringLiteral("select 编号,会员卡号,会员姓名,类别,金额,余额,支付方式,日期,时间,操作员,备注,积分单号 from 储值流水")
        + searchCondition(s) + QStringLiteral(" order by 编号");
}

QList<KindTotal> totalsByKind(TDM1 &dm, const Search &s)
{
    return totalsWhere(dm, searchCondition(s));
}

DaySummary daySummary(TDM1 &dm, const QDate &day)
{
    DaySummary d;
    // Only the day's rows go into the kinds; the two sums below cover every day.
    d.kinds = totalsWhere(dm, QStringLiteral(" where 日期=") + q(core::dateToText(day)));
    // One statement, one snapshot: a posting on another counter cannot fall
    // between the two sums and show a difference that is not there.
    TDM1::select(dm.ADOall, QStringLiteral("select (select sum(余额) from 储值余额) as 余额合计, "
                                           "(select sum(金额) from 储值流水) as 流水合计"));
    // Empty tables give null sums, which fenOf reads as 0.
    d.outstanding = fenOf(dm.ADOall.asString(QStringLiteral("余额合计")));
    d.ledgerTotal = fenOf(dm.ADOall.asString(QStringLiteral("流水合计")));
    return d;
}

QStringList daySummaryLines(const DaySummary &d, const QDate &day)
{
    QStringList lines{QStringLiteral("日期： ") + core::dateToText(day)};
    for (const KindTotal &k : d.kinds)
        lines << QStringLiteral("%1： %2元（%3笔）").arg(k.kind, formatFen(k.total)).arg(k.count);
    lines << QStringLiteral("储值总余额： %1元").arg(formatFen(d.outstanding))
          << QStringLiteral("流水合计： %1元").arg(formatFen(d.ledgerTotal));
    // The two sums agree when every balance row matches its ledger; booksOff finds the cards where
    // they do not.
    if (d.outstanding == d.ledgerTotal)
        lines << QStringLiteral("核对： 相符");
    else
        lines << QStringLiteral("核对： 不符，相差%1元！").arg(formatFen(d.outstanding - d.ledgerTotal));
    return lines;
}

QStringList booksOff(TDM1 &dm)
{
    // Card numbers compare without case, as the key columns do.
    std::map<QString, std::pair<QString, Fen>> kept, summed;
    // Keyed by the case-folded card number; the spelling as stored is kept for the message.
    TDM1::select(dm.ADOall, QStringLiteral("select 会员卡号, 余额 from 储值余额"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString card = dm.ADOall.asString(QStringLiteral("会员卡号"));
        kept[card.toCaseFolded()] = {card, fenOf(dm.ADOall.asString(QStringLiteral("余额")))};
    }
    TDM1::select(dm.ADOall, QStringLiteral("select 会员卡号, sum(金额) as 合计 from 储值流水 group by 会员卡号"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
        const QString card = dm.ADOall.asString(QStringLiteral("会员卡号"));
        summed[card.toCaseFolded()] = {card, fenOf(dm.ADOall.asString(QStringLiteral("合计")))};
    }
    QStringList off;
    // The kept spelling is preferred; it is empty only for a card with ledger rows but no balance
    // row.
    auto check = [&](const std::pair<QString, Fen> &k, const std::pair<QString, Fen> &sum) {
        if (k.second != sum.second)
            off << QStringLiteral("%1: 余额 %2, 流水合计 %3")
                       .arg(k.first.isEmpty() ? sum.first : k.first, formatFen(k.second), formatFen(sum.second));
    };
    for (const auto &[key, k] : kept)
        check(k, summed.count(key) ? summed[key] : std::pair<QString, Fen>{k.first, 0});
    for (const auto &[key, sum] : summed)
        if (!kept.count(key))
            check({QString(), 0}, sum);
    // An empty list means every card's balance equals its ledger sum.
    return off;
}

} // namespace storedvalue
