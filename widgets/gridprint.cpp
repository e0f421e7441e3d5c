/*
 * Lays out a DataGrid on printer pages, paints it, and opens a print preview for it. printGrid
 * fetches every row first, then gives the preview a callback that runs paintGrid on each repaint.
 * paintGrid sets the margins and computes one Layout through layOut: column widths, fonts, row
 * height and rows per page. It then counts the pages and draws on each page the header, the
 * footer, the heading (first page only), the titles line and the next slice of rows. Column widths
 * and row height are grid units, which gridScale maps to printer pixels; header, footer and
 * heading heights are already printer pixels.
 */
#include "widgets/gridprint.h"

#include "widgets/datagrid.h"
#include "widgets/prompts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The first of `preferred` that is installed, else any font for Chinese,
// else the default.
QFont chineseFont(const QStringList &preferred)
{
    // Only the families listed for Simplified Chinese are searched, matched by exact name; with
    // none installed, the font keeps its default family.
    const QStringList present = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QFont f;
    for (const QString &family : preferred) {
        if (present.contains(family)) {
            f.setFamily(family);
            return f;
        }
    }
    if (!present.isEmpty())
        f.setFamily(present.first());
    return f;
}

// A rough width, for picking which texts of a long column to measure:
// wide (CJK) characters count twice.
int roughWidth(const QString &s)
{
    // Each UTF-16 unit from 0x2E80 up counts 2, so "ab" plus one CJK character gives 4, and a
    // surrogate pair counts 4.
    int w = 0;
    for (QChar ch : s)
        w += ch.unicode() >= 0x2E80 ? 2 : 1;
    return w;
}

struct Layout {
    double scale = 1;           // printer pixels per screen pixel
    QList<int> columns;         // declared columns in screen order
    std::vector<double> widths; // grid units
    double gridScale = 1;       // grid units -> printer pixels
    QFont cellFont;
    double rowHeight = 0;       // grid units
    QFont headerFont, footerFont, headingFont;
    double headerHeight = 0, footerHeight = 0, headingHeight = 0; // printer pixels
    // Rows below the titles line on the first and later pages; never below 1.
    int firstPageRows = 1, pageRows = 1;
};

