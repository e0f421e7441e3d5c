#include "app/singleinstance.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Any user of the machine must be able to take the lock, whoever made the
// file. A shared lock needs only read access, and opening an existing file
// without O_CREAT is not refused in a sticky folder such as /tmp (where the
// kernel may refuse O_CREAT on another user's file).
int openLockFile(const QByteArray &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644); // whatever the umask of the first user
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

SingleInstance::SingleInstance(const QString &name)
{
    const QByteArray path = QFile::encodeName(QDir::tempPath() + u'/' + name + QStringLiteral(".lock"));
    const int fd = openLockFile(path);
    if (fd < 0)
        return;
    // The lock, not the file, says a copy runs: the system drops it when
    // the process ends, however it ends, so the file may stay behind.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
