// The kinetics in the printed report: a "Kinetics" table per flow cell
// after the off-rate tables, the steady-state mark in the fit results and
// the injection starts in the method details.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PrintDemo.h"
#include "RecordingCanvas.h"
#include "TestFiles.h"
#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"
#include "pipeline/RunBuilder.h"
#include "print/Report.h"
#include "print/ReportContent.h"

using namespace corvella;
using namespace corvella::test;

namespace {

// The demo run processed by its method, with kinetics on the flow cells
// given and off on the others (the demo's method fits them on 2-4).
struct Demo : PrintDemo {
    explicit Demo(std::initializer_list<int> kinetics)
        : PrintDemo(true, false, false, [on = std::vector<int>(kinetics)](Pipeline& pipe) {
              for (int fc = 2; fc <= 4; ++fc) {
                  const bool kin = std::find(on.begin(), on.end(), fc) != on.end();
                  EXPECT_EQ(pipe.Apply("OffFcTab", std::to_string(fc), true), "");
                  EXPECT_EQ(pipe.Apply("KinCheck", kin ? "1" : "0", true), "");
              }
          }) {}
};

void Print(RecordingCanvas& canvas, Workspace& ws) {
    ReportSettings s;
    s.MethodDetailsCheck = s.FitResultsCheck = true;
    PrepareReportDialog(ws, s);
    ReportJob job;
    job.printedAt = QDateTime(QDate(2026, 3, 4), QTime(9, 8, 7));
    EXPECT_TRUE(PrintReport(canvas, ws, s, job).ok);
}

// Page and height of a text, for order on paper.
std::pair<size_t, double> Where(const RecordingCanvas& c, const std::string& text) {
    for (size_t p = 0; p < c.pages.size(); ++p)
        if (const DrawnText* t = c.pages[p].Find(text)) return {p, t->y};
    return {c.pages.size(), 0};
}

bool Printed(const RecordingCanvas& c, const std::string& text) {
    return Where(c, text).first < c.pages.size();
}

} // namespace

TEST(KineticsReport, TablesFollowTheOffrateTablesWithTheWindowsTexts) {
    Demo d({3, 4});
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(KineticsCells(d.ws), (std::vector<int>{3, 4}));
    const PrintTable t = KineticsTable(d.ws, 3);
    EXPECT_EQ(t.Title(), "Kinetics: Flow cell 3");
    ASSERT_EQ(t.ColumnCount(), 8);
    EXPECT_EQ(t.Cell(1, 0), "ka");
    EXPECT_EQ(t.Cell(5, 0), "Half-life");
    EXPECT_EQ(t.Cell(6, 0), "Residual SD (RU)");
    EXPECT_EQ(t.Cell(7, 0), "Quality");
    ASSERT_EQ(t.RowCount(), 3);
    const FlowCellKinetics k3 = KineticsResults(d.ws, 3);
    ASSERT_TRUE(k3.analytes[0].Fitted());
    EXPECT_EQ(t.Cell(0, 1), "CPD-101");
    EXPECT_EQ(t.Cell(1, 1), KineticCellText(k3.analytes[0], ResultColumn::Ka));
    EXPECT_EQ(t.Cell(3, 2), KineticCellText(k3.analytes[1], ResultColumn::KineticKD));
    EXPECT_EQ(t.Cell(6, 1), KineticCellText(k3.analytes[0], ResultColumn::ResidualSD));
    // "ok" or the fit's flags, as the window's column has them.
    EXPECT_EQ(t.Cell(7, 1), k3.analytes[0].record.quality.Summary());
    EXPECT_EQ(t.Cell(7, 1), KineticCellText(k3.analytes[0], ResultColumn::KineticQuality));

    RecordingCanvas c;
    Print(c, d.ws);
    EXPECT_TRUE(Printed(c, "Kinetics injection start: (3) 0.00 (4) 0.00"));
    // A titration's flow cell prints its injections instead.
    d.ws.settings.flowCellFit[4].sck = true;
    d.ws.settings.flowCellFit[4].sckStarts = "0 180 360";
    d.ws.settings.flowCellFit[4].sckContact = "120";
    RecordingCanvas titration;
    Print(titration, d.ws);
    EXPECT_TRUE(Printed(titration, "Kinetics injection start: (3) 0.00"));
    EXPECT_TRUE(Printed(titration, "Single cycle (4): injections at 0 180 360, 120 s each, "
                                   "concentrations from the scheme"));
    d.ws.settings.flowCellFit[4].sck = false;
    for (const char* title : {"Kinetics: Flow cell 3", "Kinetics: Flow cell 4"}) {
        ASSERT_TRUE(Printed(c, title)) << title;
        EXPECT_GT(Where(c, title), Where(c, "Offrate: Flow cell 4")) << title;
    }
    EXPECT_GT(Where(c, "Kinetics: Flow cell 4"), Where(c, "Kinetics: Flow cell 3"));
    EXPECT_TRUE(Printed(c, t.Cell(1, 1)));
    EXPECT_TRUE(
        Printed(c, KineticCellText(KineticsResults(d.ws, 4).analytes[1], ResultColumn::KdRate)));
    EXPECT_FALSE(Printed(c, "Kinetics: Flow cell 2"));

    // The fit results of flow cell 3 carry the mark the Fit page shows
    // (CPD-101's weakest injection is well short of equilibrium there).
    const PrintTable fit3 = FitResultsTable(d.ws, 3);
    const int last = fit3.ColumnCount() - 1;
    ASSERT_GE(last, 3);
    EXPECT_EQ(fit3.Cell(last, 0), "Steady state");
    EXPECT_EQ(fit3.Cell(last, 1), "not at steady state");
    EXPECT_TRUE(Printed(c, "not at steady state"));
    EXPECT_EQ(FitResultsTable(d.ws, 2).ColumnCount(), 3);
}

