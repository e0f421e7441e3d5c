/*
 * Tests receipt output in two forms: the byte-level POS text receipt with its port writing, and
 * the HTML receipt template filled from database queries. The text tests call
 * purchaseReceiptBytes, centredStoreLine, wrapFooter and portDevicePath with fixed inputs. They
 * compare the results with golden bytes or with GBK-decoded lines. writeToPortNow writes at once
 * within a time limit, while writeToPort queues writes that waitForPortWrites waits for. The
 * template fixture seeds two postings for two cards; openReceiptQueries, purchaseTemplateHtml and
 * previewPurchaseReceipt must pick up only posting 0000000007.
 */
#include "printing/receipt.h"
#include "points/receipttemplate.h"

#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "tests/support/freshdb.h"
#include "tests/support/printout.h"
#include "tests/support/qtprint.h"
#include "tests/support/scriptedprompts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextDocument>
#include <chrono>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace points;
using namespace printing;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that can't be opened yields an empty array, which the golden test treats as missing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fromGbk(const QByteArray &bytes)
{
    // A new decoder per call, so no partial character carries over between calls.
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

// The receipt split at CR LF, decoded, for a readable failure message.
QStringList receiptLines(const QByteArray &bytes)
{
    QStringList out;
    // Splitting at '\n' keeps the '\r' on each line, and both sides being compared are split the
    // same way.
    for (const QByteArray &line : bytes.split('\n'))
        out << fromGbk(line);
    return out;
}

QString repeated(const char *utf8, int times)
{
    return QString::fromUtf8(utf8).repeated(times);
}

} // namespace

// ---------------------------------------------------------------------------
// POS text receipt

// The golden file was written with iconv from hand-made lines and checked
// with xxd. It covers: the 11 blanks before a 10-byte store name, the
// full-width colons each followed by one ASCII blank, a quote kept as it is
// in a name, one line per product in order, the 24-hour time with three
// blanks after the date, the GBK-extension character 焗 (9F 68), a footer
// wrapped at 30 bytes because 欢 would straddle column 31, CR LF after every
// text line and the closing 0B 1B 4A 8C 0A with no CR LF in between.
TEST(PurchaseReceipt, BytesMatchGolden)
{
    PurchaseReceipt r;
    r.storeName = QStringLiteral("青禾理发店");
    r.cardNumber = QStringLiteral("80012345");
    r.memberName = QStringLiteral("O'Brien 陈");
    r.products = {QStringLiteral("洗剪吹"), QStringLiteral("焗油护理")};
    r.amount = QStringLiteral("88.5");
    r.points = QStringLiteral("88");
    r.balance = QStringLiteral("1288");
    r.when = QDateTime(QDate(2024, 3, 5), QTime(21, 7, 2));
    r.operatorNumber = QStringLiteral("0001");
    r.footer = QStringLiteral("谢谢惠顾！Tel: 0571-86001234，欢迎再来 Welcome back");

    const QByteArray golden = readFile(QStringLiteral(GOLDEN_DIR "/purchase_receipt.bin"));
    ASSERT_FALSE(golden.isEmpty()) << GOLDEN_DIR;
    const QByteArray bytes = purchaseReceiptBytes(r);
    // The decoded lines are compared first for a readable diff, then the hex for the exact bytes.
    EXPECT_EQ(receiptLines(bytes), receiptLines(golden));
    EXPECT_EQ(bytes.toHex(' ').toStdString(), golden.toHex(' ').toStdString());
}

