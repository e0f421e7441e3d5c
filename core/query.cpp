/*
 * Runs SQL for a named query object and holds its result rows for the program. A statement runs
 * either in one go on the program's connection (run), or on a separate reader in a worker thread
 * (openInBackground). In the second case, blocks reach the query's thread through a mutex-guarded
 * Fetch and a queued call to fetchProgress. A plain select over one table can be read as a window:
 * the worker sends only the row keys in the wanted order, plus totals, and windowCell reads rows
 * beyond those held a page at a time by key. A generation number stamps each result so that calls
 * left over from a replaced fetch are ignored.
 */
#include "core/query.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/sqldialect.h"

#include <QMetaObject>
#include <cctype>
#include <chrono>
#include <list>
#include <optional>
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

// Busy ends become DbBusy; every other end becomes DbError with the worker's text.
[[noreturn]] void raise(FetchEnd end, const QString &text)
{
    if (end == FetchEnd::Busy)
        throw DbBusy();
    throw DbError(text);
}

// A window reads its rows again a page at a time and keeps a few pages. In
// an order without an index each row of a page may lie on a page of its own
// in the file, so a page is about a screenful: it is read on the window's
// own thread while the operator waits.
constexpr int kPageRows = 64;
constexpr int kPagesKept = 128;
// 65536 keys divide into 1024 pages of 64, so no page crosses two chunks, and windowCell reads
// each page's keys from a single chunk.
constexpr int kChunkKeys = 1 << 16; // a whole number of pages

// Shared by every query and handed to the reader as holdRows for each windowed read; setHoldRows
// clamps negative values to 0.
int g_holdRows = 250000;

// "select * from <table> [where ...] [order by ...]", split at its clauses;
// anything else (joins, groups, limits, unions, a list of columns) is not.
struct PlainSelect {
    // The table token as written, quotes included, so it can be pasted back into SQL.
    QByteArray table;
    QByteArray where; // from its keyword on, with a space before it
    QByteArray order; // likewise
};

// Bytes from 0x80 up count as word bytes, so a name in UTF-8 reads as one word.
bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_';
}

std::optional<PlainSelect> plainSelect(const QByteArray &sql)
{
    // depth is the bracket nesting at the token. word is true for names and quoted identifiers,
    // but false for string literals.
    struct Token {
        qsizetype at, size;
        int depth;
        bool word;
    };
    std::vector<Token> tokens;
    int depth = 0;
    for (qsizetype i = 0; i < sql.size();) {
        const char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '\'' || c == '"' || c == '[' || c == '`') {
            const char close = c == '[' ? ']' : c;
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= sql.size())
                    return std::nullopt;
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                        ++j; // a doubled quote
                        continue;
                    }
                    break;
                }
            }
            tokens.push_back({i, j + 1 - i, depth, c != '\''});
            i = j + 1;
        } else if (isWordByte(c)) {
            qsizetype j = i;
            while (j < sql.size() && isWordByte(sql[j]))
                ++j;
            tokens.push_back({i, j - i, depth, true});
            i = j;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            return std::nullopt; // no comments in the program's own lists
        } else {
            if (c == '(')
                ++depth;
            tokens.push_back({i, 1, c == ')' ? depth - 1 : depth, false});
            // A closing bracket without an opening one rejects the statement.
            if (c == ')' && --depth < 0)
                return std::nullopt;
            ++i;
        }
    }
    const auto text = [&](size_t k) { return sql.mid(tokens[k].at, tokens[k].size).toLower(); };
    // The statement must begin exactly with select, *, from and a name.
    if (tokens.size() < 4 || text(0) != "select" || text(1) != "*" || text(2) != "from" || !tokens[3].word)
        return std::nullopt;
    PlainSelect p;
    p.table = sql.mid(tokens[3].at, tokens[3].size);
    qsizetype whereAt = -1, orderAt = -1;
    for (size_t k = 4; k < tokens.size(); ++k) {
        // Tokens inside brackets are skipped, so a subquery's keywords inside a where clause do
        // not reject the statement.
        if (tokens[k].depth != 0)
            continue;
        const QByteArray t = text(k);
        if (t == ";" || t == "," || t == "group" || t == "limit" || t == "union" || t == "join" || t == "having"
            || t == "except" || t == "intersect" || t == "offset" || t == "natural")
            return std::nullopt;
        // The token right after the table must be where or order; anything else there, such as an
        // alias, rejects.
        if (k == 4 && t == "where") {
            whereAt = tokens[k].at;
        } else if (k == 4 && t != "order") {
            return std::nullopt; // an alias, or anything else after the table
        } else if (t == "order" && k + 1 < tokens.size() && text(k + 1) == "by") {
            if (orderAt >= 0)
                return std::nullopt;
            orderAt = tokens[k].at;
        }
    }
    const qsizetype end = sql.size();
    if (whereAt >= 0)
        p.where = ' ' + sql.mid(whereAt, (orderAt >= 0 ? orderAt : end) - whereAt).trimmed();
    if (orderAt >= 0)
        p.order = ' ' + sql.mid(orderAt).trimmed();
    return p;
}

