#include "core/query.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqldialect.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <cstdlib>
#include <libpq-fe.h>
#include <sqlcipher/sqlite3.h>
#include <thread>
#include <utility>

namespace core {

namespace {

// The first block of a marked query: a grid's first screen and the current
// row of code that reads the first record. open() waits for it no longer
// than this: a filter that matches little of a long table shows its rows
// as they come instead of holding the window until it has found some.
constexpr int kFirstRows = 256;
constexpr int kFirstRowsWaitMs = 200;
// A block is handed over at whichever limit comes first: few enough rows
// that the event loop takes each in well under a millisecond, and often
// enough that a slow filter still shows its rows as they come.
constexpr int kBlockRows = 16384;
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
constexpr qint64 kBlockMs = 50;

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

bool isBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

[[noreturn]] void raise(int rc, const QString &text)
{
    if (isBusy(rc))
        throw DbBusy();
    throw DbError(text);
}

[[noreturn]] void raise(sqlite3 *db)
{
    raise(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// Cheap enough to ask after every row (a few nanoseconds).
qint64 coarseMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

// The part of a fetch that runs on its own thread. The worker steps the
// statement, packs blocks and queues them; the query's thread takes them in
// fetchProgress(). Only `mutex` guards what both touch.
struct Query::Fetch {
    quint64 generation = 0;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable arrived; // for open(), waiting for the first rows
    std::vector<RowBlock> ready;
    bool wakePending = false; // an event for the query's thread is on its way
    bool done = false;
    int errorCode = SQLITE_OK;
    QString error;
};

Query::Query(Database &db, const QString &name, const QString &initialSql)
    : m_db(db)
    , m_sql(initialSql)
    , m_initialSql(initialSql)
{
    setObjectName(name);
}

Query::~Query()
{
    stopFetch();
    m_reader.reset();
    if (m_onCloseId)
        m_db.removeOnClose(m_onCloseId);
}

QString Query::sql() const
{
    if (m_sql.isEmpty() || m_sql.endsWith(QLatin1String("\r\n")))
        return m_sql;
    return m_sql + QLatin1String("\r\n");
}

void Query::close()
{
    stopFetch();
    ++m_generation;
    if (!hasResult())
        return;
    emit aboutToReset();
    m_open = false;
    m_columns.clear();
    m_store.clear();
    m_row = 0;
    emit resetDone();
}

void Query::open()
{
    if (!m_background || !openInBackground())
        run(true);
}

void Query::execSQL()
{
    run(false);
}

void Query::setColumnNames(int n, const std::function<const char *(int)> &nameAt)
{
    QByteArray key;
    for (int i = 0; i < n; ++i) {
        key += nameAt(i);
        key += '\0';
    }
    if (key != m_namesKey) {
        QStringList names;
        names.reserve(n);
        for (int i = 0; i < n; ++i)
            names.append(QString::fromUtf8(nameAt(i)));
        m_names = names;
        m_namesKey = key;
    }
}

void Query::setColumnNames(sqlite3_stmt *st)
{
    setColumnNames(sqlite3_column_count(st), [st](int i) { return sqlite3_column_name(st, i); });
}

void Query::takeRows(RowStore &&rows)
{
    emit aboutToReset();
    ++m_generation;
    m_columns = m_names;
    m_store.clear();
    m_store.appendAll(std::move(rows));
    m_row = 0;
    m_open = true;
    emit resetDone();
}

namespace {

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

// When a fetch hands its rows over: the first block soon, then larger ones.
struct BlockPace {
    int limit = kFirstRows;
    qint64 since = coarseMs();
    bool due(const RowEncoder &rows) const
    {
        return rows.rows() >= limit || rows.bytes() >= kBlockBytes || coarseMs() - since >= kBlockMs;
    }
    void handed()
    {
        limit = kBlockRows;
        since = coarseMs();
    }
};

} // namespace

void Query::runOnServer(bool keepRows)
{
    const QByteArray text = translateAccessSql(m_sql, SqlDialect::Postgres).toUtf8();
    const ServerResult result = m_db.runOnServer(text);
    if (!keepRows)
        return;
    const PGresult *r = result.get();
    setColumnNames(PQnfields(r), [r](int i) { return PQfname(r, i); });
    RowStore rows;
    encodeServerRows(r, rows);
    takeRows(std::move(rows));
}

void Query::run(bool keepRows)
{
    if (hasResult() || m_fetch)
        close();
    if (m_db.isServer()) {
        runOnServer(keepRows);
        return;
    }
    sqlite3 *db = m_db.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库未连接"));
    const QByteArray text = translateAccessSql(m_sql).toUtf8();
    Stmt st;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st.s, &tail) != SQLITE_OK)
        m_db.fail();
    if (!st.s)
        throw DbError(QStringLiteral("SQL 语句为空"));
    // One statement at a time, as the program's statements are written.
    if (tail && !onlyBlanks(tail))
        throw DbError(QStringLiteral("一次只能执行一条 SQL 语句"));

    const int n = sqlite3_column_count(st.s);
    if (keepRows)
        setColumnNames(st.s);
    RowStore rows;
    RowEncoder enc(n);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        if (!keepRows)
            continue;
        enc.addRow(st.s);
        if (enc.bytes() >= kBlockBytes)
            rows.append(enc.take());
    }
    if (rc != SQLITE_DONE)
        m_db.fail();
    if (!keepRows)
        return;
    rows.append(enc.take());
    takeRows(std::move(rows));
}

// The worker reads every row; open() waits for its first block, the whole
// result if it is that small, or an error among the first rows. False when
// the statement must run on the program's connection after all.
bool Query::openInBackground()
{
    if (hasResult() || m_fetch)
        close();
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("数据库未连接"));
    // Rows written in a transaction not yet committed are seen only there.
    if (m_db.inTransaction())
        return false;
    const bool server = m_db.isServer();
    const QByteArray text = translateAccessSql(m_sql, server ? SqlDialect::Postgres : SqlDialect::Sqlite).toUtf8();
    if (server && !isReadStatement(text))
        return false;
    if (!m_reader) {
        m_reader = m_db.openReader();
        m_onCloseId = m_db.onClose([this] {
            m_onCloseId = 0;
            dropReader();
        });
    }
    m_reader->allowRun();
    Worker work = server ? prepareOnServer(text) : prepareOnFile(text);
    if (!work)
        return false;
    startFetch(std::move(work));
    return true;
}

