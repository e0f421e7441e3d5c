#include "core/totals.h"
#include "reports/reports.h"
#include "tests/support/freshdb.h"

#include <QDate>

using reports::Figures;
using reports::Grouping;

namespace {

const QDate kFrom(2026, 3, 2); // a Monday
const QDate kTo(2026, 3, 15);  // the Sunday after next

// Postings on both edges of the range (00:00:00 on its first day, 23:59:59
// on its last) and just outside it, of every ledger, by two operators; a
// top-up before the range that the balance must carry.
class ReportsEngineTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        const char *points[] = {
            "'1','A','甲',12.35,'购物消费','2026-03-02','00:00:00','0001'",
            "'2','A','甲',7.5,'购物消费','2026-03-15','23:59:59','0002'",
            "'3','B','乙',-20,'积分兑换','2026-03-09','12:00:00','0001'",
            "'4','B','乙',-1.25,'退货','2026-03-10','09:00:00','0001'",
            "'5','C','丙',5,'引荐会员','2026-03-03','10:00:00','0002'",
            "'6','C','丙',3.33,'生日%1赠送','2026-03-04','10:00:00','0001'",
            "'7','A','甲',99,'购物消费','2026-03-01','23:59:59','0001'",
            "'8','A','甲',99,'购物消费','2026-03-16','00:00:00','0001'",
            "'9','D','丁',100,'期初导入','2026-03-05','08:00:00','0001'",
        };
        for (const char *v : points)
            run(QStringLiteral("insert into 流水记录(编号,会员卡号,会员姓名,增减积分,增减原因,日期,时间,经手人) values (%1)")
                    .arg(QString::fromUtf8(v)));
        const char *lines[] = {
            "'1','A','洗发',1,123.45,'购物消费','2026-03-02','00:00:00','0001'",
            "'1','A','护发',2,0.05,'购物消费','2026-03-02','00:00:00','0001'",
            "'2','A','洗发',1,75,'购物消费','2026-03-15','23:59:59','0002'",
            "'4','B','洗发',-1,-12.5,'退货','2026-03-10','09:00:00','0001'",
            "'7','A','洗发',1,990,'购物消费','2026-03-01','23:59:59','0001'",
            "'8','A','洗发',1,990,'购物消费','2026-03-16','00:00:00','0001'",
        };
        for (const char *v : lines)
            run(QStringLiteral("insert into 消费记录(编号,会员卡号,商品,数量,消费金额,增减原因,日期,时间,经手人) values (%1)")
                    .arg(QString::fromUtf8(v)));
        const char *stored[] = {
            "'1','A','充值',10000,10000,'现金','2026-02-10','10:00:00','0001'",
            "'2','A','充值',50000,60000,'微信','2026-03-02','00:00:00','0001'",
            "'3','A','赠送',5000,65000,'','2026-03-02','00:00:00','0001'",
            "'4','A','消费',-12345,52655,'','2026-03-08','12:00:00','0002'",
            "'5','A','退款',-1000,51655,'现金','2026-03-15','23:59:59','0001'",
            "'6','A','充值',70000,121655,'现金','2026-03-16','00:00:00','0001'",
        };
        for (const char *v : stored)
            run(QStringLiteral("insert into 储值流水(编号,会员卡号,类别,金额,余额,支付方式,日期,时间,操作员) values (%1)")
                    .arg(QString::fromUtf8(v)));
        const char *packages[] = {
            "'1','T1','B','购买',10,10,30000,'现金','2026-03-03','11:00:00','0002'",
            "'2','T1','B','消费',-2,8,0,'','2026-03-09','11:00:00','0002'",
            "'3','T1','B','退款',-8,0,-24000,'现金','2026-03-14','11:00:00','0002'",
        };
        for (const char *v : packages)
            run(QStringLiteral("insert into 套餐流水(编号,套餐单号,会员卡号,类别,次数,剩余次数,金额,支付方式,日期,时间,操作员) values (%1)")
                    .arg(QString::fromUtf8(v)));
        for (const char *v : {"'A','积分卡','2026-03-02'", "'B','金卡','2026-03-15'", "'C','积分卡','2026-03-01'",
                              "'D','积分卡','2026-03-16'"})
            run(QStringLiteral("insert into 会员卡信息(会员卡号,卡类别,起用日期) values (%1)").arg(QString::fromUtf8(v)));
    }

    // The range's figures, worked out by hand from the rows above.
    static Figures rangeFigures()
    {
        Figures f;
        f.salesFen = 12345 + 5 + 7500;
        f.salesCount = 2;
        f.pointsEarned = 1235 + 750;
        f.pointsRedeemed = 2000;
        f.pointsOther = 500 + 333 + 10000;
        f.returnsFen = 1250;
        f.returnsCount = 1;
        f.returnedPoints = 125;
        f.newMembers = 2;
        f.topUpFen = 50000;
        f.bonusFen = 5000;
        f.spentFen = 12345;
        f.refundedFen = 1000;
        f.balanceFen = 10000 + 50000 + 5000 - 12345 - 1000;
        f.packageSalesFen = 30000 - 24000;
        f.packageVisits = 2;
        return f;
    }

    core::totals::Check check() { return core::totals::check(dm.ADOConnection1); }
};

