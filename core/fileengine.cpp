#include "core/fileengine.h"

#include "core/keysort.h"
#include "core/schema.h"
#include "core/writerturn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace core {

namespace {

// The engine's own handler sleeps in coarse steps, so a writer that just
// missed the lock waits far longer than the other's commit takes. Retry in
// steps of one to four milliseconds, jittered so that waiting programs do
// not wake in step with each other.
int busyHandler(void *limitMs, int attempt)
{
    thread_local QElapsedTimer waited;
    thread_local std::minstd_rand jitter{std::random_device{}()};
    if (attempt == 0)
        waited.start();
    if (waited.elapsed() >= *static_cast<const int *>(limitMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + jitter() % 3000));
    return 1;
}

bool isBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

[[noreturn]] void raise(int rc, const char *message)
{
    if (isBusy(rc))
        throw DbBusy();
    throw DbError(QString::fromUtf8(message ? message : sqlite3_errstr(rc)));
}

[[noreturn]] void raise(sqlite3 *db)
{
    raise(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

void execRaw(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QByteArray text(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        raise(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc, text.constData());
    }
}

qint64 scalarInt(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        raise(db);
    const int rc = sqlite3_step(st);
    const qint64 v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        raise(db);
    return v;
}

struct Stmt {
    sqlite3_stmt *s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

bool onlyBlanks(const char *p)
{
    for (; *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';')
            return false;
    }
    return true;
}

// One statement at a time, as the program's statements are written. False
// when the engine refused it: its error is on `db`.
bool prepareOne(sqlite3 *db, const QByteArray &sql, Stmt &st)
{
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st.s, &tail) != SQLITE_OK)
        return false;
    if (!st.s)
        throw DbError(QStringLiteral("SQL 语句为空"));
    if (tail && !onlyBlanks(tail))
        throw DbError(QStringLiteral("一次只能执行一条 SQL 语句"));
    return true;
}

QByteArray statementColumnNames(sqlite3_stmt *st)
{
    return columnNames(sqlite3_column_count(st), [st](int i) { return sqlite3_column_name(st, i); });
}

// A reader of the file: keyed, with the busy wait, refusing writes; a stop
// interrupts the running statement.
class FileReader final : public ReaderConnection {
public:
    FileReader(const QString &path, int busyWaitMs, void (*applyKey)(sqlite3 *))
        : m_busyWaitMs(busyWaitMs)
    {
        const QByteArray p = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString text = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
            sqlite3_close_v2(m_db);
            throw DbError(text);
        }
        try {
            sqlite3_busy_handler(m_db, &FileReader::busy, this);
            applyKey(m_db);
            execRaw(m_db, "PRAGMA query_only = 1");
        } catch (...) {
            sqlite3_close_v2(m_db);
            throw;
        }
        // Checked every thousand steps of the engine: a stop ends a long scan
        // or a sort's filling at once.
        sqlite3_progress_handler(m_db, 1000, &FileReader::progress, this);
    }
    ~FileReader() override
    {
        endWindow();
        sqlite3_close_v2(m_db);
    }

    FetchWorker prepare(const QByteArray &sql, QByteArray &names) override
    {
        Stmt st;
        if (!prepareOne(m_db, sql, st))
            raise(m_db);
        if (!sqlite3_stmt_readonly(st.s))
            return {};
        names = statementColumnNames(st.s);
        // Finalized with the worker, run or not.
        std::shared_ptr<sqlite3_stmt> stmt(std::exchange(st.s, nullptr), sqlite3_finalize);
        return [stmt, reader = m_db](const FetchHand &hand) {
            FetchOutput out(sqlite3_column_count(stmt.get()), hand);
            int code;
            while ((code = sqlite3_step(stmt.get())) == SQLITE_ROW) {
                out.rows().addRow(stmt.get());
                out.rowDone();
            }
            if (code == SQLITE_DONE) {
                out.finish(FetchEnd::Done);
                return;
            }
            int result = sqlite3_extended_errcode(reader);
            if (result == SQLITE_OK)
                result = code;
            out.finish(isBusy(result) ? FetchEnd::Busy : FetchEnd::Failed, QString::fromUtf8(sqlite3_errmsg(reader)));
        };
    }

