#pragma once

#include "core/database.h"
#include "core/engine.h"

#include <memory>

struct sqlite3;

namespace core {

class WriterTurn;

// The program's database in one encrypted file (SQLCipher), shared with the
// other programs on the machine through the engine's own locks, in the
// order WriterTurn keeps.
class FileEngine final : public Engine {
public:
    // Opens an existing file (never creates one), keys it and checks that
    // the key fits and, with MemberTables, that the member tables are there;
    // a file that fails is never written to.
    FileEngine(const QString &path, Database::Expect expect, int &busyWaitMs);
    ~FileEngine() override;

    SqlDialect dialect() const override { return SqlDialect::Sqlite; }
    void run(const QByteArray &sql, StatementResult *result) override;
    void exec(const QByteArray &sql) override;
    int changes() override;
    // Prepared once, its values bound for each run.
    std::unique_ptr<PreparedWrite> prepareWrite(const QByteArray &sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    std::unique_ptr<ReaderConnection> openReader() const override;
    // The log is checkpointed into the file and the file copied while the
    // write lock is held; only when other writers keep the log busy does it
    // fall back to backupThroughEngine().
    void backupTo(const QString &target) override;
    QString integrityProblem() override;
    int schemaVersion() override;
    void setSchemaVersion(int version) override;
    [[noreturn]] void fail(const QString &context) const override;

    // The page-by-page copy through the engine (decrypts and re-encrypts).
    void backupThroughEngine(const QString &target);
    sqlite3 *handle() const { return m_db; }

    // A new empty keyed file.
    static void createEmpty(const QString &path);

private:
    static void applyKey(sqlite3 *db);
    static int walHook(void *self, sqlite3 *db, const char *name, int frames);
    void checkpointIfDue();
    bool copyFileUnderWriteLock(const QString &temp);

    sqlite3 *m_db = nullptr;
    QString m_path;
    int &m_busyWaitMs;
    std::unique_ptr<WriterTurn> m_turn;
    int m_logFrames = 0;
    bool m_committing = false;
};

} // namespace core
