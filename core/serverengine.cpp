#include "core/serverengine.h"

#include "core/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

namespace core {

namespace {

// Every write transaction of every counter takes this lock first: writers
// take turns as on the file, readers never wait.
constexpr const char *kWritersTurn = "SELECT pg_advisory_xact_lock(7710501)";

// Queued writes go out at the latest at this many, so that a long run of
// them (an import) is not held in memory whole.
constexpr std::size_t kMostQueued = 256;

bool closedWhileIdle(PGconn *c);

// Messages stay out of stderr; the program shows the errors itself.
void silenceNotices(PGconn *c)
{
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
}

// How a server column's cells are kept: as the file's engine would give them.
CellType serverCellType(Oid type)
{
    switch (type) {
    case 16: // bool
    case 20: // int8
    case 21: // int2
    case 23: // int4
    case 26: // oid
        return CellType::Integer;
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return CellType::Real;
    default:
        return CellType::Text;
    }
}

std::vector<CellType> serverCellTypes(const PGresult *r)
{
    std::vector<CellType> types(PQnfields(r));
    for (int c = 0; c < int(types.size()); ++c)
        types[c] = serverCellType(PQftype(r, c));
    return types;
}

QByteArray serverColumnNames(const PGresult *r)
{
    return columnNames(PQnfields(r), [r](int i) { return PQfname(r, i); });
}

void encodeServerRow(RowEncoder &enc, const PGresult *r, int row, const std::vector<CellType> &types)
{
    enc.beginRow();
    for (int c = 0; c < int(types.size()); ++c) {
        if (PQgetisnull(r, row, c)) {
            enc.addNull();
            continue;
        }
        const char *v = PQgetvalue(r, row, c);
        switch (types[c]) {
        case CellType::Integer:
            // Yes/no as the file keeps it: -1 and 0.
            enc.addInteger(*v == 't' ? -1 : *v == 'f' ? 0 : std::strtoll(v, nullptr, 10));
            break;
        case CellType::Real:
            enc.addReal(std::strtod(v, nullptr));
            break;
        default:
            enc.addText(v, std::size_t(PQgetlength(r, row, c)));
            break;
        }
    }
}

void encodeServerRows(const PGresult *r, RowStore &rows)
{
    const std::vector<CellType> types = serverCellTypes(r);
    RowEncoder enc(int(types.size()));
    const int count = PQntuples(r);
    for (int row = 0; row < count; ++row) {
        encodeServerRow(enc, r, row, types);
        if (enc.bytes() >= kBlockBytes)
            rows.append(enc.take());
    }
    rows.append(enc.take());
}

// A connection of its own, for reads only; a stop cancels the running
// statement on the server.
class ServerReader final : public ReaderConnection {
public:
    explicit ServerReader(const ServerConfig &config)
    {
        m_pg = PQconnectdb(config.connectionString().constData());
        if (PQstatus(m_pg) != CONNECTION_OK) {
            const QString text = QString::fromUtf8(PQerrorMessage(m_pg)).trimmed();
            PQfinish(m_pg);
            throw ServerError(ServerFailure::Lost, text);
        }
        silenceNotices(m_pg);
        // A reader never writes, whatever it is given.
        PQclear(PQexec(m_pg, "SET default_transaction_read_only = on"));
        m_cancel = PQgetCancel(m_pg);
    }
    ~ServerReader() override
    {
        if (m_cancel)
            PQfreeCancel(m_cancel);
        PQfinish(m_pg);
    }

    void stop() override
    {
        ReaderConnection::stop();
        // The server ignores a cancel that reaches it between statements.
        if (m_cancel) {
            char error[256];
            PQcancel(m_cancel, error, sizeof error);
        }
    }

