/*
 * Runs the whole program against a temporary program folder. SetUp lays out the folder, resets the
 * server in server mode and clears the logged-in session. start builds the data module, then the
 * main window on it, registers the windows, queues the login dialog's script and starts the
 * program. stopProgram and TearDown destroy the main window before the data module it was built
 * on.
 */
#include "tests/support/programfixture.h"

#include "tests/support/freshdb.h"

#include "app/windows.h"
#include "core/paths.h"
#include "core/session.h"
#include "shell/loginwindow.h"
#include "tests/support/input.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using shell::TMAIN;

void ProgramTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testdb::layOutProgramFolder(dir.path()));
    core::setProgramFolder(dir.path());
    if (testdb::serverMode()) {
        testdb::resetServer();
        // In server mode a settings file is written at once, so even a test that writes none
        // points the program at the server.
        writeSettings({});
    }
    // The session globals are cleared so that no login carries over from an earlier test.
    core::loggedInOperator().clear();
    core::loginPassword().clear();
    core::loginTime() = {};
    // The delivered administrator has no password, and most tests log in
    // as that one: the reminder to set one is answered unless a test drops this.
    prompts.answerAlways(shell::Tloginform::adminReminderText());
}

void ProgramTest::TearDown()
{
    stopProgram();
}

void ProgramTest::stopProgram()
{
    // The window quits without asking and is destroyed before the data module, since it was built
    // on *dm.
    if (mainWindow) {
        mainWindow->quitWithoutQuestion();
        mainWindow.reset();
    }
    dm.reset();
}

bool ProgramTest::restartAs(const QString &op)
{
    stopProgram();
    return startAndLogIn(op);
}

QString ProgramTest::folder() const
{
    return core::programFolder();
}

void ProgramTest::writeSettings(const QString &text)
{
    QFile f(folder() + QStringLiteral("myini.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text is written as UTF-8; in server mode the server section is appended after a CRLF
    // each time, so a test's own settings never drop it.
    f.write(text.toUtf8());
    if (testdb::serverMode())
        f.write(QStringLiteral("\r\n").toUtf8() + testdb::serverSettings().toUtf8());
}

bool ProgramTest::start(ScriptedPrompts::DialogScript login)
{
    dm = std::make_unique<core::TDM1>();
    mainWindow = std::make_unique<TMAIN>(*dm);
    registerWindows(*mainWindow, *dm);
    // The login script is queued before startUp, so it is there when the login dialog opens.
    if (login)
        prompts.dialog(std::move(login));
    return mainWindow->startUp();
}

bool ProgramTest::startAndLogIn(const QString &op, const QString &password)
{
    return start(logIn(op, password));
}

bool ProgramTest::startAtTheCounter()
{
    writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
    if (!startAndLogIn())
        return false;
    // Making the main window active lets the typed keys reach its focused widget.
    QApplication::setActiveWindow(mainWindow.get());
    // Prompts left over from starting up are discarded, so a test's expectations start empty.
    prompts.clear();
    return true;
}

ScriptedPrompts::DialogScript ProgramTest::logIn(const QString &op, const QString &password, int attempts)
{
    return [op, password, attempts](QDialog *dlg) {
        dlg->show();
        QApplication::setActiveWindow(dlg);
        auto *box = dlg->findChild<QComboBox *>(QStringLiteral("cbusername"));
        auto *pw = dlg->findChild<QLineEdit *>(QStringLiteral("edtpassword"));
        auto *enter = dlg->findChild<QPushButton *>(QStringLiteral("button1"));
        box->setFocus();
        input::retype(op);
        // Retypes the password and clicks Enter up to attempts times, stopping as soon as the
        // dialog closes.
        for (int i = 0; i < attempts && dlg->isVisible(); ++i) {
            pw->setFocus();
            input::retype(password);
            QTest::mouseClick(enter, Qt::LeftButton);
        }
        return dlg->result();
    };
}

void ProgramTest::execOnFile(const QString &sql)
{
    // A data module of its own on the program database, so SQL can be run before the program has
    // started.
    core::TDM1 setup;
    setup.connectToProgramDatabase();
    core::TDM1::execute(setup.ADOall, sql);
}

void ProgramTest::exec(const QString &sql)
{
    core::TDM1::execute(dm->ADOall, sql);
}

QString ProgramTest::scalar(const QString &sql)
{
    return dm->scalar(sql);
}
