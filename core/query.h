#pragma once

#include "core/engine.h"
#include "core/rowstore.h"

#include <QByteArrayView>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace core {

class Database;

// A named query: its statement text and, once opened, its result rows with
// a current row. Statements are in the program's (Access) dialect and are
// translated just before they run. Every model bound to a query resets
// whenever the query is closed or reopened.
//
// A query marked to fetch in the background (the long lists) returns from
// open() with its first rows; all rows are read on a thread of its own,
// through a connection of its own, and the rest arrives in blocks on the
// event loop (rowsAppended). The result is the database as it was when open() ran,
// whatever the program writes meanwhile. Unmarked queries have every row
// in before open() returns.
class Query : public QObject {
    Q_OBJECT
public:
    Query(Database &db, const QString &name, const QString &initialSql = {});
    ~Query() override;

    // The statement text. sql() reads it back the way a list of lines does:
    // ending with CR LF, so a second line can be appended to it.
    void setSql(const QString &sql) { m_sql = sql; }
    QString sql() const;
    void clearSql() { m_sql.clear(); }
    QString initialSql() const { return m_initialSql; }

    // A statement the engine refuses, or that fails before open() returns,
    // throws DbError and leaves the query closed. A marked query returns
    // with its first block of rows, or all of them when there are few, or
    // after a fifth of a second with what has come so far.
    void open();
    void execSQL(); // runs the text, no rows
    void close();   // a fetch still running stops first
    bool isOpen() const { return m_open; }

    void setFetchInBackground(bool on) { m_background = on; }
    bool fetchInBackground() const { return m_background; }
    // False while rows are still to come.
    bool isComplete() const { return !m_fetch; }
    // Waits for the rest of the rows (announced through rowsAppended as
    // usual). A failure closes the query and throws DbError; fetchFailed is
    // not emitted then.
    void fetchAll();

    // A marked query whose result goes past holdRows() rows keeps it as a
    // window: those first rows whole, then only a key per row; a row past
    // them is read again by its key (a page at a time, a few pages kept)
    // when asked for, from the snapshot the result was read in, so memory
    // stays bounded however long the result. The engine gives the totals
    // then (see totalCount()). Only a plain "select * from <table> [where
    // ...] [order by ...]" on the file; other statements hold every row.
    bool isWindowed() const { return m_window != nullptr; }
    static int holdRows();
    static void setHoldRows(int rows); // tests
    // The columns whose sums a window's totals carry.
    void setSummedColumns(const QStringList &columns) { m_summed = columns; }
    // The order (column, ascending) a statement that may turn into a window
    // runs in, in place of its own "order by"; empty: its own.
    void setWindowOrder(const QList<QPair<QString, bool>> &order) { m_order = order; }
    bool hasWindowOrder() const { return !m_order.isEmpty(); }
    // True while a marked fetch may still turn into a window.
    bool mayWindow() const { return m_mayWindow; }
    // Runs a windowed result's statement again, in the window order.
    void reorder();
    // A window's count and sums, read by the engine; false until they came.
    bool hasTotals() const;
    qint64 totalCount() const;
    bool totalOf(const QString &column, double *sum) const;

    // The rows in so far; grows only together with rowsAppended.
    int recordCount() const { return m_store.rowCount() + m_windowRows; }
    int columnCount() const { return int(m_columns.size()); }
    const QStringList &columns() const { return m_columns; }
    int columnIndex(const QString &name) const; // -1 when absent

    // Current row. eof() at the end of the rows in so far waits for the
    // rest, so that a walk over a query sees all of its rows.
    void first() { m_row = 0; }
    void next() { if (m_row < recordCount()) ++m_row; }
    bool eof() const;
    int recNo() const { return m_row; }
    // A row outside the result reads as past the end.
    void moveTo(int row) { m_row = row; }

    // Columns of the current row by name. An empty result (or past the end)
    // gives empty text, 0 and false; an unknown column throws DbError.
    QString asString(const QString &column) const;
    double asFloat(const QString &column) const;
    bool asBool(const QString &column) const;
    QVariant value(const QString &column) const;

