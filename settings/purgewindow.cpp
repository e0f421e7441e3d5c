/*
 * Lets the operator pick a day and, after an Ok to a warning that it cannot be undone, runs
 * maintenance::purgeSteps for that day inside one transaction on ADOConnection1. The constructor
 * only builds the form and wires its two buttons. confirm does the work and shows the success box
 * only when the transaction helper returns true.
 */
#include "settings/purgewindow.h"

#include "core/tdm1.h"
#include "settings/maintenance.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

Tzhengli::Tzhengli(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("zhengli"));
    setProperty("childPosition", QPoint(310, 100));

    m_day = ui::datePicker("DateTimePicker1", this);
    auto *ok = ui::button(QStringLiteral("确定"), "BitBtn1", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn2", this);
    auto *line = new QHBoxLayout;
    ui::addLabelled(line, QStringLiteral("删除"), m_day);
    line->addWidget(new QLabel(QStringLiteral("之前的历史流水数据"), this));
    line->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ui::heading(QStringLiteral("历史数据删除（请谨慎操作）"), this, QStringLiteral("red")));
    layout->addWidget(ui::redNote(QStringLiteral("删除之前最好进行数据库备份"), this));
    layout->addLayout(line);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &Tzhengli::confirm);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void Tzhengli::confirm()
{
    // Any answer but Ok, including closing the prompt, leaves the data untouched.
    if (ui::prompts().message(this, ui::Icon::None, QStringLiteral("删除历史记录"),
                              QStringLiteral("确实删除历史记录？该操作不可恢复！"), ui::Ok | ui::Cancel)
        != ui::Ok)
        return;
    core::TDM1 &dm = m_dm;
    // The date is read once, before the transaction, so the day purged is the one shown when Ok
    // was pressed.
    const QDate day = m_day->date();
    // A false result means the steps did not go through, so the success box is skipped.
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { maintenance::purgeSteps(dm, day); }))
        return;
    ui::information(this, QStringLiteral("提示！"), QStringLiteral("删除成功！"));
}

} // namespace settings
