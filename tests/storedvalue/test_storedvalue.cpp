/*
 * Tests the stored-value functions directly on a fresh database: typed and computed amounts, bonus
 * rules, top-ups, spends, refunds, adjustments, balance transfers, the ledger-against-balance
 * check, the history search and the day summary. SetUp adds members A1, B2 and lost L9. Every
 * posting uses one fixed stamp, so ledger numbers run 0000000001 upward in posting order and dates
 * are known. booksOff yields an empty list when each balance equals its card's ledger sum. rows
 * reads a card's ledger back as text for exact comparison.
 */
#include "core/database.h"
#include "core/formats.h"
#include "storedvalue/storedvalue.h"
#include "tests/support/freshdb.h"


using namespace storedvalue;

namespace {

class StoredValueTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[积分],[口头挂失标志]) values "
                           "('A1','张三',0,false),('B2','李四',0,false),('L9','丢卡',0,true)"));
    }
    // Reads through the shared dm.ADOall query, so any later select on it replaces these rows;
    // each row's cells are joined with '|', and an empty column leaves nothing between the bars.
    QStringList rows(const QString &card)
    {
        core::TDM1::select(dm.ADOall, QStringLiteral("select 编号,类别,金额,余额,支付方式,积分单号 from 储值流水 "
                                                     "where 会员卡号='%1' order by 编号").arg(card));
        QStringList out;
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next()) {
            QStringList cells;
            for (int c = 0; c < dm.ADOall.columnCount(); ++c)
                cells << core::Query::toText(dm.ADOall.cell(dm.ADOall.recNo(), c));
            out << cells.join(u'|');
        }
        return out;
    }
    // A refusal becomes a failed expectation here instead of an exception, and the caller then
    // gets a default Posted.
    Posted topUp(const QString &card, Fen amount, Fen bonus)
    {
        Posted p;
        EXPECT_EQ(refusalOf([&] { p = topUpSteps(dm, TopUp{card, QStringLiteral("张三"), amount, bonus, QStringLiteral("现金"), {}}, stamp); }),
                  QString());
        return p;
    }
    const Stamp stamp{QStringLiteral("0001"), QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0))};
};

} // namespace

TEST(StoredValueAmounts, TypedAmountsAreExactOrRefusedWithAReason)
{
    // Each case gives the text typed, the fen expected and the error expected; an empty error
    // means accepted. Spaces are trimmed, exactly kMaxTopUp passes, and more than two decimals are
    // refused rather than rounded. Thousands separators and overflowing exponents are refused, and
    // "-0" counts as negative.
    const struct { const char *typed; Fen fen; const char *error; } cases[] = {
        {"1000", 100000, ""},
        {" 12.34 ", 1234, ""},
        {"0.5", 50, ""},
        {"1000000", kMaxTopUp, ""},
        {"", 0, "请输入金额！"},
        {"0", 0, "金额必须大于0！"},
        {"0.00", 0, "金额必须大于0！"},
        {"-5", 0, "金额不能为负数！"},
        {"-0", 0, "金额不能为负数！"},
        {"1.234", 0, "金额最多到分（两位小数）！"},
        {"1e400", 0, "'1e400' 不是有效的金额！"},
        {"abc", 0, "'abc' 不是有效的金额！"},
        {"1,000", 0, "'1,000' 不是有效的金额！"},
        {"1000000.01", 0, "金额不能超过1000000.00元！"},
        {"99999999999999", 0, "'99999999999999' 不是有效的金额！"},
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<Fen> fen = parseAmount(QString::fromUtf8(c.typed), kMaxTopUp, &error);
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.typed;
        EXPECT_EQ(fen.value_or(0), c.fen) << c.typed;
        // A value comes back exactly when there is no error.
        EXPECT_EQ(fen.has_value(), *c.error == 0) << c.typed;
    }
    EXPECT_EQ(formatFen(120000), QStringLiteral("1200.00"));
    EXPECT_EQ(formatFen(-5), QStringLiteral("-0.05"));

    // Amounts the program computed (a discount of a price), to the fen.
    const struct { const char *shown; Fen fen; } computed[] = {
        {"270", 27000}, {"30.015", 3002}, {"0.285", 29}, {"29.3304", 2933}, {"0.005", 1}, {"-1.005", -101},
        {"1E-05", 0}, {"", -1}, {"abc", -1},
    };
    // Half a fen rounds away from zero: 30.015 gives 3002, 0.285 gives 29, -1.005 gives -101.
    // 1E-05 gives 0, and unreadable text gives no value, shown as -1.
    for (const auto &c : computed)
        EXPECT_EQ(roundedFen(QString::fromLatin1(c.shown)).value_or(-1), c.fen) << c.shown;
}

