/*
 * A modal lock dialog with two states held in m_locked. While unlocked, the password box with
 * Leave and Cancel confirms the login password. leave then switches to the locked state, shows
 * only Wake and emits locked. While locked, Escape and window close requests are ignored, and only
 * wake with the right password accepts the dialog.
 */
#include "shell/leavewindow.h"

#include "core/session.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

Tguaqi::Tguaqi(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("guaqi"));
    setWindowTitle(QStringLiteral("暂时离开"));
    // No close box and no window menu: the lock is left only by "唤醒".
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    m_group = new QGroupBox(QStringLiteral("暂时离开"), this);
    m_password = ui::lineEdit("Edit1", m_group);
    m_password->setEchoMode(QLineEdit::Password);
    m_leave = ui::button(QStringLiteral("离开"), "BitBtn1", m_group);
    m_wake = ui::button(QStringLiteral("唤醒"), "BitBtn3", m_group);
    m_cancel = ui::button(QStringLiteral("取消"), "BitBtn2", m_group);
    auto *row = new QHBoxLayout;
    ui::addLabelled(row, QStringLiteral("密码"), m_password, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_leave, m_wake, m_cancel})
        buttons->addWidget(b);
    auto *inner = new QVBoxLayout(m_group);
    inner->addLayout(row);
    inner->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(m_group);
    setFixedWidth(320);

    // Enter in the box presses whichever of the two is shown.
    ui::onEnter(m_password, [this] { m_locked ? wake() : leave(); });
    connect(m_leave, &QPushButton::clicked, this, &Tguaqi::leave);
    connect(m_wake, &QPushButton::clicked, this, &Tguaqi::wake);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Wake stays hidden until leave succeeds.
    m_wake->hide();
}

void Tguaqi::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog shown again while locked keeps its state; an unlocked one starts with an empty box.
    if (!m_locked) {
        m_password->clear();
        m_wake->hide();
    }
    m_password->setFocus();
}

bool Tguaqi::passwordMatches()
{
    // The typed text is compared as it is with core::loginPassword(). A mismatch only shows an
    // error and changes nothing.
    if (m_password->text() == core::loginPassword())
        return true;
    ui::error(this, QStringLiteral("提示"), QStringLiteral("对不起，密码错误！"));
    return false;
}

void Tguaqi::leave()
{
    if (!passwordMatches())
        return;
    // Set before the signal, so a receiver of locked already sees isLocked() true.
    m_locked = true;
    m_wake->show();
    m_leave->hide();
    m_cancel->hide();
    m_group->setTitle(QStringLiteral("唤醒系统"));
    setWindowTitle(QStringLiteral("唤醒系统"));
    m_password->clear();
    m_password->setFocus();
    emit locked();
}

void Tguaqi::wake()
{
    if (!passwordMatches())
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("系统已被成功唤醒！"));
    // Cleared before accept, so the overridden reject and closeEvent no longer block.
    m_locked = false;
    accept();
}

void Tguaqi::reject()
{
    // While locked, Escape does nothing at all.
    if (!m_locked)
        QDialog::reject();
}

void Tguaqi::closeEvent(QCloseEvent *event)
{
    // Alt+F4 or the window manager's close: refused while locked.
    if (m_locked)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace shell
