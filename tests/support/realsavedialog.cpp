/*
 * Puts the program's own save dialogs in front of a ScriptedPrompts while a test types into them.
 * The constructor installs this object as the current ui::Prompts. Both save calls show the dialog
 * that ui::Prompts::current() gives with nothing installed, and every other call goes on to the
 * script. A 20 ms timer works from inside the dialog's blocking event loop. The destructor
 * installs the script again, so the script must outlive this object.
 */
#include "tests/support/realsavedialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

RealSaveDialog::RealSaveDialog(ScriptedPrompts &script, const QString &typed)
    : m_script(script)
    , m_typed(typed)
{
    // Installing nullptr first makes current() give the object used when none is installed. It is
    // kept in m_desktop before this object takes its place.
    ui::Prompts::install(nullptr);
    m_desktop = &ui::Prompts::current();
    ui::Prompts::install(this);
}

RealSaveDialog::~RealSaveDialog()
{
    ui::Prompts::install(&m_script);
}

template <typename F>
auto RealSaveDialog::driven(F show)
{
    QTimer driver;
    int ticks = 0;
    // Each tick looks only at the front modal widget. ticks grows only while the file dialog is up
    // and nothing has been typed, so a name box that never takes the focus gets the dialog
    // cancelled after 250 × 20 ms, about five seconds.
    QObject::connect(&driver, &QTimer::timeout, [this, &ticks] {
        QWidget *front = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QFileDialog *>(front);
        QWidget *nameBox = dialog ? dialog->findChild<QWidget *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(front)) {
            asked << box->text();
            box->reject();
        } else if (dialog && (typedIn || ++ticks > 250)) {
            dialog->reject(); // still open after its question, or never ready: the test fails
        } else if (nameBox && QApplication::focusWidget() != nameBox) {
            nameBox->setFocus(Qt::MouseFocusReason); // as a click into the name box
        } else if (nameBox) {
            typedIn = true;
            // Ctrl+A selects the proposed name, so the typed one replaces it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), m_typed);
            // Pressed from a slot of its own: a question would wait in there,
            // and this timer does not fire while its slot runs.
            QTimer::singleShot(0, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
        }
    });
    // Started before show() because show() blocks in the dialog's own loop, where the timer still
    // fires; the local timer stops when driven() returns.
    driver.start(20);
    return show();
}

int RealSaveDialog::message(QWidget *p, ui::Icon i, const QString &c, const QString &t, int b)
{
    return m_script.message(p, i, c, t, b);
}

QString RealSaveDialog::saveFileName(QWidget *p, const QString &c, const QString &d, const QString &f)
{
    return driven([&] { return m_desktop->saveFileName(p, c, d, f); });
}

ui::SaveChoice RealSaveDialog::saveFile(QWidget *p, const QString &c, const QString &f, int index, const QString &d)
{
    return driven([&] { return m_desktop->saveFile(p, c, f, index, d); });
}

QString RealSaveDialog::openFileName(QWidget *p, const QString &c, const QString &d, const QString &f)
{
    return m_script.openFileName(p, c, d, f);
}

int RealSaveDialog::exec(QDialog *d)
{
    return m_script.exec(d);
}

void RealSaveDialog::openDocument(const QUrl &u)
{
    m_script.openDocument(u);
}

void RealSaveDialog::printPreview(QWidget *p, const QString &c, const PaintPages &paint)
{
    m_script.printPreview(p, c, paint);
}
