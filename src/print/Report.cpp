/*
 * Writes the printed report onto a ReportCanvas. ReportWriter keeps the current y, the page number
 * and the page geometry. Run() writes the text part first: the title, method details, the analyte
 * and injection grids, the result tables and the kinetic map page. Then comes a page break and the
 * graph part, laid out by PlanGraphCells(). Every page break goes through NewPage(), which draws
 * the footer of the finished page before the canvas breaks. PrintReport() over a paged device
 * reports a job that cannot start or cannot finish, and the helpers below compute the geometry,
 * the graph cells and the flow-cell layout.
 */
#include "print/Report.h"

#include "files/KineticMap.h"
#include "plot/KineticMapPlot.h"
#include "plot/TPlot.h"
#include "print/PrintTable.h"
#include "print/ReportContent.h"
#include "print/ResultPlots.h"
#include "print/StandardGraphPainter.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPagedPaintDevice>

#include <algorithm>
#include <memory>

namespace corvella {

namespace {

// Point sizes of the body text and of the report's title line.
constexpr int kTextPoints = 10;
constexpr int kTitlePoints = 16;
// The scheme's font shrinks to fit the page, but not below what can still
// be read; what does not fit then goes into further blocks of columns.
constexpr int kSmallestSchemePoints = 6;
constexpr int kTablePen = 2; // pixels at kReportPixelsPerInch

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

class ReportWriter {
  public:
    // The geometry comes from the page size, its resolution and the 80 percent option; a report
    // without a data file name is called "Untitled".
    ReportWriter(ReportCanvas& canvas, Workspace& ws, const ReportSettings& settings,
                 const ReportJob& job)
        : canvas_(canvas), p_(canvas.Painter()), ws_(ws), s_(settings), job_(job),
          g_(ReportGeometry(canvas.PageWidth(), canvas.PageHeight(), canvas.PixelsPerInch(),
                            settings.Scale80Button)) {
        name_ = ReportName(ws.dataFileName);
        if (name_.empty()) name_ = "Untitled";
        y_ = g_.margin;
    }

    ReportOutcome Run();

  private:
    int M() const { return g_.margin; }
    int W() const { return g_.width; }
    int Bottom() const { return g_.Bottom(); }
    // True while nothing has been written on this page. Every page-break test checks it, so an
    // item taller than a page is drawn on the fresh page rather than breaking page after page.
    bool AtTop() const { return y_ <= M(); }

    // Each call builds a new Arial font, so any earlier font settings are replaced.
    void SetFont(int points) {
        QFont f("Arial");
        f.setPointSize(points);
        p_.setFont(f);
    }
    int DigitHeight() const { return p_.fontMetrics().height(); }
    // Text with its top left corner at (x, y).
    void TextAt(int x, int y, const QString& text) {
        p_.drawText(x, y + p_.fontMetrics().ascent(), text);
    }
    // Pen widths are in device pixels, derived from 1 and kTablePen pixels at the report's
    // reference resolution.
    void TextPen() { p_.setPen(QPen(Qt::black, DevicePixels(p_, 1))); }
    void TablePen() { p_.setPen(QPen(Qt::black, DevicePixels(p_, kTablePen))); }

    void Footer();
    void NewPage();

    void TextPart();
    void Line(const std::string& text);
    void GridTable(const TextGrid& grid, const char* title, bool scheme);
    void MeasuredTable(const PrintTable& table);
    void GraphPart(const std::vector<TPlot*>& plots, bool standardGraph);
    void MapPage();