Layout layOut(QPrinter *printer, const DataGrid &grid, const GridPrintOptions &o, const QSizeF &page)
{
    Layout l;
    // At 600 dpi, for example, scale is 6.25 printer pixels per screen pixel.
    l.scale = printer->resolution() / 96.0;
    const auto px = [&](double screenPixels) { return screenPixels * l.scale; };

    l.cellFont = grid.view()->font();
    // Only a pixel-sized font needs converting; a point size is resolved at the printer's
    // resolution when measured against the printer.
    if (l.cellFont.pixelSize() > 0)
        l.cellFont.setPixelSize(int(std::lround(px(l.cellFont.pixelSize()))));
    const QFontMetricsF cell(l.cellFont, printer);
    // Grid units equal printer pixels before gridScale, so rowHeight is the text height plus 6
    // screen pixels.
    l.rowHeight = cell.height() + px(6);
    const double pad = px(4);

    l.columns = grid.visibleColumns();
    const int rows = grid.rowCount();
    for (int c : l.columns) {
        double w;
        // Screen keeps the on-screen width, converted to printer pixels and with no padding added;
        // any other fit measures the texts.
        if (o.fit == GridPrintOptions::Fit::Screen) {
            w = px(grid.columnWidth(c));
        } else {
            // Measure the longest-looking texts only: a long list has too many to measure each.
            std::vector<std::pair<int, int>> rough; // width, row
            rough.reserve(size_t(rows));
            for (int r = 0; r < rows; ++r)
                rough.emplace_back(roughWidth(grid.text(r, c)), r);
            // Only the 24 roughly widest texts are measured, and partial_sort moves them to the
            // front. With no rows, keep is 0 and the title alone sets the width.
            const size_t keep = std::min<size_t>(rough.size(), 24);
            std::partial_sort(rough.begin(), rough.begin() + qsizetype(keep), rough.end(),
                              [](const auto &a, const auto &b) { return a.first > b.first; });
            w = cell.horizontalAdvance(grid.title(c));
            for (size_t i = 0; i < keep; ++i)
                w = std::max(w, cell.horizontalAdvance(grid.text(rough[i].second, c)));
            w += 2 * pad;
        }
        l.widths.push_back(w);
    }
    double total = 0;
    for (double w : l.widths)
        total += w;
    // Only Contents rescales. With a page 4000 wide and a total of 5001, gridScale is 3999/5001,
    // about 0.8. With a total of 2000, each width is multiplied by 1.9995. Either way the grid
    // ends one pixel narrower than the page. Screen widths stay as they are, and the clip
    // rectangle later cuts off whatever lies past the page.
    if (o.fit == GridPrintOptions::Fit::Contents && total > 0) {
        if (total > page.width()) {
            l.gridScale = (page.width() - 1) / total; // the whole grid shrinks, type and all
        } else {
            for (double &w : l.widths)
                w *= (page.width() - 1) / total; // columns widen to the page
        }
    }

    // An empty header leaves headerHeight at 0, so no space is reserved for it; the footer and
    // heading work the same way.
    if (!o.pageHeader.isEmpty()) {
        l.headerFont = chineseFont({QStringLiteral("楷体_GB2312"), QStringLiteral("楷体"), QStringLiteral("KaiTi"),
                                    QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL KaitiM GB")});
        l.headerFont.setPixelSize(int(std::lround(px(24))));
        l.headerHeight = QFontMetricsF(l.headerFont, printer).height() + px(10);
    }
    if (!o.pageFooter.isEmpty()) {
        l.footerFont = chineseFont({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                                    QStringLiteral("AR PL SungtiL GB")});
        l.footerFont.setPixelSize(int(std::lround(px(12))));
        l.footerHeight = QFontMetricsF(l.footerFont, printer).height() + px(8);
    }
    if (!o.heading.isEmpty()) {
        // The heading takes the cell font's family at 13 points. A pixel-sized cell font is
        // replaced by a fresh font of its family, dropping its other attributes.
        l.headingFont = l.cellFont;
        if (l.headingFont.pixelSize() > 0)
            l.headingFont = QFont(l.headingFont.family());
        l.headingFont.setPointSizeF(13); // points are the printer's own
        l.headingHeight = QFontMetricsF(l.headingFont, printer).height() + px(8);
    }

    const double body = page.height() - l.headerHeight - l.footerHeight;
    const auto fit = [&](double height) {
        // The height is divided by gridScale into grid units, and the titles line is taken off
        // before whole rows are counted. Height 3000, gridScale 1 and rowHeight 150 give 19 rows.
        return std::max(1, int(std::floor((height / l.gridScale - l.rowHeight) / l.rowHeight)));
    };
    // The first page also gives up the heading's height.
    l.firstPageRows = fit(body - l.headingHeight);
    l.pageRows = fit(body);
    return l;
}

int pageCount(const Layout &l, int rows)
{
    if (rows <= l.firstPageRows)
        return 1;
    // Ceiling division over the rows after the first page. With firstPageRows 19, pageRows 20 and
    // 60 rows, this gives 1 + (41 + 19) / 20 = 4 pages. With zero rows there is one page holding
    // only titles.
    return 1 + (rows - l.firstPageRows + l.pageRows - 1) / l.pageRows;
}

// One line of the grid: the titles or a row's cells.
template <typename TextOf>
void drawLine(QPainter &p, const Layout &l, double y, bool titles, TextOf textOf)
{
    double x = 0;
    for (qsizetype i = 0; i < l.columns.size(); ++i) {
        // widths is indexed in step with columns; cells run left to right from x = 0.
        const QRectF r(x, y, l.widths[size_t(i)], l.rowHeight);
        if (titles)
            p.fillRect(r, QColor(0xE0, 0xE0, 0xE0));
        p.drawRect(r);
        // The text is inset 2 screen pixels on each side and centred on a single line.
        p.drawText(r.adjusted(l.scale * 2, 0, -l.scale * 2, 0), Qt::AlignCenter | Qt::TextSingleLine, textOf(l.columns[i]));
        x += l.widths[size_t(i)];
    }
}

} // namespace

int paintGrid(QPrinter *printer, const DataGrid &grid, const GridPrintOptions &o)
{
    printer->setFullPage(false);
    printer->setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    // With fullPage off, painter coordinates start at the paint rectangle's corner; page is its
    // size in printer pixels.
    const QSizeF page = printer->pageLayout().paintRectPixels(printer->resolution()).size();
    const Layout l = layOut(printer, grid, o, page);
    const int rows = grid.rowCount();
    // The count is known before drawing so the footer can show the number of pages.
    const int pages = pageCount(l, rows);

    QPainter p(printer);
    QPen pen(Qt::black);
    pen.setWidthF(l.scale * 0.75);
    int row = 0;
    for (int n = 1; n <= pages; ++n) {
        if (n > 1)
            printer->newPage();
        // Header, footer and heading use a plain black pen; the grid pen is set only inside
        // save/restore.
        p.setPen(Qt::black);
        if (!o.pageHeader.isEmpty()) {
            p.setFont(l.headerFont);
            p.drawText(QRectF(0, 0, page.width(), l.headerHeight), Qt::AlignCenter, o.pageHeader);
        }
        if (!o.pageFooter.isEmpty()) {
            QString text = o.pageFooter;
            text.replace(QLatin1String("&[pages]"), QString::number(pages));
            text.replace(QLatin1String("&[page]"), QString::number(n));
            p.setFont(l.footerFont);
            p.drawText(QRectF(0, page.height() - l.footerHeight, page.width(), l.footerHeight), Qt::AlignCenter, text);
        }
        // The grid starts below the header, and on the first page also below the heading.
        double top = l.headerHeight;
        if (n == 1 && !o.heading.isEmpty()) {
            p.setFont(l.headingFont);
            p.drawText(QRectF(0, top, page.width(), l.headingHeight), Qt::AlignLeft | Qt::AlignVCenter, o.heading);
            top += l.headingHeight;
        }

        p.save();
        p.translate(0, top);
        p.scale(l.gridScale, l.gridScale);
        // The clip, given in grid units, keeps the grid above the footer and inside the page
        // width.
        p.setClipRect(QRectF(0, 0, page.width() / l.gridScale, (page.height() - l.footerHeight - top) / l.gridScale));
        p.setFont(l.cellFont);
        p.setPen(pen);
        // The titles line repeats at the top of every page.
        drawLine(p, l, 0, true, [&](int c) { return grid.title(c); });
        // row is not reset between pages, so each page continues where the previous one stopped.
        const int last = std::min(rows, row + (n == 1 ? l.firstPageRows : l.pageRows));
        for (double y = l.rowHeight; row < last; ++row, y += l.rowHeight)
            drawLine(p, l, y, false, [&](int c) { return grid.text(row, c); });
        p.restore();
    }
    return pages;
}

void printGrid(QWidget *parent, const DataGrid &grid, const GridPrintOptions &options)
{
    // Every row, also of a long list still arriving; a failure of the rest is shown and ends the command.
    if (!guard(parent, [&] { grid.fetchAll(); }))
        return;
    // The preview draws again on every zoom and page setup: it reads the
    // grid as it is then, and draws nothing once the grid is gone.
    QPointer<const DataGrid> target(&grid);
    // The callback holds a copy of the options and a guarded pointer, so it does not depend on the
    // caller's stack once the preview repaints.
    prompts().printPreview(parent, options.caption, [target, options](QPrinter *printer) {
        if (target)
            paintGrid(printer, *target, options);
    });
}

} // namespace ui
