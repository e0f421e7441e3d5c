// Registers a member in an installed database and reads it back, as the
// package test needs to show that an upgrade keeps the shop's data:
//   memberrow <database.mdb> add <card> <name>
//   memberrow <database.mdb> name <card>      prints the member's name
#include "core/sqlquote.h"
#include "core/tdm1.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const bool add = a.size() == 5 && a[2] == QLatin1String("add");
    const bool name = a.size() == 4 && a[2] == QLatin1String("name");
    if (!add && !name) {
        std::fprintf(stderr, "usage: memberrow <database> add <card> <name> | name <card>\n");
        return 2;
    }
    try {
        core::TDM1 dm;
        dm.connectTo(a[1]);
        const QString card = core::q(a[3]);
        if (add) {
            dm.ADOConnection1.exec(QStringLiteral("insert into 会员卡信息(会员卡号,会员姓名,卡类别,积分,起用日期) "
                                                  "values(%1,%2,'普通卡',0,'2024-01-01')")
                                       .arg(card, core::q(a[4])));
            return 0;
        }
        const QString found = dm.scalar(QStringLiteral("select 会员姓名 from 会员卡信息 where 会员卡号=%1").arg(card));
        std::printf("%s\n", found.toUtf8().constData());
        return found.isEmpty() ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "memberrow: %s\n", e.what());
        return 1;
    }
}
