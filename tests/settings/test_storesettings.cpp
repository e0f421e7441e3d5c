#include "core/inifile.h"
#include "printing/receipt.h"
#include "settings/storesettingswindow.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/wait.h"
#include "tests/support/windows.h"
#include "widgets/forms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <csignal>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using windows::control;
using settings::Tdayinshezhi;

namespace {

const QString kTitle = QStringLiteral("店铺名称及小票打印设置");
const QString kSaved = QStringLiteral("保存成功！修改后的信息在重新启动软件后体现！");
const QString kFailed = QStringLiteral("保存失败！");

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The test page as the printer must get it, line by line, in GBK.
QByteArray pageOf(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += gbk(line) + "\r\n";
    return out + QByteArray::fromHex("0b1b4a8c0d0a0a0d0a");
}

// What a printer on the pipe gets until the writer lets go; gives up after
// a while rather than waiting for a writer that never comes.
QByteArray readPipe(const QString &fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray got;
    bool connected = false;
    for (int waited = 0; waited < 10000;) {
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, n);
            connected = true;
            continue;
        }
        if (n == 0 && connected)
            break; // the writer closed
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        waited += 20;
    }
    ::close(fd);
    return got;
}

// Writes into the settings folder fail past `bytes` while this lives (a
// full disk, for a test that may run as root, whom file rights do not stop).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

class StoreSettingsTest : public ProgramTest {
protected:
    QString iniPath() const { return folder() + QStringLiteral("myini.ini"); }
    QString iniText() const { return QString::fromUtf8(readBytes(iniPath())); }
    // The whole file for the program's `keys`: on the server it ends with
    // the section writeSettings() adds, which a save must keep.
    static QString fileOf(const QString &keys)
    {
        return testdb::serverMode() ? keys + QStringLiteral("\r\n") + testdb::serverSettings() : keys;
    }

    QWidget *openSettings()
    {
        QWidget *w = windows::open(*mainWindow, "N7");
        QApplication::setActiveWindow(mainWindow.get());
        return w;
    }
    QWidget *openWindow() const
    {
        for (QMdiSubWindow *s : mainWindow->mdiArea()->subWindowList())
            if (s->windowTitle() == kTitle && s->isVisible())
                return s->widget();
        return nullptr;
    }
    void click(QWidget *w, const char *button) { QTest::mouseClick(control<QPushButton>(w, button), Qt::LeftButton); }
    // Space on the focused check box or radio button, as from the keyboard.
    void toggle(QWidget *w, const char *name)
    {
        auto *b = control<QAbstractButton>(w, name);
        b->setFocus();
        input::key(Qt::Key_Space);
    }
    // The footer box emptied and typed line by line, Enter between lines.
    void typeFooter(QWidget *w, const QStringList &lines)
    {
        auto *memo = control<QPlainTextEdit>(w, "Memo1");
        memo->setFocus();
        ASSERT_EQ(input::focused(), memo);
        input::key(Qt::Key_End, Qt::ControlModifier);
        input::key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        input::key(Qt::Key_Backspace);
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                input::key(Qt::Key_Return);
            input::type(lines[i]);
        }
    }
    QString receiptRow() { return scalar(QStringLiteral("select 店铺 || '|' || 票尾 from 小票")); }
    QStringList entries(const char *menuName) const
    {
        QStringList got;
        for (QAction *a : mainWindow->findChild<QMenu *>(QString::fromLatin1(menuName))->actions())
            got << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return got;
    }
    void restart(const QString &op = QStringLiteral("0001"))
    {
        ASSERT_TRUE(restartAs(op));
        QApplication::setActiveWindow(mainWindow.get());
    }
};

} // namespace

// ---------------------------------------------------------------- opening

