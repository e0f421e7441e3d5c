/*
 * Checks an import file and opens a RowReader for it, and holds helpers the readers share. examine
 * reads at most the first 64 KiB once: a zip signature means xlsx once the archive is confirmed as
 * a workbook, the eight-byte signature below means xls, and anything else is text whose encoding
 * and, if asked, delimiter are guessed from that sample. detect returns those guesses; openRows
 * lets the caller's options override them and hands the file to the matching reader. File problems
 * are thrown as ReadError, placed by row and column when known.
 */
#include "import/importread.h"
#include "import/readers.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cmath>
#include <cstring>

namespace imp {

namespace {

QString placed(const QString &reason, qint64 row, int column)
{
    // A row of 0 or less means no row; a column below 0 means none, so only the row is shown.
    if (row > 0 && column >= 0)
        return QStringLiteral("第 %1 行 %2 列：%3").arg(row).arg(columnName(column), reason);
    if (row > 0)
        return QStringLiteral("第 %1 行：%2").arg(row).arg(reason);
    return reason;
}

// Enough of the start to tell the kind and guess a text file's encoding and
// delimiter.
constexpr qint64 kSampleBytes = 64 * 1024;

struct Opened {
    FileGuess guess;
    qint64 size = 0;
};

bool startsWith(const QByteArray &bytes, const char *magic, int length)
{
    return bytes.size() >= length && std::memcmp(bytes.constData(), magic, size_t(length)) == 0;
}

// The kind, and for a text file its encoding and (when `guessDelimiter`) its
// delimiter, counted on the text as `decodeAs` (else the guess) decodes it.
Opened examine(const QString &path, std::optional<Encoding> decodeAs, bool guessDelimiter)
{
    // A folder, like a pipe below, gets the same message as a file of an unknown format.
    if (QFileInfo(path).isDir())
        throw ReadError(detail::notAKindText());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("无法打开文件：%1").arg(file.errorString()));
    if (file.isSequential()) // a pipe or a device: no size to check, nothing to read twice
        throw ReadError(detail::notAKindText());
    Opened o;
    o.size = file.size();
    if (o.size == 0)
        throw ReadError(QStringLiteral("文件是空的，没有可导入的内容。"));
    // Both size checks come before any read, so an empty or oversized file is refused unread.
    if (o.size >= kMaxFileBytes)
        throw ReadError(QStringLiteral("文件超过 2 GB，无法导入，请把它分成几个较小的文件。"));
    // For a file smaller than kSampleBytes the sample is the whole file, which the byte-order-mark
    // check below relies on.
    const QByteArray sample = file.read(kSampleBytes);
    file.close();

    // Either signature is accepted; isWorkbookZip then decides whether the archive is a workbook
    // at all.
    if (startsWith(sample, "PK\x03\x04", 4) || startsWith(sample, "PK\x05\x06", 4)) {
        if (!detail::isWorkbookZip(path))
            throw ReadError(detail::notAKindText());
        o.guess.kind = FileKind::Xlsx;
        return o;
    }
    if (startsWith(sample, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        o.guess.kind = FileKind::Xls;
        return o;
    }
    o.guess.kind = FileKind::Text;
    o.guess.encoding = detail::guessEncoding(sample, &o.guess.bom);
    // Judged in the guessed encoding, which looksBinary is given.
    if (detail::looksBinary(sample, o.guess.encoding))
        throw ReadError(detail::notAKindText());
    // A file holding only its byte order mark (3 bytes for UTF-8, else 2) is no longer than the
    // mark, so it counts as empty like a zero-byte file.
    if (o.guess.bom && sample.size() <= (o.guess.encoding == Encoding::Utf8 ? 3 : 2))
        throw ReadError(QStringLiteral("文件是空的，没有可导入的内容。"));
    if (guessDelimiter) {
        // Decoded with the caller's encoding when given, so the delimiter is counted on the text
        // the reader will see; the second argument says whether the sample stops short of the
        // file's end.
        QStringDecoder decoder(detail::codecName(decodeAs.value_or(o.guess.encoding)));
        o.guess.delimiter = detail::guessDelimiter(QString(decoder(sample)), o.size > sample.size());
    }
    return o;
}

} // namespace

// what() carries the placed message; reason, row and column stay apart for callers that show them
// another way.
ReadError::ReadError(const QString &reason, qint64 row, int column)
    : std::runtime_error(placed(reason, row, column).toStdString()), m_reason(reason), m_row(row),
      m_column(column)
{
}

FileGuess detect(const QString &path)
{
    return examine(path, std::nullopt, true).guess;
}

std::unique_ptr<RowReader> openRows(const QString &path, const ReadOptions &options)
{
    // The delimiter is guessed only when the caller gave none; workbooks then ignore encoding and
    // delimiter.
    const Opened o = examine(path, options.encoding, !options.delimiter);
    switch (o.guess.kind) {
    case FileKind::Xlsx:
        return detail::openXlsx(path, options.cancel);
    case FileKind::Xls:
        return detail::openXls(path, options.cancel);
    case FileKind::Text:
        break;
    }
    const Encoding encoding = options.encoding.value_or(o.guess.encoding);
    const QChar delimiter = options.delimiter.value_or(o.guess.delimiter);
    // Applied whether the delimiter was given or guessed, and thrown as std::invalid_argument
    // rather than ReadError.
    if (delimiter == u'"' || delimiter == u'\r' || delimiter == u'\n' || delimiter.isNull())
        throw std::invalid_argument("a delimiter cannot be a quote, a line break or nothing");
    return detail::openText(path, encoding, delimiter, options.cancel);
}

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16 LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16 BE");
    case Encoding::Gb18030:
        return QStringLiteral("GBK（GB18030）");
    }
    return {};
}

