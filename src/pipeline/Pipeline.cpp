#include "Pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "BlankScaleBound.h"
#include "ChangeScope.h"
#include "CurveOps.h"
#include "FitStage.h"
#include "Result.h"
#include "Solvent.h"
#include "data/NumberFormat.h"
#include "data/OutOfMemory.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

MessageSink* SinkOf(Workspace& ws) {
    return ws.messages ? ws.messages : ws.data.messages;
}

} // namespace

Pipeline::Pipeline(Workspace& ws, PipelineHost* host) : ws_(ws), host_(nullptr) {
    SetHost(host);
    InstallStages();
}

void Pipeline::InstallStages() {
    auto entry = [this](int s, StageRun run, const char* message, StageSwitchOff off) {
        stages_[static_cast<size_t>(s)] = {std::move(run), message, std::move(off)};
    };
    // Colouring has no trap of its own: a fault there is a fault of the caller.
    entry(StageRaw,
          [](Pipeline& p) {
              p.Colours();
              return StageOutcome::Continue;
          },
          "", {});
    // The cut copy has no control to reset; a half-written copy is dropped so
    // that the later stages read the raw stage rather than a torn one.
    entry(
        StageCut, [](Pipeline& p) { return p.CutCopy(); },
        "An error occurred while cutting the data",
        [](Pipeline& p) { p.data().ReleaseStages(StageCut); });
    entry(
        StageZero,
        [](Pipeline& p) {
            if (!p.settings().ZeroCheck) return StageOutcome::Continue;
            return p.Zero(p.data().PreviousStage(StageZero));
        },
        "An error occurred while Zeroing the data.\nThe Zero function has been turned off.",
        [](Pipeline& p) { p.ZeroCheckClick(false); });
    entry(
        StageCrop,
        [](Pipeline& p) {
            if (!p.settings().CropCheck) return StageOutcome::Continue;
            return p.Crop(p.data().PreviousStage(StageCrop));
        },
        "An error occurred while Cropping the data.\nThe Crop function has been turned off.",
        [](Pipeline& p) { p.CropCheckClick(false); });
    // Align is always entered: its search window follows the input even when off.
    entry(
        StageAlign, [](Pipeline& p) { return p.Align(p.data().PreviousStage(StageAlign)); },
        "An error occurred while Aligning the data.\nThe Align function has been turned off.",
        [](Pipeline& p) { p.AlignCheckClick(false); });
    entry(
        StageRef,
        [](Pipeline& p) {
            if (!p.settings().RefOn()) {
                // No injection end is used: an earlier note about it goes.
                p.workspace().placedWindows[StageRef] = PlacedWindow{};
                p.ShowWindowNote(PageRef, StageRef);
                return StageOutcome::Continue;
            }
            return p.Reference(p.data().PreviousStage(StageRef));
        },
        "An error occurred while Referencing the data.\nThe Reference function has been turned "
        "off.",
        [](Pipeline& p) { p.SwitchReferenceOff(); });

    // Later stages: bridged until their implementation is plugged in. Their
    // switch-off actions are the "off" branch of each stage's own control.
    entry(
        StageDmso, {},
        "An error occurred while DMSO correcting the data.\nThe DMSO function has been turned off.",
        [](Pipeline& p) {
            p.settings().DMSOGroup = static_cast<int>(SolventMode::None);
            p.workspace().SetStageCaption(PageDmso, false);
            if (!p.CanRun()) return;
            p.data().ReleaseStages(StageDmso);
            p.RunPipeline(StageDmso);
            p.host().ShowPage(PageDmso);
        });
    entry(StageBlank, {},
          "An error occurred while Blank correcting the data.\nThe Blank function has been turned "
          "off.",
          [](Pipeline& p) {
              p.settings().blankMode = BlankMode::None;
              p.workspace().SetStageCaption(PageBlank, false);
              if (!p.CanRun()) return;
              p.data().ReleaseStages(StageBlank);
              p.RunPipeline(StageBlank);
              p.host().ShowPage(PageBlank);
          });
    entry(StageScale, {},
          "An error occurred while Scaling the data.\nThe Scale function has been turned off.",
          [](Pipeline& p) {
              p.settings().ScaleCheck = false;
              p.settings().DivideMWCheck = false;
              if (!p.CanRun()) return;
              p.data().ReleaseStages(StageScale);
              p.RunPipeline(StageScale);
          });
    entry(StageBound, {},
          "An error occurred while calculating the amount bound.\nThe Bound function has been "
          "turned off.",
          [](Pipeline& p) {
              for (auto& f : p.settings().flowCellFit)
                  f.fit = false;
              p.BoundCheckClick(false);
          });
    entry(StageFit, {},
          "An error occurred while calculating the fit.\nThe Fit function has been turned off.",
          [](Pipeline& p) {
              for (auto& f : p.settings().flowCellFit)
                  f.fit = false;
          });
    entry(StageOffrate, {},
          "An error occurred while calculating the Offrate.\nThe Offrate function has been turned "
          "off.",
          {});
    entry(StageResult, {},
          "An error occurred while updating the Result page.\nThe results are not shown.",
          [](Pipeline& p) { p.workspace().resultShown = false; });
    InstallSolventStage(*this);
    InstallBlankScaleBound(*this);
    InstallFitStages(*this);
    InstallResultStage(*this);
}

