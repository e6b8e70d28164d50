/*
 * Runs the solvent correction stage and the page controls that switch it on and off. Solvent
 * averages each solvent standard (concentration -1) over the placed window and keeps these as one
 * list for the reference flow cell and one list per flow cell 1..4. It fits a polynomial per flow
 * cell through the position-paired responses. It then subtracts, from each non-reference sample
 * curve, that polynomial's value at the reference response of the same injection. The standard
 * lists, fitted lines and solventReference records stay in RunData, where the standard graph reads
 * them. SolventPage methods change Settings, check the preconditions, release stage 6 when the
 * correction goes off and re-run the pipeline from stage 6.
 */
#include "Solvent.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "CurveOps.h"
#include "data/Numbers.h"
#include "fit/PolyFit.h"

namespace corvella {

namespace {


// Messages go to the workspace's own sink when it has one, else to the one held by the run data.
MessageSink* SinkOf(Workspace& ws) { return ws.messages ? ws.messages : ws.data.messages; }

constexpr const char* kNotEnoughStandards =
    "Not enough dmso standards found\nCheck concentration entries on Data page";

// Where a curve of a stage came from: its raw curve, flow cell and injection.
struct CurveOrigin {
    int raw;
    int cell;
    int injection;
};

// Maps curve c of a stage to its raw source curve and that curve's flow cell and injection. Any
// source that is negative or beyond either raw table goes to ThrowBadIndex.
CurveOrigin OriginOf(const RunData& d, const CurveSet& set, int c) {
    const int src = set.Source(c);
    const auto& cells = d.raw.flowCell;
    const auto& injections = d.raw.injection;
    if (src < 0 || static_cast<size_t>(src) >= cells.size() ||
        static_cast<size_t>(src) >= injections.size())
        ThrowBadIndex("source curve");
    return {src, cells[static_cast<size_t>(src)], injections[static_cast<size_t>(src)]};
}

// Concentrations looked up once per injection for the whole stage.
class ConcentrationCache {
  public:
    explicit ConcentrationCache(const Workspace& ws) : ws_(ws) {}
    // Negative injections skip the cache and are asked for on every call. A non-negative one grows
    // both tables to cover it, so injection 7 grows them to size 8, and later calls for 7 return
    // the stored value.
    double operator()(int injection) {
        if (injection < 0) return ws_.ConcentrationOf(injection);
        const size_t i = static_cast<size_t>(injection);
        if (i >= known_.size()) {
            // Injection numbers come from files; do not size a table by a wild one.
            if (i > 1000000) return ws_.ConcentrationOf(injection);
            // known_ tells a stored concentration apart from an unfilled 0.0 slot.
            known_.resize(i + 1, false);
            value_.resize(i + 1, 0.0);
        }
        if (!known_[i]) {
            value_[i] = ws_.ConcentrationOf(injection);
            known_[i] = true;
        }
        return value_[i];
    }

