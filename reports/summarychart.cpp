/*
 * Draws a summary's periods as one line series per measure, with money and points on a left axis
 * and counts on a right one. The constructor makes a series for every entry of measures() in the
 * same order, so m_series[i] matches measures()[i] throughout. setPeriods fills the series and
 * setShown toggles them, and both end in fitAxes so the axes follow only the visible lines. paint
 * renders a fresh copy at a chosen size, and savePng and savePdf use it to write files.
 */
#include "reports/summarychart.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QImage>
#include <QFontMetricsF>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace reports {

// Picks measures by the Figures member they read rather than by position, so the choice holds
// whatever order measures() lists them in.
QList<int> defaultChartMeasures()
{
    QList<int> out;
    const QList<Measure> &all = measures();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Measure &m = all[i];
        if (m.field == &Figures::salesFen || m.field == &Figures::pointsEarned || m.field == &Figures::pointsRedeemed)
            out << int(i);
    }
    return out;
}

SummaryChart::SummaryChart(QWidget *parent)
    : QChartView(parent)
    , m_x(new QBarCategoryAxis)
    , m_amounts(new QValueAxis)
    , m_counts(new QValueAxis)
{
    setRenderHint(QPainter::Antialiasing);
    auto *c = new QChart;
    c->legend()->setAlignment(Qt::AlignBottom);
    c->addAxis(m_x, Qt::AlignBottom);
    c->addAxis(m_amounts, Qt::AlignLeft);
    c->addAxis(m_counts, Qt::AlignRight);
    m_amounts->setTitleText(QStringLiteral("金额（元）/积分"));
    m_counts->setTitleText(QStringLiteral("笔数/人数"));
    for (QValueAxis *a : {m_amounts, m_counts}) {
        a->setLabelFormat(QStringLiteral("%.0f"));
        a->setMin(0);
    }
    const QList<int> shown = defaultChartMeasures();
    const QList<Measure> &all = measures();
    for (qsizetype i = 0; i < all.size(); ++i) {
        auto *s = new QLineSeries;
        s->setName(all[i].title);
        s->setPointsVisible(true); // a single period still shows as a point
        c->addSeries(s);
        s->attachAxis(m_x);
        // Counts go to the right axis; every other unit, money and points alike, shares the left
        // one.
        s->attachAxis(all[i].unit == Unit::Count ? m_counts : m_amounts);
        // Every measure gets a series so that indexes line up with measures(); only the default
        // ones start visible.
        s->setVisible(shown.contains(int(i)));
        m_series << s;
    }
    // Hidden series keep out of the legend.
    for (QLineSeries *s : m_series)
        connect(s, &QLineSeries::visibleChanged, this, [c, s] {
            for (QLegendMarker *marker : c->legend()->markers(s))
                marker->setVisible(s->isVisible());
        });
    // The visibility above was set before the handlers were connected, so the markers of series
    // that start hidden are hidden here by hand.
    for (QLineSeries *s : m_series)
        for (QLegendMarker *marker : c->legend()->markers(s))
            marker->setVisible(s->isVisible());
    setChart(c);
    fitAxes();
}

double SummaryChart::plotted(qint64 value, Unit unit)
{
    // Counts plot as they are; any other unit is divided by 100, so 12345 plots as 123.45 on the
    // left axis.
    return unit == Unit::Count ? double(value) : double(value) / 100.0;
}

void SummaryChart::setPeriods(const QList<Period> &periods)
{
    m_periods = periods;
    // Days and weeks within one year leave the year out: the labels stay short.
    const bool oneYear = !periods.isEmpty() && periods.first().first.year() == periods.last().last.year();
    const QString dayFormat = oneYear ? QStringLiteral("MM-dd") : QStringLiteral("yyyy-MM-dd");
    QStringList labels;
    for (const Period &p : periods) {
        // The choice goes by the length of the period's own label: 7 characters is kept as a month
        // label, 10 with a single day shows that day, and anything else shows first～last in the
        // day format.
        if (p.label.size() == 7) // a month, "2026-12"
            labels << p.label;
        else if (p.first == p.last && p.label.size() == 10)
            labels << p.first.toString(dayFormat);
        else
            labels << p.first.toString(dayFormat) + u'～' + p.last.toString(dayFormat);
    }
    m_x->clear();
    m_x->append(labels);
    const QList<Measure> &all = measures();
    for (qsizetype i = 0; i < all.size(); ++i) {
        QList<QPointF> points;
        points.reserve(periods.size());
        // A point's x is the period's position, matching the category at the same index of m_x.
        for (qsizetype p = 0; p < periods.size(); ++p)
            points << QPointF(double(p), plotted(periods[p].figures.*(all[i].field), all[i].unit));
        m_series[i]->replace(points);
    }
    // Long labels or many periods: the labels stand aslant.
    const bool crowded = periods.size() > 12 || (!labels.isEmpty() && labels.first().size() > 10);
    m_x->setLabelsAngle(crowded ? -60 : 0);
    m_x->setTruncateLabels(false);
    fitAxes();
}

