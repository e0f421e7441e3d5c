// One counter posting purchases as fast as it can:
//   postworker <database> <postings> <seed> <members>
//   postworker --server <database name> <postings> <seed> <members>
// The second on the PostgreSQL server the PG* variables name.
// Members are the cards C0001..C<members>. After each posting one line goes
// to stdout, flushed at once so a parent that kills us knows what was done:
//   OK <ledger number> <card> <points> <microseconds>
//   REFUSED <message>
#include "core/tdm1.h"
#include "points/posting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <chrono>
#include <cstdio>
#include <random>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool server = args.value(1) == QLatin1String("--server");
    if (server)
        args.removeAt(1);
    bool ok1 = false, ok2 = false, ok3 = false;
    const int postings = args.value(2).toInt(&ok1);
    const quint64 seed = args.value(3).toULongLong(&ok2);
    const int members = args.value(4).toInt(&ok3);
    if (args.size() != 5 || !ok1 || !ok2 || !ok3 || postings < 0 || members < 1 || members > 9999) {
        std::fprintf(stderr, "usage: postworker [--server] <database> <postings> <seed> <members 1..9999>\n");
        return 2;
    }

    core::TDM1 dm;
    try {
        if (server) {
            core::ServerConfig config = core::ServerConfig::fromEnvironment();
            config.database = args[1];
            dm.connectToServer(config);
        } else {
            dm.connectTo(args[1]);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "postworker: cannot open %s: %s\n", qPrintable(args[1]), e.what());
        return 3;
    }

    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> member(1, members);
    std::uniform_int_distribution<int> cents(1, 9999);
    std::uniform_int_distribution<int> price(100, 50000);

    static const char *const products[5][2] = {
        {"洗发水", "瓶"}, {"护发素", "瓶"}, {"剪发", "次"}, {"染发", "次"}, {"发蜡", "盒"}};

    points::PointPosting p;
    p.kind = points::PostingKind::Purchase;
    p.name = QStringLiteral("会员");
    p.operatorNumber = QStringLiteral("0001");
    for (int i = 0; i < postings; ++i) {
        p.card = QStringLiteral("C%1").arg(member(rng), 4, 10, QLatin1Char('0'));
        const int c = cents(rng);
        p.points = QStringLiteral("%1.%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
        p.lines.clear();
        for (const auto &product : products) {
            const int a = price(rng);
            p.lines << points::SaleLine{QString::fromUtf8(product[0]), QString::fromUtf8(product[1]),
                                        QStringLiteral("1"),
                                        QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'))};
        }
        p.when = QDateTime::currentDateTime();

        const auto start = std::chrono::steady_clock::now();
        try {
            const points::PostingResult r = points::postPoints(dm, p);
            const auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            say(QStringLiteral("OK %1 %2 %3 %4").arg(r.ledgerNumber, p.card, p.points).arg(qint64(us.count())));
        } catch (const std::exception &e) {
            // A refusal is what a counter would show in a message box: the next sale goes on.
            QString message = QString::fromUtf8(e.what());
            message.replace(QLatin1Char('\n'), QLatin1Char(' '));
            say(QStringLiteral("REFUSED ") + message);
        }
    }
    return 0;
}
