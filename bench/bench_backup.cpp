// The exit backup of the demo database: Database::backupTo (checkpoint, then
// the file copied under the write lock and synced) against a plain copy of
// the same file, with and without fsync, and the engine's page-by-page
// backup for reference. Every variant writes a new file in BENCH_DATA_DIR;
// the previous one is removed and the file system synced outside the timing,
// so no variant pays for another's writes. The source stays in the page
// cache, as it is when the program exits.
#include "bench/benchdata.h"
#include "core/database.h"
#include "core/query.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include <sqlcipher/sqlite3.h>

namespace {

QString g_path;
std::unique_ptr<QTemporaryDir> g_dir;

enum class Copy { Range, ReadWrite };

bool plainCopy(const QByteArray &from, const QByteArray &to, Copy how, bool sync)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    if (ok && how == Copy::Range) {
        ssize_t n;
        while ((n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) {
        }
        ok = n == 0;
    } else if (ok) {
        static std::vector<char> buf(1 << 20);
        ssize_t r;
        while (ok && (r = ::read(in, buf.data(), buf.size())) > 0)
            ok = ::write(out, buf.data(), size_t(r)) == r;
        ok = ok && r == 0;
    }
    if (ok && sync)
        ok = ::fsync(out) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    if (in >= 0)
        ::close(in);
    return ok;
}

// Outside the timing: the last copy gone and its pages on the disk.
void settle(const QString &target)
{
    QFile::remove(target);
    const int fd = ::open(QFile::encodeName(g_dir->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The backup opens keyed as a member database and passes the engine's check.
QString verify(const QString &target)
{
    try {
        core::Database db;
        db.open(target);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db.handle(), "PRAGMA integrity_check", -1, &st, nullptr);
        QString result;
        if (sqlite3_step(st) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return result == QLatin1String("ok") ? QString() : QStringLiteral("integrity_check: ") + result;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

template <typename Fn>
void runBackups(benchmark::State &state, const QString &name, bool check, Fn &&backup)
{
    const QString target = g_dir->filePath(name);
    for (auto _ : state) {
        state.PauseTiming();
        settle(target);
        state.ResumeTiming();
        if (!backup(target)) {
            state.SkipWithError("backup failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(target).size());
    // Once per variant: repetitions copy the same file the same way.
    static QSet<QString> checked;
    if (check && !checked.contains(name)) {
        checked.insert(name);
        const QString error = verify(target);
        if (!error.isEmpty())
            state.SkipWithError(error.toStdString().c_str());
        else
            state.SetLabel("opens keyed, integrity ok");
    }
    settle(target);
}

void BM_BackupTo(benchmark::State &state)
{
    core::Database db;
    db.open(g_path);
    runBackups(state, QStringLiteral("backupto.mdb"), true, [&](const QString &target) {
        db.backupTo(target);
        return true;
    });
}

// The backup while the ledger's "显示全部" is still arriving on a reader of
// its own, after a posting left the log not empty: the log cannot be folded
// in then, and goes along with the file. On a copy of the demo database.
void BM_BackupToWhileAListFetches(benchmark::State &state)
{
    const QString copy = bench::scratchCopy(g_path);
    if (copy.isEmpty()) {
        state.SkipWithError("cannot copy the database");
        return;
    }
    core::Database db;
    db.open(copy);
    runBackups(state, QStringLiteral("whilefetching.mdb"), true, [&](const QString &target) {
        state.PauseTiming();
        db.exec(QStringLiteral("INSERT INTO \"兑换项目\" (\"兑换项目\",\"兑换积分\") VALUES ('毛巾',30)"));
        core::Query list(db, QStringLiteral("ADOQuery8"), QStringLiteral("select * from 流水记录"));
        list.setFetchInBackground(true);
        list.open();
        const bool fetching = !list.isComplete();
        state.ResumeTiming();
        db.backupTo(target);
        state.PauseTiming();
        list.close();
        state.ResumeTiming();
        if (!fetching)
            state.SetLabel("the list had arrived before the backup");
        return true;
    });
}

void BM_BackupThroughEngine(benchmark::State &state)
{
    core::Database db;
    db.open(g_path);
    // Reference only, and checking a million members takes minutes: unchecked.
    runBackups(state, QStringLiteral("engine.mdb"), false, [&](const QString &target) {
        db.backupThroughEngine(target);
        return true;
    });
}

void BM_PlainCopy(benchmark::State &state, Copy how, bool sync)
{
    const QByteArray from = QFile::encodeName(g_path);
    runBackups(state, QStringLiteral("plain.mdb"), false, [&](const QString &target) {
        return plainCopy(from, QFile::encodeName(target), how, sync);
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::start(&argc, argv, &g_path))
        return 1;
    // Beside the database: the same disk, never a memory file system.
    g_dir = std::make_unique<QTemporaryDir>(QFileInfo(g_path).absolutePath() + QStringLiteral("/backup-XXXXXX"));
    // Wall time: most of a backup is waiting for the disk.
    auto add = [](benchmark::internal::Benchmark *b, int iterations) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
    };
    add(benchmark::RegisterBenchmark("BM_BackupTo", BM_BackupTo), 5);
    add(benchmark::RegisterBenchmark("BM_BackupToWhileAListFetches", BM_BackupToWhileAListFetches), 5);
    add(benchmark::RegisterBenchmark("BM_PlainCopy/copy_file_range/fsync", BM_PlainCopy, Copy::Range, true), 5);
    add(benchmark::RegisterBenchmark("BM_PlainCopy/read_write/fsync", BM_PlainCopy, Copy::ReadWrite, true), 5);
    add(benchmark::RegisterBenchmark("BM_PlainCopy/copy_file_range/nosync", BM_PlainCopy, Copy::Range, false), 5);
    add(benchmark::RegisterBenchmark("BM_PlainCopy/read_write/nosync", BM_PlainCopy, Copy::ReadWrite, false), 5);
    add(benchmark::RegisterBenchmark("BM_BackupThroughEngine", BM_BackupThroughEngine), 2);
    const int status = bench::run(g_path);
    g_dir.reset();
    return status;
}