    ReportCanvas& canvas_;
    QPainter& p_;
    Workspace& ws_;
    const ReportSettings& s_;
    const ReportJob& job_;
    PageGeometry g_;
    std::string name_;
    int y_ = 0;
    int page_ = 1;
    bool pageRefused_ = false;
    std::string mapProblem_;
};

// The baseline is one digit height below Bottom(), in the bottom margin: the name at the left, the
// number right-aligned on the text width. The footer uses page_, so it must be drawn before page_
// is incremented. It leaves the font and pen at 10-point text settings.
void ReportWriter::Footer() {
    if (!s_.PageNameCheck && !s_.PageNumberCheck) return;
    SetFont(kTextPoints);
    TextPen();
    const int baseline = Bottom() + DigitHeight();
    if (s_.PageNameCheck) p_.drawText(M(), baseline, Q(name_));
    if (s_.PageNumberCheck) {
        const QString n = QString::number(page_);
        p_.drawText(M() + W() - p_.fontMetrics().horizontalAdvance(n), baseline, n);
    }
}

// A refused page is only remembered; writing goes on so the outcome can report it. Callers set
// their own font and pen again afterwards, since Footer() changed them.
void ReportWriter::NewPage() {
    Footer();
    if (!canvas_.NewPage()) pageRefused_ = true;
    ++page_;
    y_ = M();
}

// One line of the method details; a line wider than the page wraps.
void ReportWriter::Line(const std::string& text) {
    // A wrapping line is measured in a box of the page width with a height of 1 << 20, so only the
    // width limits it.
    const QString t = Q(text);
    const QFontMetrics fm = p_.fontMetrics();
    int height = DigitHeight();
    const bool wraps = fm.horizontalAdvance(t) > W();
    if (wraps) height = fm.boundingRect(QRect(0, 0, W(), 1 << 20), Qt::TextWordWrap, t).height();
    // The page breaks before a line that would run past Bottom(), unless the page is still empty.
    if (y_ + height > Bottom() && !AtTop()) NewPage(), SetFont(kTextPoints), TextPen();
    if (wraps)
        p_.drawText(QRect(M(), y_, W(), height), Qt::TextWordWrap, t);
    else
        TextAt(M(), y_, t);
    y_ += height;
}

// The analytes and the sample scheme: ruled grids with a heading row and a
// heading column. The scheme's other columns share one width, and its font
// shrinks while the columns do not fit the page, down to a readable size;
// the columns that still do not fit follow in further blocks, each with the
// heading column again, each moving to a new page when it does not fit
// below.
void ReportWriter::GridTable(const TextGrid& grid, const char* title, bool scheme) {
    // An empty grid, or one whose rows are all empty, draws nothing. Rows may have different
    // lengths; the text lambda returns an empty string for missing cells.
    if (grid.empty()) return;
    SetFont(kTextPoints);
    TablePen();
    const int titleHeight = DigitHeight();
    size_t cols = 0;
    for (const auto& row : grid)
        cols = std::max(cols, row.size());
    if (cols == 0) return;
    auto text = [&](size_t c, size_t r) -> const std::string& {
        static const std::string none;
        return c < grid[r].size() ? grid[r][c] : none;
    };
    // widthsAt() leaves the painter at the font it measured with, so after the shrinking loop the
    // painter already holds the chosen size.
    auto widthsAt = [&](int points) {
        SetFont(points);
        const QFontMetrics fm = p_.fontMetrics();
        std::vector<int> w(cols, 0);
        for (size_t r = 0; r < grid.size(); ++r)
            for (size_t c = 0; c < cols; ++c)
                w[c] = std::max(w[c], fm.horizontalAdvance(Q(Trimmed(text(c, r)))));
        // In the scheme, every column after the heading column takes the widest of their widths.
        if (scheme && cols > 1) {
            const int shared = *std::max_element(w.begin() + 1, w.end());
            std::fill(w.begin() + 1, w.end(), shared);
        }
        const int padding = DevicePixels(p_, PrintTable::kColumnPadding);
        for (int& x : w)
            x += padding;
        return w;
    };
    int points = kTextPoints;
    std::vector<int> widths = widthsAt(points);
    // The scheme test counts all cols at the shared width, heading column included, and uses >=;
    // other grids sum their real widths and use >. The font shrinks one point at a time until the
    // columns fit or it reaches 6 points.
    auto tooWide = [&] {
        if (scheme) return static_cast<long long>(cols) * widths.back() >= W();
        long long total = 0;
        for (int w : widths)
            total += w;
        return total > W();
    };
    while (tooWide() && points > kSmallestSchemePoints)
        widths = widthsAt(--points);
    // The row height is measured in the final font, because widthsAt() left that font set.
    const int rowHeight = RowHeightOf(p_);

    // Blocks of columns: the heading column, then as many as fit beside it.
    std::vector<std::vector<size_t>> blocks;
    // Each block starts with the heading column and adds columns while they fit, but always takes
    // at least one, even one too wide. With widths 100 and 300 for the rest and W 1000, columns 1
    // to 3 fit (100 + 900 = 1000) and column 4 starts the next block. `blocks.empty()` gives a
    // one-column grid its single block, and the break ends that loop.
    for (size_t c = 1; c < cols || blocks.empty();) {
        std::vector<size_t> block{0};
        int x = widths[0];
        while (c < cols && (block.size() == 1 || x + widths[c] <= W())) {
            x += widths[c];
            block.push_back(c++);
        }
        blocks.push_back(std::move(block));
        if (cols == 1) break;
    }

    // The title, and where the table starts below it.
    const int titleTop = scheme ? 2 * titleHeight : 0;
    const int tableTop = titleTop + (3 * titleHeight) / 2;
    const int rows = static_cast<int>(grid.size());
    const int firstHeight = tableTop + rows * rowHeight;
    if (y_ + firstHeight > Bottom() && !AtTop()) NewPage();
    SetFont(kTextPoints);
    TablePen();
    TextAt(M(), y_ + titleTop, title);
    int top = y_ + tableTop;

    SetFont(points);
    TablePen();
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<size_t>& block = blocks[b];
        std::vector<int> w;
        for (size_t c : block)
            w.push_back(widths[c]);
        // Later blocks leave one row's gap and move to a new page when the whole block would not
        // fit, unless the page is empty.
        if (b > 0) {
            top += rowHeight;
            if (top + rows * rowHeight > Bottom() && top > M()) {
                NewPage();
                SetFont(points);
                TablePen();
                top = M();
            }
        }
        // Rows that do not fit go on the next page under the heading row.
        int next = 1;
        // `room` is the number of rows that fit, minus one for the heading row that begins every
        // piece. A piece therefore holds up to room+1 rows. When not even one body row fits, the
        // page breaks, and `continue` loops through the while condition, which is still true. On
        // an empty page `room` is forced to 1, so each piece makes progress. A grid of only the
        // heading row draws one piece.
        do {
            int room = (Bottom() - top) / rowHeight - 1;
            if (room < 1 && next < rows && top > M()) {
                NewPage();
                SetFont(points);
                TablePen();
                top = M();
                continue;
            }
            room = std::max(room, 1);
            std::vector<int> piece{0};
            for (; next < rows && static_cast<int>(piece.size()) <= room; ++next)
                piece.push_back(next);
            top = DrawRuledRows(p_, M(), top, w, piece, rowHeight, [&](int i, int r) {
                return text(block[static_cast<size_t>(i)], static_cast<size_t>(r));
            });
            if (next < rows) {
                NewPage();
                SetFont(points);
                TablePen();
                top = M();
            }
        } while (next < rows);
    }
    // y_ ends below the last block drawn, and the font returns to text size.
    y_ = top;
    SetFont(kTextPoints);
}

// The height is measured at 10 points; if the table does not fit, it moves to a new page unless
// the page is empty. Print() then shrinks it to the space left between y_ and Bottom().
void ReportWriter::MeasuredTable(const PrintTable& table) {
    SetFont(kTextPoints);
    TablePen();
    if (y_ + table.Height(p_) > Bottom() && !AtTop()) {
        NewPage();
        SetFont(kTextPoints);
        TablePen();
    }
    const int after = table.Print(p_, M(), Bottom() - y_, W(), y_);
    // An empty table draws nothing and says 0: the text goes on where it was.
    if (after > 0) y_ = after;
}

// A job without a valid printedAt gets the current time. The time and date are right-aligned one
// 10-point line above y_, on the title's line. The data file name is elided in the middle to fit
// the page width.
void ReportWriter::TextPart() {
    SetFont(kTitlePoints);
    TextPen();
    TextAt(M(), M(), Q(name_));
    y_ = M() + DigitHeight();

    SetFont(kTextPoints);
    const QDateTime at = job_.printedAt.isValid() ? job_.printedAt : QDateTime::currentDateTime();
    const QString when = at.toString("hh:mm:ss") + "  " + at.toString("yyyy-MM-dd");
    const QFontMetrics fm = p_.fontMetrics();
    TextAt(M() + W() - fm.horizontalAdvance(when), y_ - DigitHeight(), when);
    if (!ws_.dataFileName.empty())
        TextAt(M(), y_, fm.elidedText("(" + Q(ws_.dataFileName) + ")", Qt::ElideMiddle, W()));
    y_ += DigitHeight();

    if (s_.MethodDetailsCheck) {
        for (const std::string& line : MethodDetailLines(ws_, s_.ExperimentText))
            Line(line);
        y_ += DigitHeight();
        GridTable(AnalytesGrid(ws_), "Analytes", false);
        GridTable(InjectionsGrid(ws_), "Injections", true);
    }
    if (s_.FitResultsCheck) {
        for (int fc : FitCells(ws_))
            MeasuredTable(FitResultsTable(ws_, fc));
        const std::vector<int> percent = PercentBoundCells(ws_);
        if (!percent.empty()) MeasuredTable(PercentBoundTable(ws_, percent));
        for (int fc : OffrateCells(ws_))
            MeasuredTable(OffrateTable(ws_, fc));
        for (int fc : KineticsCells(ws_))
            MeasuredTable(KineticsTable(ws_, fc));
        // The map page is printed only when there are kinetics tables.
        if (!KineticsCells(ws_).empty()) MapPage();
    }
}

// The kinetic map on a page of its own after the Kinetics tables, as wide
// as the page and a little less high.
void ReportWriter::MapPage() {
    // The map is a widget, so without a QApplication it is skipped. The reason is kept for the
    // outcome, and the report goes on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        mapProblem_ = "the kinetic map needs a running QApplication";
        return;
    }
    NewPage();
    KineticMapPlot map;
    // Index 0 is left empty; indices 1 to 4 hold the names of flow cells 1 to 4.
    std::vector<std::string> names(5);
    for (int fc = 1; fc <= 4; ++fc) names[static_cast<size_t>(fc)] = KineticMapFlowCellName(ws_, fc);
    map.SetPoints(KineticMapPoints(ws_), std::move(names));
    unsigned options = plotopt::Printer;
    if (!s_.ColorCheck) options |= plotopt::Monochrome;
    // On the fresh page the map is four fifths of the width high, or less if the page leaves less
    // room: W 3000 gives 2400.
    const int height = std::min(W() * 4 / 5, Bottom() - y_);
    map.Plot(p_, M(), y_, W(), height, options);
    y_ += height;
}

