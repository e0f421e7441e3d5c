/*
 * Drives the point-posting window through simulated swipes, typing, clicks and scripted prompts,
 * and checks what a posting leaves behind: database rows, screen state and receipt output. Before
 * each test, SetUp seeds two members and three products, readies the counter and opens the window.
 * Every helper then finds controls by object name inside that one window. Tests queue expected
 * message texts and answers on prompts before the action that shows them, then read prompts.shown
 * afterwards. Receipts are checked twice: as bytes written to a file that takes the place of the
 * printer port, and as a rendered preview compared with a golden text.
 */
#include "core/paths.h"
#include "core/sqlquote.h"
#include "points/linegrid.h"
#include "printing/receipt.h"
#include "points/salewindow.h"
#include "tests/support/input.h"
#include "tests/points/counterfixture.h"
#include "tests/support/printout.h"
#include "tests/support/windows.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QClipboard>
#include <QGuiApplication>
#include <QTableView>
#include <QTest>

using core::q;
using points::ProductLineGrid;
using points::Tzengjiajifen;

// Adds purchase data and UI helpers on top of CounterTest; w is the only window the helpers act
// on.
class PurchaseTest : public CounterTest {
protected:
    void SetUp() override
    {
        CounterTest::SetUp();
        // A fatal failure in the base setup leaves no usable database, so the inserts and the
        // window opening are skipped.
        if (HasFatalFailure())
            return;
        // Card 1001 starts with 50 points on 会员卡 and card 1002 with 90 on 积分卡. The second name
        // holds an apostrophe, so each insert must quote its values through q().
        member(QStringLiteral("1001"), QStringLiteral("王小明"), QStringLiteral("会员卡"), 50);
        member(QStringLiteral("1002"), QStringLiteral("O'Brien"), QStringLiteral("积分卡"), 90);
        // Prices go in as text and are quoted like strings; the searches below find these rows by
        // name fragment or by code.
        product(QStringLiteral("P01"), QStringLiteral("洗发水"), QStringLiteral("瓶"), QStringLiteral("45"));
        product(QStringLiteral("P02"), QStringLiteral("护发素"), QStringLiteral("瓶"), QStringLiteral("38.5"));
        product(QStringLiteral("S01"), QStringLiteral("剪发"), QStringLiteral("次"), QStringLiteral("30"));
        readyAtTheCounter();
        // The cast yields null if "N35" opens another class, which the next assertion catches. The
        // count check then requires that this is the only MDI child.
        w = qobject_cast<Tzengjiajifen *>(windows::open(*mainWindow, "N35"));
        ASSERT_TRUE(w);
        ASSERT_EQ(mainWindow->mdiArea()->subWindowList().size(), 1);
    }

