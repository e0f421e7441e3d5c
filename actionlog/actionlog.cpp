/*
 * Writes and checks a hash chain over the 操作日志 table. write reads the last entry with
 * lastEntryStatement, numbers the new entry one past it, and stores entryHash of the previous 校验
 * and the new columns. append uses the caller's transaction, and appendAlone wraps the same write
 * in a transaction of its own. verify rereads the entries in 编号 order and recomputes each 校验 from
 * the stored bytes with ChainHasher, stopping at the first that differs. When entry 1 is gone,
 * verify starts from the anchor that a purge summary left.
 */
#include "actionlog/actionlog.h"

#include "core/database.h"
#include "core/formats.h"
#include "core/query.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <array>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include <libpq-fe.h>
#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

namespace actionlog {

namespace {

using core::q;

// The host name is read once per process and reused, so every entry this process writes names the
// same computer.
QString computer()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

// An entry's 校验 from the bytes of its columns, each fed with its length in
// front so that no text can pass for two columns. The chain's walk hashes
// the bytes as stored (a stored text is the UTF-8 the program wrote) without
// turning them into text and back; libcrypto's SHA-256 uses the processor's
// SHA instructions.
class ChainHasher {
public:
    // Throws core::DbError when libcrypto gives no context or no SHA-256 method, so a constructed
    // hasher always holds both.
    ChainHasher()
        : m_ctx(EVP_MD_CTX_new())
        , m_md(EVP_MD_fetch(nullptr, "SHA256", nullptr))
    {
        if (!m_ctx || !m_md)
            throw core::DbError(QStringLiteral("SHA-256 is not available"));
    }
    ~ChainHasher()
    {
        EVP_MD_free(m_md);
        EVP_MD_CTX_free(m_ctx);
    }
    // Copies are deleted because the object owns the context and the fetched method and frees both
    // in its destructor; a copy would free them twice.
    ChainHasher(const ChainHasher &) = delete;
    ChainHasher &operator=(const ChainHasher &) = delete;

    // The hex digest of `parts`: previous, number, 日期 … 详情.
    void hash(const std::array<std::string_view, 9> &parts, char hex[64])
    {
        EVP_DigestInit_ex2(m_ctx, m_md, nullptr);
        for (const std::string_view &p : parts) {
            char length[24];
            // The count is written in decimal into all but the last byte of the buffer, which
            // leaves room for the ':' after it. Example: the columns "ab","c" feed "2:ab1:c" while
            // "a","bc" feed "1:a2:bc", so the two differ.
            const auto end = std::to_chars(length, length + sizeof length - 1, p.size()).ptr;
            *end = ':';
            EVP_DigestUpdate(m_ctx, length, size_t(end + 1 - length));
            EVP_DigestUpdate(m_ctx, p.data(), p.size());
        }
        unsigned char digest[32];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_ctx, digest, &size);
        // The digest comes out as lower-case hex, the form that anchorOf's pattern and verify's
        // comparison with the stored 校验 expect.
        static const char digits[] = "0123456789abcdef";
        for (int i = 0; i < 32; ++i) {
            hex[2 * i] = digits[digest[i] >> 4];
            hex[2 * i + 1] = digits[digest[i] & 15];
        }
    }

private:
    EVP_MD_CTX *m_ctx;
    EVP_MD *m_md;
};

} // namespace

QString entryHash(const QString &previous, qint64 number, const QString &date, const QString &time,
                  const QString &operatorNumber, const QString &computer, const QString &action, const QString &object,
                  const QString &details)
{
    // There is one hasher per thread, kept for the thread's life, because every call reuses its
    // context.
    thread_local ChainHasher hasher;
    std::array<QByteArray, 9> bytes;
    std::array<std::string_view, 9> parts;
    int i = 0;
    // The order here (previous, number, 日期, 时间, 操作员, 计算机, 操作, 对象, 详情) is the order in which verify
    // feeds the stored columns. Changing one without the other makes every check fail.
    for (const QString &part : {previous, QString::number(number), date, time, operatorNumber, computer, action, object, details}) {
        bytes[i] = part.toUtf8();
        parts[i] = std::string_view(bytes[i].constData(), size_t(bytes[i].size()));
        ++i;
    }
    char hex[64];
    hasher.hash(parts, hex);
    return QString::fromLatin1(hex, sizeof hex);
}