TEST(PurchaseReceipt, NoProductNoFooterEmptyStore)
{
    PurchaseReceipt r;
    r.cardNumber = QStringLiteral("1");
    r.memberName = QStringLiteral("王");
    r.amount = QStringLiteral("0");
    r.points = QStringLiteral("0");
    r.balance = QStringLiteral("5");
    r.when = QDateTime(QDate(2023, 12, 31), QTime(0, 0, 9));
    r.operatorNumber = QStringLiteral("0002");
    // The footer holds only a line break, and line breaks are dropped, so no footer line is
    // printed.
    r.footer = QStringLiteral("\r\n");

    const QByteArray bytes = purchaseReceiptBytes(r);
    // The text ends with the closing rule and CR LF, followed directly by the closing bytes.
    ASSERT_TRUE(bytes.endsWith(QByteArray(32, '~') + "\r\n" + receiptClosing()));
    // Because the text ends in CR LF, the split leaves an empty last element.
    const QStringList lines = fromGbk(bytes.chopped(receiptClosing().size())).split(QStringLiteral("\r\n"));
    // An empty store name centres as 16 blanks, and no product lines stand between name and
    // amount.
    const QStringList expected{
        QStringLiteral("          欢 迎 光 临"),
        QString(16, u' '),
        QStringLiteral("~~~~~~~~~~~增加积分~~~~~~~~~~~~~"),
        QStringLiteral("会员卡号： 1"),
        QStringLiteral("会员姓名： 王"),
        QStringLiteral("消费金额： 0"),
        QStringLiteral("增加积分： 0"),
        QStringLiteral("现有积分： 5"),
        QString(32, u'~'),
        QStringLiteral("2023-12-31   00:00:09"),
        QStringLiteral("经手人： 0002"),
        QString(32, u'~'),
        QString(), // after the last CR LF
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(receiptClosing(), QByteArray::fromHex("0b1b4a8c0d0a0a0d0a"));
}

// Blanks are (32 − bytes) / 2 truncated, and never negative: 8 bytes give 12, 9 give 11, 10 give
// 11 and 31 give 0. Names of 32 bytes or more get no blanks and are kept whole, even at 40 bytes.
TEST(PurchaseReceipt, StoreLineCentring)
{
    const struct {
        QString name;
        int bytes;
        int blanks;
    } cases[] = {
        {QString(), 0, 16},
        {QStringLiteral("青禾理发"), 8, 12},
        {QStringLiteral("Hair Shop"), 9, 11}, // 23 / 2 truncated
        {QStringLiteral("青禾理发店"), 10, 11},
        {QStringLiteral("A") + repeated("店", 15), 31, 0},
        {repeated("店", 16), 32, 0},
        {repeated("店", 20), 40, 0},
    };
    for (const auto &c : cases) {
        const QByteArray line = centredStoreLine(c.name);
        // gbk() turns the expected name into the same bytes the line must carry after its blanks.
        EXPECT_EQ(line, QByteArray(c.blanks, ' ') + gbk(c.name)) << c.bytes;
        EXPECT_EQ(line.size(), c.blanks + c.bytes) << c.bytes;
    }
}

// ASCII takes one byte and Chinese two; a character that would pass column 31 starts a new line.
// For example, "xy" plus 14 谢 fills 30 bytes, and a 15th would reach 32. "x" plus 15 谢 fits
// exactly in 31, and all-Chinese lines hold 15 characters.
TEST(PurchaseReceipt, FooterWrapping)
{
    const QString x30(30, u'x');
    const struct {
        const char *what;
        QString footer;
        QStringList lines;
    } cases[] = {
        {"empty", QString(), {}},
        {"31 ASCII fit", QString(31, u'a'), {QString(31, u'a')}},
        {"32 ASCII", QString(32, u'a'), {QString(31, u'a'), QStringLiteral("a")}},
        {"15 Chinese then one ASCII fit", repeated("谢", 15) + u'x', {repeated("谢", 15) + u'x'}},
        {"16th Chinese after one ASCII starts a line", QStringLiteral("x") + repeated("谢", 16),
         {QStringLiteral("x") + repeated("谢", 15), QStringLiteral("谢")}},
        {"Chinese straddling column 31", QStringLiteral("xy") + repeated("谢", 15),
         {QStringLiteral("xy") + repeated("谢", 14), QStringLiteral("谢")}},
        {"all Chinese", repeated("惠", 40), {repeated("惠", 15), repeated("惠", 15), repeated("惠", 10)}},
        {"line breaks dropped", QStringLiteral("谢谢\r\n惠顾\n!"), {QStringLiteral("谢谢惠顾!")}},
        // A character outside GBK, even a surrogate pair, prints as one "?".
        {"outside GBK", x30 + QStringLiteral("😀y㐀"), {x30 + u'?', QStringLiteral("y?")}},
    };
    for (const auto &c : cases) {
        const QList<QByteArray> lines = wrapFooter(c.footer, 31);
        QStringList decoded;
        for (const QByteArray &line : lines) {
            // No line may exceed the 31-byte width passed in.
            EXPECT_LE(line.size(), 31) << c.what;
            decoded << fromGbk(line);
        }
        EXPECT_EQ(decoded, c.lines) << c.what;
    }
}

TEST(ReceiptPort, DevicePath)
{
    const struct {
        const char *port;
        const char *path;
    } cases[] = {
        {"lpt1", "/dev/lp0"},      {"LPT4", "/dev/lp3"},     {" Lpt2 ", "/dev/lp1"},
        {"lpt3", "/dev/lp2"},      {"lpt0", "lpt0"},         {"lpt5", "lpt5"},
        {"lpt12", "lpt12"},        {"lpt", "lpt"},           {"/dev/usb/lp0", "/dev/usb/lp0"},
        {"/tmp/receipt.txt", "/tmp/receipt.txt"},            {"", ""},
    };
    // lpt1 to lpt4, in any case and with blanks trimmed, map to /dev/lp0 to /dev/lp3. lpt0, lpt5,
    // lpt12, bare "lpt", real paths and the empty string come back unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(portDevicePath(QString::fromUtf8(c.port)), QString::fromUtf8(c.path)) << c.port;
}

TEST(ReceiptPort, WriteReplacesFileContent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("printer.out"));
    const QByteArray first = gbk(QStringLiteral("第一张\r\n")) + receiptClosing();
    ASSERT_TRUE(writeToPortNow(path, first));
    EXPECT_EQ(readFile(path), first);

    // A raw high byte proves the data is written as given, not converted as text.
    const QByteArray second("x\x8c", 2);
    ASSERT_TRUE(writeToPortNow(path, second));
    EXPECT_EQ(readFile(path), second);
}

