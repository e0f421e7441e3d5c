/*
 * Shows, prints and exports a shift report in a window. On its first show the window fills the
 * operator list and sets the span from the login time to now. query builds a ShiftReport through
 * shiftReport and keeps it in m_report. shiftRows turns that report into the label and value pairs
 * that the table, the printed page and the export all show, while the receipt goes through
 * shiftReceiptLines instead. Printing and export run a query first when none has succeeded yet.
 */
#include "reports/shiftwindow.h"

#include "core/inifile.h"
#include "core/query.h"
#include "core/session.h"
#include "core/settingkeys.h"
#include "core/tdm1.h"
#include "printing/receipt.h"
#include "records/gridexport.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace reports {

namespace {

const QString kTitle = QStringLiteral("交班报表");
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The receipt paper's width in byte columns (a Chinese character takes two).
constexpr int kReceiptColumns = 32;

// Shared setup for both time pickers, so both show seconds and open a calendar.
QDateTimeEdit *timePicker(const char *name, QWidget *parent)
{
    auto *t = new QDateTimeEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setDisplayFormat(kTimeFormat);
    t->setCalendarPopup(true);
    return t;
}

} // namespace

// 笔数 and 收款 are appended so that posting counts and payment totals do not clash with the figure
// titles; every value is already formatted text.
QList<QPair<QString, QString>> shiftRows(const ShiftReport &report)
{
    QList<QPair<QString, QString>> rows;
    for (const Measure &m : measures()) {
        // The ledgers of a shift say nothing of these two.
        if (m.field == &Figures::balanceFen || m.field == &Figures::newMembers)
            continue;
        rows.append({m.title, formatValue(report.figures.*m.field, m.unit)});
    }
    for (const auto &[kind, count] : report.postings)
        rows.append({kind + QStringLiteral("笔数"), formatValue(count, Unit::Count)});
    for (const auto &[method, fen] : report.takenFen)
        rows.append({method + QStringLiteral("收款"), formatValue(fen, Unit::Money)});
    return rows;
}

// The lines are laid out for kReceiptColumns byte columns and framed by linesReceiptBytes with the
// store name, title, time, operator and footer.
QByteArray shiftReceiptBytes(const ShiftReport &report, const QString &storeName, const QString &footer,
                             const QDateTime &when, const QString &operatorNumber)
{
    return printing::linesReceiptBytes(storeName, kTitle, shiftReceiptLines(report, storeName, kReceiptColumns),
                                       when, operatorNumber, footer);
}

// ------------------------------------------------------------------ window

ShiftWindow::ShiftWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("jiaoban"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(640, 480);

    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("ComboBox1"));
    m_from = timePicker("DateTimePicker1", this);
    m_to = timePicker("DateTimePicker2", this);
    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", this);
    auto *receipt = ui::button(QStringLiteral("打印小票"), "BitBtn2", this);
    auto *print = ui::button(QStringLiteral("打印"), "BitBtn3", this);
    auto *excel = ui::button(QStringLiteral("导出"), "BitBtn4", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn5", this);

    auto *top = new QHBoxLayout;
    ui::addLabelled(top, QStringLiteral("操作员"), m_operator);
    ui::addLabelled(top, QStringLiteral("从"), m_from);
    ui::addLabelled(top, QStringLiteral("到"), m_to);
    top->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {find, receipt, print, excel, quit})
        buttons->addWidget(b);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("Label1"));
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two read-only columns, item and value; the first stretches and the value column keeps a
    // fixed width.
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("StringGrid1"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("项目"), QStringLiteral("数值")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAccessibleName(kTitle);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setColumnWidth(1, 140);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(m_heading);
    layout->addWidget(m_table, 1);

    connect(find, &QPushButton::clicked, this, &ShiftWindow::query);
    connect(receipt, &QPushButton::clicked, this, &ShiftWindow::printReceipt);
    connect(print, &QPushButton::clicked, this, &ShiftWindow::printPage);
    connect(excel, &QPushButton::clicked, this, &ShiftWindow::exportRows);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });
}

void ShiftWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show sets things up, so returning to the window keeps the chosen operator and
    // span.
    if (m_shown)
        return;
    m_shown = true;
    loadOperators();
    // The logged-in operator's shift: from the login to now.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime login = core::loginTime();
    // A login time that is missing or later than now falls back to midnight today.
    m_from->setDateTime(login.isValid() && login <= now ? login : QDateTime(now.date(), QTime(0, 0)));
    m_to->setDateTime(now);
}