// Doubles inner quotes: a"b becomes "a""b".
QByteArray quotedName(const QString &name)
{
    QByteArray n = name.toUtf8();
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

} // namespace

// The part of a fetch that runs on its own thread. The worker steps the
// statement, packs blocks and queues them; the query's thread takes them in
// fetchProgress(). Only `mutex` guards what both touch.
struct Query::Fetch {
    // Copied from m_generation at start; fetchProgress ignores calls whose generation differs.
    quint64 generation = 0;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable arrived; // for open(), waiting for the first rows
    std::vector<RowBlock> ready;
    // Keeps at most one fetchProgress call queued; takeArrivals clears it, so the next post queues
    // another.
    bool wakePending = false; // an event for the query's thread is on its way
    bool done = false;
    FetchEnd end = FetchEnd::Done;
    QString error;
    // A window's: keys, and its totals once.
    std::vector<std::vector<qint64>> keys;
    // Set when totals arrive and cleared when taken, so totalsArrived fires once; count and sums
    // stay.
    bool totals = false;
    qint64 count = 0;
    std::vector<double> sums;
};

// What a fetch had ready when the query's thread looked.
struct Query::Arrivals {
    std::vector<RowBlock> blocks;
    std::vector<std::vector<qint64>> keys;
    bool totals = false;
    qint64 count = 0;
    std::vector<double> sums;
    bool done = false;
};

struct Query::Window {
    // The keys, kChunkKeys to a chunk: four bytes each while they fit (a
    // table's row numbers mostly do), eight from the first that does not.
    struct Chunk {
        // Exactly one of the two arrays is set; at() reads whichever one it is.
        std::unique_ptr<quint32[]> small;
        std::unique_ptr<qint64[]> wide;
        qint64 at(int i) const { return wide ? wide[i] : qint64(small[i]); }
    };
    std::vector<Chunk> chunks;
    bool hasTotals = false;
    qint64 count = 0;
    QStringList summed; // the totals' columns, in order
    std::vector<double> sums;
    struct Page {
        int number = 0;
        RowStore rows;
    };
    // Most recently used first; windowCell drops the last page beyond kPagesKept.
    std::list<Page> pages; // the last read first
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
    // Left fetches are stopped first. The query's own fetch is stopped before the reader goes,
    // because its worker uses that reader.
    joinLeft();
    stopFetch();
    m_reader.reset();
    if (m_onCloseId)
        m_db.removeOnClose(m_onCloseId);
}

QString Query::sql() const
{
    // Returns the text with CRLF at its end unless it is empty.
    if (m_sql.isEmpty() || m_sql.endsWith(QLatin1String("\r\n")))
        return m_sql;
    return m_sql + QLatin1String("\r\n");
}

void Query::close()
{
    stopFetch();
    // Bumping the generation lets code that emitted a signal see that a handler replaced or closed
    // the result.
    ++m_generation;
    if (!hasResult()) {
        dropWindow();
        return;
    }
    emit aboutToReset();
    m_open = false;
    m_columns.clear();
    m_store.clear();
    dropWindow();
    m_row = 0;
    emit resetDone();
}

void Query::open()
{
    // Runs on the program's connection when background reading is off or openInBackground
    // declines.
    if (!m_background || !openInBackground())
        run(true);
}

void Query::execSQL()
{
    run(false);
}

void Query::setColumnNames(const QByteArray &names)
{
    // Names come as bytes, each followed by a NUL; "id\0name\0" becomes id and name. The same
    // bytes as last time reuse the list.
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
    // A new generation, so a late fetchProgress from an earlier fetch is ignored.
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
    // The program's statements are written in Access SQL and are translated to the connection's
    // dialect on every run.
    const QByteArray text = translateAccessSql(m_sql, m_db.dialect()).toUtf8();
    if (!keepRows) {
        // No rows are kept; any previous result was already closed above.
        m_db.run(text, nullptr);
        return;
    }
    StatementResult result;
    m_db.run(text, &result);
    setColumnNames(result.names);
    takeRows(std::move(result.rows));
}

