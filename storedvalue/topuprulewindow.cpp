/*
 * Shows the shop's top-up bonus rules in a read-only, one-row-at-a-time table and lets the
 * operator add a rule from two typed amounts or delete the highlighted one. Each change runs in
 * its own transaction through addRuleSteps or deleteRuleSteps. Only when that succeeds is the
 * table rebuilt by reload from rules(), so the table shows what was read back, never what was
 * typed. Deleting takes the rule's amount back from the table's text, so it relies on parseAmount
 * reading what formatFen wrote.
 */
#include "storedvalue/topuprulewindow.h"

#include "core/tdm1.h"
#include "storedvalue/storedvalue.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace storedvalue {

TopUpRuleWindow::TopUpRuleWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("chongzhiguize"));
    setProperty("childPosition", QPoint(200, 0));
    setMinimumSize(420, 360);

    auto *listGroup = new QGroupBox(QStringLiteral("充值赠送规则"), this);
    m_list = new QTableWidget(0, 2, listGroup);
    m_list->setObjectName(QStringLiteral("DBGridEh1"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("充值金额（元）"), QStringLiteral("赠送金额（元）")});
    // Cells cannot be edited in place; a rule changes only through add and remove, which write to
    // the database.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    (new QVBoxLayout(listGroup))->addWidget(m_list);
    ui::nameFromGroup(m_list, listGroup->title());

    m_from = ui::lineEdit("Edit1", this);
    m_bonus = ui::lineEdit("Edit2", this);
    auto *add = ui::button(QStringLiteral("增加"), "BitBtn1", this);
    auto *remove = ui::button(QStringLiteral("删除"), "BitBtn2", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn3", this);
    auto *entry = new QHBoxLayout;
    ui::addLabelled(entry, QStringLiteral("充值满"), m_from);
    ui::addLabelled(entry, QStringLiteral("赠送"), m_bonus);
    entry->addWidget(add);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(remove);
    buttons->addWidget(quit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ui::heading(QStringLiteral("充值赠送规则设置"), this, QStringLiteral("blue")));
    layout->addWidget(listGroup, 1);
    layout->addLayout(entry);
    layout->addLayout(buttons);

    ui::onEnter(m_from, [this] { m_bonus->setFocus(); });
    ui::onEnter(m_bonus, [this, add] { add->click(); });
    connect(add, &QPushButton::clicked, this, &TopUpRuleWindow::add);
    connect(remove, &QPushButton::clicked, this, &TopUpRuleWindow::remove);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
    reload();
}

void TopUpRuleWindow::reload()
{
    QList<Rule> read;
    // When the read fails, the return comes before setRowCount(0), so the table keeps its earlier
    // rows instead of going blank.
    if (!ui::guard(this, [&] { read = rules(m_dm); }))
        return;
    // The table is emptied and refilled in the order rules() returns.
    m_list->setRowCount(0);
    for (const Rule &r : read) {
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        m_list->setItem(row, 0, new QTableWidgetItem(formatFen(r.from)));
        m_list->setItem(row, 1, new QTableWidgetItem(formatFen(r.bonus)));
    }
}

void TopUpRuleWindow::add()
{
    QString error;
    // Both amounts are capped at kMaxTopUp (1,000,000 yuan). The message is prefixed with 充值 or 赠送
    // so the operator knows which field failed, and focus goes back to that field.
    const std::optional<Fen> from = parseAmount(m_from->text(), kMaxTopUp, &error);
    if (!from) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("充值") + error);
        m_from->setFocus();
        return;
    }
    const std::optional<Fen> bonus = parseAmount(m_bonus->text(), kMaxTopUp, &error);
    if (!bonus) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("赠送") + error);
        m_bonus->setFocus();
        return;
    }
    // A second rule for the same amount, or a bonus not above zero, is refused inside the
    // transaction. On failure both fields keep their text so it can be corrected.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { addRuleSteps(m_dm, Rule{*from, *bonus}); }))
        return;
    // The fields are cleared only after the commit, ready for the next rule.
    m_from->clear();
    m_bonus->clear();
    reload();
    m_from->setFocus();
}

// The highlighted rule only; with none highlighted nothing is deleted.
void TopUpRuleWindow::remove()
{
    const int row = ui::highlightedRow(m_list);
    if (row < 0)
        return;
    QString error;
    // The key is parsed back from the shown cell, e.g. "1000.00" gives 100000 fen, which is what
    // deleteRuleSteps matches. A cell that does not parse ends the delete silently.
    const std::optional<Fen> from = parseAmount(m_list->item(row, 0)->text(), kMaxTopUp, &error);
    if (!from)
        return;
    if (!ui::askOkCancel(this, QStringLiteral("提示"),
                         QStringLiteral("确实删除充值%1元送%2元的规则吗？").arg(m_list->item(row, 0)->text(), m_list->item(row, 1)->text())))
        return;
    // The result of deleteRuleSteps is ignored; the reload that follows shows whether the rule is
    // gone.
    if (!ui::runTransaction(this, m_dm.ADOConnection1, [&] { deleteRuleSteps(m_dm, *from); }))
        return;
    reload();
}

} // namespace storedvalue