    // Fixed sex, phone and start date fill the other columns. The loss flag is false so a swipe
    // accepts the card; points go through core::qNumber rather than q().
    void member(const QString &card, const QString &name, const QString &category, double points)
    {
        exec(QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[性别],[手机],[积分],[起用日期],[口头挂失标志]) "
                            "values (%1,%2,%3,'男','13900000000',%4,'2025-01-02',false)")
                 .arg(q(card), q(category), q(name), core::qNumber(points)));
    }
    void product(const QString &code, const QString &name, const QString &unit, const QString &price)
    {
        exec(QStringLiteral("insert into 商品档案([所属类别],[商品编号],[商品名称],[单位],[预设单价]) values ('洗护',%1,%2,%3,%4)")
                 .arg(q(code), q(name), q(unit), q(price)));
    }
    // Looks up a child of w by object name, defaulting to a line edit; callers use the result
    // directly, so the name must exist in the window.
    template <typename T = QLineEdit>
    T *find(const char *name) const
    {
        return windows::control<T>(w, name);
    }
    QString label(const char *name) const { return find<QLabel>(name)->text(); }
    void swipe(const QString &card) { windows::swipe(w, card); }
    void type(const char *box, const QString &text) { windows::typeInto(w, box, text); }
    // Searches the products by `text` and double clicks the first one found.
    void pickProduct(const QString &text)
    {
        type("Edit2", text);
        input::key(Qt::Key_Return);
        auto *grid = find<QTableView>("DBGridEh2");
        ASSERT_GT(grid->model()->rowCount(), 0) << text.toStdString();
        input::doubleClick(grid, grid->model()->index(0, 0));
    }
    // Types the quantity into its cell, Enter, then clicks the line's price.
    void typeQuantity(int line, const QString &qty)
    {
        auto *grid = w->lines();
        // After the quantity is typed, the click on the same line's price cell moves the current
        // cell off the quantity.
        input::typeIntoCell(grid, grid->model()->index(line, ProductLineGrid::Quantity), qty);
        input::click(grid, grid->model()->index(line, ProductLineGrid::Price));
    }
    // The expected box is queued before the click because it is shown while BitBtn1 is handled. An
    // empty text queues nothing, for tests that script the prompts themselves.
    void post(const QString &expectedBox = QStringLiteral("增加积分成功！"))
    {
        if (!expectedBox.isEmpty())
            prompts.expect(expectedBox);
        QTest::mouseClick(find<QPushButton>("BitBtn1"), Qt::LeftButton);
    }
    QString one(const QString &sql) { return scalar(sql); }
    // Each row's cells as the program shows numbers, joined by ':': the same
    // text on either engine.
    QStringList rows(const QString &sql)
    {
        // The query runs on the shared dm->ADOall dataset and replaces whatever it held; cells are
        // read for the current record number as the cursor walks from first to eof.
        core::TDM1::select(dm->ADOall, sql);
        QStringList rows;
        for (dm->ADOall.first(); !dm->ADOall.eof(); dm->ADOall.next()) {
            QStringList cells;
            for (int c = 0; c < dm->ADOall.columnCount(); ++c)
                cells << dm->ADOall.cellText(dm->ADOall.recNo(), c);
            rows << cells.join(u':');
        }
        return rows;
    }

    Tzengjiajifen *w = nullptr;
};

