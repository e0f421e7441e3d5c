// The card lookup of the point windows (every statement of the panel, through
// TDM1) against the same statements straight through the C API, and a
// purchase posting of five lines with its commit, on the demo database.
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "core/totals.h"
#include "members/memberlookup.h"
#include "points/posting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <sqlcipher/sqlite3.h>

namespace {

QString g_path;
std::vector<QString> g_cards;

const QString &cardAt(size_t i)
{
    return g_cards[i & (g_cards.size() - 1)];
}

// Runs one statement and reads every column of every row.
qint64 run(sqlite3 *db, const QString &sql, QString *firstText = nullptr, int textColumn = -1)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    qint64 sum = 0;
    bool first = true;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                if (first && i == textColumn && firstText)
                    *firstText = QString::fromUtf8(p, sqlite3_column_bytes(st, i));
                sum += sqlite3_column_bytes(st, i);
            } else {
                sum += qint64(sqlite3_column_double(st, i));
            }
        }
        first = false;
    }
    sqlite3_finalize(st);
    return sum;
}

qint64 lookUpDirect(sqlite3 *db, const QString &card)
{
    const QString c = core::q(card);
    qint64 sum = run(db, QStringLiteral("SELECT 旧卡号 FROM 挂失记录 WHERE 旧卡号=") + c);
    QString category;
    sum += run(db, QStringLiteral("SELECT * FROM 会员卡信息 WHERE 会员卡号=") + c, &category, 1);
    sum += run(db, QStringLiteral("SELECT count(*) FROM 流水记录 WHERE 会员卡号=") + c
                       + QStringLiteral(" AND 增减原因='购物消费'"));
    sum += run(db, QStringLiteral("SELECT sum(消费金额) AS zongjine FROM 消费记录 WHERE 会员卡号=") + c);
    sum += run(db, QStringLiteral("SELECT 折扣 FROM 卡类别 WHERE 卡类别=") + core::q(category));
    return sum;
}

// The lookup through TDM1 and the same statements straight through the C
// API, card by card in alternating turns: each goes first every other time,
// so neither always finds the cache as the other left it.
void BM_CardLookupTDM1VsDirect(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_path);
    core::Database direct;
    direct.open(g_path);
    const members::LookupSteps steps{.replacedCheck = true, .statistics = true, .discount = true};
    for (size_t i = 0; i < g_cards.size(); ++i) {
        members::lookUpCard(dm, cardAt(i), steps);
        lookUpDirect(direct.handle(), cardAt(i));
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> viaTdm1, viaDirect;
    auto tdm1Once = [&](const QString &card) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(members::lookUpCard(dm, card, steps).discount.constData());
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    auto directOnce = [&](const QString &card) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(lookUpDirect(direct.handle(), card));
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    size_t i = 0;
    for (auto _ : state) {
        const QString &card = cardAt(i);
        if (i++ & 1) {
            viaTdm1.push_back(tdm1Once(card));
            viaDirect.push_back(directOnce(card));
        } else {
            viaDirect.push_back(directOnce(card));
            viaTdm1.push_back(tdm1Once(card));
        }
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double t = median(viaTdm1), d = median(viaDirect);
    state.counters["tdm1_median_us"] = benchmark::Counter(t);
    state.counters["direct_median_us"] = benchmark::Counter(d);
    state.counters["tdm1_vs_direct"] = benchmark::Counter(d > 0 ? t / d : 0);
}
BENCHMARK(BM_CardLookupTDM1VsDirect)->Iterations(4000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PurchasePostingFiveLines(benchmark::State &state)
{
    const QString copy = bench::scratchCopy(g_path); // postings change the database
    if (copy.isEmpty()) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    core::TDM1 dm;
    dm.connectTo(copy);
    // 1: without the daily totals' triggers, to see what they add (the
    // copy keeps them dropped for what runs after).
    if (state.range(0) == 1) {
        core::Transaction tx(dm.ADOConnection1);
        for (const QString &sql : core::totals::dropTriggerStatements(false))
            dm.ADOConnection1.exec(sql);
        tx.commit();
    }
    points::PointPosting p;
    p.points = QStringLiteral("12.35");
    p.discount = QStringLiteral("90");
    p.operatorNumber = QStringLiteral("0001");
    for (int i = 0; i < 5; ++i)
        p.lines << points::SaleLine{QStringLiteral("洗发水"), QStringLiteral("瓶"), QStringLiteral("1"), QStringLiteral("45")};
    size_t i = 0;
    for (auto _ : state) {
        p.card = cardAt(i++);
        p.name = QStringLiteral("会员");
        p.when = QDateTime::currentDateTime();
        benchmark::DoNotOptimize(points::postPoints(dm, p).balance);
    }
}
BENCHMARK(BM_PurchasePostingFiveLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    try {
        g_cards = bench::sampleCards(g_path, 1024);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return bench::run(g_path);
}
