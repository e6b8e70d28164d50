// Save -> reset -> load over every combination of the ten stage switches:
// a method file saved with its data must give back the same settings, the
// same curves at every stage and the same constants.
//
// The run is simulated and loaded from a flow-cell pair table whose numbers
// have no more decimals than the method's raw-data section writes, so the
// reloaded raw stage is the same doubles and every stage that does not
// depend on a fitted value must come back bit for bit. Fitted values are
// iterated again from a rounded start (the flow cell's Rmax is stored with
// three decimals) and are compared to the fit's own precision; the off-rate
// curves start at an injection end stored to a thousandth of a second.
//
// What the file has no place for is left out of the comparison: the boxes
// and options of a switched-off stage, the fit settings of a flow cell
// whose fit is off, the off-rate start of a flow cell without the off-rate
// fit, points excluded while Bound is off and standards rejected while
// Dmso is off or takes its standards from a file. Page state (the tab of
// the Fit and Offrate pages, captions, result tables) is not the method's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "RawSettings.h"
#include "../TestFiles.h"
#include "data/Messages.h"
#include "data/NumberFormat.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"
#include "files/StandardsFile.h"
#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Results.h"
#include "pipeline/Solvent.h"
#include "simulate/Simulator.h"

namespace corvella {
namespace {

using test::TempFile;

// The switches, in page order.
enum Switch { Zero, Crop, Align, Ref, Dmso, Blank, Compnd, Bound, Fit, Offrate, kSwitches };
const char* const kSwitchNames[kSwitches] = {"Zero",  "Crop",   "Align", "Ref", "Dmso",
                                             "Blank", "Compnd", "Bound", "Fit", "Offrate"};

// Choices besides the switches, drawn per combination from a fixed seed so
// that every combination also carries a different mix of the per-curve
// marks and page options the method file has to keep.
struct Extras {
    bool average, poly2, divideMW, despike, hideInjection, excludePoint, notABlank, manualTime,
        twoSites, percentBound, heldRmax, emptyWindows, rejectStandard, ligandNames, typedOffStart, jump,
        typedRefEnd, spot, dmsoFile;
};

Extras ExtrasFor(int combo) {
    std::mt19937 rng(static_cast<unsigned>(combo) * 7919u + 17u);
    auto coin = [&] { return (rng() & 1u) != 0; };
    Extras e{};
    e.average = coin();
    e.poly2 = coin();
    e.divideMW = coin();
    e.despike = coin();
    e.hideInjection = coin();
    e.excludePoint = coin();
    e.notABlank = coin();
    e.manualTime = coin();
    e.twoSites = coin();
    e.percentBound = coin();
    e.heldRmax = coin();
    e.emptyWindows = coin();
    e.rejectStandard = coin();
    e.ligandNames = coin();
    e.typedOffStart = coin();
    e.jump = coin();
    e.typedRefEnd = coin();
    e.spot = coin() && coin(); // a quarter of the runs
    e.dmsoFile = coin();
    return e;
}

// Three flow cells (1 is the reference), two analytes with four
// concentrations each, blanks, solvent standards, spikes and hidden points.
const sim::SimulatedRun& Run() {
    static const sim::SimulatedRun run = [] {
        sim::RunSpec s;
        s.seed = 29;
        s.flowCells = 3;
        s.referenceCell = 1;
        s.interval = 2;
        s.runLength = 240;
        s.injectionStart = 40;
        s.injectionLength = 100;
        s.jitter = 2;
        s.cellDelay = 0.4;
        s.noise = 0.3;
        s.baselineSpread = 20;
        s.drift = 0.002;
        s.spikeRate = 0.15;
        s.spikeSize = 10;
        s.emptyPositions = 1;
        s.standardSets = 1;
        s.solventLevels = {4.5, 5.0, 5.5};
        s.blankEvery = 3;
        s.hides = {{3, 0, 20, 26, 1}, {6, 2, 150, 160, 3}, {0, 3, 230, 240, 9}};
        sim::AnalyteSpec a{"Aspirin", 180.16, 4e-6, 2, 4, 1, {}};
        a.cells[2] = {1e5, 0.02, 40, 0, 0, 0};
        a.cells[3] = {2e5, 0.05, 25, 0, 0, 0};
        sim::AnalyteSpec b{"Warfarin", 308.33, 8e-6, 2, 4, 1, {}};
        b.cells[2] = {5e4, 0.05, 40, 1e6, 0.5, 10};
        b.cells[3] = {1e5, 0.04, 25, 0, 0, 0};
        s.analytes = {a, b};
        return sim::Simulate(s);
    }();
    return run;
}

const std::string& DataFile() {
    static const TempFile file(sim::LayoutBytes(Run(), sim::Layout::FlowCellPairTable, nullptr),
                               "sim.fc.txt");
    return file.path();
}

// First raw curve of a cycle on a flow cell (-1: none).
int CurveOf(const Workspace& ws, int cycle, int fc) {
    const auto& a = ws.data.raw;
    for (size_t c = 0; c < a.flowCell.size(); ++c)
        if (a.injection[c] == cycle && a.flowCell[c] == fc) return static_cast<int>(c);
    return -1;
}

// The n-th cycle (0-based) of a kind, optionally of one analyte.
int CycleOfKind(sim::SampleKind kind, int n, int analyte = 0) {
    for (const auto& c : Run().cycles)
        if (c.kind == kind && (analyte == 0 || c.analyte == analyte) && n-- == 0) return c.cycle;
    return -1;
}

bool Set(Workspace& ws, const std::string& name, const std::string& value) {
    const bool ok = test::RawSet(ws.settings, name, value);
    EXPECT_TRUE(ok) << name << "=" << value;
    return ok;
}

// Builds the user's method on a freshly loaded run and processes it, as the
// window would: settings typed, the run processed, then the fits ticked.
void BuildMethod(Workspace& ws, Pipeline& pipe, int combo) {
    const auto on = [&](Switch s) { return (combo >> s & 1) != 0; };
    const Extras e = ExtrasFor(combo);
    Settings& st = ws.settings;
    if (e.spot) {
        // As a run of the three-spot instrument: its labels and ligand names.
        ws.spotMode = true;
        ws.ApplyChannelLabels();
    }

    for (const auto& c : Run().cycles) {
        const std::string at = "[" + std::to_string(c.cycle) + "]";
        // A position without a sample is left empty, as a user leaves it,
        // and its analyte cell is voided as the window does for every text
        // that is not a concentration.
        const bool sample = c.kind == sim::SampleKind::Sample || c.kind == sim::SampleKind::Blank;
        Set(ws, "SchemeGrid" + at, c.kind == sim::SampleKind::Empty ? "" : c.scheme);
        Set(ws, "MWGrid" + at, sample ? std::to_string(std::max(c.analyte, 1)) : "---------");
    }
    Set(ws, "NumCompoundBox", "2");
    Set(ws, "CompoundGrid[1,1]", "Aspirin");
    Set(ws, "CompoundGrid[1,2]", "180.16");
    Set(ws, "CompoundGrid[2,1]", "Warfarin");
    Set(ws, "CompoundGrid[2,2]", "308.33");
    if (e.ligandNames) {
        Set(ws, "LigandGrid[2,1]", "Albumin");
        Set(ws, "LigandGrid[3,2]", "0");
        Set(ws, "AnalyteColorButton", "1");
    }
    Set(ws, "StockConcBox", "10mM");

    // Emptied Zero boxes are saved as the edges of the run; emptied Align
    // boxes are filled in by the stage.
    if (on(Zero)) {
        Set(ws, "ZeroCheck", "1");
        Set(ws, "StartZeroBox", e.emptyWindows ? "" : "10");
        Set(ws, "StopZeroBox", e.emptyWindows ? "" : "30");
    }
    if (on(Crop)) {
        Set(ws, "CropCheck", "1");
        Set(ws, "StartCropBox", "4");
        Set(ws, "StopCropBox", "232");
    }
    if (on(Align)) {
        Set(ws, "AlignCheck", "1");
        Set(ws, "StartAlignBox", e.emptyWindows ? "" : "30");
        Set(ws, "StopAlignBox", e.emptyWindows ? "" : "55");
    }
    if (on(Ref)) {
        Set(ws, "RefButton", "1");
        if (e.jump) Set(ws, "SubtractMode", "jump");
        if (e.typedRefEnd) Set(ws, "StopRefBox", "141.5");
    }
    if (on(Dmso)) {
        Set(ws, "DMSOGroup", e.poly2 ? "2" : "1");
        Set(ws, "StartDMSOBox", "100");
        Set(ws, "StopDMSOBox", "130");
    }
    if (on(Blank)) Set(ws, "BlankMode", e.average ? "average" : "closest");
    if (on(Compnd)) {
        Set(ws, "ScaleCheck", "1");
        Set(ws, "ScaleBox", "50");
        if (e.divideMW) Set(ws, "DivideMWCheck", "1");
    }
    if (on(Bound)) {
        Set(ws, "BoundCheck", "1");
        Set(ws, "StartBoundBox", "120");
        Set(ws, "StopBoundBox", "136");
    }
    if (on(Offrate)) {
        for (int fc : {2, 3}) {
            Set(ws, "OffFcTab", std::to_string(fc));
            Set(ws, "OffCheck", "1");
        }
        if (e.typedOffStart) Set(ws, "StartOffBox", "142.5");
    }
    if (e.despike) Set(ws, "DespikeCheck", "1");

    // Marks on single curves, as the pages leave them.
    CurveSet* raw = ws.data.Stage(kRawStage);
    const int sample = CurveOf(ws, CycleOfKind(sim::SampleKind::Sample, 1, 1), 2);
    const int other = CurveOf(ws, CycleOfKind(sim::SampleKind::Sample, 2, 2), 3);
    const int blank = CurveOf(ws, CycleOfKind(sim::SampleKind::Blank, 1), 2);
    if (e.hideInjection) {
        // One curve of an injection hidden, and the whole of another, with
        // its scheme cells marked as the window's Hide command leaves them.
        raw->Flags(CurveOf(ws, CycleOfKind(sim::SampleKind::Sample, 3, 1), 3)) |= flag::HiddenInjection;
        const int whole = CycleOfKind(sim::SampleKind::Sample, 0, 2);
        for (int c = 0; c < raw->Count(); ++c)
            if (ws.data.raw.injection[static_cast<size_t>(c)] == whole) raw->Flags(c) |= flag::HiddenInjection;
        const int rows = st.RowUpDown;
        st.SchemeGrid.SetMarker((whole - 1) / rows + 1, (whole - 1) % rows + 1, CellMarker::Hidden);
        st.MWGrid.SetMarker((whole - 1) / rows + 1, (whole - 1) % rows + 1, CellMarker::Hidden);
    }
    if (e.notABlank && blank >= 0) ws.data.raw.notABlank[static_cast<size_t>(blank)] = 1;
    if (e.manualTime && sample >= 0) {
        ws.data.raw.autoAlign[static_cast<size_t>(sample)] = 0;
        ws.data.raw.injectionTime[static_cast<size_t>(sample)] = 41.125;
    }

    pipe.RunPipeline(0);

    // A standard is rejected on the Dmso page's standard graph and a point
    // excluded on the Fit page's plot: only while those stages have
    // something to show. (The file keeps them in the solvent section and
    // the point table, which it writes only while the stages are on.)
    bool again = false;
    // (In File mode the file's "Rejected:" list cannot be written: its
    // length is the count of starred values, which then come from the
    // standards file, not from this run's curves.)
    if (e.rejectStandard && !e.dmsoFile && st.DmsoOn()) {
        // A point of the standard graph: a record of a flow cell's list.
        for (const auto& rec : ws.data.standards[3])
            if (rec.curve >= 0 && rec.curve < raw->Count()) {
                raw->Flags(rec.curve) |= flag::HiddenStandard;
                again = true;
                break;
            }
    }
    if (e.dmsoFile && st.DmsoOn()) {
        // The standards taken from another method file (this run's own,
        // saved a moment ago), as the Dmso page's File mode does.
        static const TempFile standards("", "standards.cvl");
        ASSERT_TRUE(SaveMethodFile(ws, standards.path(), false, {"01:00:00", "09/12/2026", "261209"}));
        Set(ws, "DMSOGroup", "3");
        Set(ws, "DMSOFileBox", standards.path());
        ASSERT_TRUE(LoadStandards(ws, standards.path()));
        again = true;
    }
    if (e.excludePoint && ws.data.Count(StageFit) > 0 && other >= 0) {
        raw->Flags(other) |= flag::HiddenBound;
        again = true;
    }
    if (again) pipe.RunPipeline(0);

    if (on(Fit) && on(Bound)) {
        for (int fc : {2, 3}) {
            Set(ws, "FitFcTab", std::to_string(fc));
            FitCheckClick(pipe, true);
        }
        if (e.percentBound) {
            Set(ws, "FitFcTab", "2");
            Set(ws, "CalcBoundCheck", "1");
            Set(ws, "DrugBox", "20uM");
            Set(ws, "ProteinBox", "500uM");
        }
        if (e.heldRmax) {
            Set(ws, "FitFcTab", "3");
            Set(ws, "Rmax1Box", "27.5");
        }
        if (e.twoSites) {
            // Analyte 2 on flow cell 2 gets a second site with its own Rmax.
            st.flowCellFit[2].allowLocal = true;
            for (size_t c = 0; c < ws.data.raw.fit.size(); ++c)
                if (ws.data.raw.flowCell[c] == 2 && ws.AnalyteOf(ws.data.raw.injection[c]) == 2 &&
                    ws.data.raw.fit[c].options != 0)
                    ws.data.raw.fit[c].options |= fitopt::TwoSites | fitopt::LocalRmax2 | fitopt::FitRmax2;
            // Analyte 1 on flow cell 3 gets an Rmax of its own, held.
            st.flowCellFit[3].allowLocal = true;
            for (size_t c = 0; c < ws.data.raw.fit.size(); ++c)
                if (ws.data.raw.flowCell[c] == 3 && ws.AnalyteOf(ws.data.raw.injection[c]) == 1 &&
                    ws.data.raw.fit[c].options != 0) {
                    ws.data.raw.fit[c].options |= fitopt::LocalRmax1;
                    ws.data.raw.fit[c].value1 = 22.5;
                }
        }
        pipe.RunPipeline(StageFit);
    }
    // Processed once more from the start, as any change above the Fit page
    // does: a reload always processes from the start, so only a run that
    // does not change by that can come back. (The Bound stage switches the
    // fits off when a sample has no point in its window, which a fit ticked
    // after the last full run has not yet met.)
    pipe.RunPipeline(0);
}

std::string Describe(int combo) {
    std::string name;
    for (int s = 0; s < kSwitches; ++s)
        if (combo >> s & 1) name += std::string(name.empty() ? "" : "_") + kSwitchNames[s];
    return name.empty() ? "None" : name;
}

// ---- Comparison ------------------------------------------------------------

// The settings the method file stands for. A switched-off stage keeps no
// line in the file, so the boxes of such a stage, and the per-flow-cell fit
// and off-rate settings of a flow cell whose fit is off, are not part of it.
std::map<std::string, std::string> SettingsModel(const Workspace& ws) {
    std::map<std::string, std::string> m;
    const Settings& s = ws.settings;
    // The names of the Fit and Offrate pages act on the flow cell of the
    // page's tab, which is where the user last looked, not part of the
    // method: they are read below for each flow cell whose fit is on.
    static const std::set<std::string> perFlowCell = {
        "FitCheck",  "FloatCheck", "IndependentCheck", "CalcBoundCheck", "Rmax1Box",
        "DrugBox",   "ProteinBox", "OffCheck",         "StartOffBox",    "FitFcTab", "OffFcTab"};
    for (const auto& n : test::RawNames())
        if (!perFlowCell.count(n)) m[n] = test::RawGet(s, n).value_or("?");
    // An empty Zero or Crop box is saved as that edge of the run.
    const auto [first, last] = ws.data.TimeRange(kRawStage);
    for (const char* n : {"StartZeroBox", "StartCropBox"})
        if (m[n].empty()) m[n] = FixedTwoDecimals(first);
    for (const char* n : {"StopZeroBox", "StopCropBox"})
        if (m[n].empty()) m[n] = FixedTwoDecimals(last);
    auto drop = [&](bool on, std::initializer_list<const char*> names) {
        if (!on)
            for (const char* n : names) m.erase(n);
    };
    drop(s.ZeroCheck, {"StartZeroBox", "StopZeroBox"});
    drop(s.CropCheck, {"StartCropBox", "StopCropBox"});
    drop(s.AlignCheck, {"StartAlignBox", "StopAlignBox"});
    drop(s.DmsoOn(), {"StartDMSOBox", "StopDMSOBox", "DMSOFileBox"});
    drop(s.ScaleCheck, {"ScaleBox"});
    drop(s.BoundCheck, {"StartBoundBox", "StopBoundBox"});
    // Page state that follows the data or the page shown, not the method.
    drop(s.RefOn(), {"SubtractMode"});
    // The Ref page's injection end is the method's only when the user put
    // it there; otherwise the stage places it from the data.
    drop(s.RefOn() && s.subtractMode == SubtractMode::Jump && s.userSetWindow[StageRef], {"StopRefBox"});
    for (const char* n : {"InjTimeBox", "AlignUpDown", "ShowPointsCheck"}) m.erase(n);
    if (s.DmsoOn()) m["dmsoDegree"] = std::to_string(s.dmsoDegree);

    const std::pair<const char*, const StringGrid*> grids[] = {
        {"SchemeGrid", &s.SchemeGrid}, {"MWGrid", &s.MWGrid}, {"CompoundGrid", &s.CompoundGrid},
        {"LigandGrid", &s.LigandGrid}};
    for (const auto& [name, g] : grids) {
        m[std::string(name) + " size"] = std::to_string(g->ColCount()) + "x" + std::to_string(g->RowCount());
        for (int r = 0; r < g->RowCount(); ++r)
            for (int c = 0; c < g->ColCount(); ++c) {
                // The analyte of an injection without a sample is never read
                // (the window voids it on the next page change).
                if (g == &s.MWGrid && r > 0 && c > 0 && s.SchemeGrid.Cell(c, r).find("---") != std::string::npos)
                    continue;
                m[std::string(name) + "[" + std::to_string(c) + "," + std::to_string(r) + "]"] =
                    g->Cell(c, r) + " #" + std::to_string(static_cast<int>(g->Marker(c, r)));
            }
    }
    for (int f = 1; f <= 4; ++f) {
        const auto& fc = s.flowCellFit[static_cast<size_t>(f)];
        const std::string k = "fc" + std::to_string(f) + ".";
        m[k + "fit"] = std::to_string(fc.fit);
        if (fc.fit) {
            m[k + "percentBound"] = std::to_string(fc.percentBound);
            if (fc.percentBound) m[k + "drug"] = fc.drug, m[k + "protein"] = fc.protein;
            m[k + "rmaxFitted"] = std::to_string(fc.rmaxFitted);
            m[k + "allowLocal"] = std::to_string(fc.allowLocal);
            if (!fc.rmaxFitted) m[k + "rmax"] = FormatPicture(fc.rmax, "0.000");
        }
        m[k + "offFit"] = std::to_string(fc.offFit);
        if (fc.offFit) m[k + "offStart"] = FormatPicture(fc.offStart, "0.000");
    }
    m["temperature"] = std::to_string(ws.data.temperature);
    m["flowRate"] = std::to_string(ws.data.flowRate);
    m["spotMode"] = std::to_string(ws.spotMode);
    for (const auto& label : ws.labels.channelList) m["channel " + label] = label;
    m["loaded"] = std::to_string(ws.loaded);
    m["dataFileName"] = ws.dataFileName;
    return m;
}

// Per raw curve: what the file must carry besides the points.
std::vector<std::string> CurveMarks(const Workspace& ws) {
    std::vector<std::string> v;
    const CurveSet* raw = ws.data.Stage(kRawStage);
    const auto& a = ws.data.raw;
    // Fit settings count only where the fit reads them: the sources of the
    // fit records (other curves of an analyte are never fitted), on flow
    // cells whose fit is on (the file has fit blocks for those only).
    std::vector<bool> fitted(a.fit.size(), false);
    if (const CurveSet* f = ws.data.Stage(StageFit))
        for (int r = 0; r < f->Count(); ++r)
            if (f->Source(r) >= 0 && static_cast<size_t>(f->Source(r)) < fitted.size())
                fitted[static_cast<size_t>(f->Source(r))] = true;
    for (int c = 0; raw && c < raw->Count(); ++c) {
        const size_t k = static_cast<size_t>(c);
        std::ostringstream o;
        o << "curve " << c << ": fc " << a.flowCell[k] << " inj " << a.injection[k] << " flags "
          << (raw->Flags(c) & (flag::HiddenBound | flag::HiddenStandard | flag::HiddenInjection)) << " auto "
          << int(a.autoAlign[k]) << " notABlank " << a.notABlank[k];
        if (!a.autoAlign[k]) o << " time " << a.injectionTime[k];
        const int cell = a.flowCell[k];
        if (fitted[k] && cell >= 1 && cell <= 4 && ws.settings.flowCellFit[static_cast<size_t>(cell)].fit) {
            // A held value counts only where a local Rmax is held.
            const int opt = a.fit[k].options;
            o << " fit " << opt;
            if ((opt & fitopt::LocalRmax1) && !(opt & fitopt::FitRmax1))
                o << " held1 " << FormatPicture(a.fit[k].value1, "0.000");
            if ((opt & fitopt::TwoSites) && (opt & fitopt::LocalRmax2) && !(opt & fitopt::FitRmax2))
                o << " held2 " << FormatPicture(a.fit[k].value2, "0.000");
        }
        v.push_back(o.str());
    }
    return v;
}

bool Near(double a, double b, double rel) {
    if (a == b) return true;
    return std::fabs(a - b) <= rel * std::max({std::fabs(a), std::fabs(b), 1e-300});
}

// Standard errors of values fitted again. A well-determined value (error
// below the value) keeps its error to a few per cent; an error larger than
// its value says only that the data do not fix it, and a second start
// from rounded values may well give another such error. Both runs must
// still agree on whether an error exists (-1: negative variance).
bool ErrorsAgree(double ex, double ey, double vx, double vy) {
    if ((ex < 0) != (ey < 0)) return false;
    if (ex < 0) return true;
    if (ex >= std::fabs(vx) && ey >= std::fabs(vy)) return true;
    return Near(ex, ey, 0.05) || std::fabs(ex - ey) <= 1e-3 * std::max(std::fabs(vx), std::fabs(vy));
}

// Fitted slots of a stage-10 record: the constants and their errors.
bool FittedSlot(bool times, int slot) {
    return times ? (slot == 1 || slot == 2 || slot == 4 || slot == 5 || slot == 6 || slot == 7)
                 : (slot == 1 || slot == 2 || slot == 6 || slot == 7);
}

// Compares one stage of two runs: everything exactly, except the values
// that are fitted again after the reload (the constants of the fitted flow
// cells) and the off-rate curves, whose start time the file stores to a
// thousandth of a second. Bit 10 of the fit and off-rate records only says
// whether the page's current tab shows them. Returns the differences found,
// at most a few.
std::vector<std::string> CompareStage(const Workspace& wa, const Workspace& wb, int stage, double fitTolerance) {
    const RunData& a = wa.data;
    const RunData& b = wb.data;
    std::vector<std::string> diffs;
    const CurveSet* x = a.Stage(stage);
    const CurveSet* y = b.Stage(stage);
    auto diff = [&](const std::string& what) {
        if (diffs.size() < 6) diffs.push_back("stage " + std::to_string(stage) + ": " + what);
    };
    if (!x || !y) {
        if (x || y) diff(std::string("exists only ") + (x ? "before" : "after") + " the round trip");
        return diffs;
    }
    if (x->Count() != y->Count()) {
        diff("count " + std::to_string(x->Count()) + " vs " + std::to_string(y->Count()));
        return diffs;
    }
    const bool records = stage == StageFit;
    const int viewBit = stage == StageFit || stage == StageOffrate ? flag::Filtered : 0;
    for (int c = 0; c < x->Count(); ++c) {
        const std::string at = "curve " + std::to_string(c) + " ";
        if (x->Source(c) != y->Source(c)) diff(at + "source");
        if ((x->Flags(c) & ~viewBit) != (y->Flags(c) & ~viewBit))
            diff(at + "flags " + std::to_string(x->Flags(c)) + " vs " + std::to_string(y->Flags(c)));
        // Records of a flow cell without a fit carry its Rmax only as a
        // starting value; the file has no Rmax for such a flow cell.
        const int cell = records ? x->HideCodes(c)[3] : 0;
        const bool fitted = records && cell >= 1 && cell <= 4 &&
                            wa.settings.flowCellFit[static_cast<size_t>(cell)].fit;
        if (x->Points(c) != y->Points(c)) {
            diff(at + "points " + std::to_string(x->Points(c)) + " vs " + std::to_string(y->Points(c)));
            continue;
        }
        for (int j = 0; j < x->Points(c); ++j) {
            const std::string pt = at + "point " + std::to_string(j) + " ";
            const bool offrate = stage == StageOffrate;
            const double tol = fitted && FittedSlot(true, j) ? fitTolerance : 0.0;
            const double rtol = fitted && FittedSlot(false, j) ? fitTolerance : 0.0;
            // Records outside the fit (no fit on their flow cell, or the
            // point excluded) keep the starting values there.
            const bool outside = records && (!fitted || (x->Flags(c) & flag::HiddenBound));
            const bool startOnly = outside && (j == 1 || j == 6);
            const bool errorSlot = fitted && (j == 2 || j == 7);
            // A value whose error exceeds it is not fixed by the data: a
            // second start may end anywhere along the flat valley.
            auto loose = [&](const double* vx, const double* vy, int slot) {
                const int e = slot == 1 || slot == 4 ? 2 : slot == 6 || slot == 5 ? 7 : -1;
                return fitted && e > 0 &&
                       (std::fabs(vx[e]) >= std::fabs(vx[slot]) || std::fabs(vy[e]) >= std::fabs(vy[slot]) ||
                        vx[e] < 0 || vy[e] < 0);
            };
            const bool looseTime = loose(x->Times(c), y->Times(c), j);
            const bool looseResponse = loose(x->Responses(c), y->Responses(c), j);
            const double tx = x->Times(c)[j], ty = y->Times(c)[j];
            const double rx = x->Responses(c)[j], ry = y->Responses(c)[j];
            const bool timeOk = startOnly || looseTime ||
                                (offrate ? std::fabs(tx - ty) <= 5e-4
                                 : errorSlot ? ErrorsAgree(tx, ty, x->Times(c)[j - 1], y->Times(c)[j - 1])
                                             : Near(tx, ty, tol));
            const bool responseOk =
                startOnly || looseResponse ||
                (offrate     ? std::fabs(rx - ry) <= fitTolerance * std::max(std::fabs(rx), std::fabs(ry)) + 1e-3
                 : errorSlot ? ErrorsAgree(rx, ry, x->Responses(c)[j - 1], y->Responses(c)[j - 1])
                             : Near(rx, ry, rtol));
            if (!timeOk)
                diff(pt + "time " + std::to_string(x->Times(c)[j]) + " vs " + std::to_string(y->Times(c)[j]));
            if (!responseOk)
                diff(pt + "response " + std::to_string(x->Responses(c)[j]) + " vs " +
                     std::to_string(y->Responses(c)[j]));
            // The options of a flow cell without a fit are set afresh when
            // its fit is ticked; the file has them only for fitted cells.
            const bool optionSlot = records && !fitted && j >= fitslot::Kd1Options;
            if (!optionSlot && x->HideCodes(c)[j] != y->HideCodes(c)[j])
                diff(pt + "code " + std::to_string(x->HideCodes(c)[j]) + " vs " +
                     std::to_string(y->HideCodes(c)[j]));
        }
    }
    return diffs;
}

// Relative agreement asked of values that are fitted again after the
// reload. The affinity fit stops when chi-square changes by less than 1e-6
// relative, which leaves the parameters a few 1e-4 apart at worst.
constexpr double kFitTolerance = 2e-3;

class StageCombos : public ::testing::TestWithParam<int> {};

TEST_P(StageCombos, SaveResetLoadGivesTheSameRun) {
    const int combo = GetParam();
    RecordingMessages said;
    Workspace before;
    before.messages = &said;
    before.data.messages = &said;
    Pipeline pipeBefore(before);
    ASSERT_TRUE(LoadCommand(before, DataFile()));
    pipeBefore.RunPipeline(0);
    BuildMethod(before, pipeBefore, combo);

    TempFile method("", "round.cvl");
    ASSERT_TRUE(SaveMethodFile(before, method.path(), true, {"01:02:03", "09/12/2026", "261209"}));

    // A new window: the default workspace, then the method with its data.
    RecordingMessages saidAfter;
    Workspace after;
    after.messages = &saidAfter;
    after.data.messages = &saidAfter;
    after.loadOptions.loadAssociatedData = true;
    Pipeline pipeAfter(after);
    ASSERT_TRUE(LoadCommand(after, method.path()));
    pipeAfter.RunPipeline(0);

    const std::string saved = test::ReadFile(method.path());
    // What the load itself said: nothing new beyond what the run said.
    for (const auto& m : saidAfter.entries) {
        bool known = false;
        for (const auto& n : said.entries) known = known || n.text == m.text;
        EXPECT_TRUE(known) << m.caption << ": " << m.text;
    }

    const auto modelBefore = SettingsModel(before), modelAfter = SettingsModel(after);
    for (const auto& [k, v] : modelBefore) {
        auto it = modelAfter.find(k);
        EXPECT_EQ(it == modelAfter.end() ? "(none)" : it->second, v) << k;
    }
    const auto marksBefore = CurveMarks(before), marksAfter = CurveMarks(after);
    ASSERT_EQ(marksBefore.size(), marksAfter.size());
    for (size_t c = 0; c < marksBefore.size(); ++c) EXPECT_EQ(marksAfter[c], marksBefore[c]);

    for (int s = 0; s < kStageCount; ++s)
        for (const auto& d : CompareStage(before, after, s, kFitTolerance)) ADD_FAILURE() << d;

    // The constants: flow-cell Rmax and off-rates, analyte by analyte.
    for (int fc = 1; fc <= 4; ++fc) {
        const auto& x = before.settings.flowCellFit[static_cast<size_t>(fc)];
        const auto& y = after.settings.flowCellFit[static_cast<size_t>(fc)];
        if (x.fit) {
            if (x.rmaxError < std::fabs(x.rmax) && y.rmaxError < std::fabs(y.rmax)) {
                EXPECT_TRUE(Near(x.rmax, y.rmax, kFitTolerance)) << fc << ": " << x.rmax << " vs " << y.rmax;
            }
            EXPECT_TRUE(ErrorsAgree(x.rmaxError, y.rmaxError, x.rmax, y.rmax))
                << fc << ": " << x.rmaxError << " vs " << y.rmaxError;
        }
        // A failed fit switched its flow cell off: the file has no fit
        // for it, and the reloaded run no message.
        if (x.fit) {
            EXPECT_EQ(FitWarningFor(after, fc), FitWarningFor(before, fc)) << fc;
        }
        for (int k = 1; k <= 2; ++k) {
            double k1 = 0, e1 = 0, k2 = 0, e2 = 0;
            const bool h1 = OffrateOf(before, fc, k, k1, e1);
            const bool h2 = OffrateOf(after, fc, k, k2, e2);
            EXPECT_EQ(h1, h2) << fc << "/" << k;
            EXPECT_TRUE(Near(k1, k2, kFitTolerance)) << fc << "/" << k << ": " << k1 << " vs " << k2;
            EXPECT_TRUE(ErrorsAgree(e1, e2, k1, k2)) << fc << "/" << k << ": " << e1 << " vs " << e2;
        }
    }
    if (HasFailure()) {
        for (int fc = 1; fc <= 4; ++fc)
            std::cout << "fc" << fc << " before: " << FitWarningFor(before, fc) << " rmax "
                      << before.settings.flowCellFit[fc].rmax << " after: " << FitWarningFor(after, fc) << " rmax "
                      << after.settings.flowCellFit[fc].rmax << "\n";
        // The method as saved, without its raw data, to see what it kept.
        std::cout << saved.substr(0, saved.find("Input data:")) << std::flush;
    }
}

INSTANTIATE_TEST_SUITE_P(MethodRoundTrip, StageCombos, ::testing::Range(0, 1 << kSwitches),
                         [](const ::testing::TestParamInfo<int>& info) { return Describe(info.param); });

// ---- A saved method applied to the next run ---------------------------------

const std::string kDemoMethod = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";
const std::string kDemoRun = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt";

struct Session {
    RecordingMessages said;
    Workspace ws;
    Pipeline pipe{ws};
    Session() {
        ws.messages = &said;
        ws.data.messages = &said;
    }
    void Change(const std::string& name, const std::string& value) {
        ASSERT_EQ(pipe.Apply(name, value, true), "") << name << "=" << value;
        if (ws.pendingStage < kNoPendingStage) pipe.DeferTimerFired();
    }
    // A method opened with "Load associated data" and processed.
    bool OpenWithData(const std::string& path) {
        ws.loadOptions.loadAssociatedData = true;
        if (!LoadCommand(ws, path)) return false;
        pipe.RunPipeline(0);
        return true;
    }
};

// The options the fit reads: those of the source curves of the fit records.
std::vector<std::string> RecordOptions(const Workspace& ws) {
    std::vector<std::string> v;
    const CurveSet* st = ws.data.Stage(StageFit);
    for (int r = 0; st && r < st->Count(); ++r) {
        const CurveFitSettings& f = ws.data.raw.fit[static_cast<size_t>(st->Source(r))];
        std::ostringstream o;
        o << "record " << r << " curve " << st->Source(r) << ": options " << f.options;
        // A held value counts only where a local Rmax is held.
        if ((f.options & fitopt::LocalRmax1) && !(f.options & fitopt::FitRmax1)) o << " held1 " << f.value1;
        v.push_back(o.str());
    }
    return v;
}

void ExpectSameConstants(const Workspace& want, const Workspace& got, const std::string& path) {
    for (int fc = 1; fc <= 4; ++fc) {
        const FlowCellAffinity a = AffinityResults(want, fc), b = AffinityResults(got, fc);
        ASSERT_EQ(a.fit, b.fit) << path << " fc " << fc;
        if (!a.fit) continue;
        EXPECT_TRUE(Near(a.rmax, b.rmax, 1e-4)) << path << " fc " << fc << ": " << a.rmax << " vs " << b.rmax;
        EXPECT_TRUE(Near(a.rmaxError, b.rmaxError, 1e-2)) << path << " fc " << fc;
        for (size_t k = 0; k < a.analytes.size(); ++k) {
            const AnalyteAffinity &x = a.analytes[k], &y = b.analytes[k];
            const std::string at = path + " fc " + std::to_string(fc) + " analyte " + std::to_string(k + 1);
            EXPECT_TRUE(Near(x.site1.kd, y.site1.kd, 1e-4)) << at << ": " << x.site1.kd << " vs " << y.site1.kd;
            EXPECT_TRUE(Near(x.site1.kdError, y.site1.kdError, 1e-2))
                << at << ": " << x.site1.kdError << " vs " << y.site1.kdError;
            EXPECT_TRUE(Near(x.site1.rmax, y.site1.rmax, 1e-4)) << at;
            EXPECT_TRUE(Near(x.site1.rmaxError, y.site1.rmaxError, 1e-2)) << at;
        }
    }
}

// A method is made on one run and saved without its data; opening it and
// then the next run (here the same file again) must fit that run with the
// method's options, per flow cell and analyte, and give what the window
// showed and what the method saved with its data gives when opened.
TEST(MethodOnNextRun, CurvesTakeTheFitOptionsOfTheMethod) {
    Session made;
    ASSERT_TRUE(made.OpenWithData(kDemoMethod));
    // Flow cell 2: the first analyte with an Rmax of its own, fitted; the
    // second with one of its own held at 30. (Flow cell 3 of the demo
    // already fits its second analyte with two sites, each with its own
    // fitted Rmax.)
    made.Change("FitFcTab", "2");
    made.Change("IndependentCheck", "1");
    made.Change("KmGrid[1,4]", "*");
    made.Change("KmGrid[2,3]", "30");
    const FlowCellAffinity set = AffinityResults(made.ws, 2);
    ASSERT_TRUE(set.analytes[0].site1.rmaxLocal && set.analytes[0].site1.rmaxFitted)
        << FitWarningFor(made.ws, 2);
    ASSERT_TRUE(set.analytes[1].site1.rmaxLocal && !set.analytes[1].site1.rmaxFitted);
    ASSERT_EQ(set.analytes[1].site1.rmax, 30);

    const MethodStamp stamp{"01:02:03", "09/12/2026", "261209"};
    TempFile bare("", "bare.cvl"), full("", "full.cvl");
    ASSERT_TRUE(SaveMethodFile(made.ws, bare.path(), false, stamp));
    ASSERT_TRUE(SaveMethodFile(made.ws, full.path(), true, stamp));

    Session next;
    ASSERT_TRUE(LoadCommand(next.ws, bare.path()));
    ASSERT_TRUE(LoadCommand(next.ws, kDemoRun));
    next.pipe.RunPipeline(0);

    Session reopened;
    ASSERT_TRUE(reopened.OpenWithData(full.path()));

    EXPECT_EQ(RecordOptions(next.ws), RecordOptions(made.ws));
    EXPECT_EQ(RecordOptions(reopened.ws), RecordOptions(made.ws));
    ExpectSameConstants(made.ws, next.ws, "method then run");
    ExpectSameConstants(made.ws, reopened.ws, "method with data");
}

// An emptied Crop box reads as 0 (the stage keeps no points and ends the
// run); the method saved then must say the same, not the run's time range,
// which opened again would crop and fit where the window showed nothing.
TEST(MethodOnNextRun, AnEmptiedCropBoxComesBackAsTheStageReadIt) {
    Session made;
    ASSERT_TRUE(made.OpenWithData(kDemoMethod));
    made.Change("StopCropBox", "");
    made.Change("CropCheck", "1");
    EXPECT_FALSE(made.ws.data.HasStage(StageCrop));
    EXPECT_FALSE(made.ws.data.HasStage(StageFit));

    TempFile full("", "full.cvl");
    ASSERT_TRUE(SaveMethodFile(made.ws, full.path(), true, MethodStamp{"01:02:03", "10/12/2026", "261210"}));
    Session reopened;
    ASSERT_TRUE(reopened.OpenWithData(full.path()));
    EXPECT_FALSE(reopened.ws.data.HasStage(StageCrop));
    EXPECT_FALSE(reopened.ws.data.HasStage(StageFit));
}

// Without a method's Fit the curves of a new run carry no fit options, and
// a method switched off by "Clear method" leaves none behind.
TEST(MethodOnNextRun, ClearMethodLeavesNoFitOptions) {
    Session s;
    ASSERT_TRUE(LoadCommand(s.ws, kDemoMethod));
    s.ws.loadOptions.clearMethod = true;
    ASSERT_TRUE(LoadCommand(s.ws, kDemoRun));
    for (const CurveFitSettings& f : s.ws.data.raw.fit) EXPECT_EQ(f.options, 0);
    s.ws.loadOptions.clearMethod = false;
    ASSERT_TRUE(LoadCommand(s.ws, kDemoMethod));
    ASSERT_TRUE(LoadCommand(s.ws, kDemoRun));
    // The demo fits KD1 of every analyte on flow cells 2-4, and on flow
    // cell 3 the second analyte with two sites, each with its own Rmax.
    int fitted = 0, twoSites = 0;
    for (size_t c = 0; c < s.ws.data.raw.fit.size(); ++c) {
        const int fc = s.ws.data.raw.flowCell[c];
        const int analyte = s.ws.AnalyteOf(s.ws.data.raw.injection[c]);
        int want = fc >= 2 && analyte >= 1 ? fitopt::FitKd1 : 0;
        if (fc == 3 && analyte == 2)
            want |= fitopt::TwoSites | fitopt::LocalRmax1 | fitopt::FitRmax1 | fitopt::LocalRmax2 |
                    fitopt::FitRmax2;
        EXPECT_EQ(s.ws.data.raw.fit[c].options, want) << "curve " << c;
        fitted += want != 0;
        twoSites += (want & fitopt::TwoSites) != 0;
    }
    EXPECT_GT(fitted, 60);
    EXPECT_EQ(twoSites, 10);
}

// The demo run with every response (the second column of each pair)
// multiplied by `factor`: the same binding in other units.
std::string ScaledDemoRun(double factor) {
    std::istringstream in(test::ReadFile(kDemoRun));
    std::ostringstream out;
    std::string line;
    std::getline(in, line);
    out << line << '\n';
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int col = 0; std::getline(fields, field, '\t'); ++col) {
            if (col > 0) out << '\t';
            if (col % 2 == 1 && !field.empty()) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", std::strtod(field.c_str(), nullptr) * factor);
                out << buf;
            } else {
                out << field;
            }
        }
        out << '\n';
    }
    return out.str();
}