// "充1000送200": the largest rule not above the amount gives the bonus; the
// top-up and the bonus are two rows, each with the balance it leaves.
TEST_F(StoredValueTest, TopUpWithItsBonusIsTwoRowsThatAddUpToTheBalance)
{
    // In fen: from 1000.00 the bonus is 200.00, and from 500.00 it is 50.00.
    run(QStringLiteral("insert into 充值规则([起充金额],[赠送金额]) values (100000,20000),(50000,5000)"));
    // The bonus comes from the largest threshold not above the amount: 100000 meets the first rule
    // exactly, 99999 falls to the second, and 100 is below both.
    EXPECT_EQ(bonusFor(dm, 120000), 20000);
    EXPECT_EQ(bonusFor(dm, 100000), 20000);
    EXPECT_EQ(bonusFor(dm, 99999), 5000);
    EXPECT_EQ(bonusFor(dm, 100), 0);

    const Posted p = topUp(QStringLiteral("A1"), 100000, bonusFor(dm, 100000));
    // One ten-digit number per row, top-up first, bonus second.
    EXPECT_EQ(p.numbers, (QStringList{QStringLiteral("0000000001"), QStringLiteral("0000000002")}));
    EXPECT_EQ(p.before, 0);
    EXPECT_EQ(p.after, 120000);
    EXPECT_EQ(balance(dm, QStringLiteral("A1")), 120000);
    // The bonus row has no payment method, and its balance includes the top-up row before it.
    EXPECT_EQ(rows(QStringLiteral("A1")), (QStringList{QStringLiteral("0000000001|充值|100000|100000|现金|"),
                                                        QStringLiteral("0000000002|赠送|20000|120000||")}));
    EXPECT_EQ(booksOff(dm), QStringList());

    // A name or a note that holds a placeholder of its own is stored as typed.
    run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名]) values ('A2','张%10三')"));
    EXPECT_EQ(refusalOf([&] {
                  topUpSteps(dm, TopUp{QStringLiteral("A2"), QStringLiteral("张%10三"), 500, 0, QStringLiteral("现金"),
                                       QStringLiteral("备%1注")},
                             stamp);
              }),
              QString());
    // Checks name, note and operator in one query; the operator comes from the stamp.
    EXPECT_EQ(one(QStringLiteral("select 会员姓名 || '/' || 备注 || '/' || 操作员 from 储值流水 where 会员卡号='A2'")),
              QStringLiteral("张%10三/备%1注/0001"));
}

// Paying from the balance, taking goods back onto it, and a correction:
// the balance never goes below zero, and a refused step writes nothing.
TEST_F(StoredValueTest, SpendsRefundsAndAdjustmentsKeepTheBalanceAtOrAboveZero)
{
    topUp(QStringLiteral("A1"), 120000, 0);
    const Payment sale{QStringLiteral("A1"), QStringLiteral("张三"), 30000, QStringLiteral("0000000007"), {}};
    // 120000 - 30000 = 90000; the row shows -30000, method 储值支付 and the points number.
    EXPECT_EQ(refusalOf([&] { spendSteps(dm, sale, stamp); }), QString());
    EXPECT_EQ(balance(dm, QStringLiteral("A1")), 90000);
    EXPECT_EQ(rows(QStringLiteral("A1")).last(), QStringLiteral("0000000002|消费|-30000|90000|储值支付|0000000007"));

    const Payment tooMuch{QStringLiteral("A1"), QStringLiteral("张三"), 200000, {}, {}};
    EXPECT_EQ(refusalOf([&] { spendSteps(dm, tooMuch, stamp); }), QStringLiteral("储值余额不足！当前余额：900.00元"));
    // One fen more than the 90000 held.
    EXPECT_EQ(refusalOf([&] { adjustSteps(dm, QStringLiteral("A1"), {}, -90001, QStringLiteral("多充"), stamp); }),
              QStringLiteral("储值余额不足！当前余额：900.00元"));
    // A reason of only spaces counts as none.
    EXPECT_EQ(refusalOf([&] { adjustSteps(dm, QStringLiteral("A1"), {}, -100, QStringLiteral("  "), stamp); }),
              QStringLiteral("请输入调整原因！"));
    // Still the top-up and the spend: none of the three refusals wrote a row.
    EXPECT_EQ(rows(QStringLiteral("A1")).size(), 2);

    // The refund puts 30000 back, giving 120000, and the adjustment takes exactly that, which
    // reaching zero allows.
    EXPECT_EQ(refusalOf([&] { refundSteps(dm, sale, stamp); }), QString());
    EXPECT_EQ(refusalOf([&] { adjustSteps(dm, QStringLiteral("A1"), {}, -120000, QStringLiteral("退卡"), stamp); }), QString());
    EXPECT_EQ(balance(dm, QStringLiteral("A1")), 0);
    EXPECT_EQ(rows(QStringLiteral("A1")).mid(2),
              (QStringList{QStringLiteral("0000000003|退款|30000|120000|储值支付|0000000007"),
                           QStringLiteral("0000000004|调整|-120000|0||")}));
    EXPECT_EQ(booksOff(dm), QStringList());
}