void Pipeline::SetStage(int stage, StageRun run, StageSwitchOff switchOff) {
    if (stage < 0 || stage >= kStageCount) return;
    StageEntry& e = stages_[static_cast<size_t>(stage)];
    e.run = std::move(run);
    if (switchOff) e.switchOff = std::move(switchOff);
}

// ---------------------------------------------------------------------------
// Driver

void Pipeline::RunPipeline(int from) {
    ChangeScope scope(*this);
    undo().CloseLastRecord();
    host_->CloseLastUndoRecord();
    if (!ws_.loaded || ws_.data.Count(StageRaw) < 1) return;
    // A run still waiting (a box typed into a moment ago) is done by this
    // one: starting here on top of the stages it would have redone would
    // show results of settings that are no longer on the screen.
    if (from >= 0 && from < kStageCount && ws_.pendingStage < kNoPendingStage) {
        from = std::min(from, ws_.pendingStage);
        ws_.pendingStage = kNoPendingStage;
        host_->StopDeferTimer();
    }
    if (!ws_.data.messages) ws_.data.messages = ws_.messages;
    host_->ProcessMessages();
    // Queued input may have replaced or emptied the data meanwhile.
    if (!ws_.loaded || ws_.data.Count(StageRaw) < 1) return;
    // A nested run (a handler of queued input, a stage's switch-off) may
    // load other data; this run's work is then void, and the nested run has
    // already processed what is there now.
    // A run that ended at a stage left everything above it released or
    // stale; starting above it would build on the curves below the stage
    // that failed, a state no run from the start gives. The run starts at
    // that stage again, which decides anew (its message included).
    if (endedAt_ >= 0 && from > endedAt_ && from < kStageCount) from = endedAt_;
    const unsigned long generation = ws_.data.Generation();
    auto superseded = [&] {
        return ws_.data.Generation() != generation || !ws_.loaded || ws_.data.Count(StageRaw) < 1;
    };
    if (from >= 0 && from < kStageCount) {
        for (int s = from; s < kStageCount; ++s) {
            StageOutcome outcome = StageOutcome::Continue;
            RunStage(s, outcome);
            if (superseded()) {
                host_->RestoreCursor();
                return;
            }
            if (outcome == StageOutcome::Redone) {
                // That run did the end of a run's bookkeeping (where it
                // ended, if it did); what this one read before it stands.
                if (from == StageRaw) {
                    ws_.schemeDirty = false;
                    ws_.scaleDirty = false;
                }
                host_->RestoreCursor();
                host_->StagesRecomputed(from);
                return;
            }
            if (outcome == StageOutcome::EndRun) {
                endedAt_ = s;
                ForgetWarningsAbove(s);
                host_->RestoreCursor();
                host_->StagesRecomputed(from);
                return;
            }
        }
    }
    if (from >= 0 && from < kStageCount) endedAt_ = -1;
    ws_.saveMethodEnabled = true;
    // The edited marks ask for a run from the start (the colours read the
    // scheme and the compounds): a run that starts higher up has not read
    // the edit, and clearing the mark there would leave the fits on the old
    // concentrations while the grid shows the new ones.
    if (from == StageRaw) {
        ws_.schemeDirty = false;
        ws_.scaleDirty = false;
    }
    host_->RestoreCursor();
    if (from >= 0 && from < kStageCount) host_->StagesRecomputed(from);
}

