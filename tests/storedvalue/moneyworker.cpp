// One counter paying from, or topping up, a member's balance as fast as it
// can, or taking visits off a package:
//   moneyworker <spend|topup> <database> <card> <times> <fen> <start ms since epoch>
//   moneyworker visit <database> <package number> <times> <visits> <start ms since epoch>
//   moneyworker --server <spend|topup|visit> <database name> ...
// It waits for the start time, so that every counter begins at once, then
// posts `times` times `fen` (a top-up with a fifth of it as bonus), each in
// a write transaction of its own. One line per posting, flushed at once so
// that a parent that kills us knows what was done:
//   OK <first ledger number> <balance after>
//   REFUSED <message>
#include "core/database.h"
#include "core/tdm1.h"
#include "packages/packages.h"
#include "storedvalue/storedvalue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <cstdio>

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
    const bool topUp = args.value(1) == QLatin1String("topup");
    const bool visit = args.value(1) == QLatin1String("visit");
    args.removeAt(1);
    bool ok1 = false, ok2 = false, ok3 = false;
    const int spends = args.value(3).toInt(&ok1);
    const storedvalue::Fen fen = args.value(4).toLongLong(&ok2);
    const qint64 start = args.value(5).toLongLong(&ok3);
    if (args.size() != 6 || !ok1 || !ok2 || !ok3) {
        std::fprintf(stderr, "usage: moneyworker [--server] <spend|topup|visit> <database> <card|package> <times> <fen|visits> <start ms>\n");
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
        std::fprintf(stderr, "moneyworker: cannot open %s: %s\n", qPrintable(args[1]), e.what());
        return 3;
    }
    while (QDateTime::currentMSecsSinceEpoch() < start)
        QThread::usleep(200);

    const storedvalue::Payment payment{args[2], QStringLiteral("会员"), fen, {}, {}};
    for (int i = 0; i < spends; ++i) {
        try {
            core::Transaction tx(dm.ADOConnection1);
            const storedvalue::Stamp stamp{QStringLiteral("0001"), QDateTime::currentDateTime()};
            if (visit) {
                const packages::Used u = packages::visitSteps(dm, args[2], int(fen), {}, stamp);
                tx.commit();
                say(QStringLiteral("OK %1 %2").arg(u.ledgerNumber).arg(u.left));
                continue;
            }
            const storedvalue::Posted p =
                topUp ? storedvalue::topUpSteps(dm, {payment.card, payment.name, fen, fen / 5, QStringLiteral("现金"), {}}, stamp)
                      : storedvalue::spendSteps(dm, payment, stamp);
            tx.commit();
            say(QStringLiteral("OK %1 %2").arg(p.numbers.value(0)).arg(p.after));
        } catch (const core::Refusal &r) {
            say(QStringLiteral("REFUSED ") + r.text());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "moneyworker: %s\n", e.what());
            return 4;
        }
    }
    return 0;
}
