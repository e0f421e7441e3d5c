// A bare Qt dialog with Chinese labels, ended the moment it is visible, as
// the program's start probe ends at its login window: what any Qt program
// here needs to come up, for bench_startup to set the program beside.
#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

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
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&d] {
        if (d.isVisible()) {
            std::printf("login-shown\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
    probe.start(0);
    d.show();
    return app.exec();
}