    // One statement steps the result: its first rows whole, then keys alone.
    // It runs in a read transaction of its own, so that a row read again by
    // its key later is the row the statement met, and the totals, read in
    // between on the same snapshot, are those of these rows.
    FetchWorker prepareWindowed(const WindowedStatement &w, QByteArray &names, const WindowSink &sink) override
    {
        endWindow();
        // A view, a table without row keys, or a column the statement does
        // not know: read as a whole, where the statement's own error shows.
        Stmt keyed, totals, row;
        if (!prepareOne(m_db, w.keyed, keyed) || !sqlite3_stmt_readonly(keyed.s) || sqlite3_column_count(keyed.s) < 2)
            return {};
        names = statementColumnNames(keyed.s);
        names = names.mid(names.indexOf('\0') + 1); // the key is no column of the result
        if (!prepareOne(m_db, w.row, row) || (w.totals && !prepareOne(m_db, w.totals(names), totals)))
            return {};
        int hold = w.holdRows;
        bool counting = false;
        if (!w.scan.isEmpty() && sortsInMemory(w.keyed)) {
            // The engine's sorter would hold every row it sorts (temporary
            // tables stay in memory here, so as not to put rows on the disk
            // unencrypted): put the keys in order by counting, and read
            // every row by its key.
            Stmt scan;
            if (!prepareOne(m_db, w.scan, scan))
                return {};
            std::swap(keyed.s, scan.s);
            hold = 0;
            counting = true;
        }
        using Shared = std::shared_ptr<sqlite3_stmt>;
        Shared k(std::exchange(keyed.s, nullptr), sqlite3_finalize);
        Shared t(std::exchange(totals.s, nullptr), sqlite3_finalize);
        m_row.reset(std::exchange(row.s, nullptr), sqlite3_finalize);
        execRaw(m_db, "BEGIN");
        m_inWindow = true;
        const int columns = int(std::count(names.cbegin(), names.cend(), '\0'));
        return [this, k, t, hold, columns, sink, counting, ascending = w.ascending](const FetchHand &hand) {
            sqlite3_stmt *st = k.get();
            FetchOutput out(columns, hand);
            std::vector<qint64> keys;
            std::vector<long long> sorted; // by counting
            int code = SQLITE_ROW;
            int rows = 0;
            std::unique_lock lock(m_use);
            while (rows < hold && (code = sqlite3_step(st)) == SQLITE_ROW) {
                out.rows().addRow(st, 1);
                out.rowDone();
                ++rows;
                giveWay(lock);
            }
            if (code == SQLITE_ROW && (code = sqlite3_step(st)) == SQLITE_ROW) {
                // More than the rows kept whole: the totals come from the
                // engine now, the rest of the rows as keys.
                out.handOver();
                if (t) {
                    code = sqlite3_step(t.get());
                    if (code == SQLITE_ROW) {
                        std::vector<double> sums;
                        for (int c = 1; c < sqlite3_column_count(t.get()); ++c)
                            sums.push_back(sqlite3_column_double(t.get(), c));
                        sink.totals(sqlite3_column_int64(t.get(), 0), std::move(sums));
                    }
                    code = code == SQLITE_ROW ? SQLITE_ROW : sqlite3_extended_errcode(m_db);
                    sqlite3_reset(t.get());
                }
                if (counting) {
                    sqlite3_reset(st);
                    code = sortKeysByCounting(m_db, st, ascending, sorted, stopFlag());
                    // The first rows in this order lie anywhere in the file:
                    // read them here, so that the window's first screen
                    // finds their pages in the cache and not on the disk.
                    for (std::size_t i = 0; code == SQLITE_DONE && i < std::min<std::size_t>(sorted.size(), 128); ++i) {
                        sqlite3_bind_int64(m_row.get(), 1, sorted[i]);
                        while (sqlite3_step(m_row.get()) == SQLITE_ROW) {
                        }
                        sqlite3_reset(m_row.get());
                    }
                    if (code != SQLITE_DONE)
                        sorted.clear();
                }
                QElapsedTimer since;
                since.start();
                while (code == SQLITE_ROW) {
                    keys.push_back(sqlite3_column_int64(st, 0));
                    if ((keys.size() & 255) == 0
                        && (keys.size() >= (1u << 16) || since.elapsed() >= FetchOutput::kBlockMs)) {
                        sink.keys(std::move(keys));
                        keys = {};
                        since.restart();
                    }
                    giveWay(lock);
                    code = sqlite3_step(st);
                }
            }
            const int result = code == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(m_db);
            const QString error = result == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_reset(st);
            lock.unlock();
            if (!keys.empty())
                sink.keys(std::move(keys));
            // Handed over after the connection is free, for the window's
            // first page read, in pieces the window takes in a few ms each.
            for (std::size_t at = 0; at < sorted.size(); at += (1u << 20)) {
                const auto from = sorted.begin() + qint64(at);
                sink.keys(std::vector<qint64>(from, from + qint64(std::min<std::size_t>(1u << 20, sorted.size() - at))));
            }
            if (result == SQLITE_OK)
                out.finish(FetchEnd::Done);
            else
                out.finish(isBusy(result) ? FetchEnd::Busy : FetchEnd::Failed, error.isEmpty() ? QStringLiteral("error %1").arg(result) : error);
        };
    }

