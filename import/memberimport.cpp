/*
 * Reads a member file into records, checks every record against the database, then writes the
 * accepted ones in one pass. checkImport reads each non-blank row through readRecord, looks up the
 * file's card numbers with readKnown, and has evaluate give each record a status that fill turns
 * into counts and a problem list. The CheckResult it returns is what importSteps takes later.
 * importSteps reads the database again, runs evaluate again and refuses if any status or unknown
 * category differs. Only then does it create categories, number the ledger rows, insert or update
 * members, write opening points, stored value and balances, and log the import. importMembers
 * wraps importSteps in its own transaction.
 */
#include "import/memberimport.h"

#include "actionlog/actionlog.h"
#include "core/engine.h"
#include "core/formats.h"
#include "core/query.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"
#include "import/values.h"
#include "points/ledger.h"
#include "storedvalue/storedvalue.h"

#include <QHash>
#include <QSet>

using core::q;
using core::TDM1;

namespace imp {

// Being a core::Refusal, a cancel is caught and shown like any other refusal. The fixed message
// tells the operator that nothing was written.
Cancelled::Cancelled()
    : core::Refusal(QStringLiteral("导入已取消，没有写入任何数据。"))
{
}

// importSteps uses this one text both as the 流水记录 reason and as the 储值流水 kind, so the two opening
// rows of a member name the same thing.
QString openingReason()
{
    // One name for the points reason and the stored-value kind.
    return storedvalue::kindName(storedvalue::Kind::Opening);
}

namespace {

// Card numbers compare without case everywhere in the program (the key
// columns' collation on the file, citext on the server). Folding covers
// both, so a number the check lets in is never a duplicate to either.
QString cardKey(const QString &card)
{
    // For example "AB12" and "ab12" give one key, so evaluate treats them as the same card and
    // refuses both rows as duplicates.
    return card.toCaseFolded();
}

// Lookups by the file's card numbers go this many to a statement: the
// cost follows the file, not the database.
constexpr int kLookupBatch = 500;

// A null cancel pointer means the work can't be cancelled. A relaxed load is enough because only
// the flag itself is read.
void checkCancel(const Progress &p)
{
    if (p.cancel && p.cancel->load(std::memory_order_relaxed))
        throw Cancelled();
}

// Returns the first column mapped to f, or -1 when no column is. checkImport and requireChoices
// use the -1 to refuse a mapping without a card number column.
int columnOf(const Mapping &m, Field f)
{
    for (std::size_t c = 0; c < m.size(); ++c)
        if (m[c] == f)
            return int(c);
    return -1;
}

// Used for problems found after reading, which belong to a field rather than to a cell. The column
// letter is that of the first column mapped to the field, or empty when the field has no column.
Problem problemAt(const Record &r, const Mapping &m, Field f, const QString &value, const QString &message)
{
    const int c = columnOf(m, f);
    return Problem{r.row, c < 0 ? QString() : columnName(c), fieldTitle(f), value, message};
}

// One data row read into a record; what its cells got wrong goes with it.
Record readRecord(const Row &row, const Mapping &mapping, const QDate &today)
{
    Record r;
    r.row = row.number;
    // Rows can have fewer cells than the mapping has columns. Missing trailing cells read as this
    // empty cell, so they get the same parsing and faults as cells that are present but empty.
    static const Cell empty;
    for (std::size_t c = 0; c < mapping.size(); ++c) {
        const Field f = mapping[c];
        if (f == Field::None)
            continue;
        const Cell &cell = c < row.cells.size() ? row.cells[c] : empty;
        QString error;
        // The problem shows the cell as the file shows it, in the cell's own column. The field it
        // failed stays at its default (empty, 0 or invalid date), and evaluate refuses the record
        // for having any value problem.
        const auto fault = [&](const QString &message) {
            r.valueProblems << Problem{r.row, columnName(int(c)), fieldTitle(f), cellShown(cell), message};
        };
        // parseCode gives either the code or an error text through `error`, which fault then
        // records. Card, mobile, phone, postcode, ID number and referrer all go through it.
        const auto code = [&](QString &into) {
            if (const auto v = parseCode(cell, &error))
                into = *v;
            else
                fault(error);
        };
        switch (f) {
        case Field::None:
            break;
        case Field::CardNumber: code(r.card); break;
        case Field::Mobile: code(r.mobile); break;
        case Field::Phone: code(r.phone); break;
        case Field::Postcode: code(r.postcode); break;
        case Field::IdNumber: code(r.idNumber); break;
        case Field::ReferrerCard: code(r.referrer); break;
        case Field::Name: r.name = cellText(cell); break;
        case Field::Address: r.address = cellText(cell); break;
        case Field::Remark: r.remark = cellText(cell); break;
        case Field::Category: r.category = cellText(cell); break;
        case Field::Sex:
            if (const auto v = parseSex(cell, &error))
                r.sex = *v;
            else
                fault(error);
            break;
        case Field::Birthday:
            if (const auto v = parseBirthday(cell, &error)) {
                // A birthday of month and day only has an invalid date, so only full dates are
                // compared with today. A valid date later than today keeps none of the three
                // birthday fields.
                if (v->date.isValid() && v->date > today) {
                    fault(QStringLiteral("生日不能晚于今天"));
                } else {
                    r.birthday = v->date;
                    r.birthMonth = v->month;
                    r.birthDay = v->day;
                }
            } else {
                fault(error);
            }
            break;
        case Field::StartDate:
            if (const auto v = parseDate(cell, &error))
                r.startDate = *v;
            else
                fault(error);
            break;
        case Field::Points:
            // Points are held in hundredths. The limit message divides by 100 so that it shows
            // whole points.
            if (const auto v = parsePoints(cell, &error)) {
                if (*v < 0)
                    fault(QStringLiteral("积分不能为负数"));
                else if (*v > kMaxPointsHundredths)
                    fault(QStringLiteral("积分不能超过%1").arg(kMaxPointsHundredths / 100));
                else
                    r.points = *v;
            } else {
                fault(error);
            }
            break;
        case Field::StoredValue:
            // Stored value is held in fen and capped by the same limit as a single top-up.
            // formatFen shows that limit in yuan.
            if (const auto v = parseFen(cell, &error)) {
                if (*v < 0)
                    fault(QStringLiteral("储值余额不能为负数"));
                else if (*v > storedvalue::kMaxTopUp)
                    fault(QStringLiteral("储值余额不能超过%1元").arg(storedvalue::formatFen(storedvalue::kMaxTopUp)));
                else
                    r.storedValue = *v;
            } else {
                fault(error);
            }
            break;
        }
    }
    return r;
}

// A row with no cells, or only empty and whitespace-only text cells, gives no record at all. It is
// left out of the records, the counts and the problem list.
bool isBlankRow(const Row &row)
{
    for (const Cell &c : row.cells)
        if (c.kind != Cell::Kind::Empty && !(c.kind == Cell::Kind::Text && c.text.trimmed().isEmpty()))
            return false;
    return true;
}

// What the database holds of the cards a file names.
struct Known {
    // The member's card as spelled in the database, with the name that importSteps writes as a
    // referrer's name.
    struct Member {
        QString card; // as stored
        QString name;
    };
    // Keyed by cardKey, so a file spelling of any case finds the stored spelling.
    QHash<QString, Member> members; // by cardKey
    QSet<QString> retired;          // old numbers of replaced cards, by cardKey
    // Every category in 卡类别, matched by exact text, unlike card numbers.
    QSet<QString> categories;
};

// `statement` followed by the quoted cards, kLookupBatch at a time, each
// row handed to `take`.
void lookUpInBatches(TDM1 &dm, const QString &statement, const QStringList &cards,
                     const std::function<void(core::Query &)> &take)
{
    // Each batch quotes up to kLookupBatch cards with q and puts them into the statement's %1. For
    // example 1200 cards run three statements, with 500, 500 and 200 cards. An empty list runs
    // none, so the callback is never called.
    for (qsizetype from = 0; from < cards.size(); from += kLookupBatch) {
        QString list;
        for (qsizetype i = from; i < std::min<qsizetype>(from + kLookupBatch, cards.size()); ++i) {
            if (!list.isEmpty())
                list += u',';
            list += q(cards[i]);
        }
        TDM1::select(dm.ADOall, statement.arg(list));
        for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
            take(dm.ADOall);
    }
}

// Every card number and referrer of the file, once each.
QStringList cardsNamed(const std::vector<Record> &records)
{
    // The first spelling of each card key is kept. Referrers are included so that a referrer
    // already in the database is found in Known::members.
    QSet<QString> seen;
    QStringList out;
    const auto add = [&](const QString &card) {
        if (!card.isEmpty() && !seen.contains(cardKey(card))) {
            seen.insert(cardKey(card));
            out << card;
        }
    };
    for (const Record &r : records) {
        add(r.card);
        add(r.referrer);
    }
    return out;
}

// Members and retired numbers are looked up in batches by the file's cards. Categories are read
// whole, because evaluate and categoryOf need every one.
Known readKnown(TDM1 &dm, const std::vector<Record> &records)
{
    Known k;
    const QStringList cards = cardsNamed(records);
    lookUpInBatches(dm, QStringLiteral("select 会员卡号, 会员姓名 from 会员卡信息 where 会员卡号 in (%1)"), cards,
                    [&](core::Query &found) {
                        const QString card = found.asString(QStringLiteral("会员卡号"));
                        k.members.insert(cardKey(card), {card, found.asString(QStringLiteral("会员姓名"))});
                    });
    lookUpInBatches(dm, QStringLiteral("select 旧卡号 from 挂失记录 where 旧卡号 in (%1)"), cards,
                    [&](core::Query &found) { k.retired.insert(cardKey(found.asString(QStringLiteral("旧卡号")))); });
    TDM1::select(dm.ADOall, QStringLiteral("select 卡类别 from 卡类别"));
    for (dm.ADOall.first(); !dm.ADOall.eof(); dm.ADOall.next())
        k.categories.insert(dm.ADOall.asString(QStringLiteral("卡类别")));
    return k;
}

// The category a new member gets.
QString categoryOf(const Record &r, const Options &o, const QSet<QString> &known)
{
    // An empty category falls back to categoryForEmpty before the known check. Under Create the
    // unknown name is returned as it stands, because importSteps has created it by the time
    // members are inserted.
    const QString named = r.category.isEmpty() ? o.categoryForEmpty : r.category;
    if (!known.contains(named) && o.unknownCategories == Options::UnknownCategories::MapTo)
        return o.categoryForUnknown;
    return named;
}

// problems holds, per record, what evaluate found beyond the record's value problems.
// unknownCategories lists the unknown names of new members once each, in the order first met.
struct Evaluation {
    std::vector<RowStatus> status;
    std::vector<QList<Problem>> problems; // per record, beyond its value problems
    QStringList unknownCategories;
};

// The statuses the records get against what the database holds. Pure.
Evaluation evaluate(const std::vector<Record> &records, const Mapping &m, const Options &o, const Known &k)
{
    const std::size_t n = records.size();
    Evaluation e;
    // Every record starts as Insert and only moves to Update, SkipDuplicate or Refused.
    e.status.assign(n, RowStatus::Insert);
    e.problems.resize(n);
    const auto refuse = [&](std::size_t i, Field f, const QString &value, const QString &message) {
        e.problems[i] << problemAt(records[i], m, f, value, message);
        e.status[i] = RowStatus::Refused;
    };

    QHash<QString, std::vector<std::size_t>> byCard;
    for (std::size_t i = 0; i < n; ++i) {
        // A record with value problems is refused but still goes through the checks below, so the
        // operator sees all of its problems at once.
        if (!records[i].valueProblems.isEmpty())
            e.status[i] = RowStatus::Refused;
        if (records[i].card.isEmpty())
            refuse(i, Field::CardNumber, QString(), QStringLiteral("会员卡号为空"));
        else
            byCard[cardKey(records[i].card)].push_back(i);
    }
    // Every row of a repeated card is refused, not only the later ones. For example, a card on
    // rows 4 and 9 gives both rows the message naming rows 4、9, in file order.
    for (const std::vector<std::size_t> &rows : std::as_const(byCard)) {
        if (rows.size() < 2)
            continue;
        QStringList numbers;
        for (std::size_t i : rows)
            numbers << QString::number(records[i].row);
        for (std::size_t i : rows)
            refuse(i, Field::CardNumber, records[i].card,
                   QStringLiteral("会员卡号在文件中重复（第%1行）").arg(numbers.join(u'、')));
    }

    for (std::size_t i = 0; i < n; ++i) {
        const Record &r = records[i];
        if (r.card.isEmpty())
            continue;
        const QString key = cardKey(r.card);
        // Old numbers of replaced cards are refused even when no member holds them now.
        if (k.retired.contains(key)) {
            refuse(i, Field::CardNumber, r.card, QStringLiteral("此卡号已在换卡时停用"));
            continue;
        }
        if (!k.members.contains(key))
            continue;
        // Under Skip a card already in the database is skipped even when the row was refused
        // above. This covers repeats in the file too. Its problems are replaced by this single
        // note.
        if (o.duplicates == Options::Duplicates::Skip) {
            // Nothing of the row is written: what else it got wrong does not matter.
            e.status[i] = RowStatus::SkipDuplicate;
            e.problems[i] = {problemAt(r, m, Field::CardNumber, r.card, QStringLiteral("会员卡号已存在，按选择跳过"))};
        } else if (e.status[i] != RowStatus::Refused) {
            e.status[i] = RowStatus::Update;
        }
    }

    // A referrer is a member on file or a new member of this file; a row
    // refused takes the rows it referred down with it, so look again until
    // nothing changes.
    QHash<QString, std::size_t> inserted;
    for (std::size_t i = 0; i < n; ++i)
        if (e.status[i] == RowStatus::Insert)
            inserted.insert(cardKey(records[i].card), i);
    // Each pass can refuse rows that were accepted earlier in the same pass. For example, row 3
    // names row 5's card as referrer and row 5's own referrer exists nowhere. Pass one accepts row
    // 3 and then refuses row 5. Pass two refuses row 3. Every change refuses one more row, so the
    // loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Record &r = records[i];
            // Skipped and refused rows are not checked, so their referrers add no second problem.
            if (r.referrer.isEmpty() || (e.status[i] != RowStatus::Insert && e.status[i] != RowStatus::Update))
                continue;
            const QString key = cardKey(r.referrer);
            QString message;
            if (key == cardKey(r.card))
                message = QStringLiteral("引荐人不能是会员本人");
            else if (k.members.contains(key) || inserted.contains(key))
                continue;
            else if (byCard.contains(key))
                message = QStringLiteral("引荐人所在的第%1行不能导入").arg(records[byCard[key].front()].row);
            else
                message = QStringLiteral("引荐人卡号在数据库和文件中都不存在");
            // Taking the row out of `inserted` is what lets the next pass refuse the rows that
            // name this row's card as referrer.
            if (e.status[i] == RowStatus::Insert)
                inserted.remove(cardKey(r.card));
            refuse(i, Field::ReferrerCard, r.referrer, message);
            changed = true;
        }
    }

