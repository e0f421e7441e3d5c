#include "core/writerturn.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace core {

namespace {

// Read access is enough for the lock; operators of other system users must
// be able to open a file the first one made.
int openTurnFile(const QByteArray &path)
{
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::fchmod(fd, 0644);
    return fd;
}

struct Waiter {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    bool locked = false;
    bool abandoned = false;
};

} // namespace

WriterTurn::WriterTurn(const QString &databasePath)
    : m_path(QFile::encodeName(databasePath + QStringLiteral("-turn")))
{
}

WriterTurn::~WriterTurn()
{
    release();
}

bool WriterTurn::take(int waitMs)
{
    release();
    const int fd = openTurnFile(m_path);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;
        return true;
    }
    // A blocking wait cannot time out by itself: it runs on a thread of its
    // own, which lets go of a turn that came too late.
    auto w = std::make_shared<Waiter>();
    std::thread([fd, w] {
        int rc;
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        std::lock_guard<std::mutex> lock(w->mutex);
        if (w->abandoned) {
            ::close(fd);
            return;
        }
        w->done = true;
        w->locked = rc == 0;
        w->ready.notify_one();
    }).detach();
    std::unique_lock<std::mutex> lock(w->mutex);
    if (!w->ready.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return w->done; })) {
        w->abandoned = true;
        return false;
    }
    if (!w->locked) {
        ::close(fd);
        return true; // the lock itself failed: leave the order to the engine
    }
    m_fd = fd;
    return true;
}

void WriterTurn::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // drops the lock
        m_fd = -1;
    }
}

} // namespace core