// A card that is not on file or is reported lost takes and pays nothing; a
// replacement carries the whole balance over, lost or not.
TEST_F(StoredValueTest, LostAndUnknownCardsAreRefusedAndAReplacementCarriesTheBalance)
{
    const TopUp lost{QStringLiteral("L9"), {}, 1000, 0, QStringLiteral("现金"), {}};
    EXPECT_EQ(refusalOf([&] { topUpSteps(dm, lost, stamp); }), QStringLiteral("此卡已经挂失，不能使用！"));
    const TopUp unknown{QStringLiteral("X0"), {}, 1000, 0, QStringLiteral("现金"), {}};
    EXPECT_EQ(refusalOf([&] { topUpSteps(dm, unknown, stamp); }), QStringLiteral("此卡号不存在！"));
    const TopUp noMethod{QStringLiteral("A1"), {}, 1000, 0, QString(), {}};
    EXPECT_EQ(refusalOf([&] { topUpSteps(dm, noMethod, stamp); }), QStringLiteral("请选择支付方式！"));
    const Payment fromLost{QStringLiteral("L9"), {}, 100, {}, {}};
    EXPECT_EQ(refusalOf([&] { spendSteps(dm, fromLost, stamp); }), QStringLiteral("此卡已经挂失，不能使用！"));
    // Each of these refusals came before anything was written.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 储值流水")), QStringLiteral("0"));

    // Money put on before the loss moves to the new card.
    run(QStringLiteral("update 会员卡信息 set 口头挂失标志=false where 会员卡号='L9'"));
    // Money can only go on while L9 is not marked lost; the mark is set again so the transfer runs
    // from a lost card.
    topUp(QStringLiteral("L9"), 5050, 0);
    run(QStringLiteral("update 会员卡信息 set 口头挂失标志=true where 会员卡号='L9'"));
    Posted moved;
    // N9 is not on file, yet it takes the money. The top-up was row 1, so the outgoing row on L9
    // is 2 and N9's incoming row is 3.
    EXPECT_EQ(refusalOf([&] { moved = transferSteps(dm, QStringLiteral("L9"), QStringLiteral("N9"), QStringLiteral("丢卡"), stamp); }),
              QString());
    EXPECT_EQ(moved.numbers.size(), 2);
    EXPECT_EQ(balance(dm, QStringLiteral("L9")), 0);
    EXPECT_EQ(balance(dm, QStringLiteral("N9")), 5050);
    EXPECT_EQ(rows(QStringLiteral("N9")), QStringList{QStringLiteral("0000000003|转入|5050|5050||")});
    EXPECT_EQ(booksOff(dm), QStringList());
    Posted none;
    // B2 holds nothing: the transfer is not refused, even with no reason, and it writes no rows.
    EXPECT_EQ(refusalOf([&] { none = transferSteps(dm, QStringLiteral("B2"), QStringLiteral("C3"), {}, stamp); }), QString());
    EXPECT_TRUE(none.numbers.isEmpty());
}

// Many small amounts add up to the fen, and a balance edited behind the
// ledger's back is found.
TEST_F(StoredValueTest, SmallAmountsAddUpExactlyAndAForgedBalanceIsFound)
{
    Fen expected = 0;
    for (int i = 0; i < 200; ++i) {
        // Over 200 rounds the amounts are 67 × 1, 67 × 10 and 66 × 33, so expected ends at 2915.
        const Fen amount = i % 3 == 0 ? 1 : (i % 3 == 1 ? 10 : 33);
        topUp(QStringLiteral("B2"), amount, 0);
        expected += amount;
    }
    EXPECT_EQ(balance(dm, QStringLiteral("B2")), expected);
    EXPECT_EQ(one(QStringLiteral("select sum(金额) from 储值流水 where 会员卡号='B2'")), QString::number(expected));
    EXPECT_EQ(booksOff(dm), QStringList());
    // Changes the balance table without a ledger row; booksOff then reports the card as "B2: 余额
    // 29.16, 流水合计 29.15".
    run(QStringLiteral("update 储值余额 set 余额=余额+1 where 会员卡号='B2'"));
    EXPECT_EQ(booksOff(dm), QStringList{QStringLiteral("B2: 余额 %1, 流水合计 %2").arg(formatFen(expected + 1), formatFen(expected))});
}