    // Only rows that will be inserted count, since updated members keep their category. A name
    // missing from 卡类别 is listed once.
    QSet<QString> unknown;
    for (std::size_t i = 0; i < n; ++i) {
        if (e.status[i] != RowStatus::Insert)
            continue;
        const QString named = records[i].category.isEmpty() ? o.categoryForEmpty : records[i].category;
        if (!k.categories.contains(named) && !unknown.contains(named)) {
            unknown.insert(named);
            e.unknownCategories << named;
        }
    }
    return e;
}

// This runs after readKnown because the category check needs 卡类别. The card column check repeats
// the one in checkImport for callers of importSteps.
void requireChoices(const Mapping &m, const Options &o, const Known &k)
{
    if (columnOf(m, Field::CardNumber) < 0)
        throw core::Refusal(QStringLiteral("请指定会员卡号所在的列！"));
    if (o.unknownCategories == Options::UnknownCategories::MapTo && !k.categories.contains(o.categoryForUnknown))
        throw core::Refusal(QStringLiteral("卡类别“%1”不存在，请重新选择！").arg(o.categoryForUnknown));
}

// A refused record adds its value problems and then evaluate's problems for it. A skipped
// duplicate adds only evaluate's single note, so its cell faults are not listed. Opening totals
// count inserts only, because updates never write points or stored value.
void fill(CheckResult &r, Evaluation &&e)
{
    r.status = std::move(e.status);
    r.unknownCategories = std::move(e.unknownCategories);
    r.problems.clear();
    r.inserts = r.updates = r.skips = r.refused = 0;
    r.openingPoints = r.openingFen = r.updatesWithBalances = 0;
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        const Record &rec = r.records[i];
        switch (r.status[i]) {
        case RowStatus::Insert:
            ++r.inserts;
            r.openingPoints += rec.points;
            r.openingFen += rec.storedValue;
            break;
        case RowStatus::Update:
            ++r.updates;
            if (rec.points != 0 || rec.storedValue != 0)
                ++r.updatesWithBalances;
            break;
        case RowStatus::SkipDuplicate:
            ++r.skips;
            break;
        case RowStatus::Refused:
            ++r.refused;
            r.problems << rec.valueProblems;
            break;
        }
        r.problems << e.problems[i];
    }
}

