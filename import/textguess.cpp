// Guesses about a text export from its first block: the encoding, whether it
// is text at all, and the delimiter.
#include "import/readers.h"

#include <QStringDecoder>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace imp::detail {

Encoding guessEncoding(const QByteArray &sample, bool *bom)
{
    *bom = true;
    if (sample.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8;
    if (sample.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (sample.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    *bom = false;

    // Without a mark, UTF-16 shows as zero bytes on one side of each pair:
    // the delimiters, digits and line breaks of any export are ASCII. A stray
    // NUL in a UTF-8 file is not such a pattern.
    const qsizetype pairs = sample.size() / 2;
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i + 1 < sample.size(); i += 2) {
        evenZeros += sample[i] == 0;
        oddZeros += sample[i + 1] == 0;
    }
    if (oddZeros * 5 >= pairs && evenZeros * 16 <= oddZeros && oddZeros > 1)
        return Encoding::Utf16LE;
    if (evenZeros * 5 >= pairs && oddZeros * 16 <= evenZeros && evenZeros > 1)
        return Encoding::Utf16BE;

    // A sequence cut by the end of the sample stays pending, not an error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(sample);
    return utf8.hasError() ? Encoding::Gb18030 : Encoding::Utf8;
}

bool looksBinary(const QByteArray &sample, Encoding encoding)
{
    static const std::array<QByteArray, 8> signatures = {
        QByteArray("%PDF-"),           QByteArray("\x89PNG"),    QByteArray("\xFF\xD8\xFF"),
        QByteArray("GIF8"),            QByteArray("Rar!\x1A\x07"), QByteArray("7z\xBC\xAF\x27\x1C"),
        QByteArray("\x1F\x8B\x08", 3), QByteArray("\x7F" "ELF"),
    };
    for (const QByteArray &s : signatures) {
        if (sample.startsWith(s))
            return true;
    }
    // Control characters other than tab, line feed, form feed and carriage
    // return: a few may be mistakes in a real export (and are reported where
    // they are), but a binary file is full of them.
    qsizetype controls = 0, total = 0;
    auto count = [&](char16_t u) {
        ++total;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f')
            ++controls;
    };
    if (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE) {
        QStringDecoder decoder(codecName(encoding));
        for (const QChar c : QString(decoder(sample)))
            count(c.unicode());
    } else {
        for (const char b : sample)
            count(char16_t(uchar(b)));
    }
    return controls > 8 && controls * 100 > total;
}

QChar guessDelimiter(QStringView sample, bool cutShort)
{
    static constexpr std::array<char16_t, 4> candidates = {u',', u'\t', u';', u'|'};
    constexpr int kRecords = 50;
    using Counts = std::array<int, 4>;
    std::vector<Counts> records;
    Counts current{};
    bool inQuotes = false, blank = true;
    auto endRecord = [&] {
        if (!blank)
            records.push_back(current);
        current = {};
        blank = true;
    };
    for (qsizetype i = 0; i < sample.size() && int(records.size()) < kRecords; ++i) {
        const char16_t c = sample[i].unicode();
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == u'\n' || c == u'\r')) {
            endRecord();
            continue;
        } else if (!inQuotes) {
            for (size_t k = 0; k < candidates.size(); ++k)
                current[k] += c == candidates[k];
        }
        blank = false;
    }
    if (!cutShort || records.empty())
        endRecord();
    if (records.empty())
        return u',';

    // Every record splits into the same number of fields: that one, the most
    // fields first.
    int best = -1;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const int n = records.front()[k];
        bool same = n > 0;
        for (const Counts &r : records)
            same = same && r[k] == n;
        if (same && (best < 0 || n > records.front()[size_t(best)]))
            best = int(k);
    }
    if (best >= 0)
        return candidates[size_t(best)];

    // Else the one whose commonest non-zero count holds in the most records.
    int bestRecords = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        std::map<int, int> often;
        for (const Counts &r : records) {
            if (r[k] > 0)
                ++often[r[k]];
        }
        for (const auto &[n, times] : often) {
            if (times > bestRecords) {
                bestRecords = times;
                best = int(k);
            }
        }
    }
    return best >= 0 ? candidates[size_t(best)] : u',';
}

} // namespace imp::detail
