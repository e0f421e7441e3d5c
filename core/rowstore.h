#pragma once

#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace core {

// The engine's storage classes, as a result cell has them.
enum class CellType : std::uint8_t { Null, Integer, Real, Text, Blob };

// Result rows packed into blocks, without a QVariant per cell. Each row is
// a run of cells; a cell is one tag byte and its payload:
//   0x00-0x7f  text of that many UTF-8 bytes, which follow
//   0x80       NULL
//   0x81       text, varint length, bytes
//   0x82       integer, zigzag varint
//   0x83       real, 8 bytes as in memory
//   0x84       real with an integral value (18.0), zigzag varint
//   0x85       blob, varint length, bytes
// Most cells of this program's tables are short texts and whole amounts:
// one byte over their text, or two bytes in all. A block holds the offsets
// of its rows and their bytes, each allocated at exactly its size.
class RowBlock {
public:
    RowBlock() = default;
    int rows() const { return m_rows; }
    std::size_t bytes() const { return m_bytes + std::size_t(m_rows) * sizeof(std::uint32_t); }
    const std::uint8_t *row(int i) const { return m_data.get() + m_offsets[i]; }

private:
    friend class RowEncoder;
    struct Free {
        void operator()(std::uint8_t *p) const;
    };
    std::unique_ptr<std::uint32_t[]> m_offsets;
    std::unique_ptr<std::uint8_t, Free> m_data;
    int m_rows = 0;
    std::size_t m_bytes = 0;
};

// Packs the current row of a statement. Used on whichever thread steps the
// statement; take() hands the rows so far over as one block.
class RowEncoder {
public:
    explicit RowEncoder(int columns);
    ~RowEncoder();
    RowEncoder(const RowEncoder &) = delete;
    RowEncoder &operator=(const RowEncoder &) = delete;

    // The statement's columns from `firstColumn` on.
    void addRow(sqlite3_stmt *st, int firstColumn = 0);
    // A row cell by cell, for results that do not come from a statement of
    // the file's engine: beginRow(), then one add per column.
    void beginRow() { m_offsets.push_back(std::uint32_t(m_used)); }
    void addNull();
    void addText(const char *data, std::size_t n);
    void addInteger(qint64 v);
    void addReal(double d);
    int rows() const { return int(m_offsets.size()); }
    std::size_t bytes() const { return m_used; }
    RowBlock take();

private:
    std::uint8_t *room(std::size_t n)
    {
        if (m_capacity - m_used < n)
            grow(n);
        return m_buf + m_used;
    }
    void grow(std::size_t n);
    int m_columns;
    std::vector<std::uint32_t> m_offsets;
    std::uint8_t *m_buf = nullptr;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
    std::size_t m_lastCapacity = 0; // of the buffer the last block took
};

// One decoded cell; data/size point into the store for text and blobs.
struct CellView {
    CellType type = CellType::Null;
    qint64 integer = 0;
    double real = 0;
    const char *data = nullptr;
    std::size_t size = 0;
};

// The rows of one result, block after block. Appended to on one thread.
class RowStore {
public:
    void clear();
    void append(RowBlock &&block);
    void appendAll(RowStore &&other);
    int rowCount() const { return m_rows; }

    // Row and column must be in range.
    CellView cell(int row, int column) const;

private:
    const std::uint8_t *rowStart(int row) const;
    std::vector<RowBlock> m_blocks;
    std::vector<int> m_firstRow; // of each block
    int m_rows = 0;
    // Rows are mostly read in order; readers on other threads may share it.
    mutable std::atomic<std::size_t> m_lastBlock{0};
};

} // namespace core
