// The shift report and the member activity windows, through the main window.

#include "core/session.h"
#include "points/posting.h"
#include "printing/receipt.h"
#include "reports/activitywindow.h"
#include "reports/shiftwindow.h"
#include "storedvalue/storedvalue.h"
#include "tests/support/printout.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace {

using windows::control;

// Clicks the named push button with the left mouse button, so the window's own click handler runs
// as it would for the operator.
void click(QWidget *w, const char *name)
{
    QTest::mouseClick(control<QPushButton>(w, name), Qt::LeftButton);
}

// Gives the date `daysAgo` days before today as yyyy-MM-dd, the text form the tests write into the
// tables; for example day(0) is today and day(400) is more than a year back.
QString day(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd"));
}

// Every test in this fixture starts the program at the counter; SetUp stops the test with a fatal
// failure if that start fails, so no test drives a half-started main window.
class ReportWindowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(startAtTheCounter());
    }

    // Inserts a member card with zero points, a phone of "139" followed by the card number, and
    // 口头挂失标志 '0'; the default start of 400 days ago puts the member before every range these tests
    // ask about.
    void member(const QString &card, const QString &name, const QString &category = QStringLiteral("普通卡"),
                const QString &started = day(400))
    {
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[手机],[积分],[起用日期],[口头挂失标志]) "
                            "values ('%1','%2','%3','139%1',0,'%4','0')")
                 .arg(card, category, name, started));
    }

    // A purchase of `amount` yuan by `op`, as the sale window posts it.
    void purchase(const QString &card, const QString &amount, const QString &op, const QDateTime &when)
    {
        // The purchase goes through points::postPoints, so the ledgers are written the same way
        // the sale window writes them; points equal the amount, which is why 消费积分 equals 销售金额 in
        // the shift figures.
        points::PointPosting p;
        p.card = card;
        p.name = QStringLiteral("会员") + card;
        p.points = amount;
        // One default sale line is made, and the next lines fill it in.
        p.lines = {points::SaleLine{}};
        p.lines[0].product = QStringLiteral("洗剪吹");
        p.lines[0].quantity = QStringLiteral("1");
        p.lines[0].amount = amount;
        p.operatorNumber = op;
        p.when = when;
        points::postPoints(*dm, p);
    }

    // A ledger row written straight to the tables, on a day of its own.
    void spent(const QString &card, const QString &number, double amount, const QString &date)
    {
        // Writes a 消费记录 row directly, without posting points; two rows that share a number count
        // as two lines of one purchase, which the ranking treats as one visit.
        exec(QStringLiteral("insert into 消费记录([编号],[会员卡号],[会员姓名],[商品],[消费金额],[增减原因],[日期],[时间],[经手人]) "
                            "values ('%1','%2','','品',%3,'购物消费','%4','10:00:00','0001')")
                 .arg(number, card)
                 .arg(amount)
                 .arg(date));
    }
    void earned(const QString &card, const QString &number, double points, const QString &date)
    {
        // Writes a 流水记录 row directly; a negative `points` value is a deduction, which the ranking
        // must not count as earned.
        exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[会员姓名],[增减积分],[增减原因],[日期],[时间],[经手人]) "
                            "values ('%1','%2','',%3,'购物消费','%4','10:00:00','0001')")
                 .arg(number, card)
                 .arg(points)
                 .arg(date));
    }

    static QStringList rows(ui::DataGrid *grid, const QList<int> &columns)
    {
        // fetchAll loads every row first, so the count below is not cut short at whatever the grid
        // had already fetched.
        grid->fetchAll();
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r) {
            QStringList cells;
            for (int c : columns)
                cells << grid->text(r, c);
            // Each row becomes the chosen cells joined by '|', so an expectation reads like
            // "1|2001|会员2001|300|1".
            out << cells.join(u'|');
        }
        return out;
    }
};

// ---------------------------------------------------------------- shift report

using ShiftReportTest = ReportWindowTest;

// Reads the two-column StringGrid1 into a map from figure title to shown text; a missing table
// gives an empty map, and if a title repeats, the last row with it wins.
QMap<QString, QString> shown(QWidget *w)
{
    auto *t = control<QTableWidget>(w, "StringGrid1");
    QMap<QString, QString> out;
    for (int r = 0; t && r < t->rowCount(); ++r)
        out.insert(t->item(r, 0)->text(), t->item(r, 1)->text());
    return out;
}

