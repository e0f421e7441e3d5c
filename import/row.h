#pragma once
// One row read from a spreadsheet or a text file, as the member import
// checks it: the readers produce it, the checks consume it.

#include <QString>

#include <atomic>
#include <vector>

namespace imp {

struct Cell {
    enum class Kind { Empty, Text, Number, Date, Boolean };
    Kind kind = Kind::Empty;
    QString text;      // the text as read (a number or date as the file shows it, when known)
    double number = 0; // Number: its value; Date: Excel serial day (from 1899-12-30, fraction = time of day)
};

struct Row {
    qint64 number = 0;       // 1-based row (sheet row, or record number in a text file)
    std::vector<Cell> cells; // column A first; trailing empty cells may be absent
};

// Rows in file order; the first row returned is the title row.
class RowSource {
public:
    virtual ~RowSource() = default;
    // False at the end. Throws on bad input (with the row and column in the message).
    virtual bool next(Row &row) = 0;
    // Share of the file consumed so far, 0..1, for a progress dialog.
    virtual double progress() const = 0;
};

// Column letters as a spreadsheet shows them: 0 -> "A", 26 -> "AA".
inline QString columnName(int column)
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

} // namespace imp
