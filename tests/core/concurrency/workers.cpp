/*
 * Builds the shared database for the concurrency test and benchmarks, and runs the worker
 * processes that post on it. freshDatabase or freshServerDatabase makes a database whose kMembers
 * members all hold zero points. prepareWorker turns a Target into a worker command line.
 * runWorkers starts one worker per seed, waits in an event loop, kills any still running at the
 * deadline, and parses each worker's stdout with readLines into a WorkerLog. Logs are filled only
 * after each worker has ended, so readLines sees the whole output at once. summarize and
 * percentile turn the logs into benchmark figures.
 */
#include "tests/core/concurrency/workers.h"

#include "core/database.h"
#include "core/schema.h"
#include "core/serverschema.h"
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace concurrency {

QString cardNumber(int i)
{
    return QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
}

namespace {

void addMembers(core::TDM1 &dm)
{
    // Transaction rolls back unless committed, as the database tests check, so an insert that
    // throws leaves no members at all rather than some of them.
    core::Transaction tx(dm.ADOConnection1);
    for (int i = 1; i <= kMembers; ++i)
        core::TDM1::execute(dm.ADOall,
                            QStringLiteral("insert into 会员卡信息([会员卡号],[卡类别],[会员姓名],[性别],[手机],[积分],"
                                           "[起用日期],[口头挂失标志]) values (%1,'积分卡',%2,'女','13900000000',0,"
                                           "'2025-01-02',false)")
                                .arg(core::q(cardNumber(i)), core::q(QStringLiteral("会员%1").arg(i))));
    tx.commit();
}


} // namespace

void freshDatabase(const QString &path)
{
    // QFile::copy does not overwrite an existing file, so a file left from an earlier run would
    // make the copy fail.
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(DELIVERED_DB), path))
        throw std::runtime_error("cannot copy " DELIVERED_DB);
    // Owner read and write, so the copy can be opened for writing even when the delivered file is
    // read-only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    core::TDM1 dm;
    dm.connectTo(path);
    addMembers(dm);
}

core::ServerConfig environmentServer()
{
    return core::ServerConfig::fromEnvironment();
}

core::ServerConfig freshServerDatabase(const QString &name)
{
    const core::ServerConfig mine = core::createServerDatabase(environmentServer(), name);
    core::TDM1 dm;
    dm.connectToServer(mine);
    addMembers(dm);
    return mine;
}

void dropServerDatabase(const QString &name)
{
    // Called from the test's TearDown, where an exception would hide the test's own result.
    try {
        core::dropServerDatabase(environmentServer(), name);
    } catch (const std::exception &) {
    }
}

Target Target::server(const QString &database)
{
    // The file path stays empty; isServer looks only at serverDatabase.
    Target t{QString()};
    t.serverDatabase = database;
    return t;
}

QString WorkerLog::describe() const
{
    QString s = QStringLiteral("started=%1 finished=%2 exitStatus=%3 exitCode=%4 ok=%5 refused=%6 garbled=%7")
                    .arg(int(started))
                    .arg(int(finished))
                    .arg(exitStatus == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crash"))
                    .arg(exitCode)
                    .arg(posted.size())
                    .arg(refused.size())
                    .arg(garbled.size());
    if (!refused.isEmpty())
        s += QStringLiteral("\n  first refusal: ") + refused.first();
    if (!garbled.isEmpty())
        s += QStringLiteral("\n  first odd line: ") + garbled.first();
    if (!errors.isEmpty())
        s += QStringLiteral("\n  stderr: ") + QString::fromUtf8(errors.left(2000));
    return s;
}

void readLines(const QByteArray &bytes, WorkerLog &log)
{
    // Only complete lines are parsed. For "OK 12 C0001 5.00 3\nOK 13 C00" only the first line is
    // read. A call adds to the log, so callers that pass a growing buffer reset the log first.
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("REFUSED "))) {
            log.refused << line.mid(8);
            continue;
        }
        // An OK line needs exactly five space-separated fields, with points and microseconds
        // parsing as numbers. The ledger number and card are kept as text. Any other line goes to
        // garbled.
        const QStringList f = line.split(QLatin1Char(' '));
        bool pointsOk = false, microsOk = false;
        Posted p;
        if (f.size() == 5 && f[0] == QLatin1String("OK")) {
            p.number = f[1];
            p.card = f[2];
            p.points = f[3].toDouble(&pointsOk);
            p.micros = f[4].toLongLong(&microsOk);
        }
        if (pointsOk && microsOk)
            log.posted << p;
        else
            log.garbled << line;
    }
}