TEST_F(PurchaseTest, ASaleOfThreeLinesPostsWithDiscountPointsAndReceipt)
{
    const QString port = dir.filePath(QStringLiteral("pos.out"));
    // Receipt printing is switched on with the port set to a file in the test folder, so the bytes
    // can be read back.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印小票=1\r\n打印机=0\r\n打印端口=%1\r\n小票尾=谢谢惠顾\r\n").arg(port));
    // With no card swiped, posting is disabled.
    EXPECT_FALSE(find<QPushButton>("BitBtn1")->isEnabled());

    swipe(QStringLiteral("1001"));
    EXPECT_EQ(find("Edit3")->text(), QStringLiteral("王小明"));
    EXPECT_EQ(label("Label16"), QStringLiteral("会员卡"));
    // The panel shows 50 points; Edit7 shows the 90 that the discount below uses.
    EXPECT_EQ(label("Label26"), QStringLiteral("50"));
    EXPECT_EQ(label("Label30"), QStringLiteral("0"));
    EXPECT_EQ(label("Label20"), QStringLiteral("0"));
    EXPECT_EQ(find("Edit7")->text(), QStringLiteral("90"));
    EXPECT_TRUE(find<QPushButton>("BitBtn1")->isEnabled());
    EXPECT_TRUE(find("Edit12")->isEnabled());
    EXPECT_TRUE(find("Edit2")->hasFocus());

    pickProduct(QStringLiteral("洗发"));
    pickProduct(QStringLiteral("P02"));
    pickProduct(QStringLiteral("剪"));
    typeQuantity(1, QStringLiteral("2"));
    // 45 + 2 x 38.5 + 30 = 152; 90 % = 136.8; ratio 10 -> 13.68 points.
    EXPECT_EQ(find("Edit12")->text(), QStringLiteral("152"));
    EXPECT_EQ(find("Edit8")->text(), QStringLiteral("136.8"));
    EXPECT_EQ(find("Edit13")->text(), QStringLiteral("13.68"));

    post();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("增加积分成功！")});
    // 50 stored points plus 13.68 earned gives 63.68.
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='1001'")), QStringLiteral("63.68"));
    // The first posting in a fresh database is numbered 1, zero-padded to ten digits.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录 where 编号='0000000001' and 增减积分=13.68 and 会员姓名='王小明'")),
              QStringLiteral("1"));
    // Each line's amount is discounted separately at 90 %: 45 gives 40.5, 77 gives 69.3 and 30
    // gives 27, which sum to the 136.8 above.
    EXPECT_EQ(rows(QStringLiteral("select 商品,数量,消费金额 from 消费记录 where 编号='0000000001' order by rowid")),
              (QStringList{QStringLiteral("洗发水:1:40.5"), QStringLiteral("护发素:2:69.3"), QStringLiteral("剪发:1:27")}));

    // The receipt as bytes on the configured port.
    ASSERT_TRUE(printing::waitForPortWrites()); // written by a worker thread
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The expected receipt is rendered by purchaseReceiptBytes itself, so this compares the fields
    // the window passes in; the byte layout has its own tests in test_receipt.
    printing::PurchaseReceipt r;
    r.storeName = QStringLiteral("青禾理发店");
    r.cardNumber = QStringLiteral("1001");
    r.memberName = QStringLiteral("王小明");
    r.products = {QStringLiteral("洗发水"), QStringLiteral("护发素"), QStringLiteral("剪发")};
    r.amount = QStringLiteral("136.8");
    r.points = QStringLiteral("13.68");
    r.balance = QStringLiteral("63.68");
    r.operatorNumber = QStringLiteral("0001");
    r.footer = QStringLiteral("谢谢惠顾");
    // Splitting at '\n' leaves the '\r' on each line, which is why the pattern below ends in \r.
    const QList<QByteArray> got = bytes.split('\n');
    // Same bytes apart from the clock line.
    const int clockLine = 12; // after 3 products
    const QByteArray when = got.value(clockLine);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d   \\d\\d:\\d\\d:\\d\\d\r$")).match(QString::fromLatin1(when)).hasMatch())
        << when.toStdString();
    // The trailing \r is trimmed before parsing; the rest of the receipt must then match byte for
    // byte.
    r.when = QDateTime::fromString(QString::fromLatin1(when.trimmed()), QStringLiteral("yyyy-MM-dd   HH:mm:ss"));
    EXPECT_EQ(bytes, printing::purchaseReceiptBytes(r));

    // Reset for the next card.
    EXPECT_TRUE(find("Edit1")->text().isEmpty());
    EXPECT_TRUE(find("Edit3")->text().isEmpty());
    EXPECT_FALSE(find<QPushButton>("BitBtn1")->isEnabled());
    EXPECT_TRUE(w->lines()->text(0, ProductLineGrid::Name).isEmpty());
    EXPECT_EQ(w->shownLedgerNumber(), QStringLiteral("0000000002"));
    // The grid is back at its 20 default lines.
    EXPECT_EQ(w->lines()->rowCount(), 20);
}

