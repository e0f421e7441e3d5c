// The pictures: each toolbar command shows one drawn for it, and the program
// started as a shop starts it shows its own icon on its windows, using the
// folder that the installed launcher names.
#include "shell/toolicons.h"
#include "tests/support/freshdb.h"
#include "tests/support/programfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace {

QImage picture(const QIcon &icon, int size = 32)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The name of the style's standard picture this icon is drawn as, if any.
QString standardPictureOf(const QIcon &icon, const QStyle *style)
{
    const QImage mine = picture(icon);
    const QMetaEnum e = QMetaEnum::fromType<QStyle::StandardPixmap>();
    for (int i = 0; i < e.keyCount(); ++i) {
        const auto sp = QStyle::StandardPixmap(e.value(i));
        if (sp >= QStyle::SP_CustomBase)
            continue;
        const QIcon standard = style->standardIcon(sp);
        if (!standard.isNull() && picture(standard) == mine)
            return QString::fromLatin1(e.key(i));
    }
    return {};
}

class ToolIconsTest : public ProgramTest {};

} // namespace

TEST_F(ToolIconsTest, EveryToolbarCommandShowsItsOwnPicture)
{
    ASSERT_TRUE(startAndLogIn());
    auto *bar = mainWindow->findChild<QToolBar *>(QStringLiteral("RzToolbar1"));
    ASSERT_TRUE(bar);
    const QList<QToolButton *> buttons = bar->findChildren<QToolButton *>(QRegularExpression(QStringLiteral("^RzToolButton")));
    QStringList names;
    for (QToolButton *b : buttons)
        names << b->objectName();
    names.sort();
    EXPECT_EQ(names, QStringList({"RzToolButton10", "RzToolButton11", "RzToolButton12", "RzToolButton13",
                                  "RzToolButton14", "RzToolButton4", "RzToolButton5", "RzToolButton6",
                                  "RzToolButton7", "RzToolButton8", "RzToolButton9"}));

    QHash<QString, QImage> seen; // picture of each button, to tell them apart
    for (QToolButton *b : buttons) {
        const QString what = b->objectName() + u' ' + b->text();
        ASSERT_FALSE(b->icon().isNull()) << qPrintable(what);
        EXPECT_EQ(standardPictureOf(b->icon(), b->style()), QString()) << qPrintable(what);
        const QImage mine = picture(b->icon());
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            EXPECT_NE(it.value(), mine) << qPrintable(what) << " looks like " << qPrintable(it.key());
        seen.insert(what, mine);
    }
    // Leaving for a while locks the screen; the other ends the program.
    auto *leave = bar->findChild<QToolButton *>(QStringLiteral("RzToolButton5"));
    auto *exit = bar->findChild<QToolButton *>(QStringLiteral("RzToolButton6"));
    ASSERT_TRUE(leave && exit);
    EXPECT_NE(picture(leave->icon(), 16), picture(exit->icon(), 16));
    EXPECT_TRUE(shell::toolIcon("RzToolButton99").isNull());
}

TEST(AppIcon, IsDrawnForTheProgramInEveryDesktopSize)
{
    const QIcon icon = shell::appIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    EXPECT_EQ(standardPictureOf(icon, QApplication::style()), QString());
    // Not blank: the card and coin cover a good part of the square.
    const QImage img = picture(icon, 48);
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            opaque += qAlpha(img.pixel(x, y)) > 200;
    EXPECT_GT(opaque, 48 * 48 / 3);
}

// The real executable in a folder of its own with no database beside it,
// the shop's folder named as the launcher names it: it must reach its login
// on that folder, and the login window must carry the program's icon (the
// start-up check reports "login-shown" only then).
TEST(InstalledStart, ReachesTheLoginOnTheNamedFolderWithTheProgramIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir d(dir.path());
    for (const char *sub : {"bin", "shop/database", "shop/backup", "shop/image", "tmp"})
        ASSERT_TRUE(d.mkpath(QLatin1String(sub)));
    const QString exe = d.filePath(QStringLiteral("bin/memberdesk"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MEMBERDESK_EXE), exe));
    ASSERT_TRUE(testdb::copyDelivered(d.filePath(QStringLiteral("shop/database/database.mdb"))));
    QFile ini(d.filePath(QStringLiteral("shop/myini.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[程序参数]\r\n店铺名称=测试店\r\n提醒=0\r\n");
    ini.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), d.filePath(QStringLiteral("tmp"))); // its own one-copy lock
    env.insert(QStringLiteral("MEMBERDESK_FOLDER"), d.filePath(QStringLiteral("shop")));
    p.setProcessEnvironment(env);
    p.start(exe, {QStringLiteral("--check-start")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray("login-shown\n"));

    // Without the name it looks beside itself, finds no database and says so.
    env.remove(QStringLiteral("MEMBERDESK_FOLDER"));
    p.setProcessEnvironment(env);
    p.start(exe, {QStringLiteral("--check-start")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}
