/*
 * Builds the 经营统计 window and the table behind it. SummaryTable turns a list of periods into one
 * row per period plus a final 合计 row from totalOf. SummaryModel hands that table to the grid and
 * sets the total row in bold, and the same SummaryTable is what export and printing read. The
 * range buttons and date edits pick the dates, query runs summary() over them, and the results go
 * to the model, the chart and the note together. heading() is built from the dates and grouping of
 * the last successful query, not from the widgets, so every title matches the results on show.
 */
#include "reports/summarywindow.h"

#include "records/exportwriter.h"
#include "records/gridexport.h"
#include "reports/summarychart.h"
#include "widgets/forms.h"
#include "widgets/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace reports {

namespace {

const QString kTitle = QStringLiteral("经营统计");
// A chart and a table of more days than this say nothing a week would not.
constexpr int kMostDays = 366;

// The labels follow the order of Grouping, which the combo box uses too: its item index is cast
// straight back to Grouping in query.
QString groupingName(Grouping g)
{
    switch (g) {
    case Grouping::Day: return QStringLiteral("按日");
    case Grouping::Week: return QStringLiteral("按周");
    case Grouping::Month: return QStringLiteral("按月");
    }
    return {};
}

// Uses the same conversion as SummaryChart::plotted, so exported numbers match the chart: amounts
// are divided by 100 and counts stay whole.
double plotted(qint64 value, Unit unit)
{
    return unit == Unit::Count ? double(value) : double(value) / 100.0;
}

} // namespace

// ---- the table -------------------------------------------------------------

SummaryTable::SummaryTable(const QList<Period> &periods)
    : m_periods(periods)
    , m_total(totalOf(periods))
{
}

// Column 0 is the period; any column c above 0 is measures()[c - 1].
int SummaryTable::columnCount() const
{
    return 1 + int(measures().size());
}

QString SummaryTable::title(int column) const
{
    return column == 0 ? QStringLiteral("期间") : measures()[column - 1].title;
}

int SummaryTable::rowCount() const
{
    // An empty summary has no rows at all, not even the total; otherwise there is one row per
    // period plus the total, so 30 days give 31 rows.
    return m_periods.isEmpty() ? 0 : int(m_periods.size()) + 1;
}

qint64 SummaryTable::value(int row, int column) const
{
    // Any row past the periods reads the total, which makes the last row 合计; text and number
    // handle column 0 themselves before calling this.
    const Figures &f = row < m_periods.size() ? m_periods[row].figures : m_total;
    return f.*(measures()[column - 1].field);
}

QString SummaryTable::text(int row, int column) const
{
    if (column == 0)
        return row < m_periods.size() ? m_periods[row].label : QStringLiteral("合计");
    return formatValue(value(row, column), measures()[column - 1].unit);
}

double SummaryTable::number(int row, int column) const
{
    // Column 0 yields 0.0, since isNumber already marks it as text.
    return column > 0 ? plotted(value(row, column), measures()[column - 1].unit) : 0.0;
}

void SummaryModel::setPeriods(const QList<Period> &periods)
{
    beginResetModel();
    // The whole table is replaced inside a model reset, so views drop their cached rows and
    // indexes.
    m_table = SummaryTable(periods);
    endResetModel();
}

int SummaryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int SummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.columnCount();
}

QVariant SummaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_table.text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(index.column() == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
        // With any periods, the last row is the total, so it is set in bold.
        if (index.row() == rowCount() - 1) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

QVariant SummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columnCount() ? m_table.title(section) : QVariant();
    // Vertical headers number the rows from 1.
    return section + 1;
}

// ---- the window ------------------------------------------------------------

QPair<QDate, QDate> SummaryWindow::rangeOf(Range range, const QDate &today)
{
    // ThisWeek starts on Monday: dayOfWeek runs from 1 for Monday to 7 for Sunday, so on a
    // Wednesday (3) the start is today plus 1 - 3 = -2 days. Custom has no span of its own and
    // falls back to today alone.
    switch (range) {
    case Range::Today:
    case Range::Custom: return {today, today};
    case Range::ThisWeek: return {today.addDays(1 - today.dayOfWeek()), today};
    case Range::ThisMonth: return {QDate(today.year(), today.month(), 1), today};
    case Range::ThisYear: return {QDate(today.year(), 1, 1), today};
    }
    return {today, today};
}

