// The printed report of an analysis: a text part (title, time and date, the
// data file, the method details, the analytes and the sample scheme, the
// fitted constants) and a graph part (the solvent standard graph and the
// Result page's plots), drawn on the pages of a printer, a PDF writer or any
// other paged canvas, with the footer on every page.
#pragma once

#include "print/ReportCanvas.h"
#include "print/ReportSettings.h"

#include <QDateTime>
#include <QRect>

#include <string>
#include <vector>

class QPagedPaintDevice;

namespace corvella {

class TPlot;
class Workspace;

// Where things go on a page, in device pixels: a margin of half an inch on
// every side and the printable width and height inside it, both reduced to
// 80 % with the "80%" option (the margins stay).
struct PageGeometry {
    int margin = 0;
    int width = 0;  // W
    int height = 0; // H
    int Bottom() const { return margin + height; }
};
PageGeometry ReportGeometry(int pageWidth, int pageHeight, int pixelsPerInch, bool eightyPercent);

// The cells of the graph part: each drawing's page (0 = the graph part's
// first page) and rectangle.
struct GraphCell {
    int page = 0;
    QRect rect;
};
struct GraphPlan {
    int columns = 0;
    int cellWidth = 0, cellHeight = 0;
    std::vector<GraphCell> cells;
};
// `count` drawings in cells of W / columns by H / rows, left to right and
// top to bottom; a row that would pass the bottom of the printable area
// starts a new page. Each drawing takes the cell's width and 5/6 of its
// height.
GraphPlan PlanGraphCells(const PageGeometry& g, int count, int columns, int rows);

// The number of flow cells with at least one curve on the Result page.
int ResultFlowCellCount(const Workspace& ws);
// Whether the graph part lays its plots out one column per flow cell: both
// grouping buttons down, neither selector narrowing the curves and no
// standard graph.
bool FlowCellLayout(const Workspace& ws, const ReportSettings& settings);

struct ReportJob {
    // The window's result plots, in plot order. Empty: the report makes
    // plots of the workspace's result groups (a QApplication must exist).
    std::vector<TPlot*> resultPlots;
    // The time printed under the title; invalid: now.
    QDateTime printedAt;
};

struct ReportOutcome {
    bool started = false; // the device took the job
    bool ok = false;
    int pages = 0;
    std::string problem; // why it failed, or what was left out
};

// Prints the report. The job starts by reading the experiment text back
// into the run's temperature and flow rate (the print dialog's "Print").
ReportOutcome PrintReport(ReportCanvas& canvas, Workspace& ws, const ReportSettings& settings,
                          const ReportJob& job = {});
// The same on a printer or PDF writer; the job ends when it returns.
ReportOutcome PrintReport(QPagedPaintDevice& device, Workspace& ws, const ReportSettings& settings,
                          const ReportJob& job = {});

} // namespace corvella
