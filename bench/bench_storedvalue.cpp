// Stored value beside the points, on the demo database with a stored-value
// ledger of BENCH_STORED_VALUE_ROWS rows (1,000,000 unless set) spread over a
// year:
// - a top-up (its two rows, the balance, the receipt's bytes, the commit)
//   against the five-line purchase posting, alternating on one copy of the
//   file, and on a server database when the PG* variables name a server;
// - the member card panel's lookup with the balance against the lookup
//   without it;
// - the day's summary (the day by kind, every card's balance, the whole
//   ledger's sum).
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/serverconfig.h"
#include "core/serverschema.h"
#include "core/tdm1.h"
#include "members/memberlookup.h"
#include "points/posting.h"
#include "printing/receipt.h"
#include "storedvalue/storedvalue.h"
#include "tests/core/concurrency/workers.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

#include <sqlcipher/sqlite3.h>

namespace {

using Clock = std::chrono::steady_clock;

QString g_path; // the demo file with its stored-value ledger
std::vector<QString> g_cards;

const QString &cardAt(size_t i)
{
    return g_cards[i & (g_cards.size() - 1)];
}

qint64 envNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

void execOrThrow(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "?");
        sqlite3_free(error);
        throw core::DbError(message);
    }
}

// The demo file with `rows` stored-value rows, made once beside it: groups
// of four rows per card (充值 1000, 赠送 100, two 消费 of 200), cards in turn,
// the dates rising over the last 365 days; every balance the sum of its
// card's rows. The 余额 column of each row is left at 0: nothing measured
// here reads it.
QString prepareStoredValue(const QString &demo, qint64 rows)
{
    const QFileInfo info(demo);
    const QString path = info.absolutePath() + QStringLiteral("/%1-sv%2.db").arg(info.completeBaseName()).arg(rows);
    if (QFile::exists(path))
        return path;
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(demo, part))
        throw core::DbError(QStringLiteral("cannot copy %1").arg(demo));
    std::fprintf(stderr, "adding %lld stored-value rows to %s ...\n", rows, qPrintable(part));
    {
        core::Database db;
        db.open(part);
        if (db.schemaVersion() < 1)
            throw core::DbError(QStringLiteral("the demo file has no stored-value tables"));
        sqlite3 *h = db.handle();
        execOrThrow(h, QStringLiteral("BEGIN"));
        execOrThrow(h, QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1), "
            "m(c) AS (SELECT count(*) FROM 会员卡信息) "
            "INSERT INTO 储值流水(编号,会员卡号,会员姓名,类别,金额,余额,支付方式,日期,时间,操作员,备注,积分单号) "
            "SELECT substr('0000000000' || (i + 1), -10), k.会员卡号, k.会员姓名, "
            "CASE i % 4 WHEN 0 THEN '充值' WHEN 1 THEN '赠送' ELSE '消费' END, "
            "CASE i % 4 WHEN 0 THEN 100000 WHEN 1 THEN 10000 ELSE -20000 END, 0, "
            "CASE i % 4 WHEN 0 THEN '现金' WHEN 1 THEN '' ELSE '储值支付' END, "
            "date('now', '-' || ((%1 - 1 - i) * 365 / %1) || ' days'), '10:00:00', '0001', '', '' "
            "FROM n, m JOIN 会员卡信息 k ON k.rowid = 1 + ((i / 4) % m.c)").arg(rows));
        execOrThrow(h, QStringLiteral("INSERT INTO 储值余额(会员卡号, 余额) SELECT 会员卡号, sum(金额) FROM 储值流水 "
                                      "GROUP BY 会员卡号"));
        execOrThrow(h, QStringLiteral("COMMIT"));
        execOrThrow(h, QStringLiteral("ANALYZE"));
    }
    if (!QFile::rename(part, path))
        throw core::DbError(QStringLiteral("cannot rename %1").arg(part));
    return path;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

