#pragma once

#include <QDate>
#include <QString>

namespace core {

// The program folder, with a trailing separator. Every file the program uses
// hangs off it. It is the folder named by the environment variable
// MEMBERDESK_FOLDER when that is set (the installed launcher sets it to
// /var/lib/memberdesk: the executable's own folder is not writable there),
// otherwise the folder of the executable. Tests point it at a temporary folder.
QString programFolder();
void setProgramFolder(const QString &folder);

QString settingsPath();      // myini.ini
QString databasePath();      // database/database.mdb
QString exitBackupPath(const QDate &day); // backup/yyyy-mm-dd.bak
QString defaultBackgroundPath();          // image/001.bmp

} // namespace core
