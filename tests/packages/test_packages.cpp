#include "core/database.h"
#include "packages/packages.h"
#include "records/historysteps.h"
#include "storedvalue/storedvalue.h"
#include "tests/support/freshdb.h"

#include <QProcess>

using namespace packages;

namespace {

// A member on a card of 100% (ratio 10), one on 90% (ratio 10), one lost;
// the catalogue holds "推拿10次" (10 visits, 880, a year) and "足疗5次" (5
// visits, 300, no expiry).
class PackageTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        run(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣]) values ('普通卡',10,100),('九折卡',10,90)"));
        run(QStringLiteral("insert into 会员卡信息([会员卡号],[会员姓名],[卡类别],[积分],[口头挂失标志]) values "
                           "('A1','张三','普通卡',0,false),('B2','李四','九折卡',0,false),('L9','丢卡','普通卡',0,true)"));
        run(QStringLiteral("insert into 套餐项目([套餐名称],[服务项目],[次数],[价格],[有效天数],[在售]) values "
                           "('推拿10次','推拿',10,880,365,'是'),('足疗5次','足疗',5,300,null,'是'),('停售','x',1,1,null,'否')"));
        massage = itemId(QStringLiteral("推拿10次"));
        footCare = itemId(QStringLiteral("足疗5次"));
    }
    qint64 itemId(const QString &name)
    {
        return one(QStringLiteral("select 编号 from 套餐项目 where 套餐名称='%1'").arg(name)).toLongLong();
    }
    Sold sell(const QString &card, qint64 item, bool fromBalance = false, const Stamp &when = {})
    {
        Sold sold;
        EXPECT_EQ(refusalOf([&] { sold = saleSteps(dm, Sale{card, QStringLiteral("会员"), item, 1, fromBalance, {}},
                                              when.when.isValid() ? when : stamp); }),
                  QString());
        return sold;
    }
    void topUp(const QString &card, Fen fen)
    {
        EXPECT_EQ(refusalOf([&] { storedvalue::topUpSteps(dm, {card, {}, fen, 0, QStringLiteral("现金"), {}}, stamp); }), QString());
    }
    QString use(const QString &number, int visits, const Stamp &when)
    {
        return refusalOf([&] { visitSteps(dm, number, visits, {}, when); });
    }
    Stamp on(int daysLater) const { return {QStringLiteral("0001"), stamp.when.addDays(daysLater)}; }

    const Stamp stamp{QStringLiteral("0001"), QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0))};
    qint64 massage = 0, footCare = 0;
};

} // namespace