    bool readRows(const qint64 *keys, std::size_t n, RowEncoder &out) override
    {
        m_wanted.store(true);
        std::lock_guard lock(m_use);
        m_wanted.store(false);
        sqlite3_stmt *st = m_row.get();
        if (!st)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            sqlite3_bind_int64(st, 1, keys[i]);
            const int code = sqlite3_step(st);
            if (code == SQLITE_ROW) {
                out.addRow(st);
            } else if (code == SQLITE_DONE) {
                out.beginRow(); // gone from the snapshot: cannot be, but shown empty
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    out.addNull();
            } else {
                sqlite3_reset(st);
                return false;
            }
            sqlite3_reset(st);
        }
        return true;
    }

    void endWindow() override
    {
        std::lock_guard lock(m_use);
        m_row.reset();
        if (m_inWindow) {
            m_inWindow = false;
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }


private:
    bool sortsInMemory(const QByteArray &sql)
    {
        Stmt plan;
        if (!prepareOne(m_db, "EXPLAIN QUERY PLAN " + sql, plan))
            return false;
        while (sqlite3_step(plan.s) == SQLITE_ROW) {
            // Sorting only the rows of each equal leading value, as they
            // stream from an index, holds few rows at a time.
            const QByteArray detail(reinterpret_cast<const char *>(sqlite3_column_text(plan.s, 3)));
            if (detail.contains("TEMP B-TREE") && !detail.contains("RIGHT PART"))
                return true;
        }
        return false;
    }

    // Between two rows of the fetch: a page read waiting for the connection
    // takes it now (a mutex alone would let the fetch take it straight back).
    void giveWay(std::unique_lock<std::mutex> &lock)
    {
        if (!m_wanted.load(std::memory_order_relaxed))
            return;
        lock.unlock();
        while (m_wanted.load())
            std::this_thread::yield();
        lock.lock();
    }

    static int busy(void *self, int attempt)
    {
        auto *r = static_cast<FileReader *>(self);
        if (r->stopped())
            return 0;
        return busyHandler(&r->m_busyWaitMs, attempt);
    }
    static int progress(void *self)
    {
        return static_cast<FileReader *>(self)->stopped() ? 1 : 0;
    }

    sqlite3 *m_db = nullptr;
    int m_busyWaitMs;
    // The fetch's thread and the query's page reads take turns on the
    // connection (opened without the engine's own locking).
    std::mutex m_use;
    std::shared_ptr<sqlite3_stmt> m_row;
    bool m_inWindow = false;
    std::atomic<bool> m_wanted{false};
};

// The permission bits of the database file, for a copy of it: a backup is
// as open as the database, to the operators' group that shares an installed
// program folder and to no one else, whatever the umask of who made it.
mode_t copyMode(const QByteArray &database)
{
    struct stat st;
    return ::stat(database.constData(), &st) == 0 ? (st.st_mode & 0666) : 0644;
}

