#include "core/passwords.h"
#include "core/session.h"
#include "shell/leavewindow.h"
#include "shell/passwordwindow.h"
#include "tests/support/input.h"
#include "tests/support/programfixture.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using shell::Tguaqi;
using shell::Txiugaimima;

namespace {

class LeaveTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
        execOnFile(QStringLiteral("update 操作员 set 密码='Pw1' where 操作员='0001'"));
        // Typed in another case: the login accepts it, the lock wants it as typed.
        ASSERT_TRUE(startAndLogIn(QStringLiteral("0001"), QStringLiteral("pW1")));
        QApplication::setActiveWindow(mainWindow.get());
        prompts.clear();
    }
    static void typeAndPress(QDialog *d, const QString &password, const char *button)
    {
        auto *box = d->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        box->setFocus();
        input::retype(password);
        QTest::mouseClick(d->findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
    }
};

} // namespace

// Leaving and waking take the password as typed at login; a wrong one is
// refused; nothing but "唤醒" ends the lock: not Escape, not a close.
TEST_F(LeaveTest, TheLockEndsOnlyWithTheLoginPassword)
{
    bool locked = false, escapeKept = false, closeKept = false;
    prompts.dialog([&](QDialog *d) {
        EXPECT_TRUE(qobject_cast<Tguaqi *>(d));
        EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
        d->show();
        QApplication::setActiveWindow(d);
        prompts.expect(QStringLiteral("对不起，密码错误！"));
        typeAndPress(d, QStringLiteral("Pw1"), "BitBtn1"); // the stored one, not the one typed at login
        typeAndPress(d, QStringLiteral("pW1"), "BitBtn1");
        locked = d->windowTitle() == QStringLiteral("唤醒系统")
            && d->findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isVisible()
            && !d->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->isVisible();
        d->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setFocus();
        input::key(Qt::Key_Escape);
        escapeKept = d->isVisible();
        d->close();
        closeKept = d->isVisible();
        prompts.expect(QStringLiteral("对不起，密码错误！"));
        typeAndPress(d, QString(), "BitBtn3");
        prompts.expect(QStringLiteral("系统已被成功唤醒！"));
        typeAndPress(d, QStringLiteral("pW1"), "BitBtn3");
        return d->result();
    });
    QTest::mouseClick(mainWindow->toolButton(QStringLiteral("RzToolButton5")), Qt::LeftButton);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(escapeKept);
    EXPECT_TRUE(closeKept);
    ASSERT_EQ(prompts.shown.last().text, QStringLiteral("系统已被成功唤醒！"));
    EXPECT_EQ(prompts.shown.last().icon, ui::Icon::Information);
}

// The stored password changes after the old one is given exactly; the
// lock still wants the one typed at login; a quote is stored as typed; an
// operator deleted meanwhile is reported, not "修改成功！".
TEST_F(LeaveTest, PasswordChange)
{
    QWidget *w = windows::open(*mainWindow, "N11");
    ASSERT_TRUE(qobject_cast<Txiugaimima *>(w));
    EXPECT_EQ(windows::control(w, "Edit1")->text(), QStringLiteral("0001"));
    const struct { const char *old, *fresh, *repeat, *box; } cases[] = {
        {"pW1", "new'1", "new'1", "旧密码不正确！"},
        {"Pw1", "new'1", "new'2", "两次密码不一致！"},
        {"Pw1", "new'1", "new'1", "修改成功！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        windows::typeInto(w, "Edit2", QString::fromUtf8(c.old));
        windows::typeInto(w, "Edit3", QString::fromUtf8(c.fresh));
        windows::typeInto(w, "Edit4", QString::fromUtf8(c.repeat));
        prompts.expect(QString::fromUtf8(c.box));
        QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
    }
    const QString stored = scalar(QStringLiteral("select 密码 from 操作员 where 操作员='0001'"));
    EXPECT_TRUE(core::passwords::isHashed(stored)) << stored.toStdString();
    EXPECT_TRUE(core::passwords::verifyExact(QStringLiteral("new'1"), stored));
    EXPECT_FALSE(core::passwords::verifyExact(QStringLiteral("NEW'1"), stored));
    EXPECT_TRUE(core::passwords::matchesFingerprint(QStringLiteral("pW1"), core::loginPassword()));

    exec(QStringLiteral("delete from 操作员 where 操作员='0001'"));
    windows::typeInto(w, "Edit2", QStringLiteral("new'1"));
    prompts.expect(QStringLiteral("此操作员已经不存在，密码没有修改！"));
    QTest::mouseClick(windows::control<QPushButton>(w, "BitBtn1"), Qt::LeftButton);
}
