// Moves a member database file into a server database that makeserverdb
// made and nothing has written to since:
// movein <database file> [--host H] [--port P] [--db D] [--user U]
// All rows go across in one server transaction, which commits only when
// the row counts and the point balances read back equal the file's.
// Operator passwords still kept as plain text are hashed on the way.
#include "core/database.h"
#include "core/passwords.h"
#include "core/schema.h"
#include "core/totals.h"
#include "core/serverschema.h"
#include "tools/pgtool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <sqlcipher/sqlite3.h>

namespace {

using core::DbError;
using core::ServerColumn;
using core::ServerTable;

// Returns 2 for a wrong command line, apart from 1 for a move that failed.
int usage(const QString &error)
{
    if (!error.isEmpty())
        std::fprintf(stderr, "movein: %s\n", error.toUtf8().constData());
    std::fprintf(stderr, "usage: movein <database file> [--host H] [--port P] [--db D] [--user U]\n");
    return 2;
}

QString ident(const QString &name)
{
    return pgtool::ident(name);
}

// ---- the file ----

class Statement {
public:
    // Wraps one prepared query on the file; a query that does not prepare throws DbError with
    // SQLite's message.
    Statement(sqlite3 *db, const QString &sql)
        : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_s, nullptr) != SQLITE_OK)
            throw DbError(QStringLiteral("reading the file: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    // Finalizes on every way out, exceptions included.
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    // True for each row and false at the end; any other result throws, so callers simply loop
    // while row() is true.
    bool row()
    {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw DbError(QStringLiteral("reading the file: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
        return false;
    }
    sqlite3_stmt *get() const { return m_s; }
    double real(int i) const { return sqlite3_column_double(m_s, i); }
    bool isNull(int i) const { return sqlite3_column_type(m_s, i) == SQLITE_NULL; }

private:
    // Kept only to read the error message in row().
    sqlite3 *m_db;
    sqlite3_stmt *m_s = nullptr;
};

// For statements that return no rows, such as the BEGIN and COMMIT of the file's snapshot.
void fileExec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("reading the file: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

// PostgreSQL's own rule: no overlong forms, no surrogates, nothing past
// U+10FFFF. Returns the offset of the first bad byte, or -1.
qsizetype badUtf8At(const unsigned char *s, qsizetype n)
{
    // Each lead byte fixes the sequence length and the range its second byte may take; E0 80 80
    // (overlong) fails because 0x80 < 0xA0, ED A0 80 (a surrogate) because 0xA0 > 0x9F, and F4 90
    // (past U+10FFFF) because 0x90 > 0x8F.
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else
            return i;
        // A sequence cut off by the end of the text fails here before any byte past n is read.
        if (i + len > n || s[i + 1] < lo || s[i + 1] > hi)
            return i;
        for (int k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return i;
        i += len;
    }
    return -1;
}

// Keeps messages short: longer text is cut to its first 40 characters and an ellipsis.
QString excerpt(const QString &text)
{
    return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

// ---- the COPY stream ----

class CopyIn {
public:
    // The statement must be a COPY FROM STDIN; rows are written into buffer() in COPY text format
    // and sent in chunks of about 1 MiB, and finish() must be called for the server to keep them.
    CopyIn(PGconn *c, const QString &statement)
        : m_c(c)
    {
        pgtool::exec(c, statement); // PGRES_COPY_IN
        m_buf.reserve(kChunk + 4096);
    }
    ~CopyIn()
    {
        if (m_open) { // left by an exception: the server drops what it got
            PQputCopyEnd(m_c, "stopped by movein");
            while (PGresult *r = PQgetResult(m_c))
                PQclear(r);
        }
    }
    std::string &buffer() { return m_buf; }
    // Called after each full row, so a chunk is sent only once it has reached kChunk bytes.
    void rowDone()
    {
        if (m_buf.size() >= kChunk)
            send();
    }
    // Returns the rows the server took.
    qint64 finish()
    {
        // The last partial chunk goes out before the end of the copy is announced.
        send();
        // Cleared first so the destructor does not end the copy a second time if what follows
        // throws.
        m_open = false;
        if (PQputCopyEnd(m_c, nullptr) != 1)
            throw DbError(pgtool::serverMessage(m_c));
        const pgtool::Result r = pgtool::check(m_c, PQgetResult(m_c));
        while (PGresult *extra = PQgetResult(m_c))
            PQclear(extra);
        // PQcmdTuples gives the row count of the COPY command's result as text.
        return QByteArray(PQcmdTuples(r.get())).toLongLong();
    }

private:
    // 1 MiB; the 4096 reserved on top leaves room for the row that pushes the buffer past it.
    static constexpr size_t kChunk = 1 << 20;
    void send()
    {
        // An empty buffer is not sent.
        if (!m_buf.empty() && PQputCopyData(m_c, m_buf.data(), int(m_buf.size())) != 1)
            throw DbError(pgtool::serverMessage(m_c));
        m_buf.clear();
    }
    PGconn *m_c;
    std::string m_buf;
    bool m_open = true;
};

// Backslash, tab, newline and carriage return are the characters COPY text gives meaning to, so
// each is written as a backslash pair: a<TAB>b goes out as a\tb. NUL never reaches here; copyTable
// stops on it first.
void appendEscaped(std::string &out, const unsigned char *s, int n)
{
    for (int i = 0; i < n; ++i) {
        const char c = char(s[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// The shortest text that reads back as the same double.
void appendDouble(std::string &out, double v)
{
    // to_chars without a precision gives the shortest round-trip form, and 32 bytes hold the
    // longest such text.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendInteger(std::string &out, qint64 v)
{
    // 24 bytes hold the 20 characters of the most negative 64-bit value.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// fileRows is counted while reading the file, serverTook is what COPY reports; main requires both
// to equal the server's count(*).
struct TableCopy {
    qint64 fileRows = 0;
    qint64 serverTook = 0;
};

// The file's columns must be the server's: a column only one side has
// would be lost or left empty without a word.
void checkFileColumns(sqlite3 *db, const ServerTable &t)
{
    // Column 1 of table_info is the column name; the lists are compared in order, so the same
    // names in another order also stop the move.
    Statement st(db, QStringLiteral("PRAGMA table_info(%1)").arg(ident(t.name)));
    QStringList file, server;
    while (st.row())
        file << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 1)));
    for (const ServerColumn &c : t.columns)
        server << c.name;
    if (file != server)
        throw DbError(QStringLiteral("the file's table %1 has the columns (%2), the server's (%3)")
                          .arg(t.name, file.join(QStringLiteral(", ")), server.join(QStringLiteral(", "))));
}

TableCopy copyTable(sqlite3 *db, PGconn *c, const ServerTable &t)
{
    QStringList names;
    int keyColumn = -1; // names the row in a message: the card or operator number
    for (int i = 0; i < t.columns.size(); ++i) {
        names << ident(t.columns.at(i).name);
        if (keyColumn < 0 && t.columns.at(i).kind == ServerColumn::Key)
            keyColumn = i;
    }
    // Rows in the order they were written, each named by its rowid; a table
    // kept in the order of its key (WITHOUT ROWID) in that order, each named
    // by its place.
    sqlite3_stmt *probe = nullptr;
    // A table kept WITHOUT ROWID has no rowid column, so only its probe fails to prepare.
    const bool hasRowid = sqlite3_prepare_v2(db, QStringLiteral("SELECT rowid FROM %1").arg(ident(t.name)).toUtf8().constData(),
                                             -1, &probe, nullptr)
        == SQLITE_OK;
    sqlite3_finalize(probe);
    // The extra last column, at index n, holds the rowid (or NULL) that stop() uses to name a row;
    // it is never copied.
    Statement st(db, hasRowid ? QStringLiteral("SELECT %1, rowid FROM %2 ORDER BY rowid").arg(names.join(u','), ident(t.name))
                              : QStringLiteral("SELECT %1, NULL FROM %2").arg(names.join(u','), ident(t.name)));
    // A plain password (from before hashing) goes across as its hash; the
    // empty one stays empty, as the login leaves it.
    int passwordColumn = -1;
    // Only the password column of 操作员 is hashed; every other column goes across as it is.
    if (t.name == QStringLiteral("操作员"))
        for (int i = 0; i < t.columns.size(); ++i)
            if (t.columns.at(i).name == QStringLiteral("密码"))
                passwordColumn = i;
    // 1-based place of the row being read, used in messages when there is no rowid.
    qint64 place = 0;
    sqlite3_stmt *s = st.get();
    const int n = int(t.columns.size());
    // Truncated in this transaction: the rows may be written frozen.
    CopyIn copy(c, QStringLiteral("COPY %1 (%2) FROM STDIN WITH (FREEZE)").arg(ident(t.name), names.join(u',')));
    std::string &out = copy.buffer();
    TableCopy result;

    // Never returns: the DbError leaves copyTable, and CopyIn's destructor then ends the COPY with
    // an error so the server keeps none of it.
    auto stop = [&](int column, const QString &what) {
        QString row = QStringLiteral("row %1").arg(hasRowid ? sqlite3_column_int64(s, n) : place);
        if (keyColumn >= 0 && sqlite3_column_type(s, keyColumn) == SQLITE_TEXT)
            row += QStringLiteral(" (%1 '%2')").arg(t.columns.at(keyColumn).name,
                                                    excerpt(QString::fromUtf8(reinterpret_cast<const char *>(
                                                        sqlite3_column_text(s, keyColumn)))));
        throw DbError(QStringLiteral("table %1, %2, column %3: %4").arg(t.name, row, t.columns.at(column).name, what));
    };
    auto cellText = [&](int i) {
        return excerpt(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i))));
    };
    // Each file row becomes one line: cells in column order, separated by tabs, ended by a
    // newline.
    while (st.row()) {
        ++place;
        for (int i = 0; i < n; ++i) {
            if (i)
                out += '\t';
            const int type = sqlite3_column_type(s, i);
            if (type == SQLITE_NULL) {
                // COPY reads \N as NULL; a text cell holding backslash-N cannot be taken for it,
                // because appendEscaped doubles its backslash.
                out += "\\N";
                continue;
            }
            switch (t.columns.at(i).kind) {
            case ServerColumn::Text:
            case ServerColumn::Key: {
                // Numbers and binary data in a text column stop the move rather than being turned
                // into text.
                if (type != SQLITE_TEXT)
                    stop(i, QStringLiteral("%1 where the server keeps text")
                                .arg(type == SQLITE_BLOB ? QStringLiteral("binary data")
                                                         : QStringLiteral("the number %1").arg(cellText(i))));
                const unsigned char *p = sqlite3_column_text(s, i);
                const int bytes = sqlite3_column_bytes(s, i);
                // PostgreSQL text cannot hold NUL; the message gives its byte offset.
                if (const void *nul = std::memchr(p, 0, size_t(bytes)))
                    stop(i, QStringLiteral("the text holds a NUL character at byte %1")
                                .arg(static_cast<const unsigned char *>(nul) - p));
                if (const qsizetype bad = badUtf8At(p, bytes); bad >= 0)
                    stop(i, QStringLiteral("the text is not valid UTF-8 at byte %1").arg(bad));
                // An empty password, or one already hashed, is copied as stored.
                if (i == passwordColumn && bytes > 0) {
                    const QString stored = QString::fromUtf8(reinterpret_cast<const char *>(p), bytes);
                    if (!core::passwords::isHashed(stored)) {
                        const QByteArray hashed = core::passwords::hash(stored).toUtf8();
                        appendEscaped(out, reinterpret_cast<const unsigned char *>(hashed.constData()), int(hashed.size()));
                        // Leaves the switch, so the plain text is not written after its hash.
                        break;
                    }
                }
                appendEscaped(out, p, bytes);
                break;
            }
            case ServerColumn::Number: {
                if (type == SQLITE_FLOAT) {
                    const double v = sqlite3_column_double(s, i);
                    // NaN and infinities stop the move with the value in the message.
                    if (!std::isfinite(v))
                        stop(i, QStringLiteral("%1 is not a finite number").arg(v));
                    appendDouble(out, v);
                } else if (type == SQLITE_INTEGER) {
                    const qint64 v = sqlite3_column_int64(s, i);
                    // Beyond ±2^53 a double can no longer hold every integer: 2^53 + 1 would read
                    // back as 2^53.
                    if (v > (qint64(1) << 53) || v < -(qint64(1) << 53))
                        stop(i, QStringLiteral("%1 has more digits than a double keeps").arg(v));
                    appendInteger(out, v);
                } else
                    stop(i, type == SQLITE_TEXT ? QStringLiteral("the text '%1' where the server keeps a number").arg(cellText(i))
                                                : QStringLiteral("binary data where the server keeps a number"));
                break;
            }
            case ServerColumn::Money: {
                // Fen, whole: the file's CHECK keeps anything else out.
                if (type != SQLITE_INTEGER)
                    stop(i, QStringLiteral("%1 where the server keeps money in whole fen")
                                .arg(type == SQLITE_BLOB ? QStringLiteral("binary data") : cellText(i)));
                appendInteger(out, sqlite3_column_int64(s, i));
                break;
            }
            case ServerColumn::Flag:
            case ServerColumn::Identity: {
                if (type == SQLITE_INTEGER) {
                    const qint64 v = sqlite3_column_int64(s, i);
                    // Flags and identities must fit a signed 32-bit integer; reals, text and
                    // binary data all stop the move.
                    if (v < INT32_MIN || v > INT32_MAX)
                        stop(i, QStringLiteral("%1 is too large for the server's whole-number column").arg(v));
                    appendInteger(out, v);
                } else if (type == SQLITE_FLOAT)
                    stop(i, QStringLiteral("%1 where the server keeps a whole number").arg(cellText(i)));
                else
                    stop(i, type == SQLITE_TEXT
                                ? QStringLiteral("the text '%1' where the server keeps a whole number").arg(cellText(i))
                                : QStringLiteral("binary data where the server keeps a whole number"));
                break;
            }
            }
        }
        out += '\n';
        ++result.fileRows;
        copy.rowDone();
    }
    // Sends what is left and ends the copy; a row the server refuses throws here.
    result.serverTook = copy.finish();
    return result;
}

// ---- the server before the move ----

QString countsSql(const QList<ServerTable> &tables)
{
    // One query, one row, one count per table in the order of tables: for tables a and b, SELECT
    // (SELECT count(*) FROM a),(SELECT count(*) FROM b).
    QStringList parts;
    for (const ServerTable &t : tables)
        parts << QStringLiteral("(SELECT count(*) FROM %1)").arg(ident(t.name));
    return QStringLiteral("SELECT ") + parts.join(u',');
}

// Every row of each table as text, in a fixed order: only ever run on
// tables of a few rows.
QString rowsSql(const QList<ServerTable> &tables)
{
    QStringList parts;
    // Rows are sorted by their text, so storage order does not matter; an empty table gives ''
    // rather than NULL.
    for (const ServerTable &t : tables)
        parts << QStringLiteral("(SELECT coalesce(string_agg(x::text, E'\\n' ORDER BY x::text), '') FROM %1 x)")
                     .arg(ident(t.name));
    return QStringLiteral("SELECT ") + parts.join(u',');
}

QStringList firstRow(const pgtool::Result &r)
{
    // Reads every column of row 0 as text, in the order the query lists them.
    QStringList out;
    for (int i = 0; i < PQnfields(r.get()); ++i)
        out << pgtool::text(r, 0, i);
    return out;
}

// The tables must be the ones makeserverdb makes.
void checkServerSchema(PGconn *c)
{
    const QStringList expected = core::expectedServerColumns();
    const QStringList found = pgtool::column(pgtool::exec(c, core::serverColumnsSql()));
    // No columns found means the member tables are missing altogether, which gets its own message.
    if (found.isEmpty())
        throw DbError(QStringLiteral("the server database has none of the member tables: run makeserverdb first"));
    if (found != expected) {
        // i stops at the first place where the lists differ, and the message shows both sides
        // there.
        int i = 0;
        while (i < found.size() && i < expected.size() && found.at(i) == expected.at(i))
            ++i;
        throw DbError(QStringLiteral("the server's tables are not the ones makeserverdb makes: expected '%1', found '%2'")
                          .arg(i < expected.size() ? expected.at(i) : QStringLiteral("(no more columns)"),
                               i < found.size() ? found.at(i) : QStringLiteral("(no more columns)")));
    }
    // A missing version table counts as version 0; the result is compared as text with the number,
    // and an empty result is shown as 0.
    const QString version = pgtool::text(
        pgtool::exec(c, QStringLiteral("SELECT CASE WHEN to_regclass('\"数据版本\"') IS NULL THEN 0"
                                       " ELSE (SELECT max(\"版本\") FROM \"数据版本\") END")),
        0, 0);
    if (version != QString::number(core::kSchemaVersion))
        throw DbError(QStringLiteral("the server database is at schema version %1, not %2: make it with this "
                                     "program's makeserverdb")
                          .arg(version.isEmpty() ? QStringLiteral("0") : version)
                          .arg(core::kSchemaVersion));
}

// Nothing but the starting rows. What a fresh database holds is seen by
// making one in a savepoint.
void checkServerIsFresh(PGconn *c, const QList<ServerTable> &tables)
{
    // Must run inside the server transaction, after the lock: the savepoint makes a fresh database
    // in place, records its counts and rows, then puts the real contents back before they are
    // compared.
    QStringList all;
    for (const ServerTable &t : tables)
        all << ident(t.name);
    // These two statements are sent as one string, which PostgreSQL runs in order.
    pgtool::exec(c, QStringLiteral("SAVEPOINT fresh; TRUNCATE %1").arg(all.join(u',')));
    for (const QString &s : core::startingContentStatements())
        pgtool::exec(c, s);
    // Only the INSERTs of each version are run; the schema they belong to is already in place, as
    // checkServerSchema has shown.
    for (int v = 1; v <= core::kSchemaVersion; ++v)
        for (const QString &s : core::versionStatements(v))
            if (s.startsWith(QLatin1String("INSERT INTO ")))
                pgtool::exec(c, s);
    const QStringList freshCounts = firstRow(pgtool::exec(c, countsSql(tables)));
    const QStringList freshRows = firstRow(pgtool::exec(c, rowsSql(tables)));
    // Undoes the truncate and the inserts, so the counts below are of what the server really held.
    pgtool::exec(c, QStringLiteral("ROLLBACK TO SAVEPOINT fresh; RELEASE SAVEPOINT fresh"));

    const QStringList counts = firstRow(pgtool::exec(c, countsSql(tables)));
    // Counts are compared first, and the row texts only once every count is a fresh database's,
    // which keeps rowsSql to tables of a few rows.
    for (int i = 0; i < tables.size(); ++i)
        if (counts.at(i) != freshCounts.at(i))
            throw DbError(QStringLiteral("the server database is not empty: %1 has %2 row(s), a fresh one %3")
                              .arg(tables.at(i).name, counts.at(i), freshCounts.at(i)));
    const QStringList rows = firstRow(pgtool::exec(c, rowsSql(tables)));
    for (int i = 0; i < tables.size(); ++i)
        if (rows.at(i) != freshRows.at(i))
            throw DbError(QStringLiteral("the server database is not empty: the rows of %1 are not the starting ones")
                              .arg(tables.at(i).name));
}

// ---- the checks after the move ----

struct Sums {
    // count is the number of non-NULL values; sumAbs sets the scale for comparing sum.
    qint64 count = 0;
    long double sum = 0, sumAbs = 0, sumSquares = 0;
};

// Added up here rather than by the engine: a square of a large or tiny
// point value overflows or underflows a double, and PostgreSQL refuses that.
Sums fileSums(sqlite3 *db, const QString &table, const QString &column)
{
    // NULLs are left out here as count and sum leave them out on the server; real() reads a stored
    // integer as a double too.
    Statement st(db, QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL").arg(ident(column), ident(table)));
    Sums s;
    while (st.row()) {
        const long double v = st.real(0);
        ++s.count;
        s.sum += v;
        s.sumAbs += std::fabs(v);
        s.sumSquares += v * v;
    }
    return s;
}

// In numeric, which neither overflows nor underflows.
Sums serverSums(PGconn *c, const QString &table, const QString &column)
{
    // coalesce turns an empty table's NULL sums into 0, and strtold reads the numeric text into
    // the same type the file side adds in.
    const QString x = ident(column) + QStringLiteral("::numeric");
    const pgtool::Result r = pgtool::exec(
        c, QStringLiteral("SELECT count(%1), coalesce(sum(%1),0), coalesce(sum(abs(%1)),0), coalesce(sum(%1*%1),0) FROM %2")
               .arg(x, ident(table)));
    return {pgtool::text(r, 0, 0).toLongLong(), std::strtold(PQgetvalue(r.get(), 0, 1), nullptr),
            std::strtold(PQgetvalue(r.get(), 0, 2), nullptr), std::strtold(PQgetvalue(r.get(), 0, 3), nullptr)};
}

// The server turns a double into numeric with 15 significant digits; the
// file's side adds in long double. Both stay far inside this margin, which
// any lost, doubled or changed row of weight would exceed.
bool sameSum(long double a, long double b, long double magnitude)
{
    // The allowed difference grows with the size of the values: at a magnitude of 1e6 it is 1e-6.
    return std::fabs(a - b) <= 1e-12L * magnitude;
}

QString number(double v)
{
    std::string s;
    appendDouble(s, v);
    return QString::fromStdString(s);
}

QString number(long double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Lg", v);
    return QString::fromLatin1(buf);
}

void compareSums(const QString &what, const Sums &file, const Sums &server)
{
    if (file.count != server.count)
        throw DbError(QStringLiteral("%1: %2 values in the file, %3 on the server").arg(what).arg(file.count).arg(server.count));
    // The sum is scaled by the sum of absolute values, so positive and negative points that cancel
    // out still get a margin; the sum of squares is scaled by itself.
    if (!sameSum(file.sum, server.sum, std::max(file.sumAbs, server.sumAbs)))
        throw DbError(QStringLiteral("%1: the sum is %2 in the file, %3 on the server").arg(what, number(file.sum), number(server.sum)));
    if (!sameSum(file.sumSquares, server.sumSquares, std::max(file.sumSquares, server.sumSquares)))
        throw DbError(QStringLiteral("%1: the sum of squares is %2 in the file, %3 on the server")
                          .arg(what, number(file.sumSquares), number(server.sumSquares)));
}

std::string unescapeCopyText(const char *s, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '\\' || i + 1 == n) {
            out += s[i];
            continue;
        }
        switch (s[++i]) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += s[i];
        }
    }
    return out;
}

// Member by member in card number order (bytes, as both engines order
// them): the card number and the points must be the same.
void walkMembers(sqlite3 *db, PGconn *c)
{
    // Both sides sort byte by byte with NULLs first, SQLite's own order for NULL, and points break
    // ties between equal card numbers so the two walks stay in step.
    Statement file(db, QStringLiteral("SELECT \"会员卡号\", \"积分\" FROM \"会员卡信息\""
                                      " ORDER BY \"会员卡号\" COLLATE BINARY, \"积分\""));
    pgtool::exec(c, QStringLiteral("COPY (SELECT \"会员卡号\"::text, \"积分\" FROM \"会员卡信息\""
                                   " ORDER BY \"会员卡号\"::text COLLATE \"C\" NULLS FIRST, \"积分\" NULLS FIRST) TO STDOUT"));
    qint64 walked = 0;
    std::optional<QString> difference;
    for (;;) {
        char *line = nullptr;
        // -1 is the end of the copy and -2 an error; both leave the loop, and the result check
        // below throws on an error.
        const int len = PQgetCopyData(c, &line, 0);
        if (len < 0)
            break;
        const std::unique_ptr<char, void (*)(void *)> freeLine(line, PQfreemem);
        // After a difference is found, the rest is still read so the connection leaves COPY mode
        // before the next command.
        if (difference)
            continue; // read to the end all the same
        const char *tab = static_cast<const char *>(std::memchr(line, '\t', size_t(len)));
        const size_t cardLen = tab ? size_t(tab - line) : size_t(len);
        std::optional<std::string> card;
        // The two characters \N stand for a NULL card number.
        if (!(cardLen == 2 && line[0] == '\\' && line[1] == 'N'))
            card = unescapeCopyText(line, cardLen);
        std::optional<double> points;
        if (tab && std::strncmp(tab + 1, "\\N", 2) != 0)
            points = std::strtod(tab + 1, nullptr);

        const QString where = card ? QStringLiteral("member '%1'").arg(QString::fromStdString(*card))
                                   : QStringLiteral("a member without a card number");
        // A server row with no file row left is a difference.
        if (!file.row()) {
            difference = QStringLiteral("%1 is on the server, not in the file").arg(where);
            continue;
        }
        std::optional<std::string> fileCard;
        if (!file.isNull(0))
            fileCard = std::string(reinterpret_cast<const char *>(sqlite3_column_text(file.get(), 0)),
                                   size_t(sqlite3_column_bytes(file.get(), 0)));
        std::optional<double> filePoints;
        if (!file.isNull(1))
            filePoints = file.real(1);
        ++walked;
        // Compares the bytes of the card numbers, NULL included.
        if (fileCard != card)
            difference = QStringLiteral("member %1 in card number order is '%2' in the file, '%3' on the server")
                             .arg(walked)
                             .arg(QString::fromStdString(fileCard.value_or("NULL")), QString::fromStdString(card.value_or("NULL")));
        else if (filePoints.has_value() != points.has_value() || (points && *points != *filePoints))
            difference = QStringLiteral("%1 has %2 points in the file, %3 on the server")
                             .arg(where, filePoints ? number(*filePoints) : QStringLiteral("no"),
                                  points ? number(*points) : QStringLiteral("no"));
    }
    // Throws if the COPY failed on the server; the extra results are drained so the connection can
    // take the next command.
    pgtool::check(c, PQgetResult(c));
    while (PGresult *extra = PQgetResult(c))
        PQclear(extra);
    // File rows left after the server's last row are a difference.
    if (!difference && file.row())
        difference = QStringLiteral("the file has more members than the server (%1 walked)").arg(walked);
    if (difference)
        throw DbError(QStringLiteral("会员卡信息: ") + *difference);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto [config, args, error] = pgtool::toolArguments();
    if (!error.isEmpty())
        return usage(error);
    // Exactly one argument besides the options: the file. Anything else, or an option main does
    // not know, is a usage error.
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
        return usage(args.isEmpty() ? QString() : QStringLiteral("unexpected arguments: ") + args.join(u' '));
    const QString path = args.first();
    // A folder or a path that does not exist gets a usage error, not a database error.
    if (!QFileInfo(path).isFile())
        return usage(QStringLiteral("no such file: ") + path);

    QElapsedTimer timer;
    timer.start();
    try {
        const QList<ServerTable> tables = core::serverTables();
        core::Database file;
        file.open(path, core::Database::Expect::MemberTables);
        // Both sides must hold the tables of this program's version: an
        // older file is upgraded by opening it once with the program.
        if (const int v = file.schemaVersion(); v != core::kSchemaVersion)
            throw DbError(QStringLiteral("the file is at schema version %1 and this tool moves version %2: %3")
                              .arg(v)
                              .arg(core::kSchemaVersion)
                              .arg(v < core::kSchemaVersion ? QStringLiteral("open it once with the program, which upgrades it")
                                                            : QStringLiteral("use the tools of the newer program")));
        // The raw handle is used by Statement and fileExec; file keeps owning it.
        sqlite3 *db = file.handle();
        for (const ServerTable &t : tables)
            checkFileColumns(db, t);
        // One snapshot of the file for the copy and the checks.
        fileExec(db, "BEGIN");

        // The file's snapshot is taken before the server connection is opened, so both checks and
        // copy read the same file contents.
        const pgtool::Conn conn = pgtool::connect(config);
        PGconn *c = conn.get();
        // Every server step from here on is in this one transaction; an exception anywhere leaves
        // it without COMMIT.
        pgtool::exec(c, QStringLiteral("BEGIN"));
        // Shortest exact texts for doubles, whatever the server's default.
        pgtool::exec(c, QStringLiteral("SET LOCAL extra_float_digits = 1"));
        // Counters must not write while the rows go across; a table held
        // by one of them makes this fail rather than wait for ever.
        pgtool::exec(c, QStringLiteral("SET LOCAL lock_timeout = '10s'"));
        // Checked before the lock, so a wrong database is reported without waiting for it.
        checkServerSchema(c);
        QStringList all;
        for (const ServerTable &t : tables)
            all << ident(t.name);
        // ACCESS EXCLUSIVE keeps out every other reader and writer until the commit.
        pgtool::exec(c, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(all.join(u',')));
        // The fresh check must come before the truncate, which would hide what the server held.
        checkServerIsFresh(c, tables);
        // Truncating inside this transaction is what lets each COPY use FREEZE.
        pgtool::exec(c, QStringLiteral("TRUNCATE %1").arg(all.join(u',')));

        // Filling an index row by row costs ten times building it at the
        // end: a citext comparison lower-cases both sides every time.
        QStringList tableOids;
        for (const ServerTable &t : tables)
            tableOids << QStringLiteral("to_regclass(%1)").arg(pgtool::literal(ident(t.name)));
        // Only indexes that back no constraint are dropped; primary key and unique indexes stay.
        // Their definitions are kept in this result to rebuild them later.
        const pgtool::Result indexes = pgtool::exec(
            c, QStringLiteral("SELECT i.indexrelid::regclass::text, pg_get_indexdef(i.indexrelid) FROM pg_index i"
                              " WHERE i.indrelid = ANY(ARRAY[%1])"
                              " AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)"
                              " ORDER BY i.indexrelid")
                   .arg(tableOids.join(u',')));
        for (int i = 0; i < PQntuples(indexes.get()); ++i)
            pgtool::exec(c, QStringLiteral("DROP INDEX %1").arg(pgtool::text(indexes, i, 0)));

        // The file's daily totals come across as they are: the ledgers'
        // triggers would count every row a second time.
        for (const QString &sql : core::totals::dropTriggerStatements(true))
            pgtool::exec(c, sql);
        // Results are kept by table name for the count check and the summary.
        std::map<QString, TableCopy> copied;
        for (const ServerTable &t : tables)
            copied[t.name] = copyTable(db, c, t);
        // The triggers come back before the commit, so the server has them for later writes.
        for (const QString &sql : core::totals::triggerStatements(true))
            pgtool::exec(c, sql);
        const qint64 copyMs = timer.elapsed();

        // SET LOCAL limits it to this transaction, for the index rebuilds that follow.
        pgtool::exec(c, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"));
        // Column 1 holds each dropped index's CREATE INDEX text.
        for (int i = 0; i < PQntuples(indexes.get()); ++i)
            pgtool::exec(c, pgtool::text(indexes, i, 1));
        const qint64 indexMs = timer.elapsed() - copyMs;

        // SQLite never gives a number twice: the next product continues
        // after the highest one ever used, deleted ones included.
        {
            // With seq 120 and highest number 117 the next is 121; with neither, 1.
            Statement next(db, QStringLiteral(
                                   "SELECT max(coalesce((SELECT max(seq) FROM sqlite_sequence WHERE name = '商品档案'), 0),"
                                   " coalesce((SELECT max(\"编号\") FROM \"商品档案\"), 0)) + 1"));
            next.row();
            // With is_called false the next nextval returns this value itself, not the one after
            // it.
            pgtool::exec(c, QStringLiteral("SELECT setval(pg_get_serial_sequence('\"商品档案\"', '编号'), $1, false)"),
                         {QString::number(sqlite3_column_int64(next.get(), 0))});
        }

        // A table fails if the server's count or COPY's own count is not the file's row count.
        const QStringList counts = firstRow(pgtool::exec(c, countsSql(tables)));
        for (int i = 0; i < tables.size(); ++i) {
            const TableCopy &tc = copied[tables.at(i).name];
            if (counts.at(i).toLongLong() != tc.fileRows || tc.serverTook != tc.fileRows)
                throw DbError(QStringLiteral("%1: %2 rows in the file, %3 on the server")
                                  .arg(tables.at(i).name)
                                  .arg(tc.fileRows)
                                  .arg(counts.at(i)));
        }
        const QString members = QStringLiteral("会员卡信息"), ledger = QStringLiteral("流水记录");
        // Point totals are compared after the counts; walkMembers then compares member by member,
        // which catches points that moved between members.
        const Sums memberPoints = fileSums(db, members, QStringLiteral("积分"));
        compareSums(QStringLiteral("会员卡信息.积分"), memberPoints, serverSums(c, members, QStringLiteral("积分")));
        walkMembers(db, c);
        const Sums ledgerPoints = fileSums(db, ledger, QStringLiteral("增减积分"));
        compareSums(QStringLiteral("流水记录.增减积分"), ledgerPoints, serverSums(c, ledger, QStringLiteral("增减积分")));

        // The server commits first; the file's COMMIT only ends the read snapshot.
        pgtool::exec(c, QStringLiteral("COMMIT"));
        fileExec(db, "COMMIT");

        std::printf("movein: moved %s into %s (copied in %.1f s, indexed in %.1f s, checked and committed in %.1f s)\n",
                    path.toUtf8().constData(), config.describe().toUtf8().constData(), copyMs / 1000.0,
                    indexMs / 1000.0, (timer.elapsed() - copyMs - indexMs) / 1000.0);
        // The padding assumes each character of a name is two columns wide: a four-character name
        // gets four spaces.
        for (const ServerTable &t : tables) // the names are all wide characters
            std::printf("  %s%s %12lld\n", t.name.toUtf8().constData(),
                        QString(std::max<qsizetype>(0, 12 - 2 * t.name.size()), u' ').toUtf8().constData(),
                        static_cast<long long>(copied[t.name].fileRows));
        // The point totals are long double sums, shown in their shortest form as doubles.
        std::printf("points of the members: %s in all (%lld members with points); ledger total %s\n",
                    number(double(memberPoints.sum)).toUtf8().constData(), static_cast<long long>(memberPoints.count),
                    number(double(ledgerPoints.sum)).toUtf8().constData());
    } catch (const std::exception &e) {
        // Leaving without COMMIT rolls the server back.
        std::fprintf(stderr, "movein: %s; nothing was moved\n", e.what());
        // 1 means the move failed; the server transaction is left uncommitted.
        return 1;
    }
    return 0;
}
