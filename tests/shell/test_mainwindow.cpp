/*
 * Tests the main window after a login: the menus with their entries, captions and visibility,
 * entries never shown that still work, the toolbar's order, how commands open child windows in the
 * MDI area once per caption, the centring of the title labels, the about box, and accessible names
 * on inputs. MainWindowTest's SetUp writes settings without windows at start, logs in with the
 * defaults, then clears prompts so each test sees only its own messages. Commands open windows
 * through factories registered with registerWindow under the entry name and caption; a factory is
 * called only when no window with that caption is open.
 */
#include "tests/support/programfixture.h"
#include "widgets/opener.h"
#include "widgets/forms.h"
#include "shell/loginwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using shell::TMAIN;
using shell::Tloginform;

class MainWindowTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The shop name written here is what Label1 is expected to show.
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=测试店\r\n"));
        ASSERT_TRUE(startAndLogIn());
        prompts.clear();
    }
    QList<QMdiSubWindow *> children() const { return mainWindow->mdiArea()->subWindowList(); }
};

TEST_F(MainWindowTest, MenusHoldEveryEntryWithCaptionAndVisibility)
{
    // "-" stands for a separator; " hidden" would follow an invisible entry, and none of these has
    // it.
    const struct { const char *menu; QStringList entries; } expected[] = {
        {"系统设置", {"N2 操作人员及权限设置", "N11 修改密码", "N7 店铺名称及小票打印设置", "N3 数据备份", "N12 数据恢复",
                      "N5 积分手动清零", "N6 历史数据清除", "N4 数据初始化", "N64 统计数据核对", "N65 操作日志查询",
                      "N8 退出系统"}},
        {"基本信息设置", {"N46 商品档案预录入", "N17 兑换项目设置", "-", "N54 套餐项目设置"}},
        {"会员卡管理", {"N44 引荐人增加积分设置", "N29 新增修改会员信息", "N30 会员查询",
                        "N31 全部会员信息", "N32 会员卡挂失及取消", "N33 会员卡更换", "-", "N50 会员充值", "N51 充值赠送规则", "N52 储值调整",
                        "-", "N59 会员导入", "N60 会员个人信息"}},
        {"基本业务", {"N35 购买积分", "-", "N37 积分兑换", "-", "N55 购买套餐", "N56 套餐消费"}},
        {"查询报表", {"N39 会员积分增减历史记录", "N43 会员消费记录", "N40 会员卡挂失记录", "N41 会员卡更换历史记录",
                      "N42 会员生日提醒", "-", "N53 储值流水查询", "N57 套餐流水查询", "N58 套餐提醒",
                      "-", "N61 经营统计", "N62 交班报表", "N63 会员分析"}},
        {"系统帮助", {"N27 帮助", "N28 关于"}},
    };
    const QList<QAction *> menus = mainWindow->menuBar()->actions();
    // Exactly these six menus, in this order, compared entry by entry.
    ASSERT_EQ(menus.size(), int(std::size(expected)));
    for (int i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(menus[i]->text(), QString::fromUtf8(expected[i].menu));
        QStringList got;
        for (QAction *a : menus[i]->menu()->actions())
            got << (a->isSeparator() ? QStringLiteral("-")
                                     : a->objectName() + u' ' + a->text() + (a->isVisible() ? QString() : QStringLiteral(" hidden")));
        EXPECT_EQ(got, expected[i].entries);
    }
    // Entries that exist with their flags but are never shown, and work when invoked.
    const struct { const char *name; const char *caption; } hidden[] = {
        {"N10", "会员卡类别设置"}, {"N13", "其他途径获取积分"}, {"N36", "退/换货减积分"}, {"N16", "消费积分"}};
    for (const auto &h : hidden) {
        QAction *a = mainWindow->entry(QString::fromLatin1(h.name));
        ASSERT_TRUE(a) << h.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(h.caption));
        // Hidden entries are attached to the main window but appear in no menu.
        EXPECT_TRUE(a->associatedObjects().contains(mainWindow.get()));
        for (QAction *m : mainWindow->menuBar()->actions())
            EXPECT_FALSE(m->menu()->actions().contains(a)) << h.name;
        int made = 0;
        // A counting factory shows that triggering the entry opens its window.
        mainWindow->registerWindow(a->objectName(), a->text(), [&made](TMAIN *) { ++made; return new QWidget; });
        a->trigger();
        EXPECT_EQ(made, 1) << h.name;
    }
}