// A run that ended at stage `ended` left the later stages without curves:
// what their pages said about an earlier run (a moved window, a fit's
// failure) no longer belongs to anything on show.
void Pipeline::ForgetWarningsAbove(int ended) {
    static constexpr std::pair<int, Page> kPages[] = {
        {StageAlign, PageAlign}, {StageRef, PageRef},   {StageDmso, PageDmso},
        {StageBlank, PageBlank}, {StageBound, PageBound}, {StageFit, PageFit},
        {StageOffrate, PageOffrate}};
    for (const auto& [stage, page] : kPages) {
        if (stage <= ended) continue;
        ws_.warnings[page] = WarningPanel{};
        windowNotes_[static_cast<size_t>(page)].clear();
        ws_.placedWindows[static_cast<size_t>(stage)].note.clear();
    }
    for (auto& cell : settings().flowCellFit) {
        if (StageFit > ended) cell.fitMessage.clear();
        if (StageOffrate > ended) cell.offStartNote.clear();
    }
    // The kinetic fits live beside the stages, not in them: released with
    // the stages they came from, or they would be shown (and printed) as
    // the fit of curves that no longer exist.
    if (StageOffrate > ended)
        for (auto& cell : ws_.kinetics) cell.clear();
    if (StageFit > ended) ws_.affinityIntervals.fill(AffinityIntervals{});
}

void Pipeline::RunStage(int s, StageOutcome& outcome) {
    // Copies: a stage or its switch-off may plug in a different entry.
    StageEntry e = stages_[static_cast<size_t>(s)];
    if (!e.run) return;
    if (s >= 2) host_->SetStageCursor(s);
    if (e.errorMessage.empty()) {
        outcome = e.run(*this);
        return;
    }
    bool failed = false;
    try {
        outcome = e.run(*this);
    } catch (const std::bad_alloc&) {
        failed = true;
        NoteOutOfMemory();
    } catch (...) {
        failed = true;
    }
    if (!failed) return;
    ShowMessage(SinkOf(ws_), e.errorMessage, "Error", MessageIcon::Warning);
    // Switching off runs the control's handler, which releases the stage and
    // re-runs from it before this run goes on with the next stage.
    bool& busyOff = switchingOff_[static_cast<size_t>(s)];
    if (!e.switchOff || busyOff) return;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{busyOff};
    busyOff = true;
    e.switchOff(*this);
}

bool Pipeline::EnsureStage(int stage, int curves, int capacity, unsigned overwrite) {
    const CurveSet* set = ws_.data.Stage(stage);
    if (set && (set->Count() != curves || set->Capacity() != capacity))
        ws_.data.ReleaseStages(stage);
    if (!ws_.data.HasStage(stage) && !ws_.data.AllocateStage(stage, curves, capacity)) return false;
    ws_.data.PrepareOverwrite(stage, overwrite);
    return true;
}

void Pipeline::DeferRun(int stage) {
    host_->StopDeferTimer();
    if (stage < ws_.pendingStage) ws_.pendingStage = stage;
    host_->StartDeferTimer(deferInterval_);
}

void Pipeline::DeferTimerFired() {
    ChangeScope scope(*this);
    host_->StopDeferTimer();
    deferInterval_ = kLaterDeferInterval;
    if (ws_.pendingStage >= kNoPendingStage) return;
    // Cleared before the run: a request made while the run lets queued input
    // through must survive it and fire later.
    const int from = ws_.pendingStage;
    ws_.pendingStage = kNoPendingStage;
    RunPipeline(from);
    host_->RefreshActivePage();
}

namespace {

// The stage's name as its page's notes give it.
const char* WindowName(int s) {
    switch (s) {
    case StageAlign: return "Align";
    case StageRef: return "Ref";
    case StageDmso: return "Dmso";
    case StageBound: return "Bound";
    default: return "stage";
    }
}

// A box whose text gives no number: ParseNumber falls back on its default.
bool HoldsNoNumber(const std::string& box) {
    return ParseNumber(box, 1e300) == 1e300 && ParseNumber(box, -1e300) == -1e300;
}

std::string WindowText(double start, double stop) {
    return FormatNumber("", start) + " to " + FormatNumber("", stop);
}

} // namespace

// Moves a window set by the user inside the input's time range (first,
// last), keeping start and stop at least 5 s apart and the injection end
// after both. The corrections apply in a fixed order, each only when its
// condition holds.
void CorrectWindow(double first, double last, double& start, double& stop, double& injEnd) {
    if (start < first) {
        start = first + 5;
        if (stop - start < 5) stop = start + 5;
        if (injEnd - start < 10) injEnd = start + 10;
    }
    if (start > last) {
        start = last - 15;
        if (stop - start < 5) stop = start + 5;
        if (injEnd - start < 10) injEnd = start + 10;
    }
    if (stop > last) {
        stop = last - 10;
        if (stop - start < 5) start = stop - 5;
        if (injEnd - stop < 5) injEnd = stop + 5;
    }
    if (stop < first) {
        stop = first + 10;
        if (stop - start < 5) start = stop - 5;
        if (injEnd - stop < 5) injEnd = stop + 5;
    }
    if (injEnd > last) {
        injEnd = last - 5;
        if (injEnd - start < 10) start = injEnd - 10;
        if (injEnd - stop < 5) stop = injEnd - 5;
    }
    if (injEnd < first) {
        injEnd = first + 15;
        if (injEnd - start < 10) start = injEnd - 10;
        if (injEnd - stop < 5) stop = injEnd - 5;
    }
}

