// The user's guide as the operator meets it: F1 on every window the menus
// open, the contents and the search in the guide's window, and the pages
// themselves: every link and picture there, every message that tells the
// operator to do something explained in the troubleshooting page.
#include "guide/guide.h"
#include "guide/helpwindow.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The guide folder of the build, given by the build as GUIDE_DIR; every page path in these tests
// is built from it, and SetUp links it into the test's program folder as "help".
const QString kGuide = QStringLiteral(GUIDE_DIR);

class HelpTest : public ProgramTest {
protected:
    // The settings are written before any test starts the program, so the start reads them. If the
    // link fails, the ASSERT ends SetUp and the test body does not run.
    void SetUp() override
    {
        ProgramTest::SetUp();
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
        // The program folder of the test gets the guide of the build.
        ASSERT_TRUE(QFile::link(kGuide, folder() + QStringLiteral("help")));
    }
    // Null until something has created the help window, so each caller checks it before use.
    guide::HelpWindow *help() const { return mainWindow->helpWindow(); }
    // F1 goes where a real key press would: the focus widget, else the active window, else the
    // main window. The page chosen then follows the window in front.
    void pressF1()
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow() ? QApplication::activeWindow() : mainWindow.get();
        QTest::keyClick(target, Qt::Key_F1);
    }
};

// Bare file names of the .html files directly in the guide folder, sorted by name; subfolders are
// not searched, and the list is empty if the folder is missing.
QStringList guidePages()
{
    return QDir(kGuide).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

} // namespace

