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

namespace {

ui::GridColumn column(const char16_t *field, int width, ui::CellKind kind = ui::CellKind::Value,
                      ui::FooterCell footer = {})
{
    ui::GridColumn c = ui::column(field, width);
    c.kind = kind;
    c.footer = std::move(footer);
    return c;
}

} // namespace

HistoryWindow::HistoryWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
    , m_rows(new core::Query(dm.ADOConnection1, QStringLiteral("ADOQueryStoredValue")))
{
    m_rows->setParent(this);
    m_rows->setFetchInBackground(true); // years of rows arrive while the first are shown
    setObjectName(QStringLiteral("chuzhiliushui"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(960, 520);

    auto *dates = new QGroupBox(QStringLiteral("日期条件"), this);
    m_from = ui::datePicker("DateTimePicker1", dates);
    m_to = ui::datePicker("DateTimePicker2", dates);
    m_allDates = new QCheckBox(QStringLiteral("显示全部日期"), dates);
    m_allDates->setObjectName(QStringLiteral("CheckBox1"));
    auto *dateRow = new QHBoxLayout(dates);
    ui::addLabelled(dateRow, QStringLiteral("日期从"), m_from);
    ui::addLabelled(dateRow, QStringLiteral("到"), m_to);
    dateRow->addWidget(m_allDates);

    auto *other = new QGroupBox(QStringLiteral("其他条件"), this);
    m_card = ui::lineEdit("Edit1", other);
    m_kind = new QComboBox(other);
    m_kind->setObjectName(QStringLiteral("ComboBox1"));
    m_kind->addItem(QStringLiteral("全部"));
    for (Kind k : {Kind::TopUp, Kind::Bonus, Kind::Spend, Kind::Refund, Kind::TransferIn, Kind::TransferOut,
                   Kind::Adjustment})
        m_kind->addItem(kindName(k));
    auto *otherRow = new QHBoxLayout(other);
    ui::addLabelled(otherRow, QStringLiteral("会员卡号"), m_card, 1);
    ui::addLabelled(otherRow, QStringLiteral("类别"), m_kind);

    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", this);
    auto *summary = ui::button(QStringLiteral("当日汇总"), "BitBtn2", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn5", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    auto *top = new QHBoxLayout;
    top->addWidget(dates);
    top->addWidget(other, 1);
    for (QPushButton *b : {find, summary, excel, print, quit})
        top->addWidget(b);

    constexpr auto Fen = ui::CellKind::Fen;
    m_grid = new ui::DataGrid("DBGridEh1", m_rows, this);
    m_grid->setColumns({column(u"编号", 90),
                        column(u"会员卡号", 90, ui::CellKind::Value, ui::footerText(QStringLiteral("合计笔数"))),
                        column(u"会员姓名", 80, ui::CellKind::Value, ui::footerCount()),
                        column(u"类别", 50),
                        column(u"金额", 90, Fen, ui::footerSum()),
                        column(u"余额", 90, Fen),
                        column(u"支付方式", 70),
                        column(u"日期", 85),
                        column(u"时间", 70, ui::CellKind::Time),
                        column(u"操作员", 60),
                        column(u"备注", 160),
                        column(u"积分单号", 90)});
    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("Label1"));
    m_totals->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_totals);

    ui::onEnter(m_card, [this] { query(); });
    connect(find, &QPushButton::clicked, this, &HistoryWindow::query);
    connect(summary, &QPushButton::clicked, this, &HistoryWindow::showDaySummary);
    connect(excel, &QPushButton::clicked, this, [this] {
        records::exportDataGrid(this, *m_grid, QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
    });
    connect(print, &QPushButton::clicked, this, &HistoryWindow::printRows);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_from->setDate(QDate::currentDate());
    m_to->setDate(QDate::currentDate());
    m_card->setFocus();
    query(); // today's rows
}

Search HistoryWindow::search() const
{
    Search s;
    s.card = m_card->text();
    s.kind = m_kind->currentIndex() > 0 ? m_kind->currentText() : QString();
    s.allDates = m_allDates->isChecked();
    s.from = m_from->date();
    s.to = m_to->date();
    return s;
}

void HistoryWindow::query()
{
    const Search s = search();
    m_totals->clear();
    ui::guard(this, [&] {
        m_rows->close(); // a failure leaves the list empty
        core::TDM1::select(*m_rows, historyStatement(s));
        QStringList parts;
        Fen net = 0;
        for (const KindTotal &k : totalsByKind(m_dm, s)) {
            if (k.count == 0)
                continue;
            parts << QStringLiteral("%1 %2元（%3笔）").arg(k.kind, formatFen(k.total)).arg(k.count);
            net += k.total;
        }
        m_totals->setText(parts.isEmpty() ? QStringLiteral("没有储值流水")
                                          : parts.join(QStringLiteral("　")) + QStringLiteral("　净额 %1元").arg(formatFen(net)));
    });
}

void HistoryWindow::printRows()
{
    ui::GridPrintOptions o;
    o.pageHeader = QStringLiteral("储值流水");
    o.pageFooter = QStringLiteral("第&[page]页 共&[pages]页");
    o.heading = m_totals->text();
    o.fit = ui::GridPrintOptions::Fit::Contents;
    ui::guard(this, [&] { ui::printGrid(this, *m_grid, o); });
}

void HistoryWindow::showDaySummary()
{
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
    ui::guard(this, [&] { m_lines = daySummaryLines(daySummary(m_dm, m_day->date()), m_day->date()); });
    m_figures->setText(m_lines.join(u'\n'));
}

void DaySummaryDialog::printOnReceipt()
{
    if (m_lines.isEmpty())
        return;
    const core::Settings settings;
    // A lost receipt is not reported, as with the point receipts.
    printing::writeToPort(settings.onReceipt(core::setting::Port),
                          printing::linesReceiptBytes(settings.onReceipt(core::setting::StoreName),
                                                      QStringLiteral("储值日报"), m_lines, QDateTime::currentDateTime(),
                                                      core::loggedInOperator(), settings.onReceipt(core::setting::Footer)));
}

} // namespace storedvalue