    // Any cell by position (row < recordCount(), column < columnCount()).
    QVariant cell(int row, int column) const;
    // Typed reads for code that touches every cell (sort keys, sums,
    // exports): no QVariant, no conversion the caller does not ask for.
    CellType cellType(int row, int column) const { return cellAt(row, column).type; }
    bool isNull(int row, int column) const { return cellType(row, column) == CellType::Null; }
    // A number's value; a text that is a number in the program's grammar
    // gives that number; anything else 0. Never throws.
    double cellDouble(int row, int column) const;
    // toText(cell(row, column)) without the QVariant.
    QString cellText(int row, int column) const;
    // The bytes of a text (UTF-8) or blob, valid until the query closes;
    // empty for other cells.
    QByteArrayView cellUtf8(int row, int column) const;

    static QString toText(const QVariant &v);
    static double toFloat(const QVariant &v);
    static bool toBool(const QVariant &v);

signals:
    void aboutToReset();
    void resetDone();
    // Rows first..last are now in (those after open() returned).
    void rowsAppended(int first, int last);
    // All rows of a marked query are in; after open() or later.
    void fetchFinished();
    // The background part of a fetch failed with the engine's text; the
    // query is closed by then.
    void fetchFailed(const QString &message);
    // A window's totals are in.
    void totalsArrived();

private:
    struct Fetch;
    struct Arrivals;
    struct Window;
    void post(Fetch *fetch, const std::function<void(Fetch &)> &change);
    Arrivals takeArrivals(Fetch &fetch);
    void takeWindowPart(Arrivals &a);
    void absorb(Arrivals &a);
    CellView cellAt(int row, int column) const;
    CellView windowCell(int row, int column) const;
    bool openWindowed(const QByteArray &text, std::unique_ptr<Fetch> &fetch);
    void dropWindow();
    // Fetches given up without waiting for them, each with its reader; ended
    // and let go later, at the latest when the query goes.
    struct Left {
        std::unique_ptr<Fetch> fetch;
        std::unique_ptr<ReaderConnection> reader;
        bool ended() const;
        ~Left();
    };
    std::vector<std::unique_ptr<Left>> m_left;
    void leaveFetch();
    void joinLeft();
    int requireColumn(const QString &column) const;
    bool hasResult() const { return m_open || m_store.rowCount() > 0 || !m_columns.isEmpty(); }
    void run(bool keepRows);
    bool openInBackground();
    void startFetch(FetchWorker work, std::unique_ptr<Fetch> f);
    void setColumnNames(const QByteArray &names);
    void takeRows(RowStore &&rows); // the complete result of run()
    void stopFetch();
    void dropReader();
    void fetchProgress(quint64 generation);
    void finishFetch(Arrivals &a, bool throwOnError);
    void appendBlocks(std::vector<RowBlock> &blocks);

    Database &m_db;
    QString m_sql;
    QString m_initialSql;
    bool m_open = false;
    bool m_background = false;
    QStringList m_columns;
    // The names of the last result, kept across closes: a query reopened with
    // the same columns reuses them instead of converting them again.
    QByteArray m_namesKey;
    QStringList m_names;
    RowStore m_store;
    int m_row = 0;
    std::unique_ptr<Window> m_window;
    int m_windowRows = 0;
    QStringList m_summed;
    QList<QPair<QString, bool>> m_order;
    bool m_mayWindow = false;
    std::shared_ptr<QStringList> m_summedNow; // the totals' columns, as the fetch asks for them

    // The background part: a reader kept between fetches (opening one costs
    // the key derivation), and the fetch running on it, if any.
    std::unique_ptr<ReaderConnection> m_reader;
    int m_onCloseId = 0;
    std::unique_ptr<Fetch> m_fetch;
    // Counts results: whatever arrives for an older one is dropped.
    quint64 m_generation = 0;
};

// Reads that the steps after it are about to make, announced so that the
// server engine sends them with its next batch (the writers' turn, or the
// writes queued before them) instead of one round trip each. Statements are
// in the program's dialect, translated as Query translates them; a later run
// of the same text takes the result sent ahead. What was not taken is
// dropped when this goes out of scope, when a write to a table a kept read
// names is queued or sent, and when a transaction begins or ends: a kept
// result never misses what the program wrote since. On the file nothing
// happens.
class ReadAhead {
public:
    ReadAhead(Database &db, const QStringList &statements);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

private:
    Database &m_db;
    quint64 m_handle = 0;
};

} // namespace core