// The demo method applied to the demo run whose responses are `factor`
// times what it was made on; the method's fitted Rmax values are then far
// above every bound value.
void ApplyDemoMethod(Session& s, const std::string& run) {
    ASSERT_TRUE(LoadCommand(s.ws, kDemoMethod));
    ASSERT_TRUE(LoadCommand(s.ws, run));
    s.pipe.RunPipeline(0);
}

// Where the Rmax is fitted, a start ten times above the data is replaced by
// one from the bound values: the KDs come out as on the unscaled run, far
// closer than the 1e-4 asked (a fit started 500 times too high stopped
// some 1e-4 away). A held Rmax stays what the user set, however far.
TEST(MethodOnNextRun, ResponsesOnAnotherScaleGiveTheSameKds) {
    Session plain;
    ApplyDemoMethod(plain, kDemoRun);
    for (double factor : {1e-3, 1e-6}) {
        const TempFile scaledRun(ScaledDemoRun(factor), "scaled.txt");
        Session scaled;
        ApplyDemoMethod(scaled, scaledRun.path());
        for (int fc = 2; fc <= 4; ++fc) {
            const FlowCellAffinity a = AffinityResults(plain.ws, fc), b = AffinityResults(scaled.ws, fc);
            ASSERT_TRUE(a.fit && b.fit) << factor << " fc " << fc << ": " << FitWarningFor(scaled.ws, fc);
            EXPECT_TRUE(Near(a.rmax * factor, b.rmax, 1e-5)) << factor << " fc " << fc;
            for (size_t k = 0; k < a.analytes.size(); ++k) {
                const double x = a.analytes[k].site1.kd, y = b.analytes[k].site1.kd;
                EXPECT_TRUE(Near(x, y, 1e-5)) << factor << " fc " << fc << " analyte " << k + 1 << ": " << x
                                              << " vs " << y;
                EXPECT_TRUE(Near(a.analytes[k].site1.kdError, b.analytes[k].site1.kdError, 1e-2));
            }
        }
        // Held on flow cell 2 at the method's value, a thousand or a million
        // times the data: kept as typed, and fitted around.
        scaled.Change("FitFcTab", "2");
        scaled.Change("Rmax1Box", "49.959");
        EXPECT_FALSE(scaled.ws.settings.flowCellFit[2].rmaxFitted);
        EXPECT_EQ(scaled.ws.settings.flowCellFit[2].rmax, 49.959);
        EXPECT_EQ(AffinityResults(scaled.ws, 2).analytes[0].site1.rmax, 49.959);
    }
}

} // namespace
} // namespace corvella
