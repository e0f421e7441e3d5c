#pragma once

#include "core/serverconfig.h"
#include "core/sqldialect.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

struct sqlite3;
struct pg_conn;
struct pg_result;

namespace core {

class Engine;
class FileEngine;
class ServerEngine;
class ReaderConnection;
class PreparedWrite;
struct StatementResult;

// Every engine failure, carrying the engine's own text.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message);
    QString text() const { return QString::fromUtf8(what()); }
};

// A check inside an action refused it (a redemption above the stored
// balance, say): shown like the window's other refusals, caption "提示" and
// the error icon, with everything of the action rolled back.
class Refusal : public std::runtime_error {
public:
    explicit Refusal(const QString &message);
    QString text() const { return QString::fromUtf8(what()); }
};

// The write lock stayed with another program past the wait: nothing of the
// statement (or of its transaction, which the caller rolls back) was written.
class DbBusy : public DbError {
public:
    DbBusy();
};

// A failure on the server: every box it causes first says what happened to
// the operator's action and what to do, then gives the server's own text.
enum class ServerFailure {
    Lost,         // the connection is gone; nothing of the action was kept
    LostAtCommit, // gone while the commit was on its way: it may have been kept
    Refused,      // the server refused a statement; nothing was kept
};
class ServerError : public DbError {
public:
    ServerError(ServerFailure kind, const QString &detail);
    ServerFailure kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    static QString sentence(ServerFailure kind);

private:
    ServerFailure m_kind;
    QString m_detail;
};

// The database password, compiled in and not configurable.
inline constexpr const char *kDatabasePassword = "quillborneverts";

// A server's result, cleared when it goes.
class ServerResult {
public:
    explicit ServerResult(pg_result *r = nullptr) : m_r(r) {}
    ~ServerResult();
    ServerResult(ServerResult &&o) noexcept : m_r(std::exchange(o.m_r, nullptr)) {}
    ServerResult &operator=(ServerResult &&o) noexcept;
    pg_result *get() const { return m_r; }

private:
    pg_result *m_r;
};

