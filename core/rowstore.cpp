/*
 * Packs result rows into compact byte blocks and reads single cells back out of them. RowEncoder
 * writes each cell of a stepped SQLite statement as a tag byte plus payload into one growing
 * malloc buffer, alongside the row offsets kept in m_offsets. take() then hands that buffer over
 * as a RowBlock. RowStore chains the blocks and keeps each block's first row number. It finds a
 * row by binary search, with the last block used cached, and reaches a cell by skipping the cells
 * before it in the row.
 */
#include "core/rowstore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sqlcipher/sqlite3.h>

namespace core {

namespace {

// A tag byte up to kShortTextMax is itself the length of a short text that follows it. Every
// larger tag names the cell's type.
enum : std::uint8_t {
    kShortTextMax = 0x7f,
    kNull = 0x80,
    kText = 0x81,
    kInteger = 0x82,
    kReal = 0x83,
    kWholeReal = 0x84,
    kBlob = 0x85,
};

// A 64-bit value in 7-bit groups needs at most ten bytes, so this is the room reserved for any
// varint.
constexpr std::size_t kMaxVarint = 10;

std::uint64_t zigzag(qint64 v)
{
    // Maps signed values to unsigned so that small magnitudes stay short: 0 becomes 0, -1 becomes
    // 1, 1 becomes 2, and -2 becomes 3.
    return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63);
}

qint64 unzigzag(std::uint64_t u)
{
    return qint64(u >> 1) ^ -qint64(u & 1);
}

std::size_t putVarint(std::uint8_t *p, std::uint64_t v)
{
    std::size_t n = 0;
    // Base-128, low group first, with the high bit set on every byte but the last. For example,
    // 300 is written as 0xAC 0x02.
    while (v >= 0x80) {
        p[n++] = std::uint8_t(v | 0x80);
        v >>= 7;
    }
    p[n++] = std::uint8_t(v);
    return n;
}

std::uint64_t getVarint(const std::uint8_t *&p)
{
    std::uint64_t v = 0;
    int shift = 0;
    std::uint8_t b;
    // Stops at the first byte without the high bit and leaves the caller's pointer just past the
    // varint.
    do {
        b = *p++;
        v |= std::uint64_t(b & 0x7f) << shift;
        shift += 7;
    } while (b & 0x80);
    return v;
}

const std::uint8_t *skipCell(const std::uint8_t *p)
{
    const std::uint8_t tag = *p++;
    if (tag <= kShortTextMax)
        return p + tag;
    switch (tag) {
    case kText:
    case kBlob: {
        const std::uint64_t n = getVarint(p);
        return p + n;
    }
    case kInteger:
    case kWholeReal:
        // Integer and whole-real varints are stepped over by their continuation bits without being
        // decoded.
        while (*p++ & 0x80) {
        }
        return p;
    case kReal:
        return p + 8;
    default:
        return p;
    }
}

// A real that reads back exactly from its integer: whole, within the
// doubles' exact integer range, and not minus zero.
bool isWhole(double d, qint64 *out)
{
    constexpr double kLimit = 9007199254740992.0; // 2^53
    // The negated test also rejects NaN and infinities, and it keeps the cast below within
    // qint64's range.
    if (!(d >= -kLimit && d <= kLimit))
        return false;
    const qint64 i = qint64(d);
    // Minus zero would come back as plus zero, so it stays a raw eight-byte real.
    if (double(i) != d || (i == 0 && std::signbit(d)))
        return false;
    *out = i;
    return true;
}

} // namespace

RowEncoder::RowEncoder(int columns)
    : m_columns(columns)
{
}

RowEncoder::~RowEncoder()
{
    std::free(m_buf);
}

void RowBlock::Free::operator()(std::uint8_t *p) const
{
    std::free(p);
}

void RowEncoder::grow(std::size_t n)
{
    // Takes the largest of double the current capacity, the size the previous block ended with,
    // and 16 KiB. After take() resets m_capacity to 0, the next block therefore starts at the
    // previous size.
    std::size_t cap = std::max<std::size_t>({m_capacity * 2, m_lastCapacity, 16 * 1024});
    while (cap - m_used < n)
        cap *= 2;
    auto *p = static_cast<std::uint8_t *>(std::realloc(m_buf, cap));
    // On failure the old buffer stays in m_buf and the destructor frees it.
    if (!p)
        throw std::bad_alloc();
    m_buf = p;
    m_capacity = cap;
}

void RowEncoder::addNull()
{
    *room(1) = kNull;
    m_used += 1;
}

void RowEncoder::addText(const char *text, std::size_t n)
{
    // A 5-byte text costs 6 bytes: its length is the tag.
    if (n <= kShortTextMax) {
        std::uint8_t *o = room(1 + n);
        *o = std::uint8_t(n);
        if (n)
            std::memcpy(o + 1, text, n);
        m_used += 1 + n;
    } else {
        // Room is reserved for the longest varint, but only the bytes actually written are counted
        // in m_used.
        std::uint8_t *o = room(1 + kMaxVarint + n);
        *o = kText;
        const std::size_t h = 1 + putVarint(o + 1, n);
        std::memcpy(o + h, text, n);
        m_used += h + n;
    }
}

void RowEncoder::addInteger(qint64 v)
{
    std::uint8_t *o = room(1 + kMaxVarint);
    *o = kInteger;
    m_used += 1 + putVarint(o + 1, zigzag(v));
}