Query::Worker Query::prepareOnFile(const QByteArray &text)
{
    sqlite3 *reader = m_reader->handle();
    Stmt st;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(reader, text.constData(), int(text.size()), &st.s, &tail) != SQLITE_OK)
        raise(reader);
    if (!st.s)
        throw DbError(QStringLiteral("SQL 语句为空"));
    if (tail && !onlyBlanks(tail))
        throw DbError(QStringLiteral("一次只能执行一条 SQL 语句"));
    if (!sqlite3_stmt_readonly(st.s))
        return {};
    setColumnNames(st.s);
    // Finalized with the worker, run or not.
    std::shared_ptr<sqlite3_stmt> stmt(std::exchange(st.s, nullptr), sqlite3_finalize);
    return [stmt, reader](const Hand &hand) {
        RowEncoder rows(sqlite3_column_count(stmt.get()));
        BlockPace pace;
        int code;
        while ((code = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            rows.addRow(stmt.get());
            if (pace.due(rows)) {
                hand(rows.take(), false, SQLITE_OK, {});
                pace.handed();
            }
        }
        int result = SQLITE_OK;
        if (code != SQLITE_DONE) {
            result = sqlite3_extended_errcode(reader);
            if (result == SQLITE_OK)
                result = code;
        }
        hand(rows.take(), true, result, result == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(reader)));
    };
}

