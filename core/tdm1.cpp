/*
 * Sets up the shared data module: every query is built on the one connection ADOConnection1 and
 * made a child of the module, so it can be found by object name. The module opens that connection
 * on the server named in the settings file or else on the database file. Statements run through
 * static helpers that close the query before giving it new text. scalar() uses the shared scratch
 * query ADOall, so its result replaces whatever ADOall held.
 */
#include "core/tdm1.h"

#include "core/paths.h"

namespace core {

// Each query is built on ADOConnection1. This works because the class declares ADOConnection1
// before the queries, so it is constructed first.
TDM1::TDM1(QObject *parent)
    : QObject(parent)
    , ADOall(ADOConnection1, QStringLiteral("ADOall"))
    , ADO123(ADOConnection1, QStringLiteral("ADO123"))
    , ADOQuery3(ADOConnection1, QStringLiteral("ADOQuery3"), QStringLiteral("select * from 会员卡信息"))
    , ADOQuery4(ADOConnection1, QStringLiteral("ADOQuery4"), QStringLiteral("select * from 卡类别"))
    , ADOQuery5(ADOConnection1, QStringLiteral("ADOQuery5"), QStringLiteral("select * from 会员卡信息"))
    , ADOQuery7(ADOConnection1, QStringLiteral("ADOQuery7"))
    , ADOQuery8(ADOConnection1, QStringLiteral("ADOQuery8"), QStringLiteral("select * from 流水记录"))
    , ADOQuery9(ADOConnection1, QStringLiteral("ADOQuery9"))
    , ADOQuery10(ADOConnection1, QStringLiteral("ADOQuery10"), QStringLiteral("select * from 口头挂失记录"))
    , ADOQuery12(ADOConnection1, QStringLiteral("ADOQuery12"))
    , ADOQuery13(ADOConnection1, QStringLiteral("ADOQuery13"))
    , ADOQuery14(ADOConnection1, QStringLiteral("ADOQuery14"), QStringLiteral("select * from 小票"))
    , ADOQuery15(ADOConnection1, QStringLiteral("ADOQuery15"), QStringLiteral("select 积分 from  会员卡信息"))
    , ADOQuery16(ADOConnection1, QStringLiteral("ADOQuery16"), QStringLiteral("select * from 流水记录"))
    , ADOQuery17(ADOConnection1, QStringLiteral("ADOQuery17"), QStringLiteral("select * from 消费记录"))
    , ADOQuery18(ADOConnection1, QStringLiteral("ADOQuery18"))
    , ADOQuery19(ADOConnection1, QStringLiteral("ADOQuery19"))
{
    setObjectName(QStringLiteral("DM1"));
    // Parenting is what lets query() find each of these by objectName; the destructor undoes it.
    for (Query *q : {&ADOall, &ADO123, &ADOQuery3, &ADOQuery4, &ADOQuery5, &ADOQuery7, &ADOQuery8,
                     &ADOQuery9, &ADOQuery10, &ADOQuery12, &ADOQuery13, &ADOQuery14, &ADOQuery15,
                     &ADOQuery16, &ADOQuery17, &ADOQuery18, &ADOQuery19})
        q->setParent(this);
    // The long lists (members, ledger history, consumption records) show
    // their first rows at once and take the rest in the background.
    for (Query *q : {&ADOQuery5, &ADOQuery8, &ADOQuery12})
        q->setFetchInBackground(true);
}

TDM1::~TDM1()
{
    // The queries are members: take them out of the child list before
    // QObject's destructor would delete them a second time.
    for (QObject *c : children())
        if (qobject_cast<Query *>(c))
            c->setParent(nullptr);
}

Query *TDM1::query(const QString &name)
{
    // Only direct children are searched, so a query is found here only if it was parented to the
    // module, as the constructor does for its own.
    return findChild<Query *>(name, Qt::FindDirectChildrenOnly);
}

void TDM1::connectTo(const QString &databasePath)
{
    // Closing first lets the same call move an open connection from one database to another.
    ADOConnection1.close();
    ADOConnection1.open(databasePath);
}

void TDM1::connectToServer(const ServerConfig &config)
{
    ADOConnection1.close();
    ADOConnection1.openServer(config);
}

void TDM1::beginConnectingToProgramDatabase()
{
    // The settings file is read on every call, so a change to it takes effect at the next
    // connection.
    const ServerConfig server = ServerConfig::fromIni(settingsPath());
    if (server.isSet())
        ADOConnection1.beginOpeningServer(server);
    else
        ADOConnection1.beginOpening(databasePath());
}

void TDM1::connectToProgramDatabase()
{
    // An opening begun by beginConnectingToProgramDatabase() is finished here rather than started
    // again, so the settings are not read a second time. Only when nothing is opening does this
    // method choose and open the database itself.
    if (ADOConnection1.isOpening()) {
        ADOConnection1.finishOpening();
        return;
    }
    const ServerConfig server = ServerConfig::fromIni(settingsPath());
    if (server.isSet())
        connectToServer(server);
    else
        connectTo(databasePath());
}

void TDM1::select(Query &q, const QString &sql)
{
    // The query is closed before its text changes; open() then runs the new text.
    q.close();
    q.clearSql();
    q.setSql(sql);
    q.open();
}

void TDM1::execute(Query &q, const QString &sql)
{
    q.close();
    q.setSql(sql);
    q.execSQL();
}

void TDM1::chain(Query &q, const QStringList &statements)
{
    for (const QString &s : statements) {
        execute(q, s);
        q.close();
    }
}

void TDM1::executeTwoLine(Query &q, const QString &first, const QString &second)
{
    // The second part is appended to the text as the query gives it back. It therefore follows the
    // line break that this text ends with, instead of running on in the same line as the first.
    q.close();
    q.setSql(first);
    q.setSql(q.sql() + second); // the read-back text ends with CR LF
    q.execSQL();
}

QString TDM1::scalar(const QString &sql)
{
    // Uses ADOall, so anything that query held is lost. An empty result, or one without columns,
    // gives an empty string rather than an error.
    select(ADOall, sql);
    if (ADOall.recordCount() == 0 || ADOall.columnCount() == 0)
        return QString();
    return ADOall.cellText(0, 0);
}

} // namespace core
