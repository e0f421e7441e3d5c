#include "shell/operatorwindows.h"

#include "core/inifile.h"
#include "core/passwords.h"
#include "core/settingkeys.h"
#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using core::TDM1;

namespace shell {

namespace {

// Shown masked in place of a stored password, which is a hash.
const QString kStandIn = QStringLiteral("********");

} // namespace

FlagBoxes::FlagBoxes(QWidget *parent)
    : QGroupBox(QStringLiteral("权限列表"), parent)
{
    // The setting is read once when the boxes are built; a later change of it shows only in boxes
    // built afterwards.
    const bool showHidden = core::Settings().flag(core::setting::ShowHiddenCommands);
    auto *grid = new QGridLayout(this);
    int place = 0;
    for (int flag = 1; flag <= operators::kFlagCount; ++flag) {
        auto *box = new QCheckBox(operators::flagCaption(flag), this);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(flag));
        // Every box is kept, hidden ones too, so m_boxes stays aligned with the flags.
        m_boxes << box;
        if (operators::flagHidden(flag) && !showHidden) {
            // A hidden box takes no grid place but still holds its tick.
            box->hide();
            continue;
        }
        // Three boxes per grid row, in order: place 4 goes to row 1, column 1.
        grid->addWidget(box, place / 3, place % 3);
        ++place;
    }
}

operators::Flags FlagBoxes::flags() const
{
    operators::Flags f{};
    for (int i = 0; i < operators::kFlagCount; ++i)
        f[i] = m_boxes[i]->isChecked();
    return f;
}

void FlagBoxes::setFlags(const operators::Flags &flags)
{
    for (int i = 0; i < operators::kFlagCount; ++i)
        m_boxes[i]->setChecked(flags[i]);
}

void FlagBoxes::setAll(bool on)
{
    for (QCheckBox *b : m_boxes)
        b->setChecked(on);
}

void OperatorForm::build(QWidget *window, const std::function<void()> &save, const std::function<void()> &quit)
{
    auto *basic = new QGroupBox(QStringLiteral("基本信息"), window);
    m_number = ui::lineEdit("Edit1", basic);
    m_name = ui::lineEdit("Edit2", basic);
    m_password = ui::lineEdit("Edit3", basic);
    m_repeat = ui::lineEdit("Edit4", basic);
    m_password->setEchoMode(QLineEdit::Password);
    m_repeat->setEchoMode(QLineEdit::Password);
    auto *grid = new QGridLayout(basic);
    ui::putLabelled(grid, 0, 0, QStringLiteral("编号"), m_number);
    ui::putLabelled(grid, 0, 2, QStringLiteral("姓名"), m_name);
    ui::putLabelled(grid, 1, 0, QStringLiteral("密码"), m_password);
    ui::putLabelled(grid, 1, 2, QStringLiteral("重复密码"), m_repeat);

    m_flags = new FlagBoxes(window);
    m_all = ui::button(QStringLiteral("全选"), "Button1", m_flags);
    static_cast<QGridLayout *>(m_flags->layout())->addWidget(m_all, 9, 2, Qt::AlignRight);
    QObject::connect(m_all, &QPushButton::clicked, window, [this] {
        // The button's own caption decides the action: from "全选" it ticks every box and becomes
        // "全清", and the next click clears them all.
        const bool all = m_all->text() == QStringLiteral("全选");
        m_flags->setAll(all);
        m_all->setText(all ? QStringLiteral("全清") : QStringLiteral("全选"));
    });

    auto *saveButton = ui::button(QStringLiteral("保存"), "BitBtn1", window);
    auto *quitButton = ui::button(QStringLiteral("退出"), "BitBtn3", window);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(quitButton);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(basic);
    layout->addWidget(m_flags);
    layout->addLayout(buttons);

    // Enter goes on through the boxes, then to "保存".
    const QList<QWidget *> order = {m_number, m_name, m_password, m_repeat, saveButton};
    // Each widget but the last gets an Enter handler that moves focus to the next one; the save
    // button gets none.
    for (int i = 0; i + 1 < order.size(); ++i)
        ui::onEnter(order[i], [next = order[i + 1]] { next->setFocus(); });
    QObject::connect(saveButton, &QPushButton::clicked, window, save);
    QObject::connect(quitButton, &QPushButton::clicked, window, quit);
}

operators::Operator OperatorForm::entered() const
{
    return {m_number->text(), m_name->text(), m_password->text(), m_flags->flags()};
}

bool OperatorForm::numberGiven(QWidget *window)
{
    if (!m_number->text().isEmpty())
        return true;
    ui::error(window, QStringLiteral("提示"), QStringLiteral("编号不能为空！"));
    m_number->clear();
    return false;
}

bool OperatorForm::passwordsMatch(QWidget *window)
{
    if (m_password->text() == m_repeat->text())
        return true;
    passwordsDiffer(window);
    return false;
}