// Failed direct writes return false without throwing, and neither a missing folder nor a missing
// device leaves a file behind.
TEST(ReceiptPort, FailuresAreSilent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inMissingFolder = dir.filePath(QStringLiteral("missing/printer.out"));
    const QString missingDevice = QStringLiteral("/dev/no-such-receipt-printer");
    bool written = true;
    EXPECT_NO_THROW(written = writeToPortNow(inMissingFolder, "abc"));
    EXPECT_FALSE(written);
    EXPECT_FALSE(writeToPortNow(QString(), "abc"));
    EXPECT_FALSE(writeToPortNow(missingDevice, "abc"));
    // A missing printer must not leave a regular file in /dev.
    EXPECT_FALSE(QFile::exists(missingDevice));
    // Queued, the same failures pass without a trace.
    writeToPort(inMissingFolder, "abc");
    writeToPort(QString(), "abc");
    writeToPort(missingDevice, "abc");
    // Waiting returns true once the queue is drained, even though every queued write failed.
    EXPECT_TRUE(waitForPortWrites());
    EXPECT_FALSE(portWritesPending());
    EXPECT_FALSE(QFile::exists(inMissingFolder));
    EXPECT_FALSE(QFile::exists(missingDevice));
}

// Queued receipts come out whole and in the order they were queued.
TEST(ReceiptPort, QueuedWritesKeepTheirOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.out"));
    const QString b = dir.filePath(QStringLiteral("b.out"));
    // Each write replaces the file, so a ends as "18" and b as "19" only if the twenty writes run
    // in queue order.
    for (int i = 0; i < 20; ++i)
        writeToPort(i % 2 ? b : a, QByteArray::number(i));
    ASSERT_TRUE(waitForPortWrites());
    EXPECT_EQ(readFile(a), "18");
    EXPECT_EQ(readFile(b), "19");
}

