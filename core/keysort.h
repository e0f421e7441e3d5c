#pragma once

#include <atomic>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace core {

// Puts a result's row keys in the order `order by c1, c2, …, rowid` gives,
// without the engine's sorter, which holds every row it sorts in memory.
// `scan` selects the key and then the sort columns, in any order; it is
// stepped twice: once to count the rows of each distinct value, once to lay
// the keys out by those counts. Memory: the keys, and each distinct value
// once. Values compare as the engine compares them (null, numbers, text by
// the column's collation, blobs); `ascending` holds one flag per column.
// Returns the engine's result code: SQLITE_DONE when `keys` is complete.
int sortKeysByCounting(sqlite3 *db, sqlite3_stmt *scan, const std::vector<bool> &ascending,
                       std::vector<long long> &keys, const std::atomic<bool> *stop = nullptr);

} // namespace core