TEST(PackageCounts, TypedCountsAreWholeNumbersOrRefusedWithAReason)
{
    const struct { const char *typed; int count; const char *error; } cases[] = {
        {"3", 3, ""}, {" 10 ", 10, ""}, {"", 0, "请输入次数！"}, {"0", 0, "次数必须大于0！"},
        {"-1", 0, "次数不能为负数！"}, {"abc", 0, "'abc' 不是有效的次数！"}, {"1.5", 0, "'1.5' 不是有效的次数！"},
        {"10000", 0, "次数不能超过9999！"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(parseCount(QString::fromUtf8(c.typed), kMaxVisits, &error).value_or(0), c.count) << c.typed;
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.typed;
    }
    // The visits used keep the price per visit; the last visit takes the remainder.
    const struct { Fen price; int total, left; Fen back; } refunds[] = {
        {88000, 10, 7, 61600}, {100000, 3, 2, 66667}, {100000, 3, 1, 33334}, {100000, 3, 3, 100000},
        {88000, 10, 0, 0}, {0, 5, 5, 0},
    };
    for (const auto &r : refunds)
        EXPECT_EQ(refundAmount(r.price, r.total, r.left), r.back) << r.price << "/" << r.total << " left " << r.left;
    EXPECT_EQ(checkItem(QStringLiteral("推拿"), QStringLiteral("10"), QStringLiteral("880"), QString(), QStringLiteral("是")),
              QString());
    EXPECT_EQ(checkItem(QStringLiteral("推拿"), QStringLiteral("0"), QStringLiteral("880"), QString(), QStringLiteral("是")),
              QStringLiteral("次数必须大于0！"));
    EXPECT_EQ(checkItem(QStringLiteral("推拿"), QStringLiteral("10"), QStringLiteral("-5"), QString(), QStringLiteral("是")),
              QStringLiteral("价格 '-5' 不是有效的金额！"));
    EXPECT_EQ(checkItem(QStringLiteral("推拿"), QStringLiteral("10"), QStringLiteral("880"), QStringLiteral("abc"),
                        QStringLiteral("是")),
              QStringLiteral("有效天数：'abc' 不是有效的次数！"));
}

// "推拿10次" sold from the balance is a purchase of 880: the points at the
// card's ratio, a points ledger row and a consumption line, the balance
// down by 880 in a 消费 row that names the points posting; the package has
// its ten visits and its year, and its ledger row adds up to them.
TEST_F(PackageTest, ASaleIsAPurchasePaidInCashOrFromTheBalance)
{
    topUp(QStringLiteral("A1"), 100000);
    const Sold sold = sell(QStringLiteral("A1"), massage, true);
    EXPECT_EQ(sold.paid, 88000);
    EXPECT_EQ(sold.points, QStringLiteral("88"));
    EXPECT_EQ(sold.expiresOn, QDate(2027, 12, 13));
    EXPECT_EQ(storedvalue::balance(dm, QStringLiteral("A1")), 12000);
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='A1'")), QStringLiteral("88"));
    EXPECT_EQ(one(QStringLiteral("select 积分单号 from 储值流水 where 类别='消费'")), sold.pointsLedgerNumber);
    EXPECT_EQ(one(QStringLiteral("select 商品 from 消费记录 where 编号='%1'").arg(sold.pointsLedgerNumber)),
              QStringLiteral("推拿10次"));
    const std::optional<Package> p = package(dm, sold.packageNumber);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->left, 10);
    EXPECT_EQ(p->price, 88000);
    EXPECT_EQ(p->status(stamp.when.date()), QStringLiteral("有效"));
    EXPECT_EQ(one(QStringLiteral("select 类别||'/'||次数||'/'||金额||'/'||支付方式 from 套餐流水")),
              QStringLiteral("购买/10/88000/储值支付"));

    // At 90% in cash: 270 paid, 27 points, no money row.
    const Sold cash = sell(QStringLiteral("B2"), footCare);
    EXPECT_EQ(cash.paid, 27000);
    EXPECT_EQ(cash.points, QStringLiteral("27"));
    EXPECT_FALSE(package(dm, cash.packageNumber)->expiresOn.isValid());
    EXPECT_EQ(storedvalue::balance(dm, QStringLiteral("B2")), 0);

    // Refused with nothing written: not covered, lost card, not on sale.
    const QString before = one(QStringLiteral("select count(*) from 流水记录"));
    EXPECT_EQ(refusalOf([&] { saleSteps(dm, Sale{QStringLiteral("A1"), {}, massage, 1, true, {}}, stamp); }),
              QStringLiteral("储值余额不足！当前余额：120.00元"));
    EXPECT_EQ(refusalOf([&] { saleSteps(dm, Sale{QStringLiteral("L9"), {}, massage, 1, false, {}}, stamp); }),
              QStringLiteral("此卡已经挂失，不能使用！"));
    EXPECT_EQ(refusalOf([&] { saleSteps(dm, Sale{QStringLiteral("A1"), {}, itemId(QStringLiteral("停售")), 1, false, {}}, stamp); }),
              QStringLiteral("此套餐项目已停售！"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), before);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 会员套餐")), QStringLiteral("2"));
    EXPECT_EQ(booksOff(dm), QStringList());
    EXPECT_EQ(storedvalue::booksOff(dm), QStringList());
}

