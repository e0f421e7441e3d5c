#include "settings/maintenance.h"

#include "core/paths.h"
#include "core/tdm1.h"
#include "widgets/prompts.h"

#include <QDate>

namespace maintenance {

void manualBackup(QWidget *parent, core::TDM1 &dm, const QString &defaultName)
{
    const QString name = ui::prompts().saveFileName(parent, QStringLiteral("数据备份"), defaultName,
                                                    QStringLiteral("BAK文件|*.BAK|所有文件|*.*"));
    if (name.isEmpty())
        return;
    try {
        dm.ADOConnection1.backupTo(name + QStringLiteral(".bak"));
    } catch (const std::exception &) {
        ui::error(parent, QStringLiteral("错误！"), QStringLiteral("备份数据失败，请重试！!"));
        return;
    }
    ui::information(parent, QStringLiteral("提示！"), QStringLiteral("备份数据成功！"));
}

bool exitBackup(QWidget *parent, core::TDM1 &dm)
{
    try {
        dm.ADOConnection1.backupTo(core::exitBackupPath(QDate::currentDate()));
    } catch (const std::exception &) {
        ui::error(parent, QStringLiteral("错误"), QStringLiteral("备份数据失败，请重试！"));
        return false;
    }
    return ui::askOkCancel(
        parent, QStringLiteral("提示"),
        QStringLiteral("退出系统前软件已经自动进行数据备份！备份文件名称为当前日期，备份文件存放地址为软件安装目录下的“backup”文件夹下。您还需要再次手动备份，以便保留备份文件副本吗？点击“确定”再次进行备份，点击“取消”不再次备份！"));
}

} // namespace maintenance
