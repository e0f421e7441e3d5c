#pragma once

#include "core/database.h"
#include "core/engine.h"
#include "core/serverconfig.h"

#include <QStringList>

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
class ServerEngine final : public Engine {
public:
    // Connects; with MemberTables the database must hold the program's
    // tables. Throws DbError with the server's text.
    ServerEngine(const ServerConfig &config, Database::Expect expect, int &busyWaitMs);
    ~ServerEngine() override;

    SqlDialect dialect() const override { return SqlDialect::Postgres; }
    void run(const QByteArray &sql, StatementResult *result) override;
    void exec(const QByteArray &sql) override;
    int changes() const override { return m_changes; }
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    bool canReadApart(const QByteArray &sql) const override { return isReadStatement(sql); }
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
    ServerResult send(const QByteArray &sql, bool oneStatement, bool safeToRepeat);
    void ensureConnection();

    pg_conn *m_pg = nullptr;
    ServerConfig m_config;
    int &m_busyWaitMs;
    int m_changes = 0;
};

} // namespace core
