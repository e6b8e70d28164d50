/*
 * Exercises the solvent (DMSO) correction stage and its page on a synthetic run whose bulk
 * responses are known exactly. On each measuring cell the bulk response is a quadratic in the
 * reference cell's bulk step, so the standard lines fitted from the "d" injections must recover
 * that quadratic. Tests build a SolventBench, which loads the run, writes the scheme and sets the
 * window, and then call RunPipeline. PageBench first installs the file services, because standards
 * files are read only through the loader the pipeline holds. Failure paths end in a message: some
 * switch the correction off (DMSOGroup back to 0, caption "Dmso", no stage) and one keeps it on.
 * Later tests cover loading standards from method files, hostile bytes and a simulated run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "RunBuilder.h"
#include "data/Numbers.h"
#include "files/FileServices.h"
#include "files/StandardsFile.h"
#include "fit/PolyFit.h"
#include "pipeline/Solvent.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

// A run on flow cells 1-4 with cell 1 as the reference. Times run from -20
// to 100 s; the injection lasts from 0 to 60 s. During it the reference
// cell carries a solvent step B of the injection, and cell f carries
// a(f) B + c(f) B^2, so the residue left by reference subtraction is the
// quadratic (a - 1) B + c B^2 that the standard line must recover. Samples
// also bind 10 f on cell f.
//   injections 1-4: solvent standards ("d")
//   injection 5: blank, 6-8: samples, 9: no sample
const double kBulk[] = {0, -300, -100, 100, 300, 20, -50, 150, 250, 0};
// Offset that every curve of a cell carries at all times, 100 RU per cell number: cell 3 sits at
// 300 RU outside the injection.
double Base(int cell) { return 100.0 * cell; }
// Bulk gain of a cell against the reference step: 1 on the reference cell 1, falling to 0.94 on
// cell 4.
double Slope(int cell) { return 1 - 0.02 * (cell - 1); }
// Zero on cell 1, so the reference cell has no curvature; cell 4 gets 3e-4 per RU².
double Curvature(int cell) { return 1e-4 * (cell - 1); }
// Only injections 6-8 (the samples in kScheme) bind, 10 RU per cell number: 40 RU on cell 4.
double Binding(int cell, int inj) { return inj >= 6 && inj <= 8 ? 10.0 * cell : 0.0; }
// Both ends inclusive, so the points at t = 0 and t = 60 count as inside the injection.
bool During(double t) { return t >= 0 && t <= 60; }
// Example, cell 2, injection 1, t = 30: b = -300, so r = 200 - 294 + 9 = -85, while the reference
// reads 100 - 300 = -200; the referenced value 115 equals Residue(2, -200).
double Signal(int cell, int inj, double t) {
    const double b = kBulk[inj];
    double r = Base(cell);
    if (During(t))
        r += cell == 1 ? b : Slope(cell) * b + Curvature(cell) * b * b + Binding(cell, inj);
    return r;
}
// The referenced residue of cell f as a function of the reference
// response x (= Base(1) + B).
double Residue(int cell, double x) {
    // Turns the reference response back into the bulk step B, since the reference cell reads
    // exactly Base(1) + B during the injection.
    const double b = x - Base(1);
    // Keeps the constant Base(cell) - Base(1) that reference subtraction leaves, so a fitted line
    // absorbs the baseline offset too; that is why corrected curves show only the binding inside
    // the injection.
    return Base(cell) - Base(1) + (Slope(cell) - 1) * b + Curvature(cell) * b * b;
}

// Curves are added injection by injection, four cells each, so raw curve index = (inj - 1) * 4 +
// (cell - 1); tests that hide standard or reference points rely on this. Each curve has 121 points
// from -20 s at 1 s steps, so index 50 is t = 30.
std::vector<Curve> SolventRun() {
    std::vector<Curve> run;
    for (int inj = 1; inj <= 9; ++inj)
        for (int cell = 1; cell <= 4; ++cell)
            run.push_back(
                Sampled(cell, inj, 121, -20, 1, [=](double t) { return Signal(cell, inj, t); }));
    return run;
}

// Writes scheme entries down each column of RowUpDown rows before moving to the next column: with
// 10 rows, injection 12 goes to (2, 2). The injection index is invalidated after the grid changes,
// and callers do this before RunPipeline.
void SetScheme(Workspace& ws, const std::vector<std::string>& cells) {
    ws.RebuildSchemeGrid();
    const int rows = ws.settings.RowUpDown;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int inj = static_cast<int>(i) + 1;
        ws.settings.SchemeGrid.SetCell((inj - 1) / rows + 1, (inj - 1) % rows + 1, cells[i]);
    }
    ws.InvalidateInjectionIndex();
}

// Four solvent standards whose steps (-300, -100, 100, 300 in kBulk) give the fit four distinct x
// values; then a blank, three samples and one cycle with no sample.
const std::vector<std::string> kScheme{"d", "d", "d", "d", "0", "1uM", "2uM", "4uM", "---"};

// The mode is the DMSOGroup value: 2 fits a quadratic, 1 a line, 3 takes standards from a file and
// 0 is off. userSetWindow keeps the pipeline from replacing the 20..50 window with its defaults,
// as the switched-off test shows when it is cleared.
struct SolventBench : Bench {
    SolventBench(int mode = 2) {
        Load(ws, SolventRun());
        SetScheme(ws, kScheme);
        Settings& st = ws.settings;
        st.RefButton = 1;
        st.DMSOGroup = mode;
        st.StartDMSOBox = "20";
        st.StopDMSOBox = "50";
        st.InjEndBox = "60";
        st.userSetWindow[StageDmso] = true;
    }
};

// Follows an output curve of a stage back to its raw curve via Source, then reads the raw flow
// cell; InjectionOf does the same for the injection number.
int CellOf(const Workspace& ws, int stage, int c) {
    return ws.data.raw.flowCell[static_cast<size_t>(ws.data.Stage(stage)->Source(c))];
}
int InjectionOf(const Workspace& ws, int stage, int c) {
    return ws.data.raw.injection[static_cast<size_t>(ws.data.Stage(stage)->Source(c))];
}

TEST(Solvent, RecoversTheStandardLinesAndCorrectsOnlyDuringTheInjection) {
    SolventBench b;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.messages.entries.empty()) << b.messages.entries[0].text;
    RunData& d = b.ws.data;
    // List 0 holds one entry per standard; the reference cell's own list stays empty and gets no
    // line.
    ASSERT_EQ(d.standards[0].size(), 4u);
    EXPECT_TRUE(d.standards[1].empty());
    for (int f = 2; f <= 4; ++f) {
        ASSERT_EQ(d.standards[static_cast<size_t>(f)].size(), 4u);
        ASSERT_TRUE(d.standardLine[static_cast<size_t>(f)]);
        PolyCoefficients& line = *d.standardLine[static_cast<size_t>(f)];
        // The data are an exact quadratic, so the degree-2 line must match Residue to 1e-6 even at
        // x values outside the standards' range, such as 400.
        EXPECT_EQ(FittedDegree(line), 2);
        for (double x : {-200.0, 0.0, 100.0, 250.0, 400.0})
            EXPECT_NEAR(PolyValue(2, x, line), Residue(f, x), 1e-6) << f << " " << x;
    }
    EXPECT_FALSE(d.standardLine[1]);
    // Stage 6: blank and samples on cells 2-4; no standards, no empty cycle.
    const CurveSet& out = *d.Stage(StageDmso);
    EXPECT_EQ(out.title, "DMSO");
    // Injections 5-8 on cells 2-4 give 12 curves; standards, injection 9 and the reference cell
    // are dropped. Output k maps to cell k % 3 + 2 and injection k / 3 + 5, so k = 7 is cell 3,
    // injection 7.
    ASSERT_EQ(out.Count(), 12);
    for (int k = 0; k < out.Count(); ++k) {
        const int cell = CellOf(b.ws, StageDmso, k), inj = InjectionOf(b.ws, StageDmso, k);
        EXPECT_EQ(cell, k % 3 + 2);
        EXPECT_EQ(inj, k / 3 + 5);
        const auto t = Times(d, StageDmso, k);
        const auto r = Responses(d, StageDmso, k);
        ASSERT_EQ(t.size(), 121u);
        for (size_t i = 0; i < t.size(); ++i) {
            // Inside the injection only the binding is left; outside it the
            // referenced curve is untouched, negative times included.
            const double expected = During(t[i]) ? Binding(cell, inj) : Base(cell) - Base(1);
            ASSERT_NEAR(r[i], expected, 1e-6) << "curve " << k << " t=" << t[i];
        }
    }
    // The reference responses of samples and blanks, by injection.
    const auto& refs = d.raw.solventReference;
    for (int inj = 5; inj <= 8; ++inj) {
        ASSERT_LT(static_cast<size_t>(inj), refs.size());
        EXPECT_EQ(refs[inj].valid, 1);
        // The reference is flat over the 20..50 window, so its response is exactly Base(1) + B:
        // 120 for injection 6.
        EXPECT_NEAR(refs[inj].response, Base(1) + kBulk[inj], 1e-9);
        EXPECT_EQ(refs[inj].injection, inj);
    }
    EXPECT_EQ(refs[1].valid, 0); // standards have none
}

// Raw curves 3 and 7 are cell 4 of injections 1 and 2, which leaves cell 4 with two standards
// (steps 100 and 300).
TEST(Solvent, TwoUsableStandardsFitALineButNotACurve) {
    for (int mode : {1, 2}) {
        SolventBench b(mode);
        // Leave one standard of cell 4 out of the fit.
        b.ws.data.Stage(0)->Flags(3) |= flag::HiddenStandard; // injection 1, cell 4
        b.ws.data.Stage(0)->Flags(7) |= flag::HiddenStandard; // injection 2, cell 4
        b.pipe.RunPipeline(0);
        ASSERT_TRUE(b.messages.entries.empty());
        RunData& d = b.ws.data;
        EXPECT_TRUE(d.standardLine[2]);
        // Two points carry a line (mode 1) but no quadratic (mode 2), and neither case raises a
        // message.
        EXPECT_EQ(static_cast<bool>(d.standardLine[4]), mode == 1) << mode;
        const CurveSet& out = *d.Stage(StageDmso);
        // Sample 8 on cell 4 (the last curve).
        const auto r = Responses(d, StageDmso, out.Count() - 1);
        // With no line in mode 2 the curve stays as referenced, residue and binding together; a
        // line through two points of a quadratic leaves a different value in mode 1.
        const double during = r[50]; // t = 30
        if (mode == 2)
            EXPECT_NEAR(during, Residue(4, Base(1) + kBulk[8]) + Binding(4, 8), 1e-6);
        else
            EXPECT_NE(during, Residue(4, Base(1) + kBulk[8]) + Binding(4, 8));
    }
}

TEST(Solvent, ASampleWithoutReferencePointsIsCorrectedAtZero) {
    SolventBench b;
    // The reference curve of injection 7 has no point in the window.
    CurveSet& raw = *b.ws.data.Stage(0);
    // Raw index 24 is the reference cell of injection 7; every point of it inside the 20..50
    // window gets hide code 12.
    const int ref7 = (7 - 1) * 4;
    for (int j = 0; j < raw.Points(ref7); ++j)
        if (raw.Times(ref7)[j] >= 20 && raw.Times(ref7)[j] <= 50) raw.HideCodes(ref7)[j] = 12;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.messages.entries.empty());
    RunData& d = b.ws.data;
    EXPECT_EQ(d.raw.solventReference[7].valid, 1);
    // With no point to average, the reference response is still marked valid but set to 0, and the
    // line is evaluated at 0.
    EXPECT_EQ(d.raw.solventReference[7].response, 0);
    // Injection 7 on cell 2 is output curve 6.
    ASSERT_EQ(InjectionOf(b.ws, StageDmso, 6), 7);
    ASSERT_EQ(CellOf(b.ws, StageDmso, 6), 2);
    const double corr = PolyValue(2, 0.0, *d.standardLine[2]);
    // Residue(2, 0): b = -100, so 100 + 2 + 1 = 103.
    EXPECT_NEAR(corr, Residue(2, 0.0), 1e-6);
    const auto t = Times(d, StageDmso, 6);
    const auto r = Responses(d, StageDmso, 6);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] < 0 || t[i] > 60) continue;
        // The curve keeps its real residue minus the line at 0: Residue(2, 50) = 101.25, plus 20
        // binding, minus 103, gives 18.25 RU.
        EXPECT_NEAR(r[i], Residue(2, Base(1) + kBulk[7]) + Binding(2, 7) - corr, 1e-6);
    }
}

TEST(Solvent, TooFewStandardsSwitchTheCorrectionOffAndEndTheRun) {
    SolventBench b;
    // Only two "d" entries remain, too few standards for mode 2.
    SetScheme(b.ws, {"d", "d", "0", "0", "0", "1uM", "2uM", "4uM", "---"});
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_EQ(b.messages.entries[0].text,
              "Not enough dmso standards found\nCheck concentration entries on Data page");
    EXPECT_EQ(b.messages.entries[0].caption, "DMSO Error");
    EXPECT_EQ(b.messages.entries[0].icon, MessageIcon::None);
    EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
    // The tab caption reads "DMSO" while the correction is on and "Dmso" once it is switched off.
    EXPECT_EQ(b.ws.tabCaptions[PageDmso], "Dmso");
    EXPECT_FALSE(b.ws.data.HasStage(StageDmso));
    EXPECT_GE(b.host.restores, 1);
}

// Mode 1, with all standards sharing one reference step.
TEST(Solvent, AFailedLineFitEndsTheRunButKeepsTheCorrection) {
    SolventBench b(1);
    // Every standard sees the same solvent step: no line through one x.
    for (int inj = 1; inj <= 4; ++inj) {
        CurveSet& raw = *b.ws.data.Stage(0);
        const int ref = (inj - 1) * 4;
        for (int j = 0; j < raw.Points(ref); ++j)
            raw.Responses(ref)[j] = Signal(1, 1, raw.Times(ref)[j]);
    }
    b.ws.settings.DMSOGroup = 1;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.Said("Error in DMSO line fit"));
    EXPECT_EQ(b.messages.entries.back().caption, "DMSO Error");
    EXPECT_EQ(b.messages.entries.size(), 1u);
    // Unlike the other failures, this one leaves the mode set.
    EXPECT_EQ(b.ws.settings.DMSOGroup, 1);
    EXPECT_FALSE(b.ws.saveMethodEnabled); // the end actions did not run
}

TEST(Solvent, AReferenceStandardWithoutPointsBreaksThePairingAndSwitchesOff) {
    SolventBench b;
    CurveSet& raw = *b.ws.data.Stage(0);
    // Raw curve 0 is the reference of standard 1. Hiding its window points breaks the pairing of
    // standards with reference responses, where a sample without points was corrected at 0
    // instead.
    for (int j = 0; j < raw.Points(0); ++j) // reference curve of standard 1
        if (raw.Times(0)[j] >= 20 && raw.Times(0)[j] <= 50) raw.HideCodes(0)[j] = 12;
    b.pipe.RunPipeline(0);
    EXPECT_TRUE(b.Said(
        "An error occurred while DMSO correcting the data.\nThe DMSO function has been turned off."));
    EXPECT_EQ(b.messages.entries[0].icon, MessageIcon::Warning);
    EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
    EXPECT_FALSE(b.ws.data.HasStage(StageDmso));
}

TEST(Solvent, SwitchedOffLeavesNoStaleSetAndStillPlacesTheWindow) {
    SolventBench b;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.ws.data.HasStage(StageDmso));
    b.ws.settings.DMSOGroup = 0; // changed without the page's handler
    // Clearing userSetWindow lets the pipeline place the default window even with the correction
    // off.
    b.ws.settings.userSetWindow[StageDmso] = false;
    b.pipe.RunPipeline(0);
    EXPECT_FALSE(b.ws.data.HasStage(StageDmso));
    // Default window over -20..100: start -20 + 30, stop 100 - 60, end 100 - 30.
    EXPECT_DOUBLE_EQ(ParseNumber(b.ws.settings.StartDMSOBox, 0), 10);
    EXPECT_DOUBLE_EQ(ParseNumber(b.ws.settings.StopDMSOBox, 0), 40);
    EXPECT_DOUBLE_EQ(ParseNumber(b.ws.settings.InjEndBox, 0), 70);
}

// ---- The page's controls ------------------------------------------------------

struct PageBench : SolventBench {
    // The dialog returns whatever `chosen` holds, so a test sets it before any call that may open
    // the dialog; the counters show how often the dialog and the standards graph were used.
    struct Host : SolventHost {
        std::optional<std::string> chosen;
        int dialogs = 0, repaints = 0;
        std::optional<std::string> ChooseStandardsFile() override {
            ++dialogs;
            return chosen;
        }
        void RepaintStandardGraph() override { ++repaints; }
    } solventHost;
    // Declared after solventHost, so the host already exists when the page is built with its
    // address.
    SolventPage page{pipe, &solventHost};
    // Starts switched off so the page's clicks turn the correction on. File services are installed
    // before the first run so the pipeline has a standards loader.
    PageBench() : SolventBench(0) {
        InstallFileServices(pipe);
        pipe.RunPipeline(0);
    }
};

TEST(DmsoPage, ChoosingAFitChecksStandardsReferenceAndInjectionEnd) {
    {
        PageBench b;
        b.page.DMSOGroupClick(2);
        EXPECT_TRUE(b.messages.entries.empty());
        EXPECT_EQ(b.ws.tabCaptions[PageDmso], "DMSO");
        EXPECT_EQ(b.ws.settings.dmsoDegree, 2);
        EXPECT_TRUE(b.ws.data.HasStage(StageDmso));
        EXPECT_GE(b.solventHost.repaints, 1);
        EXPECT_EQ(b.host.shownPages.back(), PageDmso);
        // The file box is enabled only in file mode (3).
        EXPECT_FALSE(b.page.FileBoxEnabled());
    }
    struct Case {
        std::function<void(PageBench&)> setUp;
        std::string message;
    } cases[] = {
        {[](PageBench& b) { b.ws.settings.RefButton = 0; },
         "You must first select a reference flow cell"},
        {[](PageBench& b) { SetScheme(b.ws, {"d", "d", "0", "0", "0", "1uM"}); },
         "Not enough dmso standards found\nCheck concentration entries on Data page"},
        {[](PageBench& b) { b.ws.settings.InjEndBox = "0"; }, "Enter an injection length"},
    };
    for (const Case& c : cases) {
        PageBench b;
        c.setUp(b);
        b.page.DMSOGroupClick(1);
        ASSERT_EQ(b.messages.entries.size(), 1u) << c.message;
        EXPECT_EQ(b.messages.entries[0].text, c.message);
        EXPECT_EQ(b.messages.entries[0].caption, "DMSO Error");
        EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
        EXPECT_EQ(b.ws.tabCaptions[PageDmso], "Dmso");
        EXPECT_FALSE(b.ws.data.HasStage(StageDmso));
    }
}

TEST(DmsoPage, NoneReleasesAndBusyOrUnloadedRunsNothing) {
    PageBench b;
    b.page.DMSOGroupClick(2);
    ASSERT_TRUE(b.ws.data.HasStage(StageDmso));
    b.page.DMSOGroupClick(0);
    EXPECT_FALSE(b.ws.data.HasStage(StageDmso));
    EXPECT_EQ(b.ws.tabCaptions[PageDmso], "Dmso");

    b.ws.busy = true;
    b.page.DMSOGroupClick(2);
    // Busy or not, the click sets the caption.
    EXPECT_EQ(b.ws.tabCaptions[PageDmso], "DMSO"); // the caption follows at once
    EXPECT_FALSE(b.ws.data.HasStage(StageDmso));   // but nothing runs
}

TEST(DmsoPage, EndLineDragMovesTheOffPhaseStartsTheUserHasNotSet) {
    PageBench b;
    b.page.DMSOGroupClick(2);
    auto& cells = b.ws.settings.flowCellFit;
    // Cell 3's off-phase start was set by the user and must survive the drag.
    cells[3].offStart = 12;
    cells[3].offStartUserSet = true;
    b.page.LineDragged(TimeBox::InjEnd, 55);
    EXPECT_DOUBLE_EQ(ParseNumber(b.ws.settings.InjEndBox, 0), 55);
    EXPECT_TRUE(b.ws.settings.userSetWindow[StageDmso]);
    // Every other cell's off-phase start follows the dragged injection end, to 55.
    EXPECT_DOUBLE_EQ(cells[1].offStart, 55);
    EXPECT_DOUBLE_EQ(cells[2].offStart, 55);
    EXPECT_DOUBLE_EQ(cells[3].offStart, 12);
    EXPECT_DOUBLE_EQ(cells[4].offStart, 55);
    ASSERT_FALSE(b.host.undoSteps.empty());
    EXPECT_EQ(b.host.undoSteps.back().substr(0, 12), "6 InjEndBox ");
    // The drag leaves the rerun pending from the DMSO stage instead of running it at once.
    EXPECT_EQ(b.ws.pendingStage, StageDmso);

    b.page.LineDragged(TimeBox::StartDMSO, 25);
    EXPECT_DOUBLE_EQ(cells[1].offStart, 55); // only the end line moves them
    EXPECT_DOUBLE_EQ(ParseNumber(b.ws.settings.StartDMSOBox, 0), 25);
}

TEST(DmsoPage, InjectionEndBoxMarksTheMethodAndDefersOnlyWhenTyped) {
    PageBench b;
    b.page.DMSOGroupClick(2);
    b.ws.schemeDirty = false;
    // The second argument says whether the text was typed. Not typed, the change only marks the
    // method dirty and defers nothing; typed, it sets the box and defers the DMSO stage.
    b.page.InjEndBoxChange("58", false);
    EXPECT_TRUE(b.ws.schemeDirty);
    EXPECT_EQ(b.ws.pendingStage, kNoPendingStage);
    b.page.InjEndBoxChange("57", true);
    EXPECT_EQ(b.ws.settings.InjEndBox, "57");
    EXPECT_EQ(b.ws.pendingStage, StageDmso);
}

// ---- Standards from a method file ------------------------------------------------

struct TempFile {
    std::string path;
    // The process id and a static counter keep names apart across repeated files in one test and
    // across parallel test processes.
    explicit TempFile(const std::string& bytes, const std::string& name = "standards") {
        static int n = 0;
        path = (std::filesystem::temp_directory_path() /
                ("corvella-" + name + "-" + std::to_string(::getpid()) + "-" +
                 std::to_string(n++) + ".cvl"))
                   .string();
        // Binary mode writes the \r\n line ends exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// A method file with CRLF header lines; the solvent line and an optional Source line come just
// before the Standards header, whose five counts give the size of each list. In the second row the
// entry "0.0000*" is read as curve -2, as the load test expects.
std::string MethodWithStandards(int reference, const std::string& dmsoLine = "DMSO: 20\t50\tlinear\n",
                                const std::string& source = "") {
    return "Corvella 1.10 Method File\r\n10:00  01/02/2026\r\n\r\nSource: data.txt\r\n"
           "Rows: 10\r\nReference: " + std::to_string(reference) + "\r\n\r\n" + dmsoLine + source +
           "Standards: 4\t4\t0\t0\t0\n"
           "-200.0000\t0.0000\t200.0000\t400.0000\n"
           "-2.0000\t0.0000*\t2.0000\t4.0000\n\nBlank: Closest\n";
}

TEST(LoadStandards, ReadsTheWindowDegreeAndListsOfAWellFormedFile) {
    Bench b;
    b.ws.settings.RefButton = 1;
    // Leftovers that a successful load must clear: a list entry and a fitted line.
    b.ws.data.standards[3].push_back({});
    b.ws.data.standardLine[2] = std::make_unique<PolyCoefficients>();
    TempFile f(MethodWithStandards(1));
    ASSERT_TRUE(LoadStandards(b.ws, f.path));
    EXPECT_TRUE(b.messages.entries.empty());
    const Settings& st = b.ws.settings;
    EXPECT_EQ(st.StartDMSOBox, "20");
    EXPECT_EQ(st.StopDMSOBox, "50");
    EXPECT_EQ(st.dmsoDegree, 1);
    // Only a Source line right after the solvent line names a standards file; the header's Source
    // line does not.
    EXPECT_EQ(st.DMSOFileBox, ""); // the data file's source line is not the standards file
    const RunData& d = b.ws.data;
    ASSERT_EQ(d.standards[0].size(), 4u);
    ASSERT_EQ(d.standards[1].size(), 4u);
    EXPECT_TRUE(d.standards[3].empty());
    EXPECT_FALSE(d.standardLine[2]);
    EXPECT_EQ(d.standards[1][1].curve, -2);
    EXPECT_DOUBLE_EQ(d.standards[1][3].response, 4);
}

TEST(LoadStandards, SourceRightAfterTheSolventLineSelectsFileMode) {
    Bench b;
    b.ws.settings.RefButton = 2;
    // A "poly2" line gives degree 2, and the Source line right after it puts the page in file mode
    // (3) with that name in the box.
    TempFile f(MethodWithStandards(2, "DMSO: 1.5\t9\tpoly2\r\n", "Source: other.cvl\r\n"));
    ASSERT_TRUE(LoadStandards(b.ws, f.path));
    EXPECT_EQ(b.ws.settings.DMSOFileBox, "other.cvl");
    EXPECT_EQ(b.ws.settings.DMSOGroup, 3);
    EXPECT_EQ(b.ws.settings.dmsoDegree, 2);
    EXPECT_EQ(b.ws.settings.StartDMSOBox, "1.5");
}

TEST(LoadStandards, EveryFailureSaysWhyUnderItsCaption) {
    struct Case {
        std::string bytes;
        int reference;
        std::string message;
        size_t keptInList0;
    } cases[] = {
        {MethodWithStandards(2), 3, "Wrong reference cell in that file", 4},
        {MethodWithStandards(0), 0, "Wrong reference cell in that file", 4},
        {"Corvella 1.10 Method File\nReference: 1\nDMSO: 1\t2\tlinear\n", 1,
         "No DMSO standards in that file", 0},
        {"Corvella 1.10 Method File\nReference: 1\nStandards: 4\t4\t0\t0\t0\n1\t2\t3\t4\n1\t2", 1,
         "The DMSO standards in that file are incomplete", 0},
        {"Corvella 1.10 Method File\nReference: 1\nStandards: 4\t4\n1\t2\t3\t4\n1\t2\t3\t4\n", 1,
         "The DMSO standards in that file are incomplete", 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.ws.settings.RefButton = c.reference;
        // List 0 starts with 7 entries, so its final size shows what the loader did: the
        // wrong-reference files still leave the file's four entries, while the other failures
        // leave it empty.
        b.ws.data.standards[0].assign(7, {});
        TempFile f(c.bytes);
        EXPECT_FALSE(LoadStandards(b.ws, f.path)) << c.message;
        ASSERT_EQ(b.messages.entries.size(), 1u);
        EXPECT_EQ(b.messages.entries[0].text, c.message);
        EXPECT_EQ(b.messages.entries[0].caption, "Load Standards Error");
        EXPECT_EQ(b.ws.data.standards[0].size(), c.keptInList0) << c.message;
    }
    for (const std::string& path :
         {std::string("/nonexistent/dir/standards.cvl"),
          std::filesystem::temp_directory_path().string()}) {
        Bench b;
        b.ws.data.standards[0].assign(2, {});
        EXPECT_FALSE(LoadStandards(b.ws, path));
        EXPECT_TRUE(b.Said("Could not open standards file")) << path;
        EXPECT_EQ(b.ws.data.standards[0].size(), 2u); // nothing read, nothing emptied
    }
}

TEST(LoadStandards, HostileBytesNeverCrash) {
    // A fixed seed keeps the 200 rounds the same on every run.
    std::mt19937 rng(11);
    const std::string good = MethodWithStandards(1);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = good;
        // Odd rounds are truncated at a random length, then up to eight random bytes are
        // overwritten.
        if (round % 2) bytes.resize(rng() % bytes.size()); // truncated
        for (int k = 0; k < 8 && !bytes.empty(); ++k)
            bytes[rng() % bytes.size()] = static_cast<char>(rng() % 256);
        if (round % 5 == 0) bytes += std::string(5000, '9'); // a very long line
        Bench b;
        b.ws.settings.RefButton = 1;
        TempFile f(bytes);
        const bool ok = LoadStandards(b.ws, f.path);
        // Success and silence go together, and no list may grow past 4096 entries whatever the
        // header claims.
        EXPECT_EQ(ok, b.messages.entries.empty());
        for (const auto& list : b.ws.data.standards) EXPECT_LE(list.size(), 4096u);
    }
}

TEST(DmsoPage, FileModeCorrectsWithTheLoadedStandards) {
    PageBench b;
    // The file's standards: y = 0.01 x on cell 2 (linear).
    TempFile f("Corvella 1.10 Method File\n\nReference: 1\nDMSO: 20\t50\tlinear\n"
               "Standards: 3\t0\t3\t0\t0\n0\t100\t200\n0\t1\t2\n");
    b.solventHost.chosen = f.path;
    b.page.DMSOGroupClick(3);
    EXPECT_EQ(b.solventHost.dialogs, 1); // the empty box opened the dialog
    EXPECT_EQ(b.ws.settings.DMSOFileBox, f.path);
    ASSERT_EQ(b.ws.settings.DMSOGroup, 3);
    EXPECT_TRUE(b.page.FileBoxEnabled());
    ASSERT_TRUE(b.messages.entries.empty()) << b.messages.entries[0].text;
    ASSERT_TRUE(b.ws.data.standardLine[2]);
    EXPECT_FALSE(b.ws.data.standardLine[3]);
    // Sample 6 on cell 2 is output curve 3; its reference response is Base(1) + B.
    const auto r5 = Responses(b.ws.data, StageRef, 3 * 5);
    const auto r6 = Responses(b.ws.data, StageDmso, 3);
    ASSERT_EQ(InjectionOf(b.ws, StageDmso, 3), 6);
    // The reference response of injection 6 is 100 + 20 = 120, so the correction is 1.2 RU.
    const double corr = 0.01 * (Base(1) + kBulk[6]);
    EXPECT_NEAR(r6[50], r5[50] - corr, 1e-9);
    // Index 90 is t = 70, past the injection end at 60, where nothing is subtracted.
    EXPECT_NEAR(r6[90], r5[90], 1e-12); // after the injection end

    // A file that fails to load switches the correction off and undoes it.
    TempFile bad("Corvella 1.10 Method File\nReference: 4\nStandards: 0 0 0 0 0\n");
    b.page.DMSOFileBoxChange(bad.path);
    EXPECT_TRUE(b.Said("Wrong reference cell in that file"));
    EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
    EXPECT_FALSE(b.ws.data.HasStage(StageDmso));
    // Typing a name that is no file changes nothing yet.
    b.page.DMSOFileBoxChange(f.path + ".missing");
    EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
    b.page.DMSOFileBoxChange(f.path);
    EXPECT_EQ(b.ws.settings.DMSOGroup, 3);
    EXPECT_TRUE(b.ws.data.HasStage(StageDmso));
}

// The page reads standards only through the pipeline's loader, which the
// files layer installs; a pipeline without one cannot open any file.
TEST(DmsoPage, WithoutALoaderNoStandardsFileOpens) {
    SolventBench b(0);
    // A page with no host, on a pipeline where the file services were never installed.
    SolventPage page{b.pipe};
    b.pipe.RunPipeline(0);
    TempFile f("Corvella 1.10 Method File\n\nReference: 1\nDMSO: 20\t50\tlinear\n"
               "Standards: 3\t0\t3\t0\t0\n0\t100\t200\n0\t1\t2\n");
    EXPECT_FALSE(b.pipe.LoadStandards(f.path));
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_EQ(b.messages.entries[0].text, "Could not open standards file");
    EXPECT_EQ(b.messages.entries[0].caption, "Load Standards Error");
    EXPECT_EQ(b.messages.entries[0].icon, MessageIcon::None);
    b.ws.settings.DMSOGroup = 3;
    // In file mode a box change tries the missing loader again: a second message, the correction
    // off and no standards read.
    page.DMSOFileBoxChange(f.path);
    EXPECT_EQ(b.messages.entries.size(), 2u);
    EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
    EXPECT_TRUE(b.ws.data.standards[2].empty());
}

TEST(DmsoPage, EveryWayToAStandardsFileGoesThroughTheLoader) {
    PageBench b;
    TempFile f("whatever the loader makes of it");
    std::vector<std::string> asked;
    b.pipe.SetStandardsLoader([&](Workspace& ws, const std::string& path) {
        EXPECT_EQ(&ws, &b.ws);
        asked.push_back(path);
        return false;
    });
    b.page.DMSOFileBoxChange(f.path);  // typed
    b.solventHost.chosen = f.path;
    b.page.DMSOFileButtonClick();      // chosen in the dialog
    b.ws.settings.DMSOFileBox = f.path;
    // The box's file fails, so the click opens the dialog as well: four loads and two dialogs in
    // all.
    b.page.DMSOGroupClick(3);          // the box's file, then the dialog's
    EXPECT_EQ(asked, std::vector<std::string>(4, f.path));
    EXPECT_EQ(b.solventHost.dialogs, 2);
}

// ---- A simulated run -------------------------------------------------------------

TEST(Solvent, RecoversTheSimulatorsSolventResidue) {
    sim::RunSpec spec;
    spec.flowCells = 4;
    spec.referenceCell = 1;
    sim::AnalyteSpec a;
    a.name = "inert";
    a.mw = 300;
    a.stock = 1e-5;
    a.steps = 4;
    // One non-binding analyte, so samples differ from zero only by the solvent mismatch.
    spec.analytes = {a}; // binds nowhere: samples carry only solvent
    spec.solventMismatch = 0.3;
    spec.noise = 0.02;
    // Drift, spikes, jitter and cell delay are off, leaving noise of 0.02 as the only disturbance.
    spec.drift = 0;
    spec.spikeRate = 0;
    spec.jitter = 0;
    spec.cellDelay = 0;
    spec.runLength = 240;
    // An empty string from Validate means the spec is accepted.
    ASSERT_EQ(sim::Validate(spec), "");
    const sim::SimulatedRun run = sim::Simulate(spec);

    Bench b;
    std::vector<Curve> curves;
    std::vector<std::string> scheme(run.cycles.size());
    for (const auto& c : run.curves) {
        Curve cv;
        cv.flowCell = c.flowCell;
        cv.injection = c.cycle;
        cv.t = c.times;
        cv.r = c.responses;
        curves.push_back(cv);
    }
    // Each cycle's scheme entry goes to index cycle - 1.
    for (const auto& c : run.cycles) scheme[static_cast<size_t>(c.cycle - 1)] = c.scheme;
    Load(b.ws, curves);
    // Set before SetScheme, because the grid position of each entry depends on the row count.
    b.ws.settings.RowUpDown = 20;
    SetScheme(b.ws, scheme);
    Settings& st = b.ws.settings;
    st.ZeroCheck = true;
    st.StartZeroBox = "5";
    st.StopZeroBox = "50";
    st.RefButton = 1;
    st.DMSOGroup = 2;
    // The DMSO window 100..170 lies inside the injection that ends at 180, after the zeroing
    // window 5..50.
    st.StartDMSOBox = "100";
    st.StopDMSOBox = "170";
    st.InjEndBox = "180";
    st.userSetWindow[StageDmso] = true;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.messages.entries.empty()) << b.messages.entries[0].text;

    const RunData& d = b.ws.data;
    for (const sim::BulkTruth& bt : run.bulk) {
        if (bt.flowCell == 1) continue;
        PolyCoefficients& line = *b.ws.data.standardLine[static_cast<size_t>(bt.flowCell)];
        // The expected residue has no constant term, unlike Residue on the synthetic run.
        auto truth = [&](double x) { return (bt.scale - 1) * x + bt.curvature * x * x; };
        // The curvature the simulator wrote, from a second difference.
        const double h = 500;
        const double second =
            (PolyValue(2, h, line) - 2 * PolyValue(2, 0, line) + PolyValue(2, -h, line)) / (h * h);
        EXPECT_NEAR(second / 2, bt.curvature, bt.curvature * 0.05) << bt.flowCell;
        for (double x : {-500.0, 0.0, 500.0})
            EXPECT_NEAR(PolyValue(2, x, line), truth(x), 0.1) << bt.flowCell << " " << x;
    }
    // Samples and blanks: the solvent step is gone from the plateau.
    const CurveSet& out = *d.Stage(StageDmso);
    ASSERT_GT(out.Count(), 0);
    double worst = 0, before = 0;
    const CurveSet& ref = *d.Stage(StageRef);
    for (int k = 0; k < out.Count(); ++k) {
        const auto t = Times(d, StageDmso, k);
        const auto r = Responses(d, StageDmso, k);
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] >= 100 && t[i] <= 170) worst = std::max(worst, std::fabs(r[i]));
    }
    for (int k = 0; k < ref.Count(); ++k) {
        const auto t = Times(d, StageRef, k);
        const auto r = Responses(d, StageRef, k);
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] >= 100 && t[i] <= 170) before = std::max(before, std::fabs(r[i]));
    }
    // The referenced plateaus carry more than 3 RU of solvent step; after correction every point
    // in the window must stay under 0.3 RU.
    EXPECT_GT(before, 3.0);
    EXPECT_LT(worst, 0.3);
}

} // namespace
} // namespace corvella::test