QString delimiterName(QChar delimiter)
{
    switch (delimiter.unicode()) {
    case u',':
        return QStringLiteral("逗号");
    case u'\t':
        return QStringLiteral("制表符");
    case u';':
        return QStringLiteral("分号");
    case u'|':
        return QStringLiteral("竖线");
    }
    return QString(delimiter);
}

QString kindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Xlsx:
        return QStringLiteral("xlsx");
    case FileKind::Xls:
        return QStringLiteral("xls");
    case FileKind::Text:
        return QStringLiteral("文本");
    }
    return {};
}

namespace detail {

const char *codecName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::Utf16LE:
        return "UTF-16LE";
    case Encoding::Utf16BE:
        return "UTF-16BE";
    case Encoding::Gb18030:
        return "GB18030";
    }
    return "UTF-8";
}

QString notAKindText()
{
    return QStringLiteral("文件不是 xlsx、xls、csv 或 txt 格式，无法导入。");
}

QString corruptText(const QString &kind)
{
    return QStringLiteral("%1 文件已损坏或不完整，无法读取。").arg(kind);
}

QString numberText(double value)
{
    // Whole numbers below 1e15 print without point or exponent: 42.0 gives "42"; others use 15
    // significant digits, so 0.1 gives "0.1" and 1e15 gives "1e+15".
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

namespace {
// Serials count days from this date, so serial 1 is the day after it.
const QDate kSerialZero(1899, 12, 30);
constexpr double kLastSerial = 2958466; // 10000-01-01
} // namespace

bool isDateSerial(double serial)
{
    return std::isfinite(serial) && serial >= 0 && serial < kLastSerial;
}

QString serialText(double serial)
{
    // Rounded to the whole second first: 0.9999999 becomes 86400 seconds and gives the next day's
    // date with no clock.
    const qint64 seconds = std::llround(serial * 86400.0);
    const qint64 days = seconds / 86400;
    const int time = int(seconds % 86400);
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(time / 3600, 2, 10, QChar(u'0'))
                              .arg(time / 60 % 60, 2, 10, QChar(u'0'))
                              .arg(time % 60, 2, 10, QChar(u'0'));
    // A clock alone only for a serial under one day with a time: 0.75 gives "18:00:00". Serial 0
    // gives the date of kSerialZero, and 1.5 the next day followed by " 12:00:00".
    if (days == 0 && time > 0)
        return clock;
    const QString day = kSerialZero.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    return time == 0 ? day : day + u' ' + clock;
}

std::optional<double> serialFromText(QStringView text)
{
    auto timeOf = [](QStringView t) -> std::optional<double> {
        // Only the first eight characters are read; anything after the seconds is ignored.
        const QTime time = QTime::fromString(t.left(8).toString(), QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            return std::nullopt;
        return time.msecsSinceStartOfDay() / 86400000.0;
    };
    // Exactly "HH:mm:ss" is a time alone: "12:00:00" gives 0.5.
    if (text.size() == 8 && text[2] == u':')
        return timeOf(text);
    if (text.size() < 10)
        return std::nullopt;
    const QDate date = QDate::fromString(text.left(10).toString(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    double serial = double(kSerialZero.daysTo(date));
    // Only a space or 'T' and a time may follow the date; "yyyy-MM-dd " with nothing after fails,
    // since an empty time does not parse.
    if (text.size() > 10) {
        if (text[10] != u' ' && text[10] != u'T')
            return std::nullopt;
        const std::optional<double> time = timeOf(text.mid(11));
        if (!time)
            return std::nullopt;
        serial += *time;
    }
    return serial;
}

qsizetype utf8Size(QStringView text)
{
    qsizetype n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // UTF-8 bytes per UTF-16 unit: 1 below 0x80, 2 below 0x800, else 3; each half of a
        // surrogate pair counts 2, so the pair counts the 4 bytes its character takes.
        n += u < 0x80 ? 1 : u < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    return n;
}

void checkCellSize(QStringView text, qint64 row, int column)
{
    // Three bytes at most per UTF-16 unit: count only when it could matter.
    if (text.size() * 3 > kMaxCellBytes && utf8Size(text) > kMaxCellBytes)
        throw ReadError(QStringLiteral("单元格超过 1 MB，无法导入。"), row, column);
}

void checkColumn(qint64 row, int column)
{
    // Columns count from 0, so index kMaxColumns is the first one past the limit.
    if (column >= kMaxColumns)
        throw ReadError(QStringLiteral("超过 %1 列，无法导入。").arg(kMaxColumns), row, column);
}

void checkCancel(const std::atomic<bool> *cancel)
{
    // A null pointer means the read cannot be cancelled.
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw ReadCancelled();
}

} // namespace detail

} // namespace imp