// Pads to at least ten digits, e.g. 42 gives "0000000042". A longer number is kept whole, because
// the width passed to arg is a minimum.
QString tenDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

// One above the largest 编号 of `table`, numbered as 储值流水 is.
qint64 nextNumber(TDM1 &dm, const QString &table)
{
    // When the maximum's text doesn't parse, toLongLong gives 0, so numbering starts at 1.
    TDM1::select(dm.ADOall, QStringLiteral("select max(编号) as 最大编号 from ") + table);
    return dm.ADOall.asString(QStringLiteral("最大编号")).trimmed().toLongLong() + 1;
}

// An empty text becomes a null value, which the COALESCE of the update statements turns into "keep
// what is stored".
core::WriteValue textOrNull(const QString &text)
{
    return text.isEmpty() ? core::WriteValue() : core::WriteValue(text);
}

} // namespace

CheckResult checkImport(TDM1 &dm, RowSource &rows, const Mapping &mapping, const Options &options, const QDate &today,
                        const Progress &progress)
{
    CheckResult result;
    result.mapping = mapping;
    result.options = options;
    // The card column is checked before the file is read, so a bad mapping is refused without
    // reading any rows.
    if (columnOf(mapping, Field::CardNumber) < 0)
        throw core::Refusal(QStringLiteral("请指定会员卡号所在的列！"));
    Row row;
    qint64 read = 0;
    while (rows.next(row)) {
        // Blank rows count toward the progress interval too. The interval is at least 1, so a zero
        // `every` can't divide by zero.
        if (++read % std::max<qint64>(progress.every, 1) == 0) {
            checkCancel(progress);
            if (progress.report)
                progress.report(read, rows.progress());
        }
        if (!isBlankRow(row))
            result.records.push_back(readRecord(row, mapping, today));
    }
    // This catches a cancel that came after the last interval, before the database is read.
    checkCancel(progress);
    // The records are complete at this point, so the lookups can cover every card and referrer of
    // the file.
    const Known known = readKnown(dm, result.records);
    requireChoices(mapping, options, known);
    fill(result, evaluate(result.records, mapping, options, known));
    return result;
}