// Visits come off one at a time or several; what is not there, an expired
// package and a lost card are refused with the reason and write nothing.
TEST_F(PackageTest, VisitsComeOffUntilNoneAreLeftOrThePackageExpires)
{
    const QString number = sell(QStringLiteral("A1"), massage).packageNumber;
    for (int day = 1; day <= 3; ++day)
        EXPECT_EQ(use(number, 1, on(day)), QString());
    EXPECT_EQ(package(dm, number)->left, 7);
    EXPECT_EQ(use(number, 8, on(4)), QStringLiteral("此套餐只剩7次，不够本次使用！"));
    EXPECT_EQ(use(number, 0, on(4)), QStringLiteral("次数必须大于0！"));
    EXPECT_EQ(use(number, 2, on(365)), QString()); // its last day
    EXPECT_EQ(use(number, 1, on(366)), QStringLiteral("此套餐已于2027-12-13到期，不能使用！"));
    EXPECT_EQ(package(dm, number)->status(on(366).when.date()), QStringLiteral("已过期"));
    EXPECT_EQ(use(QStringLiteral("9999999999"), 1, on(1)), QStringLiteral("此套餐不存在！"));

    const QString other = sell(QStringLiteral("A1"), footCare).packageNumber;
    EXPECT_EQ(use(other, 5, on(1)), QString());
    EXPECT_EQ(use(other, 1, on(2)), QStringLiteral("此套餐已没有剩余次数！"));
    run(QStringLiteral("update 会员卡信息 set 口头挂失标志=true where 会员卡号='A1'"));
    EXPECT_EQ(use(number, 1, on(4)), QStringLiteral("此卡已经挂失，不能使用！"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 套餐流水 where 类别='消费'")), QStringLiteral("5"));
    EXPECT_EQ(booksOff(dm), QStringList());
}

// What is left goes back at the price per visit, onto the balance or in
// cash, and the package closes; a refunded or used-up package has nothing
// to give back.
TEST_F(PackageTest, ARefundGivesBackWhatIsLeftAndClosesThePackage)
{
    topUp(QStringLiteral("A1"), 100000);
    const QString number = sell(QStringLiteral("A1"), massage, true).packageNumber;
    for (int day = 1; day <= 3; ++day)
        EXPECT_EQ(use(number, 1, on(day)), QString());
    Refunded r;
    EXPECT_EQ(refusalOf([&] { r = refundSteps(dm, number, true, {}, on(4)); }), QString());
    EXPECT_EQ(r.amount, 61600);
    EXPECT_EQ(r.visits, 7);
    EXPECT_EQ(storedvalue::balance(dm, QStringLiteral("A1")), 12000 + 61600);
    EXPECT_EQ(package(dm, number)->status(on(4).when.date()), QStringLiteral("已退款"));
    EXPECT_EQ(package(dm, number)->left, 0);
    EXPECT_EQ(refusalOf([&] { refundSteps(dm, number, false, {}, on(5)); }), QStringLiteral("此套餐已经退款！"));
    EXPECT_EQ(use(number, 1, on(5)), QStringLiteral("此套餐已退款，不能使用！"));

    const QString used = sell(QStringLiteral("B2"), footCare).packageNumber;
    EXPECT_EQ(use(used, 5, on(1)), QString());
    EXPECT_EQ(refusalOf([&] { refundSteps(dm, used, false, {}, on(2)); }), QStringLiteral("此套餐已没有剩余次数，不能退款！"));
    EXPECT_EQ(booksOff(dm), QStringList());
    EXPECT_EQ(storedvalue::booksOff(dm), QStringList());
}

// A card replacement takes every package along, those with visits left by
// a 转出 and a 转入; an adjustment is a row with its reason.
TEST_F(PackageTest, PackagesFollowTheCardAndAdjustmentsAreRowsOfTheirOwn)
{
    const QString number = sell(QStringLiteral("A1"), massage).packageNumber;
    EXPECT_EQ(use(number, 4, on(1)), QString());
    EXPECT_EQ(refusalOf([&] { transferSteps(dm, QStringLiteral("A1"), QStringLiteral("A2"), on(2)); }), QString());
    EXPECT_EQ(package(dm, number)->card, QStringLiteral("A2"));
    EXPECT_EQ(package(dm, number)->left, 6);
    EXPECT_EQ(one(QStringLiteral("select 会员卡号||'/'||次数 from 套餐流水 where 类别='转入'")), QStringLiteral("A2/6"));
    EXPECT_TRUE(packagesOf(dm, QStringLiteral("A1")).isEmpty());

    EXPECT_EQ(refusalOf([&] { adjustSteps(dm, number, -1, QString(), on(3)); }), QStringLiteral("请输入调整原因！"));
    EXPECT_EQ(refusalOf([&] { adjustSteps(dm, number, -7, QStringLiteral("多扣"), on(3)); }),
              QStringLiteral("此套餐只剩6次，不能减少7次！"));
    EXPECT_EQ(refusalOf([&] { adjustSteps(dm, number, 1, QStringLiteral("上次多扣一次"), on(3)); }), QString());
    EXPECT_EQ(package(dm, number)->left, 7);
    EXPECT_EQ(booksOff(dm), QStringList());
    run(QStringLiteral("update 会员套餐 set 剩余次数=9 where 套餐单号='%1'").arg(number));
    EXPECT_EQ(booksOff(dm), QStringList{QStringLiteral("%1: 剩余 9, 流水合计 7").arg(number)});
}

// Two counters, each a process of its own, take the last visit of one
// package at the same moment: exactly one of them gets it.
TEST_F(PackageTest, TwoCountersTakingTheLastVisitAtOnceGiveItOnce)
{
    const QString number = sell(QStringLiteral("A1"), footCare).packageNumber;
    EXPECT_EQ(use(number, 4, on(0)), QString());
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 1500;
    QList<QProcess *> workers;
    for (int i = 0; i < 2; ++i) {
        auto *w = new QProcess;
        QStringList args;
        if (testdb::serverMode())
            args << QStringLiteral("--server") << QStringLiteral("visit") << testdb::testServer().database;
        else
            args << QStringLiteral("visit") << path;
        args << number << QStringLiteral("1") << QStringLiteral("1") << QString::number(start);
        w->start(QStringLiteral(MONEYWORKER_EXE), args);
        workers << w;
    }
    int used = 0, refused = 0;
    for (QProcess *w : workers) {
        ASSERT_TRUE(w->waitForFinished(60000));
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
        const QByteArray out = w->readAllStandardOutput();
        used += out.count("OK ");
        refused += out.count("REFUSED ");
        delete w;
    }
    EXPECT_EQ(used, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(package(dm, number)->left, 0);
    EXPECT_EQ(booksOff(dm), QStringList());
}

// The points posting of a package sale, or of a sale paid from the balance,
// cannot be deleted from the points history: its money rows stay, and its
// points would go without them.
TEST_F(PackageTest, APostingWithMoneyRowsIsNotDeletedFromThePointsHistory)
{
    const Sold sold = sell(QStringLiteral("A1"), massage);
    core::TDM1::select(dm.ADOall, QStringLiteral("select * from 流水记录 where 编号='%1'").arg(sold.pointsLedgerNumber));
    records::LedgerRow row;
    row.columns = dm.ADOall.columns();
    for (int c = 0; c < dm.ADOall.columnCount(); ++c)
        row.values << dm.ADOall.cell(0, c);
    EXPECT_EQ(refusalOf([&] { records::deleteLedgerRowSteps(dm, row); }),
              QStringLiteral("此单据用了储值或购买了套餐，不能删除！请用退货、套餐退款或储值调整更正。"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("1"));
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='A1'")), QStringLiteral("88"));
}