TEST_F(HelpTest, F1OnEveryWindowOfTheMenusOpensItsPage)
{
    // F1 at the login, before anything else is open.
    QString atLogin;
    // F1 is pressed inside the start callback, while the login dialog is shown and before logIn
    // acts on it. The help window is closed again so that the window checks below begin with no
    // help window showing.
    ASSERT_TRUE(start([&](QDialog *d) {
        d->show();
        QApplication::setActiveWindow(d);
        d->findChild<QLineEdit *>(QStringLiteral("edtpassword"))->setFocus();
        pressF1();
        // If F1 created no help window, atLogin stays empty and the EXPECT below fails on an empty
        // name instead of crashing.
        if (help())
            atLogin = help()->currentPage();
        if (help())
            help()->close();
        QApplication::processEvents();
        // logIn returns a callable, which is applied to the same dialog; its result becomes the
        // callback's result.
        return logIn(QStringLiteral("0001"), QString())(d);
    }));
    EXPECT_EQ(atLogin, QStringLiteral("login.html"));
    // After the login the main window is made active, so pressF1's fallback and the menu entries
    // reach it.
    QApplication::setActiveWindow(mainWindow.get());

    int windows = 0;
    for (const auto &[entry, page] : guide::entryPages()) {
        SCOPED_TRACE(entry.toStdString());
        QAction *a = mainWindow->entry(entry);
        ASSERT_TRUE(a) << "no menu entry";
        const QString title = mainWindow->entryTitle(entry);
        // An entry with an empty title opens no window, so there is nothing to press F1 on.
        if (title.isEmpty())
            continue; // a command (backup, reset, exit...), not a window
        prompts.allowUnscripted(); // a window's own reminders on opening
        a->trigger();
        QApplication::processEvents();
        QMdiSubWindow *sub = nullptr;
        // The sub window is found by its title; if two share a title, the last one in the list is
        // used.
        for (QMdiSubWindow *s : mainWindow->mdiArea()->subWindowList())
            if (s->windowTitle() == title)
                sub = s;
        ASSERT_TRUE(sub) << "the window did not open";
        ++windows;
        // Focus is put inside the sub window, so F1 is handled there and the page matches that
        // window.
        sub->widget()->setFocus();
        pressF1();
        ASSERT_TRUE(help());
        EXPECT_TRUE(help()->isVisible());
        // The lambda runs only when the comparison fails. It lists each sub window's title with +
        // if visible or - if hidden, then the focus widget's name and class, e.g. "A+,B- focus
        // edt/QLineEdit".
        EXPECT_EQ(help()->currentPage(), page) << [&] {
            QStringList open;
            for (QMdiSubWindow *s : mainWindow->mdiArea()->subWindowList())
                open << s->windowTitle() + (s->isVisible() ? u'+' : u'-');
            const QWidget *f = QApplication::focusWidget();
            return (open.join(u',') + QStringLiteral(" focus ") + (f ? f->objectName() + u'/' + QString::fromLatin1(f->metaObject()->className()) : QStringLiteral("none"))).toStdString();
        }();
        EXPECT_TRUE(QFile::exists(kGuide + u'/' + page));
        // The page must also load some text into the browser, not just exist on disk.
        EXPECT_FALSE(help()->browser()->toPlainText().isEmpty());
        help()->close();
        sub->close();
        // Any deletion that closing queued happens now, so a closed window cannot be found by
        // title on the next entry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Guards against most entries being skipped as commands, which would let the loop pass while
    // testing almost nothing.
    EXPECT_GT(windows, 30);
    prompts.allowUnscripted(false);

    // With no child window, the main window's own page; "帮助" and the
    // toolbar's button the contents.
    mainWindow->mdiArea()->closeAllSubWindows();
    mainWindow->setFocus();
    pressF1();
    ASSERT_TRUE(help());
    EXPECT_EQ(help()->currentPage(), QStringLiteral("main.html"));
    QTest::mouseClick(mainWindow->toolButton(QStringLiteral("RzToolButton14")), Qt::LeftButton);
    EXPECT_EQ(help()->currentPage(), guide::kContentsPage);
}

// The contents tree leads to a page; the search finds "挂失" and its result
// opens the loss report page; back and forward go between them; the
// troubleshooting entry of the busy message is there to follow.
TEST_F(HelpTest, ContentsSearchAndHistory)
{
    ASSERT_TRUE(startAndLogIn());
    mainWindow->entry(QStringLiteral("N27"))->trigger();
    guide::HelpWindow *w = help();
    ASSERT_TRUE(w);
    QApplication::setActiveWindow(w);
    // Each item carries its page file name under Qt::UserRole. Only items pointing at
    // troubleshooting.html are kept, because other titles may contain the same words.
    auto *tree = w->findChild<QTreeWidget *>(QStringLiteral("Contents"));
    ASSERT_TRUE(tree);
    QList<QTreeWidgetItem *> trouble;
    for (QTreeWidgetItem *item : tree->findItems(QStringLiteral("疑难解答"), Qt::MatchContains | Qt::MatchRecursive))
        if (item->data(0, Qt::UserRole).toString() == QStringLiteral("troubleshooting.html"))
            trouble << item;
    ASSERT_FALSE(trouble.isEmpty());
    // The item is scrolled into view first; an off-screen item's rect would lie outside the
    // viewport and the click at its centre would miss.
    tree->scrollToItem(trouble.first());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(trouble.first()).center());
    EXPECT_EQ(w->currentPage(), QStringLiteral("troubleshooting.html"));
    EXPECT_TRUE(w->browser()->toPlainText().contains(QStringLiteral("数据库正忙")));
    // The page file is read from disk rather than through the browser, to check that the "busy"
    // anchor exists for links into this page.
    const QString troubleHtml = guide::readPage(kGuide + QStringLiteral("/troubleshooting.html"));
    EXPECT_TRUE(guide::anchorsOf(troubleHtml).contains(QStringLiteral("busy")));

    auto *text = w->findChild<QLineEdit *>(QStringLiteral("SearchText"));
    auto *results = w->findChild<QListWidget *>(QStringLiteral("SearchResults"));
    ASSERT_TRUE(text && results);
    // The search is taken to be the second tab; the line edit must be visible to receive the focus
    // and the typing.
    w->findChild<QTabWidget *>()->setCurrentIndex(1);
    text->setFocus();
    input::type(QStringLiteral("挂失"));
    input::key(Qt::Key_Return);
    // Ends as the last row pointing to card-loss.html, or -1 if no row does.
    int loss = -1;
    for (int i = 0; i < results->count(); ++i)
        if (results->item(i)->data(Qt::UserRole).toString() == QStringLiteral("card-loss.html"))
            loss = i;
    ASSERT_GE(loss, 0) << results->count();
    // The pages named after the word come first.
    EXPECT_TRUE(results->item(0)->text().section(u'\n', 0, 0).contains(QStringLiteral("挂失")));
    results->scrollToItem(results->item(loss));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(loss)).center());
    EXPECT_EQ(w->currentPage(), QStringLiteral("card-loss.html"));
    // Opening a search result selects the searched word in the page.
    EXPECT_TRUE(w->browser()->textCursor().selectedText().contains(QStringLiteral("挂失")));

    auto *bar = w->findChild<QToolBar *>();
    // Each toolbar action is found by object name, and the click goes to the button the toolbar
    // made for it.
    const auto click = [&](const char *name) {
        QAction *a = w->findChild<QAction *>(QString::fromLatin1(name));
        QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
    };
    // The history is troubleshooting.html then card-loss.html, so Back and Forward move between
    // those two; Home goes to the contents page.
    click("Back");
    EXPECT_EQ(w->currentPage(), QStringLiteral("troubleshooting.html"));
    click("Forward");
    EXPECT_EQ(w->currentPage(), QStringLiteral("card-loss.html"));
    click("Home");
    EXPECT_EQ(w->currentPage(), guide::kContentsPage);

    // Cleared first so that rows left from the earlier search cannot satisfy the count check.
    results->clear();
    text->setFocus();
    // Selecting all makes the new word replace "挂失" instead of being appended to it.
    text->selectAll();
    input::type(QStringLiteral("没有这个词zzq"));
    input::key(Qt::Key_Return);
    // A search with no match still yields one row, but with no page in its data, so it is a note
    // and not a link.
    ASSERT_EQ(results->count(), 1);
    EXPECT_TRUE(results->item(0)->data(Qt::UserRole).toString().isEmpty());
}

