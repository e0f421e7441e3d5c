#pragma once
// Inside the import readers: the three kinds behind openRows() and what
// they share. Not for the callers: they use importread.h.

#include "import/importread.h"

#include <QByteArray>
#include <QStringView>

namespace imp::detail {

// A number as Excel's General format shows it: whole numbers below 10^15 in
// full ("13800138000"), others to 15 significant digits.
QString numberText(double value);
// An Excel serial day (from 1899-12-30) as this program writes dates and
// times: "2024-03-05", "08:30:00" (below one day), "2024-03-05 08:30:00".
// Serials before 1900-03-01 come out a day early: Excel counts a
// 29 February 1900 that never was.
QString serialText(double serial);
// The serial of "2024-03-05", "2024-03-05 08:30:00", "2024-03-05T08:30:00"
// or "08:30:00"; empty when the text is none of these.
std::optional<double> serialFromText(QStringView text);
// Whether a serial is a day Excel can show (0 to 9999-12-31).
bool isDateSerial(double serial);

qsizetype utf8Size(QStringView text);
// Throws the "over 1 MB" error for a cell whose text is too long.
void checkCellSize(QStringView text, qint64 row, int column);
// A value in column `column` (0-based): throws when that is past kMaxColumns.
void checkColumn(qint64 row, int column);
void checkCancel(const std::atomic<bool> *cancel);

// The name QStringDecoder knows the encoding by.
const char *codecName(Encoding encoding);

// The sentences shared by several kinds.
QString notAKindText();
QString corruptText(const QString &kind);

// Text files: guesses from the first block of the file.
Encoding guessEncoding(const QByteArray &sample, bool *bom);
// Control characters that no text export has, or a known binary signature.
bool looksBinary(const QByteArray &sample, Encoding encoding);
// `cutShort`: the sample ends inside the file, so its last record may be
// incomplete and is not counted.
QChar guessDelimiter(QStringView sample, bool cutShort);

std::unique_ptr<RowReader> openText(const QString &path, Encoding encoding, QChar delimiter,
                                    const std::atomic<bool> *cancel);
// Whether a zip archive holds a workbook; throws ReadError when it cannot be
// opened as an archive at all.
bool isWorkbookZip(const QString &path);
std::unique_ptr<RowReader> openXlsx(const QString &path, const std::atomic<bool> *cancel);
std::unique_ptr<RowReader> openXls(const QString &path, const std::atomic<bool> *cancel);

} // namespace imp::detail