// The statement is prepared and described here, so that its errors and its
// columns are known when open() returns; the worker runs it a row at a time.
Query::Worker Query::prepareOnServer(const QByteArray &text)
{
    PGconn *c = m_reader->serverHandle();
    const auto check = [c](const ServerResult &r) {
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            if (isBusyResult(r.get()))
                throw DbBusy();
            throw serverFailure(r.get(), c);
        }
    };
    check(ServerResult(PQprepare(c, "", text.constData(), 0, nullptr)));
    const ServerResult described(PQdescribePrepared(c, ""));
    check(described);
    const PGresult *d = described.get();
    setColumnNames(PQnfields(d), [d](int i) { return PQfname(d, i); });
    const std::vector<CellType> types = serverCellTypes(d);
    ReaderConnection *reader = m_reader.get();
    return [reader, types](const Hand &hand) {
        PGconn *c = reader->serverHandle();
        RowEncoder rows(int(types.size()));
        BlockPace pace;
        int code = SQLITE_OK;
        QString error;
        if (!PQsendQueryPrepared(c, "", 0, nullptr, nullptr, nullptr, 0)) {
            code = SQLITE_ERROR;
            error = serverFailure(nullptr, c).text();
        } else {
            PQsetSingleRowMode(c);
            // Every result is taken, so that the connection is free again.
            while (PGresult *r = PQgetResult(c)) {
                const ExecStatusType st = PQresultStatus(r);
                if (st == PGRES_SINGLE_TUPLE) {
                    encodeServerRow(rows, r, 0, types);
                    if (pace.due(rows)) {
                        hand(rows.take(), false, SQLITE_OK, {});
                        pace.handed();
                    }
                } else if (st != PGRES_TUPLES_OK && code == SQLITE_OK) {
                    code = isBusyResult(r) ? SQLITE_BUSY : SQLITE_ERROR;
                    error = serverFailure(r, c).text();
                }
                PQclear(r);
            }
        }
        hand(rows.take(), true, code, error);
    };
}

void Query::startFetch(Worker work)
{
    auto f = std::make_unique<Fetch>();
    Fetch *fetch = f.get();
    fetch->generation = ++m_generation;
    // The reader passes to the worker here and comes back at join().
    const Hand hand = [this, fetch](RowBlock block, bool last, int code, const QString &error) {
        bool wake;
        {
            std::lock_guard lock(fetch->mutex);
            if (block.rows() > 0)
                fetch->ready.push_back(std::move(block));
            if (last) {
                fetch->done = true;
                fetch->errorCode = code;
                fetch->error = error;
            }
            wake = !fetch->wakePending;
            fetch->wakePending = true;
        }
        fetch->arrived.notify_one();
        if (wake) {
            const quint64 g = fetch->generation;
            QMetaObject::invokeMethod(this, [this, g] { fetchProgress(g); }, Qt::QueuedConnection);
        }
    };
    fetch->thread = std::thread([work = std::move(work), hand] { work(hand); });

    std::vector<RowBlock> blocks;
    bool done;
    {
        std::unique_lock lock(fetch->mutex);
        fetch->arrived.wait_for(lock, std::chrono::milliseconds(kFirstRowsWaitMs),
                                [&] { return !fetch->ready.empty() || fetch->done; });
        blocks.swap(fetch->ready);
        done = fetch->done;
    }
    if (done) {
        fetch->thread.join();
        if (fetch->errorCode != SQLITE_OK)
            raise(fetch->errorCode, fetch->error);
    }

    emit aboutToReset();
    m_columns = m_names;
    m_store.clear();
    for (RowBlock &b : blocks)
        m_store.append(std::move(b));
    m_row = 0;
    m_open = true;
    if (!done)
        m_fetch = std::move(f);
    const quint64 generation = m_generation;
    emit resetDone();
    if (done && m_generation == generation)
        emit fetchFinished();
}

void Query::stopFetch()
{
    if (!m_fetch)
        return;
    m_reader->stop();
    if (m_fetch->thread.joinable())
        m_fetch->thread.join();
    m_reader->allowRun();
    m_fetch.reset(); // with the blocks not taken yet
}

void Query::dropReader()
{
    const bool cut = bool(m_fetch);
    stopFetch();
    m_reader.reset();
    // A result cut short is not shown as if it were all.
    if (cut)
        close();
}

void Query::appendBlocks(std::vector<RowBlock> &blocks)
{
    const int first = m_store.rowCount();
    for (RowBlock &b : blocks)
        m_store.append(std::move(b));
    blocks.clear();
    if (m_store.rowCount() > first)
        emit rowsAppended(first, m_store.rowCount() - 1);
}

void Query::fetchProgress(quint64 generation)
{
    if (!m_fetch || m_fetch->generation != generation)
        return; // an older result's, or taken by fetchAll()
    std::vector<RowBlock> blocks;
    bool done;
    {
        std::lock_guard lock(m_fetch->mutex);
        blocks.swap(m_fetch->ready);
        m_fetch->wakePending = false;
        done = m_fetch->done;
    }
    if (done)
        finishFetch(blocks, false);
    else
        appendBlocks(blocks);
}

