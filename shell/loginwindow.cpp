/*
 * The login dialog. It lists the operators from the table 操作员, shows the name for the number typed
 * and checks the password against the stored one. On success it records the session and enables
 * the main window's commands for that operator's flags. Failed logins counted by the action log
 * impose a wait. The wait shows as a countdown that m_waitTimer refreshes once a second through
 * showWait, and the Enter button stays disabled meanwhile. m_clock supplies the current time to
 * every wait calculation and can be replaced through setClock. Five wrong passwords in this dialog
 * close it.
 */
#include "shell/loginwindow.h"

#include "actionlog/actionlog.h"
#include "core/passwords.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "shell/mainwindow.h"
#include "shell/operatorsteps.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

using core::q;
using core::TDM1;

namespace shell {

namespace {

// The operator number for which an empty password sets m_adminWithoutPassword.
const QString kAdmin = QStringLiteral("0001");

} // namespace

Tloginform::Tloginform(TMAIN *main)
    : QDialog(main)
    , m_main(main)
{
    setObjectName(QStringLiteral("loginform"));
    setWindowTitle(QStringLiteral("进入系统"));

    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("cbusername"));
    m_operator->setEditable(true);
    m_operator->setInsertPolicy(QComboBox::NoInsert);
    m_name = ui::lineEdit("Edit1", this);
    m_name->setReadOnly(true);
    m_password = ui::lineEdit("edtpassword", this);
    m_password->setEchoMode(QLineEdit::Password);
    auto *note = new QLabel(QStringLiteral("系统管理员初始密码为 空"), this);
    note->setObjectName(QStringLiteral("Label3"));
    m_enter = ui::button(QStringLiteral("进入"), "button1", this);
    m_exit = ui::button(QStringLiteral("退出"), "button2", this);
    m_waitNote = new QLabel(this);
    m_waitNote->setObjectName(QStringLiteral("waitNote"));
    // Kept one line high even while empty, so the layout does not jump when a wait appears.
    m_waitNote->setMinimumHeight(m_waitNote->fontMetrics().height());
    m_waitTimer.setParent(this);
    m_waitTimer.setObjectName(QStringLiteral("waitTimer"));
    m_waitTimer.setInterval(1000);
    m_clock = [] { return QDateTime::currentDateTime(); };

    auto *grid = new QGridLayout(this);
    const QList<QPair<QString, QWidget *>> rows = {{QStringLiteral("操作员编号"), m_operator},
                                                   {QStringLiteral("操作员姓名"), m_name},
                                                   {QStringLiteral("操作员密码"), m_password}};
    for (int i = 0; i < rows.size(); ++i)
        ui::putLabelled(grid, i, 0, rows[i].first, rows[i].second, 2);
    grid->addWidget(note, 3, 0, 1, 3);
    grid->addWidget(m_waitNote, 4, 0, 1, 3);
    grid->addWidget(m_enter, 5, 1);
    grid->addWidget(m_exit, 5, 2);
    grid->setContentsMargins(24, 20, 24, 16);
    setFixedSize(340, sizeHint().height());

    connect(m_operator, &QComboBox::editTextChanged, this, &Tloginform::lookUpName);
    // A choice from the list moves on to the password; typing stays put so
    // that a multi-character number can be typed.
    connect(m_operator, &QComboBox::activated, this, [this] { m_password->setFocus(); });
    // Watched application-wide, so that leaving the combo box by Tab or by click can be checked in
    // onFocusChanged.
    connect(qApp, &QApplication::focusChanged, this, &Tloginform::onFocusChanged);
    connect(m_enter, &QPushButton::clicked, this, &Tloginform::logIn);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_waitTimer, &QTimer::timeout, this, &Tloginform::showWait);
    ui::onEnter(m_operator, [this] { m_password->setFocus(); });
    ui::onEnter(m_password, [this] { logIn(); });
}

void Tloginform::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen: the main window is still hidden behind it.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Reloaded on each showing, so operators added since the last one are listed.
    loadOperators();
}