SummaryWindow::SummaryWindow(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("SummaryWindow"));
    setProperty("childPosition", QPoint(0, 0));
    setMinimumSize(1200, 640);

    auto *rangeBox = new QGroupBox(QStringLiteral("统计期间"), this);
    rangeBox->setObjectName(QStringLiteral("GroupBox1"));
    auto *rangeRow = new QHBoxLayout(rangeBox);
    const QStringList names = {QStringLiteral("今天"), QStringLiteral("本周"), QStringLiteral("本月"),
                               QStringLiteral("本年"), QStringLiteral("自定义")};
    // Range(i) depends on the buttons being made in the order of the Range enum.
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto *r = new QRadioButton(names[i], rangeBox);
        r->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        rangeRow->addWidget(r);
        m_ranges << r;
        const auto range = Range(i);
        connect(r, &QRadioButton::clicked, this, [this, range] { chooseRange(range); });
    }
    m_from = ui::datePicker("DateTimePicker1", rangeBox);
    m_to = ui::datePicker("DateTimePicker2", rangeBox);
    for (QDateEdit *d : {m_from, m_to})
        ui::fitWholeDate(d);
    ui::addLabelled(rangeRow, QStringLiteral("从"), m_from);
    ui::addLabelled(rangeRow, QStringLiteral("到"), m_to);
    // A date changed by hand makes the range one of the operator's own.
    for (QDateEdit *d : {m_from, m_to})
        connect(d, &QDateEdit::dateChanged, this, [this] { m_ranges[int(Range::Custom)]->setChecked(true); });

    m_grouping = new QComboBox(this);
    m_grouping->setObjectName(QStringLiteral("ComboBox1"));
    // The items are added in Grouping order so that the index cast in query holds.
    m_grouping->addItems({groupingName(Grouping::Day), groupingName(Grouping::Week), groupingName(Grouping::Month)});

    auto *find = ui::button(QStringLiteral("查询"), "BitBtn1", this);
    auto *chartOut = ui::button(QStringLiteral("导出图表"), "BitBtn2", this);
    auto *excel = ui::button(QStringLiteral("EXCEL"), "BitBtn3", this);
    auto *printButton = ui::button(QStringLiteral("打印"), "BitBtn5", this);
    auto *quit = ui::button(QStringLiteral("退出"), "BitBtn4", this);
    auto *top = new QHBoxLayout;
    top->addWidget(rangeBox);
    ui::addLabelled(top, QStringLiteral("统计方式"), m_grouping);
    top->addStretch();
    for (QPushButton *b : {find, chartOut, excel, printButton, quit})
        top->addWidget(b);

    m_model = new SummaryModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    m_grid->setAccessibleName(kTitle);

    m_chart = new SummaryChart(this);
    m_chart->setObjectName(QStringLiteral("Chart1"));
    m_chart->setAccessibleName(QStringLiteral("经营统计图"));
    auto *seriesBox = new QGroupBox(QStringLiteral("图表显示"), this);
    seriesBox->setObjectName(QStringLiteral("GroupBox2"));
    auto *seriesGrid = new QGridLayout(seriesBox);
    const QList<Measure> &all = measures();
    for (qsizetype i = 0; i < all.size(); ++i) {
        auto *box = new QCheckBox(all[i].title, seriesBox);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // Each box starts from the chart's own visibility, which is set by defaultChartMeasures;
        // toggling a box shows or hides that series and refits the axes.
        box->setChecked(m_chart->isShown(int(i)));
        // Two boxes go to a row: measure i sits at row i / 2, column i % 2.
        seriesGrid->addWidget(box, int(i) / 2, int(i) % 2);
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { m_chart->setShown(int(i), on); });
        m_shown << box;
    }
    // A stretching row after the last one keeps the boxes at the top of the group.
    seriesGrid->setRowStretch(seriesGrid->rowCount(), 1);

    auto *chartPane = new QWidget(this);
    auto *chartRow = new QHBoxLayout(chartPane);
    chartRow->setContentsMargins(0, 0, 0, 0);
    chartRow->addWidget(m_chart, 1);
    chartRow->addWidget(seriesBox);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    split->addWidget(m_grid);
    split->addWidget(chartPane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("Label1"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(m_note);

    connect(find, &QPushButton::clicked, this, &SummaryWindow::query);
    connect(chartOut, &QPushButton::clicked, this, &SummaryWindow::exportChart);
    connect(excel, &QPushButton::clicked, this, &SummaryWindow::exportTable);
    connect(printButton, &QPushButton::clicked, this, &SummaryWindow::print);
    connect(quit, &QPushButton::clicked, this, [this] { ui::closeWindow(this); });

    // Presets this month by day without querying; the first query waits for the first show.
    chooseRange(Range::ThisMonth);
}

void SummaryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows keep the last results; only the first show queries.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    query(); // this month by day
}

