#pragma once
// 100,000 made-up members as an import file: an xlsx (libxlsxwriter) and a
// GBK csv, the same members every run.

#include <QString>

namespace benchimport {

// Both write `rows` members after a title row; false when the file cannot be written.
bool writeWorkbook(const QString &path, int rows);
bool writeGbkCsv(const QString &path, int rows);

} // namespace benchimport