int Query::holdRows()
{
    return g_holdRows;
}

void Query::setHoldRows(int rows)
{
    g_holdRows = std::max(rows, 0);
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
    // The reader is opened once and kept. The onClose callback drops it when the database closes,
    // and the destructor removes that callback.
    if (!m_reader) {
        m_reader = m_db.openReader();
        m_onCloseId = m_db.onClose([this] {
            m_onCloseId = 0;
            dropReader();
        });
    }
    // Re-enables the reader after an earlier stop().
    m_reader->allowRun();
    auto fetch = std::make_unique<Fetch>();
    // A window is tried first; a statement that is not a plain select falls through to a whole
    // read.
    if (openWindowed(text, fetch))
        return true;
    QByteArray names;
    FetchWorker work = m_reader->prepare(text, names);
    // A reader that cannot prepare the statement sends it back to the program's connection.
    if (!work)
        return false;
    setColumnNames(names);
    startFetch(std::move(work), std::move(fetch));
    return true;
}

bool Query::openWindowed(const QByteArray &text, std::unique_ptr<Fetch> &fetch)
{
    const std::optional<PlainSelect> p = plainSelect(text);
    if (!p)
        return false;
    // A set order replaces the statement's own. For example, name ascending then age descending
    // gives ' order by "name" asc, "age" desc, rowid'.
    QByteArray order = p->order;
    if (!m_order.isEmpty()) {
        // The key last: rows of equal values keep one order between reads.
        order = " order by ";
        for (const auto &[column, ascending] : m_order)
            order += quotedName(column) + (ascending ? " asc, " : " desc, ");
        order += "rowid";
    }
    WindowedStatement w;
    // keyed yields the key first, then every column; row reads one row back by its key.
    w.keyed = "select rowid, * from " + p->table + p->where + order;
    w.row = "select * from " + p->table + " where rowid = ?1";
    if (!m_order.isEmpty()) {
        // The scan lists the key, then the sort columns, with one ascending flag per sort column.
        w.scan = "select rowid";
        for (const auto &[column, ascending] : m_order) {
            w.scan += ", " + quotedName(column);
            w.ascending.push_back(ascending);
        }
        w.scan += " from " + p->table + p->where;
    }
    w.holdRows = g_holdRows;
    auto summed = std::make_shared<QStringList>();
    // Asks for count(*) and one sum for each wanted column that the result has, skipping repeats.
    // summed records those columns in order and is shared with m_summedNow, so totalOf can map
    // each sum to its column.
    w.totals = [wanted = m_summed, summed, from = " from " + p->table + p->where](const QByteArray &names) {
        QByteArray sql = "select count(*)";
        const QList<QByteArray> have = names.split('\0');
        for (const QString &c : wanted) {
            if (!have.contains(c.toUtf8()) || summed->contains(c))
                continue;
            sql += ", sum(" + quotedName(c) + ')';
            summed->append(c);
        }
        return sql + from;
    };
    Fetch *f = fetch.get();
    WindowSink sink;
    // The sinks run on the worker thread and only post into the Fetch.
    sink.keys = [this, f](std::vector<qint64> &&keys) {
        post(f, [&keys](Fetch &x) { x.keys.push_back(std::move(keys)); });
    };
    sink.totals = [this, f](qint64 count, std::vector<double> sums) {
        post(f, [&](Fetch &x) {
            x.totals = true;
            x.count = count;
            x.sums = std::move(sums);
        });
    };
    QByteArray names;
    FetchWorker work = m_reader->prepareWindowed(w, names, sink);
    if (!work)
        return false;
    setColumnNames(names);
    m_summedNow = summed;
    m_mayWindow = true;
    startFetch(std::move(work), std::move(fetch));
    return true;
}

