#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace printing {

// What a POS text receipt of a purchase shows.
struct PurchaseReceipt {
    QString storeName;     // settings "店铺名称"
    QString cardNumber;
    QString memberName;
    QStringList products;  // 商品名称 of each line that has one, in order
    QString amount;        // the amount after discount, as shown
    QString points;        // the posted points, as shown
    QString balance;       // the card's points read after the commit
    // Stored value paid (a return: paid back) and the balance left, as
    // shown; both empty for a sale in cash, which then has no such lines.
    QString storedValuePaid;
    QString storedValueAfter;
    QDateTime when;
    QString operatorNumber;
    QString footer;        // settings "小票尾", one line
};

// The exact bytes sent to the POS printer: GBK text lines ended by CR LF,
// closed by the paper feed.
QByteArray purchaseReceiptBytes(const PurchaseReceipt &r);
// A return or exchange: its own title and captions; `products` are the
// returned lines' product groups, `amount` the amount after discount and
// `points` the points taken off.
QByteArray returnReceiptBytes(const PurchaseReceipt &r);

// What a top-up receipt shows; amounts as shown ("1000.00").
struct TopUpReceipt {
    QString storeName;
    QString cardNumber;
    QString memberName;
    QString amount;
    QString bonus;
    QString before; // the balance before and after
    QString after;
    QString method;
    QDateTime when;
    QString operatorNumber;
    QString footer;
};
// Its bytes, on the same paper and rules as the point receipts.
QByteArray topUpReceiptBytes(const TopUpReceipt &r);

// A receipt of lines of its own under `title` (32 byte columns of "~"
// around it), in the frame of every receipt: a report on the POS printer.
QByteArray linesReceiptBytes(const QString &storeName, const QString &title, const QStringList &lines,
                             const QDateTime &when, const QString &operatorNumber, const QString &footer);

// Helpers shared by every receipt kind.
QByteArray gbk(const QString &text);
// The store line: centred on 32 byte columns by leading blanks.
QByteArray centredStoreLine(const QString &storeName);
// The footer broken into lines of at most `columns` byte columns (a Chinese
// character takes two) without splitting a character.
QList<QByteArray> wrapFooter(const QString &footer, int columns = 31);
// The closing bytes: 0B 1B 4A 8C, then 0A.
QByteArray receiptClosing();

// The printer test page: the greeting, the centred store name, the test
// line, the footer wrapped at testPageFooterColumns, the thanks line and the
// closing bytes.
inline constexpr int testPageFooterColumns = 27;
QByteArray testPageBytes(const QString &storeName, const QString &footer);

// "lpt1" to "lpt4" (any case) are the parallel ports /dev/lp0 to /dev/lp3;
// any other text is used as a device or file path as it stands.
QString portDevicePath(const QString &port);

// How long a port may refuse the bytes before they are given up.
inline constexpr int portTimeoutMs = 3000;

// Queues the bytes for the port and returns at once: a worker thread writes
// them, one job after the other in the order queued, so a printer that is
// switched off never holds up a window. A port that cannot be opened, or does
// not take the bytes within portTimeoutMs, loses them silently.
void writeToPort(const QString &port, const QByteArray &bytes);
// Waits until every queued write is done or given up; false when `ms`
// passed first. For tests and the end of the program.
bool waitForPortWrites(int ms = 2 * portTimeoutMs + 1000);
bool portWritesPending();

// One write on the calling thread: the device opened without blocking,
// replacing a file's content, the bytes written as the port takes them.
// Gives up (false) when it cannot be opened or written, or after `timeoutMs`.
bool writeToPortNow(const QString &port, const QByteArray &bytes, int timeoutMs = portTimeoutMs);

} // namespace printing