void SummaryChart::setShown(int measure, bool shown)
{
    if (QLineSeries *s = series(measure)) {
        s->setVisible(shown);
        fitAxes();
    }
}

bool SummaryChart::isShown(int measure) const
{
    const QLineSeries *s = series(measure);
    return s && s->isVisible();
}

// Each axis from its smallest value (0 unless some is below) to a round
// figure above the largest, over the series it shows.
void SummaryChart::fitAxes()
{
    // Index 0 is the left axis and 1 the right one; lo and hi start at 0, so each range includes
    // zero.
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    bool any[2] = {false, false};
    const QList<Measure> &all = measures();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!m_series[i]->isVisible())
            continue;
        const int a = all[i].unit == Unit::Count ? 1 : 0;
        any[a] = true;
        for (const QPointF &p : m_series[i]->points()) {
            lo[a] = std::min(lo[a], p.y());
            hi[a] = std::max(hi[a], p.y());
        }
    }
    QValueAxis *axes[2] = {m_amounts, m_counts};
    for (int a = 0; a < 2; ++a) {
        axes[a]->setVisible(any[a]);
        // No data or all zeros would give an empty range, so it becomes 0..5 for counts or 0..100
        // for amounts; for example, a shown sales line of only zeros sets the left axis to 0..100.
        if (hi[a] <= lo[a])
            hi[a] = lo[a] + (a == 1 ? 5 : 100);
        axes[a]->setRange(lo[a], hi[a]);
        axes[a]->applyNiceNumbers();
    }
}

void SummaryChart::paint(QPainter &painter, const QRectF &target, const QSizeF &logical, const QString &title) const
{
    // A copy at the size asked for, so that the window's own chart keeps its place.
    SummaryChart copy;
    // Periods and visibility are repeated on the copy, which also reruns fitAxes, so the copy
    // matches what the window shows.
    copy.setPeriods(m_periods);
    for (int i = 0; i < m_series.size(); ++i)
        copy.setShown(i, isShown(i));
    copy.chart()->setTitle(title);
    copy.resize(logical.toSize());
    copy.chart()->resize(logical);
    copy.scene()->setSceneRect(QRectF(QPointF(0, 0), logical));
    // Posted layout requests are handled and the layout is activated now, so the copy is laid out
    // at its new size before rendering, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(copy.chart(), QEvent::LayoutRequest);
    if (QGraphicsLayout *l = copy.chart()->layout())
        l->activate();
    copy.scene()->render(&painter, target, QRectF(QPointF(0, 0), logical), Qt::KeepAspectRatio);
}

bool SummaryChart::savePng(const QString &path, const QSize &size) const
{
    QImage image(size, QImage::Format_ARGB32);
    // A new ARGB32 image has undefined pixels, so it is filled white first.
    image.fill(Qt::white);
    {
        // The painter lives in its own scope, so it has finished on the image before save.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, QRectF(QPointF(0, 0), QSizeF(size)), QSizeF(size), chart()->title());
    }
    return image.save(path, "PNG");
}

bool SummaryChart::savePdf(const QString &path, const QString &heading) const
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    pdf.setTitle(heading);
    QPainter p;
    if (!p.begin(&pdf))
        return false;
    const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    QFont f = p.font();
    f.setPointSizeF(14);
    p.setFont(f);
    const double headingHeight = QFontMetricsF(f, &pdf).height() * 1.6;
    p.drawText(QRectF(0, 0, page.width(), headingHeight), Qt::AlignCenter, heading);
    const QRectF area(0, headingHeight, page.width(), page.height() - headingHeight);
    // The chart is laid out 1000 units wide with the area's proportions; for example, an area
    // twice as wide as tall gives 1000 x 500, so its text keeps screen-sized proportions when it
    // is scaled onto the page.
    paint(p, area, QSizeF(1000, 1000 * area.height() / area.width()));
    return p.end();
}

} // namespace reports