QString lastEntryStatement()
{
    return QStringLiteral("select 编号, 校验 from 操作日志 where 编号=(select max(编号) from 操作日志)");
}

namespace {

void write(core::Database &db, const QString &operatorNumber, const QString &action, const QString &object,
           const QString &details)
{
    // Its own query: the caller may be walking the shared ones.
    core::Query last(db, QStringLiteral("actionlog"));
    core::TDM1::select(last, lastEntryStatement());
    // An empty log gives number 1 and an empty previous; otherwise the number is one past the
    // highest. Example: a last entry of 41 gives 42, chained to entry 41's 校验.
    const qint64 number = last.eof() ? 1 : qint64(core::textToFloat(last.asString(QStringLiteral("编号")))) + 1;
    const QString previous = last.eof() ? QString() : last.asString(QStringLiteral("校验"));
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = core::dateToText(now.date()), time = core::timeToText(now.time());
    // The hash is taken over exactly the texts the insert stores, with the same computer() value,
    // so verify's rehash of the stored UTF-8 gives the same digest.
    const QString hash = entryHash(previous, number, date, time, operatorNumber, computer(), action, object, details);
    core::TDM1::execute(last, core::fill(QStringLiteral("insert into 操作日志([编号],[日期],[时间],[操作员],[计算机],[操作],[对象],[详情],[校验]) "
                                                        "values (%1,%2,%3,%4,%5,%6,%7,%8,%9)"),
                                         {QString::number(number), q(date), q(time), q(operatorNumber), q(computer()),
                                          q(action), q(object), q(details), q(hash)}));
}

} // namespace

void append(core::Database &db, const QString &action, const QString &object, const QString &details)
{
    write(db, core::loggedInOperator(), action, object, details);
}

void append(core::TDM1 &dm, const QString &action, const QString &object, const QString &details)
{
    append(dm.ADOConnection1, action, object, details);
}

