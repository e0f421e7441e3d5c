/*
 * Tests for the member point windows, driven through the main window by menu entry: return and
 * exchange (N36), redemption (N37 and N16), and other credits (N13). Each test starts from one
 * seeded member card with 100 points, one product and one redemption item. It types into the named
 * controls, posts with BitBtn1 and checks three things: the expected message box through
 * `prompts`, the rows written to 流水记录 and 消费记录, and the card's balance and category. `Outage`
 * makes reads fail for as long as it lives, so the last test can check how a window handles a
 * failed refresh when it comes to the front.
 */
#include "core/database.h"
#include "core/sqlquote.h"
#include "points/linegrid.h"
#include "points/pointwindows.h"
#include "printing/receipt.h"
#include "points/salewindow.h"
#include "tests/points/counterfixture.h"
#include "tests/support/input.h"
#include "tests/support/windows.h"
#include "widgets/forms.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using core::q;
using points::ProductLineGrid;
using points::RedemptionGrid;
using windows::swipe;
using windows::typeInto;

namespace {

// The three point windows other than the purchase, opened from their entries.
class PointWindowTest : public CounterTest {
protected:
    // Each test starts from the same three rows and the counter made ready, so every number the
    // tests check follows from these inserts.
    void SetUp() override
    {
        CounterTest::SetUp();
        // The inserts need the database the base setup opens, so a fatal failure there stops here
        // rather than piling up errors.
        if (HasFatalFailure())
            return;
        // Card 2001 holds 100 points in category 会员卡. Every balance the tests expect (91, 96.45,
        // 20, 0, 105) is worked out from this 100.
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[积分],[身份证号]) values "
                            "('2001','会员卡','李四','100','330102199001011234')"));
        // The price of 100 that the return test reads back in Edit12 after scanning P100 comes
        // from this row.
        exec(QStringLiteral("insert into 商品档案([所属类别],[商品编号],[商品名称],[单位],[预设单价]) values "
                            "('洗护','P100','护理套装','套','100')"));
        // 毛巾 costs 30 points each, so a quantity of 3 asks for 90 points and a quantity of 2 asks
        // for 60.
        exec(QStringLiteral("insert into 兑换项目([兑换项目],[兑换积分]) values ('毛巾','30')"));
        readyAtTheCounter();
    }

    // `entry` is the name of the main window's menu entry; the returned widget is the form inside
    // its MDI subwindow.
    QWidget *open(const char *entry) { return windows::open(*mainWindow, entry); }
    template <typename T = QLineEdit>
    static T *find(QWidget *w, const char *name)
    {
        // Defaults to QLineEdit because most of the controls checked are edit boxes.
        return windows::control<T>(w, name);
    }
    // Posts with 确定; `expectedBox` is the box the posting must show.
    void post(QWidget *w, const QString &expectedBox)
    {
        // The expectation is registered before the click because the box is shown while the click
        // is still being handled.
        prompts.expect(expectedBox);
        QTest::mouseClick(find<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    }

    QString one(const QString &sql) { return scalar(sql); }
    // Each row's cells as the program shows numbers, joined by `sep`: the
    // same text on either engine.
    QStringList rows(const QString &sql, QChar sep = u'|')
    {
        // Runs on the shared ADOall query, so each call replaces whatever that query held before.
        core::TDM1::select(dm->ADOall, sql);
        QStringList rows;
        // Walks the result from first to eof, building each row from the current record's cells.
        for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next()) {
            QStringList cells;
            for (int c = 0; c < dm->ADOall.columnCount(); ++c)
                cells << core::Query::toText(dm->ADOall.cell(dm->ADOall.recNo(), c));
            rows << cells.join(sep);
        }
        return rows;
    }
    QStringList ledger()
    {
        // The five columns are the ledger number, the point change, the reason, the exchange note
        // and the gift. coalesce turns nulls into empty text, so a row with neither note nor gift
        // ends in "||". Rows come back in the order they were inserted.
        return rows(QStringLiteral("select 编号,增减积分,增减原因,coalesce([退/换货说明],''),coalesce(兑换礼品,'') "
                                   "from 流水记录 order by rowid"));
    }
};

} // namespace

