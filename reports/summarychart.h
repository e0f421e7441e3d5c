#pragma once

#include "reports/reports.h"

#include <QChartView>
#include <QList>

class QLineSeries;
class QPainter;
class QValueAxis;
class QBarCategoryAxis;

namespace reports {

// The periods of a summary as a chart: a line per figure of measures(),
// money and points on the left axis, counts on the right one. Only the
// figures switched on show; each axis fits the figures it shows.
class SummaryChart : public QChartView {
    Q_OBJECT
public:
    explicit SummaryChart(QWidget *parent = nullptr);

    void setPeriods(const QList<Period> &periods);
    const QList<Period> &periods() const { return m_periods; }
    // `measure` is an index into measures().
    void setShown(int measure, bool shown);
    bool isShown(int measure) const;
    QLineSeries *series(int measure) const { return m_series.value(measure); }

    // The chart drawn `logical` units large (its type at the size it has on
    // screen at that size) and scaled into `target` of `painter`, under
    // `title` (none when empty: a page has its own heading).
    void paint(QPainter &painter, const QRectF &target, const QSizeF &logical, const QString &title = {}) const;
    // The chart as a picture of `size` pixels; false when it cannot be written.
    bool savePng(const QString &path, const QSize &size = {1200, 720}) const;
    // The chart alone on a landscape A4 page.
    bool savePdf(const QString &path, const QString &heading) const;

private:
    void fitAxes();
    static double plotted(qint64 value, Unit unit);

    QList<Period> m_periods;
    QList<QLineSeries *> m_series;
    QBarCategoryAxis *m_x;
    QValueAxis *m_amounts; // money and points
    QValueAxis *m_counts;
};

// The measures a summary's chart shows at first: 销售金额, 消费积分, 兑换积分.
QList<int> defaultChartMeasures();

} // namespace reports
