#pragma once

#include "core/rowstore.h"
#include "core/sqldialect.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace core {

// A statement's result as a query keeps it: the column names, each followed
// by a zero byte (a query compares them as they come and converts them only
// when they changed), and the rows.
struct StatementResult {
    QByteArray names;
    RowStore rows;
};

template <typename NameAt>
QByteArray columnNames(int columns, NameAt nameAt)
{
    QByteArray names;
    for (int i = 0; i < columns; ++i) {
        names += nameAt(i);
        names += '\0';
    }
    return names;
}

// Rows are packed into blocks of about this size, so that no single
// allocation grows with the result.
inline constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

// How a fetch on a reader ended.
enum class FetchEnd { Done, Busy, Failed };
// A fetch's worker reads the rows on the fetch's thread and hands them over
// in blocks: hand(block, last, end, error); `end` and `error` count only
// with the last block.
using FetchHand = std::function<void(RowBlock, bool, FetchEnd, const QString &)>;
using FetchWorker = std::function<void(const FetchHand &)>;

// Where a worker packs its rows: the first block goes soon (a grid's first
// screen, the first record of code that reads one), later ones are larger.
// A block is handed over at whichever limit comes first: few enough rows
// that the event loop takes each in well under a millisecond, and often
// enough that a slow filter still shows its rows as they come. Asked after
// every row, so all of it is inline and nothing is called through a pointer.
class FetchOutput {
public:
    static constexpr int kFirstRows = 256;
    static constexpr int kBlockRows = 16384;
    static constexpr qint64 kBlockMs = 50;

    FetchOutput(int columns, const FetchHand &hand)
        : m_rows(columns)
        , m_hand(hand)
    {
    }
    RowEncoder &rows() { return m_rows; }
    // After each row.
    void rowDone()
    {
        if (m_rows.rows() >= m_limit || m_rows.bytes() >= kBlockBytes || coarseMs() - m_since >= kBlockMs)
            handOver();
    }
    void finish(FetchEnd end, const QString &error = {}) { m_hand(m_rows.take(), true, end, error); }
    // The rows so far go now (before the keys of a window, say).
    void handOver();

private:
    // Cheap enough to ask after every row (a few nanoseconds).
    static qint64 coarseMs()
    {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    RowEncoder m_rows;
    const FetchHand &m_hand;
    int m_limit = kFirstRows;
    qint64 m_since = coarseMs();
};

// A long result read as a window (see Query): its first rows whole, then
// only a key per row, each row read again by its key when it is shown.
// Statements in the engine's own dialect.
struct WindowedStatement {
    QByteArray keyed; // the result with each row's key before its columns
    // count(*) and the sums asked for, over the same rows, given the
    // result's column names (as a result's names are kept)
    std::function<QByteArray(const QByteArray &names)> totals;
    QByteArray row;   // the columns of one row, its key bound as ?1
    int holdRows = 0; // rows kept whole before keys alone
    // Where the engine would sort whole rows in memory to give the order:
    // the same rows unordered, each key followed by the sort's columns, and
    // whether each of those sorts ascending. The keys are put in order by
    // counting instead, and every row is read by its key.
    QByteArray scan;
    std::vector<bool> ascending;
};

// Where a windowed fetch hands its keys and totals; called on the fetch's
// thread.
struct WindowSink {
    std::function<void(std::vector<qint64> &&)> keys;
    std::function<void(qint64 count, std::vector<double> sums)> totals;
};

// A connection of its own to the program's database, for reading on
// another thread while the program's connection goes on writing: it refuses
// writes and waits for locks as the program's connection does, without the
// engine's locking (one thread uses it at a time; hand it over with a
// proper handshake).
class ReaderConnection {
public:
    virtual ~ReaderConnection() = default;
    ReaderConnection(const ReaderConnection &) = delete;
    ReaderConnection &operator=(const ReaderConnection &) = delete;

    // Prepares one statement here, so that its errors and its column names
    // (into `names`) are known at once; the worker then reads its rows.
    // Empty when the statement writes: it must run on the program's
    // connection. Throws DbError.
    virtual FetchWorker prepare(const QByteArray &sql, QByteArray &names) = 0;

