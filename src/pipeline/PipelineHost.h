// What the window does around a pipeline run and around the page handlers.
//
// The core calls these at the moments the window has to react: a busy cursor
// per stage, letting queued input through, redrawing, showing a page again,
// and the one-shot timer of the deferred re-run. Every call has an empty
// default, so the command line and most tests use the base class as it is.
#pragma once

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
    // True when the given page is the one on screen.
    virtual bool IsPageActive(Page page) const { return false; }
    // The input plot's time line of a box follows a typed value.
    virtual void MoveTimeLine(TimeBox box, double time) {}
    // The output plot draws its arrays again (they changed in place).
    virtual void RedrawOutputPlot() {}
    // The Align page's output plot moves its selected curve, if it has one.
    virtual void MoveAlignSelection(int curve) {}

    // Undo history: a run closes the newest record; drags record a step.
    virtual void CloseLastUndoRecord() {}
    virtual void RecordUndoStep(Page page, int stage, const std::string& control,
                                const std::string& text) {}

    // The deferred-run timer: (re)start with an interval, or stop. When it
    // fires the window calls Pipeline::DeferTimerFired().
    virtual void StartDeferTimer(int intervalMs) {}
    virtual void StopDeferTimer() {}
};

} // namespace corvella