void SummaryWindow::chooseRange(Range range)
{
    // The button is checked here as well, because this is also called from code and not only by a
    // click.
    m_ranges[int(range)]->setChecked(true);
    if (range == Range::Custom)
        return; // the dates stay for the operator to change
    const auto [from, to] = rangeOf(range, QDate::currentDate());
    // Signals are blocked while the dates are set, or each dateChanged would flip the range to
    // Custom.
    for (QDateEdit *d : {m_from, m_to})
        d->blockSignals(true);
    m_from->setDate(from);
    m_to->setDate(to);
    for (QDateEdit *d : {m_from, m_to})
        d->blockSignals(false);
    // A year reads best by month; shorter ranges by day.
    m_grouping->setCurrentIndex(range == Range::ThisYear ? int(Grouping::Month) : int(Grouping::Day));
}

void SummaryWindow::query()
{
    const QDate from = m_from->date(), to = m_to->date();
    const auto grouping = Grouping(m_grouping->currentIndex());
    // Both checks run before any database work, and a failed check leaves the previous results on
    // screen.
    if (from > to) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("开始日期不能晚于结束日期！"));
        return;
    }
    // daysTo counts the days between the two dates, so a range of 366 days (daysTo 365) passes and
    // one of 367 is refused; weeks and months have no limit here.
    if (grouping == Grouping::Day && from.daysTo(to) >= kMostDays) {
        ui::error(this, QStringLiteral("提示"),
                  QStringLiteral("按日统计的期间不能超过%1天，请按周或按月统计！").arg(kMostDays));
        return;
    }
    QList<Period> periods;
    // When guard returns false, the stored periods, the heading, the grid and the chart all stay
    // as they were.
    if (!ui::guard(this, [&] { periods = summary(m_dm, from, to, grouping); }))
        return;
    m_periods = periods;
    // These are stored for heading(), so titles, exports and prints name the queried range even
    // after the operator edits the dates.
    m_queriedFrom = from;
    m_queriedTo = to;
    m_queriedGrouping = grouping;
    m_model->setPeriods(periods);
    m_grid->resizeColumnsToContents();
    m_chart->chart()->setTitle(heading());
    m_chart->setPeriods(periods);

    bool anything = false;
    const Figures total = totalOf(periods);
    // Cumulative measures are left out: a balance can be nonzero with no business in the range, so
    // only a nonzero non-cumulative total counts as activity.
    for (const Measure &m : measures())
        anything = anything || (!m.cumulative && total.*(m.field) != 0);
    m_note->setText(anything ? QStringLiteral("%1，共 %2 个期间").arg(heading()).arg(periods.size())
                             : QStringLiteral("%1：这段时间没有业务。").arg(heading()));
}

QString SummaryWindow::heading() const
{
    // Joins kTitle, the queried first and last days as yyyy-MM-dd, and the grouping name, with 至
    // between the two dates.
    return QStringLiteral("%1 %2 至 %3 %4")
        .arg(kTitle, m_queriedFrom.toString(QStringLiteral("yyyy-MM-dd")),
             m_queriedTo.toString(QStringLiteral("yyyy-MM-dd")), groupingName(m_queriedGrouping));
}

void SummaryWindow::exportTable()
{
    // m_periods changes only on a successful query, so this tests the results on show.
    if (m_periods.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("没有可导出的数据！"));
        return;
    }
    records::exportGrid(this, m_model->table(), QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
}

void SummaryWindow::exportChart()
{
    if (m_periods.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("没有可导出的数据！"));
        return;
    }
    // Filter 1 (PDF) is preselected; filterIndex counts from 1, so 2 means PNG and anything else
    // means PDF.
    const ui::SaveChoice choice = ui::prompts().saveFile(
        this, QStringLiteral("导出图表"), QStringLiteral("PDF文件|*.pdf|PNG图片|*.png"), 1, kTitle);
    if (choice.cancelled())
        return;
    const bool png = choice.filterIndex == 2;
    const QString path = records::exportFileName(choice.fileName, png ? QStringLiteral("png") : QStringLiteral("pdf"));
    // PNG uses the chart's default 1200 x 720 size and the chart's title; PDF puts heading() above
    // the chart.
    const bool written = png ? m_chart->savePng(path) : m_chart->savePdf(path, heading());
    if (!written) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("无法写入文件：") + QFileInfo(path).absoluteFilePath());
        return;
    }
    records::noteExport(path, -1);
    ui::information(this, QStringLiteral("提示"), QStringLiteral("导出图表成功！"));
}