void ShiftWindow::loadOperators()
{
    m_operator->clear();
    // The first entry carries an empty number, which shiftReport takes as every operator.
    m_operator->addItem(QStringLiteral("全部"), QString());
    ui::guard(this, [&] {
        core::Query ops(m_dm.ADOConnection1, QStringLiteral("ADOQueryShiftOperators"));
        core::TDM1::select(ops, QStringLiteral("select 操作员, 姓名 from 操作员 order by 操作员"));
        for (ops.first(); !ops.eof(); ops.next()) {
            const QString number = ops.asString(QStringLiteral("操作员"));
            const QString name = ops.asString(QStringLiteral("姓名"));
            m_operator->addItem(name.isEmpty() ? number : number + u' ' + name, number);
        }
    });
    // findData gives -1 when the logged-in operator is not listed; both that and index 0 select
    // 全部.
    const int mine = m_operator->findData(core::loggedInOperator());
    m_operator->setCurrentIndex(mine > 0 ? mine : 0);
}

void ShiftWindow::query()
{
    const QString number = m_operator->currentData().toString();
    ShiftReport report;
    // When guard returns false, the earlier report and m_queried stay unchanged, so the screen
    // keeps the last good result.
    if (!ui::guard(this, [&] { report = shiftReport(m_dm, number, m_from->dateTime(), m_to->dateTime()); }))
        return;
    m_report = report;
    // Set only after a successful query; the print and export actions test it.
    m_queried = true;
    showReport();
}

QString ShiftWindow::heading() const
{
    const QString who = m_report.operatorNumber.isEmpty()
        ? QStringLiteral("全部操作员")
        : QStringLiteral("操作员 %1 %2").arg(m_report.operatorNumber, m_report.operatorName).trimmed();
    return QStringLiteral("%1　%2 至 %3")
        .arg(who, m_report.from.toString(kTimeFormat), m_report.to.toString(kTimeFormat));
}

void ShiftWindow::showReport()
{
    const auto rows = shiftRows(m_report);
    m_heading->setText(heading());
    // The row count is set first so each setItem fills an existing cell; the table takes ownership
    // of the new items.
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        m_table->setItem(r, 0, new QTableWidgetItem(rows[r].first));
        auto *value = new QTableWidgetItem(rows[r].second);
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(r, 1, value);
    }
}

void ShiftWindow::printReceipt()
{
    // A report is queried first if none exists yet, and nothing prints if that query fails too.
    if (!m_queried)
        query();
    if (!m_queried)
        return;
    // The port, store name and footer are read from the receipt settings at each print, so changes
    // apply without reopening the window.
    const core::Settings settings;
    // A lost receipt is not reported, as with the point receipts.
    printing::writeToPort(settings.onReceipt(core::setting::Port),
                          shiftReceiptBytes(m_report, settings.onReceipt(core::setting::StoreName),
                                            settings.onReceipt(core::setting::Footer),
                                            QDateTime::currentDateTime(), core::loggedInOperator()));
}

QString ShiftWindow::pageHtml() const
{
    // Every inserted text is HTML-escaped, so titles or names holding < or & print as written.
    QString html = QStringLiteral("<h3 align=\"center\">%1</h3><p>%2</p>"
                                  "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"60%\">"
                                  "<tr><th>项目</th><th>数值</th></tr>")
                       .arg(kTitle.toHtmlEscaped(), heading().toHtmlEscaped());
    for (const auto &[title, value] : shiftRows(m_report))
        html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td></tr>")
                    .arg(title.toHtmlEscaped(), value.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}

void ShiftWindow::printPage()
{
    if (!m_queried)
        query();
    if (!m_queried)
        return;
    // The preview draws again on every zoom: it keeps the page's text.
    ui::prompts().printPreview(this, QStringLiteral("打印预览"), [html = pageHtml()](QPrinter *printer) {
        QTextDocument doc;
        doc.setHtml(html);
        doc.print(printer);
    });
}

void ShiftWindow::exportRows()
{
    if (!m_queried)
        query();
    if (!m_queried)
        return;
    // The export receives the same rows the table shows, under the same two titles.
    records::exportGrid(this, ShiftTable(shiftRows(m_report)), QStringLiteral("导出数据成功！"),
                        QStringLiteral("提示"));
}

// ------------------------------------------------------------------ export

QString ShiftTable::title(int column) const
{
    return column == 0 ? QStringLiteral("项目") : QStringLiteral("数值");
}

QString ShiftTable::text(int row, int column) const
{
    return column == 0 ? m_rows[row].first : m_rows[row].second;
}

bool ShiftTable::isNumber(int row, int column) const
{
    bool ok = false;
    if (column == 1)
        m_rows[row].second.toDouble(&ok);
    return ok;
}

double ShiftTable::number(int row, int column) const
{
    // Column 0 has no number and gives 0.
    return column == 1 ? m_rows[row].second.toDouble() : 0;
}

} // namespace reports