// Applies the change under the lock, wakes open() waiting in startFetch, and queues a
// fetchProgress only if none is already pending.
void Query::post(Fetch *fetch, const std::function<void(Fetch &)> &change)
{
    bool wake;
    {
        std::lock_guard lock(fetch->mutex);
        change(*fetch);
        wake = !fetch->wakePending;
        fetch->wakePending = true;
    }
    fetch->arrived.notify_one();
    if (wake) {
        const quint64 g = fetch->generation;
        // The call is queued to the query's thread with this fetch's generation, so a call that
        // arrives after the result is replaced does nothing.
        QMetaObject::invokeMethod(this, [this, g] { fetchProgress(g); }, Qt::QueuedConnection);
    }
}

Query::Arrivals Query::takeArrivals(Fetch &fetch)
{
    Arrivals a;
    std::lock_guard lock(fetch.mutex);
    a.blocks.swap(fetch.ready);
    a.keys.swap(fetch.keys);
    a.totals = std::exchange(fetch.totals, false);
    a.count = fetch.count;
    // The sums are copied, not swapped, so they remain available after being taken.
    a.sums = fetch.sums;
    a.done = fetch.done;
    fetch.wakePending = false;
    return a;
}

void Query::startFetch(FetchWorker work, std::unique_ptr<Fetch> f)
{
    Fetch *fetch = f.get();
    fetch->generation = ++m_generation;
    // The reader passes to the worker here and comes back at join().
    const FetchHand hand = [this, fetch](RowBlock block, bool last, FetchEnd end, const QString &error) {
        post(fetch, [&](Fetch &x) {
            // Empty blocks are not queued; a last call may bring no rows.
            if (block.rows() > 0)
                x.ready.push_back(std::move(block));
            if (last) {
                x.done = true;
                x.end = end;
                x.error = error;
            }
        });
    };
    // The worker owns the statement from here; hand is copied into the thread.
    fetch->thread = std::thread([work = std::move(work), hand] { work(hand); });

    {
        std::unique_lock lock(fetch->mutex);
        // Waits up to 200 ms for rows, keys, or the end. The predicate guards against spurious
        // wakeups and against arrivals that came before the wait started.
        fetch->arrived.wait_for(lock, std::chrono::milliseconds(kFirstRowsWaitMs), [&] {
            return !fetch->ready.empty() || !fetch->keys.empty() || fetch->done;
        });
    }
    Arrivals a = takeArrivals(*fetch);
    // The worker has finished, so the thread is joined. An error is raised before aboutToReset, so
    // no result is announced.
    if (a.done) {
        fetch->thread.join();
        if (fetch->end != FetchEnd::Done) {
            m_mayWindow = false;
            if (m_reader)
                m_reader->endWindow();
            raise(fetch->end, fetch->error);
        }
    }

    emit aboutToReset();
    m_columns = m_names;
    m_store.clear();
    for (RowBlock &b : a.blocks)
        m_store.append(std::move(b));
    a.blocks.clear();
    m_row = 0;
    m_open = true;
    // m_fetch is kept only while the worker still runs; a finished fetch is dropped with f.
    if (!a.done)
        m_fetch = std::move(f);
    const quint64 generation = m_generation;
    const bool totals = a.totals;
    takeWindowPart(a);
    emit resetDone();
    // Handlers of resetDone may open or close the query, so each later signal checks the
    // generation first.
    if (totals && m_generation == generation)
        emit totalsArrived();
    if (a.done && m_generation == generation) {
        // When no keys came, the result is held whole and no window will follow.
        if (!m_window)
            m_mayWindow = false;
        emit fetchFinished();
    }
}

void Query::stopFetch()
{
    if (!m_fetch)
        return;
    // Asks the worker to end, waits for it, then makes the reader usable again.
    m_reader->stop();
    if (m_fetch->thread.joinable())
        m_fetch->thread.join();
    m_reader->allowRun();
    m_fetch.reset(); // with the blocks not taken yet
}

void Query::dropReader()
{
    // A result cut short is not shown as if it were all, and a window's
    // rows are read through the reader.
    if (m_fetch || m_window)
        close();
    m_reader.reset();
    joinLeft();
}

void Query::dropWindow()
{
    m_window.reset();
    m_windowRows = 0;
    m_mayWindow = false;
    m_summedNow.reset();
    if (m_reader)
        m_reader->endWindow();
}

