// The report's texts without drawing: method details, the experiment text's
// run values, the report name, the scheme as printed, the dialog's rules.
#include "print/ReportContent.h"
#include "print/ReportSettings.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvella;

namespace {

// True only for an element equal to `line` as a whole.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// Cases: a slash path, a backslash path whose name holds two dots (everything from the first dot
// goes, giving "Assay"), a drive letter with no separator, a name with no dot, and an empty path,
// which stays empty.
TEST(ReportName, FolderAndEverythingFromTheFirstDotGoFirstLetterUp) {
    EXPECT_EQ(ReportName("/data/runs/demo-run.txt"), "Demo-run");
    EXPECT_EQ(ReportName("C:\\Runs\\assay.2024.blr"), "Assay");
    EXPECT_EQ(ReportName("D:plate7.txt"), "Plate7");
    EXPECT_EQ(ReportName("noext"), "Noext");
    EXPECT_EQ(ReportName(""), "");
}

TEST(ExperimentText, RunValuesAreFilledInAndReadBack) {
    const std::string text = "Operator: Ann\nTemp: 18\nFlow rate: 5\nbuffer";
    // Only the Temp and Flow rate lines are rewritten; the other lines are kept. 25 is printed
    // with two decimals and 30 with one.
    EXPECT_EQ(PrefillExperimentText(text, 25, 30),
              "Operator: Ann\nTemp: 25.00\nFlow rate: 30.0\nbuffer");
    // 123.456 comes out as "123.50", not "123.46", and a bare "Temp:" line gets a space and the
    // value.
    EXPECT_EQ(PrefillExperimentText("Temp:", 123.456, 0), "Temp: 123.50");
    // Anything before "Flow rate:" on the line is dropped, and 12346 is printed in exponent form
    // as "1.235E4".
    EXPECT_EQ(PrefillExperimentText("x Flow rate: y", 0, 12346), "Flow rate: 1.235E4");

    double temperature = 20, flow = 0;
    // A comma is accepted as the decimal sign: "12,5" reads as 12.5.
    ReadBackExperimentText("Temp: 25\nFlow rate: 12,5", temperature, flow);
    EXPECT_DOUBLE_EQ(temperature, 25);
    EXPECT_DOUBLE_EQ(flow, 12.5);
    // A line that is present but unreadable does not keep the old value: temperature goes from 25
    // to 20 and flow from 12.5 to 0.
    ReadBackExperimentText("Temp: warm\nFlow rate: fast", temperature, flow);
    EXPECT_DOUBLE_EQ(temperature, 20);
    EXPECT_DOUBLE_EQ(flow, 0);
    temperature = 31;
    // With neither line present, both values are left as they were, so 31 stays.
    ReadBackExperimentText("nothing about it", temperature, flow);
    EXPECT_DOUBLE_EQ(temperature, 31);
}

TEST(ReportDialog, EnablingFollowsTheAnalysisAndTheRunValuesFillTheText) {
    Workspace ws;
    ReportSettings s;
    s.DMSOGraphCheck = true;
    ws.data.temperature = 25;
    ReportDialogState st = PrepareReportDialog(ws, s);
    // A fresh workspace has no flow cell fitted for percent bound and no DMSO mode, so both
    // options are off and the DMSO check the caller had set is cleared.
    EXPECT_FALSE(st.fitResultsEnabled);
    EXPECT_FALSE(st.dmsoGraphEnabled);
    EXPECT_FALSE(s.DMSOGraphCheck);
    // The empty experiment text is filled from the workspace: 25 as "25.00" and a flow rate of 0
    // as "0.0".
    EXPECT_EQ(s.ExperimentText, "Temp: 25.00\nFlow rate: 0.0");

    // Percent bound on flow cell 3 enables the fit results, and DMSO mode 2 enables the DMSO
    // graph; the check set again just before is then left on.
    ws.settings.flowCellFit[3].percentBound = true;
    ws.settings.DMSOGroup = 2;
    s.DMSOGraphCheck = true;
    st = PrepareReportDialog(ws, s);
    EXPECT_TRUE(st.fitResultsEnabled);
    EXPECT_TRUE(st.dmsoGraphEnabled);
    EXPECT_TRUE(s.DMSOGraphCheck);
}

TEST(MethodDetails, SayWhatIsSwitchedOnAndLeaveOutWhatIsEmpty) {
    Workspace ws;
    Settings& s = ws.settings;
    // Every detail is off or empty in a new workspace, and so is the experiment text.
    EXPECT_TRUE(MethodDetailLines(ws, "").empty()) << "a new workspace says nothing";

    s.StockConcBox = "10mM";
    s.ZeroCheck = true;
    s.StartZeroBox = "20";
    s.StopZeroBox = "50";
    s.CropCheck = true;
    s.StartCropBox = "5";
    s.StopCropBox = "280";
    s.AlignCheck = true;
    s.StartAlignBox = "30";
    s.StopAlignBox = "90";
    s.RefButton = 1;
    s.DMSOGroup = 1;
    s.StartDMSOBox = "90";
    s.StopDMSOBox = "115";
    s.blankMode = BlankMode::Average;
    s.ScaleCheck = true;
    s.ScaleBox = "100";
    s.DivideMWCheck = true;
    s.LigandGrid.SetCell(1, 2, "HSA");
    s.BoundCheck = true;
    s.StartBoundBox = "100";
    s.StopBoundBox = "110";
    s.flowCellFit[2].percentBound = true;
    s.flowCellFit[2].drug = "10uM";
    s.flowCellFit[2].protein = "680uM";
    s.flowCellFit[4].percentBound = true;
    s.flowCellFit[4].drug = "5uM";
    s.flowCellFit[4].protein = "600uM";
    s.flowCellFit[3].offFit = true;
    s.flowCellFit[3].offStart = 120.456;
    // Blank and whitespace-only lines of the experiment text are dropped, as are "key:" lines with
    // nothing after the colon ("Temp:  ", "Empty: "); the other lines come first, ahead of the
    // settings.
    const std::vector<std::string> lines =
        MethodDetailLines(ws, "Operator: Ann\nTemp:  \n\n   \nplain note\nEmpty: ");
    // DMSO mode 1 reads "linear fit"; drug and protein list flow cells 2 and 4 in order; flow cell
    // 3, fitted for offrate only, appears only in the offrate line, where 120.456 prints as
    // "120.50".
    const std::vector<std::string> expected = {
        "Operator: Ann",
        "plain note",
        "Stock conc: 10mM",
        "Zero from 20 to 50",
        "Crop from 5 to 280",
        "Align from 30 to 90",
        "Reference cell: 1",
        "DMSO from 90 to 115 with linear fit",
        "Blank: Average",
        "Multiply: 100",
        "Divide: MW",
        "Fc2: HSA",
        "Bound from 100 to 110",
        "Drug conc: (2) 10uM (4) 5uM",
        "Protein conc: (2) 680uM (4) 600uM",
        "Offrate time: (3) 120.50",
    };
    EXPECT_EQ(lines, expected);
}

TEST(MethodDetails, SolventLineNamesItsModeAndInjectionEnd) {
    Workspace ws;
    Settings& s = ws.settings;
    s.StartDMSOBox = "90";
    s.StopDMSOBox = "115";
    s.InjEndBox = "120";
    s.DMSOGroup = 2;
    // Mode 2 is the poly fit, and a filled injection-end box adds "end 120" before the fit.
    EXPECT_TRUE(HasLine(MethodDetailLines(ws, ""), "DMSO from 90 to 115 end 120 with poly fit"));
    // Mode 3 names the source file, and with the injection-end box empty the "end" part is left
    // out.
    s.DMSOGroup = 3;
    s.DMSOFileBox = "/runs/standards.cvl";
    s.InjEndBox = "";
    EXPECT_TRUE(
        HasLine(MethodDetailLines(ws, ""), "DMSO from 90 to 115 with source /runs/standards.cvl"));
}

TEST(MethodDetails, SpotsAreNamedOnlyForTheThreeSpotInstrument) {
    Workspace ws;
    ws.lastLoadWasRunFile = true;
    ws.settings.LigandGrid.SetCell(1, 4, "Albumin");
    // A run file of the four-cell instrument names its fourth flow cell.
    EXPECT_TRUE(HasLine(MethodDetailLines(ws, ""), "Fc4: Albumin"));
    ws.spotMode = true;
    ws.ApplyChannelLabels();
    ws.settings.LigandGrid.SetCell(1, 2, "AGP");
    const std::vector<std::string> lines = MethodDetailLines(ws, "");
    EXPECT_TRUE(HasLine(lines, "Spot 2: AGP"));
    // ApplyChannelLabels fills the other cells with their default spot names, and only the renamed
    // spot 2 gets a line.
    EXPECT_EQ(lines.size(), 1u) << "the default spot names are not repeated";
}

TEST(InjectionsGrid, VoidCellsDashesAndAnalyteNumbersWithSeveralAnalytes) {
    Workspace ws;
    Settings& s = ws.settings;
    // SetCell takes column then row, while TextGrid is indexed row first: one[0][2] reads the cell
    // set at (2, 0).
    s.SchemeGrid = StringGrid(3, 3);
    s.MWGrid = StringGrid(3, 3);
    s.SchemeGrid.SetCell(1, 0, "A");
    s.SchemeGrid.SetCell(2, 0, "B");
    s.SchemeGrid.SetCell(0, 1, "1");
    s.SchemeGrid.SetCell(0, 2, "2");
    s.SchemeGrid.SetCell(1, 1, "10uM");
    s.SchemeGrid.SetCell(1, 2, "---");
    s.SchemeGrid.SetCell(2, 1, "d");
    s.SchemeGrid.SetCell(2, 2, "5uM");
    s.MWGrid.SetCell(1, 1, "2");
    s.MWGrid.SetCell(1, 2, "---------");
    s.MWGrid.SetCell(2, 1, "---------");
    s.MWGrid.SetCell(2, 2, "1");
    TextGrid one = InjectionsGrid(ws);
    EXPECT_EQ(one[1][1], "10uM");
    // The void marker "---" in the scheme is printed as six dashes.
    EXPECT_EQ(one[2][1], "------");
    EXPECT_EQ(one[0][2], "B");
    s.SetAnalyteCount("2");
    TextGrid two = InjectionsGrid(ws);
    // With more than one analyte, the MW grid's number goes in front of the concentration, "2 -
    // 10uM", but not in front of a void cell.
    EXPECT_EQ(two[1][1], "2 - 10uM");
    EXPECT_EQ(two[2][1], "------");
    EXPECT_EQ(two[1][2], "d") << "no analyte number where the analyte grid has none";
    EXPECT_EQ(two[2][2], "1 - 5uM");
    EXPECT_EQ(two[1][0], "1") << "headings stay as they are";
}

TEST(ResultTables, CarryTheHeadingsAndOneRowPerAnalyte) {
    Workspace ws;
    ws.settings.SetAnalyteCount("2");
    ws.settings.CompoundGrid.SetCell(1, 2, "CPD-202");
    ws.settings.flowCellFit[2].fit = true;
    ws.settings.flowCellFit[2].percentBound = true;
    ws.settings.flowCellFit[2].protein = "600uM";
    ws.settings.flowCellFit[3].offFit = true;
    // Each list holds the flow cells with the matching switch on, so flow cell 3, set only for
    // offrate, is in the third list alone.
    EXPECT_EQ(FitCells(ws), std::vector<int>{2});
    EXPECT_EQ(PercentBoundCells(ws), std::vector<int>{2});
    EXPECT_EQ(OffrateCells(ws), std::vector<int>{3});

    const PrintTable fit = FitResultsTable(ws, 2);
    EXPECT_EQ(fit.Title(), "Fit results: Flow cell 2");
    // One column of row headings plus one column per analyte, with headings in row 0: Cell(1, 0)
    // is the KD row's heading and Cell(0, 2) is the second analyte's compound name.
    ASSERT_EQ(fit.ColumnCount(), 3) << "no second site, no KD2 and Rmax2";
    EXPECT_EQ(fit.Cell(1, 0), "KD");
    EXPECT_EQ(fit.Cell(0, 2), "CPD-202");

    // One row per listed flow cell: protein, drug, then the flow cell's name, followed by one
    // column per analyte.
    const PrintTable bound = PercentBoundTable(ws, {2});
    EXPECT_EQ(bound.Title(), "Percent Bound");
    EXPECT_EQ(bound.Cell(0, 0), "[Protein]");
    EXPECT_EQ(bound.Cell(0, 3), "Analyte 1");
    EXPECT_EQ(bound.Cell(1, 0), "600uM");
    EXPECT_EQ(bound.Cell(1, 1), "10uM");
    EXPECT_EQ(bound.Cell(1, 2), "Flow cell 2");

    const PrintTable off = OffrateTable(ws, 3);
    EXPECT_EQ(off.Title(), "Offrate: Flow cell 3");
    EXPECT_EQ(off.Cell(2, 0), "Half-life");
    EXPECT_EQ(off.RowCount(), 3);
}