TEST_F(PointWindowTest, ReturnOfOneLineTakesThePointsOffWithNegativeRowsAndReceipt)
{
    // The receipt goes to a plain file named as the print port, so the test can read back exactly
    // what a printer would get.
    const QString port = dir.filePath(QStringLiteral("pos.out"));
    writeSettings(QStringLiteral("[程序参数]\r\n店铺名称=青禾理发店\r\n打印小票=1\r\n打印机=0\r\n打印端口=%1\r\n小票尾=\r\n").arg(port));
    QWidget *w = open("N36");
    ASSERT_TRUE(qobject_cast<points::Ttuihuo *>(w));
    // With an empty ledger, the next ledger number shown is 0000000001.
    EXPECT_TRUE(find<QLabel>(w, "Label22")->isVisible());
    EXPECT_EQ(find<QLabel>(w, "Label22")->text(), QStringLiteral("0000000001"));
    swipe(w, QStringLiteral("2001"));
    EXPECT_EQ(find(w, "Edit7")->text(), QStringLiteral("90"));
    EXPECT_TRUE(find(w, "Edit7")->isVisible());

    QLineEdit *barcode = find(w, "Edit10");
    // An unknown barcode adds no line, yet the box is still cleared for the next scan.
    typeInto(w, "Edit10", QStringLiteral("nothing"));
    input::key(Qt::Key_Return);
    EXPECT_TRUE(barcode->text().isEmpty());
    typeInto(w, "Edit10", QStringLiteral("P100"));
    input::key(Qt::Key_Return);
    EXPECT_TRUE(barcode->text().isEmpty());
    // One unit at 100 is worked to 90 in Edit8 and 9 points in Edit13. The posting takes those 9
    // off the stored 100, giving the 91 checked below.
    EXPECT_EQ(find(w, "Edit12")->text(), QStringLiteral("100"));
    EXPECT_EQ(find(w, "Edit8")->text(), QStringLiteral("90"));
    EXPECT_EQ(find(w, "Edit13")->text(), QStringLiteral("9"));
    typeInto(w, "Edit9", QStringLiteral("尺码不合"));
    post(w, QStringLiteral("退/换货减少积分成功！"));

    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("退/换货减少积分成功！")});
    // One ledger row of −9 with reason 退货 and the typed note; the gift column stays empty.
    EXPECT_EQ(ledger(), QStringList{QStringLiteral("0000000001|-9|退货|尺码不合|")});
    // The line is stored as a negative sale: quantity −1 and amount −90.
    EXPECT_EQ(rows(QStringLiteral("select 数量,消费金额,增减原因,[退/换货说明] from 消费记录"), u'/'),
              QStringList{QStringLiteral("-1/-90/退货/尺码不合")});
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='2001'")), QStringLiteral("91"));

    // The receipt, line by line as the printer gets it.
    ASSERT_TRUE(printing::waitForPortWrites()); // written by a worker thread
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Splitting on '\n' leaves the '\r' at the end of each element, which is why the check on
    // lines[11] ends its text with "\r".
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 13);
    const QStringList expected = {
        QStringLiteral("          欢 迎 光 临"), QStringLiteral("           青禾理发店"),
        QStringLiteral("~~~~~~~退/换货减少积分~~~~~~~~~"), QStringLiteral("会员卡号： 2001"),
        QStringLiteral("会员姓名： 李四"), QStringLiteral("退货商品： 洗护"), QStringLiteral("退货金额： 90"),
        QStringLiteral("减少积分： 9"), QStringLiteral("现有积分： 91"), QString(32, u'~')};
    QByteArray head;
    // The expected text is encoded as GBK, the same bytes the printer is sent, before it is
    // compared with the file.
    QStringEncoder gbk("GBK");
    for (const QString &l : expected)
        head += QByteArray(gbk.encode(l)) + "\r\n";
    EXPECT_TRUE(bytes.startsWith(head));
    EXPECT_EQ(lines[11], QByteArray(gbk.encode(QStringLiteral("经手人： 0001\r"))));
    // The receipt must end with the 32-tilde rule followed by this fixed tail of control bytes.
    EXPECT_TRUE(bytes.endsWith(QByteArray(32, '~') + "\r\n\x0B\x1B\x4A\x8C\r\n\x0A\r\n"));
}