// What the window shows for what the file holds: the screen's defaults for
// missing keys, only "0" as the POS printer, non-integers as missing.
TEST_F(StoreSettingsTest, OpensWithTheFilesValuesOrTheScreensDefaults)
{
    ASSERT_TRUE(startAtTheCounter());
    const struct {
        const char *file;
        const char *store, *picture, *slogan, *footer, *port;
        bool print, pos, showHidden;
    } cases[] = {
        {"[其他]\r\nx=1\r\n", "青禾国医养生馆", "", "", "欢迎您再次光临！", "lpt1", false, true, false},
        {"[程序参数]\r\n店铺名称=王记\r\n背景图片=/p/a.bmp\r\n广告语=八折\r\n小票尾=再见\r\n打印端口=/dev/usb/lp0\r\n"
         "打印小票=1\r\n打印机=0\r\n显示隐藏功能=1\r\n",
         "王记", "/p/a.bmp", "八折", "再见", "/dev/usb/lp0", true, true, true},
        {"[程序参数]\r\n打印机=2\r\n打印小票=abc\r\n显示隐藏功能=0\r\n", "青禾国医养生馆", "", "", "欢迎您再次光临！",
         "lpt1", false, false, false},
        {"[程序参数]\r\n打印机=1\r\n打印小票=-1\r\n店铺名称=\r\n小票尾=\r\n", "", "", "", "", "lpt1", true, false, false},
    };
    for (const auto &c : cases) {
        writeSettings(QString::fromUtf8(c.file));
        QWidget *w = openSettings();
        ASSERT_TRUE(qobject_cast<Tdayinshezhi *>(w)) << c.file;
        EXPECT_EQ(w->windowTitle(), kTitle);
        EXPECT_EQ(w->parentWidget()->pos(), QPoint(330, 0));
        EXPECT_EQ(control(w, "Edit1")->text(), QString::fromUtf8(c.store)) << c.file;
        EXPECT_EQ(control(w, "Edit2")->text(), QString::fromUtf8(c.picture)) << c.file;
        EXPECT_EQ(control(w, "Edit3")->text(), QString::fromUtf8(c.slogan)) << c.file;
        EXPECT_EQ(control<QPlainTextEdit>(w, "Memo1")->toPlainText(), QString::fromUtf8(c.footer)) << c.file;
        auto *port = control<QComboBox>(w, "ComboBox1");
        EXPECT_EQ(port->currentText(), QString::fromUtf8(c.port)) << c.file;
        QStringList items;
        for (int i = 0; i < port->count(); ++i)
            items << port->itemText(i);
        EXPECT_EQ(items, (QStringList{"lpt1", "lpt2", "lpt3", "lpt4"}));
        EXPECT_EQ(control<QCheckBox>(w, "CheckBox1")->isChecked(), c.print) << c.file;
        EXPECT_EQ(control<QRadioButton>(w, "RadioButton1")->isChecked(), c.pos) << c.file;
        EXPECT_EQ(control<QRadioButton>(w, "RadioButton2")->isChecked(), !c.pos) << c.file;
        EXPECT_EQ(control<QCheckBox>(w, "CheckBox2")->isChecked(), c.showHidden) << c.file;
        EXPECT_TRUE(ui::unnamedInputs(w).isEmpty()) << c.file;
        click(w, "BitBtn3"); // 退出
        ASSERT_TRUE(processUntil([&] { return !openWindow(); }));
    }
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// ---------------------------------------------------------------- saving

// The first start: the store prompt opens the window, the operator fills it
// in and saves. The keys go to the file in their order after what it held,
// the footer as one line; the table gets the name and the footer with its
// line breaks, quotes as typed; the window closes and the main window is
// retitled at once.
TEST_F(StoreSettingsTest, FirstSaveWritesTheFileTheTableAndRetitles)
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n"));
    prompts.expect(QStringLiteral("请设置您的店铺名称！"));
    ASSERT_TRUE(startAndLogIn());
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(processUntil([&] { return openWindow() != nullptr; }));
    QWidget *w = openWindow();

    windows::typeInto(w, "Edit1", QStringLiteral("王记'理发"));
    windows::typeInto(w, "Edit3", QStringLiteral("会员日全场八折"));
    prompts.file(QStringLiteral("/pictures/店面.bmp"));
    click(w, "SpeedButton1");
    EXPECT_EQ(control(w, "Edit2")->text(), QStringLiteral("/pictures/店面.bmp"));
    prompts.file(QString()); // cancelled: the box keeps its path
    click(w, "SpeedButton1");
    EXPECT_EQ(control(w, "Edit2")->text(), QStringLiteral("/pictures/店面.bmp"));
    typeFooter(w, {QStringLiteral("谢谢惠顾"), QStringLiteral("欢迎再来"), QStringLiteral("It's 3rd")});
    windows::typeInto(w, "ComboBox1", QStringLiteral("lpt3"));
    toggle(w, "CheckBox1");
    toggle(w, "RadioButton2");
    EXPECT_TRUE(control<QRadioButton>(w, "RadioButton2")->isChecked());

    prompts.clear();
    prompts.expect(kSaved);
    click(w, "BitBtn1");
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.value(0).caption, QStringLiteral("提示"));
    EXPECT_EQ(prompts.shown.value(0).icon, ui::Icon::Information);

    EXPECT_EQ(iniText(), fileOf(QStringLiteral("[程序参数]\r\n提醒=0\r\n打印端口=lpt3\r\n店铺名称=王记'理发\r\n"
                                               "广告语=会员日全场八折\r\n背景图片=/pictures/店面.bmp\r\n打印小票=1\r\n"
                                               "小票尾=谢谢惠顾欢迎再来It's 3rd\r\n打印机=1\r\n显示隐藏功能=0\r\n今日概况=0\r\n")));
    EXPECT_EQ(receiptRow(), QStringLiteral("王记'理发|谢谢惠顾\r\n欢迎再来\r\nIt's 3rd"));
    EXPECT_EQ(mainWindow->windowTitle(), QStringLiteral("王记'理发zovidodiV5.0"));
    EXPECT_EQ(mainWindow->titleLabel()->text(), QStringLiteral("王记'理发"));
    EXPECT_TRUE(processUntil([&] { return !openWindow(); }));

    // The next opening reads back what was saved.
    w = openSettings();
    EXPECT_EQ(control(w, "Edit1")->text(), QStringLiteral("王记'理发"));
    EXPECT_EQ(control<QPlainTextEdit>(w, "Memo1")->toPlainText(), QStringLiteral("谢谢惠顾欢迎再来It's 3rd"));
    EXPECT_TRUE(control<QRadioButton>(w, "RadioButton2")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(w, "CheckBox1")->isChecked());
}