TEST(KineticsReport, WithoutKinCheckTheReportIsAsBefore) {
    Demo d({});
    ASSERT_TRUE(d.loaded);
    EXPECT_TRUE(KineticsCells(d.ws).empty());
    RecordingCanvas c;
    Print(c, d.ws);
    for (const DrawnPage& page : c.pages)
        for (const DrawnText& t : page.texts) {
            EXPECT_EQ(t.text.find("Kinetics"), std::string::npos) << t.text;
            EXPECT_EQ(t.text.find("steady state"), std::string::npos) << t.text;
        }
    for (int fc = 2; fc <= 4; ++fc)
        EXPECT_EQ(FitResultsTable(d.ws, fc).Cell(1, 0), "KD");
}

// Another model's table: named in the title, its parameters as the table
// of models names them, KD2 and the second half-life for a second site.
TEST(KineticsReport, AnotherModelsTableHasItsColumns) {
    Workspace ws;
    ws.settings.CompoundUpDown = 1;
    ws.settings.CompoundGrid.SetCell(1, 1, "CPD-7");
    ws.settings.LigandGrid.SetCell(1, 2, "Chip A");
    ws.settings.flowCellFit[2].kinFit = true;
    ws.settings.flowCellFit[2].kinModel = static_cast<int>(KineticModelId::HeterogeneousLigand);
    KineticRecord r;
    r.analyte = 1;
    r.window = {0, 120};
    r.curves.resize(1);
    r.fit.model = KineticModelId::HeterogeneousLigand;
    r.fit.fitted = true;
    r.fit.value = {2e5, 1e-2, 30, 5e4, 1e-3, 12};
    r.fit.error = {2e3, 1e-4, 0.5, 1e3, 2e-5, 0.4};
    r.fit.KD = 5e-8;
    r.fit.KDError = 1e-9;
    r.fit.KD2 = 2e-8;
    r.fit.KD2Error = 1e-9;
    r.fit.curves.resize(1);
    ws.kinetics[2].push_back(r);
    const PrintTable t = KineticsTable(ws, 2);
    EXPECT_EQ(t.Title(), "Kinetics: Chip A (heterogeneous ligand)");
    const std::vector<std::string> headings = {
        "Analyte", "ka1",   "kd1",   "ka2",       "kd2",           "KD",
        "KD2",     "Rmax1", "Rmax2", "Half-life", "Half-life (2)", "Residual SD (RU)",
        "Quality"};
    ASSERT_EQ(t.ColumnCount(), static_cast<int>(headings.size()));
    const AnalyteKinetics k = KineticsResults(ws, 2).analytes[0];
    const std::vector<ResultColumn> columns = KineticsColumns(KineticModelId::HeterogeneousLigand);
    for (int c = 0; c < t.ColumnCount(); ++c) {
        EXPECT_EQ(t.Cell(c, 0), headings[static_cast<size_t>(c)]);
        EXPECT_EQ(t.Cell(c, 1), KineticCellText(k, columns[static_cast<size_t>(c)])) << c;
    }
    EXPECT_EQ(t.Cell(6, 1), FormatConcentration(2e-8, 1e-9));
}