// The default is 2 columns by 3 rows. The flow-cell layout uses one column per flow cell with
// results and two more rows than columns.
void ReportWriter::GraphPart(const std::vector<TPlot*>& plots, bool standardGraph) {
    int columns = 2, rows = 3;
    if (FlowCellLayout(ws_, s_)) {
        columns = ResultFlowCellCount(ws_);
        rows = columns + 2;
    }
    const int count = static_cast<int>(plots.size()) + (standardGraph ? 1 : 0);
    const GraphPlan plan = PlanGraphCells(g_, count, columns, rows);
    unsigned options = plotopt::Printer;
    if (!s_.ColorCheck) options |= plotopt::Monochrome;
    if (!s_.ScaleCheck) options |= plotopt::ShowAll;
    int page = 0;
    // Plan pages count from 0 at the current page. The standard graph takes the first cell, so
    // plot indices are shifted by one after it; a null plot leaves its cell empty.
    for (size_t i = 0; i < plan.cells.size(); ++i) {
        const GraphCell& cell = plan.cells[i];
        while (page < cell.page) {
            NewPage();
            ++page;
        }
        const QRect& r = cell.rect;
        if (standardGraph && i == 0) {
            DrawStandardGraph(p_, ws_, r, canvas_.PixelsPerInch(), s_.ColorCheck);
            continue;
        }
        TPlot* plot = plots[i - (standardGraph ? 1 : 0)];
        if (plot) plot->Plot(p_, r.left(), r.top(), r.width(), r.height(), options);
    }
}

