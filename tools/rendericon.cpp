// Renders the program's icon into the sizes a desktop looks for:
// rendericon <file.svg> <icons folder> <name> <size>...
// writes <icons folder>/<size>x<size>/apps/<name>.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Rasterizes one SVG into square transparent PNGs, reusing one renderer for every size and an
// offscreen Qt platform so no display is needed. Exit 2 means bad usage or a size that isn't a
// positive integer; exit 1 means an unreadable SVG or a failed write.
int main(int argc, char **argv)
{
    // This must be set before QGuiApplication is constructed, because the platform plugin is
    // chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: rendericon <file.svg> <icons folder> <name> <size>...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "rendericon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 4; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        // Non-numeric text converts to 0 and stops here; files already written for earlier sizes
        // stay on disk.
        if (size <= 0)
            return 2;
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // With no target rectangle, the SVG is scaled to fill the whole size-by-size image.
        svg.render(&p);
        p.end();
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = out.filePath(dir + u'/' + QString::fromLocal8Bit(argv[3]) + QStringLiteral(".png"));
        if (!out.mkpath(dir) || !img.save(file, "PNG")) {
            std::fprintf(stderr, "rendericon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