void Query::takeWindowPart(Arrivals &a)
{
    if (!a.totals && a.keys.empty())
        return;
    if (!m_window)
        m_window = std::make_unique<Window>();
    Window &w = *m_window;
    if (a.totals) {
        w.hasTotals = true;
        w.count = a.count;
        w.sums = a.sums;
        w.summed = m_summedNow ? *m_summedNow : QStringList();
    }
    for (const std::vector<qint64> &keys : a.keys) {
        for (const qint64 k : keys) {
            // Keys are appended in chunks; index 0 starts a new chunk of four-byte keys.
            const int i = m_windowRows % kChunkKeys;
            if (i == 0)
                w.chunks.push_back({std::make_unique_for_overwrite<quint32[]>(kChunkKeys), nullptr});
            Window::Chunk &c = w.chunks.back();
            // A key above 32 bits, or a negative one (the cast makes it huge), widens the chunk by
            // copying the i keys already in it. The next chunk starts narrow again.
            if (!c.wide && quint64(k) > 0xffffffffu) {
                c.wide = std::make_unique_for_overwrite<qint64[]>(kChunkKeys);
                for (int j = 0; j < i; ++j)
                    c.wide[j] = c.small[j];
                c.small.reset();
            }
            if (c.wide)
                c.wide[i] = k;
            else
                c.small[i] = quint32(k);
            ++m_windowRows;
        }
    }
    a.keys.clear();
}

void Query::absorb(Arrivals &a)
{
    // appendBlocks emits rowsAppended, whose handlers may replace the result.
    const quint64 generation = m_generation;
    appendBlocks(a.blocks);
    if (m_generation != generation)
        return;
    const bool totals = a.totals;
    // If taking the keys raises recordCount(), the added rows are announced after the totals.
    const int first = recordCount();
    takeWindowPart(a);
    if (totals) {
        emit totalsArrived();
        if (m_generation != generation)
            return;
    }
    if (recordCount() > first)
        emit rowsAppended(first, recordCount() - 1);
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
    // Ignored when no fetch runs or its generation differs, since fetchAll may already have taken
    // it.
    if (!m_fetch || m_fetch->generation != generation)
        return; // an older result's, or taken by fetchAll()
    Arrivals a = takeArrivals(*m_fetch);
    if (a.done)
        finishFetch(a, false);
    else
        absorb(a);
}

void Query::fetchAll()
{
    if (!m_fetch)
        return;
    // Blocks until the worker has read the whole result.
    m_fetch->thread.join(); // the worker ends by itself
    Arrivals a = takeArrivals(*m_fetch);
    finishFetch(a, true);
}

void Query::finishFetch(Arrivals &a, bool throwOnError)
{
    if (m_fetch->thread.joinable())
        m_fetch->thread.join();
    const FetchEnd end = m_fetch->end;
    const QString error = m_fetch->error;
    // m_fetch is cleared before close(), so close's stopFetch finds nothing to stop.
    m_fetch.reset();
    if (end != FetchEnd::Done) {
        close();
        if (throwOnError)
            raise(end, error);
        emit fetchFailed(end == FetchEnd::Busy ? DbBusy().text() : error);
        return;
    }
    const quint64 generation = m_generation;
    absorb(a);
    if (m_generation != generation)
        return;
    if (!m_window) {
        m_mayWindow = false;
        if (m_reader)
            m_reader->endWindow(); // the snapshot goes with a result held whole
    }
    emit fetchFinished();
}

void Query::reorder()
{
    if (!m_window && !m_mayWindow)
        return;
    // A running sort is told to stop and left to end on its own
    // connection; the new order is read on a new one, at once.
    if (m_fetch)
        leaveFetch();
    open();
}

void Query::leaveFetch()
{
    // Drops left fetches that have ended; ~Left joins their threads, which have already finished.
    std::erase_if(m_left, [](const std::unique_ptr<Left> &l) { return l->ended(); });
    auto left = std::make_unique<Left>();
    // The stopped fetch and its reader move away together, so the next open() opens a new reader.
    // The onClose callback captured this query's reader handling, so it is removed.
    m_reader->stop();
    left->fetch = std::move(m_fetch);
    left->reader = std::move(m_reader);
    if (m_onCloseId) {
        m_db.removeOnClose(m_onCloseId);
        m_onCloseId = 0;
    }
    m_left.push_back(std::move(left));
}

bool Query::Left::ended() const
{
    std::lock_guard lock(fetch->mutex);
    return fetch->done;
}

Query::Left::~Left()
{
    // Destruction waits for the worker to return.
    if (fetch && fetch->thread.joinable())
        fetch->thread.join();
}