// Copies the database through the connection's own file handle. A
// descriptor of the program's own would not do: closing it drops every POSIX
// lock this process holds on the file, the connection's shared lock with
// them, and another program would then take itself for the last user and
// delete the write-ahead log under the open connection.
// `op` picks the file: SQLITE_FCNTL_FILE_POINTER the database,
// SQLITE_FCNTL_JOURNAL_POINTER its write-ahead log.
bool copyThroughHandle(sqlite3 *db, const QByteArray &database, const QByteArray &to,
                       int op = SQLITE_FCNTL_FILE_POINTER)
{
    sqlite3_file *in = nullptr;
    if (sqlite3_file_control(db, "main", op, &in) != SQLITE_OK || !in || !in->pMethods)
        return false;
    sqlite3_int64 size = 0;
    if (in->pMethods->xFileSize(in, &size) != SQLITE_OK)
        return false;
    const mode_t mode = copyMode(database);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0)
        return false;
    bool ok = ::fchmod(out, mode) == 0;
    constexpr int kChunk = 1 << 22;
    std::vector<char> buf(kChunk);
    for (sqlite3_int64 at = 0; ok && at < size;) {
        const int n = int(std::min<sqlite3_int64>(kChunk, size - at));
        ok = in->pMethods->xRead(in, buf.data(), n, at) == SQLITE_OK;
        for (int done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            ok = w > 0;
            done += ok ? int(w) : 0;
        }
        at += n;
    }
    // The copy must be on the disk before it takes the backup's name.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    return ok;
}

qint64 fileSize(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

} // namespace

// The log is folded back into the file by this size, as the engine would.
constexpr int kCheckpointFrames = 1000;