TEST_F(PurchaseTest, RefusedCardsLoadNothingAndWriteNothing)
{
    // Card 1003 is flagged as lost by word of mouth, and a change record from 1002 to 2002 makes
    // 1002 a replaced card.
    member(QStringLiteral("1003"), QStringLiteral("挂失者"), QStringLiteral("积分卡"), 5);
    exec(QStringLiteral("update 会员卡信息 set 口头挂失标志=true where 会员卡号='1003'"));
    exec(QStringLiteral("insert into 挂失记录([旧卡号],[新卡号],[会员姓名]) values ('1002','2002','O''Brien')"));
    exec(QStringLiteral("insert into 口头挂失记录([会员卡号],[会员姓名]) values ('1003','挂失者')"));

    swipe(QStringLiteral("1001"));
    // Each case gives the card swiped, the box text, caption and icon expected, and the answer
    // scripted. The two question cases answered Ok open the history; 9999 is unknown; the last
    // repeats 1002 answered Cancel.
    const struct { const char *card; const char *text; const char *caption; ui::Icon icon; int answer; } cases[] = {
        {"1002", "此卡已经更换，不能使用,需要打开换卡记录吗？", "系统提示", ui::Icon::Question, ui::Ok},
        {"1003", "此卡已经挂失，不能使用,需要打开挂失记录吗？", "系统提示", ui::Icon::Question, ui::Ok},
        {"9999", "此卡号不存在！", "提示", ui::Icon::Error, ui::Ok},
        {"1002", "此卡已经更换，不能使用,需要打开换卡记录吗？", "系统提示", ui::Icon::Question, ui::Cancel},
    };
    for (const auto &c : cases) {
        // Clearing before each case makes each refusal show exactly one box.
        prompts.clear();
        prompts.expect(QString::fromUtf8(c.text), c.answer);
        swipe(QString::fromLatin1(c.card));
        ASSERT_EQ(prompts.shown.size(), 1) << c.card;
        EXPECT_EQ(prompts.shown[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompts.shown[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(prompts.shown[0].icon, c.icon);
        // The earlier member stays on screen and unlocked.
        EXPECT_EQ(find("Edit3")->text(), QStringLiteral("王小明")) << c.card;
        EXPECT_TRUE(find<QPushButton>("BitBtn1")->isEnabled());
    }
    // OK filled the history queries for the card.
    EXPECT_EQ(dm->ADOQuery9.recordCount(), 1);
    EXPECT_EQ(dm->ADOQuery9.asString(QStringLiteral("新卡号")), QStringLiteral("2002"));
    EXPECT_EQ(dm->ADOQuery10.asString(QStringLiteral("会员卡号")), QStringLiteral("1003"));

    // A posting now still addresses the member on screen, not the number typed last.
    type("Edit12", QStringLiteral("20"));
    prompts.clear();
    post();
    EXPECT_EQ(one(QStringLiteral("select 会员卡号 || '/' || 增减积分 from 流水记录")), QStringLiteral("1001/1.8"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录 where 会员卡号<>'1001'")), QStringLiteral("0"));
}

TEST_F(PurchaseTest, NameSearchPicksTheMemberAndASearchLocksPosting)
{
    swipe(QStringLiteral("1001"));
    EXPECT_TRUE(find<QPushButton>("BitBtn1")->isEnabled());
    // Only the member whose name holds "Bri", card 1002, matches, so the list has one row; column
    // 2 is the phone.
    type("Edit3", QStringLiteral("Bri"));
    input::key(Qt::Key_Return);
    auto *list = find<QGroupBox>("GroupBoxMembers");
    auto *grid = find<QTableView>("DBGridEh1");
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("手机"));
    // The panel is empty and nothing can be posted until a member is picked.
    EXPECT_TRUE(find("Edit1")->text().isEmpty());
    EXPECT_TRUE(label("Label16").isEmpty());
    EXPECT_FALSE(find<QPushButton>("BitBtn1")->isEnabled());
    EXPECT_FALSE(find("Edit12")->isEnabled());

    // Double-clicking the row loads that member and hides the list.
    input::doubleClick(grid, grid->model()->index(0, 0));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(find("Edit1")->text(), QStringLiteral("1002"));
    EXPECT_EQ(find("Edit3")->text(), QStringLiteral("O'Brien"));
    EXPECT_TRUE(find<QPushButton>("BitBtn1")->isEnabled());

    // A total typed by hand, no lines: one ledger row, no consumption rows.
    type("Edit12", QStringLiteral("12.345"));
    EXPECT_EQ(find("Edit13")->text(), QStringLiteral("12.35"));
    prompts.clear();
    post();
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("增加积分成功！")});
    EXPECT_EQ(one(QStringLiteral("select 会员姓名 || '/' || 增减积分 from 流水记录")), QStringLiteral("O'Brien/12.35"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 消费记录")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='1002'")), QStringLiteral("102.35"));
}

// The stored balance reaching the threshold exactly changes the card.
TEST_F(PurchaseTest, AutomaticCardChangeAtThreshold)
{
    // Automatic change is switched on. 金卡 gets a 500 threshold that none of these balances
    // reaches, while 会员卡 gets 100.
    exec(QStringLiteral("update 自动变卡 set 自动变卡='是'"));
    exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('金卡','1','80','500')"));
    exec(QStringLiteral("update 卡类别 set 自动变卡下限='100' where 卡类别='会员卡'"));
    // The balances after posting are 90 plus the amount: 110, 100 and 99.99. Only the first two
    // reach 会员卡's threshold of 100.
    const struct { const char *amount; const char *category; } cases[] = {
        {"20", "会员卡"},    // 110
        {"10", "会员卡"},    // exactly 100
        {"9.99", "积分卡"},  // just below
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        // Each case resets 1002 to 90 points on 积分卡, and the swipe reloads it, so the cases don't
        // build on each other.
        exec(QStringLiteral("update 会员卡信息 set 积分=90,卡类别='积分卡' where 会员卡号='1002'"));
        swipe(QStringLiteral("1002")); // 90 points, 积分卡: ratio 1, discount 100
        type("Edit12", QString::fromLatin1(c.amount));
        // With ratio 1 and discount 100 the points equal the amount.
        EXPECT_EQ(find("Edit13")->text(), QString::fromLatin1(c.amount));
        post();
        EXPECT_EQ(one(QStringLiteral("select 卡类别 from 会员卡信息 where 会员卡号='1002'")), QString::fromUtf8(c.category));
    }
}

TEST_F(PurchaseTest, AFailedPostingShowsItsErrorOnlyAndKeepsTheWindow)
{
    swipe(QStringLiteral("1001"));
    pickProduct(QStringLiteral("P01"));
    // The referrer box drops typed letters and signs...
    type("Edit10", QStringLiteral("-a5"));
    EXPECT_EQ(find("Edit10")->text(), QStringLiteral("5"));
    // ...but a pasted text gets in: referrer points that are no number.
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    input::retype(QString());
    input::key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(find("Edit10")->text(), QStringLiteral("abc"));
    prompts.clear();
    // The next box is answered Ok whatever its text, and post({}) expects no success message.
    prompts.answer(ui::Ok); // the engine's error
    post({});
    // Only the engine's error box appears: no icon, and a text that names the bad value.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].icon, ui::Icon::None);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("voduradodazoza"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("abc")));
    // Neither table gains a row and the balance stays at 50. The window keeps the member and the
    // product line.
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from 消费记录")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select 积分 from 会员卡信息 where 会员卡号='1001'")), QStringLiteral("50"));
    EXPECT_EQ(find("Edit3")->text(), QStringLiteral("王小明"));
    EXPECT_EQ(w->lines()->text(0, ProductLineGrid::Name), QStringLiteral("洗发水"));
}

