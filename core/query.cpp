#include "core/query.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqldialect.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace core {

namespace {

// open() waits for the first block of a marked query (FetchOutput) no
// longer than this: a filter that matches little of a long table shows its
// rows as they come instead of holding the window until it has found some.
constexpr int kFirstRowsWaitMs = 200;

[[noreturn]] void raise(FetchEnd end, const QString &text)
{
    if (end == FetchEnd::Busy)
        throw DbBusy();
    throw DbError(text);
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
    FetchEnd end = FetchEnd::Done;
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

void Query::setColumnNames(const QByteArray &names)
{
    if (names == m_namesKey)
        return;
    QStringList list;
    for (qsizetype at = 0; at < names.size();) {
        const qsizetype end = names.indexOf('\0', at);
        list.append(QString::fromUtf8(names.constData() + at, end - at));
        at = end + 1;
    }
    m_names = list;
    m_namesKey = names;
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

void Query::run(bool keepRows)
{
    if (hasResult() || m_fetch)
        close();
    const QByteArray text = translateAccessSql(m_sql, m_db.dialect()).toUtf8();
    if (!keepRows) {
        m_db.run(text, nullptr);
        return;
    }
    StatementResult result;
    m_db.run(text, &result);
    setColumnNames(result.names);
    takeRows(std::move(result.rows));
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
    const QByteArray text = translateAccessSql(m_sql, m_db.dialect()).toUtf8();
    if (!m_db.canReadApart(text))
        return false;
    if (!m_reader) {
        m_reader = m_db.openReader();
        m_onCloseId = m_db.onClose([this] {
            m_onCloseId = 0;
            dropReader();
        });
    }
    m_reader->allowRun();
    QByteArray names;
    FetchWorker work = m_reader->prepare(text, names);
    if (!work)
        return false;
    setColumnNames(names);
    startFetch(std::move(work));
    return true;
}

void Query::startFetch(FetchWorker work)
{
    auto f = std::make_unique<Fetch>();
    Fetch *fetch = f.get();
    fetch->generation = ++m_generation;
    // The reader passes to the worker here and comes back at join().
    const FetchHand hand = [this, fetch](RowBlock block, bool last, FetchEnd end, const QString &error) {
        bool wake;
        {
            std::lock_guard lock(fetch->mutex);
            if (block.rows() > 0)
                fetch->ready.push_back(std::move(block));
            if (last) {
                fetch->done = true;
                fetch->end = end;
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
        if (fetch->end != FetchEnd::Done)
            raise(fetch->end, fetch->error);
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
    const FetchEnd end = m_fetch->end;
    const QString error = m_fetch->error;
    m_fetch.reset();
    if (end != FetchEnd::Done) {
        blocks.clear();
        close();
        if (throwOnError)
            raise(end, error);
        emit fetchFailed(end == FetchEnd::Busy ? DbBusy().text() : error);
        return;
    }
    const quint64 generation = m_generation;
    appendBlocks(blocks);
    if (m_generation == generation)
        emit fetchFinished();
}

ReadAhead::ReadAhead(Database &db, const QStringList &statements)
    : m_db(db)
{
    if (statements.isEmpty() || !db.keepsReadsAhead())
        return;
    std::vector<QByteArray> sql;
    sql.reserve(std::size_t(statements.size()));
    for (const QString &s : statements)
        sql.push_back(translateAccessSql(s, db.dialect()).toUtf8());
    m_handle = db.announceReads(sql);
}

ReadAhead::~ReadAhead()
{
    m_db.forgetReads(m_handle);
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
