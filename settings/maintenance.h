#pragma once

class QWidget;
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

} // namespace maintenance