// The experiment text is read back into the run values before anything is written.
ReportOutcome ReportWriter::Run() {
    ReportOutcome out;
    out.started = true;
    ReadBackExperimentText(s_.ExperimentText, ws_.data.temperature, ws_.data.flowRate);
    const bool textPart = s_.MethodDetailsCheck || s_.FitResultsCheck;

    // The plots: the window's, or made here from the result groups; time
    // plots first, then concentration plots, each in plot order.
    std::unique_ptr<ResultPlotSet> own;
    std::vector<TPlot*> plots;
    if (s_.PrintGraphCheck) {
        plots = job_.resultPlots;
        if (plots.empty() && !ws_.resultGroups.empty()) {
            if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
                own = std::make_unique<ResultPlotSet>(ws_);
                plots = own->Plots();
            } else {
                out.problem = "the result plots need a running QApplication";
            }
        }
        // The kinetic map has its page after the Kinetics tables.
        plots.erase(std::remove_if(plots.begin(), plots.end(),
                                   [](TPlot* p) { return qobject_cast<KineticMapPlot*>(p) != nullptr; }),
                    plots.end());
        // stable_partition keeps each group in its order. Null pointers fail the test, so they go
        // to the back with the concentration plots.
        std::stable_partition(plots.begin(), plots.end(),
                              [](const TPlot* p) { return p && !p->GetKdPlot(); });
        if (FlowCellLayout(ws_, s_) && ResultFlowCellCount(ws_) == 0) plots.clear();
    }
    const bool standardGraph = s_.DMSOGraphCheck && ws_.settings.DmsoOn();
    // A standard curve asked for alone is printed too; the graph part is
    // left out when it has nothing to draw, rather than ending the job on
    // an empty page.
    const bool graphPart = !plots.empty() || standardGraph;

    // The break between the parts is made here instead of through NewPage(), because the footer
    // was just drawn and NewPage() would draw it again.
    if (textPart) {
        TextPart();
        Footer();
        if (graphPart) {
            if (!canvas_.NewPage()) pageRefused_ = true;
            ++page_;
            y_ = M();
        }
    }
    if (graphPart) {
        GraphPart(plots, standardGraph);
        Footer();
    }
    // A refused page outweighs any other problem; a problem with the result plots outweighs one
    // with the map.
    out.pages = page_;
    out.ok = !pageRefused_;
    if (pageRefused_) out.problem = "the printer refused a new page";
    else if (out.problem.empty()) out.problem = mapProblem_;
    return out;
}

} // namespace