TEST_F(StoreSettingsTest, AnEmptyPortStoresNothing)
{
    ASSERT_TRUE(startAtTheCounter());
    const QByteArray before = readBytes(iniPath());
    const QString row = receiptRow();
    QWidget *w = openSettings();
    windows::typeInto(w, "Edit1", QStringLiteral("新店名"));
    windows::typeInto(w, "ComboBox1", QString());
    prompts.expect(QStringLiteral("信息不完整！"));
    click(w, "BitBtn1");
    EXPECT_EQ(prompts.shown.value(0).icon, ui::Icon::Error);
    EXPECT_EQ(prompts.shown.value(0).caption, QStringLiteral("提示"));
    EXPECT_EQ(readBytes(iniPath()), before);
    EXPECT_EQ(receiptRow(), row);
    EXPECT_EQ(openWindow(), w);
    EXPECT_EQ(mainWindow->titleLabel()->text(), QStringLiteral("青禾理发店"));
}

// A save that fails says so and never claims success, and leaves the
// settings file and the table as they were, whichever of the two failed.
// The window stays open and the main window keeps its title.
TEST_F(StoreSettingsTest, AFailedSaveSaysSoAndKeepsTheOldSettings)
{
    ASSERT_TRUE(startAtTheCounter());
    const QString original = QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n小票尾=旧的票尾\r\n");
    const QString title = mainWindow->windowTitle();
    const QString row = receiptRow();
    enum Break { FullDisk, FolderInTheWay, TableRefuses };
    const struct {
        const char *what;
        Break how;
        bool fileKept;
    } cases[] = {
        {"the disk is full", FullDisk, true},
        {"a folder has the file's name", FolderInTheWay, true},
        {"the table refuses the update", TableRefuses, true},
    };
    for (const auto &c : cases) {
        QDir(iniPath()).removeRecursively();
        writeSettings(original);
        QWidget *w = openWindow() ? openWindow() : openSettings();
        ASSERT_TRUE(w) << c.what;
        windows::typeInto(w, "Edit1", QStringLiteral("新店名"));
        if (c.how == FolderInTheWay) {
            ASSERT_TRUE(QFile::remove(iniPath()));
            ASSERT_TRUE(QDir().mkdir(iniPath()));
        }
        if (c.how == TableRefuses)
            testdb::refuse(dm->ADOConnection1, QStringLiteral("keep_receipt"), QStringLiteral("before update"), QStringLiteral("小票"), QStringLiteral("locked"));
        prompts.expect(kFailed);
        {
            std::optional<FileSizeLimit> full;
            if (c.how == FullDisk)
                full.emplace(16);
            click(w, "BitBtn1");
        }
        if (c.how == TableRefuses && testdb::serverMode()) {
            dm->ADOConnection1.exec(QStringLiteral("drop trigger keep_receipt on 小票"));
            dm->ADOConnection1.exec(QStringLiteral("drop function keep_receipt()"));
        } else if (c.how == TableRefuses) {
            exec(QStringLiteral("drop trigger keep_receipt"));
        }
        EXPECT_EQ(prompts.messageTexts(), QStringList{kFailed}) << c.what;
        EXPECT_EQ(prompts.shown.value(0).icon, ui::Icon::Error) << c.what;
        prompts.clear();
        if (c.how == FolderInTheWay) {
            EXPECT_TRUE(QFileInfo(iniPath()).isDir());
        } else if (c.fileKept) {
            EXPECT_EQ(iniText(), fileOf(original)) << c.what;
        } else {
            EXPECT_TRUE(iniText().contains(QStringLiteral("店铺名称=新店名\r\n"))) << c.what;
        }
        // No half-written file is left beside the settings.
        QStringList strays = QDir(folder()).entryList({QStringLiteral("myini.ini?*")}, QDir::Files);
        EXPECT_TRUE(strays.isEmpty()) << strays.join(u',').toStdString();
        EXPECT_EQ(receiptRow(), row) << c.what;
        EXPECT_EQ(openWindow(), w) << c.what;
        EXPECT_EQ(mainWindow->windowTitle(), title) << c.what;
    }
}

