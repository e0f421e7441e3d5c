#pragma once

#include "tests/support/scriptedprompts.h"

#include <QStringList>

// The program's own save dialogs in front of a test's script (every other
// box still goes to the script), typed into as an operator does: the name
// replaces the proposed one and Enter accepts it. Any question the dialog
// asks is recorded and answered "No"; the dialog is then cancelled.
class RealSaveDialog : public ui::Prompts {
public:
    RealSaveDialog(ScriptedPrompts &script, const QString &typed);
    ~RealSaveDialog() override;

    QStringList asked; // the dialog's own questions
    bool typedIn = false;

    int message(QWidget *p, ui::Icon i, const QString &c, const QString &t, int b) override;
    QString saveFileName(QWidget *p, const QString &c, const QString &d, const QString &f) override;
    ui::SaveChoice saveFile(QWidget *p, const QString &c, const QString &f, int index, const QString &d) override;
    QString openFileName(QWidget *p, const QString &c, const QString &d, const QString &f) override;
    int exec(QDialog *d) override;
    void openDocument(const QUrl &u) override;
    void printPreview(QWidget *p, const QString &c, const PaintPages &paint) override;

private:
    template <typename F>
    auto driven(F show);

    ScriptedPrompts &m_script;
    ui::Prompts *m_desktop = nullptr;
    QString m_typed;
};
