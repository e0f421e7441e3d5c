/*
 * Turns a PDF into comparable text lines by running pdftotext and normalising its output, then
 * compares those lines with a golden file or, with UPDATE_GOLDEN=1, rewrites that file.
 */
#include "tests/support/printout.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace printout {

QStringList pdfText(const QString &pdfPath)
{
    QProcess p;
    // The trailing "-" sends the text to standard output instead of a file.
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdfPath, QStringLiteral("-")});
    // Waits up to 30 seconds. A timeout, crash or nonzero exit adds a non-fatal failure and
    // returns an empty list.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext (poppler-utils) could not read " << pdfPath.toStdString() << ": "
                      << p.errorString().toStdString() << ' ' << p.readAllStandardError().toStdString();
        return {};
    }
    QStringList out;
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (QString line : text.split(u'\n')) {
        line.remove(u'\f'); // page breaks
        line = line.simplified(); // the gaps of the layout depend on the fonts
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

void expectGolden(const QStringList &lines, const QString &goldenPath)
{
    // The lines are joined with a trailing newline, so the golden file ends in one.
    const QByteArray actual = (lines.join(u'\n') + u'\n').toUtf8();
    if (qEnvironmentVariable("UPDATE_GOLDEN") == QLatin1String("1")) {
        QFile f(goldenPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << goldenPath.toStdString();
        f.write(actual);
        return;
    }
    QFile f(goldenPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no golden file " << goldenPath.toStdString();
    const QByteArray golden = f.readAll();
    // Comparing as std::string lets gtest print both texts when they differ.
    EXPECT_EQ(actual.toStdString(), golden.toStdString()) << "golden file " << goldenPath.toStdString();
}

} // namespace printout