TEST_F(HelpTest, AMissingGuideSaysSo)
{
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("help")));
    ASSERT_TRUE(startAndLogIn());
    // guide::folder() may still find a guide elsewhere even with the link removed; the
    // missing-guide message could then not appear.
    if (!guide::folder().isEmpty())
        GTEST_SKIP() << "an installed guide is on this machine";
    // The expectation is set before the trigger, because the message is shown during it and no
    // help window is created.
    prompts.expect(QStringLiteral("找不到帮助文件（help/index.html），请重新安装本软件或与管理员联系。"));
    mainWindow->entry(QStringLiteral("N27"))->trigger();
    EXPECT_FALSE(help());
}

// Every page's links reach a page and an anchor there, every picture named
// was made, every page is in the contents.
TEST(GuidePages, LinksPicturesAndContentsHold)
{
    const QStringList pages = guidePages();
    ASSERT_GT(pages.size(), 40);
    QStringList listed;
    // std::function lets the lambda call itself for child nodes. The "#anchor" part is dropped, so
    // listed holds file names only.
    std::function<void(const QList<guide::ContentsNode> &)> walk = [&](const QList<guide::ContentsNode> &nodes) {
        for (const auto &n : nodes) {
            listed << n.page.section(u'#', 0, 0);
            walk(n.children);
        }
    };
    const QList<guide::ContentsNode> tree = guide::contents(guide::readPage(kGuide + u'/' + guide::kContentsPage));
    // Sections at the top, each with its pages under it.
    for (const auto &section : tree) {
        EXPECT_FALSE(section.title.isEmpty());
        EXPECT_FALSE(section.children.isEmpty()) << section.title.toStdString();
    }
    EXPECT_GT(tree.size(), 5);
    walk(tree);
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString html = guide::readPage(kGuide + u'/' + page);
        EXPECT_FALSE(guide::titleOf(html).isEmpty());
        if (page != guide::kContentsPage)
            EXPECT_TRUE(listed.contains(page)) << "not in the contents";
        for (const QString &link : guide::linksOf(html)) {
            // Links with a colon, such as those with a scheme, and stylesheets are skipped; only
            // links between pages are checked.
            if (link.contains(u':') || link.endsWith(QStringLiteral(".css")))
                continue;
            // "#busy" gives this page with anchor busy; "card-loss.html#x" gives card-loss.html
            // with anchor x; "a.html" gives an empty anchor, so only the page's existence is
            // checked.
            const QString target = link.section(u'#', 0, 0).isEmpty() ? page : link.section(u'#', 0, 0);
            const QString anchor = link.section(u'#', 1);
            // ASSERT ends the test at the first link to a missing page, before its anchors would
            // be read from a file that is not there.
            ASSERT_TRUE(pages.contains(target)) << link.toStdString();
            if (!anchor.isEmpty())
                EXPECT_TRUE(guide::anchorsOf(guide::readPage(kGuide + u'/' + target)).contains(anchor)) << link.toStdString();
        }
        for (const QString &picture : guide::picturesOf(html))
            EXPECT_TRUE(QFile::exists(kGuide + u'/' + picture)) << picture.toStdString();
    }
    for (const auto &[entry, page] : guide::entryPages())
        EXPECT_TRUE(pages.contains(page)) << entry.toStdString();
}