    // The statement is prepared and described here; the worker runs it a
    // row at a time.
    FetchWorker prepare(const QByteArray &sql, QByteArray &names) override
    {
        if (!isReadStatement(sql))
            return {};
        PGconn *c = m_pg;
        const auto check = [c](const ServerResult &r) {
            if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
                if (isBusyResult(r.get()))
                    throw DbBusy();
                throw serverFailure(r.get(), c);
            }
        };
        check(ServerResult(PQprepare(c, "", sql.constData(), 0, nullptr)));
        const ServerResult described(PQdescribePrepared(c, ""));
        check(described);
        names = serverColumnNames(described.get());
        const std::vector<CellType> types = serverCellTypes(described.get());
        return [c, types](const FetchHand &hand) {
            FetchOutput out(int(types.size()), hand);
            FetchEnd end = FetchEnd::Done;
            QString error;
            if (!PQsendQueryPrepared(c, "", 0, nullptr, nullptr, nullptr, 0)) {
                end = FetchEnd::Failed;
                error = serverFailure(nullptr, c).text();
            } else {
                PQsetSingleRowMode(c);
                // Every result is taken, so that the connection is free again.
                while (PGresult *r = PQgetResult(c)) {
                    const ExecStatusType st = PQresultStatus(r);
                    if (st == PGRES_SINGLE_TUPLE) {
                        encodeServerRow(out.rows(), r, 0, types);
                        out.rowDone();
                    } else if (st != PGRES_TUPLES_OK && end == FetchEnd::Done) {
                        end = isBusyResult(r) ? FetchEnd::Busy : FetchEnd::Failed;
                        error = serverFailure(r, c).text();
                    }
                    PQclear(r);
                }
            }
            out.finish(end, error);
        };
    }

private:
    PGconn *m_pg = nullptr;
    PGcancel *m_cancel = nullptr;
};

} // namespace

