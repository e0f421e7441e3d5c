/*
 * Puts the row keys of a scan into the order an order-by over its columns would give, by counting
 * instead of comparing rows. Each row's sort values become a byte string in which values the
 * engine counts as equal are identical bytes. A first pass counts the rows of each distinct
 * string. The distinct strings are then sorted once with compareValue, and their counts become
 * starting offsets. A second pass drops each key at its value's next offset. The scan is stepped
 * twice and reset after each pass, so both passes must see the same rows.
 */
#include "core/keysort.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace core {

namespace {

// The three built-in collations; collationOf maps any other collation name to Binary.
enum Collation : char { Binary, NoCase, RTrim };
// The byte that starts each encoded value; compareValue ranks Real together with Integer.
enum Tag : char { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

// Finds the declared collation of the table column a result column comes from. An expression has
// no origin table, so it compares as Binary, as does a column whose metadata lookup fails or has
// no collation. The name is matched without regard to case.
Collation collationOf(sqlite3 *db, sqlite3_stmt *st, int column)
{
    const char *table = sqlite3_column_table_name(st, column);
    const char *origin = sqlite3_column_origin_name(st, column);
    const char *database = sqlite3_column_database_name(st, column);
    const char *collation = nullptr;
    if (!table || !origin
        || sqlite3_table_column_metadata(db, database, table, origin, nullptr, &collation, nullptr, nullptr, nullptr)
            != SQLITE_OK
        || !collation)
        return Binary;
    if (sqlite3_stricmp(collation, "NOCASE") == 0)
        return NoCase;
    if (sqlite3_stricmp(collation, "RTRIM") == 0)
        return RTrim;
    return Binary;
}

// One row's sort values as bytes in which equal values (as the engine
// compares them) are equal: numbers of equal value alike whether stored as
// integer or real, text folded by its collation.
void encode(sqlite3_stmt *st, const std::vector<Collation> &collations, std::string &out)
{
    out.clear();
    // Column 0 of the scan is the key, so sort column c is read from c + 1.
    for (int c = 0; c < int(collations.size()); ++c) {
        const int column = c + 1;
        switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            out += char(Null);
            break;
        case SQLITE_INTEGER: {
            const sqlite3_int64 v = sqlite3_column_int64(st, column);
            out += char(Integer);
            out.append(reinterpret_cast<const char *>(&v), sizeof v);
            break;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(st, column);
            // A real with an exact integer value is written as an Integer, so 3.0 and 3 give the
            // same bytes and share one count, while 2.5 stays Real. The range test keeps the
            // conversion to a 64-bit integer defined.
            if (d >= -9.2e18 && d <= 9.2e18 && d == double(sqlite3_int64(d))) {
                const sqlite3_int64 v = sqlite3_int64(d);
                out += char(Integer);
                out.append(reinterpret_cast<const char *>(&v), sizeof v);
            } else {
                out += char(Real);
                out.append(reinterpret_cast<const char *>(&d), sizeof d);
            }
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = sqlite3_column_type(st, column) == SQLITE_TEXT;
            const char *p = text ? reinterpret_cast<const char *>(sqlite3_column_text(st, column))
                                 : static_cast<const char *>(sqlite3_column_blob(st, column));
            int n = sqlite3_column_bytes(st, column);
            // Under RTRIM, trailing spaces are dropped before the length is taken, so "ab  " and
            // "ab" encode alike.
            if (text && collations[size_t(c)] == RTrim)
                while (n > 0 && p[n - 1] == ' ')
                    --n;
            out += char(text ? Text : Blob);
            // A four-byte length goes before the bytes, so a value needs no terminator, may hold
            // NUL bytes, and can be stepped over by compareValue.
            const std::uint32_t size = std::uint32_t(n);
            out.append(reinterpret_cast<const char *>(&size), sizeof size);
            const size_t at = out.size();
            // With n at 0 a null pointer is replaced by an empty literal, so the append copies
            // nothing.
            out.append(p ? p : "", size_t(n));
            // NOCASE folds only ASCII A to Z, as the engine's NOCASE does. Bytes of UTF-8
            // characters are kept, so memcmp later compares the folded form.
            if (text && collations[size_t(c)] == NoCase) {
                for (size_t i = at; i < out.size(); ++i)
                    if (out[i] >= 'A' && out[i] <= 'Z')
                        out[i] = char(out[i] + ('a' - 'A'));
            }
            break;
        }
        }
    }
}

// The engine's order of two encoded rows, column by column.
int compareValue(const char *&a, const char *&b)
{
    // Reads one value from each row and leaves both pointers just past it, so the caller can call
    // once per column to walk two rows. Every return path must advance both pointers.
    const Tag ta = Tag(*a++), tb = Tag(*b++);
    const auto number = [](Tag t, const char *&p, sqlite3_int64 &i, double &d) {
        if (t == Integer)
            std::memcpy(&i, p, sizeof i);
        else
            std::memcpy(&d, p, sizeof d);
        p += 8;
    };
    // Ranks follow the engine's order of storage classes: null 0, numbers 1, text 3, blob 4. A
    // mismatch is decided by rank alone, so 5 sorts before any text.
    const int ra = ta == Real ? Integer : ta, rb = tb == Real ? Integer : tb; // numbers rank together
    if (ra != rb) {
        // Step over both values before answering.
        for (auto [t, p] : {std::pair{ta, &a}, std::pair{tb, &b}}) {
            if (t == Integer || t == Real)
                *p += 8;
            else if (t == Text || t == Blob) {
                std::uint32_t n;
                std::memcpy(&n, *p, sizeof n);
                *p += sizeof n + n;
            }
        }
        return ra < rb ? -1 : 1;
    }
    // Two nulls are equal; a null has no payload to skip.
    if (ta == Null)
        return 0;
    if (ra == Integer) {
        sqlite3_int64 ia = 0, ib = 0;
        double da = 0, db = 0;
        number(ta, a, ia, da);
        number(tb, b, ib, db);
        if (ta == Integer && tb == Integer)
            return ia < ib ? -1 : (ia > ib ? 1 : 0);
        // Mixed integer and real values compare as long double. encode already turned integral
        // reals into Integer, so the real here has a fraction or lies outside the 64-bit range.
        const long double x = ta == Integer ? (long double)ia : da, y = tb == Integer ? (long double)ib : db;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    std::uint32_t na, nb;
    std::memcpy(&na, a, sizeof na);
    std::memcpy(&nb, b, sizeof nb);
    a += sizeof na;
    b += sizeof nb;
    // Compares the shared prefix bytewise, then length decides, so "ab" sorts before "abc". Text
    // was folded at encoding, so bytes already order as the collation wants.
    int cmp = std::memcmp(a, b, std::min(na, nb));
    if (cmp == 0)
        cmp = na < nb ? -1 : (na > nb ? 1 : 0);
    a += na;
    b += nb;
    return cmp;
}

} // namespace

// Returns SQLITE_INTERRUPT when stop is seen, the engine's code when a step fails, or SQLITE_DONE
// with keys filled. Memory grows with the number of distinct values, not with the row width.
int sortKeysByCounting(sqlite3 *db, sqlite3_stmt *scan, const std::vector<bool> &ascending,
                       std::vector<long long> &keys, const std::atomic<bool> *stop)
{
    const int columns = int(ascending.size());
    std::vector<Collation> collations;
    // One collation per sort column, looked up once before either pass.
    for (int c = 1; c <= columns; ++c)
        collations.push_back(collationOf(db, scan, c));

    // First pass: the distinct values and how many rows hold each.
    std::unordered_map<std::string, std::uint32_t> index;
    // The row count of each distinct value, indexed by the number the map gave that value when it
    // was first seen.
    std::vector<std::uint64_t> counts;
    std::string value;
    // If keys arrive strictly increasing, the second pass already puts equal values in key order,
    // and the final per-group sort is skipped.
    bool inKeyOrder = true;
    sqlite3_int64 last = 0;
    std::uint64_t rows = 0;
    int code;
    while ((code = sqlite3_step(scan)) == SQLITE_ROW) {
        const sqlite3_int64 key = sqlite3_column_int64(scan, 0);
        if (rows > 0 && key <= last)
            inKeyOrder = false;
        last = key;
        ++rows;
        encode(scan, collations, value);
        // Only a new value receives the next index; a repeated value reuses its existing one.
        const auto [at, added] = index.try_emplace(value, std::uint32_t(counts.size()));
        if (added)
            counts.push_back(0);
        ++counts[at->second];
        // The stop flag is read every 4096 rows, keeping the atomic load out of most iterations.
        if ((rows & 4095) == 0 && stop && stop->load(std::memory_order_relaxed))
            return SQLITE_INTERRUPT;
    }
    if (code != SQLITE_DONE)
        return code;
    // Resets the scan so the second pass starts again from its first row.
    sqlite3_reset(scan);

    // The distinct values in order; each one's first place in the result.
    std::vector<const std::string *> distinct(counts.size());
    // distinct points at the map's own key strings, which keep their addresses because the map is
    // not changed after the first pass.
    for (const auto &[v, i] : index)
        distinct[i] = &v;
    std::vector<std::uint32_t> order(counts.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts value indices, not rows. A descending column inverts the result. Values equal in every
    // column give false, keeping the order strict.
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const char *a = distinct[x]->data(), *b = distinct[y]->data();
        for (int c = 0; c < columns; ++c) {
            const int cmp = compareValue(a, b);
            if (cmp != 0)
                return ascending[size_t(c)] ? cmp < 0 : cmp > 0;
        }
        return false;
    });
    // Turns counts into starting offsets in sorted order. With counts A=2, B=5, C=1 sorted B, A,
    // C: B starts at 0, A at 5, C at 7.
    std::vector<std::uint64_t> next(counts.size());
    std::uint64_t at = 0;
    for (std::uint32_t i : order) {
        next[i] = at;
        at += counts[i];
    }
    // Swapping with an empty vector releases the counts' memory before the keys are allocated.
    std::vector<std::uint64_t>().swap(counts);

