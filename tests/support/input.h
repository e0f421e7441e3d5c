#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

// Input the way a person gives it: to whatever widget has the focus now.
namespace input {

inline QWidget *focused()
{
    return QApplication::focusWidget();
}

inline void type(const QString &text)
{
    QTest::keyClicks(focused(), text);
}

inline void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(focused(), k, modifiers);
}

} // namespace input