bool isReadStatement(const QByteArray &sql)
{
    qsizetype i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n' || sql[i] == '('))
        ++i;
    const QByteArray word = sql.mid(i, 6).toLower();
    return word == "select" || sql.mid(i, 4).toLower() == "with" || sql.mid(i, 4).toLower() == "show";
}

QString serverMessage(const pg_result *r, const pg_conn *c)
{
    QString text = QString::fromUtf8(r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (text.isEmpty())
        text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
    if (text.isEmpty() && c)
        text = QString::fromUtf8(PQerrorMessage(c));
    return text.trimmed();
}

ServerError::ServerError(ServerFailure kind, const QString &detail)
    : DbError(detail.isEmpty() ? sentence(kind) : sentence(kind) + QStringLiteral("\n\n") + detail)
    , m_kind(kind)
    , m_detail(detail)
{
}

QString ServerError::sentence(ServerFailure kind)
{
    switch (kind) {
    case ServerFailure::Lost:
        return QStringLiteral("与数据库服务器的连接中断，本次操作没有保存，请检查网络或服务器后重试！");
    case ServerFailure::LostAtCommit:
        return QStringLiteral("与数据库服务器的连接在保存时中断，无法确认本次操作是否已经保存！"
                              "请检查网络或服务器，查看记录后再决定是否重新操作！");
    case ServerFailure::Refused:
        break;
    }
    return QStringLiteral("数据库服务器拒绝了本次操作，本次操作没有保存！请检查输入的内容后重试，如仍不成功请与管理员联系。");
}

ServerError serverFailure(const pg_result *r, const pg_conn *c)
{
    const bool lost = c && PQstatus(c) != CONNECTION_OK;
    return ServerError(lost ? ServerFailure::Lost : ServerFailure::Refused, serverMessage(r, c));
}

bool isBusyResult(const pg_result *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return false;
    const QByteArray s(state);
    // lock_not_available (the wait ran out), serialization failure, deadlock.
    return s == "55P03" || s == "40001" || s == "40P01";
}

ServerResult::~ServerResult()
{
    PQclear(m_r);
}

ServerResult &ServerResult::operator=(ServerResult &&o) noexcept
{
    if (this != &o) {
        PQclear(m_r);
        m_r = std::exchange(o.m_r, nullptr);
    }
    return *this;
}

ServerEngine::ServerEngine(const ServerConfig &config, Database::Expect expect, int &busyWaitMs)
    : m_config(config)
    , m_busyWaitMs(busyWaitMs)
{
    PGconn *c = PQconnectdb(config.connectionString().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString text = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(text.isEmpty() ? QStringLiteral("无法连接到服务器 %1").arg(config.describe()) : text);
    }
    m_pg = c;
    try {
        silenceNotices(c);
        exec("SET client_min_messages = warning");
        if (expect == Database::Expect::MemberTables) {
            QStringList quoted;
            for (const QString &t : tableNames())
                quoted << QStringLiteral("'%1'").arg(t);
            const QByteArray sql = QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                                  "current_schema() AND table_name IN (%1)")
                                       .arg(quoted.join(u','))
                                       .toUtf8();
            ServerResult r = send(sql, true, false);
            if (QByteArray(PQgetvalue(r.get(), 0, 0)).toInt() != tableNames().size())
                throw DbError(QStringLiteral("不是会员数据库：%1").arg(config.describe()));
        }
    } catch (...) {
        PQfinish(m_pg);
        throw;
    }
}

ServerEngine::~ServerEngine()
{
    if (m_aside)
        PQfinish(m_aside);
    PQfinish(m_pg);
}

std::unique_ptr<ReaderConnection> ServerEngine::openReader() const
{
    return std::make_unique<ServerReader>(m_config);
}

void ServerEngine::fail(const QString &context) const
{
    QString text = QString::fromUtf8(PQerrorMessage(m_pg)).trimmed();
    if (!context.isEmpty())
        text = context + QStringLiteral("\n") + text;
    throw DbError(text);
}

void ServerEngine::ensureConnection(bool closed)
{
    if (!closed && PQstatus(m_pg) == CONNECTION_OK)
        return;
    // The server restarted or the network dropped: one new try, outside any
    // transaction (whatever one held is gone with the old connection).
    PQreset(m_pg);
    if (PQstatus(m_pg) != CONNECTION_OK)
        throw ServerError(ServerFailure::Lost, QString::fromUtf8(PQerrorMessage(m_pg)).trimmed());
    silenceNotices(m_pg);
}

ServerResult ServerEngine::send(const QByteArray &sql, bool oneStatement, bool safeToRepeat)
{
    ensureConnection();
    if (safeToRepeat && PQtransactionStatus(m_pg) == PQTRANS_IDLE) {
        // A connection the server or the network dropped while the program
        // sat idle shows only at the next statement: a read, or the start
        // of a transaction, is sent once more on a new connection.
        try {
            return send(sql, oneStatement, false);
        } catch (const DbError &) {
            if (PQstatus(m_pg) == CONNECTION_OK)
                throw;
        }
        ensureConnection();
    }
    // The extended protocol takes exactly one statement; the simple one
    // (for scripts of several) none with rows to keep.
    ServerResult r(oneStatement ? PQexecParams(m_pg, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                                : PQexec(m_pg, sql.constData()));
    const ExecStatusType st = r.get() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY)
        return r;
    if (isBusyResult(r.get()))
        throw DbBusy();
    throw serverFailure(r.get(), m_pg);
}

namespace {

// A batch on its way: how many of its statements went, and whether the sync
// that closes it did.
struct Sent {
    std::size_t statements = 0;
    bool synced = false;
};

// Every statement goes out before any result is read: one round trip for
// the lot. One sync for them all: after a failure the server skips the rest
// up to it, as the statements after a failed one would not have run either.
Sent sendPipeline(PGconn *c, const std::vector<QByteArray> &statements)
{
    Sent sent;
    if (!PQenterPipelineMode(c))
        return sent;
    while (sent.statements < statements.size()
           && PQsendQueryParams(c, statements[sent.statements].constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        ++sent.statements;
    sent.synced = PQpipelineSync(c) == 1;
    return sent;
}

// The results of a batch sent, in order; null where none came. False when
// the connection is left unusable (results it could not take): no result
// can be trusted then.
bool readPipeline(PGconn *c, const Sent &sent, std::vector<ServerResult> &out)
{
    if (sent.synced) {
        std::size_t at = 0;
        bool nextStatement = true;
        int nulls = 0;
        for (;;) {
            PGresult *r = PQgetResult(c);
            if (!r) {
                // The end of one statement's results; two in a row, or the
                // connection gone, and nothing more will come.
                if (++nulls > 1 || PQstatus(c) != CONNECTION_OK)
                    break;
                nextStatement = true;
                continue;
            }
            nulls = 0;
            if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            if (nextStatement && at < sent.statements)
                out[at++] = ServerResult(r);
            else
                PQclear(r);
            nextStatement = false;
        }
    }
    if (!PQexitPipelineMode(c) && PQstatus(c) == CONNECTION_OK) {
        for (ServerResult &r : out)
            r = ServerResult();
        return false;
    }
    return true;
}

} // namespace

std::vector<ServerResult> ServerEngine::pipeline(const std::vector<QByteArray> &statements)
{
    std::vector<ServerResult> out(statements.size());
    if (!readPipeline(m_pg, sendPipeline(m_pg, statements), out)) {
        // The connection is no use until it is made again.
        PQreset(m_pg);
        silenceNotices(m_pg);
    }
    return out;
}

PGconn *ServerEngine::asideConnection()
{
    if (m_aside && (PQstatus(m_aside) != CONNECTION_OK || closedWhileIdle(m_aside))) {
        PQfinish(m_aside);
        m_aside = nullptr;
    }
    if (!m_aside && !m_asideRefused) {
        PGconn *c = PQconnectdb(m_config.connectionString().constData());
        if (PQstatus(c) != CONNECTION_OK) {
            // Not again on this connection: the program does without.
            PQfinish(c);
            m_asideRefused = true;
            return nullptr;
        }
        silenceNotices(c);
        // It only ever reads, whatever it is given.
        PQclear(PQexec(c, "SET default_transaction_read_only = on"));
        m_aside = c;
    }
    return m_aside;
}

namespace {

bool succeeded(const PGresult *r)
{
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
}

// The table an insert, update or delete writes, as the statement names it
// (without its quotes); empty for any other statement.
QByteArray writtenTable(const QByteArray &sql)
{
    qsizetype i = 0;
    const auto word = [&]() -> QByteArray {
        while (i < sql.size() && std::isspace(uchar(sql[i])))
            ++i;
        const qsizetype start = i;
        if (i < sql.size() && sql[i] == '"') {
            const qsizetype end = sql.indexOf('"', i + 1);
            i = end < 0 ? sql.size() : end + 1;
            return sql.mid(start + 1, (end < 0 ? sql.size() : end) - start - 1);
        }
        while (i < sql.size() && !std::isspace(uchar(sql[i])) && sql[i] != '(' && sql[i] != ';')
            ++i;
        return sql.mid(start, i - start);
    };
    const QByteArray first = word().toLower();
    if (first == "update")
        return word();
    if (first == "insert" || first == "delete") {
        const QByteArray second = word().toLower();
        if (second == "into" || second == "from")
            return word();
    }
    return {};
}

// Whether the server closed the connection since its last answer, as far as
// what already arrived tells, without a round trip: the server's last words
// (a notice) are taken in, an end of the stream is not.
bool closedWhileIdle(PGconn *c)
{
    for (int i = 0; i < 4 && PQstatus(c) == CONNECTION_OK; ++i) {
        pollfd p{PQsocket(c), POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR))
            return true;
        PQconsumeInput(c);
    }
    return PQstatus(c) != CONNECTION_OK;
}

QByteArray lockTimeout(int busyWaitMs)
{
    return "SET LOCAL lock_timeout = " + QByteArray::number(std::max(busyWaitMs, 1));
}

} // namespace

std::vector<ServerResult> ServerEngine::sendBatch(const std::vector<QByteArray> &tail, Batch kind)
{
    const bool endsTransaction = kind == Batch::EndsTransaction;
    std::vector<QByteArray> statements = std::exchange(m_queued, {});
    const std::size_t tailAt = statements.size();
    statements.insert(statements.end(), tail.begin(), tail.end());
    const std::size_t aheadAt = statements.size();
    std::vector<AheadList::iterator> ahead;
    // Reads sent after a commit would not be the transaction's: they wait.
    if (!endsTransaction) {
        for (auto it = m_ahead.begin(); it != m_ahead.end(); ++it) {
            if (!it->taken && !it->kept) {
                ahead.push_back(it);
                statements.push_back(it->sql);
            }
        }
    }

    if (statements.empty())
        return {};
    const bool fromIdle = !inTransaction();
    if (fromIdle) {
        // A connection the server closed while the program sat idle is
        // found out here, from what already arrived, and made again: a
        // batch that ends with its commit could not be sent twice.
        ensureConnection(closedWhileIdle(m_pg));
    } else if (PQstatus(m_pg) != CONNECTION_OK) {
        // The transaction went with the connection, before any of this was
        // sent; a new connection would not hold it.
        throw ServerError(ServerFailure::Lost, serverMessage(nullptr, m_pg));
    }
    const auto firstFailure = [](const std::vector<ServerResult> &results) {
        std::size_t i = 0;
        while (i < results.size() && succeeded(results[i].get()))
            ++i;
        return i;
    };
    // Outside a transaction the later half of the reads sent ahead goes on a
    // connection of its own: the server works on both halves at once, which
    // halves the wait where its work is most of it (a card lookup).
    std::vector<QByteArray> aside;
    // Never those of a transaction: they read inside it, after its turn.
    PGconn *asideConn = fromIdle && kind == Batch::Plain && ahead.size() >= 2 ? asideConnection() : nullptr;
    if (asideConn) {
        const auto from = statements.end() - qsizetype(ahead.size() / 2);
        aside.assign(from, statements.end());
        statements.erase(from, statements.end());
    }
    std::vector<ServerResult> results(statements.size()), asideResults(aside.size());
    const Sent sent = sendPipeline(m_pg, statements);
    const Sent asideSent = asideConn ? sendPipeline(asideConn, aside) : Sent{};
    if (!readPipeline(m_pg, sent, results)) {
        PQreset(m_pg);
        silenceNotices(m_pg);
    }
    const bool asideGone =
        asideConn && (!readPipeline(asideConn, asideSent, asideResults) || PQstatus(asideConn) != CONNECTION_OK);
    if (firstFailure(results) < results.size() && fromIdle && !endsTransaction && PQstatus(m_pg) != CONNECTION_OK) {
        // Reads, or the start of a transaction: nothing of them can have
        // been kept, so they go once more on a new connection.
        ensureConnection();
        results = pipeline(statements);
    }
    if (asideGone) {
        // Its reads go on the program's connection instead.
        PQfinish(m_aside);
        m_aside = nullptr;
        if (firstFailure(asideResults) < asideResults.size() && PQstatus(m_pg) == CONNECTION_OK)
            asideResults = pipeline(aside);
    }
    results.insert(results.end(), std::make_move_iterator(asideResults.begin()),
                   std::make_move_iterator(asideResults.end()));
    const std::size_t failed = firstFailure(results);
    if (failed < results.size()) {
        const PGresult *r = results[failed].get();
        if (isBusyResult(r))
            throw DbBusy();
        const ServerError e = serverFailure(r, m_pg);
        // The commit may have reached the server before the connection went.
        if (endsTransaction && e.kind() == ServerFailure::Lost)
            throw ServerError(ServerFailure::LostAtCommit, e.detail());
        throw e;
    }
    for (std::size_t i = 0; i < aheadAt; ++i) {
        PGresult *r = results[i].get();
        if (PQresultStatus(r) == PGRES_COMMAND_OK && *PQcmdTuples(r))
            m_changes = QByteArray(PQcmdTuples(r)).toInt();
    }
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        ahead[i]->kept = true;
        ahead[i]->result = std::move(results[aheadAt + i]);
    }
    return std::vector<ServerResult>(std::make_move_iterator(results.begin() + qsizetype(tailAt)),
                                     std::make_move_iterator(results.begin() + qsizetype(aheadAt)));
}

void ServerEngine::flush()
{
    sendBatch({}, Batch::Plain);
}

void ServerEngine::queue(const QByteArray &sql)
{
    dropKept(writtenTable(sql));
    m_queued.push_back(sql);
    // A long run of writes (an import) goes in batches of a bounded size.
    if (m_queued.size() >= kMostQueued)
        flush();
}

bool ServerEngine::hasWaitingReads() const
{
    return std::any_of(m_ahead.begin(), m_ahead.end(), [](const Ahead &a) { return !a.taken && !a.kept; });
}

ServerEngine::AheadList::iterator ServerEngine::findAhead(const QByteArray &sql, bool kept)
{
    return std::find_if(m_ahead.begin(), m_ahead.end(),
                        [&](const Ahead &a) { return !a.taken && a.kept == kept && a.sql == sql; });
}

void ServerEngine::dropKept(const QByteArray &table)
{
    const QByteArray name = table.toLower();
    for (Ahead &a : m_ahead) {
        if (a.kept && !a.taken && (name.isEmpty() || a.sql.toLower().contains(name))) {
            a.kept = false;
            a.result = ServerResult();
        }
    }
}

quint64 ServerEngine::announceReads(const std::vector<QByteArray> &sql)
{
    static std::atomic<quint64> last{0};
    const quint64 handle = ++last;
    std::vector<AheadList::iterator> mine;
    for (const QByteArray &s : sql) {
        if (!isReadStatement(s))
            continue;
        auto it = std::find_if(m_ahead.begin(), m_ahead.end(), [&](const Ahead &a) { return !a.taken && a.sql == s; });
        if (it == m_ahead.end()) {
            it = m_ahead.emplace(m_ahead.end());
            it->sql = s;
        }
        ++it->owners;
        mine.push_back(it);
    }
    m_announced.emplace_back(handle, std::move(mine));
    return handle;
}

void ServerEngine::forgetReads(quint64 handle)
{
    const auto at = std::find_if(m_announced.begin(), m_announced.end(), [&](const auto &a) { return a.first == handle; });
    if (at == m_announced.end())
        return;
    for (const AheadList::iterator &it : at->second) {
        if (--it->owners == 0)
            m_ahead.erase(it);
    }
    m_announced.erase(at);
}

int ServerEngine::changes()
{
    if (!m_queued.empty())
        flush();
    return m_changes;
}

void ServerEngine::exec(const QByteArray &sql)
{
    if (!m_queued.empty())
        flush();
    // What a script writes is not looked into.
    dropKept();
    send(sql, false, false);
}

void ServerEngine::rollBackOnServer()
{
    if (PQstatus(m_pg) == CONNECTION_OK && PQtransactionStatus(m_pg) != PQTRANS_IDLE)
        PQclear(PQexec(m_pg, "ROLLBACK"));
}

void ServerEngine::begin()
{
    // Reads kept from before the turn are read again after it; those
    // announced for the transaction go with the turn.
    dropKept();
    m_queued.clear();
    try {
        sendBatch({"BEGIN", lockTimeout(m_busyWaitMs), kWritersTurn}, Batch::BeginsTransaction);
    } catch (...) {
        rollBackOnServer();
        throw;
    }
    m_open = true;
}

void ServerEngine::commit()
{
    // A failed commit leaves the transaction to roll back.
    if (m_open && PQstatus(m_pg) != CONNECTION_OK) {
        // Gone before the commit was sent: a new connection would commit
        // nothing and say it did.
        throw ServerError(ServerFailure::Lost, serverMessage(nullptr, m_pg));
    }
    if (m_queued.empty()) {
        try {
            send("COMMIT", false, false);
        } catch (const ServerError &e) {
            // The commit may have reached the server before the connection went.
            if (e.kind() == ServerFailure::Lost)
                throw ServerError(ServerFailure::LostAtCommit, e.detail());
            throw;
        }
    } else {
        sendBatch({"COMMIT"}, Batch::EndsTransaction);
    }
    m_open = false;
    dropKept();
}

void ServerEngine::rollback()
{
    // Writes still queued never reach the server.
    m_queued.clear();
    m_open = false;
    dropKept();
    rollBackOnServer();
}

bool ServerEngine::inTransaction() const
{
    const PGTransactionStatusType s = PQtransactionStatus(m_pg);
    return m_open || s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

ServerResult ServerEngine::runStatement(const QByteArray &sql)
{
    if (isReadStatement(sql)) {
        if (const auto kept = findAhead(sql, true); kept != m_ahead.end()) {
            kept->taken = true;
            return std::move(kept->result);
        }
        if (m_queued.empty() && !hasWaitingReads())
            return send(sql, true, !inTransaction());
        if (findAhead(sql, false) == m_ahead.end())
            return std::move(sendBatch({sql}, Batch::Plain).front());
        // Announced: it goes with the others.
        flush();
        const auto kept = findAhead(sql, true);
        if (kept == m_ahead.end())
            return send(sql, true, !inTransaction());
        kept->taken = true;
        return std::move(kept->result);
    }
    dropKept(writtenTable(sql));
    if (inTransaction())
        return std::move(sendBatch({sql}, Batch::Plain).front());
    // A turn of its own, in one round trip.
    try {
        return std::move(
            sendBatch({"BEGIN", lockTimeout(m_busyWaitMs), kWritersTurn, sql, "COMMIT"}, Batch::EndsTransaction)[3]);
    } catch (...) {
        rollBackOnServer();
        throw;
    }
}

void ServerEngine::run(const QByteArray &sql, StatementResult *result)
{
    // Inside the turn a write whose result nobody asks for goes with the
    // next statement whose result is needed.
    if (!result && m_open && !isReadStatement(sql)) {
        queue(sql);
        return;
    }
    const ServerResult r = runStatement(sql);
    if (!result)
        return;
    result->names = serverColumnNames(r.get());
    encodeServerRows(r.get(), result->rows);
}

// The server keeps its own pages checked and its log replayed; a client has
// nothing cheap to verify, and a dump restores through pg_restore in one
// transaction that stops at the first error. Nothing to check here.
QString ServerEngine::integrityProblem()
{
    return {};
}

// One row in a table of its own; a database made before versions has none.
int ServerEngine::schemaVersion()
{
    const ServerResult kept = runStatement("SELECT to_regclass('\"数据版本\"') IS NOT NULL");
    if (QByteArray(PQgetvalue(kept.get(), 0, 0)) != "t")
        return 0;
    const ServerResult r = runStatement("SELECT max(\"版本\") FROM \"数据版本\"");
    return PQgetisnull(r.get(), 0, 0) ? 0 : QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
}

void ServerEngine::setSchemaVersion(int version)
{
    exec("CREATE TABLE IF NOT EXISTS \"数据版本\" (\"版本\" integer NOT NULL); DELETE FROM \"数据版本\"; "
         "INSERT INTO \"数据版本\" VALUES (" + QByteArray::number(version) + ")");
}

namespace {

// The server's client tools, found on the PATH.
QString clientTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw DbError(QStringLiteral("找不到 PostgreSQL 客户端工具 %1，无法备份或恢复服务器上的数据库！"
                                     "请在本机安装 postgresql-client（与服务器相同的版本）。")
                          .arg(name));
    return found;
}

// Runs a client tool against the server; its own message on failure.
void runClientTool(const ServerConfig &c, const QString &tool, QStringList args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!c.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), c.password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    p.setProcessEnvironment(env);
    args << QStringLiteral("--host=%1").arg(c.host) << QStringLiteral("--port=%1").arg(c.port)
         << QStringLiteral("--no-password");
    if (!c.user.isEmpty())
        args << QStringLiteral("--username=%1").arg(c.user);
    p.start(clientTool(tool), args);
    if (!p.waitForStarted(10000))
        throw DbError(QStringLiteral("无法启动 %1：%2").arg(tool, p.errorString()));
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        throw DbError(QStringLiteral("%1 失败：%2").arg(tool, err.isEmpty() ? p.errorString() : err));
    }
}

} // namespace

