// A bare Qt dialog with Chinese labels, ended the moment it is painted, as
// the program's start probe ends at its login window: what any Qt program
// here needs to come up, for bench_startup to set the program beside.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

// The dialog's first paint ends it, as the program's probe ends at the
// login window's.
class FirstPaint : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDialog d;
    d.setWindowTitle(QStringLiteral("进入系统"));
    auto *grid = new QGridLayout(&d);
    const char16_t *captions[] = {u"操作员编号", u"操作员姓名", u"操作员密码"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf16(captions[i]), &d), i, 0);
        grid->addWidget(new QLineEdit(&d), i, 1);
    }
    grid->addWidget(new QPushButton(QStringLiteral("进入"), &d), 3, 1);
    FirstPaint painted;
    d.installEventFilter(&painted);
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&d, &painted] {
        if (d.isVisible() && painted.seen) {
            std::printf("login-shown\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    probe.start(0);
    d.show();
    return app.exec();
}