// The history's search and its totals by kind, and the day's summary with
// the shop's outstanding balance checked against the whole ledger.
TEST_F(StoredValueTest, SearchTotalsAndTheDaySummaryAddUp)
{
    run(QStringLiteral("insert into 充值规则([起充金额],[赠送金额]) values (100000,20000)"));
    // A1 holds 120000 and after the spend 90000; B2 takes 5000 yesterday, so the outstanding total
    // is 95000.
    topUp(QStringLiteral("A1"), 100000, 20000);
    EXPECT_EQ(refusalOf([&] { spendSteps(dm, Payment{QStringLiteral("A1"), {}, 30000, QStringLiteral("0000000001"), {}}, stamp); }),
              QString());
    const Stamp yesterday{QStringLiteral("0002"), stamp.when.addDays(-1)};
    EXPECT_EQ(refusalOf([&] { topUpSteps(dm, TopUp{QStringLiteral("B2"), {}, 5000, 0, QStringLiteral("微信"), {}}, yesterday); }),
              QString());

    Search today;
    today.from = today.to = stamp.when.date();
    // Leaves out kinds with no rows, unlike the day summary below, which lists 退款 at zero.
    auto totals = [&](const Search &s) {
        QStringList out;
        for (const KindTotal &k : totalsByKind(dm, s))
            if (k.count)
                out << QStringLiteral("%1 %2 %3").arg(k.kind, formatFen(k.total)).arg(k.count);
        return out;
    };
    EXPECT_EQ(totals(today), (QStringList{"充值 1000.00 1", "赠送 200.00 1", "消费 -300.00 1"}));
    Search b2;
    // Only the card's letter case differs from B2.
    b2.card = QStringLiteral("b2"); // card numbers compare without case
    b2.allDates = true;
    EXPECT_EQ(totals(b2), QStringList{"充值 50.00 1"});
    Search spends = today;
    spends.kind = QStringLiteral("消费");
    // historyStatement builds the search's SQL, which runs through the shared query.
    core::TDM1::select(dm.ADOall, historyStatement(spends));
    EXPECT_EQ(dm.ADOall.recordCount(), 1);
    EXPECT_EQ(dm.ADOall.asString(QStringLiteral("积分单号")), QStringLiteral("0000000001"));

    const DaySummary d = daySummary(dm, stamp.when.date());
    EXPECT_EQ(d.outstanding, 95000);
    EXPECT_EQ(d.ledgerTotal, 95000);
    const QStringList lines = daySummaryLines(d, stamp.when.date());
    EXPECT_TRUE(lines.contains(QStringLiteral("充值： 1000.00元（1笔）"))) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("退款： 0.00元（0笔）")));
    EXPECT_TRUE(lines.contains(QStringLiteral("储值总余额： 950.00元")));
    EXPECT_EQ(lines.last(), QStringLiteral("核对： 相符"));

    // A balance changed behind the ledger's back shows as a difference.
    run(QStringLiteral("update 储值余额 set 余额=余额+100 where 会员卡号='B2'"));
    // 100 fen is the 1.00 yuan reported.
    EXPECT_EQ(daySummaryLines(daySummary(dm, stamp.when.date()), stamp.when.date()).last(),
              QStringLiteral("核对： 不符，相差1.00元！"));

    // A balance brought in by the member import is a kind of its own, shown
    // where there is one, so that the kinds add up to the day's total.
    run(QStringLiteral("insert into 储值流水 (编号,会员卡号,类别,金额,余额,日期,时间,操作员) "
                       "values ('I1','C3','期初导入',5000,5000,'%1','09:00:00','0001')")
            .arg(core::dateToText(stamp.when.date())));
    // The imported row for C3 is dated on the stamp's day, so today's search counts it, listed
    // after the other kinds.
    EXPECT_EQ(totals(today), (QStringList{"充值 1000.00 1", "赠送 200.00 1", "消费 -300.00 1", "期初导入 50.00 1"}));
}
