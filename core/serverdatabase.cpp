// The server side of Database: a PostgreSQL connection through libpq.

#include "core/database.h"
#include "core/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <libpq-fe.h>

namespace core {

namespace {

// Every write transaction of every counter takes this lock first: writers
// take turns as on the file, readers never wait.
constexpr const char *kWritersTurn = "SELECT pg_advisory_xact_lock(7710501)";

} // namespace

bool isReadStatement(const QByteArray &sql)
{
    qsizetype i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n' || sql[i] == '('))
        ++i;
    const QByteArray word = sql.mid(i, 6).toLower();
    return word == "select" || sql.mid(i, 4).toLower() == "with" || sql.mid(i, 4).toLower() == "show";
}

QString serverMessage(const pg_result *r, const pg_conn *c)
{
    QString text = QString::fromUtf8(r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (text.isEmpty())
        text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
    if (text.isEmpty() && c)
        text = QString::fromUtf8(PQerrorMessage(c));
    return text.trimmed();
}

ServerError::ServerError(ServerFailure kind, const QString &detail)
    : DbError(detail.isEmpty() ? sentence(kind) : sentence(kind) + QStringLiteral("\n\n") + detail)
    , m_kind(kind)
    , m_detail(detail)
{
}

QString ServerError::sentence(ServerFailure kind)
{
    switch (kind) {
    case ServerFailure::Lost:
        return QStringLiteral("与数据库服务器的连接中断，本次操作没有保存，请检查网络或服务器后重试！");
    case ServerFailure::LostAtCommit:
        return QStringLiteral("与数据库服务器的连接在保存时中断，无法确认本次操作是否已经保存！"
                              "请检查网络或服务器，查看记录后再决定是否重新操作！");
    case ServerFailure::Refused:
        break;
    }
    return QStringLiteral("数据库服务器拒绝了本次操作，本次操作没有保存！请检查输入的内容后重试，如仍不成功请与管理员联系。");
}

ServerError serverFailure(const pg_result *r, const pg_conn *c)
{
    const bool lost = c && PQstatus(c) != CONNECTION_OK;
    return ServerError(lost ? ServerFailure::Lost : ServerFailure::Refused, serverMessage(r, c));
}

bool isBusyResult(const pg_result *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return false;
    const QByteArray s(state);
    // lock_not_available (the wait ran out), serialization failure, deadlock.
    return s == "55P03" || s == "40001" || s == "40P01";
}

ServerResult::~ServerResult()
{
    PQclear(m_r);
}

ServerResult &ServerResult::operator=(ServerResult &&o) noexcept
{
    if (this != &o) {
        PQclear(m_r);
        m_r = std::exchange(o.m_r, nullptr);
    }
    return *this;
}

void Database::openServer(const ServerConfig &config, Expect expect)
{
    close();
    PGconn *c = PQconnectdb(config.connectionString().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString text = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(text.isEmpty() ? QStringLiteral("无法连接到服务器 %1").arg(config.describe()) : text);
    }
    m_pg = c;
    m_server = config;
    m_path = config.describe();
    try {
        // Messages stay out of stderr; the program shows the errors itself.
        PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
        exec(QStringLiteral("SET client_min_messages = warning"));
        if (expect == Expect::MemberTables) {
            QStringList quoted;
            for (const QString &t : tableNames())
                quoted << QStringLiteral("'%1'").arg(t);
            const QByteArray sql = QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                                                  "current_schema() AND table_name IN (%1)")
                                       .arg(quoted.join(u','))
                                       .toUtf8();
            ServerResult r = serverExec(sql, true, false);
            if (QByteArray(PQgetvalue(r.get(), 0, 0)).toInt() != tableNames().size())
                throw DbError(QStringLiteral("不是会员数据库：%1").arg(m_path));
        }
    } catch (...) {
        PQfinish(m_pg);
        m_pg = nullptr;
        throw;
    }
}

std::unique_ptr<ReaderConnection> Database::openServerReader() const
{
    std::unique_ptr<ReaderConnection> r(new ReaderConnection);
    r->m_busyWaitMs = m_busyWaitMs;
    r->m_pg = PQconnectdb(m_server.connectionString().constData());
    if (PQstatus(r->m_pg) != CONNECTION_OK)
        throw ServerError(ServerFailure::Lost, QString::fromUtf8(PQerrorMessage(r->m_pg)).trimmed());
    PQsetNoticeProcessor(r->m_pg, [](void *, const char *) {}, nullptr);
    // A reader never writes, whatever it is given.
    PQclear(PQexec(r->m_pg, "SET default_transaction_read_only = on"));
    r->m_cancel = PQgetCancel(r->m_pg);
    return r;
}

void Database::ensureServerConnection()
{
    if (!m_pg)
        fail();
    if (PQstatus(m_pg) == CONNECTION_OK)
        return;
    // The server restarted or the network dropped: one new try, outside any
    // transaction (whatever one held is gone with the old connection).
    PQreset(m_pg);
    if (PQstatus(m_pg) != CONNECTION_OK)
        throw ServerError(ServerFailure::Lost, QString::fromUtf8(PQerrorMessage(m_pg)).trimmed());
    PQsetNoticeProcessor(m_pg, [](void *, const char *) {}, nullptr);
}

ServerResult Database::serverExec(const QByteArray &sql, bool oneStatement, bool safeToRepeat)
{
    ensureServerConnection();
    if (safeToRepeat && PQtransactionStatus(m_pg) == PQTRANS_IDLE) {
        // A connection the server or the network dropped while the program
        // sat idle shows only at the next statement: a read, or the start
        // of a transaction, is sent once more on a new connection.
        try {
            return serverExec(sql, oneStatement, false);
        } catch (const DbError &) {
            if (PQstatus(m_pg) == CONNECTION_OK)
                throw;
        }
        ensureServerConnection();
    }
    // The extended protocol takes exactly one statement; the simple one
    // (for scripts of several) none with rows to keep.
    ServerResult r(oneStatement ? PQexecParams(m_pg, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0)
                                : PQexec(m_pg, sql.constData()));
    const ExecStatusType st = r.get() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY)
        return r;
    if (isBusyResult(r.get()))
        throw DbBusy();
    throw serverFailure(r.get(), m_pg);
}

void Database::beginOnServer()
{
    ensureServerConnection();
    const QByteArray sql = "BEGIN; SET LOCAL lock_timeout = " + QByteArray::number(std::max(m_busyWaitMs, 1)) + "; "
        + kWritersTurn;
    try {
        serverExec(sql, false, true);
    } catch (...) {
        if (PQtransactionStatus(m_pg) != PQTRANS_IDLE)
            PQclear(PQexec(m_pg, "ROLLBACK"));
        throw;
    }
}

void Database::commitOnServer()
{
    try {
        serverExec("COMMIT", false, false); // a failed one leaves the transaction to roll back
    } catch (const ServerError &e) {
        // The commit may have reached the server before the connection went.
        if (e.kind() == ServerFailure::Lost)
            throw ServerError(ServerFailure::LostAtCommit, e.detail());
        throw;
    }
}

ServerResult Database::runOnServer(const QByteArray &sql)
{
    const bool turnOfItsOwn = !inTransaction() && !isReadStatement(sql);
    if (turnOfItsOwn)
        beginOnServer();
    try {
        ServerResult r = serverExec(sql, true, !turnOfItsOwn && !inTransaction());
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK && *PQcmdTuples(r.get()))
            m_serverChanges = QByteArray(PQcmdTuples(r.get())).toInt();
        if (turnOfItsOwn)
            commitOnServer();
        return r;
    } catch (...) {
        if (turnOfItsOwn && PQtransactionStatus(m_pg) != PQTRANS_IDLE)
            PQclear(PQexec(m_pg, "ROLLBACK"));
        throw;
    }
}