void choose(QWidget *w, const QString &operatorNumber)
{
    auto *box = control<QComboBox>(w, "ComboBox1");
    // The operator is found by item data, not by display text; an empty number selects whichever
    // entry has empty data, which the cases below use to mean all operators.
    const int i = box->findData(operatorNumber);
    // A missing operator is a fatal failure that returns from this helper, and the message names
    // the number that was not found.
    ASSERT_GE(i, 0) << operatorNumber.toStdString();
    box->setCurrentIndex(i);
}

// The window opens on the logged-in operator since the login; each operator,
// or all of them, shows the figures of their own postings in the span.
TEST_F(ShiftReportTest, EachOperatorsPostingsInTheSpan)
{
    // A second operator, 0002, is needed so that the combo box lists someone besides the logged-in
    // 0001.
    exec(QStringLiteral("insert into 操作员([操作员],[姓名],[密码]) values ('0002','收银','')"));
    member(QStringLiteral("1001"), QStringLiteral("张三"));
    const QDateTime now = QDateTime::currentDateTime();
    purchase(QStringLiteral("1001"), QStringLiteral("120"), QStringLiteral("0001"), now);
    purchase(QStringLiteral("1001"), QStringLiteral("30.5"), QStringLiteral("0002"), now);
    // The 999 sale is three days old, so it lies outside the one-hour span set below and must not
    // reach any total.
    purchase(QStringLiteral("1001"), QStringLiteral("999"), QStringLiteral("0001"), now.addDays(-3)); // before the span

    QWidget *w = windows::open(*mainWindow, "N62");
    ASSERT_TRUE(qobject_cast<reports::ShiftWindow *>(w));
    auto *box = control<QComboBox>(w, "ComboBox1");
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("0001"));
    EXPECT_EQ(box->itemText(0), QStringLiteral("全部"));
    EXPECT_GE(box->findData(QStringLiteral("0002")), 0);
    // The start picker opens on the login time; comparing whole seconds ignores any fraction of a
    // second.
    EXPECT_EQ(control<QDateTimeEdit>(w, "DateTimePicker1")->dateTime().toSecsSinceEpoch(),
              core::loginTime().toSecsSinceEpoch());
    // The span runs from one hour before now to one hour after, so it covers the three sales
    // posted just now whatever the login time was.
    control<QDateTimeEdit>(w, "DateTimePicker1")->setDateTime(now.addSecs(-3600));
    control<QDateTimeEdit>(w, "DateTimePicker2")->setDateTime(now.addSecs(3600));

    // Worked figures: 0001 has 120.00 in one sale, 0002 has 30.50 in one sale, and all operators
    // together have 120 + 30.5 = 150.50 in two sales.
    const struct { const char *op, *sales, *count; } cases[] = {
        {"0001", "120.00", "1"}, {"0002", "30.50", "1"}, {"", "150.50", "2"}};
    for (const auto &c : cases) {
        choose(w, QString::fromLatin1(c.op));
        click(w, "BitBtn1");
        const auto figures = shown(w);
        EXPECT_EQ(figures.value(QStringLiteral("销售金额")), QString::fromLatin1(c.sales)) << c.op;
        EXPECT_EQ(figures.value(QStringLiteral("销售笔数")), QString::fromLatin1(c.count)) << c.op;
        // The ledgers of a shift say nothing of these.
        EXPECT_FALSE(figures.contains(QStringLiteral("储值余额")));
        EXPECT_FALSE(figures.contains(QStringLiteral("新增会员")));
        // The heading names the chosen operator, or 全部操作员 when the number is empty.
        EXPECT_TRUE(control<QLabel>(w, "Label1")->text().contains(
            *c.op ? QStringLiteral("操作员 %1").arg(QString::fromLatin1(c.op)) : QStringLiteral("全部操作员")));
    }
    // None of the three queries may raise a message box.
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// 打印小票 sends the report's lines on the POS printer's port, in GBK, in
// the frame of every receipt; 打印 shows the page in a preview.
// An operator's day at the counter: three sales and a top-up, each figure
// of the report the sum of their ledger rows; another operator's sale is not
// in it.
TEST_F(ShiftReportTest, ThreeSalesAndATopUpAddUp)
{
    exec(QStringLiteral("insert into 操作员([操作员],[姓名],[密码]) values ('0002','收银','')"));
    member(QStringLiteral("1001"), QStringLiteral("张三"));
    const QDateTime now = QDateTime::currentDateTime();
    // Worked sum: 45 + 60.5 + 12.25 = 117.75 over three sales by 0001; the 80 sale by 0002 is left
    // out of 0001's report.
    for (const char *amount : {"45", "60.5", "12.25"})
        purchase(QStringLiteral("1001"), QString::fromLatin1(amount), QStringLiteral("0001"), now);
    purchase(QStringLiteral("1001"), QStringLiteral("80"), QStringLiteral("0002"), now);
    {
        core::Transaction tx(dm->ADOConnection1);
        // The top-up amounts are in fen: 50000 is 500.00 paid by 微信, plus a bonus of 5000, which
        // is 50.00.
        storedvalue::topUpSteps(*dm, {QStringLiteral("1001"), QStringLiteral("张三"), 50000, 5000, QStringLiteral("微信"), {}},
                                {QStringLiteral("0001"), now});
        tx.commit();
    }
    QWidget *w = windows::open(*mainWindow, "N62");
    // A span of sixty seconds on either side of now takes in every posting above.
    control<QDateTimeEdit>(w, "DateTimePicker1")->setDateTime(now.addSecs(-60));
    control<QDateTimeEdit>(w, "DateTimePicker2")->setDateTime(now.addSecs(60));
    choose(w, QStringLiteral("0001"));
    click(w, "BitBtn1");
    const auto figures = shown(w);
    // What the ledgers hold for 0001, summed here.
    const QString span = QStringLiteral(" where 经手人='0001' and 增减原因='购物消费'");
    // The report is checked against the ledger itself, which holds three 购物消费 rows for 0001.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 流水记录") + span), QStringLiteral("3"));
    // 兑换积分 is shown as 0.00 even though there was no redemption; a payment method is listed only
    // when money was taken by it, so 现金收款 must be absent.
    const QMap<QString, QString> want{
        {QStringLiteral("销售金额"), QStringLiteral("117.75")}, {QStringLiteral("销售笔数"), QStringLiteral("3")},
        {QStringLiteral("消费积分"), QStringLiteral("117.75")}, {QStringLiteral("储值充值"), QStringLiteral("500.00")},
        {QStringLiteral("充值赠送"), QStringLiteral("50.00")},  {QStringLiteral("兑换积分"), QStringLiteral("0.00")},
        {QStringLiteral("购物消费笔数"), QStringLiteral("3")},   {QStringLiteral("储值充值笔数"), QStringLiteral("1")},
        {QStringLiteral("微信收款"), QStringLiteral("500.00")}};
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        EXPECT_EQ(figures.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(figures.contains(QStringLiteral("现金收款")));
}

TEST_F(ShiftReportTest, TheReceiptAndThePage)
{
    const QString port = dir.filePath(QStringLiteral("pos.out"));
    // The print port is a file in the test folder, so the bytes sent to the POS printer can be
    // read back; 小票尾 supplies the receipt's footer line.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印端口=%1\r\n小票尾=谢谢惠顾\r\n").arg(port));
    member(QStringLiteral("1001"), QStringLiteral("张三"));
    purchase(QStringLiteral("1001"), QStringLiteral("88"), QStringLiteral("0001"), QDateTime::currentDateTime());

    QWidget *w = windows::open(*mainWindow, "N62");
    auto *shift = qobject_cast<reports::ShiftWindow *>(w);
    ASSERT_TRUE(shift);
    control<QDateTimeEdit>(w, "DateTimePicker1")->setDateTime(QDateTime::currentDateTime().addSecs(-3600));
    click(w, "BitBtn1");
    click(w, "BitBtn2");
    // The port writes are waited for before the file is read.
    ASSERT_TRUE(printing::waitForPortWrites());
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The heading is framed by twelve tildes on each side, encoded in GBK and ended by CRLF.
    EXPECT_TRUE(bytes.contains(printing::gbk(QString(12, u'~') + QStringLiteral("交班报表") + QString(12, u'~')) + "\r\n"));
    EXPECT_TRUE(bytes.contains(printing::gbk(QStringLiteral("谢谢惠顾"))));
    EXPECT_TRUE(bytes.endsWith(printing::receiptClosing()));
    // The lines are built again from the window's own report with the same shop name and width;
    // each line must appear in the bytes and fit in 32 GBK bytes, where a Chinese character takes
    // two.
    const QStringList lines = reports::shiftReceiptLines(shift->report(), QStringLiteral("青禾理发店"), 32);
    EXPECT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        EXPECT_TRUE(bytes.contains(printing::gbk(line) + "\r\n")) << line.toStdString();
        EXPECT_LE(printing::gbk(line).size(), 32) << line.toStdString();
    }
    EXPECT_TRUE(bytes.contains(printing::gbk(QStringLiteral("88.00")))) << "the sales are on the receipt";

    // With preview set, the print button (BitBtn3) opens a preview instead of printing, and the
    // preview is rendered to a PDF whose text is read back.
    prompts.preview();
    click(w, "BitBtn3");
    ASSERT_EQ(prompts.previews.size(), 1);
    const QString pdf = dir.filePath(QStringLiteral("shift.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    const QString text = printout::pdfText(pdf).join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("交班报表")));
    EXPECT_TRUE(text.contains(QStringLiteral("销售金额 88.00"))) << text.toStdString();
}

// ---------------------------------------------------------------- activity

using ActivityTest = ReportWindowTest;

reports::ActivityWindow *openActivity(shell::TMAIN &main, int page)
{
    // Opens entry N63 and switches to the requested tab; it returns null when the window is not an
    // ActivityWindow, and callers assert on that.
    auto *w = qobject_cast<reports::ActivityWindow *>(windows::open(main, "N63"));
    if (w)
        control<QTabWidget>(w, "PageControl1")->setCurrentIndex(page);
    return w;
}

// The best customers of a range: equal figures share a rank, the next rank
// skips, and a tie on the last place lists every member of it; by amount or
// by points earned.
TEST_F(ActivityTest, TheRankingAndItsTies)
{
    for (const char *card : {"2001", "2002", "2003", "2004", "2005"})
        member(QString::fromLatin1(card), QStringLiteral("会员") + QString::fromLatin1(card));
    // Two lines of one purchase are one visit.
    spent(QStringLiteral("2001"), QStringLiteral("A1"), 200, day(5));
    // The same number A1 makes 200 + 100 = 300 a single visit for 2001; 2002 has 200 over two
    // visits, 2003 has 200 in one, and 2004 has 80.
    spent(QStringLiteral("2001"), QStringLiteral("A1"), 100, day(5));
    spent(QStringLiteral("2002"), QStringLiteral("A2"), 150, day(4));
    spent(QStringLiteral("2002"), QStringLiteral("A3"), 50, day(3));
    spent(QStringLiteral("2003"), QStringLiteral("A4"), 200, day(2));
    spent(QStringLiteral("2004"), QStringLiteral("A5"), 80, day(2));
    // This purchase is 60 days old, outside the 30-day range set below, so 2005 never appears in
    // the ranking.
    spent(QStringLiteral("2005"), QStringLiteral("A6"), 900, day(60)); // before the range
    earned(QStringLiteral("2004"), QStringLiteral("B1"), 500, day(2));
    earned(QStringLiteral("2004"), QStringLiteral("B2"), -400, day(2)); // taken off: not earned
    earned(QStringLiteral("2003"), QStringLiteral("B3"), 120, day(1));

    auto *w = openActivity(*mainWindow, reports::ActivityWindow::Ranking);
    ASSERT_TRUE(w);
    control<QDateEdit>(w, "DateTimePicker1")->setDate(QDate::currentDate().addDays(-30));
    control<QDateEdit>(w, "DateTimePicker2")->setDate(QDate::currentDate());
    ui::DataGrid *grid = w->grid(reports::ActivityWindow::Ranking);
    // With top 2, the tie at 200 brings in both 2002 and 2003, and 2004 is ranked 4 because the
    // tie skips rank 3; top 3 gives the same three rows, since the tie already fills third place.
    // By points, 2004 earned 500 (the -400 is ignored) and 2003 earned 120.
    const struct {
        int by, top;
        QStringList rows; // 名次|会员卡号|会员姓名|figure|次数
    } cases[] = {
        {0, 1, {"1|2001|会员2001|300|1"}},
        {0, 2, {"1|2001|会员2001|300|1", "2|2002|会员2002|200|2", "2|2003|会员2003|200|1"}},
        {0, 3, {"1|2001|会员2001|300|1", "2|2002|会员2002|200|2", "2|2003|会员2003|200|1"}},
        {0, 100, {"1|2001|会员2001|300|1", "2|2002|会员2002|200|2", "2|2003|会员2003|200|1", "4|2004|会员2004|80|1"}},
        {1, 100, {"1|2004|会员2004|500|1", "2|2003|会员2003|120|1"}},
    };
    for (const auto &c : cases) {
        control<QComboBox>(w, "ComboBox1")->setCurrentIndex(c.by);
        control<QSpinBox>(w, "SpinBox1")->setValue(c.top);
        click(w, "BitBtn1");
        EXPECT_EQ(rows(grid, {0, 1, 2, 5, 6}), c.rows) << c.by << " top " << c.top;
        // Column 5 holds the figure, titled 金额 or 积分 according to the choice.
        EXPECT_EQ(grid->title(5), c.by ? QStringLiteral("积分") : QStringLiteral("金额"));
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// Members last seen before today less the days asked, longest away first,
// then those never seen who started before then; seen 89, 90 and 91 days ago.
TEST_F(ActivityTest, MembersNotSeenForTheDaysAsked)
{
    member(QStringLiteral("3089"), QStringLiteral("八九"));
    member(QStringLiteral("3090"), QStringLiteral("九十"));
    member(QStringLiteral("3091"), QStringLiteral("九一"));
    member(QStringLiteral("3100"), QStringLiteral("又来"));
    member(QStringLiteral("3200"), QStringLiteral("未来过"), QStringLiteral("普通卡"), day(200));
    member(QStringLiteral("3300"), QStringLiteral("新会员"), QStringLiteral("普通卡"), day(10));
    earned(QStringLiteral("3089"), QStringLiteral("C1"), 10, day(89));
    earned(QStringLiteral("3090"), QStringLiteral("C2"), 10, day(90));
    earned(QStringLiteral("3091"), QStringLiteral("C3"), 10, day(91));
    earned(QStringLiteral("3100"), QStringLiteral("C4"), 10, day(300));
    // 3100 was last seen a day ago, which hides the visit 300 days back, so 3100 is never listed.
    earned(QStringLiteral("3100"), QStringLiteral("C5"), 10, day(1));

    auto *w = openActivity(*mainWindow, reports::ActivityWindow::NotSeen);
    ASSERT_TRUE(w);
    ui::DataGrid *grid = w->grid(reports::ActivityWindow::NotSeen);
    const QString never = QStringLiteral("3200|未来过||200");
    const struct {
        int days;
        QStringList rows; // 会员卡号|会员姓名|最近到店|未到店天数
    } cases[] = {
        {90, {"3091|九一|" + day(91) + "|91", never}},
        {89, {"3091|九一|" + day(91) + "|91", "3090|九十|" + day(90) + "|90", never}},
        {5, {"3091|九一|" + day(91) + "|91", "3090|九十|" + day(90) + "|90", "3089|八九|" + day(89) + "|89",
             never, "3300|新会员||10"}},
        {365, {}},
    };
    for (const auto &c : cases) {
        control<QSpinBox>(w, "SpinBox2")->setValue(c.days);
        click(w, "BitBtn2");
        EXPECT_EQ(rows(grid, {0, 1, 6, 7}), c.rows) << c.days;
    }
    // Column 3's title is 固定电话.
    EXPECT_EQ(grid->title(3), QStringLiteral("固定电话"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// New members of each month by category, each month closed by its total.
TEST_F(ActivityTest, NewMembersPerMonthByCategory)
{
    member(QStringLiteral("4001"), QStringLiteral("甲"), QStringLiteral("VIP"), QStringLiteral("2026-01-05"));
    member(QStringLiteral("4002"), QStringLiteral("乙"), QStringLiteral("VIP"), QStringLiteral("2026-01-31"));
    member(QStringLiteral("4003"), QStringLiteral("丙"), QStringLiteral("普通卡"), QStringLiteral("2026-01-01"));
    // The range 2026-01-20 to 2026-02-03 stands for all of January and February: 4001, 4002 and
    // 4003 fall in January and 4004 in February, while 4005 on Dec 31 and 4006 on Mar 1 fall
    // outside.
    member(QStringLiteral("4004"), QStringLiteral("丁"), QStringLiteral("普通卡"), QStringLiteral("2026-02-28"));
    member(QStringLiteral("4005"), QStringLiteral("戊"), QStringLiteral("VIP"), QStringLiteral("2025-12-31"));
    member(QStringLiteral("4006"), QStringLiteral("己"), QStringLiteral("VIP"), QStringLiteral("2026-03-01"));

    auto *w = openActivity(*mainWindow, reports::ActivityWindow::NewMembers);
    ASSERT_TRUE(w);
    // Any day of a month stands for the whole month.
    control<QDateEdit>(w, "DateTimePicker3")->setDate(QDate(2026, 1, 20));
    control<QDateEdit>(w, "DateTimePicker4")->setDate(QDate(2026, 2, 3));
    click(w, "BitBtn3");
    EXPECT_EQ(rows(w->grid(reports::ActivityWindow::NewMembers), {0, 1, 2}),
              (QStringList{"2026-01|VIP|2", "2026-01|普通卡|1", "2026-01|合计|3", "2026-02|普通卡|1", "2026-02|合计|1"}));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

} // namespace