const PlacedWindow& Pipeline::PlaceWindows(int s, std::string& startBox, bool userSet,
                                           std::string* injEndBox, std::string& stopBox) {
    const auto [first, last] = ws_.data.TimeRange(ws_.data.PreviousStage(s));
    PlacedWindow& w = ws_.placedWindows[static_cast<size_t>(s)];
    w = PlacedWindow{};
    w.placed = true;
    // A time as the stage reads it from a box: what FormatNumber writes.
    auto shown = [](double x) { return ParseNumber(FormatNumber("", x), x); };
    if (!userSet) {
        // Nobody chose this window: the stage places it and shows it in the
        // boxes, which stay unmarked. It then goes through the corrections
        // below like a window the user typed: a method saved now brings these
        // boxes back as the user's, and the stage must use the same window
        // then (on curves of a few seconds the placed window's injection end
        // lies past the last time).
        const double q = (last - first) * 0.25;
        startBox = FormatNumber("", first + q);
        stopBox = FormatNumber("", last - 2 * q);
        if (injEndBox) *injEndBox = FormatNumber("", last - q);
    }
    // The boxes hold the user's window and keep it: when it no longer fits
    // these curves (a Crop switched on, say) the stage uses a corrected copy,
    // and the user's window comes back once it fits again.
    const double start = ParseNumber(startBox, first);
    const double stop = ParseNumber(stopBox, last);
    const double injEnd = injEndBox ? ParseNumber(*injEndBox, last) : stop + 5;
    double cs = start, ce = stop, ci = injEnd;
    CorrectWindow(first, last, cs, ce, ci);
    w.start = cs != start ? shown(cs) : start;
    w.stop = ce != stop ? shown(ce) : stop;
    w.injEnd = ci != injEnd ? shown(ci) : injEnd;
    // A box the user emptied holds no value of theirs: it shows the one the
    // stage uses, as a window nobody set does.
    auto fill = [](std::string& box, double& used) {
        if (!HoldsNoNumber(box)) return false;
        box = FormatNumber("", used);
        used = ParseNumber(box, used);
        return true;
    };
    const bool filledStart = fill(startBox, w.start);
    const bool filledStop = fill(stopBox, w.stop);
    const bool filledEnd = injEndBox && fill(*injEndBox, w.injEnd);
    const bool moved = (!filledStart && cs != start) || (!filledStop && ce != stop) ||
                       (injEndBox && !filledEnd && ci != injEnd);
    if (moved) {
        // The user's window in the user's own words.
        auto typed = [](const std::string& box, double value) {
            return box.find_first_not_of(' ') == std::string::npos ? FormatNumber("", value) : box;
        };
        w.note = std::string("The ") + WindowName(s) + " window " + typed(startBox, start) +
                 " to " + typed(stopBox, stop);
        if (injEndBox) w.note += " (injection end " + typed(*injEndBox, injEnd) + ")";
        w.note += " lies outside the curves' times, " + WindowText(first, last) + "; " +
                  WindowText(w.start, w.stop);
        if (injEndBox) w.note += " (injection end " + FormatNumber("", w.injEnd) + ")";
        w.note += " is used";
    }
    return w;
}

void Pipeline::ShowWindowNote(Page page, int s) {
    const PlacedWindow& w = ws_.placedWindows[static_cast<size_t>(s)];
    WarningPanel& panel = ws_.warnings[page];
    std::string& shown = windowNotes_[static_cast<size_t>(page)];
    if (!w.note.empty()) {
        panel.visible = true;
        panel.text = shown = w.note;
    } else if (!shown.empty()) {
        // Only the note goes; a warning the stage put there since stays.
        if (panel.text == shown) {
            panel.visible = false;
            panel.text.clear();
        }
        shown.clear();
    }
}

int Pipeline::RawIndex(int source) const {
    const RawAttributes& raw = ws_.data.raw;
    const size_t n = std::min({raw.injection.size(), raw.injectionTime.size(), raw.flowCell.size(),
                               raw.autoAlign.size()});
    if (source < 0 || static_cast<size_t>(source) >= n) ThrowBadIndex("source curve");
    return source;
}

// ---------------------------------------------------------------------------
// Stages 0-5

void Pipeline::Colours() {
    ws_.AssignColours();
}