void prepareWorker(QProcess &p, const Target &database, int postings, quint64 seed, int members)
{
    p.setProgram(QStringLiteral(POSTWORKER_EXE));
    QStringList args;
    if (database.isServer())
        args << QStringLiteral("--server") << database.serverDatabase;
    else
        args << database.file;
    // Same order as the worker's usage: [--server] database, postings, seed, members.
    p.setArguments(args << QString::number(postings) << QString::number(seed) << QString::number(members));
}

QList<WorkerLog> runWorkers(const Target &database, int postings, const QList<quint64> &seeds, int timeoutMs)
{
    // Sized to the seeds, so logs[i] belongs to seeds[i], which is how the test pairs them.
    QList<WorkerLog> logs(seeds.size());
    std::vector<std::unique_ptr<QProcess>> procs;
    QEventLoop loop;
    int running = 0;
    for (quint64 seed : seeds) {
        auto p = std::make_unique<QProcess>();
        prepareWorker(*p, database, postings, seed);
        // running is captured by reference and counts only workers that started. The last one to
        // finish ends the loop.
        QObject::connect(p.get(), &QProcess::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        procs.push_back(std::move(p));
    }
    // Started back to back, before any of them is waited on, so they overlap.
    for (size_t i = 0; i < procs.size(); ++i) {
        procs[i]->start();
        // A worker not started within 10 s keeps started=false. It is not counted in running and
        // is skipped below.
        logs[qsizetype(i)].started = procs[i]->waitForStarted(10000);
        if (logs[qsizetype(i)].started)
            ++running;
    }
    // An event loop reads every pipe as output comes, so no worker ever
    // blocks on a full one.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // With no worker started, the loop is not entered and the function returns at once.
    if (running > 0)
        loop.exec();
    for (size_t i = 0; i < procs.size(); ++i) {
        QProcess &p = *procs[i];
        WorkerLog &log = logs[qsizetype(i)];
        if (!log.started)
            continue;
        // finished is true only if the worker ended before the loop quit. The others are killed
        // here, so they report a crash exit.
        log.finished = p.state() == QProcess::NotRunning;
        if (!log.finished) {
            p.kill();
            p.waitForFinished(10000);
        }
        log.exitStatus = p.exitStatus();
        log.exitCode = p.exitCode();
        // Read once the process has ended; QProcess buffered the output meanwhile.
        readLines(p.readAllStandardOutput(), log);
        log.errors = p.readAllStandardError();
    }
    return logs;
}

RunSummary summarize(const QList<WorkerLog> &logs, const char *program)
{
    RunSummary out;
    for (const WorkerLog &log : logs) {
        // Times are gathered from every worker and sorted once at the end, so percentile can index
        // them by rank.
        for (const Posted &p : log.posted)
            out.micros.push_back(p.micros);
        out.posted += log.posted;
        out.refused += log.refused.size();
        // A worker that did not end normally with code 0 marks the whole run failed. A worker that
        // did end normally only has its first refusal printed.
        if (!log.finished || log.exitStatus != QProcess::NormalExit || log.exitCode != 0) {
            std::fprintf(stderr, "%s: worker: %s\n", program, qPrintable(log.describe()));
            out.failed = true;
        } else if (!log.refused.isEmpty()) {
            std::fprintf(stderr, "%s: %lld refusals, first: %s\n", program, (long long)log.refused.size(),
                         qPrintable(log.refused.first()));
        }
    }
    std::sort(out.micros.begin(), out.micros.end());
    return out;
}

double percentile(const std::vector<qint64> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    // With 4 values, p=50 gives rank ceil(2)=2, so sorted[1]. p=0 gives rank 0, which is clamped
    // to 1, the smallest value. p=100 gives rank 4, the largest value.
    const size_t rank = size_t(std::ceil(p / 100.0 * double(sorted.size())));
    return double(sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1]);
}

} // namespace concurrency
