/*
 * Builds the member boxes shared by the registration and editing windows, and the registration
 * window itself. MemberFields creates and arranges the boxes, reads them into a MemberEntry and
 * resets them; Txinhuiyuan chains Enter from box to box, checks the card number and reads a
 * birthday from the identity number when focus leaves those boxes, and saves through
 * registrationSteps in a transaction. Database work in the window runs inside ui::guard, whose
 * false result is taken as a failed call, so a failed lookup shows no refusal of its own.
 */
#include "members/registrationwindow.h"

#include "core/session.h"
#include "core/tdm1.h"
#include "members/membereditwindow.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using core::TDM1;

namespace members {


// Every box is parented to owner, while the grid layout has no parent until layOut adds it to the
// window's outer layout.
MemberFields::MemberFields(QWidget *owner)
    : card(ui::lineEdit("Edit1", owner))
    , name(ui::lineEdit("Edit2", owner))
    , sex(new QComboBox(owner))
    , postcode(ui::lineEdit("Edit3", owner))
    , birthday(ui::datePicker("DateTimePicker1", owner))
    , address(ui::lineEdit("Edit4", owner))
    , phone(ui::lineEdit("Edit5", owner))
    , mobile(ui::lineEdit("Edit6", owner))
    , startDate(ui::datePicker("DateTimePicker2", owner))
    , referrerCard(ui::lineEdit("Edit7", owner))
    , referrerName(ui::lineEdit("Edit8", owner))
    , remark(ui::lineEdit("Edit9", owner))
    , layout(new QGridLayout)
{
    sex->setObjectName(QStringLiteral("ComboBox2"));
    sex->setEditable(true);
    sex->setInsertPolicy(QComboBox::NoInsert); // a typed sex is saved, not added to the list
    sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    referrerCard->setToolTip(QStringLiteral("请刷卡或输入引荐人卡号后回车"));
    remark->setMinimumWidth(420);

    auto put = [&](int row, int col, const QString &caption, QWidget *control, int span = 1) {
        ui::putLabelled(layout, row, col, caption, control, span);
    };
    put(1, 0, QStringLiteral("会员卡号"), card);
    put(1, 2, QStringLiteral("会员姓名"), name);
    put(2, 0, QStringLiteral("会员性别"), sex);
    put(2, 2, QStringLiteral("邮编"), postcode);
    put(3, 0, QStringLiteral("会员生日"), birthday);
    put(3, 2, QStringLiteral("地址"), address);
    put(4, 0, QStringLiteral("固定电话"), phone);
    put(4, 2, QStringLiteral("手机号码"), mobile);
    put(5, 0, QStringLiteral("起用日期"), startDate);
    // The card prompt sits under the start date, across columns 1 to 3.
    layout->addWidget(ui::redNote(QStringLiteral("请刷卡或输入卡号后回车！"), owner), 6, 1, 1, 3);
    put(7, 0, QStringLiteral("引荐人卡号"), referrerCard);
    put(7, 2, QStringLiteral("引荐人姓名"), referrerName);
    put(8, 0, QStringLiteral("备注"), remark, 3);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
}

MemberEntry MemberFields::entry() const
{
    MemberEntry m;
    m.card = card->text();
    m.name = name->text();
    m.sex = sex->currentText();
    m.postcode = postcode->text();
    m.birthday = birthday->date();
    m.address = address->text();
    m.phone = phone->text();
    m.mobile = mobile->text();
    m.startDate = startDate->date();
    m.referrerCard = referrerCard->text();
    m.referrerName = referrerName->text();
    m.remark = remark->text();
    return m;
}

// Selecting the matching item keeps the list index in step; setEditText then shows the text even
// when it is no item, so a stored sex other than 男 or 女 is shown and saved back unchanged.
void MemberFields::setSex(const QString &text)
{
    const int i = sex->findText(text);
    if (i >= 0)
        sex->setCurrentIndex(i);
    sex->setEditText(text);
}

void MemberFields::clear()
{
    for (QLineEdit *e : {card, name, postcode, address, phone, mobile, referrerCard, referrerName, remark})
        e->clear();
    // Both dates are reset to today, not emptied, since a date box always holds a date.
    birthday->setDate(QDate::currentDate());
    startDate->setDate(QDate::currentDate());
    // Item 0 is 男, the first of the items added in the constructor.
    setSex(sex->itemText(0));
}

void MemberFields::walkParticulars() const
{
    // Each box gets an Enter handler that focuses the one after it; referrerCard, last in the
    // list, gets none here, so each window attaches its own.
    const QList<QWidget *> order = {name, sex, postcode, birthday, address, phone, mobile, startDate, referrerCard};
    for (int i = 0; i + 1 < order.size(); ++i) {
        QWidget *next = order[i + 1];
        ui::onEnter(order[i], [next] { next->setFocus(); });
    }
}

// Installs a new outer layout on the window, so this is called once per window.
void MemberFields::layOut(QWidget *window, const QList<QPushButton *> &buttons) const
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *b : buttons)
        row->addWidget(b);
    auto *outer = new QVBoxLayout(window);
    outer->addLayout(layout);
    outer->addLayout(row);
}

