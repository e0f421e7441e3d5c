#include "core/database.h"

#include "core/schema.h"
#include "core/writerturn.h"

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace core {

DbError::DbError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

Refusal::Refusal(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

DbBusy::DbBusy()
    : DbError(QStringLiteral("数据库正忙（另一台电脑正在保存数据），本次操作没有保存，请稍后重试！"))
{
}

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

[[noreturn]] void raise(sqlite3 *db, int rc, const char *message)
{
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        throw DbBusy();
    throw DbError(QString::fromUtf8(message ? message : sqlite3_errstr(rc)));
    (void)db;
}

void execRaw(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QByteArray text(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        raise(db, sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc, text.constData());
    }
}

qint64 scalarInt(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        raise(db, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    const int rc = sqlite3_step(st);
    const qint64 v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        raise(db, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    return v;
}

} // namespace

// The log is folded back into the file by this size, as the engine would.
constexpr int kCheckpointFrames = 1000;

Database::Database() = default;

Database::~Database()
{
    close();
}

int Database::walHook(void *self, sqlite3 *, const char *, int frames)
{
    auto *d = static_cast<Database *>(self);
    d->m_logFrames = frames;
    // Inside a turn the checkpoint waits until the turn has passed on.
    if (!d->m_committing)
        d->checkpointIfDue();
    return SQLITE_OK;
}

void Database::checkpointIfDue()
{
    if (m_db && m_logFrames >= kCheckpointFrames) {
        m_logFrames = 0;
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

void Database::applyKey(sqlite3 *db)
{
    if (sqlite3_key(db, kDatabasePassword, int(strlen(kDatabasePassword))) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)));
    // Fixed when the file is made: every open must say the same.
    execRaw(db, "PRAGMA cipher_page_size = 4096");
}

void Database::open(const QString &path, Expect expect)
{
    close();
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
        if (expect == Expect::MemberTables) {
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

void Database::close()
{
    // Listeners may register again for the next connection.
    const auto listeners = std::exchange(m_onClose, {});
    for (const auto &l : listeners)
        l.second();
    m_turn.reset();
    if (m_pg) {
        PQfinish(m_pg);
        m_pg = nullptr;
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

int Database::onClose(std::function<void()> f)
{
    m_onClose.emplace_back(++m_lastOnCloseId, std::move(f));
    return m_lastOnCloseId;
}

void Database::removeOnClose(int id)
{
    std::erase_if(m_onClose, [id](const auto &l) { return l.first == id; });
}

ReaderConnection::~ReaderConnection()
{
    sqlite3_close_v2(m_db);
    if (m_cancel)
        PQfreeCancel(m_cancel);
    if (m_pg)
        PQfinish(m_pg);
}

void ReaderConnection::stop()
{
    m_stop.store(true, std::memory_order_relaxed);
    // The server ignores a cancel that reaches it between statements.
    if (m_cancel) {
        char error[256];
        PQcancel(m_cancel, error, sizeof error);
    }
}

int ReaderConnection::busy(void *self, int attempt)
{
    auto *r = static_cast<ReaderConnection *>(self);
    if (r->m_stop.load(std::memory_order_relaxed))
        return 0;
    return busyHandler(&r->m_busyWaitMs, attempt);
}

int ReaderConnection::progress(void *self)
{
    return static_cast<ReaderConnection *>(self)->m_stop.load(std::memory_order_relaxed) ? 1 : 0;
}

std::unique_ptr<ReaderConnection> Database::openReader() const
{
    if (m_pg)
        return openServerReader();
    if (!m_db)
        throw DbError(QStringLiteral("数据库未连接"));
    std::unique_ptr<ReaderConnection> r(new ReaderConnection);
    r->m_busyWaitMs = m_busyWaitMs;
    const QByteArray p = QFile::encodeName(m_path);
    const int rc = sqlite3_open_v2(p.constData(), &r->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(r->m_db ? sqlite3_errmsg(r->m_db) : sqlite3_errstr(rc)));
    sqlite3_busy_handler(r->m_db, &ReaderConnection::busy, r.get());
    applyKey(r->m_db);
    execRaw(r->m_db, "PRAGMA query_only = 1");
    // Checked every thousand steps of the engine: a stop ends a long scan
    // or a sort's filling at once.
    sqlite3_progress_handler(r->m_db, 1000, &ReaderConnection::progress, r.get());
    return r;
}

void Database::fail(const QString &context) const
{
    if (m_db) {
        const int rc = sqlite3_extended_errcode(m_db) & 0xff;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw DbBusy();
    }
    QString text = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
        : m_pg          ? QString::fromUtf8(PQerrorMessage(m_pg)).trimmed()
                        : QStringLiteral("数据库未连接");
    if (!context.isEmpty())
        text = context + QStringLiteral("\n") + text;
    throw DbError(text);
}

int Database::changes() const
{
    if (m_pg)
        return m_serverChanges;
    return m_db ? sqlite3_changes(m_db) : 0;
}

void Database::exec(const QString &sql)
{
    if (m_pg) {
        serverExec(sql.toUtf8(), false, false);
        return;
    }
    if (!m_db)
        fail();
    execRaw(m_db, sql.toUtf8().constData());
}

void Database::begin()
{
    if (m_pg) {
        beginOnServer();
        return;
    }
    if (!m_db)
        fail();
    if (m_turn && !m_turn->take(m_busyWaitMs))
        throw DbBusy();
    try {
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
        if (m_turn)
            m_turn->release();
        throw;
    }
}

void Database::commit()
{
    if (m_pg) {
        commitOnServer();
        return;
    }
    m_committing = true;
    try {
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        m_committing = false;
        throw; // still open: the caller rolls back, which passes the turn on
    }
    m_committing = false;
    if (m_turn)
        m_turn->release();
    checkpointIfDue();
}

void Database::rollback()
{
    if (m_pg) {
        if (PQstatus(m_pg) == CONNECTION_OK && PQtransactionStatus(m_pg) != PQTRANS_IDLE)
            PQclear(PQexec(m_pg, "ROLLBACK"));
        return;
    }
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (m_turn)
        m_turn->release();
}

bool Database::inTransaction() const
{
    if (m_pg)
        return PQtransactionStatus(m_pg) == PQTRANS_INTRANS || PQtransactionStatus(m_pg) == PQTRANS_INERROR
            || PQtransactionStatus(m_pg) == PQTRANS_ACTIVE;
    return m_db && !sqlite3_get_autocommit(m_db);
}

namespace {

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
bool copyThroughHandle(sqlite3 *db, const QByteArray &database, const QByteArray &to)
{
    sqlite3_file *in = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &in) != SQLITE_OK || !in || !in->pMethods)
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

bool Database::copyFileUnderWriteLock(const QString &temp)
{
    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray log = file + "-wal";
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Fold the log into the file and empty it; a reader or writer of
        // another program may keep it from finishing: then try again.
        // A reader's old snapshot may hold it: wait briefly, not the full time.
        const int wait = m_busyWaitMs;
        m_busyWaitMs = std::min(wait, 200);
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        m_busyWaitMs = wait;
        Transaction lock(*this); // no writer can add to the log now
        if (fileSize(log) != 0)
            continue;
        // The log is empty and stays so: the file alone is the database.
        return copyThroughHandle(m_db, file, QFile::encodeName(temp));
    }
    return false;
}

void Database::backupTo(const QString &target)
{
    if (m_pg) {
        if (inTransaction())
            throw DbError(QStringLiteral("事务未结束，不能备份"));
        dumpServerTo(target);
        return;
    }
    if (!m_db)
        fail();
    if (inTransaction())
        throw DbError(QStringLiteral("事务未结束，不能备份"));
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

void Database::backupThroughEngine(const QString &target)
{
    if (!m_db)
        fail();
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

void Database::createEmpty(const QString &path)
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

Transaction::Transaction(Database &db)
    : m_db(db)
{
    m_db.begin();
}

Transaction::~Transaction()
{
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace core