void FileEngine::applyKey(sqlite3 *db)
{
    if (sqlite3_key(db, kDatabasePassword, int(strlen(kDatabasePassword))) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Fixed when the file is made: every open must say the same.
    execRaw(db, "PRAGMA cipher_page_size = 4096");
}

FileEngine::FileEngine(const QString &path, Database::Expect expect, int &busyWaitMs)
    : m_busyWaitMs(busyWaitMs)
{
    if (!QFileInfo(path).isFile())
        throw DbError(QStringLiteral("数据库文件不存在：%1").arg(QDir::toNativeSeparators(path)));
    sqlite3 *db = nullptr;
    const QByteArray p = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DbError(text);
    }
    try {
        // Before anything reads: another program may hold a lock right now.
        sqlite3_busy_handler(db, busyHandler, &m_busyWaitMs);
        applyKey(db);
        // A wrong key or a file that is no database fails on the first read;
        // an empty file (a failed copy) reads as a database without tables.
        // Nothing is written before this check passes.
        if (expect == Database::Expect::MemberTables) {
            QStringList quoted;
            for (const QString &t : tableNames())
                quoted << QStringLiteral("'%1'").arg(t);
            const QByteArray sql = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN (%1)")
                                       .arg(quoted.join(u','))
                                       .toUtf8();
            if (scalarInt(db, sql.constData()) != tableNames().size())
                throw DbError(QStringLiteral("不是会员数据库：%1").arg(QDir::toNativeSeparators(path)));
        } else {
            scalarInt(db, "SELECT count(*) FROM sqlite_master");
        }
        execRaw(db, "PRAGMA journal_mode = WAL");
        execRaw(db, "PRAGMA synchronous = FULL");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_wal_hook(db, walHook, this); // replaces the engine's own checkpoints
    m_db = db;
    m_path = path;
    m_turn = std::make_unique<WriterTurn>(path);
}

FileEngine::~FileEngine()
{
    m_turn.reset();
    sqlite3_close_v2(m_db);
}

int FileEngine::walHook(void *self, sqlite3 *, const char *, int frames)
{
    auto *e = static_cast<FileEngine *>(self);
    e->m_logFrames = frames;
    // Inside a turn the checkpoint waits until the turn has passed on.
    if (!e->m_committing)
        e->checkpointIfDue();
    return SQLITE_OK;
}

void FileEngine::checkpointIfDue()
{
    if (m_logFrames >= kCheckpointFrames) {
        m_logFrames = 0;
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

void FileEngine::fail(const QString &context) const
{
    if (isBusy(sqlite3_extended_errcode(m_db)))
        throw DbBusy();
    QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
    if (!context.isEmpty())
        text = context + QStringLiteral("\n") + text;
    throw DbError(text);
}

void FileEngine::run(const QByteArray &sql, StatementResult *result)
{
    Stmt st;
    if (!prepareOne(m_db, sql, st))
        fail({});
    RowEncoder enc(sqlite3_column_count(st.s));
    if (result)
        result->names = statementColumnNames(st.s);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (!result)
            continue;
        enc.addRow(st.s);
        if (enc.bytes() >= kBlockBytes)
            result->rows.append(enc.take());
    }
    if (rc != SQLITE_DONE)
        fail({});
    if (result)
        result->rows.append(enc.take());
}

namespace {

class FileWrite final : public PreparedWrite {
public:
    FileWrite(sqlite3 *db, const QByteArray &sql)
        : m_db(db)
    {
        if (!prepareOne(db, sql, m_st))
            raise(db);
        if (sqlite3_stmt_readonly(m_st.s))
            throw DbError(QStringLiteral("只读语句不能作为写入语句准备"));
        // $n is a named value to the engine: find each one's place once.
        for (int n = 1;; ++n) {
            const int at = sqlite3_bind_parameter_index(m_st.s, QByteArray("$" + QByteArray::number(n)).constData());
            if (at == 0)
                break;
            m_places.push_back(at);
        }
        if (int(m_places.size()) != sqlite3_bind_parameter_count(m_st.s))
            throw DbError(QStringLiteral("写入语句的值须依次写作 $1、$2 ……"));
    }

    void run(const std::vector<WriteValue> &values) override
    {
        if (values.size() < m_places.size())
            throw DbError(QStringLiteral("语句的第%1个值没有给出").arg(values.size() + 1));
        sqlite3_reset(m_st.s);
        for (std::size_t i = 0; i < m_places.size(); ++i) {
            const WriteValue &v = values[i];
            const int at = m_places[i];
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::monostate>(v)) {
                rc = sqlite3_bind_null(m_st.s, at);
            } else if (const qint64 *whole = std::get_if<qint64>(&v)) {
                rc = sqlite3_bind_int64(m_st.s, at, *whole);
            } else if (const double *real = std::get_if<double>(&v)) {
                rc = sqlite3_bind_double(m_st.s, at, *real);
            } else {
                const QString &text = std::get<QString>(v);
                if (text.contains(QChar(0)))
                    throw DbError(QStringLiteral("文字中含有空字符（NUL），不能保存"));
                const QByteArray utf8 = text.toUtf8();
                rc = sqlite3_bind_text(m_st.s, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK)
                raise(m_db);
        }
        if (sqlite3_step(m_st.s) != SQLITE_DONE) {
            // The error stays on the statement until it is reset.
            const int code = sqlite3_extended_errcode(m_db);
            const QByteArray text = sqlite3_errmsg(m_db);
            sqlite3_reset(m_st.s);
            raise(code, text.constData());
        }
    }

private:
    sqlite3 *m_db;
    Stmt m_st;
    std::vector<int> m_places;
};

} // namespace

std::unique_ptr<PreparedWrite> FileEngine::prepareWrite(const QByteArray &sql)
{
    return std::make_unique<FileWrite>(m_db, sql);
}

void FileEngine::exec(const QByteArray &sql)
{
    execRaw(m_db, sql.constData());
}

int FileEngine::changes()
{
    return sqlite3_changes(m_db);
}

void FileEngine::begin()
{
    if (m_turn && !m_turn->take(m_busyWaitMs))
        throw DbBusy();
    try {
        execRaw(m_db, "BEGIN IMMEDIATE");
    } catch (...) {
        if (m_turn)
            m_turn->release();
        throw;
    }
}

void FileEngine::commit()
{
    m_committing = true;
    try {
        execRaw(m_db, "COMMIT");
    } catch (...) {
        m_committing = false;
        throw; // still open: the caller rolls back, which passes the turn on
    }
    m_committing = false;
    if (m_turn)
        m_turn->release();
    checkpointIfDue();
}

void FileEngine::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (m_turn)
        m_turn->release();
}

bool FileEngine::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

std::unique_ptr<ReaderConnection> FileEngine::openReader() const
{
    return std::make_unique<FileReader>(m_path, m_busyWaitMs, &FileEngine::applyKey);
}

QString FileEngine::integrityProblem()
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(m_db, "PRAGMA integrity_check", -1, &st, nullptr);
    QString result;
    // A page the key does not decrypt fails the step: that is a problem too.
    if (st && sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return result == QLatin1String("ok") ? QString() : QStringLiteral("integrity check: ") + result;
}

// Kept in the file's header, where no table of the program can clash with it.
int FileEngine::schemaVersion()
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK)
        fail({});
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(st, sqlite3_finalize);
    if (sqlite3_step(st) != SQLITE_ROW)
        fail({});
    return sqlite3_column_int(st, 0);
}