Txinhuiyuan::Txinhuiyuan(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_fields(this)
{
    setObjectName(QStringLiteral("xinhuiyuan"));
    setProperty("childPosition", QPoint(250, 0));

    m_save = ui::button(QStringLiteral("保存"), "BitBtn1", this);
    auto *edit = ui::button(QStringLiteral("修改/删除"), "BitBtn3", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    m_fields.layOut(this, {m_save, edit, quit});

    const MemberFields &f = m_fields;
    // next(w) makes a handler that moves the focus to w.
    auto next = [](QWidget *w) { return [w] { w->setFocus(); }; };
    ui::onEnter(f.card, next(f.name));
    f.walkParticulars();
    // Enter in the referrer box looks the referrer up instead of only moving on.
    ui::onEnter(f.referrerCard, [this] { lookUpReferrer(); });
    ui::onEnter(f.referrerName, next(m_save));
    ui::onEnter(f.remark, next(m_save));

    connect(m_save, &QPushButton::clicked, this, &Txinhuiyuan::save);
    connect(edit, &QPushButton::clicked, this, &Txinhuiyuan::openEditing);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // Focus moving onto 退出 is ignored, so clicking it after typing a card number closes the window
    // without the card check or its prompt.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this, quit](QWidget *from, QWidget *to) {
        if (to != quit)
            focusMoved(from, to);
    });

    m_fields.clear();
    m_fields.card->setFocus();
}

Txinhuiyuan::~Txinhuiyuan()
{
    // The boxes go before QObject would drop the connection.
    disconnect(m_focusWatch);
}

// Leaving the card box checks the number; leaving the postcode box reads a birthday from it.
void Txinhuiyuan::focusMoved(QWidget *from, QWidget *to)
{
    // Only moves inside this window count as leaving a box; switching to
    // another window or a box of the program's own does not.
    if (!to || !isAncestorOf(to))
        return;
    if (from == m_fields.card)
        checkCard();
    else if (from == m_fields.postcode)
        birthdayFromPostcode();
}

// Both refusals empty the card box and put the focus back on it, so the refused number cannot
// reach the save.
bool Txinhuiyuan::refuseCard(CardState state)
{
    switch (state) {
    case CardState::Free:
        return false;
    case CardState::Retired:
        ui::prompts().message(this, ui::Icon::Question, QStringLiteral("系统提示"),
                              QStringLiteral("此卡已经挂失，不能使用!"), ui::Ok);
        break;
    case CardState::Taken:
        ui::error(this, QStringLiteral("提示"), QStringLiteral("此卡号已经存在！"));
        break;
    }
    m_fields.card->clear();
    m_fields.card->setFocus();
    return true;
}

void Txinhuiyuan::checkCard()
{
    const QString card = m_fields.card->text();
    // An empty box is left alone here; save refuses it with its own prompt.
    if (card.isEmpty())
        return;
    CardState state = CardState::Free;
    // The refusal is shown only when the lookup ran; a database error is shown by guard and the
    // number stays.
    if (ui::guard(this, [&] { state = newCardState(m_dm, card); }))
        refuseCard(state);
}

void Txinhuiyuan::birthdayFromPostcode()
{
    const QString text = m_fields.postcode->text();
    ui::guard(this, [&] {
        // Texts of other lengths leave the birthday as it is; an 18- or 15-character text that
        // makes no date raises ConversionError, which guard shows.
        if (const std::optional<QDate> d = birthdayFromIdNumber(text))
            m_fields.birthday->setDate(*d);
    });
}

void Txinhuiyuan::lookUpReferrer()
{
    std::optional<QString> name;
    if (!ui::guard(this, [&] { name = memberName(m_dm, m_fields.referrerCard->text()); }))
        return;
    if (!name) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("引荐人卡号不存在！"));
        return;
    }
    m_fields.referrerName->setText(*name);
    // Focus skips the filled name box and goes to the remark.
    m_fields.remark->setFocus();
}

void Txinhuiyuan::save()
{
    TDM1 &dm = m_dm;
    const MemberEntry m = m_fields.entry();
    if (m.card.isEmpty()) {
        ui::prompts().message(this, ui::Icon::Question, QStringLiteral("系统提示"), QStringLiteral("卡号不能为空!"),
                              ui::Ok);
        return;
    }
    CardState state = CardState::Free;
    // The number is checked again at save, since another counter may have taken it after the card
    // box was left.
    if (!ui::guard(this, [&] { state = newCardState(dm, m.card); }) || refuseCard(state))
        return;

    const QString op = core::loggedInOperator();
    // `when` stamps the referrer's ledger row.
    const QDateTime when = QDateTime::currentDateTime();
    RegistrationOutcome outcome = RegistrationOutcome::Registered;
    // An unknown referrer is found before the first write: the transaction
    // then ends with nothing written.
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { outcome = registrationSteps(dm, m, op, when); }))
        return;
    if (outcome == RegistrationOutcome::UnknownReferrer) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("引荐人卡号不存在！"));
        m_fields.referrerCard->setFocus();
        return;
    }
    ui::information(this, QStringLiteral("提示"), QStringLiteral("新增会员成功！"));
    // After a successful save the boxes are reset for the next member.
    m_fields.clear();
    m_fields.card->setFocus();
}

void Txinhuiyuan::openEditing()
{
    // The editing dialog lives on the stack and is modal; it is gone when exec returns.
    Txiugai dialog(m_dm, this);
    ui::prompts().exec(&dialog);
}

} // namespace members