StageOutcome Pipeline::CutCopy() {
    RunData& d = ws_.data;
    const CurveSet* raw = d.Stage(StageRaw);
    if (!raw) return StageOutcome::Continue;
    const int limit = HideLimit(StageCut);
    // A curve is copied when it keeps at least one point; the first kept
    // point settles that, so neither scan below reads a whole curve.
    const bool zeroCodes = raw->HideCodesAllZero() && limit > 0;
    auto keepsAny = [&](int c) {
        if (raw->Flags(c) & flag::HiddenInjection) return false;
        if (zeroCodes) return raw->Points(c) > 0;
        const int* h = raw->HideCodes(c);
        for (int j = 0; j < raw->Points(c); ++j)
            if (h[j] < limit) return true;
        return false;
    };
    // Where each raw curve goes (-1: nowhere).
    std::vector<int> target(static_cast<size_t>(raw->Count()), -1);
    int v = 0;
    for (int c = 0; c < raw->Count(); ++c)
        if (keepsAny(c)) target[static_cast<size_t>(c)] = v++;
    const long long points = static_cast<long long>(raw->Count()) * raw->Capacity();
    // Nothing hidden: the copy is the raw data itself, and shows the raw
    // stage's arrays (but the responses, when they are despiked).
    const bool whole = v == raw->Count() && KeepsEveryPoint(*raw, limit);
    const bool despike = settings().DespikeCheck;
    const unsigned written = !whole ? arrays::All : despike ? arrays::Responses : 0u;
    // With nothing left to keep the allocation is refused (and says so); the
    // later stages then read the raw stage.
    if (!EnsureStage(StageCut, v, raw->Capacity(), written)) return StageOutcome::Continue;
    CurveSet& out = *d.Stage(StageCut);
    if (whole) {
        d.ShareArrays(StageCut, StageRaw, arrays::All & ~written);
        for (int c = 0; c < raw->Count(); ++c) {
            out.Points(c) = raw->Points(c);
            out.Flags(c) = raw->Flags(c) & ~flag::Bold;
            out.Source(c) = raw->Source(c);
        }
        if (despike)
            ForEachCurve(raw->Count(), points, [&](int c) {
                std::memcpy(out.Responses(c), raw->Responses(c),
                            sizeof(double) * static_cast<size_t>(raw->Points(c)));
                DespikeIfOn(StageCut, c);
            });
        return StageOutcome::Continue;
    }
    ForEachCurve(raw->Count(), points, [&](int c) {
        const int k = target[static_cast<size_t>(c)];
        if (k < 0) return;
        CopyKeptPoints(*raw, c, out, k, limit, [](double&, double&) {});
        out.Flags(k) = raw->Flags(c) & ~flag::Bold;
        DespikeIfOn(StageCut, k);
    });
    return StageOutcome::Continue;
}

StageOutcome Pipeline::Zero(int w) {
    RunData& d = ws_.data;
    const CurveSet* in = d.Stage(w);
    if (!in) ThrowBadIndex("input stage");
    const int limit = HideLimit(StageZero);
    // Zero moves only the responses: with every point kept the times, codes
    // and indices are the input's.
    const bool whole = KeepsEveryPoint(*in, limit);
    if (!EnsureStage(StageZero, in->Count(), in->Capacity(),
                     whole ? arrays::Responses : arrays::All))
        return StageOutcome::Continue;
    CurveSet& out = *d.Stage(StageZero);
    if (whole) d.ShareArrays(StageZero, w, arrays::All & ~arrays::Responses);
    const auto [first, last] = d.TimeRange(w);
    const double start = ParseNumber(settings().StartZeroBox, first);
    const double stop = ParseNumber(settings().StopZeroBox, last);
    ForEachCurve(in->Count(), static_cast<long long>(in->Count()) * in->Capacity(), [&](int j) {
        const double offset = d.WindowMean(w, j, start, stop).first;
        auto change = [offset](double&, double& r) { r -= offset; };
        if (whole)
            CopyChangedArray(*in, j, out, j, arrays::Responses, change);
        else
            CopyKeptPoints(*in, j, out, j, limit, change);
    });
    return StageOutcome::Continue;
}

