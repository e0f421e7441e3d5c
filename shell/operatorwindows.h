#pragma once

#include "shell/operatorsteps.h"

namespace core { class TDM1; }

#include <QDialog>
#include <QGroupBox>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace shell {

// The 26 flag boxes, CheckBox1 to CheckBox26. The boxes of the hidden
// commands show only where the store settings show those commands.
class FlagBoxes : public QGroupBox {
    Q_OBJECT
public:
    explicit FlagBoxes(QWidget *parent = nullptr);
    operators::Flags flags() const;
    void setFlags(const operators::Flags &flags);
    void setAll(bool on);

private:
    QList<QCheckBox *> m_boxes;
};

// What the add and the change window share: the four boxes, the flags with
// "全选"/"全清", "保存" and "退出".
class OperatorForm {
public:
    virtual ~OperatorForm() = default;

protected:
    void build(QWidget *window, const std::function<void()> &save, const std::function<void()> &quit);
    operators::Operator entered() const;
    // The checks before anything is written; false after the box was shown.
    bool numberGiven(QWidget *window);
    bool passwordsMatch(QWidget *window);
    // The box shown when the two passwords differ; both boxes are cleared.
    void passwordsDiffer(QWidget *window);
    // The entered operator with the password hashed (before the transaction:
    // it takes a while); false after an error box.
    bool enteredHashed(QWidget *window, operators::Operator &op) const;

    QLineEdit *m_number = nullptr;   // Edit1
    QLineEdit *m_name = nullptr;     // Edit2
    QLineEdit *m_password = nullptr; // Edit3
    QLineEdit *m_repeat = nullptr;   // Edit4
    FlagBoxes *m_flags = nullptr;
    QPushButton *m_all = nullptr;    // Button1
};

// Adds operators, one after another, until closed.
class Txinzengcaozuorenyuan : public QWidget, private OperatorForm {
    Q_OBJECT
public:
    explicit Txinzengcaozuorenyuan(core::TDM1 &dm, QWidget *parent = nullptr);
    void save();

protected:
    void showEvent(QShowEvent *e) override;

private:
    core::TDM1 &m_dm;
    void clearForm();
};

// Changes one operator. Made once and reused: its boxes and the caption of
// "全选"/"全清" carry over from one use to the next.
class Txiugaicaozuoyuan : public QDialog, private OperatorForm {
    Q_OBJECT
public:
    explicit Txiugaicaozuoyuan(core::TDM1 &dm, QWidget *parent = nullptr);
    // Loads the operator and shows the window modally.
    void edit(const QString &number);
    void save();

private:
    // The password box holds the stand-in for the stored password, untouched.
    bool standsForStored() const;

    core::TDM1 &m_dm;
    QString m_handed;
    QString m_stored; // the password of m_handed as stored
};

} // namespace shell