TEST_F(PointWindowTest, ExchangeWithATypedPriceDifferenceAndNoLines)
{
    // Turns on automatic card change, so posting can move the member to another category by
    // balance.
    exec(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    QWidget *w = open("N36");
    swipe(w, QStringLiteral("2001"));
    // The second radio button selects an exchange instead of a return.
    QTest::mouseClick(w->findChildren<QRadioButton *>().at(1), Qt::LeftButton); // 换货
    ASSERT_TRUE(w->findChildren<QRadioButton *>().at(1)->isChecked());
    QLineEdit *difference = find(w, "Edit8");
    // The box rejects the non-digit as it is typed, so "3x5.5" becomes 35.5.
    typeInto(w, "Edit8", QStringLiteral("3x5.5")); // the x is dropped
    EXPECT_EQ(difference->text(), QStringLiteral("35.5"));
    // The points are a tenth of the price difference: 35.5 gives 3.55.
    EXPECT_EQ(find(w, "Edit13")->text(), QStringLiteral("3.55"));
    post(w, QStringLiteral("退/换货减少积分成功！"));
    EXPECT_EQ(ledger(), QStringList{QStringLiteral("0000000001|-3.55|换货||")});
    // With no product lines, an exchange writes only the ledger row and nothing to 消费记录.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 消费记录")), QStringLiteral("0"));
    // 96.45 points: below the category's threshold of 100, down to 积分卡.
    EXPECT_EQ(one(QStringLiteral("select 卡类别 from 会员卡信息 where 会员卡号='2001'")), QStringLiteral("积分卡"));
    // The choice stays for the next customer.
    EXPECT_TRUE(w->findChildren<QRadioButton *>().at(1)->isChecked());
}

TEST_F(PointWindowTest, RedemptionNamesTheItemsAndChecksTheStoredBalance)
{
    QWidget *w = open("N37");
    // Entry N37 opens the redemption window class; N16 below opens the same class.
    ASSERT_TRUE(qobject_cast<points::Txiaofeijifen *>(w));
    swipe(w, QStringLiteral("2001"));
    EXPECT_TRUE(find(w, "Edit7")->hasFocus());
    input::type(QStringLiteral("毛"));
    // Enter in the search box runs no search, so the item query stays empty until BitBtn9 is
    // clicked.
    input::key(Qt::Key_Return); // Enter does not search
    EXPECT_EQ(dm->ADOQuery19.recordCount(), 0);
    QTest::mouseClick(find<QPushButton>(w, "BitBtn9"), Qt::LeftButton);
    auto *items = find<QTableView>(w, "DBGridEh2");
    ASSERT_EQ(items->model()->rowCount(), 1);
    // A double click on the found item puts it into the first line of the redemption grid.
    input::doubleClick(items, items->model()->index(0, 0));
    auto *grid = w->findChild<RedemptionGrid *>();
    ASSERT_EQ(grid->text(0, RedemptionGrid::Item), QStringLiteral("毛巾"));
    input::typeIntoCell(grid, grid->model()->index(0, RedemptionGrid::Quantity), QStringLiteral("3"));
    // A quantity of 3 at 30 points each fills Edit2 with the total of 90.
    EXPECT_EQ(find(w, "Edit2")->text(), QStringLiteral("90"));

    // Another counter spends 20 meanwhile: the screen still shows 100.
    exec(QStringLiteral("update 会员卡信息 set 积分=积分-20 where 会员卡号='2001'"));
    // The check reads the stored balance (100 − 20 = 80), not the 100 on screen, so 90 is refused.
    post(w, QStringLiteral("兑换积分大于现有积分，不能保存！"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("兑换积分大于现有积分，不能保存！")});
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Error);
    EXPECT_TRUE(ledger().isEmpty());
    EXPECT_EQ(grid->text(0, RedemptionGrid::Item), QStringLiteral("毛巾")); // kept for another try

    // 2 × 30 = 60 fits within 80 and leaves 20, the balance named in the success box.
    input::typeIntoCell(grid, grid->model()->index(0, RedemptionGrid::Quantity), QStringLiteral("2"));
    prompts.clear();
    post(w, QStringLiteral("兑换积分成功！该会员剩余积分为：20！"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("兑换积分成功！该会员剩余积分为：20！")});
    // The gift column records the item with its quantity in brackets.
    EXPECT_EQ(ledger(), QStringList{QStringLiteral("0000000001|-60|积分兑换||毛巾(2)")});
    // After a successful posting the post button is disabled and the grid is cleared until the
    // next member.
    EXPECT_FALSE(find<QPushButton>(w, "BitBtn1")->isEnabled());
    EXPECT_TRUE(grid->text(0, RedemptionGrid::Item).isEmpty());
}

