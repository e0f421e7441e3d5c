/*
 * Answers each box from a queue of its own kind, filled before the program shows it. Message
 * boxes, filter-choosing save dialogs, plain save and open dialogs, modal dialogs and print
 * previews each take the front of their queue and are appended to shown. A call with nothing
 * queued goes through unscripted(), which fails the test unless allowUnscripted() was called, and
 * the box is then closed as a person would close it. The constructor installs this object, and the
 * destructor restores what it replaced and fails the test for every entry still queued.
 */
#include "tests/support/scriptedprompts.h"

#include <QDialog>
#include <QPrinter>
#include <gtest/gtest.h>

ScriptedPrompts::ScriptedPrompts()
    : m_previous(ui::Prompts::install(this))
{
}

ScriptedPrompts::~ScriptedPrompts()
{
    ui::Prompts::install(m_previous);
    // Leftover answers are named one by one by the text they expected, or "any text" for those
    // from answer(); the other queues are reported by count.
    for (const Answer &a : m_answers)
        ADD_FAILURE() << "a box was scripted but never shown: "
                      << (a.text ? '"' + a.text->toStdString() + '"' : std::string("any text"));
    if (!m_files.empty())
        ADD_FAILURE() << m_files.size() << " file dialog(s) scripted but never shown";
    if (!m_saves.empty())
        ADD_FAILURE() << m_saves.size() << " save dialog(s) scripted but never shown";
    if (!m_dialogs.empty())
        ADD_FAILURE() << m_dialogs.size() << " dialog(s) scripted but never shown";
    if (m_previewsExpected > 0)
        ADD_FAILURE() << m_previewsExpected << " print preview(s) expected but never shown";
}

void ScriptedPrompts::rejectDialog()
{
    dialog([](QDialog *) { return int(QDialog::Rejected); });
}

QStringList ScriptedPrompts::messageTexts() const
{
    QStringList out;
    for (const Shown &s : shown)
        if (s.kind == QLatin1String("message"))
            out << s.text;
    return out;
}

void ScriptedPrompts::unscripted(const QString &kind, const QString &caption, const QString &text) const
{
    if (!m_allowUnscripted)
        ADD_FAILURE() << "unscripted " << kind.toStdString() << ": caption \"" << caption.toStdString()
                      << "\", text \"" << text.toStdString() << '"';
}

void ScriptedPrompts::answerAlways(const QString &text, int button)
{
    // Rules are only appended, so a duplicate text does no harm: message() takes the first match.
    if (text.isEmpty())
        m_always.clear();
    else
        m_always.push_back({text, button});
}

int ScriptedPrompts::message(QWidget *, ui::Icon icon, const QString &caption, const QString &text, int buttons)
{
    // Rules are looked at before the queue, so a box they answer leaves the queue's next answer in
    // place and is not added to shown.
    for (const Answer &always : m_always)
        if (*always.text == text) {
            ++answeredAlways;
            return always.button;
        }
    int a;
    if (!m_answers.empty()) {
        const Answer next = m_answers.front();
        m_answers.pop_front();
        // A box with another text fails the test but still consumes the answer and returns its
        // button, so one mismatch does not shift every later answer.
        if (next.text && *next.text != text)
            ADD_FAILURE() << "expected the box \"" << next.text->toStdString() << "\", shown: caption \""
                          << caption.toStdString() << "\", text \"" << text.toStdString() << '"';
        a = next.button;
    } else {
        unscripted(QStringLiteral("message box"), caption, text);
        // With nothing scripted the box gets OK when offered, else Yes, else OK; a Yes|No box is
        // answered Yes.
        a = (buttons & ui::Ok) ? ui::Ok : (buttons & ui::Yes) ? ui::Yes : ui::Ok;
    }
    shown << Shown{QStringLiteral("message"), icon, caption, text, buttons, a};
    return a;
}

QString ScriptedPrompts::takeFile(const QString &kind, const QString &caption, const QString &text)
{
    if (m_files.empty()) {
        unscripted(kind, caption, text);
        return {};
    }
    const QString f = m_files.front();
    m_files.pop_front();
    return f;
}

QString ScriptedPrompts::saveFileName(QWidget *, const QString &caption, const QString &defaultName, const QString &filter)
{
    // The default name and the filter are joined with '|', so one check on shown can match both.
    const QString text = defaultName + u'|' + filter;
    const QString f = takeFile(QStringLiteral("save dialog"), caption, text);
    shown << Shown{QStringLiteral("save"), ui::Icon::None, caption, text, 0, 0};
    return f;
}

ui::SaveChoice ScriptedPrompts::saveFile(QWidget *, const QString &caption, const QString &filter, int filterIndex,
                                         const QString &defaultName)
{
    const QString text = defaultName + u'|' + filter;
    ui::SaveChoice choice;
    if (m_saves.empty()) {
        unscripted(QStringLiteral("save dialog"), caption, text);
    } else {
        choice = m_saves.front();
        m_saves.pop_front();
    }
    Shown s{QStringLiteral("save"), ui::Icon::None, caption, text, 0, 0};
    s.filterIndex = filterIndex;
    shown << s;
    return choice;
}

QString ScriptedPrompts::openFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter)
{
    const QString text = dir + u'|' + filter;
    const QString f = takeFile(QStringLiteral("open dialog"), caption, text);
    shown << Shown{QStringLiteral("open"), ui::Icon::None, caption, text, 0, 0};
    return f;
}

int ScriptedPrompts::exec(QDialog *dialog)
{
    // Recorded before the queue is looked at, so an unscripted dialog also appears in shown, with
    // its window title and object name.
    shown << Shown{QStringLiteral("dialog"), ui::Icon::None, dialog->windowTitle(), dialog->objectName(), 0, 0};
    if (m_dialogs.empty()) {
        unscripted(QStringLiteral("dialog"), dialog->windowTitle(), dialog->objectName());
        return QDialog::Rejected;
    }
    DialogScript script = std::move(m_dialogs.front());
    m_dialogs.pop_front();
    const int r = script(dialog);
    // Hidden after the script runs, so a script that showed the dialog to type into it leaves it
    // closed.
    dialog->hide();
    return r;
}

void ScriptedPrompts::printPreview(QWidget *, const QString &caption, const PaintPages &paint)
{
    // The painter is kept even for an unexpected preview, so renderPreview() can still draw it.
    if (m_previewsExpected > 0)
        --m_previewsExpected;
    else
        unscripted(QStringLiteral("print preview"), caption, QString());
    shown << Shown{QStringLiteral("preview"), ui::Icon::None, caption, QString(), 0, 0};
    previews << paint;
}

bool ScriptedPrompts::renderPreview(int index, const QString &pdfPath) const
{
    // An index outside the previews writes no file and returns false.
    if (index < 0 || index >= previews.size())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    previews[index](&printer);
    return true;
}