  private:
    const Workspace& ws_;
    std::vector<bool> known_;
    std::vector<double> value_;
};

// Number of solvent standards (concentration -1) per flow cell 0..4 of a
// stage; the largest of them.
int MostStandards(Workspace& ws, int stage) {
    const CurveSet* set = ws.data.Stage(stage);
    // With no such stage there are no standards to count.
    if (!set) return 0;
    ConcentrationCache conc(ws);
    // Counts are indexed by flow cell, and curves of any other cell are skipped.
    std::array<int, 5> count{};
    for (int c = 0; c < set->Count(); ++c) {
        const CurveOrigin o = OriginOf(ws.data, *set, c);
        if (o.cell < 0 || o.cell > 4) continue;
        if (conc(o.injection) == -1) ++count[static_cast<size_t>(o.cell)];
    }
    // Counts of {0, 3, 2, 0, 0} give 3. Callers need at least 3 in some cell.
    return *std::max_element(count.begin(), count.end());
}

void DiscardStandardLines(RunData& d) {
    // Every slot is emptied first, so a flow cell that gets no new fit is left without a line and
    // its samples get no correction.
    for (auto& line : d.standardLine) line.reset();
}

// Fits flow cell f's standard line through the pairs (list 0, list f).
// Returns the fit status; 0 when there were too few pairs for a line.
int FitStandardLine(RunData& d, int f, int degree) {
    const auto& ref = d.standards[0];
    const auto& cell = d.standards[static_cast<size_t>(f)];
    const CurveSet* raw = d.Stage(StageRaw);
    std::vector<double> xs, ys;
    for (size_t k = 0; k < cell.size(); ++k) {
        const StandardRecord& rec = cell[k];
        // Records with curve -2 never take part in the fit.
        if (rec.curve == -2) continue;
        // Standards switched out by a double click on the graph carry HiddenStandard on their raw
        // curve and are skipped.
        if (rec.curve >= 0 && raw && rec.curve < raw->Count() &&
            (raw->Flags(rec.curve) & flag::HiddenStandard))
            continue;
        // The lists pair by position: a reference list shorter than a flow
        // cell's cannot be paired.
        if (k >= ref.size()) ThrowBadIndex("reference standard");
        xs.push_back(ref[k].response);
        ys.push_back(cell[k].response);
    }
    const int n = static_cast<int>(xs.size());
    // A fit needs more pairs than the degree. With degree 2, two pairs return 0 and no line is
    // stored.
    if (n <= degree) return 0;
    // The vectors are 1-based, so index 1 holds the first pair.
    RealVector x = Vector(1, n), y = Vector(1, n), w = Vector(1, n), r = Vector(1, n);
    if (!x || !y || !w || !r) return kPolyNoMemory;
    for (int i = 1; i <= n; ++i) {
        x[i] = xs[static_cast<size_t>(i - 1)];
        y[i] = ys[static_cast<size_t>(i - 1)];
        w[i] = 1;
    }
    w[1] = -1; // unit weights
    auto store = std::make_unique<PolyCoefficients>();
    // Coefficient storage of 3*(n+degree+3)+1 values: n=5 and degree 1 give 28.
    store->data.assign(static_cast<size_t>(3 * (n + degree + 3) + 1), 0.0);
    int nDeg = 0, ierr = 0;
    double eps = 0;
    PolyFit(n, x, y, w, degree, nDeg, eps, r, ierr, *store);
    // The store is kept only on success. A failed fit leaves the slot empty because
    // DiscardStandardLines ran before.
    if (ierr == kPolyOk) d.standardLine[static_cast<size_t>(f)] = std::move(store);
    return ierr;
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a filesystem error read as "not a file" instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

// ---------------------------------------------------------------------------
// Stage 6

void InstallSolventStage(Pipeline& p, SolventHost* host) {
    // The switch-off action installed with the driver (mode None, release,
    // re-run) stays as it is.
    p.SetStage(StageDmso, [host](Pipeline& pp) { return Solvent(pp, host); });
}

StageOutcome Solvent(Pipeline& p, SolventHost* hostIn) {
    // An explicit host is used for the standard-graph repaint, and otherwise the pipeline's own.
    SolventHost& host = hostIn ? *hostIn : p.host();
    Workspace& ws = p.workspace();
    RunData& d = ws.data;
    Settings& st = ws.settings;
    const PlacedWindow& window = p.PlaceWindows(StageDmso, st.StartDMSOBox,
                                                st.userSetWindow[StageDmso], &st.InjEndBox,
                                                st.StopDMSOBox);
    // With the correction off, the window note is cleared before it is shown.
    if (!st.DmsoOn()) ws.placedWindows[StageDmso].note.clear();
    p.ShowWindowNote(PageDmso, StageDmso);
    if (!st.DmsoOn()) {
        // A set left from before the switch went off (settings changed
        // without the page's handler) must not be read by the later stages.
        if (d.HasStage(StageDmso)) d.ReleaseStages(StageDmso);
        return StageOutcome::Continue;
    }
    // The reference list is read from the input of the reference stage (w5), and the flow cell
    // curves from the input of this stage (w6).
    const int w6 = d.PreviousStage(StageDmso);
    const int w5 = d.PreviousStage(StageRef);
    const CurveSet* in6 = d.Stage(w6);
    const CurveSet* in5 = d.Stage(w5);
    if (!in6 || !in5) ThrowBadIndex("input stage");
    const int r = st.RefButton;
    const double start = window.start;
    const double stop = window.stop;
    const int mode = st.DMSOGroup;
    const bool fromData = mode == static_cast<int>(SolventMode::Linear) ||
                          mode == static_cast<int>(SolventMode::Second);
    // Linear and Second give degree 1 and 2 from the mode value. File mode takes the stored
    // dmsoDegree, treating anything but 1 as 2.
    const int degree = fromData ? mode : (st.dmsoDegree == 1 ? 1 : 2);
    ConcentrationCache conc(ws);

    // Only the fitted modes rebuild the standard lists here. In File mode the lists are used as
    // they stand.
    if (fromData) {
        for (auto& list : d.standards) list.clear();
        if (MostStandards(ws, w6) < 3) {
            ShowMessage(SinkOf(ws), kNotEnoughStandards, "DMSO Error", MessageIcon::None);
            // The page's switch: mode None, caption, release and a re-run of
            // the later stages without the correction. Outside a load that
            // run is what is shown, and it finished what this one began (a
            // scheme edit it was reading included).
            const bool redone = !ws.busy && ws.loaded;
            const Pipeline::StageEntry& entry = p.StageAt(StageDmso);
            if (entry.switchOff)
                entry.switchOff(p);
            else
                st.DMSOGroup = static_cast<int>(SolventMode::None);
            ws.SetStageCaption(PageDmso, false);
            host.RepaintStandardGraph();
            p.host().RestoreCursor();
            // Redone tells the driver that the switch-off re-run has already produced the shown
            // result. Otherwise the run ends here.
            return redone && entry.switchOff ? StageOutcome::Redone : StageOutcome::EndRun;
        }
        for (int c = 0; c < in5->Count(); ++c) {
            const CurveOrigin o = OriginOf(d, *in5, c);
            // List 0 takes only the reference flow cell's standards.
            if (o.cell != r || conc(o.injection) != -1) continue;
            const auto [mean, n] = d.WindowMean(w5, c, start, stop);
            // A standard with no points in the window is dropped. Each list is appended in curve
            // order, so the k-th entries of list 0 and list f are paired in the fit.
            if (n > 0) d.standards[0].push_back({mean, -1, o.injection, o.raw});
        }
        for (int c = 0; c < in6->Count(); ++c) {
            const CurveOrigin o = OriginOf(d, *in6, c);
            // Lists 1..4 take the other flow cells' standards. Cell 0 and the reference cell are
            // excluded.
            if (o.cell == r || o.cell < 1 || o.cell > 4 || conc(o.injection) != -1) continue;
            const auto [mean, n] = d.WindowMean(w6, c, start, stop);
            if (n > 0)
                d.standards[static_cast<size_t>(o.cell)].push_back(
                    {mean, -1, o.injection, o.raw});
        }
    }

    DiscardStandardLines(d);
    for (int f = 1; f <= 4; ++f) {
        const int status = FitStandardLine(d, f, degree);
        // Status 0 (too few pairs) is not an error. That cell just stays without a line.
        if (status != 0 && status != kPolyOk) {
            ShowMessage(SinkOf(ws), "Error in DMSO line fit", "DMSO Error", MessageIcon::None);
            p.host().RestoreCursor();
            return StageOutcome::EndRun;
        }
    }
    host.RepaintStandardGraph();

    int v = 0;
    for (int c = 0; c < in6->Count(); ++c) {
        const CurveOrigin o = OriginOf(d, *in6, c);
        // v uses the same filter as the subtraction loop below, so the output set is sized for
        // exactly the curves written into it.
        if (o.cell != r && conc(o.injection) >= 0) ++v;
    }
    if (!p.EnsureStage(StageDmso, v, in6->Capacity())) return StageOutcome::Continue;
    // The allocation may have released and rebuilt sets; fetch them again.
    in6 = d.Stage(w6);
    in5 = d.Stage(w5);

    auto& refs = d.raw.solventReference;
    // Every record is invalidated first, so an injection without a reference curve in this run
    // reads as missing.
    for (auto& rec : refs) rec.valid = 0;
    for (int c = 0; c < in5->Count(); ++c) {
        const CurveOrigin o = OriginOf(d, *in5, c);
        if (o.cell != r || o.injection < 0 || conc(o.injection) < 0) continue;
        const size_t at = static_cast<size_t>(o.injection);
        if (at >= refs.size()) refs.resize(at + 1);
        const auto [mean, n] = d.WindowMean(w5, c, start, stop);
        SolventReference& rec = refs[at];
        // A reference with no points in the window still counts as valid, with response 0.
        rec.response = n > 0 ? mean : 0;
        rec.valid = 1;
        rec.curve = o.raw;
        rec.injection = o.injection;
        rec.spare = 0;
    }

    const double end = window.injEnd;
    int k = 0;
    for (int i = 0; i < in6->Count(); ++i) {
        const CurveOrigin o = OriginOf(d, *in6, i);
        if (o.cell == r || conc(o.injection) < 0) continue;
        double corr = 0;
        // Samples of a cell without a fitted line get corr 0 and are copied unchanged.
        if (o.cell >= 1 && o.cell <= 4 && d.standardLine[static_cast<size_t>(o.cell)]) {
            PolyCoefficients& line = *d.standardLine[static_cast<size_t>(o.cell)];
            // An injection with no valid reference response is evaluated at x = 0.
            double x = 0;
            if (o.injection >= 0 && static_cast<size_t>(o.injection) < refs.size() &&
                refs[static_cast<size_t>(o.injection)].valid)
                x = refs[static_cast<size_t>(o.injection)].response;
            // With a line y = 0.5 + 2x and a reference response of 3, 6.5 is subtracted.
            corr = PolyValue(FittedDegree(line), x, line);
        }
        // k is the output index: reference-cell curves and curves with a negative concentration
        // leave no output slot.
        SubtractValue(d, StageDmso, k, w6, i, corr, end);
        ++k;
    }
    p.DespikeIfOn(StageDmso);
    return StageOutcome::Continue;
}

// ---------------------------------------------------------------------------
// The Dmso page

SolventPage::SolventPage(Pipeline& p, SolventHost* host)
    : p_(p), host_(host) {
    // Without its own host, the page leaves the stage installation to the driver.
    if (host) InstallSolventStage(p, host);
}

bool SolventPage::FileBoxEnabled() const {
    return p_.workspace().settings.DMSOGroup == static_cast<int>(SolventMode::File);
}

void SolventPage::SwitchOff() {
    // Only the setting and the caption change here. Callers release stage 6 and re-run as needed.
    p_.settings().DMSOGroup = static_cast<int>(SolventMode::None);
    p_.workspace().SetStageCaption(PageDmso, false);
}

void SolventPage::DMSOGroupClick(int mode) {
    Workspace& ws = p_.workspace();
    Settings& st = ws.settings;
    // Out-of-range modes are clamped, so 7 becomes 3 (File).
    st.DMSOGroup = std::clamp(mode, 0, 3);
    ws.SetStageCaption(PageDmso, st.DmsoOn());
    // Before a load, or while busy, only the setting and the caption change.
    if (!ws.loaded || ws.busy) return;
    MessageSink* sink = SinkOf(ws);
    if (st.DMSOGroup == static_cast<int>(SolventMode::File)) {
        bool ok = false;
        // A file already named in the box is loaded. If there is none, or it fails to load, the
        // file dialog opens.
        if (IsRegularFile(st.DMSOFileBox)) ok = p_.LoadStandards(st.DMSOFileBox);
        if (!ok) DMSOFileButtonClick();
    } else if (st.DmsoOn()) {
        st.dmsoDegree = st.DMSOGroup;
        const int most = MostStandards(ws, ws.data.PreviousStage(StageDmso));
        // RefButton 0 means no reference flow cell is chosen yet.
        if (most >= 3 && st.RefButton == 0) {
            ShowMessage(sink, "You must first select a reference flow cell", "DMSO Error");
            SwitchOff();
        } else if (most < 3) {
            ShowMessage(sink, kNotEnoughStandards, "DMSO Error");
            SwitchOff();
        }
    }
    // Every mode that is on, File included, needs a positive injection length.
    if (st.DmsoOn() && ParseNumber(st.InjEndBox, 0) <= 0) {
        ShowMessage(sink, "Enter an injection length", "DMSO Error");
        SwitchOff();
        p_.host().ShowPage(PageDmso);
    }
    // Stage 6 is released when the correction ends up off, so the re-run below does not read an
    // old corrected set.
    if (!st.DmsoOn()) ws.data.ReleaseStages(StageDmso);
    p_.RunPipeline(StageDmso);
    p_.host().ShowPage(PageDmso);
}

void SolventPage::DMSOFileButtonClick() {
    Workspace& ws = p_.workspace();
    // busy blocks re-entry while the dialog is open. It is cleared before the re-run so that the
    // pipeline can run.
    if (ws.busy) return;
    Settings& st = ws.settings;
    ws.busy = true;
    const std::optional<std::string> path = (host_ ? *host_ : p_.host()).ChooseStandardsFile();
    if (path) {
        st.DMSOFileBox = *path;
        if (p_.LoadStandards(*path)) {
            st.DMSOGroup = static_cast<int>(SolventMode::File);
            ws.SetStageCaption(PageDmso, true);
            ws.busy = false;
            if (ws.loaded) {
                p_.RunPipeline(StageDmso);
                p_.host().ShowPage(PageDmso);
            }
        }
    }
    ws.busy = false;
}

void SolventPage::DMSOFileBoxChange(const std::string& text) {
    Workspace& ws = p_.workspace();
    Settings& st = ws.settings;
    st.DMSOFileBox = text;
    // The text is always stored, but only an existing regular file is loaded.
    if (ws.busy || !IsRegularFile(text)) return;
    const bool wasOn = st.DmsoOn();
    if (p_.LoadStandards(text)) {
        st.DMSOGroup = static_cast<int>(SolventMode::File);
        ws.SetStageCaption(PageDmso, true);
        if (ws.loaded) {
            p_.RunPipeline(StageDmso);
            p_.host().ShowPage(PageDmso);
        }
        return;
    }
    // A failed load turns the correction off.
    SwitchOff();
    // The correction made with the previous standards is gone with them.
    if (wasOn && ws.loaded) {
        ws.data.ReleaseStages(StageDmso);
        p_.RunPipeline(StageDmso);
        p_.host().ShowPage(PageDmso);
    }
}

void SolventPage::InjEndBoxChange(const std::string& text, bool typed) {
    if (typed) {
        // Typed text goes through the shared time-box handling. Only programmatic changes continue
        // below.
        p_.TimeBoxTyped(TimeBox::InjEnd, text);
        return;
    }
    Workspace& ws = p_.workspace();
    ws.settings.InjEndBox = text;
    if (ws.busy) return;
    // A changed injection end marks the scheme as unsaved.
    ws.schemeDirty = true;
    ws.saveMethodEnabled = true;
    if (p_.IsPageActive(PageDmso))
        p_.host().MoveTimeLine(TimeBox::InjEnd, ParseNumber(text, 0));
}

void SolventPage::StartDMSOBoxChange(const std::string& text) {
    p_.TimeBoxTyped(TimeBox::StartDMSO, text);
}

void SolventPage::StopDMSOBoxChange(const std::string& text) {
    p_.TimeBoxTyped(TimeBox::StopDMSO, text);
}

void SolventPage::LineDragged(TimeBox box, double time) {
    // Drags of any other line are ignored by this page.
    if (box != TimeBox::StartDMSO && box != TimeBox::StopDMSO && box != TimeBox::InjEnd) return;
    Workspace& ws = p_.workspace();
    if (!ws.loaded || ws.busy) return;
    p_.TimeLineDragged(box, time);
    if (box != TimeBox::InjEnd) return;
    // The off phase starts where the injection ends, unless the user said
    // otherwise for that flow cell.
    auto& cells = ws.settings.flowCellFit;
    // Index 0 is skipped. Flow cells whose off start the user set are left alone.
    for (size_t f = 1; f < cells.size(); ++f)
        if (!cells[f].offStartUserSet) cells[f].offStart = time;
}

} // namespace corvella