// One connection to the program's database: an encrypted file, or a
// database on a PostgreSQL server shared by several counters, each an
// Engine (core/fileengine.h, core/serverengine.h) this class forwards to.
// Statements given here are in the engine's own dialect; Query translates
// the program's own statements first.
//
// Writers take turns on either: whatever a write transaction reads and
// checks stays so until it commits. Readers never wait for writers.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing file (never creates one), keys it and checks that
    // the key fits and the member tables are there; a file that fails is
    // never written to. Throws DbError when the file is missing or unreadable.
    enum class Expect { MemberTables, AnyKeyedFile };
    void open(const QString &path, Expect expect = Expect::MemberTables);
    // Connects to a database on a server; with MemberTables it must hold
    // the program's tables. Throws DbError with the server's text.
    void openServer(const ServerConfig &config, Expect expect = Expect::MemberTables);
    // open() or openServer() on a thread of their own, while the caller goes
    // on (the keyed open is a good part of the program's start);
    // finishOpening() waits for it and takes the connection, or throws what
    // the opening threw. Nothing else may use this object in between.
    void beginOpening(const QString &path, Expect expect = Expect::MemberTables);
    void beginOpeningServer(const ServerConfig &config, Expect expect = Expect::MemberTables);
    bool isOpening() const { return m_opening.valid(); }
    void finishOpening();
    void close();
    bool isOpen() const { return m_engine != nullptr; }
    bool isServer() const { return serverEngine() != nullptr; }
    const ServerConfig &serverConfig() const { return m_server; }
    // The file, or the server's description (never its password).
    QString path() const { return m_path; }
    // The dialect statements given here are in.
    SqlDialect dialect() const;
    // Rows the last insert, update or delete on this connection changed:
    // a statement meant for one row that met none changed nothing.
    int changes() const;
    // The engine's own connection, for tools, tests and benchmarks; null
    // on the other engine.
    sqlite3 *handle() const;
    pg_conn *serverHandle() const;

    // Runs one statement on the server and returns its result; a write
    // outside a transaction runs in a turn of its own. Throws DbError, or
    // DbBusy when the writers' turn did not come within the busy wait.
    ServerResult runOnServer(const QByteArray &sql);

    // Runs one statement; with `result`, its column names and rows go
    // there. Throws DbError, or DbBusy when a lock or the writers' turn did
    // not come within the busy wait.
    void run(const QByteArray &sql, StatementResult *result);

    // Reads announced ahead (see ReadAhead), in the engine's dialect; on
    // the file nothing is kept and nothing is sent ahead.
    bool keepsReadsAhead() const;
    quint64 announceReads(const std::vector<QByteArray> &sql);
    void forgetReads(quint64 handle);

    // A reader of the open database (see ReaderConnection). Throws DbError.
    std::unique_ptr<ReaderConnection> openReader() const;
    // False when `sql` is known to need the program's connection without
    // preparing it on a reader.
    bool canReadApart(const QByteArray &sql) const;
    // `f` runs once, when the connection next closes (a reconnect included)
    // and before it does: whoever reads the file through connections of
    // their own stops and lets go of it, so that none reads a file a restore
    // replaces. Returns an id for removeOnClose().
    int onClose(std::function<void()> f);
    void removeOnClose(int id);

    // Runs one or more statements without result rows.
    void exec(const QString &sql);
    // A write run many times with other values (see PreparedWrite), in the
    // engine's dialect; dropped before the connection closes. Throws DbError.
    std::unique_ptr<PreparedWrite> prepareWrite(const QByteArray &sql);

    // How long a statement waits in all for a lock another program holds.
    void setBusyWait(int milliseconds) { m_busyWaitMs = milliseconds; }
    int busyWait() const { return m_busyWaitMs; }

    void begin(); // takes the write lock at once, in turn with other programs
    void commit();
    void rollback();
    bool inTransaction() const;

    // A consistent copy of the open database into `target`: of a file, a
    // file keyed the same way; of a server, a dump (see dumpServerTo()).
    // Written beside the target first, so a failure leaves an older file of
    // that name as it was. A file's log is checkpointed into it and the file
    // copied while the write lock is held; only when other writers keep the
    // log busy does it fall back to the engine's page-by-page copy.
    void backupTo(const QString &target);
    // The page-by-page copy through the engine (decrypts and re-encrypts).
    void backupThroughEngine(const QString &target);
    // Empty when the engine finds the stored data sound, else what it found
    // wrong. A file is read page by page; a server has nothing to check.
    QString integrityProblem();
    // See Engine::schemaVersion(); the version is set in a transaction.
    int schemaVersion();
    void setSchemaVersion(int version);

    // On the server: a dump in pg_dump's custom format, written beside the
    // target first; and its restore, all or nothing. Both need the server's
    // client tools on this machine: without them a DbError says so.
    void dumpServerTo(const QString &target) const;
    void restoreServerFrom(const QString &dump);
    // The tables a dump holds; empty when the file is no dump.
    static QStringList dumpTables(const QString &dump);

    // Creates a new empty keyed file (build tool and tests only).
    static void createEmpty(const QString &path);

    [[noreturn]] void fail(const QString &context = {}) const;

private:
    Engine &engine() const; // throws when not connected
    FileEngine *fileEngine() const;
    ServerEngine *serverEngine() const;

    std::unique_ptr<Engine> m_engine;
    std::future<std::unique_ptr<Engine>> m_opening;
    QString m_openingPath;
    ServerConfig m_openingServer;
    QString m_path;
    ServerConfig m_server;
    // The engines wait this long; they keep a reference to it.
    int m_busyWaitMs = 8000;
    std::vector<std::pair<int, std::function<void()>>> m_onClose;
    int m_lastOnCloseId = 0;
};

// Begin in the constructor, commit() explicitly, roll back in the destructor
// when not committed.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace core