StageOutcome Pipeline::Crop(int w) {
    RunData& d = ws_.data;
    const CurveSet* in = d.Stage(w);
    if (!in) ThrowBadIndex("input stage");
    // An empty box means 0 here, not the input's time range.
    const double start = ParseNumber(settings().StartCropBox, 0);
    const double stop = ParseNumber(settings().StopCropBox, 0);
    const int limit = HideLimit(StageCrop);
    auto inWindow = [&](const int* h, const double* t, int j) {
        return h[j] < limit && t[j] >= start && t[j] <= stop;
    };
    // Each curve's kept points, and whether they are one unbroken run (the
    // usual case: sorted times, nothing hidden inside the window).
    std::vector<int> firstKept(static_cast<size_t>(in->Count())), keptCount(firstKept.size());
    const long long points = static_cast<long long>(in->Count()) * in->Capacity();
    ForEachCurve(in->Count(), points, [&](int j) {
        const int* h = in->HideCodes(j);
        const double* t = in->Times(j);
        int kept = 0, first = -1, last = -1;
        for (int i = 0; i < in->Points(j); ++i)
            if (inWindow(h, t, i)) {
                ++kept;
                if (first < 0) first = i;
                last = i;
            }
        firstKept[static_cast<size_t>(j)] = kept == last - first + 1 ? first : -1;
        keptCount[static_cast<size_t>(j)] = kept;
    });
    int most = 0;
    for (int kept : keptCount)
        most = std::max(most, kept);
    if (most < 2) {
        // Nothing above the Zero stage exists until the window is changed.
        d.ReleaseStages(StageCrop);
        ShowMessage(SinkOf(ws_), "Not enough points in selected region", "Crop Error",
                    MessageIcon::None);
        return StageOutcome::EndRun;
    }
    // With every curve's window one unbroken run of its points, the cropped
    // curves show those runs of the input's curves: nothing is copied.
    bool runs = true;
    std::vector<int> curves(static_cast<size_t>(in->Count())), offsets(curves.size());
    for (int j = 0; j < in->Count() && runs; ++j) {
        curves[static_cast<size_t>(j)] = j;
        offsets[static_cast<size_t>(j)] = std::max(firstKept[static_cast<size_t>(j)], 0);
        runs = firstKept[static_cast<size_t>(j)] >= 0 || keptCount[static_cast<size_t>(j)] == 0;
    }
    // Crop fixes the capacity of every later stage. When neither the curve
    // count nor that capacity changed, the later stages keep their arrays
    // and overwrite them; rebuilding them all on every run is what made a
    // large run slow to respond.
    if (!EnsureStage(StageCrop, in->Count(), most, runs ? 0u : arrays::All))
        return StageOutcome::EndRun;
    CurveSet& out = *d.Stage(StageCrop);
    if (runs) {
        d.ViewCurves(StageCrop, w, arrays::All, curves, offsets);
        for (int j = 0; j < in->Count(); ++j) {
            out.Points(j) = keptCount[static_cast<size_t>(j)];
            out.Flags(j) = in->Flags(j);
            out.Source(j) = in->Source(j);
        }
        return StageOutcome::Continue;
    }
    ForEachCurve(in->Count(), points, [&](int j) {
        const int* h = in->HideCodes(j);
        const double* t = in->Times(j);
        const double* r = in->Responses(j);
        const int* pi = in->PointIndex(j);
        double* to = out.Times(j);
        double* ro = out.Responses(j);
        int* ho = out.HideCodes(j);
        int* po = out.PointIndex(j);
        int m = 0;
        for (int i = 0; i < in->Points(j); ++i) {
            if (!inWindow(h, t, i)) continue;
            to[m] = t[i];
            ro[m] = r[i];
            ho[m] = h[i];
            po[m] = pi[i];
            ++m;
        }
        out.Points(j) = m;
        out.Flags(j) = in->Flags(j);
        out.Source(j) = in->Source(j);
    });
    return StageOutcome::Continue;
}