namespace {

// The server's client tools, found on the PATH.
QString clientTool(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw DbError(QStringLiteral("找不到 PostgreSQL 客户端工具 %1，无法备份或恢复服务器上的数据库！"
                                     "请在本机安装 postgresql-client（与服务器相同的版本）。")
                          .arg(name));
    return found;
}

// Runs a client tool against the server; its own message on failure.
void runClientTool(const ServerConfig &c, const QString &tool, QStringList args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!c.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), c.password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    p.setProcessEnvironment(env);
    args << QStringLiteral("--host=%1").arg(c.host) << QStringLiteral("--port=%1").arg(c.port)
         << QStringLiteral("--no-password");
    if (!c.user.isEmpty())
        args << QStringLiteral("--username=%1").arg(c.user);
    p.start(clientTool(tool), args);
    if (!p.waitForStarted(10000))
        throw DbError(QStringLiteral("无法启动 %1：%2").arg(tool, p.errorString()));
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        throw DbError(QStringLiteral("%1 失败：%2").arg(tool, err.isEmpty() ? p.errorString() : err));
    }
}

} // namespace

void Database::dumpServerTo(const QString &target) const
{
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    try {
        runClientTool(m_server, QStringLiteral("pg_dump"),
                      // The lightest compression halves the time of the default
                      // (the operator waits for it at exit) for a fifth more bytes.
                      {QStringLiteral("--format=custom"), QStringLiteral("--compress=1"), QStringLiteral("--no-owner"),
                       QStringLiteral("--no-privileges"),
                       QStringLiteral("--file=%1").arg(temp), QStringLiteral("--dbname=%1").arg(m_server.database)});
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(target)));
    }
}

void Database::restoreServerFrom(const QString &dump)
{
    if (inTransaction())
        throw DbError(QStringLiteral("事务未结束，不能恢复"));
    runClientTool(m_server, QStringLiteral("pg_restore"),
                  {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--single-transaction"),
                   QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"), QStringLiteral("--exit-on-error"),
                   QStringLiteral("--dbname=%1").arg(m_server.database), dump});
}

QStringList Database::dumpTables(const QString &dump)
{
    QProcess p;
    p.start(clientTool(QStringLiteral("pg_restore")), {QStringLiteral("--list"), dump});
    if (!p.waitForStarted(10000) || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QStringList tables;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        // "215; 1259 16390 TABLE public 会员卡信息 owner"; the same table's
        // "TABLE DATA public 会员卡信息 owner" line names no other table.
        const QList<QByteArray> w = line.split(' ');
        const int at = w.indexOf("TABLE");
        if (at >= 0 && at + 2 < w.size() && w[at + 1] != "DATA" && !line.startsWith(';'))
            tables << QString::fromUtf8(w[at + 2]);
    }
    return tables;
}

} // namespace core
