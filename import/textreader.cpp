// A csv or txt export, read a block at a time and decoded as it goes: RFC
// 4180 fields (quoted fields may hold delimiters, doubled quotes and line
// breaks), one row per record.
#include "import/readers.h"

#include <QFile>
#include <QStringDecoder>

namespace imp::detail {

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;

class TextReader : public RowReader {
public:
    TextReader(const QString &path, Encoding encoding, QChar delimiter, const std::atomic<bool> *cancel)
        : m_file(path), m_encoding(encoding), m_decoder(codecName(encoding)), m_delimiter(delimiter),
          m_cancel(cancel)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw ReadError(QStringLiteral("无法打开文件：%1").arg(m_file.errorString()));
        m_size = m_file.size();
    }

    bool next(Row &row) override
    {
        checkCancel(m_cancel);
        for (;;) {
            QChar c;
            if (!get(c))
                return false;
            ++m_record;
            m_cells.clear();
            m_column = 0;
            readRecord(c);
            while (!m_cells.empty() && m_cells.back().kind == Cell::Kind::Empty)
                m_cells.pop_back();
            if (m_cells.empty())
                continue; // a blank record still counts for the numbering
            row.number = m_record;
            row.cells.swap(m_cells);
            return true;
        }
    }

    double progress() const override { return m_size > 0 ? double(m_read) / double(m_size) : 1.0; }
    qint64 totalRows() const override { return -1; }

private:
    // One record from its first character `c` to its line break or the end.
    void readRecord(QChar c)
    {
        enum class State { FieldStart, Plain, Quoted, QuoteInQuoted } state = State::FieldStart;
        m_field.clear();
        m_fieldBytes = 0;
        for (;;) {
            const char16_t u = c.unicode();
            if (u == 0) {
                throw ReadError(
                    QStringLiteral("有空字符（NUL），这不像文本文件，或者所选的编码（%1）不对。").arg(encodingName(m_encoding)),
                    m_record, m_column);
            }
            if (c == QChar::ReplacementCharacter && m_badFrom >= 0 && m_pos - 1 >= m_badFrom)
                throwBadBytes();
            const bool lineBreak = u == u'\n' || u == u'\r';
            switch (state) {
            case State::FieldStart:
            case State::Plain:
            case State::QuoteInQuoted:
                if (c == m_delimiter) {
                    endField();
                    state = State::FieldStart;
                } else if (lineBreak) {
                    m_skipLineFeed = u == u'\r';
                    endField();
                    return;
                } else if (u == u'"' && state == State::FieldStart) {
                    state = State::Quoted;
                    m_quoteRecord = m_record;
                } else if (u == u'"' && state == State::QuoteInQuoted) {
                    append(c); // a doubled quote
                    state = State::Quoted;
                } else {
                    append(c); // text after a closing quote is kept, as Excel does
                    state = State::Plain;
                }
                break;
            case State::Quoted:
                if (u == u'"')
                    state = State::QuoteInQuoted;
                else
                    append(c);
                break;
            }
            if (!get(c)) {
                if (state == State::Quoted) {
                    throw ReadError(QStringLiteral("引号没有结束：从这一格开始直到文件末尾都没有配对的引号。"),
                                    m_quoteRecord, m_column);
                }
                endField();
                return;
            }
        }
    }

    void append(QChar c)
    {
        m_field.append(c);
        const char16_t u = c.unicode();
        m_fieldBytes += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
        if (m_fieldBytes > kMaxCellBytes)
            throw ReadError(QStringLiteral("单元格超过 1 MB，无法导入。"), m_record, m_column);
    }

    void endField()
    {
        if (!m_field.isEmpty()) {
            checkColumn(m_record, m_column);
            m_cells.resize(size_t(m_column) + 1);
            m_cells.back().kind = Cell::Kind::Text;
            m_cells.back().text = m_field;
        }
        // Empty fields past the last column are not kept: they need no room.
        ++m_column;
        m_field.clear();
        m_fieldBytes = 0;
    }

    // The next decoded character; false at the end of the file.
    bool get(QChar &c)
    {
        for (;;) {
            if (m_pos < m_text.size()) {
                c = m_text[m_pos++];
                if (m_skipLineFeed) {
                    m_skipLineFeed = false;
                    if (c == u'\n')
                        continue;
                }
                return true;
            }
            if (!refill())
                return false;
        }
    }

    bool refill()
    {
        if (m_badFrom >= 0)
            throwBadBytes(); // flagged, yet no replacement character came
        m_text.clear();
        m_pos = 0;
        if (m_atEnd)
            return false;
        checkCancel(m_cancel); // a record may run on for megabytes
        const QByteArray block = m_file.read(kBlockBytes);
        if (block.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                throw ReadError(QStringLiteral("读取文件出错：%1").arg(m_file.errorString()), m_record);
            m_atEnd = true;
            // A character cut off by the end stays pending in the decoder:
            // a line break after it shows whether one is.
            const QByteArray probe = m_encoding == Encoding::Utf16LE   ? QByteArray("\n\0", 2)
                                     : m_encoding == Encoding::Utf16BE ? QByteArray("\0\n", 2)
                                                                       : QByteArray("\n");
            const QString tail = m_decoder(probe);
            if (m_decoder.hasError() || tail != QStringLiteral("\n"))
                throwBadBytes();
            return false;
        }
        m_read += block.size();
        m_text = m_decoder(block);
        if (m_decoder.hasError())
            m_badFrom = 0; // the first replacement character of this block
        return true;
    }

    [[noreturn]] void throwBadBytes()
    {
        throw ReadError(QStringLiteral("有不属于 %1 编码的字节，请换一种编码再试。").arg(encodingName(m_encoding)),
                        m_record, m_badFrom >= 0 && m_pos > 0 ? m_column : -1);
    }

    QFile m_file;
    Encoding m_encoding;
    QStringDecoder m_decoder;
    QChar m_delimiter;
    const std::atomic<bool> *m_cancel;
    qint64 m_size = 0;
    qint64 m_read = 0;
    bool m_atEnd = false;

    QString m_text; // the decoded block
    qsizetype m_pos = 0;
    qsizetype m_badFrom = -1;
    bool m_skipLineFeed = false;

    qint64 m_record = 0;
    qint64 m_quoteRecord = 0;
    int m_column = 0;
    QString m_field;
    qint64 m_fieldBytes = 0;
    std::vector<Cell> m_cells;
};

} // namespace

std::unique_ptr<RowReader> openText(const QString &path, Encoding encoding, QChar delimiter,
                                    const std::atomic<bool> *cancel)
{
    return std::make_unique<TextReader>(path, encoding, delimiter, cancel);
}

} // namespace imp::detail