StageOutcome Pipeline::Align(int w) {
    Settings& st = settings();
    const PlacedWindow& window = PlaceWindows(StageAlign, st.StartAlignBox,
                                              st.userSetWindow[StageAlign], nullptr, st.StopAlignBox);
    if (!st.AlignCheck) {
        ws_.placedWindows[StageAlign].note.clear();
        ShowWindowNote(PageAlign, StageAlign);
        return StageOutcome::Continue;
    }
    ShowWindowNote(PageAlign, StageAlign);
    RunData& d = ws_.data;
    const CurveSet* in = d.Stage(w);
    if (!in) ThrowBadIndex("input stage");
    const int limit = HideLimit(StageAlign);
    // Align moves only the times.
    const bool whole = KeepsEveryPoint(*in, limit);
    if (!EnsureStage(StageAlign, in->Count(), in->Capacity(), whole ? arrays::Times : arrays::All))
        return StageOutcome::Continue;
    CurveSet& out = *d.Stage(StageAlign);
    if (whole) d.ShareArrays(StageAlign, w, arrays::All & ~arrays::Times);
    const double start = window.start;
    const double stop = window.stop;
    auto& injTime = d.raw.injectionTime;
    const long long points = static_cast<long long>(in->Count()) * in->Capacity();
    // Each curve's injection time, found on the threads and stored in curve
    // order afterwards (a raw curve met twice keeps its last).
    std::vector<double> found(static_cast<size_t>(in->Count()));
    std::vector<char> placed(found.size(), 0);
    ForEachCurve(in->Count(), points, [&](int k) {
        const int s = RawIndex(in->Source(k));
        if (!d.raw.autoAlign[static_cast<size_t>(s)]) return;
        const int n = in->Points(k);
        const double* T = in->Times(k);
        const double* R = in->Responses(k);
        const int* h = in->HideCodes(k);
        double best = 0;
        int bestIndex = 0;
        for (int i = 0; i + 1 < n; ++i) {
            if (h[i] >= limit || T[i] < start || T[i] > stop) continue;
            const double dt = T[i + 1] - T[i];
            // Two points at one time have no slope; taking one would turn
            // every time of the curve into NaN.
            if (dt == 0) continue;
            const double slope = (R[i + 1] - R[i]) / dt;
            if (std::fabs(slope) > std::fabs(best)) {
                best = slope;
                bestIndex = i;
            }
        }
        double t0 = 0;
        if (best != 0) {
            const double b = R[bestIndex] - best * T[bestIndex];
            t0 = -b / best;
        }
        if (t0 < start) t0 = start;
        if (t0 > stop) t0 = stop;
        found[static_cast<size_t>(k)] = t0;
        placed[static_cast<size_t>(k)] = 1;
    });
    for (int k = 0; k < in->Count(); ++k)
        if (placed[static_cast<size_t>(k)])
            injTime[static_cast<size_t>(in->Source(k))] = found[static_cast<size_t>(k)];
    ForEachCurve(in->Count(), points, [&](int k) {
        const double shift = injTime[static_cast<size_t>(RawIndex(in->Source(k)))];
        auto change = [shift](double& t, double&) { t -= shift; };
        if (whole)
            CopyChangedArray(*in, k, out, k, arrays::Times, change);
        else
            CopyKeptPoints(*in, k, out, k, limit, change);
    });
    // The "Set injection time" group follows the run.
    st.AlignUpDownMax = out.Count() - 1;
    const int p = std::clamp(st.AlignUpDown, 0, st.AlignUpDownMax);
    st.AlignUpDown = p;
    ShowAlignCurve(p);
    return StageOutcome::Continue;
}

void Pipeline::ShowAlignCurve(int p) {
    Settings& st = settings();
    const CurveSet* out = ws_.data.Stage(StageAlign);
    if (!out || p < 0 || p >= out->Count()) return;
    const size_t s = static_cast<size_t>(RawIndex(out->Source(p)));
    // Busy keeps the window's AutoCheck handler from acting on this write.
    const bool wasBusy = ws_.busy;
    ws_.busy = true;
    st.InjTimeBox = FormatNumber("", ws_.data.raw.injectionTime[s]);
    st.AutoCheck = ws_.data.raw.autoAlign[s] != 0;
    ws_.busy = wasBusy;
    st.AlignLabel = std::to_string(p + 1);
}

std::string Pipeline::InjectionEndText(double x) {
    if (!std::isfinite(x)) return "0.00";
    return FourDigitText(x, 2);
}

double Pipeline::PlaceReferenceEnd(double first, double last) {
    Settings& st = settings();
    PlacedWindow& w = ws_.placedWindows[StageRef];
    w = PlacedWindow{};
    w.placed = true;
    const double mid = (first + last) * 0.5;
    // An emptied box holds no value of the user's: the stage fills it.
    if (!st.userSetWindow[StageRef] || HoldsNoNumber(st.StopRefBox)) {
        st.StopRefBox = InjectionEndText(mid);
        w.injEnd = ParseNumber(st.StopRefBox, mid);
    } else {
        // The user's injection end stays in the box; outside these curves
        // the stage uses the middle of their times instead.
        const double x = ParseNumber(st.StopRefBox, 0);
        w.injEnd = x;
        if (x < first || x > last) {
            w.injEnd = ParseNumber(InjectionEndText(mid), mid);
            if (st.subtractMode == SubtractMode::Jump)
                w.note = "The Ref injection end " + st.StopRefBox + " lies outside the curves' times, " +
                         FormatNumber("", first) + " to " + FormatNumber("", last) + "; " +
                         InjectionEndText(mid) + " is used";
        }
    }
    w.start = w.stop = w.injEnd;
    ShowWindowNote(PageRef, StageRef);
    return w.injEnd;
}