// Values that reading would alter (quotes around them, blanks at the ends)
// come back as they were written; a failed write throws and keeps the file.
TEST(SettingsFile, ValuesComeBackAsWrittenAndFailedWritesKeepTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("myini.ini"));
    const QString section = QStringLiteral("程序参数");
    core::IniFile ini(path);
    const QStringList values = {QStringLiteral("'青禾'"), QStringLiteral("\"店\""), QStringLiteral(" 两头空格 "),
                                QStringLiteral("a=b;c"), QStringLiteral("王记'店"), QStringLiteral("\"")};
    core::IniFile::Entries entries;
    for (int i = 0; i < values.size(); ++i)
        entries.append({QStringLiteral("k%1").arg(i), values[i]});
    ini.writeStrings(section, entries);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ini.readString(section, QStringLiteral("k%1").arg(i), {}), values[i]);

    const QByteArray before = readBytes(path);
    {
        FileSizeLimit full(8);
        EXPECT_THROW(ini.writeString(section, QStringLiteral("k0"), QStringLiteral("新值")), core::IniWriteError);
    }
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("myini.ini")});
}

// ---------------------------------------------------------------- test page

// The test page's layout: the store name centred by its GBK bytes, the
// footer wrapped at 27 columns, a Chinese character taking two.
TEST(PrinterTestPage, CentresTheStoreAndWrapsTheFooterAt27Columns)
{
    const QString head = QStringLiteral("          欢 迎 光 临");
    const QString passed = QStringLiteral("~~~~~~~POS打印机测试通过~~~~~~~");
    const QString thanks = QStringLiteral("~~~~~~~~~~~ 谢谢惠顾 ~~~~~~~~~~~");
    const struct {
        const char *what;
        QString store;
        QString footer;
        QStringList middle; // the store line and the footer lines
    } cases[] = {
        {"6 Chinese: 10 blanks", QStringLiteral("青禾国医养生"), QString(),
         {QString(10, u' ') + QStringLiteral("青禾国医养生")}},
        {"31 bytes: the half of 1 is none", QStringLiteral("A") + QStringLiteral("店").repeated(15), QString(),
         {QStringLiteral("A") + QStringLiteral("店").repeated(15)}},
        {"40 bytes unchanged", QStringLiteral("店").repeated(20), QString(), {QStringLiteral("店").repeated(20)}},
        {"no store", QString(), QString(), {QString(16, u' ')}},
        {"27 ASCII fit, the 28th goes on", QStringLiteral("x"), QString(28, u'a'),
         {QString(15, u' ') + u'x', QString(27, u'a'), QStringLiteral("a")}},
        {"13 Chinese and one ASCII fit", QStringLiteral("x"), QStringLiteral("谢").repeated(13) + QStringLiteral("!!"),
         {QString(15, u' ') + u'x', QStringLiteral("谢").repeated(13) + u'!', QStringLiteral("!")}},
        {"a Chinese character never straddles column 27", QStringLiteral("x"),
         QStringLiteral("ab") + QStringLiteral("惠").repeated(13),
         {QString(15, u' ') + u'x', QStringLiteral("ab") + QStringLiteral("惠").repeated(12), QStringLiteral("惠")}},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = printing::testPageBytes(c.store, c.footer);
        QStringList expected = {head};
        expected << c.middle.first() << passed << c.middle.mid(1) << thanks;
        EXPECT_EQ(bytes, pageOf(expected)) << c.what;
    }
}