QStringList summaryLines(const Summary &s)
{
    // Points are shown by dividing the hundredths by 100, and stored value by formatting the fen
    // as yuan.
    QStringList lines{QStringLiteral("读取行数：%1").arg(s.rowsRead), QStringLiteral("新增会员：%1").arg(s.inserted),
                      QStringLiteral("更新会员：%1").arg(s.updated), QStringLiteral("跳过：%1").arg(s.skipped),
                      QStringLiteral("期初积分合计：%1").arg(core::floatToText(double(s.openingPoints) / 100)),
                      QStringLiteral("期初储值合计：%1元").arg(storedvalue::formatFen(s.openingFen))};
    if (!s.categoriesCreated.isEmpty())
        lines << QStringLiteral("新建卡类别：%1").arg(s.categoriesCreated.join(QStringLiteral("、")));
    // This line tells the operator that points, stored value and category were not applied to
    // updated members, as importSteps leaves them.
    if (s.updated > 0)
        lines << QStringLiteral("已有会员只更新了资料，积分、储值余额和卡类别没有改动。");
    return lines;
}

namespace {

// The file engine's page cache, larger while an import writes: a transaction
// of a hundred thousand members spills the usual 2 MB to the file again and
// again, each page encrypted anew; 64 MB holds it and halves the write.
class LargerCache {
public:
    // Changes nothing unless the database is SQLite. A negative cache_size is read by SQLite as
    // KiB, so -65536 asks for 64 MiB.
    explicit LargerCache(core::Database &db)
        : m_db(db)
    {
        if (db.dialect() != core::SqlDialect::Sqlite)
            return;
        core::Query size(db, QStringLiteral("cacheSize"), QStringLiteral("PRAGMA cache_size"));
        size.open();
        if (size.eof())
            return;
        m_before = size.asString(QStringLiteral("cache_size")).toLongLong();
        db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        m_raised = true;
    }
    // The destructor must not throw, so a failed restore is swallowed.
    ~LargerCache()
    {
        if (!m_raised)
            return;
        try {
            m_db.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_before));
        } catch (...) {
            // A lost connection keeps nothing to restore.
        }
    }

