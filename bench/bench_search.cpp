// The member name search of the search panel: the very statement the panel
// runs through TDM1 (a LIKE '%text%' on 会员姓名), against the same statement
// straight through the C API, which shows how much of the time is the scan
// and how much building the result. Run on the demo database with its
// narrow name index and on a copy without it, for a common surname, a full
// name and a text no member has; "rows" is what each text returns. The
// *InList variants add what the window does with the rows: the member list
// bound to the query resets and repaints (offscreen).
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/sqldialect.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "widgets/picklist.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sqlcipher/sqlite3.h>

namespace {

const QString kIndex = QStringLiteral("ix_会员卡信息_姓名");

struct SearchText {
    std::string label;
    QString text;
};

// As MemberPanel::search builds it for the name box.
QString searchSql(const QString &text)
{
    return QStringLiteral("select 会员卡号,会员姓名,手机 from 会员卡信息 where 会员姓名 like ") + core::q(u'%' + text + u'%');
}

// The engine alone: every row stepped and every column read as text, nothing kept.
qint64 searchDirect(sqlite3 *db, const QByteArray &sql, qint64 *bytes)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    qint64 rows = 0, sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < 3; ++i) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, i));
            sum += sqlite3_column_bytes(st, i);
        }
        ++rows;
    }
    sqlite3_finalize(st);
    *bytes = sum;
    return rows;
}

void printPlan(sqlite3 *db, const char *which, const QString &sql)
{
    const QByteArray text = (QStringLiteral("EXPLAIN QUERY PLAN ") + core::translateAccessSql(sql)).toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    std::fprintf(stderr, "plan %s: %s\n", which, text.constData() + 19);
    while (sqlite3_step(st) == SQLITE_ROW)
        std::fprintf(stderr, "    %s\n", reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
}

bool hasIndex(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray sql = (QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name=") + core::q(kIndex)).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

void BM_NameSearchDirect(benchmark::State &state, const QString &path, const QString &text)
{
    core::Database db;
    db.open(path);
    const QByteArray sql = core::translateAccessSql(searchSql(text)).toUtf8();
    qint64 rows = 0, bytes = 0;
    searchDirect(db.handle(), sql, &bytes); // warm page cache
    for (auto _ : state)
        rows = searchDirect(db.handle(), sql, &bytes);
    state.counters["rows"] = double(rows);
}

void BM_NameSearchTDM1(benchmark::State &state, const QString &path, const QString &text)
{
    core::TDM1 dm;
    dm.connectTo(path);
    const QString sql = searchSql(text);
    core::TDM1::select(dm.ADOQuery7, sql);
    for (auto _ : state) {
        core::TDM1::select(dm.ADOQuery7, sql);
        benchmark::DoNotOptimize(dm.ADOQuery7.recordCount());
    }
    state.counters["rows"] = dm.ADOQuery7.recordCount();
}

// The statement and then the member list the panel shows: the grid bound to
// the query resets and paints its first screen.
void BM_NameSearchInList(benchmark::State &state, const QString &path, const QString &text)
{
    core::TDM1 dm;
    dm.connectTo(path);
    QWidget window;
    window.resize(420, 600);
    auto *list = new ui::PickList(QStringLiteral("请双击选中的会员"), "DBGridEh1", "BitBtn3", &dm.ADOQuery7, &window);
    list->setGeometry(0, 0, 420, 600);
    window.show();
    list->show();
    const QString sql = searchSql(text);
    auto once = [&] {
        core::TDM1::select(dm.ADOQuery7, sql);
        list->present();
        list->grid()->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    once();
    for (auto _ : state)
        once();
    state.counters["rows"] = dm.ADOQuery7.recordCount();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString path, bare;
    if (!bench::start(&argc, argv, &path))
        return 1;
    std::unique_ptr<QTemporaryDir> copyDir;
    std::vector<SearchText> texts;
    try {
        core::Database db;
        db.open(path);
        if (!hasIndex(db.handle()))
            std::fprintf(stderr, "bench_search: %s has no %s (made before it was added?)\n", qPrintable(path),
                         qPrintable(kIndex));
        // A full name that exists: the first three-character one, which few share.
        QString fullName;
        {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db.handle(),
                               "SELECT 会员姓名 FROM 会员卡信息 WHERE length(会员姓名)=3 "
                               "AND substr(会员姓名,1,2) NOT IN ('欧阳','司马','诸葛') ORDER BY rowid LIMIT 1",
                               -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW)
                fullName = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
        }
        texts = {{"surname", QStringLiteral("王")}, {"fullname", fullName}, {"nohit", QStringLiteral("查无此人")}};
        printPlan(db.handle(), "with index", searchSql(texts[0].text));
        db.close();

        // The same data without the name index, on a copy beside the original.
        copyDir = std::make_unique<QTemporaryDir>(QFileInfo(path).absolutePath() + QStringLiteral("/search-XXXXXX"));
        bare = copyDir->filePath(QStringLiteral("noindex.db"));
        if (!QFile::copy(path, bare))
            throw core::DbError(QStringLiteral("cannot copy %1").arg(path));
        core::Database copy;
        copy.open(bare);
        copy.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(kIndex));
        printPlan(copy.handle(), "without index", searchSql(texts[0].text));
        copy.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        copy.close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    for (const SearchText &t : texts) {
        for (const auto &[suffix, file] : {std::pair{"index", path}, std::pair{"noindex", bare}}) {
            const std::string tail = "/" + t.label + "/" + suffix;
            benchmark::RegisterBenchmark(("BM_NameSearchDirect" + tail).c_str(), BM_NameSearchDirect, file, t.text)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_NameSearchTDM1" + tail).c_str(), BM_NameSearchTDM1, file, t.text)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("BM_NameSearchInList/" + t.label + "/index").c_str(), BM_NameSearchInList, path,
                                     t.text)
            ->Unit(benchmark::kMillisecond);
        benchmark::AddCustomContext("text " + t.label, t.text.toStdString());
    }
    return bench::run(path);
}
