/*
 * Lists the operators by number and name in a table that selects one whole row at a time, with the
 * flag boxes of the highlighted operator beside it and four commands below. reload reads every row
 * of 操作员 and refills the table, then showFlags loads the highlighted number's flags through
 * operators::load. It runs on each show the program itself causes and, once connected, each time
 * the MDI frame is about to activate. change hands the highlighted number to the shared change
 * window, and remove asks, deletes inside a transaction with operators::deleteSteps, then reloads.
 * The number in kAdmin is refused by both.
 */
#include "shell/operatorlistwindow.h"

#include "core/tdm1.h"
#include "shell/operatorwindows.h"
#include "widgets/forms.h"
#include "widgets/opener.h"
#include "widgets/prompts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

using core::TDM1;

namespace shell {

namespace {
// The operator number that change and remove refuse as the system administrator's.
const QString kAdmin = QStringLiteral("0001");
}

Tcaozuorenyuan::Tcaozuorenyuan(core::TDM1 &dm, Txiugaicaozuoyuan *changeWindow, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_change(changeWindow)
{
    setObjectName(QStringLiteral("caozuorenyuan"));
    setProperty("childPosition", QPoint(270, 0));

    auto *listGroup = new QGroupBox(QStringLiteral("操作人员列表"), this);
    // Column 0 holds the number and column 1 the name; reload fills them and cell() reads them in
    // that order.
    m_list = new QTableWidget(0, 2, listGroup);
    m_list->setObjectName(QStringLiteral("StringGrid1"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("姓名")});
    m_list->setToolTip(QStringLiteral("双击编号即在右边显示该操作人员的权限！"));
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setFixedHeight(20);
    m_list->setColumnWidth(0, 88);
    m_list->setColumnWidth(1, 88);
    (new QVBoxLayout(listGroup))->addWidget(m_list);
    ui::nameFromGroup(m_list, listGroup->title());

    m_flags = new FlagBoxes(this);

    auto *add = ui::button(QStringLiteral("新增"), "BitBtn1", this);
    auto *change = ui::button(QStringLiteral("修改"), "BitBtn2", this);
    auto *remove = ui::button(QStringLiteral("删除"), "BitBtn3", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {add, change, remove, quit})
        buttons->addWidget(b);
    auto *body = new QHBoxLayout;
    body->addWidget(listGroup);
    body->addWidget(m_flags, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);

    // showFlags takes no arguments, so the clicked row and column are dropped and the flags follow
    // the highlighted row.
    connect(m_list, &QTableWidget::cellDoubleClicked, this, &Tcaozuorenyuan::showFlags);
    connect(add, &QPushButton::clicked, this, &Tcaozuorenyuan::add);
    connect(change, &QPushButton::clicked, this, &Tcaozuorenyuan::change);
    connect(remove, &QPushButton::clicked, this, &Tcaozuorenyuan::remove);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void Tcaozuorenyuan::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore from minimized, and do not
    // reload.
    if (e->spontaneous())
        return;
    reload();
    // Coming to the front again shows what the add window or another
    // counter changed meanwhile.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        connect(frame, &QMdiSubWindow::aboutToActivate, this, &Tcaozuorenyuan::reloadOnActivation, Qt::UniqueConnection);
}

void Tcaozuorenyuan::reloadOnActivation()
{
    // Passing true makes reload wrap its read in ui::guardActivation instead of ui::guard.
    reload(true);
}

void Tcaozuorenyuan::reload(bool onActivation)
{
    TDM1 &dm = m_dm;
    QList<QPair<QString, QString>> rows;
    // Only onActivation chooses the guard; the boolean it returns decides whether the table is
    // touched at all.
    const auto guard = onActivation ? ui::guardActivation : ui::guard;
    // Rows are collected first, so a failed read returns before the table is cleared and the old
    // list stays on screen.
    const bool read = guard(this, [&] {
        TDM1::select(dm.ADOall, QStringLiteral("select * from 操作员"));
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
            rows.append({dm.ADOall.asString(QStringLiteral("操作员")), dm.ADOall.asString(QStringLiteral("姓名"))});
    });
    if (!read)
        return;
    // The table is emptied only now, after a successful read, and refilled from the collected
    // pairs.
    m_list->setRowCount(0);
    for (const auto &[number, name] : rows) {
        // A row with both cells empty is no operator.
        if (number.isEmpty() && name.isEmpty())
            continue;
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        for (int c = 0; c < 2; ++c) {
            auto *item = new QTableWidgetItem(c == 0 ? number : name);
            item->setTextAlignment(Qt::AlignCenter);
            m_list->setItem(row, c, item);
        }
    }
    // Highlights the first operator so showFlags has a number to load; with no rows nothing is
    // highlighted.
    if (m_list->rowCount() > 0)
        m_list->setCurrentCell(0, 0);
    // Refreshes the boxes for the row now highlighted, so they never keep the flags of a row that
    // has gone.
    showFlags();
}

QString Tcaozuorenyuan::cell(int column) const
{
    // The highlighted row only: with none, the commands act as on an empty list.
    const QTableWidgetItem *item = m_list->item(ui::highlightedRow(m_list), column);
    // A missing item, from no highlighted row or an empty cell, yields an empty string.
    return item ? item->text() : QString();
}

void Tcaozuorenyuan::showFlags()
{
    operators::Loaded loaded;
    // found is ignored and only the flags are used; if the guarded load fails, the boxes keep
    // their previous ticks.
    if (ui::guard(this, [&] { loaded = operators::load(m_dm, cell(0)); }))
        m_flags->setFlags(loaded.op.flags);
}

void Tcaozuorenyuan::add()
{
    // Opens the add window by class name and title; this list picks up its additions when its own
    // frame is activated again.
    ui::openWindow(QStringLiteral("Txinzengcaozuorenyuan"), QStringLiteral("新增操作人员"));
}

void Tcaozuorenyuan::change()
{
    const QString number = cell(0);
    // Only the number is compared here, so the administrator's row is refused whatever its name.
    if (number == kAdmin) {
        ui::error(this, QStringLiteral("提示"),
                  QStringLiteral("对不起！系统管理员的信息不能修改！如要修改密码，请点击“密码修改”！"));
        return;
    }
    m_change->edit(number);
    // Reloaded after edit returns so a changed name shows in the list.
    reload();
}

void Tcaozuorenyuan::remove()
{
    const QString number = cell(0);
    // Removal is refused only when both the number and the name match; a row with that number
    // under another name can be deleted.
    if (number == kAdmin && cell(1) == QStringLiteral("系统管理员")) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("对不起！系统管理员不能删除！"));
        return;
    }
    if (ui::prompts().message(this, ui::Icon::Question, QStringLiteral("删除记录"),
                              QStringLiteral("确实删除记录？该操作不可恢复！"), ui::Ok | ui::Cancel)
        != ui::Ok)
        return;
    TDM1 &dm = m_dm;
    bool deleted = false;
    // If the steps fail, runTransaction returns false and the window neither reports nor reloads.
    if (!ui::runTransaction(this, dm.ADOConnection1, [&] { deleted = operators::deleteSteps(dm, number); }))
        return;
    // Nothing chosen, or deleted elsewhere meanwhile: no success to report.
    if (deleted)
        ui::information(this, QStringLiteral("提示"), QStringLiteral("删除操作人员成功！"));
    // Reloaded whether or not a row was deleted, so a row removed at another counter disappears as
    // well.
    reload();
}

} // namespace shell