void Query::fetchAll()
{
    if (!m_fetch)
        return;
    m_fetch->thread.join(); // the worker ends by itself
    std::vector<RowBlock> blocks;
    {
        std::lock_guard lock(m_fetch->mutex);
        blocks.swap(m_fetch->ready);
        m_fetch->wakePending = false;
    }
    finishFetch(blocks, true);
}

void Query::finishFetch(std::vector<RowBlock> &blocks, bool throwOnError)
{
    if (m_fetch->thread.joinable())
        m_fetch->thread.join();
    const int code = m_fetch->errorCode;
    const QString error = m_fetch->error;
    m_fetch.reset();
    if (code != SQLITE_OK) {
        blocks.clear();
        close();
        if (throwOnError)
            raise(code, error);
        emit fetchFailed(isBusy(code) ? DbBusy().text() : error);
        return;
    }
    const quint64 generation = m_generation;
    appendBlocks(blocks);
    if (m_generation == generation)
        emit fetchFinished();
}

bool Query::eof() const
{
    if (m_row >= 0 && m_row < recordCount())
        return false;
    if (m_row >= 0 && m_fetch) {
        // A walk reached the rows still to come: it gets them all.
        const_cast<Query *>(this)->fetchAll();
        return m_row >= recordCount();
    }
    return true;
}

int Query::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i] == name)
            return i;
    }
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Query::requireColumn(const QString &column) const
{
    const int i = columnIndex(column);
    if (i < 0)
        throw DbError(QStringLiteral("%1: 找不到字段“%2”").arg(objectName(), column));
    return i;
}

QVariant Query::value(const QString &column) const
{
    if (!m_open)
        throw DbError(QStringLiteral("%1: 查询未打开").arg(objectName()));
    const int i = requireColumn(column);
    if (m_row < 0 || m_row >= recordCount())
        return QVariant();
    return cell(m_row, i);
}

QVariant Query::cell(int row, int column) const
{
    const CellView c = m_store.cell(row, column);
    switch (c.type) {
    case CellType::Integer:
        return QVariant(qlonglong(c.integer));
    case CellType::Real:
        return QVariant(c.real);
    case CellType::Text:
        return QVariant(QString::fromUtf8(c.data, qsizetype(c.size)));
    case CellType::Blob:
        return QVariant(QByteArray(c.data, qsizetype(c.size)));
    case CellType::Null:
        break;
    }
    return QVariant();
}

double Query::cellDouble(int row, int column) const
{
    const CellView c = m_store.cell(row, column);
    switch (c.type) {
    case CellType::Integer:
    case CellType::Real:
        return c.real;
    case CellType::Text: {
        double d = 0;
        return tryTextToFloat(QString::fromUtf8(c.data, qsizetype(c.size)), &d) ? d : 0;
    }
    default:
        return 0;
    }
}

QString Query::cellText(int row, int column) const
{
    const CellView c = m_store.cell(row, column);
    switch (c.type) {
    case CellType::Integer:
        return QString::number(c.integer);
    case CellType::Real:
        return floatToText(c.real);
    case CellType::Text:
    case CellType::Blob:
        return QString::fromUtf8(c.data, qsizetype(c.size));
    case CellType::Null:
        break;
    }
    return QString();
}

QByteArrayView Query::cellUtf8(int row, int column) const
{
    const CellView c = m_store.cell(row, column);
    if (c.type == CellType::Text || c.type == CellType::Blob)
        return QByteArrayView(c.data, qsizetype(c.size));
    return {};
}

QString Query::asString(const QString &column) const
{
    return toText(value(column));
}

double Query::asFloat(const QString &column) const
{
    return toFloat(value(column));
}

bool Query::asBool(const QString &column) const
{
    return toBool(value(column));
}

QString Query::toText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Double:
        return floatToText(v.toDouble());
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::QString:
        return v.toString();
    default:
        return v.toString();
    }
}

double Query::toFloat(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::LongLong:
        return double(v.toLongLong());
    default: {
        const QString t = v.toString();
        if (t.trimmed().isEmpty())
            return 0;
        return textToFloat(t);
    }
    }
}

bool Query::toBool(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return false;
    case QMetaType::Double:
        return v.toDouble() != 0;
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    default: {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        double d = 0;
        return tryTextToFloat(t, &d) && d != 0;
    }
    }
}

} // namespace core
