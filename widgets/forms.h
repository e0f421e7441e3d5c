#pragma once

#include <QList>
#include <QString>
#include <functional>

class QAbstractItemView;
class QBoxLayout;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {

// A push button that Enter presses while it has the focus, as on every
// counter's keyboard. Boxes that take Enter themselves (onEnter) keep a
// dialog's default button from being pressed by it.
QPushButton *button(const QString &text, const char *objectName, QWidget *parent);
QLineEdit *lineEdit(const char *objectName, QWidget *parent);
// A date box with a calendar, "yyyy-MM-dd", set to today; an old date is
// shown as typed, not clamped.
QDateEdit *datePicker(const char *objectName, QWidget *parent);
// Wide enough to show a whole date, for a row with room to spare (the
// older windows keep their own, tighter widths).
void fitWholeDate(QDateEdit *d);
// A large bold heading, centred, in `color` when given.
QLabel *heading(const QString &text, QWidget *parent, const QString &color = {});
// A note in red; bold at `pointSize` when given.
QLabel *redNote(const QString &text, QWidget *parent, int pointSize = 0);

// Makes `label` the buddy label of `control` and gives the control the
// label's text as its accessible name, so assistive tools find it.
void labelFor(QLabel *label, QWidget *control);
// For a control without a label: the caption of its group.
void nameFromGroup(QWidget *control, const QString &groupCaption);
// For a list: the title of the group it stands in, else of its window.
// Nothing changes for a control that has a name already.
void nameByPlace(QWidget *control);

// A caption and its control side by side in a row of boxes; the control
// takes `stretch`. An input control is named by the caption.
QLabel *addLabelled(QBoxLayout *into, const QString &caption, QWidget *control, int stretch = 0);
// A right-aligned caption at (row, col) of a grid and its control at
// (row, col + 1) over `span` columns, with `after` (a button) beside it in
// the same cell. An input control is named by the caption.
QLabel *putLabelled(QGridLayout *grid, int row, int col, const QString &caption, QWidget *control, int span = 1,
                    QWidget *after = nullptr);

// Enter (either key) in `box` runs `action` instead of reaching the box or
// the window; an empty action only swallows it. (An editable combo box gets
// the keys itself and hands them to its text box: watch the combo box.)
void onEnter(QWidget *box, std::function<void()> action);
// Enter in each control moves the focus to the next one; in the last it does nothing.
void enterOrder(const QList<QWidget *> &controls);
// Printable keys other than the digits and "." are dropped; control keys pass.
void numbersOnly(QWidget *box);

// Closes the window `w` is the content of: its MDI frame when it has one.
void closeWindow(QWidget *w);

// The row a command of a list acts on: the highlighted one, or -1. A
// Ctrl+click clears the highlight while the keyboard's current row stays,
// and a command then has no row, as in an empty list.
int highlightedRow(const QAbstractItemView *view);

// Input controls under `root` that carry no accessible name.
QList<QWidget *> unnamedInputs(QWidget *root);

} // namespace ui