template <typename F>
double timeUs(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// One purchase of five lines and one top-up of 1000 with 100 bonus in turn,
// each in its own transaction with its commit, each going first every other
// time; the medians and their ratio.
void topUpAgainstPosting(benchmark::State &state, core::TDM1 &dm, const std::vector<QString> &cards)
{
    points::PointPosting p;
    p.points = QStringLiteral("12.35");
    p.discount = QStringLiteral("90");
    p.operatorNumber = QStringLiteral("0001");
    for (int i = 0; i < 5; ++i)
        p.lines << points::SaleLine{QStringLiteral("洗发水"), QStringLiteral("瓶"), QStringLiteral("1"), QStringLiteral("45")};
    std::vector<double> posting, topUp;
    size_t i = 0;
    auto postOnce = [&](const QString &card) {
        p.card = card;
        p.name = QStringLiteral("会员");
        p.when = QDateTime::currentDateTime();
        return timeUs([&] { benchmark::DoNotOptimize(points::postPoints(dm, p).balance); });
    };
    auto topUpOnce = [&](const QString &card) {
        return timeUs([&] {
            const storedvalue::TopUp t{card, QStringLiteral("会员"), 100000, 10000, QStringLiteral("现金"), {}};
            const storedvalue::Stamp s{QStringLiteral("0001"), QDateTime::currentDateTime()};
            // As the top-up window runs it: its first reads go with the turn.
            const core::ReadAhead ahead(dm.ADOConnection1, storedvalue::topUpReads(t));
            core::Transaction tx(dm.ADOConnection1);
            const storedvalue::Posted posted = storedvalue::topUpSteps(dm, t, s);
            tx.commit();
            printing::TopUpReceipt r;
            r.storeName = QStringLiteral("青禾理发店");
            r.cardNumber = t.card;
            r.memberName = t.name;
            r.amount = storedvalue::formatFen(t.amount);
            r.bonus = storedvalue::formatFen(t.bonus);
            r.before = storedvalue::formatFen(posted.before);
            r.after = storedvalue::formatFen(posted.after);
            r.method = t.method;
            r.when = s.when;
            r.operatorNumber = s.operatorNumber;
            benchmark::DoNotOptimize(printing::topUpReceiptBytes(r).size());
        });
    };
    for (auto _ : state) {
        const QString &card = cards[i % cards.size()];
        double a, b;
        if (i & 1) {
            a = postOnce(card);
            b = topUpOnce(card);
        } else {
            b = topUpOnce(card);
            a = postOnce(card);
        }
        if (i >= 8) { // the first few warm the caches
            posting.push_back(a);
            topUp.push_back(b);
        }
        ++i;
    }
    const double mp = median(posting), mt = median(topUp);
    state.counters["posting_median_ms"] = benchmark::Counter(mp / 1000);
    state.counters["topup_median_ms"] = benchmark::Counter(mt / 1000);
    state.counters["topup_vs_posting"] = benchmark::Counter(mp > 0 ? mt / mp : 0);
}

void BM_TopUpVsPostingFile(benchmark::State &state)
{
    const QString copy = bench::scratchCopy(g_path); // postings change the database
    if (copy.isEmpty()) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    core::TDM1 dm;
    dm.connectTo(copy);
    topUpAgainstPosting(state, dm, g_cards);
}
BENCHMARK(BM_TopUpVsPostingFile)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TopUpVsPostingServer(benchmark::State &state)
{
    bool named = false;
    for (const char *v : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE"})
        named = named || !qEnvironmentVariableIsEmpty(v);
    if (!named) {
        state.SkipWithError("no PostgreSQL server named (PGHOST, PGPORT, PGDATABASE, PGUSER are unset)");
        return;
    }
    const QString name = QStringLiteral("memberdesk_bench_sv_%1").arg(QCoreApplication::applicationPid());
    try {
        const core::ServerConfig config = concurrency::freshServerDatabase(name);
        core::TDM1 dm;
        dm.connectToServer(config);
        std::vector<QString> cards;
        core::TDM1::select(dm.ADOall, QStringLiteral("select 会员卡号 from 会员卡信息"));
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
            cards.push_back(dm.ADOall.asString(QStringLiteral("会员卡号")));
        if (cards.empty())
            throw core::DbError(QStringLiteral("no members on the server database"));
        topUpAgainstPosting(state, dm, cards);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
    concurrency::dropServerDatabase(name);
}
BENCHMARK(BM_TopUpVsPostingServer)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);

// The member card panel's lookup (the point windows' steps) with and
// without reading the balance, in turn.
void BM_PanelLookupWithBalance(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_path);
    const members::LookupSteps steps{.replacedCheck = true, .statistics = true, .discount = true};
    for (size_t i = 0; i < g_cards.size(); ++i) {
        members::lookUpCard(dm, cardAt(i), steps);
    }
    auto without = [&](const QString &card) {
        return timeUs([&] { benchmark::DoNotOptimize(members::lookUpCard(dm, card, steps).discount.constData()); });
    };
    members::LookupSteps withBalance = steps;
    withBalance.balance = true; // as the panel asks when it shows the balance
    auto with = [&](const QString &card) {
        return timeUs([&] { benchmark::DoNotOptimize(members::lookUpCard(dm, card, withBalance).balanceFen); });
    };
    std::vector<double> a, b;
    size_t i = 0;
    for (auto _ : state) {
        const QString &card = cardAt(i);
        if (i & 1) {
            a.push_back(without(card));
            b.push_back(with(card));
        } else {
            b.push_back(with(card));
            a.push_back(without(card));
        }
        ++i;
    }
    const double ma = median(a), mb = median(b);
    state.counters["lookup_median_us"] = benchmark::Counter(ma);
    state.counters["with_balance_median_us"] = benchmark::Counter(mb);
    state.counters["with_vs_without"] = benchmark::Counter(ma > 0 ? mb / ma : 0);
}
BENCHMARK(BM_PanelLookupWithBalance)->Iterations(4000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The day's summary of the ledger's last day, on the whole ledger.
void BM_DaySummary(benchmark::State &state)
{
    core::TDM1 dm;
    dm.connectTo(g_path);
    const QDate today = QDate::currentDate();
    storedvalue::DaySummary d;
    for (auto _ : state) {
        d = storedvalue::daySummary(dm, today);
        benchmark::DoNotOptimize(d.outstanding);
    }
    qint64 dayRows = 0;
    for (const storedvalue::KindTotal &k : d.kinds)
        dayRows += k.count;
    state.counters["day_rows"] = benchmark::Counter(double(dayRows));
    state.counters["books_add_up"] = benchmark::Counter(d.outstanding == d.ledgerTotal ? 1 : 0);
}
BENCHMARK(BM_DaySummary)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString demo;
    if (!bench::start(&argc, argv, &demo))
        return 1;
    try {
        const qint64 rows = envNumber("BENCH_STORED_VALUE_ROWS", 1000000);
        g_path = prepareStoredValue(demo, rows);
        g_cards = bench::sampleCards(g_path, 1024);
        benchmark::AddCustomContext("stored-value rows", std::to_string(rows));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return bench::run(g_path);
}