// A printer that is switched off takes nothing: the write gives up after
// its time instead of waiting for ever. A pipe without a reader stands in
// for it; one whose reader comes late still gets every byte.
TEST(ReceiptPort, APortThatTakesNothingIsGivenUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("lp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No reader ever opens the pipe, so with a 200 limit the write must return false instead of
    // blocking.
    EXPECT_FALSE(writeToPortNow(fifo, "never read", 200));

    const QByteArray page = gbk(QStringLiteral("迟到的读者\r\n")) + receiptClosing();
    QByteArray got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Non-blocking, so a writer that never comes fails the test instead of hanging it.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        // A read of 0 before any data comes back only means the writer hasn't arrived yet, so it
        // waits like a failed read. Waits are 10 ms each, up to 10000 ms in all.
        for (int waited = 0; fd >= 0 && waited < 10000;) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (n == 0 && !got.isEmpty())
                break; // the writer closed
            else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                waited += 10;
            }
        }
        if (fd >= 0)
            ::close(fd);
    });
    // The writer's 10000 limit outlasts the reader's 100 ms delay.
    const bool written = writeToPortNow(fifo, page, 10000);
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(got, page);
}

// ---------------------------------------------------------------------------
// Receipt template

namespace {

class ReceiptTemplateTest : public FreshDatabaseTest {
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        if (HasFatalFailure())
            return;

        // A footer with CR LF checks that the template keeps two lines and puts no \r in the HTML.
        run(QStringLiteral("update 小票 set 店铺='王记',票尾='谢谢惠顾！\r\n欢迎再来'"));
        // The card number holds a quote: every value must go through q().
        run(QStringLiteral("insert into 会员卡信息 (会员卡号,会员姓名,积分) values (%1,'周敏',260)").arg(core::q(card)));
        run(QStringLiteral("insert into 会员卡信息 (会员卡号,会员姓名,积分) values ('B02','赵',999)"));
        // Posting 7 carries markup in the name and '&' in a product to check escaping. Posting 8,
        // for card B02, must not leak into the page.
        run(QStringLiteral("insert into 流水记录 (编号,会员卡号,会员姓名,增减积分,经手人) values "
                           "('0000000007',%1,'周<b>敏',30,'0002')").arg(core::q(card)));
        run(QStringLiteral("insert into 流水记录 (编号,会员卡号,会员姓名,增减积分,经手人) values "
                           "('0000000008','B02','赵',100,'0009')"));
        run(QStringLiteral("insert into 消费记录 (编号,会员卡号,商品,数量,消费金额) values "
                           "('0000000007',%1,'洗&护',1,30.1)").arg(core::q(card)));
        run(QStringLiteral("insert into 消费记录 (编号,会员卡号,商品,数量,消费金额) values "
                           "('0000000008','B02','烫发',1,100)"));
        run(QStringLiteral("insert into 消费记录 (编号,会员卡号,商品,数量,消费金额) values "
                           "('0000000007',%1,'染发',2.5,0.2)").arg(core::q(card)));
    }
    // The document's text with every line trimmed and empty lines dropped.
    static QStringList plainLines(const QString &html)
    {
        QTextDocument doc;
        doc.setHtml(html);
        QString text = doc.toPlainText();
        // QTextDocument can return a line separator instead of '\n' within a block, so it is
        // turned into '\n' before splitting.
        text.replace(QChar::LineSeparator, u'\n');
        QStringList out;
        for (const QString &line : text.split(u'\n')) {
            if (!line.trimmed().isEmpty())
                out << line.trimmed();
        }
        return out;
    }

    const QString card = QStringLiteral("A'01");
};

} // namespace

