/*
 * The logged-in operator changes their own password here. The constructor builds a disabled number
 * box filled from the session, three masked boxes and two buttons, and "确认" runs confirm. confirm
 * reads the stored password, checks the old password typed, checks that the two new ones agree,
 * then hashes the new one and writes it in one transaction through operators::passwordSteps. Each
 * failed check shows a box and returns before anything is written.
 */
#include "shell/passwordwindow.h"

#include "shell/operatorsteps.h"

#include "core/database.h"
#include "core/passwords.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using core::q;
using core::TDM1;

namespace shell {

Txiugaimima::Txiugaimima(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("xiugaimima"));
    setProperty("childPosition", QPoint(330, 0));

    auto *group = new QGroupBox(QStringLiteral("密码修改"), this);
    m_operator = ui::lineEdit("Edit1", group);
    // Disabled, and filled from core::loggedInOperator at the end of the constructor, so the
    // window can only change the password of whoever is logged in.
    m_operator->setEnabled(false);
    m_old = ui::lineEdit("Edit2", group);
    m_new = ui::lineEdit("Edit3", group);
    m_repeat = ui::lineEdit("Edit4", group);
    auto *grid = new QGridLayout(group);
    ui::putLabelled(grid, 0, 0, QStringLiteral("操作员编号"), m_operator);
    const QList<QPair<QString, QLineEdit *>> boxes = {{QStringLiteral("旧密码"), m_old},
                                                     {QStringLiteral("新密码"), m_new},
                                                     {QStringLiteral("确认新密码"), m_repeat}};
    // The three password boxes take grid rows 1 to 3, under the number in row 0, and each is
    // masked.
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i].second->setEchoMode(QLineEdit::Password);
        ui::putLabelled(grid, i + 1, 0, boxes[i].first, boxes[i].second);
    }
    auto *ok = ui::button(QStringLiteral("确认"), "BitBtn1", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &Txiugaimima::confirm);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    m_operator->setText(core::loggedInOperator());
}

void Txiugaimima::confirm()
{
    TDM1 &dm = m_dm;
    const QString op = m_operator->text();
    bool found = false;
    QString stored;
    // When the read throws, guard returns false and confirm stops before any check is made.
    if (!ui::guard(this, [&] {
            TDM1::select(dm.ADOall, QStringLiteral("select 密码 from  操作员 where 操作员=") + q(op));
            // The operator can have been deleted since logging in; no row then means the error box
            // below, not a comparison against an empty password.
            found = dm.ADOall.recordCount() > 0;
            stored = dm.ADOall.asString(QStringLiteral("密码"));
        }))
        return;
    if (!found) {
        ui::error(this, QStringLiteral("错误！"), QStringLiteral("此操作员已经不存在，密码没有修改！"));
        return;
    }
    bool oldMatches = false;
    // The check itself can throw, so it is guarded like the read; only a clean true lets the
    // change go on.
    if (!ui::guard(this, [&] { oldMatches = core::passwords::verifyExact(m_old->text(), stored); }))
        return;
    if (!oldMatches) {
        ui::prompts().message(this, ui::Icon::Error, QStringLiteral("错误！"), QStringLiteral("旧密码不正确！"), ui::Ok);
        return;
    }
    // Compared before hashing, so a mismatch shows its box at once without the wait for the hash.
    if (m_new->text() != m_repeat->text()) {
        ui::prompts().message(this, ui::Icon::Error, QStringLiteral("错误！"), QStringLiteral("两次密码不一致！"), ui::Ok);
        return;
    }
    // Hashed before the transaction: it takes a while, and no other counter
    // need wait for it.
    QString hashed;
    if (!ui::guard(this, [&] { hashed = core::passwords::hash(m_repeat->text()); }))
        return;
    // runTransaction returns true only when the steps went through, so the success box shows only
    // then. m_repeat was hashed above, which is the same text as m_new after the check.
    const bool changed = ui::runTransaction(this, dm.ADOConnection1, [&] { operators::passwordSteps(dm, op, hashed); });
    if (changed)
        ui::prompts().message(this, ui::Icon::Information, QStringLiteral("提示！"), QStringLiteral("修改成功！"), ui::Ok);
}

} // namespace shell