void SummaryWindow::print()
{
    if (m_periods.isEmpty()) {
        ui::error(this, QStringLiteral("提示"), QStringLiteral("没有可打印的数据！"));
        return;
    }
    ui::prompts().printPreview(this, QStringLiteral("打印预览"), [this](QPrinter *printer) { paintPages(printer); });
}

// The table across the page (narrowed to fit when wide), as many pages as
// its rows take, then the chart on a page of its own.
void SummaryWindow::paintPages(QPrinter *printer) const
{
    printer->setPageOrientation(QPageLayout::Landscape);
    printer->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    // The page size is in device pixels inside the margins; the font metrics below are also taken
    // for the printer, so every measurement uses these pixels.
    const QSizeF page = printer->pageLayout().paintRectPixels(printer->resolution()).size();
    const SummaryTable &t = m_model->table();
    QPainter p(printer);

    QFont headingFont = font();
    headingFont.setPointSizeF(14);
    QFont cellFont = font();
    cellFont.setPointSizeF(9);
    const QFontMetricsF hm(headingFont, printer), cm(cellFont, printer);
    const double headingHeight = hm.height() * 1.8;
    const double pad = cm.horizontalAdvance(u'0');

    // Each column is as wide as its widest text, whether title or cell, plus a zero's width of
    // padding on each side.
    std::vector<double> widths(size_t(t.columnCount()));
    for (int c = 0; c < t.columnCount(); ++c) {
        double w = cm.horizontalAdvance(t.title(c));
        for (int r = 0; r < t.rowCount(); ++r)
            w = std::max(w, cm.horizontalAdvance(t.text(r, c)));
        widths[size_t(c)] = w + 2 * pad;
    }
    double total = 0;
    for (double w : widths)
        total += w;
    // When the columns are wider than the page, the table is shrunk by page width / total; for
    // example, 3000 px of columns on a 2700 px page gives 0.9. The table is never widened.
    const double scale = total > page.width() ? page.width() / total : 1.0;
    const double rowHeight = cm.height() * 1.5;
    // Counts the rows that fit below the heading in unscaled units, less one for the column titles
    // repeated on each page. For example, 1800 px of room at scale 0.9 with 40 px rows gives 1800
    // / 0.9 / 40 = 50, so 49 data rows a page, and never fewer than 1.
    const int perPage = std::max(1, int((page.height() - headingHeight) / scale / rowHeight) - 1);

    // Row -1 draws the grey title row with centered titles; data rows center only the period
    // column and right-align the numbers.
    const auto drawRow = [&](double y, int row) {
        double x = 0;
        for (int c = 0; c < t.columnCount(); ++c) {
            const QRectF cell(x, y, widths[size_t(c)], rowHeight);
            if (row < 0)
                p.fillRect(cell, QColor(0xE0, 0xE0, 0xE0));
            p.drawRect(cell);
            const Qt::Alignment align = (c == 0 || row < 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            p.drawText(cell.adjusted(pad, 0, -pad, 0), align, row < 0 ? t.title(c) : t.text(row, c));
            x += widths[size_t(c)];
        }
    };

    // Each page repeats the heading at full size, then the scaled table under it; save and restore
    // stop the translate and scale from building up across pages.
    for (int first = 0; first < t.rowCount(); first += perPage) {
        if (first > 0)
            printer->newPage();
        p.setFont(headingFont);
        p.drawText(QRectF(0, 0, page.width(), headingHeight), Qt::AlignCenter, heading());
        p.save();
        p.translate(0, headingHeight);
        p.scale(scale, scale);
        p.setFont(cellFont);
        drawRow(0, -1);
        const int last = std::min(t.rowCount(), first + perPage);
        for (int r = first; r < last; ++r)
            drawRow((r - first + 1) * rowHeight, r);
        p.restore();
    }

    // The chart always gets a page after the table's last one, laid out 1000 units wide as in the
    // PDF export.
    printer->newPage();
    p.setFont(headingFont);
    p.drawText(QRectF(0, 0, page.width(), headingHeight), Qt::AlignCenter, heading());
    const QRectF area(0, headingHeight, page.width(), page.height() - headingHeight);
    m_chart->paint(p, area, QSizeF(1000, 1000 * area.height() / area.width()));
}

} // namespace reports