void Tloginform::loadOperators()
{
    const bool ok = ui::guard(this, [this] {
        // Signals are blocked while filling, so editTextChanged does not run a lookup for every
        // added item; lookUpName runs once at the end instead.
        QSignalBlocker block(m_operator);
        m_operator->clear();
        core::Query &all = m_main->dataModule().ADOall;
        TDM1::select(all, QStringLiteral("Select * from 操作员"));
        for (all.first(); !all.eof(); all.next())
            m_operator->addItem(all.asString(QStringLiteral("操作员")));
        all.close();
        // Index -1 when the table is empty leaves no current text.
        m_operator->setCurrentIndex(m_operator->count() > 0 ? 0 : -1);
    });
    // A failed read is handled by guard, and the form is reset all the same.
    Q_UNUSED(ok);
    m_password->clear();
    m_operator->setFocus();
    m_name->clear();
    lookUpName();
}

void Tloginform::lookUpName()
{
    ui::guard(this, [this] {
        core::Query &all = m_main->dataModule().ADOall;
        // This runs on every edit of the number, so the name follows each keystroke.
        TDM1::select(all, QStringLiteral("Select * from 操作员 where 操作员=") + q(m_operator->currentText()));
        m_name->setText(all.asString(QStringLiteral("姓名")));
    });
    readWait();
}

void Tloginform::setClock(Clock clock)
{
    m_clock = std::move(clock);
    readWait();
}

void Tloginform::readWait()
{
    // Cleared first, so an operator missing from the list, or a failed read, has no wait.
    m_waitUntil = {};
    // Only an exact, case-sensitive match in the list has its failures read.
    const int i = selectedIndex();
    if (i >= 0) {
        try {
            const actionlog::Failures f = actionlog::failedLogins(m_main->dataModule(), m_operator->itemText(i));
            // Only a positive wait sets an end time. For a 30 s wait after a failure logged at
            // 10:00:00 and read at 10:00:10, the end is 10:00:30. Had the log stamp been 10:05:00,
            // the end would be capped at 10:00:40.
            const int wait = operators::loginWaitSeconds(f.count);
            // Never longer than the wait itself: the failure may have been
            // logged by a computer whose clock is ahead.
            if (wait > 0 && f.last.isValid())
                m_waitUntil = std::min(f.last.addSecs(wait), m_clock().addSecs(wait));
        } catch (const std::exception &) {
            // Not read, no wait: the login's own read reports the database.
        }
    }
    showWait();
}

bool Tloginform::showWait()
{
    // Time left in milliseconds; with no valid end time, none is left.
    const qint64 left = m_waitUntil.isValid() ? m_clock().msecsTo(m_waitUntil) : 0;
    if (left <= 0) {
        m_waitUntil = {};
        m_waitTimer.stop();
        m_waitNote->clear();
        m_enter->setEnabled(true);
        return false;
    }
    // Seconds are rounded up: 1500 ms left shows 2 and 1 ms shows 1, so 0 is never shown.
    m_waitNote->setText(QStringLiteral("请等待 %1 秒后再试").arg((left + 999) / 1000));
    m_enter->setEnabled(false);
    // Started only once. Each timeout calls showWait again until the time runs out, and the left
    // <= 0 branch then stops the timer.
    if (!m_waitTimer.isActive())
        m_waitTimer.start();
    return true;
}

int Tloginform::selectedIndex() const
{
    // Returns -1 unless the typed text equals a list item exactly, case included.
    return m_operator->findText(m_operator->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Tloginform::onFocusChanged(QWidget *old, QWidget *now)
{
    // Only a focus move out of the combo box or its line edit, while the dialog is shown, is
    // checked.
    if (!isVisible() || !old || (old != m_operator && old != m_operator->lineEdit()))
        return;
    if (now == m_operator || now == m_operator->lineEdit())
        return;
    // A case-insensitive match is corrected to the listed spelling, so a typed "ab" becomes a
    // listed "AB".
    const int i = m_operator->findText(m_operator->currentText(), Qt::MatchFixedString); // case-insensitive
    if (i >= 0) {
        if (m_operator->itemText(i) != m_operator->currentText())
            m_operator->setCurrentIndex(i), m_operator->setEditText(m_operator->itemText(i));
        return;
    }
    // An unknown number is reported only when focus moves to the password box; moves to the
    // buttons or elsewhere pass.
    if (now == m_password) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("不存在的用户！"));
        m_operator->setFocus();
        m_operator->lineEdit()->selectAll();
    }
}