TEST_F(PointWindowTest, RedemptionRefusals)
{
    QWidget *w = open("N16");
    ASSERT_TRUE(qobject_cast<points::Txiaofeijifen *>(w));
    // The same class opened from N16 is titled 消费积分.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("消费积分"));
    swipe(w, QStringLiteral("2001"));
    auto *grid = w->findChild<RedemptionGrid *>();
    // A blank or zero total is refused as not above zero. 100.5 is refused because it exceeds the
    // stored 100.
    const struct { const char *points; const char *message; } cases[] = {
        {"", "兑换积分小于或等于零，不能保存！"},
        {"0", "兑换积分小于或等于零，不能保存！"},
        {"100.5", "兑换积分大于现有积分，不能保存！"},
    };
    for (const auto &c : cases) {
        prompts.clear();
        typeInto(w, "Edit2", QString::fromLatin1(c.points));
        post(w, QString::fromUtf8(c.message));
        EXPECT_EQ(prompts.messageTexts(), QStringList{QString::fromUtf8(c.message)}) << c.points;
    }
    // A line with an item but no points per item is incomplete.
    grid->setText(2, RedemptionGrid::Item, QStringLiteral("雨伞"));
    prompts.clear();
    post(w, QStringLiteral("请将兑换项目表格填写完整！"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("请将兑换项目表格填写完整！")});
    // The refusal moves the grid's current row to the incomplete line.
    EXPECT_EQ(grid->currentRow(), 2);
    grid->setText(2, RedemptionGrid::Item, QString());
    // Exactly all the points may go.
    typeInto(w, "Edit2", QStringLiteral("100"));
    prompts.clear();
    post(w, QStringLiteral("兑换积分成功！该会员剩余积分为：0！"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("兑换积分成功！该会员剩余积分为：0！")});
    EXPECT_TRUE(ledger().size() == 1);
}