void expectFigures(const Figures &got, const Figures &want)
{
    for (const reports::Measure &m : reports::measures())
        EXPECT_EQ(got.*(m.field), want.*(m.field)) << m.title.toStdString();
}

} // namespace

// The summary of a range counts what lies on its edges and nothing beside
// them, whatever the grouping; each period carries the balance at its end.
TEST_F(ReportsEngineTest, ASummaryAddsUpTheLedgersOfItsRangeEdgesIncluded)
{
    for (Grouping g : {Grouping::Day, Grouping::Week, Grouping::Month}) {
        const QList<reports::Period> periods = reports::summary(dm, kFrom, kTo, g);
        expectFigures(reports::totalOf(periods), rangeFigures());
        ASSERT_FALSE(periods.isEmpty());
        EXPECT_EQ(periods.first().first, kFrom);
        EXPECT_EQ(periods.last().last, kTo);
    }
    const QList<reports::Period> weeks = reports::summary(dm, kFrom, kTo, Grouping::Week);
    ASSERT_EQ(weeks.size(), 2);
    EXPECT_EQ(weeks[0].label, QStringLiteral("2026-03-02～2026-03-08"));
    EXPECT_EQ(weeks[0].figures.balanceFen, 52655);
    EXPECT_EQ(weeks[0].figures.salesFen, 12350);
    EXPECT_EQ(weeks[1].figures.balanceFen, 51655);
    EXPECT_EQ(weeks[1].figures.packageVisits, 2);

    // A month cut by the range keeps only the range's days.
    const QList<reports::Period> months = reports::summary(dm, QDate(2026, 2, 20), QDate(2026, 3, 1), Grouping::Month);
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0].label, QStringLiteral("2026-02"));
    EXPECT_EQ(months[0].figures.topUpFen, 0);       // the top-up lies before the range,
    EXPECT_EQ(months[0].figures.balanceFen, 10000); // but is still owed
    EXPECT_EQ(months[1].first, QDate(2026, 3, 1));
    EXPECT_EQ(months[1].figures.salesFen, 99000);
    EXPECT_EQ(months[1].figures.newMembers, 1);
    EXPECT_EQ(reports::summary(dm, kTo, kFrom, Grouping::Day).size(), 0);
}