StageOutcome Pipeline::Reference(int w) {
    RunData& d = ws_.data;
    Settings& st = settings();
    const CurveSet* in = d.Stage(w);
    if (!in) ThrowBadIndex("input stage");
    const auto [first, last] = d.TimeRange(w);
    double x = PlaceReferenceEnd(first, last);
    const int r = st.RefButton;
    auto cellOf = [&](int c) {
        return d.raw.flowCell[static_cast<size_t>(RawIndex(in->Source(c)))];
    };
    auto injectionOf = [&](int c) {
        return d.raw.injection[static_cast<size_t>(RawIndex(in->Source(c)))];
    };
    int n = 0;
    std::unordered_map<int, int> referenceOf; // injection -> first reference curve
    for (int c = 0; c < in->Count(); ++c) {
        if (cellOf(c) != r)
            ++n;
        else
            referenceOf.emplace(injectionOf(c), c);
    }
    // Which arrays are written is settled below.
    if (!EnsureStage(StageRef, n, in->Capacity(), 0u)) return StageOutcome::Continue;
    const bool jump = st.subtractMode == SubtractMode::Jump;
    // Each output curve's sample and reference; the curves before a sample
    // without a reference are written (on the threads) before that is said.
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(static_cast<size_t>(n));
    int missing = -1;
    for (int i = 0; i < in->Count() && missing < 0; ++i) {
        if (cellOf(i) == r) continue;
        const auto found = referenceOf.find(injectionOf(i));
        if (found == referenceOf.end())
            missing = i;
        else
            pairs.emplace_back(i, found->second);
    }
    // With every point of every sample kept, the subtracted curves show the
    // samples' times, codes and indices and write only their responses.
    bool whole = missing < 0;
    std::vector<int> samples(pairs.size());
    for (size_t k = 0; k < pairs.size() && whole; ++k) {
        const int i = pairs[k].first;
        samples[k] = i;
        const int* h = in->HideCodes(i);
        for (int j = 0; j < in->Points(i) && whole; ++j)
            whole = h[j] < HideLimit(w);
        whole = whole && in->Points(i) <= in->Capacity();
    }
    if (whole) {
        d.PrepareOverwrite(StageRef, arrays::Responses);
        d.ViewCurves(StageRef, w, arrays::All & ~arrays::Responses, samples);
    } else {
        d.PrepareOverwrite(StageRef, arrays::All);
    }
    const long long points = static_cast<long long>(pairs.size()) * in->Capacity();
    ForEachCurve(static_cast<int>(pairs.size()), points, [&](int k) {
        const auto [i, ref] = pairs[static_cast<size_t>(k)];
        if (jump && whole)
            SubtractValueResponses(d, StageRef, k, w, i, Jump(d, w, ref, x), x);
        else if (jump)
            SubtractValue(d, StageRef, k, w, i, Jump(d, w, ref, x), x);
        else if (whole)
            SubtractCurveResponses(d, StageRef, k, w, i, ref);
        else
            SubtractCurve(d, StageRef, k, w, i, ref);
        DespikeIfOn(StageRef, k);
    });
    if (missing >= 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Reference curve not found.\n\nInjection %d does not have curve for "
                      "reference flow cell",
                      injectionOf(missing));
        ShowMessage(SinkOf(ws_), text, "Reference Error", MessageIcon::Warning);
        host_->RestoreCursor();
        // Outside a load, switching off runs every later stage anew with
        // the reference off: that run's stages and pages are what is shown
        // (a run ended here would forget the warnings it gave).
        const bool redone = !ws_.busy && ws_.loaded;
        SwitchReferenceOff();
        return redone ? StageOutcome::Redone : StageOutcome::EndRun;
    }
    return StageOutcome::Continue;
}

void Pipeline::SwitchReferenceOff() {
    // The flag goes off even while a load is busy: the buttons' handler
    // ignores clicks then, and a stage left on would fail again next run.
    settings().RefButton = 0;
    ws_.SetStageCaption(PageRef, false);
    if (!ws_.busy) RefButtonClick(0);
}

void Pipeline::DespikeIfOn(int stage) {
    if (!settings().DespikeCheck) return;
    CurveSet* set = ws_.data.Stage(stage);
    if (!set) return;
    ForEachCurve(set->Count(), static_cast<long long>(set->Count()) * set->Capacity(),
                 [set](int c) { DespikeCurve(*set, c); });
}

void Pipeline::DespikeIfOn(int stage, int curve) {
    if (settings().DespikeCheck) DespikeCurve(*ws_.data.Stage(stage), curve);
}

void Pipeline::SetStandardsLoader(StandardsLoader loader) {
    standardsLoader_ = std::move(loader);
}

bool Pipeline::LoadStandards(const std::string& path) {
    if (standardsLoader_) return standardsLoader_(ws_, path);
    ShowMessage(SinkOf(ws_), "Could not open standards file", "Load Standards Error");
    return false;
}

} // namespace corvella
