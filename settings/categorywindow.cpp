/*
 * Edits card categories and the switch that decides whether a card's category changes with its
 * points. The top group and its 确定 button read and store the switch through the 自动变卡 table, while
 * a RecordNavigator over ADOQuery4 lists the category rows and edits them through the bound
 * fields. The switch also enables or disables the points threshold field, since that threshold
 * matters only while automatic change is on. readSwitch runs before the list loads, so the
 * threshold field's state is set before any row shows.
 */
#include "settings/categorywindow.h"

#include "settings/settingsteps.h"

#include "core/database.h"
#include "core/tdm1.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"
#include "widgets/recordnavigator.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

using core::TDM1;

namespace settings {

Tleibie::Tleibie(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("leibie"));
    setProperty("childPosition", QPoint(90, 0));

    auto *switchGroup = new QGroupBox(QStringLiteral("卡类别自动改变配置"), this);
    switchGroup->setObjectName(QStringLiteral("RadioGroup1"));
    m_on = new QRadioButton(QStringLiteral("卡类别根据积分自动改变"), switchGroup);
    m_on->setObjectName(QStringLiteral("RadioButton1"));
    m_off = new QRadioButton(QStringLiteral("卡类别不根据积分自动改变（手动改变卡类别）"), switchGroup);
    m_off->setObjectName(QStringLiteral("RadioButton2"));
    auto *switchLayout = new QVBoxLayout(switchGroup);
    switchLayout->addWidget(m_on);
    switchLayout->addWidget(m_off);
    auto *confirm = ui::button(QStringLiteral("确定"), "BitBtn1", this);
    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(switchGroup, 1);
    switchRow->addWidget(confirm);

    m_nav = new ui::RecordNavigator(dm.ADOConnection1, dm.ADOQuery4, QStringLiteral("卡类别"), QString(), "DBGridEh1",
                                    this);
    m_nav->setNewRowPlace(ui::RecordNavigator::NewRow::AtEnd);
    QPushButton *quit = m_nav->addButton(QStringLiteral("退出"), "BitBtn2");
    m_nav->setColumns({ui::column(u"卡类别", 90), ui::column(u"积分比例", 70), ui::column(u"允许兑换礼品", 90),
                       ui::column(u"允许返现金", 80), ui::column(u"折扣", 60)});

    auto *fields = new QWidget(this);
    m_name = ui::lineEdit("DBEdit1", fields);
    m_ratio = ui::lineEdit("DBEdit2", fields);
    m_gifts = new QCheckBox(QStringLiteral("允许兑换礼品"), fields);
    m_gifts->setObjectName(QStringLiteral("DBCheckBox1"));
    m_cash = new QCheckBox(QStringLiteral("允许返现金"), fields);
    m_cash->setObjectName(QStringLiteral("DBCheckBox2"));
    m_discount = ui::lineEdit("DBEdit3", fields);
    m_threshold = ui::lineEdit("DBEdit4", fields);
    auto *grid = new QGridLayout(fields);
    ui::putLabelled(grid, 0, 0, QStringLiteral("卡类别"), m_name);
    ui::putLabelled(grid, 1, 0, QStringLiteral("积分比例"), m_ratio);
    grid->addWidget(m_gifts, 2, 1);
    grid->addWidget(m_cash, 3, 1);
    // The discount is typed as a percentage of the full price, for example 80 for 8折 and 100 for
    // no discount, as the note below tells the operator.
    ui::putLabelled(grid, 4, 0, QStringLiteral("消费折扣率"), m_discount, 1, new QLabel(QStringLiteral("%"), fields));
    ui::putLabelled(grid, 5, 0, QStringLiteral("卡类别自动改变积分底限"), m_threshold);
    m_nav->bind(m_name, QStringLiteral("卡类别"));
    m_nav->bind(m_ratio, QStringLiteral("积分比例"));
    m_nav->bind(m_gifts, QStringLiteral("允许兑换礼品"));
    m_nav->bind(m_cash, QStringLiteral("允许返现金"));
    m_nav->bind(m_discount, QStringLiteral("折扣"));
    // The threshold edit is bound to the column 自动变卡下限, whose name differs from its label.
    m_nav->bind(m_threshold, QStringLiteral("自动变卡下限"));

