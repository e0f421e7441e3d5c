/*
 * Helpers that build form controls with set object names: buttons, line edits, date pickers,
 * headings and red notes. Other helpers tie labels to controls as buddies and accessible names,
 * and add event filters that make Enter run an action or move focus on, or that drop typed
 * characters other than digits and dots. The rest close a window through its parent, name controls
 * from their group box or window title, read a view's highlighted row, and list the inputs that
 * still lack an accessible name.
 */
#include "widgets/forms.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QGroupBox>
#include <QKeyEvent>

namespace ui {

namespace {
QString plain(QString text)
{
    // Turns label text into a name: "&Amount：" gives "Amount". Mnemonic ampersands go, then
    // trailing ASCII or full-width colons, then surrounding spaces.
    text.remove(u'&');
    while (text.endsWith(u':') || text.endsWith(u'：'))
        text.chop(1);
    return text.trimmed();
}
} // namespace

QPushButton *button(const QString &text, const char *objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    // With autoDefault, Enter on the focused button presses it.
    b->setAutoDefault(true);
    return b;
}

QLineEdit *lineEdit(const char *objectName, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    return e;
}

QDateEdit *datePicker(const char *objectName, QWidget *parent)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QString::fromLatin1(objectName));
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setCalendarPopup(true);
    // Lowers QDateEdit's default minimum date, so earlier dates can be entered.
    d->setMinimumDate(QDate(100, 1, 1));
    d->setDate(QDate::currentDate());
    return d;
}

void fitWholeDate(QDateEdit *d)
{
    // The width of a full date's text plus 40 pixels of room beside it.
    d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31")) + 40);
}

QLabel *heading(const QString &text, QWidget *parent, const QString &color)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSize(20);
    f.setBold(true);
    l->setFont(f);
    // An empty colour keeps the palette's text colour.
    if (!color.isEmpty())
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QLabel *redNote(const QString &text, QWidget *parent, int pointSize)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: red;"));
    // A point size of 0 or less keeps the label's font as it is.
    if (pointSize > 0) {
        QFont f = l->font();
        f.setPointSize(pointSize);
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

void labelFor(QLabel *label, QWidget *control)
{
    label->setBuddy(control);
    // Screen readers read the label's text without its mnemonic and colon.
    control->setAccessibleName(plain(label->text()));
}

namespace {

bool isInput(const QWidget *w)
{
    // Item views count as inputs, so a labelled table or list is named by its label too.
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w)
        || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QTextEdit *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractItemView *>(w);
}

bool isEnter(const QKeyEvent *k)
{
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

class EnterFilter : public QObject {
public:
    // The filter is a child of the box, so it is deleted with it.
    EnterFilter(QWidget *box, std::function<void()> action)
        : QObject(box), m_action(std::move(action))
    {
        box->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(event))) {
            if (m_action)
                m_action();
            // Enter is swallowed even when there is no action, so it never reaches the dialog's
            // default button.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

class NumbersFilter : public QObject {
public:
    explicit NumbersFilter(QWidget *box) : QObject(box) { box->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *k = static_cast<QKeyEvent *>(event);
            const QString text = k->text();
            // Shortcuts (copy, paste, select all) are no typed characters.
            const bool shortcut = k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            // Only single typed characters are weighed; keys with no text, such as the arrows,
            // pass.
            if (text.size() == 1 && !shortcut) {
                const char16_t c = text[0].unicode();
                // Control characters below 32 and DEL pass, so Backspace, Tab and Enter still
                // work. Any other character passes only if it is a digit or a dot: "5" and "."
                // pass, while "-" and "a" are dropped.
                if (c >= 32 && c != 127 && !((c >= u'0' && c <= u'9') || c == u'.'))
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QLabel *addLabelled(QBoxLayout *into, const QString &caption, QWidget *control, int stretch)
{
    // The label takes the control's parent, and only inputs become its buddy and take their name
    // from it.
    auto *l = new QLabel(caption, control->parentWidget());
    if (isInput(control))
        labelFor(l, control);
    into->addWidget(l);
    into->addWidget(control, stretch);
    return l;
}

QLabel *putLabelled(QGridLayout *grid, int row, int col, const QString &caption, QWidget *control, int span,
                    QWidget *after)
{
    auto *l = new QLabel(caption, control->parentWidget());
    if (isInput(control))
        labelFor(l, control);
    // Labels sit right-aligned against their controls in the column to their right.
    grid->addWidget(l, row, col, Qt::AlignRight);
    if (after) {
        // An extra widget goes beside the control in a row of its own, and the control takes the
        // stretch.
        auto *h = new QHBoxLayout;
        h->setSpacing(2);
        h->addWidget(control, 1);
        h->addWidget(after);
        grid->addLayout(h, row, col + 1, 1, span);
    } else {
        grid->addWidget(control, row, col + 1, 1, span);
    }
    return l;
}

void onEnter(QWidget *box, std::function<void()> action)
{
    new EnterFilter(box, std::move(action));
}

void enterOrder(const QList<QWidget *> &controls)
{
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget *next = i + 1 < controls.size() ? controls[i + 1] : nullptr;
        // The last control gets an empty action, so Enter on it is swallowed instead of pressing a
        // default button.
        onEnter(controls[i], next ? std::function<void()>([next] { next->setFocus(); }) : std::function<void()>());
    }
}

void numbersOnly(QWidget *box)
{
    new NumbersFilter(box);
}

void closeWindow(QWidget *w)
{
    // A widget with a parent closes that parent, such as an MDI subwindow's frame, instead of
    // itself.
    if (QWidget *frame = w->parentWidget())
        frame->close();
    else
        w->close();
}

void nameFromGroup(QWidget *control, const QString &groupCaption)
{
    control->setAccessibleName(plain(groupCaption));
}

void nameByPlace(QWidget *control)
{
    // A name already given is kept.
    if (!control->accessibleName().isEmpty())
        return;
    for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
        // The nearest group box with a title names the control.
        if (auto *group = qobject_cast<QGroupBox *>(p); group && !group->title().isEmpty()) {
            nameFromGroup(control, group->title());
            return;
        }
        // The walk stops at the widget inside an MDI subwindow, or at a top-level window, and
        // takes its title; an empty title leaves the control unnamed.
        if (qobject_cast<QMdiSubWindow *>(p->parentWidget()) || p->isWindow()) {
            if (!p->windowTitle().isEmpty())
                control->setAccessibleName(plain(p->windowTitle()));
            return;
        }
    }
}

int highlightedRow(const QAbstractItemView *view)
{
    const QItemSelectionModel *selection = view->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    // A view with no selection model, or with nothing selected, gives -1; otherwise the first
    // selected row.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QList<QWidget *> unnamedInputs(QWidget *root)
{
    QList<QWidget *> out;
    const auto all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // A combo box's or spin box's own parts are named through it.
        bool part = false;
        // Climbs from each widget up to root, looking for a combo box or spin box around it.
        for (QWidget *p = w->parentWidget(); p && p != root && !part; p = p->parentWidget())
            part = qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractSpinBox *>(p);
        // A table's headers are named through the table.
        if (part || qobject_cast<QHeaderView *>(w))
            continue;
        if (!isInput(w))
            continue;
        // A name of spaces alone counts as no name.
        if (w->accessibleName().trimmed().isEmpty())
            out << w;
    }
    return out;
}

} // namespace ui
