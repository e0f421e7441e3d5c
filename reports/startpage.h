#pragma once

#include <QDate>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace core { class TDM1; }

namespace reports {

class SummaryChart;

// The day at a glance on the main window's background: today's figures and
// the sales of the last 30 days. It reads them again a moment after the last
// of a run of postings, so that a busy counter never waits for it, never
// inside a transaction, and once a minute for the other counters' postings.
class StartPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshDelayMs = 300;
    static constexpr int kDays = 30;

    explicit StartPage(core::TDM1 &dm, QWidget *parent = nullptr);

    // Reads the figures now, or once the connection's transaction is over.
    void refresh();
    // Reads them once postings have stopped for kRefreshDelayMs.
    void refreshSoon();

    // Today's figures as shown: 销售金额, 销售笔数, 新增会员, 储值充值, 兑换积分.
    QStringList figureTitles() const;
    QStringList figureTexts() const;
    SummaryChart *chart() const { return m_chart; }

private:
    core::TDM1 &m_dm;
    QList<int> m_measures; // indexes into measures()
    QList<QLabel *> m_values; // Figure1..
    QLabel *m_heading;        // Label1
    SummaryChart *m_chart;    // Chart1
    QTimer m_later;
    QTimer m_everyMinute;
    QDate m_day;
};

} // namespace reports
