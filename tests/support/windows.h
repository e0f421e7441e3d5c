#pragma once

#include "shell/mainwindow.h"
#include "tests/support/input.h"
#include "widgets/datagrid.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

// Finding and driving the program's windows as an operator does.
namespace windows {

// A control of `window` by its name; a test failure when there is none.
template <typename T = QLineEdit>
T *control(const QWidget *window, const QString &name)
{
    T *c = window ? window->findChild<T *>(name) : nullptr;
    EXPECT_TRUE(c) << "no control " << name.toStdString();
    return c;
}

template <typename T = QLineEdit>
T *control(const QWidget *window, const char *name)
{
    return control<T>(window, QString::fromLatin1(name));
}

// The texts of one column of a data grid as shown, every row fetched.
inline QStringList columnTexts(ui::DataGrid *grid, int column)
{
    grid->fetchAll();
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << grid->text(r, column);
    return out;
}

// Chooses a menu entry (N35, ...) and returns the window it brought forward.
inline QWidget *open(shell::TMAIN &main, const char *entry)
{
    QAction *a = main.entry(QString::fromLatin1(entry));
    EXPECT_TRUE(a) << "no entry " << entry;
    if (!a)
        return nullptr;
    a->trigger();
    QMdiSubWindow *sub = main.mdiArea()->activeSubWindow();
    return sub ? sub->widget() : nullptr;
}

// A card through the reader, which types like a keyboard: the card box takes
// the focus, its text is replaced by the number, then Enter.
inline void swipe(QWidget *window, const QString &card, const char *box = "Edit1")
{
    QLineEdit *e = control(window, box);
    if (!e)
        return;
    e->setFocus();
    ASSERT_EQ(input::focused(), e) << box << " cannot take the focus";
    input::retype(card);
    input::key(Qt::Key_Return);
}

// Focuses the named box of `window` and replaces its text by typing.
inline void typeInto(QWidget *window, const char *box, const QString &text)
{
    QWidget *e = control<QWidget>(window, box);
    if (!e)
        return;
    e->setFocus();
    ASSERT_TRUE(input::focused() == e || e->isAncestorOf(input::focused())) << box << " cannot take the focus";
    input::retype(text);
}

} // namespace windows
