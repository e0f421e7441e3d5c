#include "settings/maintenance.h"

#include "core/paths.h"
#include "core/tdm1.h"
#include "widgets/prompts.h"

#include "core/database.h"
#include "core/schema.h"
#include "core/schemaversion.h"
#include "core/totals.h"
#include "actionlog/actionlog.h"
#include "core/session.h"
#include "core/sqlquote.h"
#include "core/formats.h"

#include <algorithm>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <sys/stat.h>

namespace maintenance {

namespace {

// On a server a backup or restore can fail for reasons the operator can act
// on (the client tools missing, the server gone): the reason goes under the
// message. A file's failures keep the message alone.
QString serverDetail(const core::TDM1 &dm, const std::exception &e)
{
    if (!dm.ADOConnection1.isServer())
        return {};
    return QStringLiteral("\n\n") + QString::fromUtf8(e.what());
}

// A dump of a large server database takes a while: the pointer says the
// program is working rather than hung.
class BusyPointer {
public:
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

} // namespace

void manualBackup(QWidget *parent, core::TDM1 &dm, const QString &defaultName)
{
    const QString name = ui::prompts().saveFileName(parent, QStringLiteral("数据备份"), defaultName,
                                                    QStringLiteral("BAK文件|*.BAK|所有文件|*.*"));
    if (name.isEmpty())
        return;
    try {
        const BusyPointer busy;
        dm.ADOConnection1.backupTo(name + QStringLiteral(".bak"));
    } catch (const std::exception &e) {
        ui::error(parent, QStringLiteral("错误！"), QStringLiteral("备份数据失败，请重试！!") + serverDetail(dm, e));
        return;
    }
    actionlog::appendAlone(dm, core::loggedInOperator(), QStringLiteral("数据备份"), name + QStringLiteral(".bak"));
    ui::information(parent, QStringLiteral("提示！"), QStringLiteral("备份数据成功！"));
}

bool exitBackup(QWidget *parent, core::TDM1 &dm)
{
    try {
        const BusyPointer busy;
        dm.ADOConnection1.backupTo(core::exitBackupPath(QDate::currentDate()));
    } catch (const std::exception &e) {
        ui::error(parent, QStringLiteral("错误"), QStringLiteral("备份数据失败，请重试！") + serverDetail(dm, e));
        return false;
    }
    return ui::askOkCancel(
        parent, QStringLiteral("提示"),
        QStringLiteral("退出系统前软件已经自动进行数据备份！备份文件名称为当前日期，备份文件存放地址为软件安装目录下的“backup”文件夹下。您还需要再次手动备份，以便保留备份文件副本吗？点击“确定”再次进行备份，点击“取消”不再次备份！"));
}

bool bringSchemaUpToDate(QWidget *parent, core::TDM1 &dm)
{
    core::Database &db = dm.ADOConnection1;
    QString backup;
    try {
        const core::SchemaCheck check = core::checkSchema(db);
        if (check.newer()) {
            ui::error(parent, QStringLiteral("错误"),
                      QStringLiteral("数据库是%1的，比本程序（%2）新，本程序不能使用它！请安装新版本的程序。")
                          .arg(core::versionName(check.version), core::versionName(core::kSchemaVersion)));
            return false;
        }
        if (!check.older())
            return true;
        backup = core::programFolder() + QStringLiteral("backup/")
            + QStringLiteral("升级前%1-%2.bak")
                  .arg(core::versionName(check.version),
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
        const BusyPointer busy;
        db.backupTo(backup);
    } catch (const std::exception &e) {
        ui::error(parent, QStringLiteral("错误"),
                  QStringLiteral("数据库需要升级，但升级前的备份失败，数据库没有改动！请检查“backup”文件夹后重试。")
                      + QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
        return false;
    }
    try {
        const BusyPointer busy;
        core::upgradeSchema(db);
    } catch (const std::exception &e) {
        ui::error(parent, QStringLiteral("错误"),
                  QStringLiteral("数据库升级失败，数据库没有改动！") + QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
        return false;
    }
    ui::information(parent, QStringLiteral("提示"),
                    QStringLiteral("数据库已升级到%1。升级前的数据已备份为：%2")
                        .arg(core::versionName(core::kSchemaVersion), QDir::toNativeSeparators(backup)));
    return true;
}

namespace {

const QString kBakFilter = QStringLiteral("BAK文件|*.BAK|所有文件|*.*");

void failed(QWidget *parent)
{
    ui::error(parent, QStringLiteral("错误"), QStringLiteral("恢复数据失败，请重试！!"));
}

// The open database or one of its companions, under any name: copying it
// with a descriptor of our own would drop the connection's locks when that
// descriptor closes, and it is no backup to restore from anyway.
bool isTheOpenDatabase(const QString &chosen)
{
    struct stat picked;
    if (::stat(QFile::encodeName(chosen).constData(), &picked) != 0)
        return false;
    const QString database = core::databasePath();
    for (const QString &name : {database, database + QStringLiteral("-wal"), database + QStringLiteral("-shm")}) {
        struct stat st;
        if (::stat(QFile::encodeName(name).constData(), &st) == 0 && st.st_dev == picked.st_dev && st.st_ino == picked.st_ino)
            return true;
    }
    return false;
}

} // namespace

QString unfitForRestore(const QString &path)
{
    try {
        core::Database probe;
        probe.open(path, core::Database::Expect::MemberTables);
        // An older one is upgraded at the next start; a newer one would
        // stop the program from starting at all.
        if (const core::SchemaCheck check = core::checkSchema(probe); check.newer())
            return QStringLiteral("schema version %1 is newer than the program's %2").arg(check.version).arg(core::kSchemaVersion);
        return probe.integrityProblem();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

void resetPoints(QWidget *parent, core::TDM1 &dm)
{
    if (ui::prompts().message(parent, ui::Icon::Question, QStringLiteral("清零询问"), QStringLiteral("确实进行积分手动清零？"),
                              ui::Yes | ui::No)
        != ui::Yes)
        return;
    if (!ui::askOkCancel(parent, QStringLiteral("清零提示"),
                         QStringLiteral("确实进行积分手动清零？该操作将使全部会员的积分变为0，该操作不可恢复！请谨慎操作！")))
        return;
    if (!ui::runTransaction(parent, dm.ADOConnection1,
                            [&] {
                                core::TDM1::execute(dm.ADOall, QStringLiteral("update 会员卡信息 set 积分=0"));
                                actionlog::append(dm, QStringLiteral("积分手动清零"));
                            }))
        return;
    ui::information(parent, QStringLiteral("提示！"), QStringLiteral("积分手动清零成功！"));
}

void checkTotals(QWidget *parent, core::TDM1 &dm)
{
    core::totals::Check found;
    // Inside the writers' turn, so that no counter posts between the sums.
    bool checked = false;
    {
        const BusyPointer busy;
        checked = ui::runTransaction(parent, dm.ADOConnection1, [&] { found = core::totals::check(dm.ADOConnection1); });
    }
    if (!checked)
        return;
    if (found.differences == 0) {
        ui::information(parent, QStringLiteral("提示"),
                        QStringLiteral("统计数据与流水记录一致（日汇总 %1 行，会员活跃 %2 行）。")
                            .arg(found.totalsRows)
                            .arg(found.activityRows));
        return;
    }
    const QString question = QStringLiteral("统计数据与流水记录有 %1 处不一致：\n").arg(found.differences)
        + found.examples.join(u'\n') + (found.differences > found.examples.size() ? QStringLiteral("\n……") : QString())
        + QStringLiteral("\n\n是否按流水记录重建统计数据？");
    if (ui::prompts().message(parent, ui::Icon::Question, QStringLiteral("统计数据核对"), question, ui::Yes | ui::No) != ui::Yes)
        return;
    bool rebuilt = false;
    {
        const BusyPointer busy;
        rebuilt = ui::runTransaction(parent, dm.ADOConnection1, [&] {
            core::totals::rebuild(dm.ADOConnection1);
            actionlog::append(dm, QStringLiteral("统计数据重建"), {}, QStringLiteral("%1 处不一致").arg(found.differences));
        });
    }
    if (rebuilt)
        ui::information(parent, QStringLiteral("提示"), QStringLiteral("统计数据已按流水记录重建！"));
}

void purgeSteps(core::TDM1 &dm, const QDate &day)
{
    const QString d = u'#' + day.toString(QStringLiteral("yyyy-MM-dd")) + u'#';
    core::TDM1::execute(dm.ADOall, QStringLiteral("delete 挂失记录 from 挂失记录 where 日期<") + d);
    core::TDM1::execute(dm.ADOall, QStringLiteral("delete 口头挂失记录 from 口头挂失记录 where 口头挂失日期<") + d
                                       + QStringLiteral(" and not (取消挂失日期 is null and 取消挂失时间 is null and 取消挂失经手人 is null)"));
    core::TDM1::execute(dm.ADOall, QStringLiteral("delete 流水记录 from 流水记录 where 日期<") + d);
    actionlog::append(dm, QStringLiteral("历史数据清除"), {}, QStringLiteral("清除 ") + core::dateToText(day) + QStringLiteral(" 之前的记录"));

    // The action log keeps its last 400 days whatever the day picked; what
    // goes is summed up in an entry of the chain, with the 校验 the next
    // entry goes on from.
    const QDate logDay = std::min(day, QDate::currentDate().addDays(-400));
    const QString before = core::q(core::dateToText(logDay));
    core::TDM1::select(dm.ADOall, QStringLiteral("select count(*) as 条数, min(编号) as 起, max(编号) as 止, min(日期) as 始, max(日期) as 末 "
                                                 "from 操作日志 where 日期<") + before);
    const QString count = dm.ADOall.asString(QStringLiteral("条数"));
    if (count.isEmpty() || count == u"0")
        return;
    const QString first = dm.ADOall.asString(QStringLiteral("起")), last = dm.ADOall.asString(QStringLiteral("止"));
    const QString from = dm.ADOall.asString(QStringLiteral("始")), to = dm.ADOall.asString(QStringLiteral("末"));
    const QString anchor = dm.scalar(QStringLiteral("select 校验 from 操作日志 where 编号=") + last);
    core::TDM1::execute(dm.ADOall, QStringLiteral("delete from 操作日志 where 编号<=") + last);
    actionlog::append(dm, actionlog::action::kPurged, {},
                      QStringLiteral("删除 ") + count + QStringLiteral(" 条（编号 ") + first + QStringLiteral("～") + last
                          + QStringLiteral("，日期 ") + from + QStringLiteral("～") + to + QStringLiteral("），校验：")
                          + anchor);
}

void initialize(QWidget *parent, core::TDM1 &dm)
{
    if (!ui::askOkCancel(parent, QStringLiteral("数据初始化"),
                         QStringLiteral("确实进行数据初始化？该操作将清空数据库的全部内容，该操作不可恢复！请谨慎操作！")))
        return;
    const bool done = ui::runTransaction(parent, dm.ADOConnection1, [&] {
        core::Query &q = dm.ADOall;
        using core::TDM1;
        for (const QString &sql : {QStringLiteral("delete  from 挂失记录 "), QStringLiteral("delete  from 口头挂失记录 "),
                                   QStringLiteral("delete  from 流水记录 "), QStringLiteral("delete  from 会员卡信息 "),
                                   QStringLiteral("delete  from 消费记录 "), QStringLiteral("delete  from 兑换项目"),
                                   QStringLiteral("delete  from 商品档案"), QStringLiteral("update 自动变卡 set 自动变卡='否'"),
                                   QStringLiteral("delete  from 操作员 ")})
            TDM1::execute(q, sql);
        QString flags;
        for (int i = 0; i < 26; ++i)
            flags += QStringLiteral(",true");
        TDM1::executeTwoLine(
            q,
            QStringLiteral("insert into 操作员([操作员],[姓名],[1],[2],[3],[4],[5],[6],[7],[8],[9],[10],[11],[12],[13],[14],"
                           "[15],[16],[17],[18],[19],[20],[21],[22],[23],[24],[25],[26])"),
            QStringLiteral("values('0001','系统管理员") + u'\'' + flags + u')');
        TDM1::execute(q, QStringLiteral("delete  from 引荐积分 "));
        TDM1::execute(q, QStringLiteral("insert into 引荐积分([引荐积分])values(0)"));
        TDM1::execute(q, QStringLiteral("update 小票 set 店铺='恒越达软件',票尾='谢谢惠顾！'"));
        // The stored value and the packages go with the members they
        // belonged to; the administrator keeps the commands of the later flags.
        // The action log stays: it records this initialization too.
        for (const QString &table : core::addedTableNames())
            if (table != u"操作日志")
                TDM1::execute(q, QStringLiteral("delete  from ") + table);
        for (int flag = 27; flag <= core::kHighestFlag; ++flag)
            TDM1::execute(q, QStringLiteral("insert into 操作员权限([操作员],[权限]) values ('0001',%1)").arg(flag));
        actionlog::append(dm, QStringLiteral("数据初始化"));
    });
    if (done)
        ui::information(parent, QStringLiteral("提示"), QStringLiteral("初始化成功！"));
}

namespace {

// A dump of the server's database replaces all of its tables in one
// transaction: a dump without the member tables is refused, and the data it
// replaces is dumped aside first.
bool restoreOnServer(QWidget *parent, core::TDM1 &dm, const QString &chosen)
{
    QStringList missing;
    const QStringList held = core::Database::dumpTables(chosen);
    for (const QString &t : core::tableNames())
        if (!held.contains(t))
            missing << t;
    if (!missing.isEmpty()) {
        failed(parent);
        return false;
    }
    const QString kept = QDir(core::programFolder()).filePath(
        QStringLiteral("backup/restore-replaced-%1.bak").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    QDir().mkpath(QFileInfo(kept).absolutePath());
    try {
        const BusyPointer busy;
        dm.ADOConnection1.dumpServerTo(kept);
        dm.ADOConnection1.restoreServerFrom(chosen);
    } catch (const std::exception &e) {
        ui::error(parent, QStringLiteral("错误"), QStringLiteral("恢复数据失败，请重试！!") + serverDetail(dm, e));
        return false;
    }
    actionlog::appendAlone(dm, core::loggedInOperator(), QStringLiteral("数据恢复"), chosen);
    ui::information(parent, QStringLiteral("提示"), QStringLiteral("恢复数据成功！请重新启动软件！"));
    return true;
}

} // namespace

bool restore(QWidget *parent, core::TDM1 &dm)
{
    if (!ui::askOkCancel(parent, QStringLiteral("数据恢复"), QStringLiteral("数据库恢复将要覆盖原来数据库中所有的数据，继续吗？")))
        return false;
    const QString chosen = ui::prompts().openFileName(parent, QStringLiteral("数据恢复"), QString(), kBakFilter);
    if (chosen.isEmpty())
        return false;
    // A wrong pick (a text file, a cut copy, another key) must not replace the shop's data.
    if (!dm.ADOConnection1.isServer() && (isTheOpenDatabase(chosen) || !unfitForRestore(chosen).isEmpty())) {
        failed(parent);
        return false;
    }
    if (dm.ADOConnection1.isServer())
        return restoreOnServer(parent, dm, chosen);
    const QString target = core::databasePath();
    const QString folder = QFileInfo(target).absolutePath();
    const QString incoming = folder + QStringLiteral("/restore-incoming.tmp");
    QFile::remove(incoming);
    // The copy takes the database's permissions, not those of the file picked
    // (a stick's read-only copy would lock the other operators out).
    if (!QFile::copy(chosen, incoming) || !QFile::setPermissions(incoming, QFile::permissions(target))
        || !unfitForRestore(incoming).isEmpty()) {
        QFile::remove(incoming);
        failed(parent);
        return false;
    }
    const QString kept = QDir(core::programFolder()).filePath(
        QStringLiteral("backup/restore-replaced-%1.mdb").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    QDir().mkpath(QFileInfo(kept).absolutePath());
    bool moved = false;
    try {
        // Everything written reaches the file itself before it is put aside.
        dm.ADOConnection1.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        dm.ADOConnection1.close();
        moved = QFile::rename(target, kept);
        if (!moved)
            throw core::DbError(QStringLiteral("cannot move the database aside"));
        for (const char *companion : {"-wal", "-shm"})
            QFile::remove(target + QLatin1String(companion));
        if (!QFile::rename(incoming, target))
            throw core::DbError(QStringLiteral("cannot move the restored file into place"));
    } catch (const std::exception &) {
        QFile::remove(incoming);
        if (moved && !QFile::exists(target))
            QFile::rename(kept, target);
        try {
            dm.connectTo(target);
        } catch (const std::exception &) {
        }
        failed(parent);
        return false;
    }
    // Written into the restored file: it is the log from now on. A backup
    // older than the log has no table for it yet, and gets none.
    try {
        core::Database restored;
        restored.open(target);
        actionlog::appendAlone(restored, core::loggedInOperator(), QStringLiteral("数据恢复"), chosen);
    } catch (const std::exception &) {
    }
    ui::information(parent, QStringLiteral("提示"), QStringLiteral("恢复数据成功！请重新启动软件！"));
    return true;
}

} // namespace maintenance
