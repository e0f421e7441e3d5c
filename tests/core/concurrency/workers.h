#pragma once

// Several counters posting on one database file: the worker processes, their
// output and the database they share. Used by the test and the benchmark.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace concurrency {

inline constexpr int kMembers = 200;

QString cardNumber(int i); // 1 -> "C0001"

// A copy of the delivered database at `path` with kMembers members, all at
// 0 points. Throws on failure.
void freshDatabase(const QString &path);

// One OK line of a worker.
struct Posted {
    QString number;
    QString card;
    double points = 0;
    qint64 micros = 0;
};

struct WorkerLog {
    QList<Posted> posted;
    QStringList refused;  // the messages of REFUSED lines
    QStringList garbled;  // complete lines that are neither
    QByteArray errors;    // stderr
    bool started = false;
    bool finished = false; // on its own, within the time given
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;

    QString describe() const; // for failure messages
};

// Adds the complete lines of `bytes` to the log; a last line without its
// newline is left out (a killed worker may have been cut off in it).
void readLines(const QByteArray &bytes, WorkerLog &log);

// Sets up `p` to run the worker; start() is left to the caller.
void prepareWorker(QProcess &p, const QString &database, int postings, quint64 seed, int members = kMembers);

// Starts one worker per seed at once, each posting `postings` times, and
// waits until all have ended or `timeoutMs` has passed (the rest are killed).
QList<WorkerLog> runWorkers(const QString &database, int postings, const QList<quint64> &seeds, int timeoutMs);

} // namespace concurrency
