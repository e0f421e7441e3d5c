#pragma once

#include "members/registration.h"

#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <functional>

class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace core { class TDM1; }

namespace members {

// The member boxes both member windows show, laid out with their labels.
// Row 0 of the layout is left free for a note above the card number.
class MemberFields {
public:
    explicit MemberFields(QWidget *owner);

    QLineEdit *card;          // Edit1
    QLineEdit *name;          // Edit2
    QComboBox *sex;           // ComboBox2
    QLineEdit *postcode;      // Edit3
    QDateEdit *birthday;      // DateTimePicker1
    QLineEdit *address;       // Edit4
    QLineEdit *phone;         // Edit5
    QLineEdit *mobile;        // Edit6
    QDateEdit *startDate;     // DateTimePicker2
    QLineEdit *referrerCard;  // Edit7
    QLineEdit *referrerName;  // Edit8
    QLineEdit *remark;        // Edit9
    QGridLayout *layout;

    // Enter moves from the name box through the particulars to the
    // referrer's card box, the order both windows share.
    void walkParticulars() const;
    // The window's layout: these boxes over a right-aligned row of buttons.
    void layOut(QWidget *window, const QList<QPushButton *> &buttons) const;

    MemberEntry entry() const;
    void setSex(const QString &sex);
    // Boxes empty, both dates today, the first sex.
    void clear();
};


// The registration window: a new member, optionally with a referrer who
// earns the referral points.
class Txinhuiyuan : public QWidget {
    Q_OBJECT
public:
    explicit Txinhuiyuan(core::TDM1 &dm, QWidget *parent = nullptr);
    ~Txinhuiyuan() override;

    // The "保存" button.
    void save();
    // Enter in the referrer box.
    void lookUpReferrer();
    // The "修改/删除" button.
    void openEditing();

private:
    core::TDM1 &m_dm;
    void focusMoved(QWidget *from, QWidget *to);
    void checkCard();
    void birthdayFromPostcode();
    // Shows the refusal for a card number that cannot be used; true when refused.
    bool refuseCard(CardState state);

    MemberFields m_fields;
    QPushButton *m_save;
    QMetaObject::Connection m_focusWatch;
};

} // namespace members
