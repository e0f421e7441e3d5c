/*
 * A fixed-size dialog with a title label and a version label; any mouse press closes it.
 */
#include "shell/aboutwindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace shell {

TAbout::TAbout(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tabout"));
    setWindowTitle(QStringLiteral("关于本系统"));
    auto *lay = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("青禾voduradodazoza"), this);
    title->setObjectName(QStringLiteral("Label1"));
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);
    auto *version = new QLabel(QStringLiteral("程序版本：5.0.0.0"), this);
    version->setObjectName(QStringLiteral("Label2"));
    for (QLabel *l : {title, version}) {
        l->setAlignment(Qt::AlignCenter);
        // Because the labels are transparent to the mouse, a click on the text still reaches the
        // dialog's mousePressEvent.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        lay->addWidget(l);
    }
    lay->setContentsMargins(40, 30, 40, 30);
    // The size is fixed to the layout's request, taken after the margins are set.
    setFixedSize(sizeHint());
}

void TAbout::mousePressEvent(QMouseEvent *)
{
    // Any button, pressed anywhere in the dialog, accepts it.
    accept();
}

} // namespace shell