void Query::joinLeft()
{
    // All readers are stopped before the list is cleared, so each ~Left joins a worker that is
    // already ending.
    for (const std::unique_ptr<Left> &l : m_left)
        l->reader->stop();
    m_left.clear();
}

bool Query::hasTotals() const
{
    return m_window && m_window->hasTotals;
}

qint64 Query::totalCount() const
{
    // Without a window, the count is the rows held.
    return m_window ? m_window->count : recordCount();
}

bool Query::totalOf(const QString &column, double *sum) const
{
    if (!m_window || !m_window->hasTotals)
        return false;
    const qsizetype i = m_window->summed.indexOf(column);
    // summed and sums are parallel, so the column's position gives the sum's.
    if (i < 0 || size_t(i) >= m_window->sums.size())
        return false;
    *sum = m_window->sums[size_t(i)];
    return true;
}

CellView Query::cellAt(int row, int column) const
{
    // Rows below the held count come from the store; rows beyond it come from the window.
    if (row < m_store.rowCount() || !m_window)
        return m_store.cell(row, column);
    return windowCell(row, column);
}

CellView Query::windowCell(int row, int column) const
{
    Window &w = *m_window;
    // Window rows count from the end of the held rows. With 250000 held, row 250130 gives i 130,
    // page 2, first key 128, and row 2 of that page.
    const int i = row - m_store.rowCount();
    const int page = i / kPageRows;
    auto it = std::find_if(w.pages.begin(), w.pages.end(), [page](const Window::Page &p) { return p.number == page; });
    if (it == w.pages.end()) {
        const int first = page * kPageRows;
        // The last page may hold fewer than 64 rows.
        const int n = std::min(kPageRows, m_windowRows - first);
        RowEncoder rows(columnCount());
        const Window::Chunk &chunk = w.chunks[size_t(first / kChunkKeys)];
        qint64 keys[kPageRows];
        for (int r = 0; r < n; ++r)
            keys[r] = chunk.at(first % kChunkKeys + r);
        const bool read = m_reader && m_reader->readRows(keys, size_t(n), rows);
        RowBlock block = rows.take();
        if (!read) {
            // Shown empty rather than wrong; a reader stopped cannot read.
            RowEncoder empty(columnCount());
            for (int r = 0; r < n; ++r) {
                empty.beginRow();
                for (int c = 0; c < columnCount(); ++c)
                    empty.addNull();
            }
            block = empty.take();
        }
        // The new page goes to the front, and the least recently used page is dropped beyond the
        // limit.
        w.pages.emplace_front();
        w.pages.front().number = page;
        w.pages.front().rows.append(std::move(block));
        if (int(w.pages.size()) > kPagesKept)
            w.pages.pop_back();
        it = w.pages.begin();
    } else if (it != w.pages.begin()) {
        // splice moves the hit page to the front without copying its rows.
        w.pages.splice(w.pages.begin(), w.pages, it);
        it = w.pages.begin();
    }
    return it->rows.cell(i - page * kPageRows, column);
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
    // A walk past the held rows waits for the rest; const_cast is needed because eof() is const.
    if (m_row >= 0 && m_fetch) {
        // A walk reached the rows still to come: it gets them all.
        const_cast<Query *>(this)->fetchAll();
        return m_row >= recordCount();
    }
    return true;
}

int Query::columnIndex(const QString &name) const
{
    // An exact match wins; failing that, the first match ignoring case.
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
    // A position outside the rows gives a null value rather than an error.
    if (m_row < 0 || m_row >= recordCount())
        return QVariant();
    return cell(m_row, i);
}

QVariant Query::cell(int row, int column) const
{
    const CellView c = cellAt(row, column);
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
    const CellView c = cellAt(row, column);
    switch (c.type) {
    case CellType::Integer:
    case CellType::Real:
        return c.real;
    case CellType::Text: {
        double d = 0;
        // Text that does not parse as a number gives 0.
        return tryTextToFloat(QString::fromUtf8(c.data, qsizetype(c.size)), &d) ? d : 0;
    }
    default:
        return 0;
    }
}

QString Query::cellText(int row, int column) const
{
    const CellView c = cellAt(row, column);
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
    const CellView c = cellAt(row, column);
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
        // Blank text gives 0 without reaching textToFloat.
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
        // "true" and "yes" in any case count as true; other text is true only if it is a nonzero
        // number, so "no" is false.
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        double d = 0;
        return tryTextToFloat(t, &d) && d != 0;
    }
    }
}

} // namespace core
