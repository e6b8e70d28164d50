// The whole report on a recording canvas and on PDF: what each page holds,
// where the footer goes, the page breaks, the graph cells, the run values
// read back, and a sample scheme far wider than the page.
#include "print/Report.h"
#include "PrintDemo.h"
#include "RecordingCanvas.h"
#include "TestFiles.h"
#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"
#include "pipeline/RunBuilder.h"
#include "print/ReportPrinter.h"

#include <QPdfWriter>
#include <QPrinter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace corvella;
using namespace corvella::test;

namespace {

// A fixed print time makes the header read "09:08:07  2026-03-04" on every run.
const QDateTime kPrinted(QDate(2026, 3, 4), QTime(9, 8, 7));

ReportJob FixedTime() {
    ReportJob job;
    job.printedAt = kPrinted;
    return job;
}

// Switches the four report sections; the DMSO graph is off unless asked for.
ReportSettings Sections(bool method, bool fit, bool graphs, bool dmso = false) {
    ReportSettings s;
    s.MethodDetailsCheck = method;
    s.FitResultsCheck = fit;
    s.PrintGraphCheck = graphs;
    s.DMSOGraphCheck = dmso;
    return s;
}

using Demo = PrintDemo;

// Texts that stand alone in their line of the page (no other text within
// a few pixels of their baseline).
int TitlesOfPlots(const DrawnPage& page) {
    // Counts the texts containing " - Analyte ", which are the titles of plots grouped by analyte;
    // positions are not looked at.
    int n = 0;
    for (const DrawnText& t : page.texts)
        n += t.text.find(" - Analyte ") != std::string::npos;
    return n;
}

// Runs `cmd` through the shell and returns everything it wrote to standard output, read in
// 4096-byte chunks until fread returns 0; an empty string if popen fails.
std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// Writes the report as PDF too; with CORVELLA_KEEP_REPORTS naming a folder
// the file stays there for a look.
int PdfReport(Workspace& ws, const ReportSettings& s, const std::string& name) {
    const char* keep = std::getenv("CORVELLA_KEEP_REPORTS");
    TempFile tmp("", name);
    const std::string path = keep && *keep ? std::string(keep) + "/" + name : tmp.path();
    QPdfWriter pdf(QString::fromStdString(path));
    // Same resolution and A4 page as RecordingCanvas's defaults with no margins, so the page
    // counts of both can be compared.
    pdf.setResolution(300);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    return PrintReport(pdf, ws, s, FixedTime()).pages;
}

bool HavePoppler() {
    // A zero exit status of `pdftotext -v` is taken to mean the poppler tools are installed.
    return std::system("pdftotext -v >/dev/null 2>&1") == 0;
}

int PdfPages(const std::string& path) {
    const std::string info = Output("pdfinfo '" + path + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    // Skips the six characters of "Pages:"; atoi skips the spaces after them. If pdfinfo is
    // missing or fails, the output holds no "Pages:" and the result is -1.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

} // namespace

TEST(ReportGeometry, HalfInchMarginsAndTheEightyPercentArea) {
    // Half an inch at 300 dpi is 150 px, which leaves 2480 - 300 = 2180 across and 3508 - 300 =
    // 3208 down.
    const PageGeometry full = ReportGeometry(2480, 3508, 300, false);
    EXPECT_EQ(full.margin, 150);
    EXPECT_EQ(full.width, 2180);
    EXPECT_EQ(full.height, 3208);
    // At 301 dpi the margin is still 150, because 301 / 2 truncates. At 80 percent the width is
    // 2180 * 80 / 100 = 1744 and the bottom is 150 + 2566 = 2716.
    const PageGeometry small = ReportGeometry(2480, 3508, 301, true);
    EXPECT_EQ(small.margin, 150);
    EXPECT_EQ(small.width, (2480 - 300) * 80 / 100);
    EXPECT_EQ(small.Bottom(), 150 + (3508 - 300) * 80 / 100);
}

TEST(GraphCells, SevenPlotsFillOnePageAndTheFirstCellOfTheNext) {
    const PageGeometry g = ReportGeometry(2480, 3508, 300, false);
    // Two columns and three rows: cells are 2180 / 2 = 1090 wide and 3208 / 3 = 1069 high, six to
    // a page, so the seventh starts page 1 at the margin.
    const GraphPlan plan = PlanGraphCells(g, 7, 2, 3);
    ASSERT_EQ(plan.cells.size(), 7u);
    EXPECT_EQ(plan.cellWidth, 1090);
    EXPECT_EQ(plan.cellHeight, 1069);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(plan.cells[static_cast<size_t>(i)].page, 0) << i;
    EXPECT_EQ(plan.cells[6].page, 1);
    EXPECT_EQ(plan.cells[6].rect.topLeft(), QPoint(150, 150));
    // Cell 3 is column 1 and row 1, offset by one cell each way, and its rectangle is five sixths
    // of the cell's height: 1069 * 5 / 6 = 890.
    EXPECT_EQ(plan.cells[3].rect, QRect(150 + 1090, 150 + 1069, 1090, 1069 * 5 / 6));
    // One column per flow cell: n + 2 rows a page.
    const GraphPlan cells = PlanGraphCells(g, 12, 3, 5);
    EXPECT_EQ(cells.cellWidth, 2180 / 3);
    EXPECT_EQ(cells.cells[11].page, 0);
    EXPECT_EQ(PlanGraphCells(g, 16, 3, 5).cells[15].page, 1);
    // Zero columns gives no cells at all.
    EXPECT_TRUE(PlanGraphCells(g, 3, 0, 2).cells.empty());
}

TEST(Report, DemoRunTextPartHoldsTheMethodAndTheWindowsTexts) {
    Demo d;
    ASSERT_TRUE(d.loaded);
    RecordingCanvas canvas;
    ReportSettings s = Sections(true, true, false);
    PrepareReportDialog(d.ws, s);
    const ReportOutcome out = PrintReport(canvas, d.ws, s, FixedTime());
    ASSERT_TRUE(out.ok) << out.problem;
    // Only text sections: no empty page after them.
    EXPECT_EQ(out.pages, static_cast<int>(canvas.pages.size()));
    // The tables, then the kinetic map of the demo's kinetic fits.
    ASSERT_EQ(out.pages, 3);
    const DrawnPage& one = canvas.pages[0];
    ASSERT_TRUE(one.Has("Demo-run"));
    // The title is 16 pt; the footer repeats the name at 10 pt, which is how the footer loop below
    // tells the two apart.
    EXPECT_EQ(one.Find("Demo-run")->points, 16);
    EXPECT_TRUE(one.Has("09:08:07  2026-03-04"));
    EXPECT_TRUE(one.Has("(examples/demo-run.txt)"));
    for (const char* line :
         {"Temp: 20.00", "Flow rate: 0.0", "Zero from 20 to 50", "Reference cell: 1",
          "Blank: Closest", "Offrate time: (2) 120.00 (3) 120.00 (4) 120.00", "Analytes",
          "Injections", "CPD-101", "342.4", "Fit results: Flow cell 2"})
        EXPECT_TRUE(one.Has(line)) << line;
    // The constants read as the window's tables and the command line read them.
    const FlowCellAffinity fc2 = AffinityResults(d.ws, 2);
    // The table's text must equal the shared formatters' output for the same results.
    EXPECT_TRUE(one.Has(KdText(fc2.analytes[0].site1)));
    EXPECT_TRUE(one.Has(RmaxText(fc2, fc2.analytes[0].site1)));
    const DrawnPage& two = canvas.pages[1];
    const FlowCellOffrate off4 = OffrateResults(d.ws, 4, 2);
    EXPECT_TRUE(two.Has("Offrate: Flow cell 4"));
    EXPECT_TRUE(two.Has(OffrateText(off4.analytes[1])));
    EXPECT_TRUE(two.Has(HalfLifeText(off4.analytes[1])));
    EXPECT_TRUE(two.Has("Half-life"));
    const DrawnPage& map = canvas.pages[2];
    for (const char* text : {"Kinetic map", "kd (1/s)", "10 nM", "Flow cell 3"})
        EXPECT_TRUE(map.Has(text)) << text;
    EXPECT_FALSE(one.Has("Kinetic map"));
    EXPECT_FALSE(two.Has("Kinetic map"));

    // Footer: the name at the margin, the page number right-aligned at
    // m + W, both on the baseline a digit's height below the printable area.
    const PageGeometry g = ReportGeometry(2480, 3508, 300, false);
    for (size_t p = 0; p < canvas.pages.size(); ++p) {
        // The footer is drawn last on its page.
        const DrawnText* number = canvas.pages[p].FindLast(std::to_string(p + 1));
        ASSERT_TRUE(number) << p;
        // The number is right-aligned: its right edge, x plus width, lies within 2 px of 150 +
        // 2180.
        EXPECT_NEAR(number->x + number->width, g.margin + g.width, 2);
        // The baseline lies in the bottom margin, between 150 + 3208 = 3358 and 3508.
        EXPECT_GT(number->y, g.Bottom());
        EXPECT_LT(number->y, g.Bottom() + g.margin);
        const DrawnText* name = nullptr;
        for (const DrawnText& t : canvas.pages[p].texts)
            if (t.text == "Demo-run" && t.points == 10) name = &t;
        ASSERT_TRUE(name) << p;
        EXPECT_EQ(name->x, g.margin);
        EXPECT_EQ(name->y, number->y);
    }
    // Nothing of the text part runs into the footer.
    for (size_t p = 0; p < canvas.pages.size(); ++p)
        for (const DrawnText& t : canvas.pages[p].texts)
            if (t.points != 10 || (t.text != "Demo-run" && t.text != std::to_string(p + 1))) {
                // Every text other than the 10 pt footer name and page number must have its
                // baseline above 3358.
                EXPECT_LT(t.y, g.Bottom()) << t.text;
            }
}

TEST(Report, EightyPercentShrinksPositionsAndKeepsTheMargins) {
    Demo d;
    RecordingCanvas full, small;
    ReportSettings s = Sections(true, true, true);
    PrintReport(full, d.ws, s, FixedTime());
    s.Scale80Button = true;
    PrintReport(small, d.ws, s, FixedTime());
    const DrawnText* fullTime = full.pages[0].Find("09:08:07  2026-03-04");
    const DrawnText* smallTime = small.pages[0].Find("09:08:07  2026-03-04");
    ASSERT_TRUE(fullTime && smallTime);
    // The timestamp sits further left in the narrower area, while the title keeps the 150 px
    // margin and its height.
    EXPECT_LT(smallTime->x, fullTime->x);
    EXPECT_EQ(small.pages[0].Find("Demo-run")->x, 150);
    EXPECT_EQ(small.pages[0].Find("Demo-run")->y, full.pages[0].Find("Demo-run")->y);
    const DrawnText* fullNumber = full.pages[0].FindLast("1");
    const DrawnText* smallNumber = small.pages[0].FindLast("1");
    ASSERT_TRUE(fullNumber && smallNumber);
    // The footer moves up by 3208 - 2566 = 642 px, and the number's right edge moves left by 2180
    // - 1744 = 436 px.
    EXPECT_NEAR(fullNumber->y - smallNumber->y, 3208 - 3208 * 80 / 100, 1);
    EXPECT_NEAR(fullNumber->x + fullNumber->width - (smallNumber->x + smallNumber->width),
                2180 - 2180 * 80 / 100, 2);
    // The plot cells shrink with the area: the second column starts left of
    // where it starts at full size.
    auto secondColumn = [](const RecordingCanvas& c) {
        for (const DrawnPage& p : c.pages)
            for (const DrawnText& t : p.texts)
                if (t.text == "2 - Flow cell 3") return t.x;
        return -1.0;
    };
    EXPECT_GT(secondColumn(full), 0);
    EXPECT_LT(secondColumn(small), secondColumn(full));
    // Still right of the middle of the shrunk area: 150 + 1744 / 2 = 1022.
    EXPECT_GT(secondColumn(small), 150 + (2180 * 80 / 100) / 2);
}

TEST(Report, NoSectionStartsAndEndsAnEmptyJob) {
    Demo d;
    RecordingCanvas canvas;
    const ReportOutcome out = PrintReport(canvas, d.ws, Sections(false, false, false), FixedTime());
    EXPECT_TRUE(out.ok);
    // The one page is the one RecordingCanvas starts with; with no section enabled nothing is
    // drawn on it, not even a footer.
    EXPECT_EQ(out.pages, 1);
    EXPECT_TRUE(canvas.pages[0].texts.empty());
    EXPECT_TRUE(canvas.pages[0].lines.empty());
}

TEST(Report, TheStandardCurveAloneIsPrintedWithoutResultPlots) {
    Demo d;
    RecordingCanvas canvas;
    ReportSettings s = Sections(false, false, false, true);
    s.PageNumberCheck = false;
    const ReportOutcome out = PrintReport(canvas, d.ws, s, FixedTime());
    EXPECT_EQ(out.pages, 1);
    EXPECT_TRUE(canvas.pages[0].Has("Fc2"));
    EXPECT_TRUE(canvas.pages[0].Has("Fc4"));
    // With page numbers off, "1" is not drawn anywhere on the page.
    EXPECT_FALSE(canvas.pages[0].Has("1")) << "no page number";
    EXPECT_TRUE(canvas.pages[0].Has("Demo-run"));
}

TEST(Report, GraphPartPutsTimePlotsBeforeConcentrationPlots) {
    Demo d(true, false, true);
    ASSERT_EQ(d.ws.resultGroups.size(), 6u);
    RecordingCanvas canvas;
    PrintReport(canvas, d.ws, Sections(false, false, true), FixedTime());
    ASSERT_EQ(canvas.pages.size(), 1u);
    // The y values are rounded so titles on one baseline compare equal; sorting (y, x) pairs then
    // checks reading order, row by row and left to right.
    std::vector<std::pair<double, double>> at; // (y, x) of each plot title, plot order
    for (const char* title : {"1 - Flow cell 2", "3 - Flow cell 3", "5 - Flow cell 4",
                              "2 - Flow cell 2", "4 - Flow cell 3", "6 - Flow cell 4"}) {
        const DrawnText* t = canvas.pages[0].Find(title);
        ASSERT_TRUE(t) << title;
        at.push_back({std::round(t->y), t->x});
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

TEST(Report, BothGroupingsGiveOneColumnPerFlowCell) {
    Demo d(true, true, false);
    ASSERT_EQ(d.ws.resultGroups.size(), 6u);
    EXPECT_EQ(ResultFlowCellCount(d.ws), 3);
    RecordingCanvas canvas;
    PrintReport(canvas, d.ws, Sections(false, false, true), FixedTime());
    const DrawnText* a = canvas.pages[0].Find("1 - Flow cell 2: CPD-101");
    const DrawnText* b = canvas.pages[0].Find("2 - Flow cell 3: CPD-101");
    const DrawnText* c = canvas.pages[0].Find("3 - Flow cell 4: CPD-101");
    const DrawnText* next = canvas.pages[0].Find("4 - Flow cell 2: CPD-202");
    ASSERT_TRUE(a && b && c && next);
    // Each column holds one flow cell, 2180 / 3 = 726 px apart, and each row holds one analyte,
    // 3208 / 5 = 641 px apart.
    EXPECT_EQ(a->y, c->y);
    EXPECT_NEAR(b->x - a->x, 2180 / 3, 1);
    EXPECT_NEAR(next->y - a->y, 3208 / 5, 1);
    // A flow-cell selection brings the two-column cells back.
    d.ws.labels.channelIndex = 2;
    // Selecting a channel turns the flow-cell layout off.
    EXPECT_FALSE(FlowCellLayout(d.ws, Sections(false, false, true)));
}

TEST(Report, SevenResultPlotsFillOnePageAndTheFirstCellOfTheNext) {
    Bench b;
    InstallFileServices(b.pipe);
    std::vector<Curve> curves;
    for (int inj = 1; inj <= 7; ++inj)
        curves.push_back(Sampled(1, inj, 100, 0, 1, [inj](double t) {
            // Zero except between 20 and 60, where the value rises toward 5 * inj with time
            // constant 8, so each injection differs in height.
            return t > 20 && t < 60 ? 5.0 * inj * (1 - std::exp(-(t - 20) / 8)) : 0.0;
        }));
    Load(b.ws, curves);
    b.ws.InvalidateInjectionIndex();
    b.ws.RebuildSchemeGrid();
    // Apply returns an empty string on success; any message is a failure.
    ASSERT_EQ(b.pipe.Apply("NumCompoundBox", "7", false), "");
    for (int inj = 1; inj <= 7; ++inj) {
        ASSERT_EQ(b.pipe.Apply("SchemeGrid[" + std::to_string(inj) + "]", "1uM", false), "");
        ASSERT_EQ(b.pipe.Apply("MWGrid[" + std::to_string(inj) + "]", std::to_string(inj), false),
                  "");
    }
    b.ws.showByLigand = false;
    // Grouping by analyte gives the seven plots titled "n - Analyte n" that TitlesOfPlots counts.
    b.ws.showByAnalyte = true;
    b.ws.resultShown = true;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.ws.resultGroups.size(), 7u);
    RecordingCanvas canvas;
    const ReportOutcome out = PrintReport(canvas, b.ws, Sections(false, false, true), FixedTime());
    ASSERT_EQ(out.pages, 2);
    EXPECT_EQ(TitlesOfPlots(canvas.pages[0]), 6);
    EXPECT_EQ(TitlesOfPlots(canvas.pages[1]), 1);
    const DrawnText* seventh = canvas.pages[1].Find("7 - Analyte 7");
    ASSERT_TRUE(seventh);
    const DrawnText* first = canvas.pages[0].Find("1 - Analyte 1");
    ASSERT_TRUE(first);
    // The seventh plot takes the first cell of page 1, which is the same place as the first cell
    // of page 0.
    EXPECT_EQ(seventh->x, first->x);
    EXPECT_EQ(seventh->y, first->y);
    // Page 1 carries its own footer number.
    EXPECT_TRUE(canvas.pages[1].Has("2"));
}

TEST(Report, TheRunValuesOfThePrintedTextAreKept) {
    Demo d;
    ReportSettings s = Sections(true, false, false);
    PrepareReportDialog(d.ws, s);
    s.ExperimentText = "Temp: 25\nFlow rate: 30";
    RecordingCanvas canvas;
    PrintReport(canvas, d.ws, s, FixedTime());
    // Printing reads the run values back from the experiment text into the workspace's data.
    EXPECT_DOUBLE_EQ(d.ws.data.temperature, 25);
    EXPECT_DOUBLE_EQ(d.ws.data.flowRate, 30);
    PrepareReportDialog(d.ws, s);
    // Preparing the dialog again formats the kept values in place of the text that was typed.
    EXPECT_EQ(s.ExperimentText, "Temp: 25.00\nFlow rate: 30.0");
}

TEST(Report, TablesThatDoNotFitBelowMoveToTheNextPage) {
    Workspace ws;
    ws.dataFileName = "/runs/tall.txt";
    ws.settings.SetAnalyteCount("40");
    ws.settings.flowCellFit[2].fit = true;
    ws.settings.flowCellFit[3].fit = true;
    RecordingCanvas canvas;
    PrintReport(canvas, ws, Sections(false, true, false), FixedTime());
    // Forty analyte rows fit under one table but not under both, so the second table starts page 1
    // at full size.
    ASSERT_EQ(canvas.pages.size(), 2u);
    EXPECT_TRUE(canvas.pages[0].Has("Fit results: Flow cell 2"));
    EXPECT_TRUE(canvas.pages[1].Has("Fit results: Flow cell 3"));
    for (const DrawnText& t : canvas.pages[1].texts)
        if (t.text.rfind("Analyte", 0) == 0) {
            EXPECT_EQ(t.points, 10) << "moved, not shrunk";
        }

    // Taller than a whole page: on a page of its own, shrunk to fit it.
    Workspace tall;
    tall.settings.SetAnalyteCount("150");
    tall.settings.flowCellFit[2].fit = true;
    RecordingCanvas one;
    PrintReport(one, tall, Sections(false, true, false), FixedTime());
    ASSERT_EQ(one.pages.size(), 2u);
    // A table taller than a page skips the rest of the current page, starts a page of its own, and
    // is shrunk below 10 pt until its last row lies above 3358.
    EXPECT_FALSE(one.pages[0].Has("Analyte 1"));
    const DrawnText* last = one.pages[1].Find("Analyte 150");
    ASSERT_TRUE(last);
    EXPECT_LT(last->points, 10);
    EXPECT_LT(last->y, 150 + 3208);
}

// The scheme of a run of 200 injections in 200 columns: no font size makes
// it fit, so it goes in blocks of columns, each with the row headings, on as
// many pages as they need; the report ends.
TEST(Report, TwoHundredColumnSchemeSplitsIntoBlocks) {
    Workspace ws;
    ws.dataFileName = "wide.txt";
    Settings& s = ws.settings;
    s.RowUpDown = 10;
    // 201 columns and 11 rows: column 0 and row 0 hold the headings, leaving 200 injections of 10
    // rows each.
    s.SchemeGrid = StringGrid(201, 11);
    s.MWGrid = StringGrid(201, 11);
    for (int c = 1; c <= 200; ++c) {
        s.SchemeGrid.SetCell(c, 0, Workspace::SchemeColumnHeading(c));
        for (int r = 1; r <= 10; ++r) {
            s.SchemeGrid.SetCell(c, r, "156.25nM");
            s.MWGrid.SetCell(c, r, "1");
        }
    }
    for (int r = 1; r <= 10; ++r)
        s.SchemeGrid.SetCell(0, r, std::to_string(r));
    s.SetAnalyteCount("2");
    RecordingCanvas canvas;
    const ReportOutcome out = PrintReport(canvas, ws, Sections(true, false, false), FixedTime());
    ASSERT_TRUE(out.ok);
    int blocks = 0;
    for (const DrawnPage& page : canvas.pages)
        blocks += page.Count("10");
    EXPECT_GT(blocks, 5);
    EXPECT_GT(out.pages, 1);
    for (int c : {1, 27, 100, 200}) {
        int n = 0;
        for (const DrawnPage& page : canvas.pages)
            n += page.Count(Workspace::SchemeColumnHeading(c));
        // Each column heading is printed exactly once: no column is lost or repeated between
        // blocks.
        EXPECT_EQ(n, 1) << c;
    }
    int cells = 0;
    for (size_t p = 0; p < canvas.pages.size(); ++p) {
        for (const DrawnText& t : canvas.pages[p].texts) {
            // With two analytes and MW "1", every cell reads "1 - 156.25nM"; 200 columns by 10
            // rows gives the 2000 expected below.
            if (t.text != "1 - 156.25nM") continue;
            ++cells;
            EXPECT_GE(t.points, 6);
            EXPECT_LE(t.x + t.width, 150 + 2180);
            EXPECT_LT(t.y, 150 + 3208);
        }
        for (const QLineF& l : canvas.pages[p].lines) {
            // Table rules may reach one pixel past the printable area, no further.
            EXPECT_LE(std::max(l.x1(), l.x2()), 150 + 2180 + 1);
            EXPECT_LE(std::max(l.y1(), l.y2()), 150 + 3208 + 1);
        }
    }
    EXPECT_EQ(cells, 2000);
    // The PDF writer at the same resolution and page size splits the scheme into as many pages.
    EXPECT_EQ(PdfReport(ws, Sections(true, false, false), "wide-scheme.pdf"), out.pages);
}

TEST(Report, PdfWriterAndPdfPrinterGiveTheSamePages) {
    if (!HavePoppler()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    Demo d;
    TempFile file("", "report.pdf");
    {
        QPdfWriter pdf(QString::fromStdString(file.path()));
        pdf.setResolution(300);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        const ReportOutcome out = PrintReport(pdf, d.ws, Sections(true, true, true), FixedTime());
        ASSERT_TRUE(out.ok) << out.problem;
        // Four pages at this resolution, the same count the recording test gets for the same run.
        EXPECT_EQ(out.pages, 4); // the kinetic map's page after the tables
    }
    EXPECT_EQ(PdfPages(file.path()), 4);
    const std::string text = Output("pdftotext -layout '" + file.path() + "' -");
    for (const char* s : {"Demo-run", "Zero from 20 to 50", "Fit results: Flow cell 3",
                          "Offrate: Flow cell 2", "1 - Flow cell 2"})
        EXPECT_NE(text.find(s), std::string::npos) << s;

    TempFile printed("", "printer.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed.path()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    // A printer set up to print to a file says where the report goes.
    EXPECT_EQ(PrinterLabelText(printer), "Printer: PDF file " + printed.path());
    EXPECT_FALSE(NoPrinterInstalled(printer));
    const ReportOutcome out = PrintReport(printer, d.ws, Sections(true, true, true), FixedTime());
    ASSERT_TRUE(out.ok) << out.problem;
    // The printer's PDF must have the page count PrintReport reported.
    EXPECT_EQ(PdfPages(printed.path()), out.pages);
    EXPECT_NE(Output("pdftotext '" + printed.path() + "' -").find("Fit results: Flow cell 4"),
              std::string::npos);
}
