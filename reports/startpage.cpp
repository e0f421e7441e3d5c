/*
 * Shows today's five key figures as tiles and a chart of sales over the last kDays days, all from
 * one summary call. refresh runs at construction, every minute, and after a delay following any
 * commit announced by ui::Commits, with a burst of commits merged into one read. Tiles are tied to
 * their figures through indices into measures(), kept in m_measures.
 */
#include "reports/startpage.h"

#include "core/database.h"
#include "core/tdm1.h"
#include "reports/reports.h"
#include "reports/summarychart.h"
#include "widgets/commits.h"

#include <QChart>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLegend>
#include <QVBoxLayout>

namespace reports {

StartPage::StartPage(core::TDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("StartPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#StartPage { background: rgba(255, 255, 255, 215); border: 1px solid #9cc; }"));

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("Label1"));
    QFont hf = m_heading->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.4);
    hf.setBold(true);
    m_heading->setFont(hf);

    const QList<Measure> &all = measures();
    // Each field is matched to its position in measures(), so the tiles follow this list's order,
    // and a field missing from measures() gets no tile.
    for (auto field : {&Figures::salesFen, &Figures::salesCount, &Figures::newMembers, &Figures::topUpFen,
                       &Figures::pointsRedeemed})
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].field == field)
                m_measures << int(i);

    auto *tiles = new QGridLayout;
    QFont vf = font();
    vf.setPointSizeF(vf.pointSizeF() * 2);
    vf.setBold(true);
    for (qsizetype i = 0; i < m_measures.size(); ++i) {
        auto *title = new QLabel(all[m_measures[i]].title, this);
        title->setObjectName(QStringLiteral("Title%1").arg(i + 1));
        title->setAlignment(Qt::AlignCenter);
        auto *value = new QLabel(QStringLiteral("-"), this);
        value->setObjectName(QStringLiteral("Figure%1").arg(i + 1));
        value->setAlignment(Qt::AlignCenter);
        value->setFont(vf);
        value->setStyleSheet(QStringLiteral("color: teal;"));
        // The buddy and the accessible name tie each value to its title for assistive tools.
        title->setBuddy(value);
        value->setAccessibleName(title->text());
        tiles->addWidget(title, 0, int(i));
        tiles->addWidget(value, 1, int(i));
        m_values << value;
    }

    m_chart = new SummaryChart(this);
    m_chart->setObjectName(QStringLiteral("Chart1"));
    m_chart->setAccessibleName(QStringLiteral("近%1天销售金额").arg(kDays));
    // The chart hides every measure except the sales amount.
    for (qsizetype i = 0; i < all.size(); ++i)
        m_chart->setShown(int(i), all[i].field == &Figures::salesFen);
    m_chart->chart()->setTitle(m_chart->accessibleName());
    m_chart->chart()->legend()->hide();
    m_chart->setMinimumHeight(160);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addLayout(tiles);
    layout->addWidget(m_chart, 1);

    m_later.setSingleShot(true);
    m_later.setInterval(kRefreshDelayMs);
    connect(&m_later, &QTimer::timeout, this, &StartPage::refresh);
    // Any committed posting schedules a refresh rather than reading at once.
    connect(&ui::Commits::instance(), &ui::Commits::committed, this, &StartPage::refreshSoon);
    // Now and then on its own: the postings of other counters, and past
    // midnight the new day.
    m_everyMinute.setInterval(60 * 1000);
    connect(&m_everyMinute, &QTimer::timeout, this, &StartPage::refresh);
    m_everyMinute.start();
    refresh();
}

void StartPage::refreshSoon()
{
    m_later.start(); // a posting within the delay starts it over
}

void StartPage::refresh()
{
    // A pending delayed refresh is cancelled, since this read covers it.
    m_later.stop();
    // A window's transaction may run the event loop (an import's progress):
    // a read now would go inside it, so the page waits for it to end.
    if (m_dm.ADOConnection1.inTransaction()) {
        // The read is retried after the delay until the transaction ends.
        m_later.start();
        return;
    }
    m_day = QDate::currentDate();
    const QString day = m_day.toString(QStringLiteral("yyyy-MM-dd"));
    QList<Period> periods;
    try {
        // Day grouping over kDays days ending today gives the chart one period per day.
        periods = summary(m_dm, m_day.addDays(1 - kDays), m_day, Grouping::Day);
    } catch (const std::exception &) {
        // The background says so rather than a box: nobody asked for it.
        m_heading->setText(QStringLiteral("今日概况（%1）：暂时无法读取").arg(day));
        // The tiles and chart keep their previous values; only the heading changes.
        return;
    }
    m_heading->setText(QStringLiteral("今日概况（%1）").arg(day));
    // With Day grouping the last period ends today; the check only guards an empty list, which
    // gives zeros.
    const Figures today = !periods.isEmpty() && periods.last().last == m_day ? periods.last().figures : Figures{};
    const QList<Measure> &all = measures();
    for (qsizetype i = 0; i < m_measures.size(); ++i) {
        const Measure &m = all[m_measures[i]];
        m_values[i]->setText(formatValue(today.*(m.field), m.unit));
    }
    m_chart->setPeriods(periods);
}

// Titles and texts come in tile order, from the same m_measures and m_values lists.
QStringList StartPage::figureTitles() const
{
    QStringList out;
    for (int i : m_measures)
        out << measures()[i].title;
    return out;
}

QStringList StartPage::figureTexts() const
{
    QStringList out;
    for (const QLabel *l : m_values)
        out << l->text();
    return out;
}

} // namespace reports