    const QStringList help = {
        QStringLiteral("   说明："),
        QStringLiteral("1、积分比例是指每消费多少元增加积分1分,积分的计算是四舍五"),
        QStringLiteral("入、保留两位小数。"),
        QStringLiteral("2、消费折扣率是指本类型卡消费的折扣，比如8折就填写“80”，"),
        QStringLiteral("7.5折就填75，如果没有折扣就填100；   "),
        QStringLiteral("3、卡类别自动改变积分底限是指积分达到多少后卡类别自动变成"),
        QStringLiteral("当前的类别（设置了“卡类别根据积分自动改变”的前提下）。"),
    };
    QLabel *note = ui::redNote(help.join(u'\n'), this);
    note->setObjectName(QStringLiteral("Label7"));

    auto *left = new QVBoxLayout;
    left->addLayout(switchRow);
    left->addWidget(m_nav);
    left->addWidget(fields);
    left->addWidget(note);
    left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(m_nav->listGroup(QStringLiteral("卡类别列表"), this), 1);

    // Enter walks the fields; the threshold only while it is open.
    ui::enterOrder({m_name, m_ratio, m_gifts, m_cash, m_discount});
    // The Enter walk stops at the discount while the threshold is disabled, because a disabled
    // field cannot take focus.
    ui::onEnter(m_discount, [this] {
        if (m_threshold->isEnabled())
            m_threshold->setFocus();
    });
    ui::onEnter(m_threshold, {});

    connect(confirm, &QPushButton::clicked, this, &Tleibie::storeSwitch);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    // Deletion goes ahead only when the answer is Ok.
    m_nav->setDeleteQuestion([this] {
        return ui::prompts().message(this, ui::Icon::Question, QStringLiteral("删除提示"),
                                     QStringLiteral("确实删除当前会员类别？该操作不可恢复！"), ui::Ok | ui::Cancel)
            == ui::Ok;
    });
    m_nav->setAfterDelete([this] { ui::information(this, QStringLiteral("提示"), QStringLiteral("删除当前会员类别成功！")); });

    m_nav->guardClose(this);
    // The switch is read before the rows load, so the threshold field is already enabled or
    // disabled when the first record binds.
    readSwitch();
    m_nav->load(dm.ADOQuery4.initialSql());
}

void Tleibie::showSwitch(bool on)
{
    (on ? m_on : m_off)->setChecked(true);
    // Exactly one of the two buttons ends up checked, and the threshold field follows the switch.
    m_threshold->setEnabled(on);
}

void Tleibie::readSwitch()
{
    QString value;
    // If the read does not complete, value stays empty and the switch shows as off.
    ui::guard(this, [&] {
        TDM1 &dm = m_dm;
        TDM1::select(dm.ADOall, QStringLiteral("select * from 自动变卡"));
        value = dm.ADOall.asString(QStringLiteral("自动变卡"));
    });
    // Only the stored text 是 counts as on; any other value shows as off.
    showSwitch(value == QStringLiteral("是"));
}

void Tleibie::storeSwitch()
{
    TDM1 &dm = m_dm;
    const bool on = m_on->isChecked();
    // The steps run inside a transaction on ADOConnection1; on failure the method returns without
    // changing the threshold field or confirming.
    const bool stored = ui::runTransaction(this, dm.ADOConnection1, [&] { settings::autoCardChangeSteps(dm, on); });
    if (!stored)
        return;
    // The radio buttons already show the new state, so only the threshold field needs to follow
    // it.
    m_threshold->setEnabled(on);
    ui::information(this, QStringLiteral("提示"), QStringLiteral("修改成功！"));
}

} // namespace settings