// The page prints what the file holds, not what the boxes show.
TEST_F(StoreSettingsTest, TestPagePrintsTheSavedSettings)
{
    ASSERT_TRUE(startAtTheCounter());
    const QString port = dir.filePath(QStringLiteral("pos.out"));
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n打印端口=%1\r\n"
                                 "小票尾=谢谢惠顾！欢迎您再次光临本店，祝您生活愉快！Tel 0571-86001234\r\n")
                      .arg(port));
    QWidget *w = openSettings();
    windows::typeInto(w, "Edit1", QStringLiteral("没有保存的名字"));
    typeFooter(w, {QStringLiteral("没有保存的票尾")});
    click(w, "BitBtn2");
    ASSERT_TRUE(printing::waitForPortWrites());
    EXPECT_EQ(readBytes(port), pageOf({QStringLiteral("          欢 迎 光 临"), QStringLiteral("           青禾理发店"),
                                       QStringLiteral("~~~~~~~POS打印机测试通过~~~~~~~"),
                                       QStringLiteral("谢谢惠顾！欢迎您再次光临本"),
                                       QStringLiteral("店，祝您生活愉快！Tel 0571-"), QStringLiteral("86001234"),
                                       QStringLiteral("~~~~~~~~~~~ 谢谢惠顾 ~~~~~~~~~~~")}));
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(openWindow(), w);
}