void FileEngine::setSchemaVersion(int version)
{
    exec("PRAGMA user_version = " + QByteArray::number(version));
}

bool FileEngine::copyFileUnderWriteLock(const QString &temp)
{
    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray log = file + "-wal";
    const QByteArray to = QFile::encodeName(temp);
    // Fold the log into the file and empty it. A reader's snapshot (a long
    // list still arriving, another program) keeps it from finishing: then
    // the log is copied along rather than waited for.
    const int wait = m_busyWaitMs;
    m_busyWaitMs = 0;
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    m_busyWaitMs = wait;
    begin(); // no writer can add to the log now
    {
        struct Release {
            FileEngine *e;
            ~Release() { e->rollback(); }
        } release{this};
        // The log is empty and stays so: the file alone is the database.
        if (fileSize(log) == 0)
            return copyThroughHandle(m_db, file, to);
        // The file and its log as they stand, both frozen while the turn is held.
        if (!copyThroughHandle(m_db, file, to) || !copyThroughHandle(m_db, file, to + "-wal", SQLITE_FCNTL_JOURNAL_POINTER))
            return false;
    }
    // The copy folds its own log in, with nobody else reading it, and
    // becomes one self-contained file.
    sqlite3 *copy = nullptr;
    bool ok = sqlite3_open_v2(to.constData(), &copy, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    try {
        if (ok)
            applyKey(copy);
    } catch (const DbError &) {
        ok = false;
    }
    ok = ok && sqlite3_exec(copy, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_wal_checkpoint_v2(copy, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK
        && sqlite3_exec(copy, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(copy);
    QFile::remove(temp + QStringLiteral("-wal"));
    QFile::remove(temp + QStringLiteral("-shm"));
    return ok;
}

void FileEngine::backupTo(const QString &target)
{
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    bool copied = false;
    try {
        copied = copyFileUnderWriteLock(temp);
    } catch (const DbBusy &) {
        copied = false;
    }
    if (!copied) {
        QFile::remove(temp);
        backupThroughEngine(target);
        return;
    }
    // rename() replaces an older file of that name in one step.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(target)));
    }
}

void FileEngine::backupThroughEngine(const QString &target)
{
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    sqlite3 *dest = nullptr;
    const QByteArray t = QFile::encodeName(temp);
    // The engine would make the file 0644 less the umask: made here first,
    // with the database's permissions (an empty file is an empty database).
    const mode_t mode = copyMode(QFile::encodeName(m_path));
    if (const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); fd >= 0) {
        ::fchmod(fd, mode);
        ::close(fd);
    }
    int rc = sqlite3_open_v2(t.constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QString error;
    if (rc == SQLITE_OK) {
        try {
            applyKey(dest);
        } catch (const DbError &e) {
            error = e.text();
        }
        if (error.isEmpty()) {
            sqlite3_backup *b = sqlite3_backup_init(dest, "main", m_db, "main");
            if (!b) {
                error = QString::fromUtf8(sqlite3_errmsg(dest));
            } else {
                rc = sqlite3_backup_step(b, -1);
                sqlite3_backup_finish(b);
                if (rc != SQLITE_DONE)
                    error = QString::fromUtf8(sqlite3_errstr(rc));
            }
        }
        if (error.isEmpty()) {
            // A backup is one self-contained file: fold the log back in.
            char *err = nullptr;
            if (sqlite3_exec(dest, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err) != SQLITE_OK)
                error = QString::fromUtf8(err ? err : "journal_mode");
            sqlite3_free(err);
        }
    } else {
        error = QString::fromUtf8(dest ? sqlite3_errmsg(dest) : sqlite3_errstr(rc));
    }
    if (sqlite3_close(dest) != SQLITE_OK && error.isEmpty())
        error = QStringLiteral("close failed");
    if (error.isEmpty()) {
        // rename() replaces an older file of that name in one step.
        if (std::rename(t.constData(), QFile::encodeName(target).constData()) != 0)
            error = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(target));
    }
    if (!error.isEmpty()) {
        QFile::remove(temp);
        throw DbError(error);
    }
}

void FileEngine::createEmpty(const QString &path)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    const QByteArray p = QFile::encodeName(path);
    if (sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : "open failed");
        sqlite3_close(db);
        throw DbError(text);
    }
    try {
        applyKey(db);
        execRaw(db, "PRAGMA journal_mode = WAL");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

} // namespace core