void ServerEngine::dump(const QString &target) const
{
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    try {
        runClientTool(m_config, QStringLiteral("pg_dump"),
                      // The lightest compression halves the time of the default
                      // (the operator waits for it at exit) for a fifth more bytes.
                      {QStringLiteral("--format=custom"), QStringLiteral("--compress=1"), QStringLiteral("--no-owner"),
                       QStringLiteral("--no-privileges"),
                       QStringLiteral("--file=%1").arg(temp), QStringLiteral("--dbname=%1").arg(m_config.database)});
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(target)));
    }
}

void ServerEngine::restoreFrom(const QString &dump)
{
    if (inTransaction())
        throw DbError(QStringLiteral("事务未结束，不能恢复"));
    runClientTool(m_config, QStringLiteral("pg_restore"),
                  {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--single-transaction"),
                   QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"), QStringLiteral("--exit-on-error"),
                   QStringLiteral("--dbname=%1").arg(m_config.database), dump});
}

QStringList ServerEngine::dumpTables(const QString &dump)
{
    QProcess p;
    p.start(clientTool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), dump});
    if (!p.waitForStarted(10000) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QStringList tables;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        // "215; 1259 16390 TABLE public 会员卡信息 owner"; the same table's
        // "TABLE DATA public 会员卡信息 owner" line names no other table.
        const QList<QByteArray> w = line.split(' ');
        const int at = w.indexOf("TABLE");
        if (at >= 0 && at + 2 < w.size() && w[at + 1] != "DATA" && !line.startsWith(';'))
            tables << QString::fromUtf8(w[at + 2]);
    }
    return tables;
}

} // namespace core