TEST_F(ReceiptTemplateTest, QueriesOpenThePostingsRows)
{
    // Each query's SQL ends in CR LF and doubles the quote in the card; posting 7 has two
    // consumption rows.
    openReceiptQueries(dm, card, QStringLiteral("0000000007"));
    const struct {
        core::Query &query;
        QString sql;
        int rows;
    } cases[] = {
        {dm.ADOQuery14, QStringLiteral("select * from 小票 "), 1},
        {dm.ADOQuery15, QStringLiteral("select 积分 from 会员卡信息 where 会员卡号 ='A''01'"), 1},
        {dm.ADOQuery16, QStringLiteral("select * from 流水记录 where 编号 ='0000000007'"), 1},
        {dm.ADOQuery17, QStringLiteral("select * from 消费记录 where 编号 ='0000000007'"), 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.query.sql(), c.sql + QStringLiteral("\r\n"));
        EXPECT_TRUE(c.query.isOpen()) << c.sql.toStdString();
        EXPECT_EQ(c.query.recordCount(), c.rows) << c.sql.toStdString();
    }
}

TEST_F(ReceiptTemplateTest, PurchaseBandsInOrder)
{
    openReceiptQueries(dm, card, QStringLiteral("0000000007"));
    // The one-second margins on each side allow for the printed time having only whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString html = purchaseTemplateHtml(dm, QStringLiteral("增加积分"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QStringList lines = plainLines(html);
    const QString joined = lines.join(u'\n');

    // Title, header rows, detail lines, summary rows and footer, each a cell.
    const QStringList expected{
        QStringLiteral("欢迎光临"), QStringLiteral("王记"),
        QStringLiteral("增加积分"), QStringLiteral("经手人：0002"),
        QStringLiteral("卡号：A'01"), QStringLiteral("姓名：周<b>敏"),
        QStringLiteral("序号"), QStringLiteral("商品名"), QStringLiteral("数量"), QStringLiteral("消费金额"),
        QStringLiteral("1"), QStringLiteral("洗&护"), QStringLiteral("1"), QStringLiteral("30.1"),
        QStringLiteral("2"), QStringLiteral("染发"), QStringLiteral("2.5"), QStringLiteral("0.2"),
        QStringLiteral("合计金额：30.3"), QStringLiteral("增加积分：30"),
        QStringLiteral("现有积分：260"),
    };
    // At least three lines follow: the date and the two footer lines.
    ASSERT_GE(lines.size(), expected.size() + 3) << joined.toStdString();
    EXPECT_EQ(lines.mid(0, expected.size()), expected) << joined.toStdString();

    const QString date = lines.value(expected.size());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^日期：(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)$")).match(date);
    ASSERT_TRUE(m.hasMatch()) << date.toStdString();
    const QDateTime printed = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(printed >= before && printed <= after) << date.toStdString();

    // The footer keeps its two lines and ends the document.
    EXPECT_EQ(lines.mid(expected.size() + 1),
              (QStringList{QStringLiteral("谢谢惠顾！"), QStringLiteral("欢迎再来")}));
    EXPECT_FALSE(joined.contains(QStringLiteral("烫发")));
    EXPECT_FALSE(joined.contains(QStringLiteral("999")));
    EXPECT_FALSE(html.contains(u'\r'));
}

TEST_F(ReceiptTemplateTest, PreviewRendersAPdf)
{
    ScriptedPrompts prompts;
    prompts.preview();
    // With a null parent, the preview still goes through the scripted prompts.
    previewPurchaseReceipt(nullptr, dm, card, QStringLiteral("0000000007"));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("preview"));
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("打印预览"));

    // The page is built once; drawing it later must not go back to the queries.
    dm.ADOQuery17.close();
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    ASSERT_TRUE(prompts.renderPreview(0, pdf));
    EXPECT_TRUE(readFile(pdf).startsWith("%PDF"));
    QStringList page = printout::pdfText(pdf);
    // The printed time is the moment of printing.
    for (QString &line : page)
        line.replace(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")),
                     QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    printout::expectGolden(page, QStringLiteral(GOLDEN_DIR "/receipt_preview.txt"));
}