bool Tloginform::passwordMatches(const QString &typed, const QString &stored)
{
    return core::passwords::plainMatches(typed, stored);
}

QString Tloginform::adminReminderText()
{
    return QStringLiteral("系统管理员密码为空，请尽快在“修改密码”中设置密码。");
}

void Tloginform::logIn()
{
    // An exact match is required here, so a number that onFocusChanged never corrected is refused.
    const int i = selectedIndex();
    if (i < 0) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("不存在的用户！"));
        m_operator->setFocus();
        m_operator->lineEdit()->selectAll();
        return;
    }
    // The wait is read again, since another failure may have been logged after the name was looked
    // up.
    readWait();
    if (showWait())
        return;
    TDM1 &dm = m_main->dataModule();
    const QString op = m_operator->itemText(i);
    // Read now, not when the list was: another counter may have changed it.
    bool found = false;
    QString stored;
    if (!ui::guard(this, [&] {
            TDM1::select(dm.ADOall, QStringLiteral("select 密码 from 操作员 where 操作员=") + q(op));
            // Checked with recordCount, because the operator may have been deleted after the list
            // was loaded.
            found = dm.ADOall.recordCount() > 0;
            stored = dm.ADOall.asString(QStringLiteral("密码"));
            dm.ADOall.close();
        }))
        return;
    if (!found) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("不存在的用户！"));
        return;
    }
    const QString typed = m_password->text();
    core::passwords::Verdict verdict;
    // If verify throws, guard handles it and the login stops.
    if (!ui::guard(this, [&] { verdict = core::passwords::verify(typed, stored); }))
        return;
    if (!verdict.ok) {
        // Each failure is logged for the operator, so readWait below counts it.
        actionlog::appendAlone(dm, op, actionlog::action::kLoginFailed);
        ++m_wrong;
        // m_wrong counts this dialog's failures for all operators together; the fifth closes the
        // dialog through reject.
        if (m_wrong > 4) {
            ui::error(this, QStringLiteral("提示"), QStringLiteral("密码错误超过五次，软件将被关闭！"));
            reject();
            return;
        }
        ui::error(this, QStringLiteral("提示"), QStringLiteral("密码错误，请重新输入！"));
        m_password->clear();
        readWait();
        return;
    }
    QString upgraded;
    if (verdict.needsRehash)
        ui::guard(this, [&] { upgraded = core::passwords::upgraded(typed, stored); });
    core::loggedInOperator() = op;
    // The session keeps a fingerprint of the password, not the typed text.
    core::loginPassword() = core::passwords::fingerprint(typed);
    core::loginTime() = QDateTime::currentDateTime();
    // Set only for operator 0001 logging in with an empty password; adminReminderText holds the
    // matching notice.
    m_adminWithoutPassword = op == kAdmin && typed.isEmpty();
    // The log's entry ends the count of failures. Refused, the login stands
    // all the same: the box says what the database said.
    ui::runTransaction(this, dm.ADOConnection1, [&] { operators::loginSteps(dm, op, stored, upgraded); });
    m_main->setOperatorText(QStringLiteral("当前用户为:") + core::loggedInOperator());
    // Every governed command is turned off first, and then only the flags stored for this operator
    // turn theirs back on.
    m_main->disableGovernedCommands();
    ui::guard(this, [this] {
        const operators::Flags flags = operators::storedFlags(m_main->dataModule(), core::loggedInOperator());
        // Flags are numbered from 1, while the array is indexed from 0.
        for (int flag = 1; flag <= operators::kFlagCount; ++flag)
            if (flags[flag - 1])
                m_main->enableFlag(flag);
    });
    accept();
}

} // namespace shell
