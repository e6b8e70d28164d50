// What the window does around a pipeline run and around the page handlers.
#pragma once

#include <optional>
#include <string>

#include "workspace/Workspace.h"

namespace corvella {

// Edit boxes that carry a time window (or the Align page's injection time).
enum class TimeBox : int {
    StartZero,
    StopZero,
    StartCrop,
    StopCrop,
    StartAlign,
    StopAlign,
    StopRef,
    StartDMSO,
    StopDMSO,
    InjEnd,
    StartBound,
    StopBound,
};

// The one observer of the core: what a window implements to follow the
// model. The core calls it at the moments the window has to react (a busy
// cursor per stage, letting queued input through, redrawing, showing a page
// again, the one-shot timer of the deferred re-run) and tells it what
// changed (a control's value, the stages recomputed, a page's caption,
// warning or enabled controls), so the window never polls the model or
// copies it back by hand. Messages, questions and load progress come through
// MessageSink and ProgressSink (data/Messages.h), which a window implements
// beside this. Every call has an empty default, so the command line and most
// tests use the base class as it is.
class PipelineHost {
  public:
    virtual ~PipelineHost() = default;

    // Stage s (2..12) starts: the window shows busy cursor number s + 3.
    virtual void SetStageCursor(int stage) {}
    // The run ended (normally or early): back to the default cursor.
    virtual void RestoreCursor() {}
    // Lets queued window messages run once, so the window repaints first.
    virtual void ProcessMessages() {}

    // Calls the show handler of the active page again.
    virtual void RefreshActivePage() {}
    // Shows the given page again (after its stage switch changed).
    virtual void ShowPage(Page page) {}
    // The model's active page changed (undo and redo bring an edit's page to
    // the front): the window makes that page current.
    virtual void PageChanged(Page page) {}
    // The input plot's time line of a box follows a typed value.
    virtual void MoveTimeLine(TimeBox box, double time) {}
    // The output plot draws its arrays again (they changed in place).
    virtual void RedrawOutputPlot() {}
    // The Align page's output plot moves its selected curve, if it has one.
    virtual void MoveAlignSelection(int curve) {}
    // The data plot draws itself again (the highlight of its curves changed).
    virtual void RepaintDataPlot() {}
    // The Dmso page's standard graph draws itself again.
    virtual void RepaintStandardGraph() {}
    // The open dialog for method files, in the current folder (which the
    // window restores afterwards). The chosen path, or nothing on cancel.
    virtual std::optional<std::string> ChooseStandardsFile() { return std::nullopt; }

    // What changed in the model. A control's value (by its control name;
    // a grid's name when one of its cells changed), the curve sets of stages
    // from..12 after a run, and a page's caption, warning panel or enabled
    // controls.
    virtual void SettingChanged(const std::string& name) {}
    virtual void StagesRecomputed(int from) {}
    virtual void PageStateChanged(Page page) {}

    // Undo history: a run closed the newest record; an edit was recorded
    // (the window enables its Undo and Redo buttons from the history).
    virtual void CloseLastUndoRecord() {}
    virtual void RecordUndoStep(Page page, int stage, const std::string& control,
                                const std::string& text) {}

    // The deferred-run timer: (re)start with an interval, or stop. When it
    // fires the window calls Pipeline::DeferTimerFired().
    virtual void StartDeferTimer(int intervalMs) {}
    virtual void StopDeferTimer() {}
};

} // namespace corvella