TEST_F(MainWindowTest, ToolbarButtonsInOrder)
{
    auto *bar = mainWindow->findChild<QToolBar *>(QStringLiteral("RzToolbar1"));
    QStringList got;
    for (QAction *a : bar->actions()) {
        if (a->isSeparator()) {
            got << QStringLiteral("|");
            continue;
        }
        auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
        // "|" marks a separator; RzToolButton11 is expected hidden.
        got << b->objectName() + u' ' + b->text() + (a->isVisible() ? QString() : QStringLiteral(" hidden"));
    }
    EXPECT_EQ(got, (QStringList{"RzToolButton9 购买积分", "RzToolButton11 退/换货减积分 hidden", "RzToolButton10 积分兑换", "|",
                                "RzToolButton4 会员管理", "RzToolButton12 会员查询", "|", "RzToolButton7 会员卡挂失及取消",
                                "RzToolButton8 会员卡更换", "|", "RzToolButton13 生日提醒", "|", "RzToolButton14 系统帮助", "|",
                                "RzToolButton5 暂时离开", "RzToolButton6 退出"}));
}

TEST_F(MainWindowTest, ChildWindowsOpenOncePerCaption)
{
    int made = 0;
    // The same factory serves three entries, standing for one window class under several captions.
    auto factory = [&made](TMAIN *) { ++made; return new QWidget; };
    mainWindow->registerWindow(QStringLiteral("N30"), QStringLiteral("会员查询"), factory);
    mainWindow->registerWindow(QStringLiteral("N37"), QStringLiteral("积分兑换"), factory);
    mainWindow->registerWindow(QStringLiteral("N16"), QStringLiteral("消费积分"), factory);

    QAction *query = mainWindow->entry(QStringLiteral("N30"));
    query->trigger();
    ASSERT_EQ(children().size(), 1);
    // Minimised, then chosen again from the toolbar: the existing window is restored and
    // activated, and the factory is not called.
    children()[0]->showMinimized();
    mainWindow->toolButton(QStringLiteral("RzToolButton12"))->click(); // toolbar invokes the entry
    ASSERT_EQ(children().size(), 1);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(children()[0]->isMinimized());
    EXPECT_EQ(mainWindow->mdiArea()->activeSubWindow(), children()[0]);
    EXPECT_EQ(children()[0]->windowTitle(), QStringLiteral("会员查询"));

    // One class under two captions: both open side by side.
    mainWindow->entry(QStringLiteral("N37"))->trigger();
    mainWindow->entry(QStringLiteral("N16"))->trigger();
    EXPECT_EQ(children().size(), 3);

    // Closed, then chosen again: a fresh window.
    QPointer<QMdiSubWindow> first = children()[0];
    first->close();
    // Closing defers deletion; running deferred deletes here lets the QPointer confirm the window
    // is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    query->trigger();
    // One call for N30, two for N37 and N16, and one for the window reopened after closing.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(children().size(), 3);

    // A disabled entry does nothing, whichever way it is invoked.
    query->setEnabled(false);
    mainWindow->toolButton(QStringLiteral("RzToolButton12"))->setEnabled(false);
    for (QMdiSubWindow *s : children())
        s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    query->trigger();
    QTest::mouseClick(mainWindow->toolButton(QStringLiteral("RzToolButton12")), Qt::LeftButton);
    EXPECT_TRUE(children().isEmpty());
}

