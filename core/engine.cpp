/*
 * Turns a write statement with $1, $2, … placeholders into plain text with its values written in
 * as literals, and gives Engine a default prepared write that sends each run through run() as that
 * text. FetchOutput's handOver passes on the rows gathered so far as a block that is not the last.
 */
#include "core/engine.h"

#include "core/database.h"

namespace core {

QByteArray withLiterals(const QByteArray &sql, const std::vector<WriteValue> &values)
{
    QByteArray out;
    out.reserve(sql.size() + 16 * qsizetype(values.size()));
    for (qsizetype i = 0; i < sql.size();) {
        const char c = sql[i];
        // A quoted literal or name is copied whole, up to its closing quote, so a $ inside it
        // stays; an unclosed quote copies the rest of the text.
        if (c == '\'' || c == '"') {
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            out += sql.mid(i, stop - i);
            i = stop;
            continue;
        }
        // Only a $ followed by a digit is a value; a lone $, or one at the end, is copied as it
        // stands.
        if (c != '$' || i + 1 >= sql.size() || sql[i + 1] < '0' || sql[i + 1] > '9') {
            out += c;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
            ++j;
        // All the digits count: "$12" needs at least twelve values, and $0 or a number past the
        // values throws.
        const int n = sql.mid(i + 1, j - i - 1).toInt();
        if (n < 1 || std::size_t(n) > values.size())
            throw DbError(QStringLiteral("语句的第%1个值没有给出").arg(n));
        const WriteValue &v = values[std::size_t(n - 1)];
        if (std::holds_alternative<std::monostate>(v)) {
            out += "NULL";
        } else if (const qint64 *whole = std::get_if<qint64>(&v)) {
            out += QByteArray::number(*whole);
        } else if (const double *real = std::get_if<double>(&v)) {
            // Seventeen digits read back as the same double on either engine.
            out += QByteArray::number(*real, 'g', 17);
        } else {
            const QString &text = std::get<QString>(v);
            if (text.contains(QChar(0)))
                throw DbError(QStringLiteral("文字中含有空字符（NUL），不能保存"));
            out += '\'';
            // Single quotes are doubled, so it's becomes 'it''s'.
            out += text.toUtf8().replace('\'', "''");
            out += '\'';
        }
        i = j;
    }
    return out;
}

namespace {

class LiteralWrite final : public PreparedWrite {
public:
    LiteralWrite(Engine &engine, const QByteArray &sql)
        : m_engine(engine)
        , m_sql(sql)
    {
    }
    // Each run builds fresh text and runs it without a result, so nothing stays prepared on the
    // engine.
    void run(const std::vector<WriteValue> &values) override { m_engine.run(withLiterals(m_sql, values), nullptr); }

private:
    Engine &m_engine;
    QByteArray m_sql;
};

} // namespace

std::unique_ptr<PreparedWrite> Engine::prepareWrite(const QByteArray &sql)
{
    return std::make_unique<LiteralWrite>(*this, sql);
}

void FetchOutput::handOver()
{
    // false marks a block that is not the last; end and error count only with the last one.
    m_hand(m_rows.take(), false, FetchEnd::Done, {});
    // After the first block, later blocks may grow to kBlockRows rows, and the time limit counts
    // from now.
    m_limit = kBlockRows;
    m_since = coarseMs();
}

} // namespace core