TEST_F(PurchaseTest, LineGridRules)
{
    swipe(QStringLiteral("1001"));
    ProductLineGrid *grid = w->lines();
    // All lines taken: the pick does nothing; five more lines make room.
    for (int i = 0; i < grid->rowCount(); ++i)
        grid->setText(i, ProductLineGrid::Code, QStringLiteral("x"));
    pickProduct(QStringLiteral("P01"));
    EXPECT_TRUE(find<QGroupBox>("GroupBoxProducts")->isVisible());
    // BitBtn12 appends five lines, numbered 21 to 25.
    QTest::mouseClick(find<QPushButton>("BitBtn12"), Qt::LeftButton);
    EXPECT_EQ(grid->rowCount(), 25);
    EXPECT_EQ(grid->text(24, ProductLineGrid::No), QStringLiteral("25"));
    for (int i = 0; i < 20; ++i)
        grid->setText(i, ProductLineGrid::Code, QString());
    grid->clearLines();

    // The same product twice fills two lines.
    pickProduct(QStringLiteral("P01"));
    pickProduct(QStringLiteral("P01"));
    EXPECT_EQ(grid->text(1, ProductLineGrid::Name), QStringLiteral("洗发水"));
    EXPECT_EQ(find("Edit12")->text(), QStringLiteral("90"));

    // Delete asks first; Cancel keeps the line.
    input::click(grid, grid->model()->index(0, ProductLineGrid::Name));
    prompts.clear();
    const QString kDeleteQuestion = QStringLiteral("确实删除该行？");
    prompts.expect(kDeleteQuestion, ui::Cancel);
    QTest::mouseClick(find<QPushButton>("BitBtn11"), Qt::LeftButton);
    // Cancel leaves all 25 lines.
    EXPECT_EQ(grid->rowCount(), 25);
    EXPECT_EQ(prompts.messageTexts(), QStringList{kDeleteQuestion});
    prompts.expect(kDeleteQuestion, ui::Ok);
    QTest::mouseClick(find<QPushButton>("BitBtn11"), Qt::LeftButton);
    // Ok removes one line, renumbers the rest from 1 and drops the total to the one remaining 45.
    EXPECT_EQ(grid->rowCount(), 24);
    EXPECT_EQ(grid->text(0, ProductLineGrid::No), QStringLiteral("1"));
    EXPECT_EQ(find("Edit12")->text(), QStringLiteral("45"));
    // Deleting the only priced line leaves the total as it was.
    prompts.expect(kDeleteQuestion, ui::Ok);
    QTest::mouseClick(find<QPushButton>("BitBtn11"), Qt::LeftButton);
    EXPECT_EQ(find("Edit12")->text(), QStringLiteral("45"));

    // A Ctrl+click clears the highlight: no line is chosen, none is deleted.
    input::click(grid, grid->model()->index(2, ProductLineGrid::Name));
    input::click(grid, grid->model()->index(2, ProductLineGrid::Name), Qt::ControlModifier);
    prompts.clear();
    QTest::mouseClick(find<QPushButton>("BitBtn11"), Qt::LeftButton);
    EXPECT_EQ(grid->rowCount(), 23);
    EXPECT_TRUE(prompts.messageTexts().isEmpty());

    // A half line is refused at posting and becomes current.
    grid->setText(3, ProductLineGrid::Group, QStringLiteral("洗护"));
    prompts.clear();
    post(QStringLiteral("请将商品表格填写完整！"));
    EXPECT_EQ(prompts.messageTexts(), QStringList{QStringLiteral("请将商品表格填写完整！")});
    EXPECT_EQ(grid->currentRow(), 3);
    EXPECT_EQ(one(QStringLiteral("select count(*) from 流水记录")), QStringLiteral("0"));
}

TEST_F(PurchaseTest, ReceiptTemplateWhenThePrinterKeyIsMissing)
{
    // Without the printer and port keys, posting falls back to the preview of the receipt
    // template.
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印小票=1\r\n"));
    // The template's store and footer come from the 小票 table.
    exec(QStringLiteral("update 小票 set 店铺='青禾理发店',票尾='谢谢惠顾！'"));
    swipe(QStringLiteral("1001"));
    pickProduct(QStringLiteral("S01"));
    prompts.clear();
    prompts.preview();
    post();
    // The first box is the success message and the second is the preview. The posting's queries
    // hold number 1 with its single consumption row.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].kind, QStringLiteral("preview"));
    EXPECT_EQ(dm->ADOQuery17.recordCount(), 1);
    EXPECT_EQ(dm->ADOQuery16.asString(QStringLiteral("编号")), QStringLiteral("0000000001"));
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    // The printed time is the moment of printing.
    QStringList page = printout::pdfText(pdf);
    for (QString &line : page)
        line.replace(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")),
                     QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    printout::expectGolden(page, QStringLiteral(GOLDEN_DIR "/purchase_preview.txt"));
}