TEST_F(MainWindowTest, TitleLabelsStayCentred)
{
    auto *l1 = mainWindow->findChild<QLabel *>(QStringLiteral("Label1"));
    auto *l2 = mainWindow->findChild<QLabel *>(QStringLiteral("Label2"));
    EXPECT_EQ(l1->text(), QStringLiteral("测试店"));
    EXPECT_EQ(l2->text(), QStringLiteral("会 员 及 积 分 管 理 系 统"));
    // Two sizes check that the labels are placed again on resize.
    for (const QSize size : {QSize(1024, 700), QSize(1400, 900)}) {
        mainWindow->showNormal();
        mainWindow->resize(size);
        QCoreApplication::processEvents();
        const int w = mainWindow->frameGeometry().width(), h = mainWindow->frameGeometry().height();
        // Both labels are centred across the frame width.
        EXPECT_EQ(l1->x(), (w - l1->width()) / 2);
        EXPECT_EQ(l2->x(), (w - l2->width()) / 2);
        // Label1 sits above the centre: with h 700 and a label 40 high, y is (700 − 160) / 2 =
        // 270, while Label2 is centred vertically.
        EXPECT_EQ(l1->y(), (h - 4 * l1->height()) / 2);
        EXPECT_EQ(l2->y(), (h - l2->height()) / 2);
    }
}

TEST_F(MainWindowTest, AboutBoxClosesOnAClick)
{
    prompts.dialog([](QDialog *dlg) {
        dlg->show();
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("关于本系统"));
        QStringList texts;
        for (QLabel *l : dlg->findChildren<QLabel *>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("青禾voduradodazoza")));
        EXPECT_TRUE(texts.contains(QStringLiteral("程序版本：5.0.0.0")));
        // A click anywhere in the dialog, here near its top-left corner, closes it.
        QTest::mouseClick(dlg, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(dlg->isVisible());
        return dlg->result();
    });
    mainWindow->entry(QStringLiteral("N28"))->trigger();
    // The about box goes through prompts once, recorded as a dialog.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("dialog"));
}

// Every window a command opens names each of its inputs for assistive tools.
TEST_F(MainWindowTest, EveryWindowNamesItsInputs)
{
    // Every command that opens a window (the others only ask in boxes).
    for (const char *entry : {"N2", "N7", "N6", "N10", "N29", "N30", "N31", "N32", "N33", "N35", "N37", "N36", "N39",
                              "N40", "N41", "N42", "N43", "N46", "N44", "N13", "N16", "N17", "N11", "N50", "N51", "N52", "N53", "N54", "N55", "N56", "N57", "N58", "N59", "N60", "N61", "N62", "N63", "N65"})
        mainWindow->entry(QString::fromLatin1(entry))->trigger();
    // A window opened directly by class name and caption, reached by no menu command.
    ui::openWindow(QStringLiteral("Txinzengcaozuorenyuan"), QStringLiteral("新增操作人员"));
    QStringList names;
    for (QWidget *w : ui::unnamedInputs(mainWindow.get())) {
        QWidget *top = w;
        // Climbs to the widget just under the MDI subwindow, or to the top, so failures name the
        // window by its title.
        while (top->parentWidget() && !qobject_cast<QMdiSubWindow *>(top->parentWidget()))
            top = top->parentWidget();
        names << top->windowTitle() + u'/' + w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className());
    }
    EXPECT_TRUE(names.isEmpty()) << names.join(u", ").toStdString();
}

TEST_F(MainWindowTest, ControlsHaveAccessibleNamesAndQtSpeaksChinese)
{
    EXPECT_TRUE(ui::unnamedInputs(mainWindow.get()).isEmpty());
    // A login form built on its own, checked the same way as the main window.
    Tloginform login(mainWindow.get());
    const auto unnamed = ui::unnamedInputs(&login);
    QStringList names;
    for (QWidget *w : unnamed)
        names << w->objectName();
    for (QWidget *w : unnamed)
        names << QString::fromLatin1(w->metaObject()->className()) + u'/' + w->parentWidget()->objectName();
    EXPECT_TRUE(unnamed.isEmpty()) << names.join(u',').toStdString();
    EXPECT_EQ(login.findChild<QWidget *>(QStringLiteral("edtpassword"))->accessibleName(), QStringLiteral("操作员密码"));

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Qt's standard buttons must show the Chinese texts; '&' is removed because it marks the
    // accelerator key.
    EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(u'&'), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("取消"));
}
