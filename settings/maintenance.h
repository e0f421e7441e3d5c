#pragma once

class QWidget;
class QDate;
class QString;

namespace core { class TDM1; }

// The data maintenance commands of the system menu. The main window only
// routes its entries here.
namespace maintenance {

// "数据备份": asks for a file name (today's date offered) and copies the
// database to that name + ".bak".
void manualBackup(QWidget *parent, core::TDM1 &dm, const QString &defaultName);

// The copy made at every exit, backup/<today>.bak. A failed copy is
// reported; a good one is followed by the offer of a further manual copy.
// True when the operator takes that offer.
bool exitBackup(QWidget *parent, core::TDM1 &dm);

// At start: a database of an older schema version is first copied into
// backup/ (as the exit backup is), then upgraded in one transaction, and the
// operator told once; a database of a newer version is refused and never
// written. False, its box shown, when the program cannot go on.
bool bringSchemaUpToDate(QWidget *parent, core::TDM1 &dm);

// "数据恢复": after the question and the file dialog, the chosen file takes
// the database's place, but only when it opens with the key, holds the
// member tables and passes the engine's integrity check. The connection is
// closed, the replaced database kept in backup/, the new file moved into
// place; any failure puts the old database back and reopens it. True when
// the restore happened: the program must then end, without the exit
// question and backup, and the next start opens the restored file.
bool restore(QWidget *parent, core::TDM1 &dm);

// The checks of a file offered for a restore; the reason when it fails.
QString unfitForRestore(const QString &path);

// "积分手动清零": two questions, then every member's points 0, in one
// transaction.
void resetPoints(QWidget *parent, core::TDM1 &dm);

// "统计数据核对": the daily totals and last visits against a fresh sum of
// the ledgers; where they differ, the differences and, on Yes, a rebuild.
void checkTotals(QWidget *parent, core::TDM1 &dm);

// The purge of the history dated before `day`, inside the caller's write
// transaction. Loss reports still in force stay, whatever their date: their
// card is still flagged.
void purgeSteps(core::TDM1 &dm, const QDate &day);

// "数据初始化": the question, then the thirteen statements in one
// transaction, so that a failure half way cannot leave the shop without an
// operator who can log in.
void initialize(QWidget *parent, core::TDM1 &dm);

} // namespace maintenance
