#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Hands the write lock of one database file from program to program in
// turn. The engine's lock has no queue: a program that posts again right
// after its commit takes the lock back before the others, who poll, notice
// it was free. Writers first wait here on a lock of the system, which wakes
// a waiter the moment the holder lets go, and which the system drops when a
// holder dies however it dies.
class WriterTurn {
public:
    explicit WriterTurn(const QString &databasePath);
    ~WriterTurn();
    WriterTurn(const WriterTurn &) = delete;
    WriterTurn &operator=(const WriterTurn &) = delete;

    // True once the turn is ours; false when it was not ours within
    // `waitMs`. Where the turn file cannot be used (a read-only folder),
    // every writer goes straight to the engine's lock: true at once.
    bool take(int waitMs);
    void release();

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace core
