/*
 * The stored-value ledger history and its day report. HistoryWindow gives LedgerWindow the eight
 * kind names for the kind list and the twelve grid columns. It supplies the select from
 * historyStatement and a totals line built from totalsByKind, and adds a "当日汇总" button.
 * DaySummaryDialog reloads daySummaryLines whenever its date changes, shows them, and can send the
 * same lines to the receipt printer.
 */
#include "storedvalue/historywindow.h"

#include "core/inifile.h"
#include "core/session.h"
#include "core/settingkeys.h"
#include "core/tdm1.h"
#include "printing/receipt.h"
#include "records/gridtable.h"
#include "widgets/datagrid.h"
#include "widgets/forms.h"
#include "widgets/gridprint.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace storedvalue {

using column = LedgerColumn;

// Opening is listed so imported balances can be filtered. In the footer, the card column carries
// the caption, the name column the row count, and the amount column the sum.
HistoryWindow::HistoryWindow(core::TDM1 &dm, QWidget *parent)
    : LedgerWindow(dm, QStringLiteral("储值流水"),
                   {kindName(Kind::TopUp), kindName(Kind::Bonus), kindName(Kind::Spend), kindName(Kind::Refund),
                    kindName(Kind::TransferIn), kindName(Kind::TransferOut), kindName(Kind::Adjustment),
                    kindName(Kind::Opening)},
                   {column(u"编号", 90),
                    column(u"会员卡号", 90, ui::CellKind::Value, ui::footerText(QStringLiteral("合计笔数"))),
                    column(u"会员姓名", 80, ui::CellKind::Value, ui::footerCount()),
                    column(u"类别", 50),
                    column(u"金额", 90, ui::CellKind::Fen, ui::footerSum()),
                    column(u"余额", 90, ui::CellKind::Fen),
                    column(u"支付方式", 70),
                    column(u"日期", 85),
                    column(u"时间", 70, ui::CellKind::Time),
                    column(u"操作员", 60),
                    column(u"备注", 160),
                    column(u"积分单号", 90)},
                   parent)
{
    setObjectName(QStringLiteral("chuzhiliushui"));
    auto *summary = ui::button(QStringLiteral("当日汇总"), "BitBtn2", this);
    addButton(summary);
    connect(summary, &QPushButton::clicked, this, &HistoryWindow::showDaySummary);
}

QString HistoryWindow::statement(const Search &s) const
{
    return historyStatement(s);
}

QString HistoryWindow::totals(const Search &s) const
{
    QStringList parts;
    Fen net = 0;
    // Amounts are stored signed, so spends and transfers out subtract. For example, 充值 100.00 in 2
    // rows and 消费 -30.00 in 1 row give "净额 70.00元". Kinds with no rows are left off the line.
    for (const KindTotal &k : totalsByKind(m_dm, s)) {
        if (k.count == 0)
            continue;
        parts << QStringLiteral("%1 %2元（%3笔）").arg(k.kind, formatFen(k.total)).arg(k.count);
        net += k.total;
    }
    // With no row of any kind, a single message is shown in place of the sums.
    return parts.isEmpty() ? QStringLiteral("没有储值流水")
                           : parts.join(QStringLiteral("　")) + QStringLiteral("　净额 %1元").arg(formatFen(net));
}

void HistoryWindow::showDaySummary()
{
    // With all dates shown there is no end date to go by, so today is used; otherwise it is the
    // last day of the range.
    DaySummaryDialog dialog(m_dm, m_allDates->isChecked() ? QDate::currentDate() : m_to->date(), this);
    ui::prompts().exec(&dialog);
}

// ------------------------------------------------------------------ summary

DaySummaryDialog::DaySummaryDialog(core::TDM1 &dm, const QDate &day, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("DaySummaryDialog"));
    setWindowTitle(QStringLiteral("储值日报"));
    m_day = ui::datePicker("DateTimePicker1", this);
    // The date is set before dateChanged is connected, so it does not load; the load at the end of
    // the constructor does.
    m_day->setDate(day);
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("Label1"));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *print = ui::button(QStringLiteral("打印小票"), "BitBtn1", this);
    auto *close = ui::button(QStringLiteral("关闭"), "BitBtn2", this);
    auto *dayRow = new QHBoxLayout;
    ui::addLabelled(dayRow, QStringLiteral("日期"), m_day);
    dayRow->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(dayRow);
    layout->addWidget(m_figures, 1);
    layout->addLayout(buttons);
    connect(m_day, &QDateEdit::dateChanged, this, &DaySummaryDialog::load);
    connect(print, &QPushButton::clicked, this, &DaySummaryDialog::printOnReceipt);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    load();
}

void DaySummaryDialog::load()
{
    m_lines.clear();
    // m_lines is emptied first, so a failed read leaves no stale figures and printOnReceipt has
    // nothing to print.
    ui::guard(this, [&] { m_lines = daySummaryLines(daySummary(m_dm, m_day->date()), m_day->date()); });
    m_figures->setText(m_lines.join(u'\n'));
}

void DaySummaryDialog::printOnReceipt()
{
    // Nothing is printed after a failed load.
    if (m_lines.isEmpty())
        return;
    // The port, store name and footer are read from the receipt settings at each print.
    const core::Settings settings;
    // A lost receipt is not reported, as with the point receipts.
    printing::writeToPort(settings.onReceipt(core::setting::Port),
                          printing::linesReceiptBytes(settings.onReceipt(core::setting::StoreName),
                                                      QStringLiteral("储值日报"), m_lines, QDateTime::currentDateTime(),
                                                      core::loggedInOperator(), settings.onReceipt(core::setting::Footer)));
}

} // namespace storedvalue
