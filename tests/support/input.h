#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>

// Input the way a person gives it: to whatever widget has the focus now.
namespace input {

inline QWidget *focused()
{
    return QApplication::focusWidget();
}

// ASCII arrives as key presses; other text (Chinese) as an input method
// commits it, since QTest only presses keys that have a Latin-1 letter.
inline void type(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        qsizetype j = i;
        const bool plain = text[i].unicode() < 128;
        while (j < text.size() && (text[j].unicode() < 128) == plain)
            ++j;
        const QString run = text.mid(i, j - i);
        if (plain) {
            // Key by key to whatever has the focus by then: the first key
            // typed into a grid cell opens its editor, which takes the rest.
            for (const QChar c : run)
                QTest::keyClick(focused(), c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QApplication::sendEvent(focused(), &commit);
        }
        i = j;
    }
}

inline void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), k, modifiers);
}

// Replaces the text of the focused box with `text`: End, Shift+Home, Backspace,
// then the text. (QTest gives Ctrl+A the text "a", which a box that takes
// digits only would drop.)
inline void retype(const QString &text)
{
    key(Qt::Key_End);
    key(Qt::Key_Home, Qt::ShiftModifier);
    key(Qt::Key_Backspace);
    type(text);
}

// A click on a cell of a grid, as on its spot of the viewport.
inline void click(QAbstractItemView *view, const QModelIndex &index, Qt::KeyboardModifiers modifiers = {})
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
}

// Types into a cell of an editable grid: a click on it, the keys (the first
// opens the cell's editor), Enter.
inline void typeIntoCell(QAbstractItemView *view, const QModelIndex &index, const QString &text)
{
    click(view, index);
    type(text);
    key(Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor commits once Enter is through
}

// A real double click on a cell of a grid: press, release, double click,
// release on the cell's spot of the viewport.
inline void doubleClick(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

} // namespace input
