/*
 * Implements Database as the owner of one Engine, either a FileEngine for an encrypted file or a
 * ServerEngine for a server. Most calls forward through engine(), which throws when nothing is
 * open. Opening can run on a std::async thread: beginOpening stores a future together with the
 * path or server to adopt, and finishOpening takes the engine only once it was built. close()
 * first waits out a pending opening, then runs the onClose listeners, then drops the engine, and
 * every open path calls close() first. Transaction pairs begin with an explicit commit and rolls
 * back from its destructor otherwise.
 */
#include "core/database.h"

#include "core/fileengine.h"
#include "core/serverengine.h"

namespace core {

DbError::DbError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

Refusal::Refusal(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// The fixed text tells the operator that nothing was saved and to retry later.
DbBusy::DbBusy()
    : DbError(QStringLiteral("数据库正忙（另一台电脑正在保存数据），本次操作没有保存，请稍后重试！"))
{
}

Database::Database() = default;

Database::~Database()
{
    close();
}

void Database::open(const QString &path, Expect expect)
{
    close();
    // m_busyWaitMs is passed as a reference the engine keeps, so a later setBusyWait still reaches
    // it.
    m_engine = std::make_unique<FileEngine>(path, expect, m_busyWaitMs);
    // The path is recorded only after the engine was built without throwing.
    m_path = path;
}

void Database::openServer(const ServerConfig &config, Expect expect)
{
    close();
    m_engine = std::make_unique<ServerEngine>(config, expect, m_busyWaitMs);
    m_server = config;
    // The server's description stands as the path, so path() names the server.
    m_path = config.describe();
}

void Database::beginOpening(const QString &path, Expect expect)
{
    close();
    m_openingPath = path;
    // Clears any server left from an earlier opening, so a file opening adopts an empty config.
    m_openingServer = {};
    // Captured by reference so the engine built on the other thread refers to this object's field;
    // this Database must outlive the opening.
    int &busyWait = m_busyWaitMs;
    m_opening = std::async(std::launch::async, [path, expect, &busyWait]() -> std::unique_ptr<Engine> {
        return std::make_unique<FileEngine>(path, expect, busyWait);
    });
}

void Database::beginOpeningServer(const ServerConfig &config, Expect expect)
{
    close();
    m_openingServer = config;
    m_openingPath = config.describe();
    int &busyWait = m_busyWaitMs;
    m_opening = std::async(std::launch::async, [config, expect, &busyWait]() -> std::unique_ptr<Engine> {
        return std::make_unique<ServerEngine>(config, expect, busyWait);
    });
}

void Database::finishOpening()
{
    if (!m_opening.valid())
        return;
    // get() can be called only once; afterwards the future is invalid, so isOpening() turns false
    // and a second call returns at once. If it throws, the engine, server and path are left unset.
    std::unique_ptr<Engine> engine = m_opening.get(); // throws what the opening threw
    m_engine = std::move(engine);
    m_server = m_openingServer;
    m_path = m_openingPath;
}

void Database::close()
{
    if (m_opening.valid()) {
        // An opening still under way ends first; its failure does not matter now.
        try {
            // Waiting here keeps the thread from finishing its work after the engine below has
            // been reset.
            m_opening.get();
        } catch (...) {
        }
    }
    // Listeners may register again for the next connection.
    const auto listeners = std::exchange(m_onClose, {});
    for (const auto &l : listeners)
        l.second();
    m_engine.reset();
}

int Database::onClose(std::function<void()> f)
{
    // Ids start at 1 and only grow, so 0 never names a listener.
    m_onClose.emplace_back(++m_lastOnCloseId, std::move(f));
    return m_lastOnCloseId;
}

void Database::removeOnClose(int id)
{
    // An unknown id, or one already run by close(), removes nothing.
    std::erase_if(m_onClose, [id](const auto &l) { return l.first == id; });
}

Engine &Database::engine() const
{
    if (!m_engine)
        fail();
    return *m_engine;
}

// The engine-specific tools below are the only places that ask which
// engine is open: the rest goes through Engine.
FileEngine *Database::fileEngine() const
{
    // Null both when nothing is open and when the other engine is open.
    return dynamic_cast<FileEngine *>(m_engine.get());
}

ServerEngine *Database::serverEngine() const
{
    return dynamic_cast<ServerEngine *>(m_engine.get());
}

sqlite3 *Database::handle() const
{
    const FileEngine *f = fileEngine();
    return f ? f->handle() : nullptr;
}

pg_conn *Database::serverHandle() const
{
    const ServerEngine *s = serverEngine();
    return s ? s->handle() : nullptr;
}

void Database::fail(const QString &context) const
{
    // With an engine open, the engine's own fail is given the context first.
    if (m_engine)
        m_engine->fail(context);
    QString text = QStringLiteral("数据库未连接");
    // Without an engine, the context, if any, goes on the line above the "not connected" text.
    if (!context.isEmpty())
        text = context + QStringLiteral("\n") + text;
    throw DbError(text);
}

SqlDialect Database::dialect() const
{
    // With nothing open these report the Sqlite dialect and zero changes instead of throwing.
    return m_engine ? m_engine->dialect() : SqlDialect::Sqlite;
}

int Database::changes() const
{
    return m_engine ? m_engine->changes() : 0;
}

void Database::run(const QByteArray &sql, StatementResult *result)
{
    engine().run(sql, result);
}

void Database::exec(const QString &sql)
{
    engine().exec(sql.toUtf8());
}

std::unique_ptr<PreparedWrite> Database::prepareWrite(const QByteArray &sql)
{
    return engine().prepareWrite(sql);
}

bool Database::keepsReadsAhead() const
{
    return m_engine && m_engine->keepsReadsAhead();
}

quint64 Database::announceReads(const std::vector<QByteArray> &sql)
{
    return m_engine ? m_engine->announceReads(sql) : 0;
}

void Database::forgetReads(quint64 handle)
{
    // A zero handle, as announceReads returns without an engine, is ignored.
    if (m_engine && handle)
        m_engine->forgetReads(handle);
}

std::unique_ptr<ReaderConnection> Database::openReader() const
{
    return engine().openReader();
}

bool Database::canReadApart(const QByteArray &sql) const
{
    return engine().canReadApart(sql);
}

void Database::begin()
{
    engine().begin();
}

void Database::commit()
{
    engine().commit();
}

void Database::rollback()
{
    // Does nothing without an engine, so a Transaction destroyed after close() does not throw.
    if (m_engine)
        m_engine->rollback();
}

bool Database::inTransaction() const
{
    return m_engine && m_engine->inTransaction();
}

void Database::backupTo(const QString &target)
{
    Engine &e = engine();
    // Refused before any copying starts.
    if (e.inTransaction())
        throw DbError(QStringLiteral("事务未结束，不能备份"));
    e.backupTo(target);
}

void Database::backupThroughEngine(const QString &target)
{
    FileEngine *f = fileEngine();
    // Only the file engine can do this; on a server, or with nothing open, fail() throws.
    if (!f)
        fail();
    f->backupThroughEngine(target);
}

QString Database::integrityProblem()
{
    return engine().integrityProblem();
}

int Database::schemaVersion()
{
    return engine().schemaVersion();
}

void Database::setSchemaVersion(int version)
{
    engine().setSchemaVersion(version);
}

ServerResult Database::runOnServer(const QByteArray &sql)
{
    ServerEngine *s = serverEngine();
    if (!s)
        fail();
    return s->runStatement(sql);
}

void Database::dumpServerTo(const QString &target) const
{
    const ServerEngine *s = serverEngine();
    if (!s)
        fail();
    s->dump(target);
}

void Database::restoreServerFrom(const QString &dump)
{
    ServerEngine *s = serverEngine();
    if (!s)
        fail();
    s->restoreFrom(dump);
}

QStringList Database::dumpTables(const QString &dump)
{
    // Static: reading a dump file needs no open connection.
    return ServerEngine::dumpTables(dump);
}

void Database::createEmpty(const QString &path)
{
    FileEngine::createEmpty(path);
}

Transaction::Transaction(Database &db)
    : m_db(db)
{
    // If begin throws, the object never exists, so its destructor will not roll back.
    m_db.begin();
}

Transaction::~Transaction()
{
    // If commit threw, m_done stays false and the destructor rolls back.
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace core
