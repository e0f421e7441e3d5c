#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace ui {

class DataGrid;

struct GridPrintOptions {
    enum class Fit {
        Contents, // columns sized to their contents, the grid fitted to the page width
        Screen,   // columns keep their widths on screen
    };
    QString caption = QStringLiteral("打印预览");
    QString pageHeader = {}; // centred at the top of every page; empty: none
    // Centred at the bottom of every page, "&[page]" and "&[pages]" standing
    // for the page number and the number of pages; empty: none.
    QString pageFooter = {};
    QString heading = {}; // one line above the grid on the first page; empty: none
    Fit fit = Fit::Screen;
};

// The print preview of every row of `grid` in the order shown, its visible
// columns in screen order under their titles, with margins of 2 mm.
void printGrid(QWidget *parent, const DataGrid &grid, const GridPrintOptions &options);

// The pages of the preview drawn on `printer` from the rows the grid holds
// now; the number of pages.
int paintGrid(QPrinter *printer, const DataGrid &grid, const GridPrintOptions &options);

} // namespace ui