// The margin is half an inch on each side. At 300 pixels per inch, a page 2480 wide gives margin
// 150 and width 2180, or 1744 at 80 percent. The margin does not shrink, so the smaller area keeps
// the same top-left corner.
PageGeometry ReportGeometry(int pageWidth, int pageHeight, int pixelsPerInch, bool eightyPercent) {
    PageGeometry g;
    g.margin = pixelsPerInch / 2;
    g.width = pageWidth - 2 * g.margin;
    g.height = pageHeight - 2 * g.margin;
    if (eightyPercent) {
        g.width = g.width * 80 / 100;
        g.height = g.height * 80 / 100;
    }
    return g;
}

// Cells are filled row by row. A page breaks only at the start of a row that would run past
// Bottom(), and never on an empty page. Each rectangle is 5/6 of its cell's height, leaving a gap
// below: a height of 3000 in 3 rows gives cells 1000 high with rectangles 833 high. Input of zero
// or less, or cells with no size, give an empty plan.
GraphPlan PlanGraphCells(const PageGeometry& g, int count, int columns, int rows) {
    GraphPlan plan;
    if (columns <= 0 || rows <= 0 || count <= 0) return plan;
    plan.columns = columns;
    plan.cellWidth = g.width / columns;
    plan.cellHeight = g.height / rows;
    if (plan.cellWidth <= 0 || plan.cellHeight <= 0) return plan;
    int page = 0, column = 0, y = g.margin;
    for (int i = 0; i < count; ++i) {
        if (column == 0 && y + plan.cellHeight > g.Bottom() && y > g.margin) {
            ++page;
            y = g.margin;
        }
        GraphCell cell;
        cell.page = page;
        cell.rect =
            QRect(g.margin + column * plan.cellWidth, y, plan.cellWidth, plan.cellHeight * 5 / 6);
        plan.cells.push_back(cell);
        if (++column == columns) {
            column = 0;
            y += plan.cellHeight;
        }
    }
    return plan;
}