void OperatorForm::passwordsDiffer(QWidget *window)
{
    ui::error(window, QStringLiteral("提示"), QStringLiteral("两次密码不一致！"));
    // Both boxes are cleared so the password is typed twice anew.
    m_password->clear();
    m_repeat->clear();
}

bool OperatorForm::enteredHashed(QWidget *window, operators::Operator &op) const
{
    op = entered();
    // If the guarded hash fails, op keeps the typed text and the false result makes every caller
    // stop before saving.
    return ui::guard(window, [&] { op.password = core::passwords::hash(op.password); });
}

Txinzengcaozuorenyuan::Txinzengcaozuorenyuan(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("xinzengcaozuorenyuan"));
    setProperty("childPosition", QPoint(250, 0));
    build(this, [this] { save(); }, [this] { ui::closeWindow(this); });
}

void Txinzengcaozuorenyuan::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Each show the program causes starts with an empty form.
    if (!e->spontaneous())
        clearForm();
}

void Txinzengcaozuorenyuan::clearForm()
{
    for (QLineEdit *box : {m_number, m_name, m_password, m_repeat})
        box->clear();
    // setAll clears hidden boxes as well.
    m_flags->setAll(false);
    m_number->setFocus();
}

void Txinzengcaozuorenyuan::save()
{
    if (!numberGiven(this))
        return;
    TDM1 &dm = m_dm;
    bool taken = false;
    // A read up front reports a taken number before the passwords are checked; a failed read stops
    // the save.
    if (!ui::guard(this, [&] { taken = operators::load(dm, m_number->text()).found; }))
        return;
    if (taken) {
        ui::error(this, QStringLiteral("提示"), operators::duplicateNumberText());
        m_number->clear();
        return;
    }
    if (!passwordsMatch(this))
        return;
    // The number is checked again under the write lock: another counter may
    // have taken it since.
    bool refusedAsTaken = false;
    operators::Operator op;
    if (!enteredHashed(this, op))
        return;
    const bool saved = ui::runTransaction(this, dm.ADOConnection1, [&] {
        try {
            operators::addSteps(dm, op);
        } catch (const core::Refusal &) {
            // A core::Refusal from addSteps is marked and rethrown so runTransaction still sees
            // the failure and returns false.
            refusedAsTaken = true;
            throw;
        }
    });
    if (!saved) {
        if (refusedAsTaken)
            m_number->clear();
        return;
    }
    ui::information(this, QStringLiteral("提示"), QStringLiteral("新增操作人员成功！"));
    // The form is emptied for the next operator and the window stays open.
    clearForm();
}

Txiugaicaozuoyuan::Txiugaicaozuoyuan(core::TDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("xiugaicaozuoyuan"));
    setWindowTitle(QStringLiteral("修改操作人员"));
    build(this, [this] { save(); }, [this] { reject(); });
    // The number cannot be edited here, so op.number normally equals the handed number in
    // changeSteps.
    m_number->setReadOnly(true);
    hide();
}

void Txiugaicaozuoyuan::edit(const QString &number)
{
    m_handed = number;
    m_stored.clear();
    for (QLineEdit *box : {m_name, m_password, m_repeat})
        box->clear();
    m_number->setText(number);
    operators::Loaded loaded;
    // On a failed load the dialog is not shown.
    if (!ui::guard(this, [&] { loaded = operators::load(m_dm, number); }))
        return;
    m_name->setText(loaded.op.name);
    // The stored password cannot be shown: a stand-in holds its place, and
    // the repeat box must then hold the password itself.
    m_stored = loaded.op.password;
    // With no stored password the box stays empty, and both boxes must then match as typed.
    if (!m_stored.isEmpty())
        m_password->setText(kStandIn);
    m_flags->setFlags(loaded.op.flags);
    if (QWidget *p = parentWidget())
        move(p->mapToGlobal(QPoint(250, 0)));
    m_name->setFocus();
    ui::prompts().exec(this);
}

bool Txiugaicaozuoyuan::standsForStored() const
{
    return !m_stored.isEmpty() && !m_password->isModified() && m_password->text() == kStandIn;
}

void Txiugaicaozuoyuan::save()
{
    if (!numberGiven(this))
        return;
    if (standsForStored()) {
        bool same = false;
        // The repeat box is checked against the stored hash; a failure inside the guard stops the
        // save.
        if (!ui::guard(this, [&] { same = core::passwords::verifyExact(m_repeat->text(), m_stored); }))
            return;
        if (!same) {
            passwordsDiffer(this);
            return;
        }
        // What was typed is the stored password: written as typed, below.
        m_password->setText(m_repeat->text());
    } else if (!passwordsMatch(this)) {
        return;
    }
    TDM1 &dm = m_dm;
    operators::Operator op;
    if (!enteredHashed(this, op))
        return;
    // On failure, including the refusal for an operator deleted meanwhile, the dialog stays open
    // with its entries.
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { operators::changeSteps(dm, m_handed, op); }))
        return;
    ui::information(this, QStringLiteral("提示"), QStringLiteral("修改操作人员成功！请牢记编号和密码！"));
    accept();
}

} // namespace shell