void RowEncoder::addReal(double d)
{
    qint64 whole;
    // A whole real such as 3.0 takes two bytes instead of nine. It still reads back as
    // CellType::Real.
    if (isWhole(d, &whole)) {
        std::uint8_t *o = room(1 + kMaxVarint);
        *o = kWholeReal;
        m_used += 1 + putVarint(o + 1, zigzag(whole));
    } else {
        std::uint8_t *o = room(9);
        *o = kReal;
        std::memcpy(o + 1, &d, 8);
        m_used += 9;
    }
}

void RowEncoder::addRow(sqlite3_stmt *st, int firstColumn)
{
    beginRow();
    for (int i = 0; i < m_columns; ++i) {
        // One call for the cell instead of one per question asked of it. The
        // value is unprotected: fine while one thread steps the statement.
        sqlite3_value *v = sqlite3_column_value(st, firstColumn + i);
        switch (sqlite3_value_type(v)) {
        case SQLITE_TEXT:
            // The text is fetched before the byte count, so the count is that of the UTF-8 form.
            addText(reinterpret_cast<const char *>(sqlite3_value_text(v)), std::size_t(sqlite3_value_bytes(v)));
            break;
        case SQLITE_INTEGER:
            addInteger(sqlite3_value_int64(v));
            break;
        case SQLITE_FLOAT:
            addReal(sqlite3_value_double(v));
            break;
        case SQLITE_BLOB: {
            const void *data = sqlite3_value_blob(v);
            const std::size_t n = std::size_t(sqlite3_value_bytes(v));
            std::uint8_t *o = room(1 + kMaxVarint + n);
            *o = kBlob;
            const std::size_t h = 1 + putVarint(o + 1, n);
            if (n)
                std::memcpy(o + h, data, n);
            m_used += h + n;
            break;
        }
        // SQLITE_NULL falls here.
        default:
            addNull();
            break;
        }
    }
}

RowBlock RowEncoder::take()
{
    RowBlock b;
    const std::size_t rows = m_offsets.size();
    // An encoder with no rows gives an empty block, which RowStore::append drops.
    if (rows == 0)
        return b;
    b.m_offsets.reset(new std::uint32_t[rows]);
    std::memcpy(b.m_offsets.get(), m_offsets.data(), rows * sizeof(std::uint32_t));
    // The buffer itself becomes the block, cut to size: no second copy of
    // the bytes. The next block starts a buffer of the same size.
    auto *data = static_cast<std::uint8_t *>(std::realloc(m_buf, std::max<std::size_t>(m_used, 1)));
    // If the shrinking realloc fails, the original buffer is still valid and is used whole.
    b.m_data.reset(data ? data : m_buf);
    b.m_rows = int(rows);
    b.m_bytes = m_used;
    m_lastCapacity = m_capacity;
    m_buf = nullptr;
    m_capacity = 0;
    m_offsets.clear();
    m_used = 0;
    return b;
}

void RowStore::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_firstRow.clear();
    m_firstRow.shrink_to_fit();
    m_rows = 0;
    m_lastBlock.store(0, std::memory_order_relaxed);
}

void RowStore::append(RowBlock &&block)
{
    if (block.rows() == 0)
        return;
    // Because empty blocks are never stored, m_firstRow rises strictly, which the upper_bound in
    // rowStart needs.
    m_firstRow.push_back(m_rows);
    m_rows += block.rows();
    m_blocks.push_back(std::move(block));
}

void RowStore::appendAll(RowStore &&other)
{
    for (RowBlock &b : other.m_blocks)
        append(std::move(b));
    other.clear();
}

const std::uint8_t *RowStore::rowStart(int row) const
{
    // The cached block is re-checked before use. With blocks starting at rows 0, 500 and 1000, row
    // 720 falls outside a cached block 2, so upper_bound gives index 2, minus 1 selects block 1,
    // and the offset within it is 220.
    std::size_t b = m_lastBlock.load(std::memory_order_relaxed);
    if (b >= m_blocks.size() || row < m_firstRow[b] || row - m_firstRow[b] >= m_blocks[b].rows()) {
        b = std::size_t(std::upper_bound(m_firstRow.begin(), m_firstRow.end(), row) - m_firstRow.begin()) - 1;
        m_lastBlock.store(b, std::memory_order_relaxed);
    }
    return m_blocks[b].row(row - m_firstRow[b]);
}

CellView RowStore::cell(int row, int column) const
{
    const std::uint8_t *p = rowStart(row);
    // A cell's cost grows with its column index, since every earlier cell in the row is skipped.
    for (int i = 0; i < column; ++i)
        p = skipCell(p);
    CellView c;
    const std::uint8_t tag = *p++;
    if (tag <= kShortTextMax) {
        c.type = CellType::Text;
        c.data = reinterpret_cast<const char *>(p);
        c.size = tag;
        return c;
    }
    switch (tag) {
    case kText:
    case kBlob:
        c.type = tag == kText ? CellType::Text : CellType::Blob;
        c.size = std::size_t(getVarint(p));
        c.data = reinterpret_cast<const char *>(p);
        break;
    case kInteger:
        c.type = CellType::Integer;
        c.integer = unzigzag(getVarint(p));
        // An integer also fills real, so readers wanting a double need not look at the type.
        c.real = double(c.integer);
        break;
    case kWholeReal:
        c.type = CellType::Real;
        c.real = double(unzigzag(getVarint(p)));
        break;
    case kReal:
        c.type = CellType::Real;
        std::memcpy(&c.real, p, 8);
        break;
    // A null tag leaves the CellView as constructed.
    default:
        break;
    }
    return c;
}

} // namespace core
