#pragma once
// The member import: every row checked before anything is written, then
// the members, their opening points and stored value written in one
// transaction, or nothing.

#include "core/database.h"
#include "import/fields.h"
#include "import/row.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core { class TDM1; }

namespace imp {

// The operator's choices.
struct Options {
    // A card number already in the database: leave the member as it is, or
    // update the member's particulars from the row. Particulars only: the
    // points, the stored value and the card category stay as they are (the
    // editing window leaves them too), and so does any field whose cell is
    // empty.
    enum class Duplicates { Skip, Update } duplicates = Duplicates::Skip;
    // A category that 卡类别 does not have: created (points ratio 1, no
    // discount, no threshold for the automatic change), or every such
    // category replaced by `categoryForUnknown`, which must exist.
    enum class UnknownCategories { Create, MapTo } unknownCategories = UnknownCategories::Create;
    QString categoryForUnknown;
    // A new member whose row names no category gets this one, as a
    // registration does.
    QString categoryForEmpty = QStringLiteral("积分卡");
};

// Where the rows came from, for the import's log row.
struct SourceInfo {
    QString file;     // the file's name
    QString kind;     // xlsx, xls, csv
    QString encoding; // a text file's encoding; empty for workbooks
};

// Progress every `every` rows, with the share done (0..1); `cancel` is
// looked at between rows. A cancel throws Cancelled: nothing is written.
struct Progress {
    std::function<void(qint64 rows, double share)> report;
    qint64 every = 1000;
    const std::atomic<bool> *cancel = nullptr;
};

// The operator stopped the check or the import; a refusal, so that the
// transaction frame shows it as one.
class Cancelled : public core::Refusal {
public:
    Cancelled();
};

// Why a row is not written, as the problems list shows it.
struct Problem {
    qint64 row = 0;  // the file's row number
    QString column;  // its letter ("C"); empty for the row as a whole
    QString field;   // the field's title
    QString value;   // the cell as the file shows it
    QString message;
};

enum class RowStatus {
    Insert,        // a new member
    Update,        // a member on file whose particulars the row updates
    SkipDuplicate, // a member on file, left as it is
    Refused,       // a problem: not written
};

// One data row as read and understood.
struct Record {
    qint64 row = 0;
    QString card, name, sex, mobile, phone, address, postcode, category, referrer, remark, idNumber;
    QDate birthday; // invalid when none, or when only month and day were given
    int birthMonth = 0, birthDay = 0;
    QDate startDate;
    qint64 points = 0;      // hundredths
    qint64 storedValue = 0; // fen
    // What the cells themselves got wrong (a bad date, a negative balance).
    QList<Problem> valueProblems;
};

// What the check found. Kept by the window between the check and the
// import, which checks the database again inside its transaction.
struct CheckResult {
    Mapping mapping;
    Options options;
    std::vector<Record> records;   // the data rows that were not blank, in file order
    std::vector<RowStatus> status; // one per record
    QList<Problem> problems;       // in row order
    // Categories not in 卡类别 that new members name: created, or replaced
    // by options.categoryForUnknown.
    QStringList unknownCategories;
    qint64 inserts = 0, updates = 0, skips = 0, refused = 0;
    qint64 openingPoints = 0; // hundredths, over the new members
    qint64 openingFen = 0;
    // Updated members whose row gave points or stored value, left untouched.
    qint64 updatesWithBalances = 0;
};

// The check: reads `rows` (positioned after the title row) to the end, then
// reads what it needs of the database (card numbers, retired numbers,
// referrers, categories; by the file's card numbers, in batches, so that
// it costs the same however many members the database holds). Writes
// nothing. Throws core::Refusal when the mapping has no card number column
// or the chosen category for unknown ones does not exist; Cancelled; what
// the reader throws.
CheckResult checkImport(core::TDM1 &dm, RowSource &rows, const Mapping &mapping, const Options &options,
                        const QDate &today, const Progress &progress = {});

// What an import wrote.
struct Summary {
    QString number; // the 导入日志 row's 编号
    qint64 rowsRead = 0;
    qint64 inserted = 0;
    qint64 updated = 0;
    qint64 skipped = 0; // duplicates skipped and rows refused
    qint64 openingPoints = 0; // hundredths, as written to 流水记录
    qint64 openingFen = 0;    // as written to 储值流水
    QStringList categoriesCreated;
    qint64 updatesWithBalances = 0;
};
// The summary as lines for the operator.
QStringList summaryLines(const Summary &s);

// Who imports, and when: every row written carries it.
struct Stamp {
    QString operatorNumber;
    QDateTime when;
};

// The import, inside the caller's write transaction: the check's database
// part again (another counter may have written since), refused with
// core::Refusal when its outcome differs; then the categories, the members
// (inserted, or updated), each new member's opening points as a 流水记录
// row of reason "期初导入" and opening stored value as a 储值流水 row of
// kind "期初导入" with 储值余额 to match, and the 导入日志 row. Refused rows
// and skipped duplicates are not written. Throws Cancelled between rows;
// the caller rolls back.
Summary importSteps(core::TDM1 &dm, const CheckResult &checked, const SourceInfo &source, const Stamp &stamp,
                    const Progress &progress = {});
// The same in a transaction of its own: all or nothing.
Summary importMembers(core::TDM1 &dm, const CheckResult &checked, const SourceInfo &source, const Stamp &stamp,
                      const Progress &progress = {});

// The problems as the data grid shows and exports them: 行号, 列, 字段,
// 内容, 问题.
QStringList problemTitles();
QList<QStringList> problemRows(const QList<Problem> &problems);

// The reason and kind the opening rows carry.
QString openingReason(); // 期初导入

} // namespace imp