    // Second pass: each key to its value's next place.
    keys.assign(size_t(rows), 0);
    std::uint64_t seen = 0;
    while ((code = sqlite3_step(scan)) == SQLITE_ROW) {
        // More rows than the first pass counted would write past keys, so the loop stops and the
        // function returns an error.
        if (++seen > rows)
            break; // the snapshot holds: cannot be
        encode(scan, collations, value);
        const auto found = index.find(value);
        // A value the first pass never saw also ends the loop with code still SQLITE_ROW, which is
        // reported as SQLITE_ERROR.
        if (found == index.end())
            break;
        // Post-increment: each key takes its value's current slot and moves the slot on by one.
        keys[size_t(next[found->second]++)] = sqlite3_column_int64(scan, 0);
        if ((seen & 4095) == 0 && stop && stop->load(std::memory_order_relaxed))
            return SQLITE_INTERRUPT;
    }
    sqlite3_reset(scan);
    if (code != SQLITE_DONE)
        return code == SQLITE_ROW ? SQLITE_ERROR : code;
    // Rows met out of key order (an index chose them): equal values still
    // in the order of their keys.
    if (!inKeyOrder) {
        // After the second pass, next[i] holds the end of group i. Walking the groups in sorted
        // order, each previous end is the next start, and keys within one group are sorted
        // ascending.
        std::uint64_t from = 0;
        for (std::uint32_t i : order) {
            const std::uint64_t to = next[i];
            std::sort(keys.begin() + std::int64_t(from), keys.begin() + std::int64_t(to));
            from = to;
        }
    }
    return SQLITE_DONE;
}

} // namespace core
