#pragma once
// Reading the file a shop's members are moved in from: an Excel workbook
// (xlsx or the older xls) or a text export (csv, txt). The kind is told by
// the file's first bytes, never by its name; the rows come one at a time so
// that a file of any size is never held whole. No widgets: the import's
// checks and its window sit on this.

#include "import/row.h"

#include <QChar>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace imp {

// A file this size or larger is refused before it is read.
inline constexpr qint64 kMaxFileBytes = qint64(2) * 1024 * 1024 * 1024;
// A row with a value beyond this many columns is refused.
inline constexpr int kMaxColumns = 1000;
// A cell whose text is longer than this (in UTF-8) is refused.
inline constexpr qint64 kMaxCellBytes = 1024 * 1024;

// Bad input: the sentence for the operator, with the row (1-based, 0 when
// none applies) and the column (0-based, -1 when none applies) in front of it:
// "第 12 行 C 列：单元格超过 1 MB，无法导入。".
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const QString &reason, qint64 row = 0, int column = -1);
    QString text() const { return QString::fromUtf8(what()); }
    const QString &reason() const { return m_reason; }
    qint64 row() const { return m_row; }
    int column() const { return m_column; }

private:
    QString m_reason;
    qint64 m_row;
    int m_column;
};

// The cancel flag was set: not an error of the file.
class ReadCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "import read cancelled"; }
};

enum class FileKind { Xlsx, Xls, Text };
enum class Encoding { Utf8, Utf16LE, Utf16BE, Gb18030 };

// What the first bytes say; the encoding, its byte order mark and the
// delimiter are guesses for text files only.
struct FileGuess {
    FileKind kind = FileKind::Text;
    Encoding encoding = Encoding::Utf8;
    bool bom = false;
    QChar delimiter = u',';
};

struct ReadOptions {
    // For a text file, in place of the guess.
    std::optional<Encoding> encoding;
    std::optional<QChar> delimiter;
    // Read between rows (and between blocks while a workbook is opened);
    // once set, the reader throws ReadCancelled.
    const std::atomic<bool> *cancel = nullptr;
};

// The readers' own interface beyond the rows.
class RowReader : public RowSource {
public:
    // How many rows the file holds, title row included, when that is known
    // without reading it all (next() gives at most this many); -1 otherwise.
    virtual qint64 totalRows() const = 0;
};

// Throws ReadError for an empty file, one of kMaxFileBytes or more, or one
// that is none of the kinds; and for a workbook that cannot be opened.
FileGuess detect(const QString &path);

// The rows of the first sheet (or of the text). Throws as detect() does; the
// rows themselves may throw ReadError and ReadCancelled from next().
std::unique_ptr<RowReader> openRows(const QString &path, const ReadOptions &options = {});

// For the window to show the guess: "UTF-8", "GBK（GB18030）", ...
QString encodingName(Encoding encoding);
// "逗号", "制表符", "分号", "竖线", or the character itself.
QString delimiterName(QChar delimiter);
// "xlsx", "xls", "文本".
QString kindName(FileKind kind);

} // namespace imp