bool appendAlone(core::Database &db, const QString &operatorNumber, const QString &action, const QString &object,
                 const QString &details)
{
    try {
        // Any std::exception from opening the transaction, from the write or from the commit
        // becomes false. The commit is reached only after write has returned.
        core::Transaction tx(db);
        write(db, operatorNumber, action, object, details);
        tx.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool appendAlone(core::TDM1 &dm, const QString &operatorNumber, const QString &action, const QString &object,
                 const QString &details)
{
    return appendAlone(dm.ADOConnection1, operatorNumber, action, object, details);
}

Failures failedLogins(core::TDM1 &dm, const QString &operatorNumber)
{
    return failedLogins(dm.ADOConnection1, operatorNumber);
}

Failures failedLogins(core::Database &db, const QString &operatorNumber)
{
    // Three reads share one query: the latest 登录 number, then the count and the highest number of
    // 登录失败 after it, then that entry's day and time. Example: a last login of 120 and failures 121
    // and 125 give count 2, with last taken from entry 125.
    core::Query read(db, QStringLiteral("actionlog"));
    const QString who = q(operatorNumber);
    // The index on (操作员, 操作, 编号) answers both without reading the log.
    core::TDM1::select(read, QStringLiteral("select max(编号) as 编号 from 操作日志 where 操作员=%1 and 操作=%2")
                                 .arg(who, q(action::kLogin)));
    const QString since = read.asString(QStringLiteral("编号"));
    // When no 登录 number comes back, the text is empty and 0 is used, so every failure of the
    // operator counts.
    core::TDM1::select(read, QStringLiteral("select count(*) as 次数, max(编号) as 最后 from 操作日志 where 操作员=%1 and 操作=%2 and 编号>%3")
                                 .arg(who, q(action::kLoginFailed), since.isEmpty() ? QStringLiteral("0") : since));
    Failures f;
    f.count = int(core::textToFloat(read.asString(QStringLiteral("次数"))));
    const QString lastNumber = read.asString(QStringLiteral("最后"));
    // The date and time are read only when there is a failure with a number; otherwise last stays
    // a null QDateTime.
    if (f.count > 0 && !lastNumber.isEmpty()) {
        core::TDM1::select(read, QStringLiteral("select 日期, 时间 from 操作日志 where 编号=") + lastNumber);
        f.last = QDateTime(core::textToDate(read.asString(QStringLiteral("日期"))),
                           QTime::fromString(read.asString(QStringLiteral("时间")), QLatin1String(core::kLongTimeFormat)));
    }
    return f;
}

namespace {

// Column 0 is 编号, columns 1 to 7 are the hashed columns in entryHash order, and column 8 is the
// stored 校验. verify reads c[i] from column i+1 on this layout.
const char *const kColumns = "\"编号\",\"日期\",\"时间\",\"操作员\",\"计算机\",\"操作\",\"对象\",\"详情\",\"校验\"";
// Rows a server's result holds at once.
constexpr int kChunk = 20000;

// Where a purge of old entries left the chain: the 校验 of the last entry it
// removed, written into its own (chained) summary entry.
QString anchorOf(core::Database &db)
{
    // Only the newest 日志整理 entry counts. With no such entry, or no 64-digit match in its 详情, the
    // anchor is empty.
    const QByteArray sql = QByteArray("SELECT \"详情\" FROM \"操作日志\" WHERE \"操作\"='") + action::kPurged.toUtf8()
        + "' ORDER BY \"编号\" DESC LIMIT 1";
    QString details;
    if (db.isServer()) {
        const core::ServerResult r = db.runOnServer(sql);
        if (PQntuples(r.get()) > 0)
            details = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    } else {
        sqlite3_stmt *st = nullptr;
        // A failed prepare, or a step with no row, leaves details empty; the statement is
        // finalized in either case.
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            details = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    static const QRegularExpression anchor(QStringLiteral("校验：([0-9a-f]{64})"));
    const auto m = anchor.match(details);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

Verification verify(core::Database &db)
{
    Verification v;
    ChainHasher hasher;
    std::string previous;
    bool first = true;
    char hex[64];
    // False at the first entry that does not fit.
    const auto fits = [&](qint64 number, const std::string_view *c) {
        // The walk starts from the anchor only when the lowest remaining number is not 1. From
        // entry 1, previous stays empty, as write leaves it for the first entry of an empty log.
        if (first && number != 1)
            previous = anchorOf(db).toStdString(); // the chain goes on from what a purge removed
        first = false;
        // The entry is counted even when it fails. Example: entries 1 to 10 with entry 7 edited
        // end with checked 7 and firstBad 7.
        ++v.checked;
        char digits[24];
        const std::string_view n(digits, size_t(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
        hasher.hash({previous, n, c[0], c[1], c[2], c[3], c[4], c[5], c[6]}, hex);
        if (c[7] != std::string_view(hex, sizeof hex)) {
            v.firstBad = number;
            return false;
        }
        // The view points into the current row, which the next step or chunk replaces, so the
        // stored 校验 is copied.
        previous.assign(c[7]);
        return true;
    };
    std::string_view c[8];
    if (!db.isServer()) {
        // One statement from end to end: one snapshot, nothing held but the row at hand.
        const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM \"操作日志\" ORDER BY \"编号\"";
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db.handle(), sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db.handle())));
        // The statement is finalized on every exit, including the early return and the throws.
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(st, sqlite3_finalize);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int i = 0; i < 8; ++i) {
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i + 1));
                // A NULL column hashes as an empty one.
                c[i] = p ? std::string_view(p, size_t(sqlite3_column_bytes(st, i + 1))) : std::string_view();
            }
            if (!fits(sqlite3_column_int64(st, 0), c))
                return v;
        }
        if (rc != SQLITE_DONE)
            throw core::DbError(QString::fromUtf8(sqlite3_errmsg(db.handle())));
        return v;
    }
    // The server's rows a chunk at a time: a million never sit in memory at once.
    qint64 after = 0;
    for (;;) {
        const QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM \"操作日志\" WHERE \"编号\">" + QByteArray::number(after)
            + " ORDER BY \"编号\" LIMIT " + QByteArray::number(kChunk);
        const core::ServerResult r = db.runOnServer(sql);
        const int rows = PQntuples(r.get());
        for (int row = 0; row < rows; ++row) {
            for (int i = 0; i < 8; ++i)
                c[i] = std::string_view(PQgetvalue(r.get(), row, i + 1), size_t(PQgetlength(r.get(), row, i + 1)));
            after = QByteArray(PQgetvalue(r.get(), row, 0)).toLongLong();
            if (!fits(after, c))
                return v;
        }
        if (rows < kChunk)
            return v;
    }
}

} // namespace actionlog