private:
    core::Database &m_db;
    qint64 m_before = 0;
    bool m_raised = false;
};

} // namespace

Summary importSteps(TDM1 &dm, const CheckResult &checked, const SourceInfo &source, const Stamp &stamp,
                    const Progress &progress)
{
    // The larger cache lasts for the whole call and is restored on every exit, including a throw.
    const LargerCache cache(dm.ADOConnection1);
    const Mapping &m = checked.mapping;
    const Options &o = checked.options;
    // Checked again inside the writers' turn: what the operator saw may be
    // out of date by now.
    const Known known = readKnown(dm, checked.records);
    requireChoices(m, o, known);
    Evaluation now = evaluate(checked.records, m, o, known);
    // Any difference in a single status or in the unknown categories refuses the whole import. So
    // the counts carried in `checked`, such as inserts and updates, still describe what is written
    // below.
    if (now.status != checked.status || now.unknownCategories != checked.unknownCategories)
        throw core::Refusal(QStringLiteral("检查之后，数据库中的会员有了变动（可能是另一台电脑刚刚保存了会员），"
                                           "本次没有导入。请重新检查后再导入！"));

    Summary s;
    s.rowsRead = qint64(checked.records.size());
    const QString date = core::dateToText(stamp.when.date());
    const QString time = core::timeToText(stamp.when.time());
    core::Database &db = dm.ADOConnection1;

    // New categories get points ratio 1, discount 100 and both permission flags at 0. Under MapTo
    // nothing is created, because requireChoices has already made sure the replacement exists.
    if (o.unknownCategories == Options::UnknownCategories::Create) {
        for (const QString &c : checked.unknownCategories) {
            TDM1::execute(dm.ADOall, QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[允许兑换礼品],[允许返现金]) "
                                                    "values (%1,1,100,0,0)")
                                         .arg(q(c)));
            s.categoriesCreated << c;
        }
    }

    // The numbers every ledger row takes, all taken inside this transaction.
    qint64 pointRows = 0;
    QStringList fundedCards;
    // Only new members write ledger rows. Each member with points takes one 流水记录 number, and each
    // with stored value takes one 储值流水 number and a balance.
    for (std::size_t i = 0; i < checked.records.size(); ++i) {
        if (checked.status[i] != RowStatus::Insert)
            continue;
        if (checked.records[i].points > 0)
            ++pointRows;
        if (checked.records[i].storedValue > 0)
            fundedCards << checked.records[i].card;
    }
    qint64 pointNumber = 0;
    // The whole range is checked before any row is written. Starting at N with 20 point rows, the
    // last number is N+19, and it must not pass kLastLedgerNumber.
    if (pointRows > 0) {
        pointNumber = points::nextLedgerNumber(dm).toLongLong();
        if (pointNumber + pointRows - 1 > points::kLastLedgerNumber)
            throw points::LedgerFull();
    }
    // All three numbers are read inside the caller's transaction, and each written row takes the
    // next one up.
    qint64 moneyNumber = nextNumber(dm, QStringLiteral("储值流水"));
    const QString importNumber = tenDigits(nextNumber(dm, QStringLiteral("导入日志")));
    // A new member's card may still hold the balance of a member deleted
    // before: the opening amount adds to it, so balance and ledger agree.
    QHash<QString, qint64> balances;
    // Only funded new cards are looked up. A card found here already has a 储值余额 row, which is then
    // updated instead of inserted.
    lookUpInBatches(dm, QStringLiteral("select 会员卡号, 余额 from 储值余额 where 会员卡号 in (%1)"), fundedCards,
                    [&](core::Query &found) {
                        balances.insert(cardKey(found.asString(QStringLiteral("会员卡号"))),
                                        found.asString(QStringLiteral("余额")).toLongLong());
                    });
    // Gives a referrer who is a new member in this same file the name from that member's row.
    QHash<QString, QString> newNames;
    for (std::size_t i = 0; i < checked.records.size(); ++i)
        if (checked.status[i] == RowStatus::Insert)
            newNames.insert(cardKey(checked.records[i].card), checked.records[i].name);
    // A referrer on file comes with its stored spelling and stored name. One new in the file comes
    // with the file's spelling and the name from its row. No referrer gives two empty texts.
    const auto referrerOf = [&](const Record &r) -> std::pair<QString, QString> {
        if (r.referrer.isEmpty())
            return {};
        const QString key = cardKey(r.referrer);
        if (const auto it = known.members.constFind(key); it != known.members.constEnd())
            return {it->card, it->name};
        return {r.referrer, newNames.value(key)};
    };

    // The 17 values follow the column order below. 口头挂失标志 is always 0 for an imported member.
    const auto insertMember = db.prepareWrite(
        "INSERT INTO \"会员卡信息\" (\"会员卡号\",\"卡类别\",\"会员姓名\",\"性别\",\"邮编\",\"会员生日\",\"生日\",\"地址\","
        "\"固定电话\",\"手机\",\"积分\",\"起用日期\",\"引荐人卡号\",\"引荐人姓名\",\"备注\",\"口头挂失标志\",\"身份证号\") "
        "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17)");
    // An empty cell leaves what is stored.
    const auto updateMember = db.prepareWrite(
        "UPDATE \"会员卡信息\" SET \"会员姓名\"=COALESCE($2,\"会员姓名\"),\"性别\"=COALESCE($3,\"性别\"),"
        "\"邮编\"=COALESCE($4,\"邮编\"),\"会员生日\"=COALESCE($5,\"会员生日\"),\"生日\"=COALESCE($6,\"生日\"),"
        "\"地址\"=COALESCE($7,\"地址\"),\"固定电话\"=COALESCE($8,\"固定电话\"),\"手机\"=COALESCE($9,\"手机\"),"
        "\"起用日期\"=COALESCE($10,\"起用日期\"),\"引荐人卡号\"=COALESCE($11,\"引荐人卡号\"),"
        "\"引荐人姓名\"=COALESCE($12,\"引荐人姓名\"),\"备注\"=COALESCE($13,\"备注\"),\"身份证号\"=COALESCE($14,\"身份证号\") "
        "WHERE \"会员卡号\"=$1");
    // The team rows carry the member's and the referrer's names, as an edit keeps them.
    const auto updateTeam = db.prepareWrite(
        "UPDATE \"团队\" SET \"团队成员姓名\"=COALESCE($2,\"团队成员姓名\"),\"卡号\"=COALESCE($3,\"卡号\"),"
        "\"姓名\"=COALESCE($4,\"姓名\") WHERE \"团队成员卡号\"=$1");
    // Eight values: number, card, name, the points as a decimal, the reason, date, time and
    // operator.
    const auto pointsRow = db.prepareWrite(
        "INSERT INTO \"流水记录\" (\"编号\",\"会员卡号\",\"会员姓名\",\"增减积分\",\"增减原因\",\"日期\",\"时间\",\"经手人\") "
        "VALUES ($1,$2,$3,$4,$5,$6,$7,$8)");
    // 支付方式 and 积分单号 are written as empty texts. The ten values fill the rest in column order.
    const auto moneyRow = db.prepareWrite(
        "INSERT INTO \"储值流水\" (\"编号\",\"会员卡号\",\"会员姓名\",\"类别\",\"金额\",\"余额\",\"支付方式\",\"日期\",\"时间\","
        "\"操作员\",\"备注\",\"积分单号\") VALUES ($1,$2,$3,$4,$5,$6,'',$7,$8,$9,$10,'')");
    const auto insertBalance = db.prepareWrite("INSERT INTO \"储值余额\" (\"会员卡号\",\"余额\") VALUES ($1,$2)");
    const auto updateBalance = db.prepareWrite("UPDATE \"储值余额\" SET \"余额\"=$2 WHERE \"会员卡号\"=$1");

    const QString reason = openingReason();
    const QString note = QStringLiteral("导入编号 ") + importNumber;
    // The progress share is measured against the rows that will be written, since skipped and
    // refused rows are passed over.
    const qint64 toWrite = checked.inserts + checked.updates;
    const qint64 every = std::max<qint64>(progress.every, 1);
    qint64 written = 0;
    std::vector<core::WriteValue> v;
    for (std::size_t i = 0; i < checked.records.size(); ++i) {
        const RowStatus status = checked.status[i];
        // Skipped duplicates and refused rows are counted together in skipped, as the summary's
        // field says.
        if (status == RowStatus::SkipDuplicate || status == RowStatus::Refused) {
            ++s.skipped;
            continue;
        }
        // Checked before every written row, not only at progress intervals, so a cancel stops
        // within one member.
        checkCancel(progress);
        const Record &r = checked.records[i];
        const auto [referrerCard, referrerName] = referrerOf(r);
        const QString fullBirthday = r.birthday.isValid() ? core::dateToText(r.birthday) : QString();
        // Month and day are not padded: month 3, day 7 gives "3-7".
        const QString monthDay = r.birthMonth > 0 ? QStringLiteral("%1-%2").arg(r.birthMonth).arg(r.birthDay) : QString();
        if (status == RowStatus::Insert) {
            // Points go in as a decimal, e.g. 1250 hundredths as 12.5. A missing start date falls
            // back to the stamp's date.
            v = {r.card, categoryOf(r, o, known.categories), r.name, r.sex, r.postcode, fullBirthday, monthDay,
                 r.address, r.phone, r.mobile, double(r.points) / 100,
                 core::dateToText(r.startDate.isValid() ? r.startDate : stamp.when.date()), referrerCard, referrerName,
                 r.remark, qint64(0), r.idNumber};
            insertMember->run(v);
            ++s.inserted;
            if (r.points > 0) {
                // Ledger numbers are taken one after another from pointNumber, within the range
                // checked above.
                pointsRow->run({tenDigits(pointNumber++), r.card, r.name, double(r.points) / 100, reason, date, time,
                                stamp.operatorNumber});
                s.openingPoints += r.points;
            }
            if (r.storedValue > 0) {
                const QString key = cardKey(r.card);
                const auto held = balances.constFind(key);
                // The balance after adds the opening amount to any balance left on the card. For
                // example 500 fen held and 2000 imported gives 2500, which is written to both the
                // ledger row and 储值余额.
                const qint64 after = (held != balances.constEnd() ? *held : 0) + r.storedValue;
                moneyRow->run({tenDigits(moneyNumber++), r.card, r.name, reason, r.storedValue, after, date, time,
                               stamp.operatorNumber, note});
                if (held != balances.constEnd())
                    updateBalance->run({r.card, after});
                else
                    insertBalance->run({r.card, after});
                s.openingFen += r.storedValue;
            }
        } else {
            // The stored spelling, not the file's, goes into both WHERE clauses.
            const QString stored = known.members.value(cardKey(r.card)).card;
            // A month and day alone clear a full birthday they might contradict.
            v = {stored,
                 textOrNull(r.name),
                 textOrNull(r.sex),
                 textOrNull(r.postcode),
                 r.birthMonth > 0 ? core::WriteValue(fullBirthday) : core::WriteValue(),
                 textOrNull(monthDay),
                 textOrNull(r.address),
                 textOrNull(r.phone),
                 textOrNull(r.mobile),
                 r.startDate.isValid() ? core::WriteValue(core::dateToText(r.startDate)) : core::WriteValue(),
                 textOrNull(referrerCard),
                 r.referrer.isEmpty() ? core::WriteValue() : core::WriteValue(referrerName),
                 textOrNull(r.remark),
                 textOrNull(r.idNumber)};
            updateMember->run(v);
            // Team rows are touched only when the row gives a name or a referrer, the only values
            // they carry.
            if (!r.name.isEmpty() || !r.referrer.isEmpty())
                updateTeam->run({stored, textOrNull(r.name), textOrNull(referrerCard),
                                 r.referrer.isEmpty() ? core::WriteValue() : core::WriteValue(referrerName)});
            ++s.updated;
            // Counted for the summary only. The row's points and stored value are not written.
            if (r.points != 0 || r.storedValue != 0)
                ++s.updatesWithBalances;
        }
        // written/toWrite stays between 0 and 1, because toWrite counts exactly the rows that
        // reach this point.
        if (++written % every == 0 && progress.report)
            progress.report(written, double(written) / double(std::max<qint64>(toWrite, 1)));
    }
    checkCancel(progress);

    // Joined, not arg()-ed: a file name may hold a "%1" of its own.
    const QStringList values{q(importNumber), q(source.file), q(source.kind), q(source.encoding),
                             QString::number(s.rowsRead), QString::number(s.inserted), QString::number(s.updated),
                             QString::number(s.skipped), core::qNumber(double(s.openingPoints) / 100),
                             QString::number(s.openingFen), q(stamp.operatorNumber), q(date), q(time)};
    TDM1::execute(dm.ADOall, QStringLiteral("insert into 导入日志([编号],[文件],[文件类型],[编码],[行数],[新增],[更新],[跳过],"
                                            "[期初积分],[期初储值],[操作员],[日期],[时间]) values (")
                                 + values.join(u',') + u')');
    // A second record of the import, in the action log, carrying the file name and the four
    // counts.
    actionlog::append(dm, QStringLiteral("会员导入"), source.file,
                      QStringLiteral("读入 %1 行，新增 %2，更新 %3，跳过 %4")
                          .arg(s.rowsRead).arg(s.inserted).arg(s.updated).arg(s.skipped));
    // The number of the 导入日志 row, padded to ten digits like the other ledger numbers.
    s.number = importNumber;
    return s;
}

Summary importMembers(TDM1 &dm, const CheckResult &checked, const SourceInfo &source, const Stamp &stamp,
                      const Progress &progress)
{
    // commit is reached only when importSteps returns. Any throw, a Cancelled included, leaves the
    // transaction uncommitted.
    core::Transaction tx(dm.ADOConnection1);
    Summary s = importSteps(dm, checked, source, stamp, progress);
    tx.commit();
    return s;
}

QStringList problemTitles()
{
    // These five titles match, in order, the five texts problemRows makes for each problem.
    return {QStringLiteral("行号"), QStringLiteral("列"), QStringLiteral("字段"), QStringLiteral("内容"),
            QStringLiteral("问题")};
}

QList<QStringList> problemRows(const QList<Problem> &problems)
{
    QList<QStringList> rows;
    rows.reserve(problems.size());
    for (const Problem &p : problems)
        rows << QStringList{QString::number(p.row), p.column, p.field, p.value, p.message};
    return rows;
}

} // namespace imp