// Every message of the program that asks the operator to do something
// ("请…") is quoted in the troubleshooting page, piece by piece around the
// parts filled in at run time.
TEST(GuidePages, TroubleshootingQuotesEveryInstruction)
{
    const QString page = guide::plainText(guide::readPage(kGuide + QStringLiteral("/troubleshooting.html")));
    ASSERT_FALSE(page.isEmpty());
    // Matches QStringLiteral("...") in source text, with escaped characters allowed. Group 1 is
    // the raw source text, so escapes such as \n are still two characters.
    const QRegularExpression literal(QStringLiteral("QStringLiteral\\(\"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
    const QRegularExpression placeholder(QStringLiteral("%\\d"));
    QStringList missing;
    int seen = 0;
    // Only .cpp files under these folders are read, subfolders included; headers are not.
    for (const char *dir : {"cards", "core", "import", "members", "packages", "points", "privacy", "records",
                            "reports", "settings", "shell", "storedvalue", "widgets", "actionlog", "guide", "printing"}) {
        QDirIterator it(QStringLiteral(SOURCE_DIR "/") + QString::fromLatin1(dir), {QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(source); m.hasNext();) {
                const QString text = m.next().captured(1);
                // Only literals containing 请 are taken as instructions to the operator.
                if (!text.contains(u'请'))
                    continue;
                ++seen;
                // Splitting on %digit removes the parts filled in at run time. For example,
                // "请输入%1的密码" becomes "请输入" and "的密码", and "%1请重试" becomes just "请重试".
                for (const QString &piece : text.split(placeholder, Qt::SkipEmptyParts)) {
                    // The escape \n from the source is turned into a real newline before trimming.
                    // One-character pieces are skipped, since they would match almost any page by
                    // chance.
                    const QString p = QString(piece).replace(QStringLiteral("\\n"), QStringLiteral("\n")).trimmed();
                    // The piece is compared against both the page as it is and the page with its
                    // spaces simplified, so line breaks and runs of spaces on either side do not
                    // matter.
                    if (p.size() > 1 && !page.contains(p.simplified()) && !page.simplified().contains(p.simplified()))
                        missing << QFileInfo(f.fileName()).fileName() + QStringLiteral(": ") + p;
                }
            }
        }
    }
    // Guards against the pattern or the folder list finding nothing, which would leave missing
    // empty and let the test pass.
    EXPECT_GT(seen, 20);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}
