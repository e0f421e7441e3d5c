#pragma once

#include "widgets/prompts.h"

#include <QDialog>

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

// Answers the program's boxes and dialogs from a script and records them.
//
// Every box, file dialog, modal dialog and print preview must be scripted
// before it shows. One that is not fails the test, naming its caption and
// text, and is closed as a person would close it: a message with OK (or
// Yes), a file dialog cancelled, a dialog rejected unshown. Answers scripted
// but never taken fail the test when the script ends.
class ScriptedPrompts : public ui::Prompts {
public:
    struct Shown {
        QString kind; // "message", "save", "open", "dialog", "preview"
        ui::Icon icon = ui::Icon::None;
        QString caption;
        QString text;
        int buttons = 0;
        int answer = 0;
        int filterIndex = 0; // a save dialog's filter when it opened
    };
    using DialogScript = std::function<int(QDialog *)>;

    ScriptedPrompts();
    ~ScriptedPrompts() override;

    // The next message box, whatever it says, is answered with `button`.
    void answer(int button) { m_answers.push_back({std::nullopt, button}); }
    // The next message box must say `text`; it is answered with `button`.
    void expect(const QString &text, int button = ui::Ok) { m_answers.push_back({text, button}); }
    // The next file dialog gives `name`; an empty name cancels it.
    void file(const QString &name) { m_files.push_back(name); }
    // The next save dialog with a filter choice (saveFile) gives `name` with
    // filter `filterIndex` (1-based) chosen; an empty name cancels it.
    void save(const QString &name, int filterIndex) { m_saves.push_back({name, filterIndex}); }
    void dialog(DialogScript script) { m_dialogs.push_back(std::move(script)); }
    // The next modal dialog is closed unshown, as with its close button.
    void rejectDialog();
    // The next print preview is expected; it is kept for renderPreview().
    void preview() { ++m_previewsExpected; }
    // A box saying exactly `text` is answered with `button` whenever it
    // comes, before anything scripted, and counted in `answeredAlways`
    // rather than recorded in `shown`. An empty `text` drops every such rule.
    void answerAlways(const QString &text, int button = ui::Ok);
    int answeredAlways = 0;
    // For a test that means it: boxes nobody scripted are closed as above
    // without failing the test.
    void allowUnscripted(bool allow = true) { m_allowUnscripted = allow; }

    QList<Shown> shown;
    QList<QUrl> documents;
    QStringList messageTexts() const;
    void clear() { shown.clear(); }

    int message(QWidget *, ui::Icon icon, const QString &caption, const QString &text, int buttons) override;
    QString saveFileName(QWidget *, const QString &caption, const QString &defaultName, const QString &filter) override;
    // Recorded as kind "save" with text defaultName|filter and the filter it opened with.
    ui::SaveChoice saveFile(QWidget *, const QString &caption, const QString &filter, int filterIndex,
                            const QString &defaultName) override;
    QString openFileName(QWidget *, const QString &caption, const QString &dir, const QString &filter) override;
    int exec(QDialog *dialog) override;
    void openDocument(const QUrl &url) override { documents << url; }
    // Records the preview and keeps its painter; renderPreview() draws it to a PDF file.
    void printPreview(QWidget *, const QString &caption, const PaintPages &paint) override;
    bool renderPreview(int index, const QString &pdfPath) const;
    QList<PaintPages> previews;

private:
    struct Answer {
        std::optional<QString> text;
        int button;
    };
    void unscripted(const QString &kind, const QString &caption, const QString &text) const;
    QString takeFile(const QString &kind, const QString &caption, const QString &text);

    ui::Prompts *m_previous;
    std::deque<Answer> m_answers;
    QList<Answer> m_always;
    std::deque<QString> m_files;
    std::deque<ui::SaveChoice> m_saves;
    std::deque<DialogScript> m_dialogs;
    int m_previewsExpected = 0;
    bool m_allowUnscripted = false;
};