// Counts the distinct flow cells 1 to 4 among result curves that have points. A curve whose source
// index falls outside the raw data is skipped; slot 0 is never counted.
int ResultFlowCellCount(const Workspace& ws) {
    const CurveSet* set = ws.data.Stage(StageResult);
    if (!set) return 0;
    bool cells[5] = {};
    for (int c = 0; c < set->Count(); ++c) {
        if (set->Points(c) <= 0) continue;
        const int src = set->Source(c);
        if (src < 0 || static_cast<size_t>(src) >= ws.data.raw.flowCell.size()) continue;
        const int fc = ws.data.raw.flowCell[static_cast<size_t>(src)];
        if (fc >= 1 && fc <= 4) cells[fc] = true;
    }
    return static_cast<int>(std::count(cells + 1, cells + 5, true));
}

bool FlowCellLayout(const Workspace& ws, const ReportSettings& settings) {
    return ws.showByLigand && ws.showByAnalyte && ws.labels.channelIndex == 0 &&
           ws.analyteIndex == 0 && !settings.DMSOGraphCheck;
}

ReportOutcome PrintReport(ReportCanvas& canvas, Workspace& ws, const ReportSettings& settings,
                          const ReportJob& job) {
    ReportWriter writer(canvas, ws, settings, job);
    return writer.Run();
}

// The read-back happens even when the job cannot start; Run() does it again for a started job.
ReportOutcome PrintReport(QPagedPaintDevice& device, Workspace& ws, const ReportSettings& settings,
                          const ReportJob& job) {
    // The experiment text is the user's run values even when the printer
    // then refuses the job: the next report shows them again.
    ReadBackExperimentText(settings.ExperimentText, ws.data.temperature, ws.data.flowRate);
    PagedDeviceCanvas canvas(device);
    if (!canvas.IsActive()) {
        ReportOutcome out;
        out.problem = "the print job could not be started";
        return out;
    }
    ReportOutcome out = PrintReport(canvas, ws, settings, job);
    // A failed finish is reported only when the job had not already failed, so the first problem
    // is kept.
    if (!canvas.Finish() && out.ok) {
        out.ok = false;
        out.problem = "the print job could not be finished";
    }
    return out;
}

} // namespace corvella