// A shift is read from the ledgers themselves: every operator's from the
// range's first second to its last is the range's summary; one operator's
// is their own postings and the money they took by payment method.
TEST_F(ReportsEngineTest, AShiftAgreesWithTheTotalsAndCountsWhatItsOperatorTook)
{
    const QDateTime from(kFrom, QTime(0, 0, 0)), to(kTo, QTime(23, 59, 59));
    Figures all = rangeFigures();
    all.newMembers = 0;
    all.balanceFen = 0;
    expectFigures(reports::shiftReport(dm, QString(), from, to).figures, all);

    const reports::ShiftReport mine = reports::shiftReport(dm, QStringLiteral("0001"), from, to);
    EXPECT_EQ(mine.figures.salesFen, 12350);
    EXPECT_EQ(mine.figures.salesCount, 1);
    EXPECT_EQ(mine.figures.pointsOther, 10333);
    EXPECT_EQ(mine.figures.spentFen, 0);
    EXPECT_EQ(mine.figures.packageSalesFen, 0);
    using Pairs = QList<QPair<QString, qint64>>;
    EXPECT_EQ(mine.takenFen, (Pairs{{QStringLiteral("微信"), 50000}, {QStringLiteral("现金"), -1000}}));
    const auto count = [&](const QString &kind) {
        for (const auto &[k, n] : mine.postings)
            if (k == kind)
                return n;
        return qint64(-1);
    };
    EXPECT_EQ(count(QStringLiteral("购物消费")), 1);
    EXPECT_EQ(count(QStringLiteral("生日%1赠送")), 1);
    EXPECT_EQ(count(QStringLiteral("储值充值")), 1);

    // One second later on either side leaves the edge rows out.
    const reports::ShiftReport inner =
        reports::shiftReport(dm, QString(), from.addSecs(1), to.addSecs(-1));
    EXPECT_EQ(inner.figures.salesFen, 0 + 0 + 0); // both purchases sit on the edges
    EXPECT_EQ(inner.figures.topUpFen, 0);
    EXPECT_EQ(inner.figures.refundedFen, 0);
    EXPECT_EQ(inner.figures.pointsRedeemed, 2000);

    // Receipt lines fill the printer's width, a Chinese character taking two.
    const auto width = [](const QString &line) {
        int w = 0;
        for (const QChar c : line)
            w += c.unicode() < 128 ? 1 : 2;
        return w;
    };
    const QStringList receipt = reports::shiftReceiptLines(mine, QStringLiteral("店"), 32);
    bool sales = false;
    for (const QString &line : receipt) {
        EXPECT_LE(width(line), 32) << line.toStdString();
        if (line.startsWith(QStringLiteral("销售金额"))) {
            sales = true;
            EXPECT_TRUE(line.endsWith(QStringLiteral(" 123.50"))) << line.toStdString();
            EXPECT_EQ(width(line), 32);
        }
    }
    EXPECT_TRUE(sales);
}

// Deleting, changing and moving ledger rows keeps the totals and the last
// visits equal to what the ledgers give; a total edited by hand is found,
// and the rebuild puts it right.
TEST_F(ReportsEngineTest, TheTotalsFollowEveryChangeAndTheCheckFindsAnEditedOne)
{
    EXPECT_EQ(check().differences, 0) << check().examples.join(u'\n').toStdString();
    EXPECT_EQ(one(QStringLiteral("select 最近日期 from 会员活跃 where 会员卡号='B'")), QStringLiteral("2026-03-14"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员活跃 where 会员卡号='D'")), QStringLiteral("0"));

    run(QStringLiteral("delete from 流水记录 where 编号='3'"));
    run(QStringLiteral("delete from 套餐流水 where 编号='3'"));
    run(QStringLiteral("update 消费记录 set 消费金额=100 where 编号='2'"));
    run(QStringLiteral("update 流水记录 set 会员卡号='E' where 会员卡号='C'"));
    run(QStringLiteral("update 会员卡信息 set 卡类别='金卡' where 会员卡号='A'"));
    EXPECT_EQ(check().differences, 0) << check().examples.join(u'\n').toStdString();
    // B's last visit falls back to the return, the package refund gone.
    EXPECT_EQ(one(QStringLiteral("select 最近日期 from 会员活跃 where 会员卡号='B'")), QStringLiteral("2026-03-10"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员活跃 where 会员卡号='C'")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select 最近日期 from 会员活跃 where 会员卡号='E'")), QStringLiteral("2026-03-04"));
    const Figures after = reports::totalOf(reports::summary(dm, kFrom, kTo, Grouping::Month));
    EXPECT_EQ(after.pointsRedeemed, 0);
    EXPECT_EQ(after.salesFen, 12350 + 10000);
    EXPECT_EQ(after.packageSalesFen, 30000);

    run(QStringLiteral("update 日汇总 set 数值=数值+1 where 来源='消费' and 日期='2026-03-02'"));
    run(QStringLiteral("delete from 会员活跃 where 会员卡号='A'"));
    const core::totals::Check found = check();
    EXPECT_EQ(found.differences, 2);
    EXPECT_EQ(found.examples.size(), 2);
    {
        core::Transaction tx(dm.ADOConnection1);
        core::totals::rebuild(dm.ADOConnection1);
        tx.commit();
    }
    EXPECT_EQ(check().differences, 0);
    EXPECT_EQ(one(QStringLiteral("select 最近日期 from 会员活跃 where 会员卡号='A'")), QStringLiteral("2026-03-16"));
}