// A printer that takes nothing (a pipe nobody reads) does not hold up the
// window: the click returns at once, the window goes on handling events
// while the page waits, a printer that comes back in time gets the page,
// and one that does not is given up without a word.
TEST_F(StoreSettingsTest, APrinterThatTakesNothingDoesNotHoldUpTheWindow)
{
    ASSERT_TRUE(startAtTheCounter());
    const QString fifo = dir.filePath(QStringLiteral("lp0"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n打印端口=%1\r\n小票尾=\r\n").arg(fifo));
    const QByteArray page = pageOf({QStringLiteral("          欢 迎 光 临"), QString(15, u' ') + QStringLiteral("店"),
                                    QStringLiteral("~~~~~~~POS打印机测试通过~~~~~~~"),
                                    QStringLiteral("~~~~~~~~~~~ 谢谢惠顾 ~~~~~~~~~~~")});
    QWidget *w = openSettings();

    click(w, "BitBtn2");
    EXPECT_TRUE(printing::portWritesPending());
    bool ticked = false;
    QTimer::singleShot(50, w, [&] { ticked = true; });
    EXPECT_TRUE(processUntil([&] { return ticked; }));
    windows::typeInto(w, "Edit3", QStringLiteral("还能打字"));
    EXPECT_EQ(control(w, "Edit3")->text(), QStringLiteral("还能打字"));
    EXPECT_TRUE(printing::portWritesPending());
    // The printer is switched on: it gets the whole page.
    QByteArray got;
    std::thread printer([&] { got = readPipe(fifo); });
    ASSERT_TRUE(printing::waitForPortWrites());
    printer.join();
    EXPECT_EQ(got, page);

    // It stays off: the page is given up quietly.
    click(w, "BitBtn2");
    EXPECT_TRUE(printing::portWritesPending());
    ASSERT_TRUE(printing::waitForPortWrites());
    EXPECT_FALSE(printing::portWritesPending());
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 0); // no writer holds the pipe any more
    ::close(fd);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// ---------------------------------------------------------------- hidden commands

// Without the setting (missing, 0 or no number) the four entries and the
// return button stay out of sight; saved as on, they take their places at
// the next start, each still governed by the operator's flag.
TEST_F(StoreSettingsTest, HiddenCommandsShowFromTheNextStartWhenTheSettingIsOn)
{
    const QStringList hiddenBusiness = {"N35", "-", "N37", "-", "N55", "N56"};
    const QStringList hiddenCards = {"N44", "N29", "N30", "N31", "N32", "N33", "-", "N50", "N51", "N52", "-", "N59", "N60"};
    const auto returnButton = [this] {
        QToolButton *b = mainWindow->toolButton(QStringLiteral("RzToolButton11"));
        return b && b->isVisibleTo(mainWindow.get());
    };
    for (const char *file : {"[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n", "[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n显示隐藏功能=0\r\n",
                             "[程序参数]\r\n提醒=0\r\n店铺名称=店\r\n显示隐藏功能=abc\r\n"}) {
        writeSettings(QString::fromUtf8(file));
        if (mainWindow)
            restart();
        else
            ASSERT_TRUE(startAndLogIn());
        EXPECT_EQ(entries("N34"), hiddenBusiness) << file;
        EXPECT_EQ(entries("N9"), hiddenCards) << file;
        EXPECT_FALSE(returnButton()) << file;
    }

    // Switched on in the store settings and saved.
    QApplication::setActiveWindow(mainWindow.get());
    QWidget *w = openSettings();
    toggle(w, "CheckBox2");
    prompts.expect(kSaved);
    click(w, "BitBtn1");
    EXPECT_TRUE(iniText().contains(QStringLiteral("显示隐藏功能=1\r\n")));
    EXPECT_EQ(entries("N34"), hiddenBusiness); // not before the next start

    // An operator with flags 2, 7, 13 and 24 only.
    execOnFile(QStringLiteral("insert into 操作员([操作员],[姓名],[2],[7],[13],[24]) values ('0002','收银','-1','-1','-1','-1')"));
    restart(QStringLiteral("0002"));
    EXPECT_EQ(entries("N34"), (QStringList{"N35", "N13", "-", "N36", "N37", "-", "N16", "N55", "N56"}));
    EXPECT_EQ(entries("N9"), QStringList{"N10"} + hiddenCards);
    EXPECT_TRUE(returnButton());
    auto *bar = mainWindow->findChild<QToolBar *>(QStringLiteral("RzToolbar1"));
    QStringList order;
    for (QAction *a : bar->actions())
        if (QWidget *b = bar->widgetForAction(a); b && a->isVisible())
            order << b->objectName();
    EXPECT_EQ(order.mid(0, 3), (QStringList{"RzToolButton9", "RzToolButton11", "RzToolButton10"}));
    const struct {
        const char *entry;
        bool enabled;
    } flags[] = {{"N13", true}, {"N10", true}, {"N36", false}, {"N16", false}, {"N37", false}, {"N35", true}};
    for (const auto &f : flags)
        EXPECT_EQ(mainWindow->entry(QString::fromLatin1(f.entry))->isEnabled(), f.enabled) << f.entry;
    EXPECT_FALSE(mainWindow->toolButton(QStringLiteral("RzToolButton11"))->isEnabled());

    // Chosen from the menu with the mouse, the entry opens its window.
    auto *business = mainWindow->findChild<QMenu *>(QStringLiteral("N34"));
    business->popup(mainWindow->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(business));
    QTest::mouseClick(business, Qt::LeftButton, {}, business->actionGeometry(mainWindow->entry(QStringLiteral("N13"))).center());
    ASSERT_TRUE(processUntil([&] { return mainWindow->mdiArea()->activeSubWindow() != nullptr; }));
    EXPECT_EQ(mainWindow->mdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("其他途径获得积分"));
}
