#pragma once

#include <QString>
#include <QStringList>

// Printed pages as text, compared with golden files kept under tests/.
namespace printout {

// The text of a PDF as poppler's pdftotext lays it out: one entry per text
// line, each gap shrunk to one blank, empty lines dropped. A test failure when it cannot be read.
QStringList pdfText(const QString &pdfPath);

// `lines` must equal the golden file (UTF-8, one line each). With
// UPDATE_GOLDEN=1 in the environment the file is written instead, to be
// read and committed by hand.
void expectGolden(const QStringList &lines, const QString &goldenPath);

} // namespace printout
