#pragma once

#include "core/database.h"
#include "core/engine.h"
#include "core/serverconfig.h"

#include <QStringList>
#include <list>
#include <vector>

namespace core {

// The server's text of a failed result (or of the connection).
QString serverMessage(const pg_result *r, const pg_conn *c);
// A failed statement on `c`: the connection lost, or the statement refused.
ServerError serverFailure(const pg_result *r, const pg_conn *c);
// A refusal meaning the writers' turn or a lock did not come in time.
bool isBusyResult(const pg_result *r);
// A statement that only reads (its first word: select, with, show).
bool isReadStatement(const QByteArray &sql);

// The program's database on a PostgreSQL server shared by several counters,
// through libpq.
//
// Every write transaction takes one advisory lock first, so writers take
// turns as they do on the file: whatever a transaction reads and checks
// stays so until it commits, and a ledger number it takes is the next one.
// A write statement run outside a transaction takes the turn for itself.
// Readers never wait.
//
// Round trips are what a posting waits for, so statements travel in
// batches (libpq's pipeline mode): begin() sends the turn together with the
// reads announced ahead; inside a transaction a write whose result nobody
// asks for waits in a queue and goes with the next statement whose result is
// needed (a read, changes(), commit()); a write of its own goes with its
// BEGIN, turn and COMMIT. The first statement of a batch that fails is what
// is thrown, as if the statements had gone one by one. Outside a
// transaction, reads sent ahead are shared with a read-only connection of
// their own, so that the server runs them two at a time.
class ServerEngine final : public Engine {
public:
    // Connects; with MemberTables the database must hold the program's
    // tables. Throws DbError with the server's text.
    ServerEngine(const ServerConfig &config, Database::Expect expect, int &busyWaitMs);
    ~ServerEngine() override;

    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    void run(const QByteArray &sql, StatementResult *result) override;
    void exec(const QByteArray &sql) override;
    int changes() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    bool canReadApart(const QByteArray &sql) const override { return isReadStatement(sql); }
    bool keepsReadsAhead() const override { return true; }
    quint64 announceReads(const std::vector<QByteArray> &sql) override;
    void forgetReads(quint64 handle) override;
    std::unique_ptr<ReaderConnection> openReader() const override;
    void backupTo(const QString &target) override { dump(target); }
    QString integrityProblem() override;
    int schemaVersion() override;
    void setSchemaVersion(int version) override;
    [[noreturn]] void fail(const QString &context) const override;

    // One statement and its result; a write outside a transaction runs in a
    // turn of its own.
    ServerResult runStatement(const QByteArray &sql);
    // A dump in pg_dump's custom format, written beside the target first;
    // and its restore, all or nothing. Both need the server's client tools
    // on this machine: without them a DbError says so.
    void dump(const QString &target) const;
    void restoreFrom(const QString &dump);
    // The tables a dump holds; empty when the file is no dump.
    static QStringList dumpTables(const QString &dump);
    pg_conn *handle() const { return m_pg; }

private:
    // A read announced ahead: waiting to be sent, then kept until a run of
    // the same text takes it.
    struct Ahead {
        QByteArray sql;
        int owners = 0;
        bool kept = false;
        bool taken = false;
        ServerResult result;
    };
    using AheadList = std::list<Ahead>;

    ServerResult send(const QByteArray &sql, bool oneStatement, bool safeToRepeat);
    // `closed`: the server is known to have closed it, whatever libpq thinks.
    void ensureConnection(bool closed = false);
    // The queued writes, `tail`, then (unless the tail ends the transaction)
    // the reads announced and not yet sent, in one round trip; the results
    // of `tail`. Throws the first failure among them.
    enum class Batch { Plain, BeginsTransaction, EndsTransaction };
    std::vector<ServerResult> sendBatch(const std::vector<QByteArray> &tail, Batch kind);
    std::vector<ServerResult> pipeline(const std::vector<QByteArray> &statements);
    // A second connection, read-only, for reads sent ahead outside a
    // transaction; null when the server would not have it.
    pg_conn *asideConnection();
    void flush();
    void queue(const QByteArray &sql);
    bool hasWaitingReads() const;
    AheadList::iterator findAhead(const QByteArray &sql, bool kept);
    // Kept results that a write to `table` (empty: to any table) may have
    // made stale are sent again with the next batch.
    void dropKept(const QByteArray &table = {});
    void rollBackOnServer();

    pg_conn *m_pg = nullptr;
    pg_conn *m_aside = nullptr;
    bool m_asideRefused = false;
    ServerConfig m_config;
    int &m_busyWaitMs;
    int m_changes = 0;
    // Between begin() and the end of the transaction.
    bool m_open = false;
    std::vector<QByteArray> m_queued;
    AheadList m_ahead;
    std::vector<std::pair<quint64, std::vector<AheadList::iterator>>> m_announced;
};

} // namespace core
