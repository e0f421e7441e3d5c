#pragma once

// Several counters posting on one database, a file or a database on a
// PostgreSQL server: the worker processes, their output and the database
// they share. Used by the test and the benchmarks.

#include "core/serverconfig.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

namespace concurrency {

inline constexpr int kMembers = 200;

QString cardNumber(int i); // 1 -> "C0001"

// A copy of the delivered database at `path` with kMembers members, all at
// 0 points. Throws on failure.
void freshDatabase(const QString &path);

// The server the PG* variables name, the workers' too (they inherit them).
core::ServerConfig environmentServer();
// Database `name` on that server made afresh (dropped first if there): the
// server schema, the delivered starting content and kMembers members, all
// at 0 points. Returns its config. Throws on failure.
core::ServerConfig freshServerDatabase(const QString &name);
// Drops it again, whoever is still connected; failures are ignored.
void dropServerDatabase(const QString &name);

// Where the workers post: a database file, or a database on the server.
struct Target {
    QString file;
    QString serverDatabase; // set: this database on environmentServer()

    Target(const QString &path) : file(path) {} // implicit: a path names a file
    static Target server(const QString &database);
    bool isServer() const { return !serverDatabase.isEmpty(); }
};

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
void prepareWorker(QProcess &p, const Target &database, int postings, quint64 seed, int members = kMembers);

// Starts one worker per seed at once, each posting `postings` times, and
// waits until all have ended or `timeoutMs` has passed (the rest are killed).
QList<WorkerLog> runWorkers(const Target &database, int postings, const QList<quint64> &seeds, int timeoutMs);

// What the workers of one run posted, for the figures of a benchmark.
struct RunSummary {
    std::vector<qint64> micros; // one per posting, sorted
    QList<Posted> posted;
    qsizetype refused = 0;
    bool failed = false; // a worker did not end normally
};
// Failed workers and refusals are written to stderr after `program`.
RunSummary summarize(const QList<WorkerLog> &logs, const char *program);
// Nearest-rank percentile of sorted values; 0 for none.
double percentile(const std::vector<qint64> &sorted, double p);

} // namespace concurrency
