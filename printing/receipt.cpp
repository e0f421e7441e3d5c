#include "printing/receipt.h"

#include <QFile>
#include <QStringEncoder>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace printing {

namespace {

constexpr int kPaperColumns = 32;

const QByteArray kLineEnd("\r\n");

QString withoutLineBreaks(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

} // namespace

QByteArray gbk(const QString &text)
{
    // The ICU codec writes "?" for whatever GBK lacks, which is what the
    // printer should get rather than a dropped character.
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QByteArray centredStoreLine(const QString &storeName)
{
    const QByteArray name = gbk(storeName);
    const int blanks = name.size() < kPaperColumns ? (kPaperColumns - int(name.size())) / 2 : 0;
    return QByteArray(blanks, ' ') + name;
}

QList<QByteArray> wrapFooter(const QString &footer, int columns)
{
    const QString text = withoutLineBreaks(footer);
    QList<QByteArray> lines;
    QByteArray line;
    QStringEncoder encoder("GBK");
    for (int i = 0; i < text.size();) {
        // One code point at a time so a surrogate pair stays whole.
        const int n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QByteArray bytes = encoder.encode(QStringView(text).mid(i, n));
        i += n;
        if (!line.isEmpty() && line.size() + bytes.size() > columns) {
            lines << line;
            line.clear();
        }
        line += bytes;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QByteArray receiptClosing()
{
    // Two lines like the others: the cut and feed command, then a line feed,
    // each followed by CR LF.
    return QByteArray("\x0B\x1B\x4A\x8C\r\n\x0A\r\n", 9);
}

namespace {

// Every receipt: the greeting, the store, the title, its own lines, the
// time and the operator between tilde lines, the footer and the closing.
QByteArray framedReceipt(const QString &storeName, const QString &title, const QStringList &body,
                         const QDateTime &when, const QString &operatorNumber, const QString &footer)
{
    QByteArray out;
    const auto line = [&out](const QByteArray &bytes) { out += bytes + kLineEnd; };
    const auto text = [&line](const QString &s) { line(gbk(s)); };
    const QString tildes(kPaperColumns, u'~');

    text(QStringLiteral("          欢 迎 光 临"));
    line(centredStoreLine(storeName));
    text(title);
    for (const QString &s : body)
        text(s);
    text(tildes);
    text(when.toString(QStringLiteral("yyyy-MM-dd   HH:mm:ss")));
    text(QStringLiteral("经手人： ") + operatorNumber);
    text(tildes);
    for (const QByteArray &footerLine : wrapFooter(footer, 31))
        line(footerLine);
    out += receiptClosing();
    return out;
}

// The point receipts differ only in the title and three captions.
QByteArray receiptBytes(const PurchaseReceipt &r, const QString &title, const QString &productCaption,
                        const QString &amountCaption, const QString &pointsCaption, const QString &paidCaption)
{
    QStringList body{QStringLiteral("会员卡号： ") + r.cardNumber, QStringLiteral("会员姓名： ") + r.memberName};
    for (const QString &product : r.products)
        body << productCaption + product;
    body << amountCaption + r.amount << pointsCaption + r.points << QStringLiteral("现有积分： ") + r.balance;
    if (!r.storedValueAfter.isEmpty())
        body << paidCaption + r.storedValuePaid << QStringLiteral("储值余额： ") + r.storedValueAfter;
    return framedReceipt(r.storeName, title, body, r.when, r.operatorNumber, r.footer);
}

} // namespace

QByteArray purchaseReceiptBytes(const PurchaseReceipt &r)
{
    return receiptBytes(r, QStringLiteral("~~~~~~~~~~~增加积分~~~~~~~~~~~~~"), QStringLiteral("所购商品： "),
                        QStringLiteral("消费金额： "), QStringLiteral("增加积分： "), QStringLiteral("储值支付： "));
}

QByteArray returnReceiptBytes(const PurchaseReceipt &r)
{
    return receiptBytes(r, QStringLiteral("~~~~~~~退/换货减少积分~~~~~~~~~"), QStringLiteral("退货商品： "),
                        QStringLiteral("退货金额： "), QStringLiteral("减少积分： "), QStringLiteral("退回储值： "));
}

QByteArray topUpReceiptBytes(const TopUpReceipt &r)
{
    return framedReceipt(r.storeName, QStringLiteral("~~~~~~~~~~~~会员充值~~~~~~~~~~~~"),
                         {QStringLiteral("会员卡号： ") + r.cardNumber, QStringLiteral("会员姓名： ") + r.memberName,
                          QStringLiteral("充值金额： ") + r.amount, QStringLiteral("赠送金额： ") + r.bonus,
                          QStringLiteral("支付方式： ") + r.method, QStringLiteral("充值前余额： ") + r.before,
                          QStringLiteral("现有余额： ") + r.after},
                         r.when, r.operatorNumber, r.footer);
}

QByteArray testPageBytes(const QString &storeName, const QString &footer)
{
    QByteArray out;
    const auto line = [&out](const QByteArray &bytes) { out += bytes + kLineEnd; };
    line(gbk(QStringLiteral("          欢 迎 光 临")));
    line(centredStoreLine(storeName));
    line(gbk(QStringLiteral("~~~~~~~POS打印机测试通过~~~~~~~")));
    for (const QByteArray &footerLine : wrapFooter(footer, testPageFooterColumns))
        line(footerLine);
    line(gbk(QStringLiteral("~~~~~~~~~~~ 谢谢惠顾 ~~~~~~~~~~~")));
    out += receiptClosing();
    return out;
}

QString portDevicePath(const QString &port)
{
    const QString name = port.trimmed().toLower();
    if (name.size() == 4 && name.startsWith(QLatin1String("lpt")) && name[3] >= u'1' && name[3] <= u'4')
        return QStringLiteral("/dev/lp%1").arg(name[3].unicode() - u'1');
    return port;
}

namespace {

using Clock = std::chrono::steady_clock;

// A reader that went away must end the write, not the program.
class NoSigpipe {
public:
    NoSigpipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~NoSigpipe()
    {
        timespec none{0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_old;
};

// The file name of a port as the system takes it; empty for no port. Made
// on the caller's thread, so the worker needs nothing of Qt's text handling.
QByteArray nativePath(const QString &port)
{
    const QString path = portDevicePath(port);
    return path.trimmed().isEmpty() ? QByteArray() : QFile::encodeName(path);
}

// `expired` says when to give up; it is asked between attempts only, so no
// system call here ever waits longer than a poll interval.
bool writeWithin(const QByteArray &native, const QByteArray &bytes, const std::function<bool()> &expired)
{
    if (native.isEmpty())
        return false;
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // A printer that is not there must not turn into a regular file under /dev.
    if (!native.startsWith("/dev/"))
        flags |= O_CREAT;
    constexpr int pollMs = 20;
    NoSigpipe noSigpipe;
    int fd = -1;
    for (;;) {
        fd = ::open(native.constData(), flags, 0644);
        if (fd >= 0)
            break;
        // No reader on a pipe yet, or a device not ready: ask again until the time is up.
        const bool notReady = errno == ENXIO || errno == EAGAIN || errno == EBUSY || errno == EINTR;
        if (!notReady || expired())
            return false;
        ::poll(nullptr, 0, pollMs);
    }
    bool ok = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        ok = false; // a file's old content is replaced
    qint64 done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (expired()) {
                ok = false;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, pollMs);
            continue;
        }
        ok = false; // printer error, reader gone
    }
    if (::close(fd) != 0)
        ok = false;
    return ok && done == bytes.size();
}

// One worker thread for every port write of the program, so receipts come
// out whole and in order. At the end of the program it gets one more
// timeout for what is still queued, then drops the rest.
class PortQueue {
public:
    static PortQueue &instance()
    {
        static PortQueue queue;
        return queue;
    }

    void push(const QString &port, const QByteArray &bytes)
    {
        Job job{nativePath(port), bytes};
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
        m_wake.notify_all();
    }

    bool wait(int ms)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_jobs.empty() && !m_busy; });
    }

    bool pending()
    {
        std::lock_guard lock(m_mutex);
        return !m_jobs.empty() || m_busy;
    }

    ~PortQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopAt = Clock::now() + std::chrono::milliseconds(portTimeoutMs);
            m_stopping = true;
            m_wake.notify_all();
        }
        if (m_worker.joinable())
            m_worker.join();
    }

private:
    struct Job {
        QByteArray path;
        QByteArray bytes;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty() || (m_stopping && Clock::now() >= m_stopAt))
                break;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(portTimeoutMs);
            lock.unlock();
            writeWithin(job.path, job.bytes, [this, giveUp] {
                const Clock::time_point now = Clock::now();
                std::lock_guard l(m_mutex);
                return now >= giveUp || (m_stopping && now >= m_stopAt);
            });
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
        m_jobs.clear();
        m_busy = false;
        m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    Clock::time_point m_stopAt;
    std::thread m_worker;
};

} // namespace

bool writeToPortNow(const QString &port, const QByteArray &bytes, int timeoutMs)
{
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return writeWithin(nativePath(port), bytes, [giveUp] { return Clock::now() >= giveUp; });
}

void writeToPort(const QString &port, const QByteArray &bytes)
{
    PortQueue::instance().push(port, bytes);
}

bool waitForPortWrites(int ms)
{
    return PortQueue::instance().wait(ms);
}

bool portWritesPending()
{
    return PortQueue::instance().pending();
}

} // namespace printing

namespace printing {

QByteArray linesReceiptBytes(const QString &storeName, const QString &title, const QStringList &lines,
                             const QDateTime &when, const QString &operatorNumber, const QString &footer)
{
    const int width = int(gbk(title).size());
    const int left = width < kPaperColumns ? (kPaperColumns - width) / 2 : 0;
    const int right = width < kPaperColumns ? kPaperColumns - width - left : 0;
    const QString framed = QString(left, u'~') + title + QString(right, u'~');
    return framedReceipt(storeName, framed, lines, when, operatorNumber, footer);
}

} // namespace printing