TEST_F(PointWindowTest, OtherCreditsKeepTheMemberAndShowTheNewBalance)
{
    exec(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    // Raises the 会员卡 threshold to 102 and starts the member as 积分卡. After the postings the balance
    // of 105 passes 102, so the card moves up to 会员卡.
    exec(QStringLiteral("update 卡类别 set 自动变卡下限='102' where 卡类别='会员卡'"));
    exec(QStringLiteral("update 会员卡信息 set 卡类别='积分卡' where 会员卡号='2001'"));
    QWidget *w = open("N13");
    ASSERT_TRUE(qobject_cast<points::Thuodejifen *>(w));
    swipe(w, QStringLiteral("2001"));
    EXPECT_TRUE(find(w, "Edit2")->hasFocus());
    prompts.clear();
    // Posting with the amount box still empty is refused as not above zero.
    post(w, QStringLiteral("积分增加小于或等于零，不能保存！"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("积分增加小于或等于零，不能保存！")});

    typeInto(w, "Edit2", QStringLiteral("2.5"));
    // The reason keeps its trailing space; the ledger rows below store it as typed.
    typeInto(w, "Edit7", QStringLiteral("生日赠送 "));
    // Two postings of 2.5 each take the balance from 100 to 102.5 and then to 105.
    for (int i = 0; i < 2; ++i)
        post(w, QStringLiteral("增加积分成功！"));
    EXPECT_EQ(ledger(), (QStringList{QStringLiteral("0000000001|2.5|生日赠送 ||"),
                                     QStringLiteral("0000000002|2.5|生日赠送 ||")}));
    // After posting, the window shows the new balance, moves to the next ledger number and keeps
    // the member's name for further postings.
    EXPECT_EQ(find<QLabel>(w, "Label26")->text(), QStringLiteral("105"));
    EXPECT_EQ(find<QLabel>(w, "Label22")->text(), QStringLiteral("0000000003"));
    EXPECT_EQ(find(w, "Edit3")->text(), QStringLiteral("李四"));
    // The second posting's card change starts from 105, not the 100 shown at the lookup.
    EXPECT_EQ(one(QStringLiteral("select 卡类别 from 会员卡信息 where 会员卡号='2001'")), QStringLiteral("会员卡"));
}

TEST_F(PointWindowTest, EveryInputControlHasAnAccessibleName)
{
    for (const char *entry : {"N35", "N36", "N37", "N13"}) {
        QWidget *w = open(entry);
        ASSERT_TRUE(w) << entry;
        QStringList unnamed;
        // Each unnamed control is listed as its class and its parent's object name, so a failure
        // points at where the control sits.
        for (QWidget *c : ui::unnamedInputs(w))
            unnamed << QString::fromLatin1(c->metaObject()->className()) + u'/' + c->parentWidget()->objectName();
        EXPECT_TRUE(unnamed.isEmpty()) << entry << ": " << unnamed.join(u',').toStdString();
    }
}

TEST_F(PointWindowTest, RedemptionQuantityIsAWholeNumberAboveZero)
{
    QWidget *w = open("N37");
    swipe(w, QStringLiteral("2001"));
    auto *grid = w->findChild<RedemptionGrid *>();
    QTest::mouseClick(find<QPushButton>(w, "BitBtn9"), Qt::LeftButton);
    auto *items = find<QTableView>(w, "DBGridEh2");
    input::doubleClick(items, items->model()->index(0, 0));
    ASSERT_EQ(grid->text(0, RedemptionGrid::Item), QStringLiteral("毛巾"));
    const struct { const char *quantity; const char *message; } cases[] = {
        {"-1", "请将兑换项目表格填写完整！"},
        {"0", "请将兑换项目表格填写完整！"},
        {"1.5", "请将兑换项目表格填写完整！"},
        {"2个", nullptr}, // the conversion error names the text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quantity);
        prompts.clear();
        // For the "2个" case the grid shows its conversion error while the text is typed, so an OK
        // answer must be queued before typing.
        if (!c.message)
            prompts.answer(ui::Ok); // the grid says so as the text is typed
        input::typeIntoCell(grid, grid->model()->index(0, RedemptionGrid::Quantity), QString::fromUtf8(c.quantity));
        // Fills the total by hand so that only the bad quantity can cause the refusal.
        typeInto(w, "Edit2", QStringLiteral("30")); // what a hand could type there
        if (c.message)
            prompts.expect(QString::fromUtf8(c.message));
        else
            prompts.answer(ui::Ok);
        QTest::mouseClick(find<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
        // Every case must show some box, whether the incomplete-table message or the conversion
        // error.
        ASSERT_FALSE(prompts.shown.isEmpty());
        if (!c.message) {
            EXPECT_TRUE(prompts.shown.last().text.contains(QStringLiteral("2个"))) << prompts.shown.last().text.toStdString();
        }
        EXPECT_EQ(grid->currentRow(), 0);
        EXPECT_TRUE(ledger().isEmpty());
        EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='2001'")), QStringLiteral("100"));
    }
}

// A double click anywhere on a pick list with no rows hides it, in all three
// lists; the member list then reports the empty pick as an unknown card.
TEST_F(PointWindowTest, ADoubleClickOnAnEmptyPickListHidesIt)
{
    struct Case {
        const char *entry, *searchBox, *searchButton, *list, *group;
    };
    // Each case names the window's entry, search box, search button, pick list and the group box
    // that holds the list.
    const Case cases[] = {
        {"N37", "Edit7", "BitBtn9", "DBGridEh2", "GroupBoxItems"},
        {"N36", "Edit2", "BitBtn9", "DBGridEh2", "GroupBoxProducts"},
        {"N13", "Edit3", "BitBtn5", "DBGridEh1", "GroupBoxMembers"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        QWidget *w = open(c.entry);
        // A search that matches nothing still shows the group, with an empty list.
        typeInto(w, c.searchBox, QStringLiteral("查无此物"));
        QTest::mouseClick(find<QPushButton>(w, c.searchButton), Qt::LeftButton);
        auto *group = find<QWidget>(w, c.group);
        auto *list = find<QTableView>(w, c.list);
        ASSERT_TRUE(group->isVisible());
        ASSERT_EQ(list->model()->rowCount(), 0);
        prompts.clear();
        // Only the member list (DBGridEh1) treats the empty pick as a card number and reports that
        // the card does not exist.
        const bool members = QByteArray(c.list) == "DBGridEh1";
        if (members)
            prompts.expect(QStringLiteral("此卡号不存在！"));
        // The clicks land in the middle of the empty viewport, where there is no row.
        const QPoint spot = list->viewport()->rect().center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, spot);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, spot);
        EXPECT_FALSE(group->isVisible());
        if (!members) {
            // Once the item or product list is hidden, focus goes back to the search box.
            EXPECT_EQ(input::focused(), find(w, c.searchBox));
        }
    }
}

TEST_F(PointWindowTest, ASearchEmptiesTheEntryBoxes)
{
    // Each case lists the entry boxes of that window that a member search must empty.
    const struct { const char *entry; std::vector<const char *> boxes; } cases[] = {
        {"N13", {"Edit2", "Edit7"}},
        {"N37", {"Edit2", "Edit7"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        QWidget *w = open(c.entry);
        swipe(w, QStringLiteral("2001"));
        for (const char *box : c.boxes)
            typeInto(w, box, QStringLiteral("12"));
        typeInto(w, "Edit3", QStringLiteral("李"));
        // BitBtn5 runs the member search on the name typed in Edit3. It also empties the card
        // number box Edit1.
        QTest::mouseClick(find<QPushButton>(w, "BitBtn5"), Qt::LeftButton);
        for (const char *box : c.boxes)
            EXPECT_TRUE(find(w, box)->text().isEmpty()) << box;
        EXPECT_TRUE(find(w, "Edit1")->text().isEmpty());
    }
}

// The number shown follows postings made in another window as soon as the
// window comes to the front again.
TEST_F(PointWindowTest, TheNextLedgerNumberFollowsOtherWindows)
{
    QWidget *credit = open("N13");
    EXPECT_EQ(find<QLabel>(credit, "Label22")->text(), QStringLiteral("0000000001"));
    QWidget *ret = open("N36");
    EXPECT_EQ(find<QLabel>(ret, "Label22")->text(), QStringLiteral("0000000001"));
    // Activates the credit window explicitly, because opening the return window second brought
    // that one to the front.
    mainWindow->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(credit->parentWidget()));
    swipe(credit, QStringLiteral("2001"));
    typeInto(credit, "Edit2", QStringLiteral("5"));
    post(credit, QStringLiteral("增加积分成功！"));
    // After the posting, the credit window itself moves on to 0000000002.
    EXPECT_EQ(find<QLabel>(credit, "Label22")->text(), QStringLiteral("0000000002"));
    // A click 5 pixels below the subwindow's top edge brings the return window to the front, which
    // reads the next number again.
    QTest::mouseClick(ret->parentWidget(), Qt::LeftButton, {}, QPoint(ret->parentWidget()->width() / 2, 5));
    EXPECT_EQ(mainWindow->mdiArea()->activeSubWindow(), ret->parentWidget());
    EXPECT_EQ(find<QLabel>(ret, "Label22")->text(), QStringLiteral("0000000002"));
}

namespace {

// Reads fail until it ends, as when the server is down: on the server no
// connection to the database is let in and the open ones are cut; on the
// file the table the next number comes from is gone.
class Outage {
public:
    // In file mode the ledger table is renamed, so reading the next number fails. In server mode a
    // separate admin connection first forbids new connections to the test database, then ends
    // every open one, including the counter's.
    explicit Outage(core::TDM1 &dm)
        : m_dm(dm)
    {
        if (!testdb::serverMode()) {
            m_dm.ADOConnection1.exec(QStringLiteral("alter table 流水记录 rename to 流水记录_gone"));
            return;
        }
        // The admin connection is opened only in server mode; in file mode m_admin stays unused.
        m_admin.openServer(core::ServerConfig::fromEnvironment(), core::Database::Expect::AnyKeyedFile);
        const QString name = testdb::testServer().database;
        m_admin.exec(QStringLiteral("alter database \"%1\" allow_connections false").arg(name));
        m_admin.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = '%1'").arg(name));
    }
    // Undoes what the constructor did: in file mode the table is renamed back, and in server mode
    // connections to the database are allowed again.
    ~Outage()
    {
        if (!testdb::serverMode())
            m_dm.ADOConnection1.exec(QStringLiteral("alter table 流水记录_gone rename to 流水记录"));
        else
            m_admin.exec(QStringLiteral("alter database \"%1\" allow_connections true").arg(testdb::testServer().database));
    }

private:
    // A reference, so an Outage must not outlive the data module it was built from.
    core::TDM1 &m_dm;
    core::Database m_admin;
};

} // namespace

// The box's OK brings the window to the front again, which reads again: a
// failure that lasts is shown once, not again at every activation, until
// the reads work again.
TEST_F(PointWindowTest, AFailedReadOnComingToTheFrontIsShownOnce)
{
    QWidget *credit = open("N13");
    QWidget *ret = open("N36");
    // Asserts that the click really activated the subwindow, so the box counts below come from
    // real activations.
    const auto toFront = [&](QWidget *w) {
        QTest::mouseClick(w->parentWidget(), Qt::LeftButton, {}, QPoint(w->parentWidget()->width() / 2, 5));
        ASSERT_EQ(mainWindow->mdiArea()->activeSubWindow(), w->parentWidget());
    };
    // Two outages in a row. prompts.shown is not cleared between them, so after outage n exactly n
    // boxes in total are expected.
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        {
            Outage down(*dm);
            // The OK answer is queued before the window comes to the front, since the failed read
            // shows its box during activation.
            prompts.answer(ui::Ok);
            toFront(credit);
            ASSERT_EQ(prompts.shown.size(), outage);
            if (testdb::serverMode()) {
                // On the server, the box starts with the sentence for a lost connection followed
                // by a blank line.
                EXPECT_TRUE(prompts.shown.last().text.startsWith(
                    core::ServerError::sentence(core::ServerFailure::Lost) + QStringLiteral("\n\n")))
                    << prompts.shown.last().text.toStdString();
            }
            // Three more round trips between the windows during the same outage must add no box.
            for (int i = 0; i < 3; ++i) {
                toFront(ret);
                toFront(credit);
            }
            EXPECT_EQ(prompts.shown.size(), outage);
        }
        // Back: the number is read again, without a box.
        exec(QStringLiteral("insert into 流水记录([编号],[会员卡号],[增减积分]) values ('000000000%1','2001',1)").arg(outage));
        toFront(ret);
        // Once reads work again, coming to the front shows the new number and adds no box.
        EXPECT_EQ(find<QLabel>(ret, "Label22")->text(), QStringLiteral("000000000%1").arg(outage + 1));
        EXPECT_EQ(prompts.shown.size(), outage);
    }
}
