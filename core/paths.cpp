/*
 * Builds the paths of the program's files from one folder, kept with a trailing slash. On first
 * use the folder is taken from an environment variable or the executable's folder, unless
 * setProgramFolder has already run.
 */
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace core {

namespace {
QString g_folder;

QString defaultProgramFolder()
{
    const QString named = qEnvironmentVariable("MEMBERDESK_FOLDER");
    if (!named.isEmpty())
        return QDir(named).absolutePath();
    return QCoreApplication::applicationDirPath();
}
} // namespace

QString programFolder()
{
    // An empty folder means none has been chosen yet.
    if (g_folder.isEmpty())
        setProgramFolder(defaultProgramFolder());
    return g_folder;
}

void setProgramFolder(const QString &folder)
{
    g_folder = QDir::cleanPath(folder);
    // The trailing slash lets the file names below be appended directly.
    if (!g_folder.endsWith(u'/'))
        g_folder += u'/';
}

QString settingsPath()
{
    return programFolder() + QStringLiteral("myini.ini");
}

QString databasePath()
{
    return programFolder() + QStringLiteral("database/database.mdb");
}

QString exitBackupPath(const QDate &day)
{
    return programFolder() + QStringLiteral("backup/") + day.toString(QStringLiteral("yyyy-MM-dd"))
        + QStringLiteral(".bak");
}

QString defaultBackgroundPath()
{
    return programFolder() + QStringLiteral("image/001.bmp");
}

} // namespace core