    // A windowed fetch, when the engine can read a row again by its key
    // within the same snapshot; empty otherwise. The snapshot lasts until
    // endWindow(), so that the rows read later are the rows counted.
    virtual FetchWorker prepareWindowed(const WindowedStatement &, QByteArray &, const WindowSink &) { return {}; }
    // Rows by their keys, in the keys' order, from the window's snapshot; on
    // the query's thread, while the fetch may still run. False on failure.
    virtual bool readRows(const qint64 *, std::size_t, RowEncoder &) { return false; }
    // Lets the window's snapshot go; no fetch runs then.
    virtual void endWindow() {}

    // From any thread: the running statement ends soon and a wait for a
    // lock gives up. allowRun() before the next one.
    virtual void stop() { m_stop.store(true, std::memory_order_relaxed); }
    void allowRun() { m_stop.store(false, std::memory_order_relaxed); }
    bool stopped() const { return m_stop.load(std::memory_order_relaxed); }
    const std::atomic<bool> *stopFlag() const { return &m_stop; }

protected:
    ReaderConnection() = default;
    std::atomic<bool> m_stop{false};
};

// A value of a prepared write: NULL, a whole number, a real number or a text.
using WriteValue = std::variant<std::monostate, qint64, double, QString>;

// One write statement run many times with other values (an import's rows),
// its values named $1, $2, ... in its text, which both engines read. The
// file prepares it once; the server is sent the text with the values written
// in as literals, queued with the transaction's other writes. Used inside a
// transaction, and gone before its connection closes.
class PreparedWrite {
public:
    virtual ~PreparedWrite() = default;
    // One run with `values` for $1, $2, ...; throws DbError.
    virtual void run(const std::vector<WriteValue> &values) = 0;
};

// The text of `sql` with $1, $2, ... replaced by `values` as literals of
// both dialects (text quoted, its quotes doubled; numbers exact). A $ inside
// a quoted literal or name stays. Throws DbError for a value missing or a
// text holding a NUL character.
QByteArray withLiterals(const QByteArray &sql, const std::vector<WriteValue> &values);

// One open connection of Database to where the data lives. Statements
// given here are in the engine's own dialect (dialect()). Opening is the
// implementation's constructor, closing its destructor. Every method throws
// DbError, or DbBusy when the writers' turn or a lock did not come within
// the busy wait, which Database owns and may change at any time.
class Engine {
public:
    virtual ~Engine() = default;
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    virtual SqlDialect dialect() const = 0;

    // One statement; with `result`, its columns and rows go there.
    virtual void run(const QByteArray &sql, StatementResult *result) = 0;
    // One or more statements without result rows.
    virtual void exec(const QByteArray &sql) = 0;
    // Rows the last insert, update or delete changed.
    virtual int changes() = 0;
    // See PreparedWrite; by default each run goes through run() as text.
    virtual std::unique_ptr<PreparedWrite> prepareWrite(const QByteArray &sql);

    // begin() takes the write lock at once, in turn with other programs;
    // a failed commit leaves the transaction open for rollback(), which
    // passes the turn on.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // Reads the program is about to make (see core::ReadAhead), in the
    // engine's dialect. An engine that pays a round trip per statement sends
    // them with its next batch and keeps each result for the one run of the
    // same text that follows; the others ignore them. Returns a handle for
    // forgetReads(), which drops whatever is still kept of them.
    virtual bool keepsReadsAhead() const { return false; }
    virtual quint64 announceReads(const std::vector<QByteArray> &) { return 0; }
    virtual void forgetReads(quint64) {}

    // False for a statement the engine can tell, without preparing it, must
    // run on the program's connection rather than on a reader.
    virtual bool canReadApart(const QByteArray &) const { return true; }
    virtual std::unique_ptr<ReaderConnection> openReader() const = 0;

    // A consistent copy of the whole database into `target`, written beside
    // it first; called outside a transaction.
    virtual void backupTo(const QString &target) = 0;
    // Empty when the engine finds nothing wrong with the stored data, else
    // what it found.
    virtual QString integrityProblem() = 0;
    // The schema version the database is at: 0 for one made before versions
    // were kept. Set inside the transaction that brings the schema there.
    virtual int schemaVersion() = 0;
    virtual void setSchemaVersion(int version) = 0;

    // Throws the engine's last error, after `context` and a line break.
    [[noreturn]] virtual void fail(const QString &context) const = 0;

protected:
    Engine() = default;
};

} // namespace core
