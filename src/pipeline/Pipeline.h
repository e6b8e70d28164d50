// The processing pipeline: recomputes the curve sets of a workspace from one
// stage to the last, and holds the model side of every page control that
// switches a stage, moves a time window or nudges a curve.
//
// Stages 0-5 live here. The later stages plug in through SetStage(): each
// gets a run function (it checks its own switch, reads its input with
// PreviousStage and writes its curve set) and a switch-off action that the
// error trap uses. A stage without a run function is bridged, exactly as if
// it were switched off.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Parallel.h"
#include "PipelineHost.h"
#include "Undo.h"
#include "workspace/Controls.h"
#include "workspace/Workspace.h"

namespace corvella {

enum class StageOutcome {
    Continue, // go on with the next stage
    EndRun,   // an expected failure (its message already shown): stop the run
    // The stage switched itself off, and its control's handler ran every
    // later stage anew with it off: stop, keeping what that run made.
    Redone,
};

class ChangeScope;

// The corrections of a user's window that lies outside (first, last).
void CorrectWindow(double first, double last, double& start, double& stop, double& injEnd);

class Pipeline {
  public:
    using StageRun = std::function<StageOutcome(Pipeline&)>;
    using StageSwitchOff = std::function<void(Pipeline&)>;

    struct StageEntry {
        StageRun run;             // empty: the stage is bridged
        std::string errorMessage; // shown with the caption "Error" by the trap
        StageSwitchOff switchOff; // resets the stage's control after a fault
    };

    static constexpr int kFirstDeferInterval = 2500; // ms
    static constexpr int kLaterDeferInterval = 1000; // ms

    explicit Pipeline(Workspace& ws, PipelineHost* host = nullptr);

    Workspace& workspace() { return ws_; }
    RunData& data() { return ws_.data; }
    Settings& settings() { return ws_.settings; }
    PipelineHost& host() { return *host_; }
    // Attaches the window's observer (null: none).
    void SetHost(PipelineHost* host);

    // ---- The one path for a change ---------------------------------------
    // Sets a control, by its name (ControlTable) or a grid cell's name
    // ("SchemeGrid[13]", "CompoundGrid[1,2]"), to `text` and does what the
    // control's own change handler does: dirty marks, captions, an immediate
    // or deferred re-run, moved time lines, the enabling of other controls.
    // `fromUser` is an edit the user made: it is recorded for undo, and a
    // control that is disabled refuses it. Returns an empty text on success,
    // else what is wrong (an unknown name, a value the control cannot take,
    // a cell outside its grid, a disabled control), and changes nothing.
    std::string Apply(const std::string& name, const std::string& text, bool fromUser);
    // The check alone: what Apply would refuse, or an empty text.
    std::string CheckApply(const std::string& name, const std::string& text, bool fromUser) const;

    // ---- Undo and redo ---------------------------------------------------
    UndoHistory& undo();
    // Record an edit of a box (its text before is read from the model now)
    // or of a grid cell, made on the active page.
    void RecordEdit(Page page, int stage, const std::string& control, const std::string& newText);
    void RecordCellEdit(Page page, int stage, const std::string& grid, int col, int row,
                        const std::string& newText);
    // A record of one cell's change, not yet in the history; and many such
    // made by one command (fill, paste), recorded as one step.
    UndoRecord CellRecord(const std::string& grid, int col, int row, const std::string& oldText,
                          const std::string& newText) const;
    void RecordCellGroup(const std::string& grid, std::vector<UndoRecord> parts);
    // Step back or forward: the record's page comes to the front, its text
    // goes back through Apply (no new record, every other effect follows)
    // and the pipeline re-runs from the record's stage. False when there was
    // nothing to undo or redo.
    bool Undo();
    bool Redo();

    // ---- Pages -----------------------------------------------------------
    bool IsPageActive(Page page) const { return ws_.activePage == page; }
    // The page control changes page: the model side of leaving one page and
    // showing the next (grid selections cleared, the analyte grid's void
    // marks, a re-run when the scheme or the scale was edited, the selector
    // rules of the Fit and Offrate pages, the first Result run).
    void ChangePage(Page page);

    // Recomputes stages from..12. Any other value runs only the end actions.
    void RunPipeline(int from);

    // Deferred re-run: lowers the pending stage and restarts the timer.
    void DeferRun(int stage);
    // The window's timer fired.
    void DeferTimerFired();
    // Interval the next DeferRun starts the timer with.
    int DeferInterval() const { return deferInterval_; }

    // The time window stage s uses on this run (injEndBox may be null). A
    // window nobody set is placed from the input's time range and written
    // into the boxes; a window the user set stays in the boxes as it is and,
    // where it lies outside the input's times, is corrected for the stage's
    // own use (ws.placedWindows[s] keeps both the window and why it moved).
    const PlacedWindow& PlaceWindows(int s, std::string& startBox, bool userSet,
                                     std::string* injEndBox, std::string& stopBox);
    // Shows why the stage's window was moved in the page's warning panel, or
    // takes an earlier such note away once the window fits again.
    void ShowWindowNote(Page page, int s);

    // Stage plug-in point for stages 6-12 (and for replacing any stage).
    void SetStage(int stage, StageRun run, StageSwitchOff switchOff = {});
    const StageEntry& StageAt(int stage) const { return stages_[static_cast<size_t>(stage)]; }

    // The stages. Each returns EndRun when the whole run must stop.
    void Colours();
    StageOutcome CutCopy();
    StageOutcome Zero(int w);
    StageOutcome Crop(int w);
    StageOutcome Align(int w);
    StageOutcome Reference(int w);
    // Despikes a stage's output when the Despike box is checked; the
    // one-curve form lets a stage despike each curve as soon as it is
    // written, while its points are still in the cache.
    void DespikeIfOn(int stage);
    void DespikeIfOn(int stage, int curve);

    // Threads a stage may spread its curves over (1: the caller's only).
    // The numbers are the same either way.
    int Threads() const { return threads_; }
    void SetThreads(int threads) { threads_ = threads < 1 ? 1 : threads; }
    // f(i) for every i in 0..count-1, on Threads() threads when the work
    // (`points`) is worth it; see ParallelFor.
    template <typename F> void ForEachCurve(int count, long long points, F f) {
        ParallelFor(threads_, count, points, [&f](int begin, int end) {
            for (int i = begin; i < end; ++i)
                f(i);
        });
    }

    // Release-and-allocate rule: a set whose count or capacity differs is
    // released from its stage upwards, a missing one is allocated. False
    // when the allocation was refused (the message has been shown). The
    // arrays in `overwrite` are then the stage's own, ready to be written
    // (RunData::PrepareOverwrite); a stage that shows its input's other
    // arrays says so with RunData::ShareArrays.
    bool EnsureStage(int stage, int curves, int capacity, unsigned overwrite = arrays::All);

    // ---- Model side of the page controls -------------------------------
    // Each takes the control's new state; flags and captions change at once,
    // releases and runs only while data are loaded and nothing is busy.
    void DespikeCheckClick(bool checked);
    void ZeroCheckClick(bool checked);
    void CropCheckClick(bool checked);
    void AlignCheckClick(bool checked);
    void BoundCheckClick(bool checked);
    // 0 for RefNoneButton, 1..4 for Ref1Button..Ref4Button.
    void RefButtonClick(int flowCell);
    void SubtractModeClick(SubtractMode mode);
    void StockConcBoxChange(const std::string& text);
    void DilutionBoxChange(const std::string& text);

    // Data and Compnd pages: the grids, their row and analyte counts, the
    // colour buttons; the tool bar's selectors and Result view toggles.
    // Cell handlers take the new text and whether the user typed it (undo).
    void RowCountBoxChange(int rows);
    void NumCompoundBoxChange(const std::string& text);
    void SchemeGridSetEditText(int col, int row, const std::string& text, bool fromUser);
    void MWGridSetEditText(int col, int row, const std::string& text, bool fromUser);
    void CompoundGridSetEditText(int col, int row, const std::string& text, bool fromUser);
    void LigandGridSetEditText(int col, int row, const std::string& text, bool fromUser);
    // The colour buttons go to the given state (the window's click passes
    // the next one: ligand black <-> by ligand, analyte black -> by analyte
    // -> by concentration -> black).
    void LigandColorButtonClick(int state);
    void AnalyteColorButtonClick(int state);
    // ---- Sample grids: selection ------------------------------------------
    // `grid` names the grid acted on ("SchemeGrid", "MWGrid", ...); the
    // selection lives in the cell markers of SchemeGrid and MWGrid.
    //
    // A left click on a cell (grid column and row): plain, with Shift (the
    // range from the anchor, column-major) or with Ctrl (toggles the cell).
    // Headings, void cells and cells outside the grid do nothing.
    void SchemeGridMouseDown(const std::string& grid, int col, int row, bool shift, bool ctrl);
    // An arrow key moves the single selection one injection (Up, Down) or
    // one column (Left, Right), skipping hidden and void cells. Returns the
    // cell now selected: the new one, or the anchor's when the walk left the
    // grid; {-1, -1} when there is no anchor to walk from.
    enum class Arrow { Left, Right, Up, Down };
    struct GridCell {
        int col = -1, row = -1;
    };
    GridCell SchemeGridArrow(const std::string& grid, Arrow key);
    // Clears a grid's selection (hidden cells stay hidden); for SchemeGrid,
    // with data loaded, the curves' highlight goes too.
    void ClearGridSelection(const std::string& grid);
    // A curve of the data plot (a stage 0 curve) was double-clicked: its
    // injection's cell becomes the scheme's one selected cell and the anchor.
    void DataCurveDoubleClicked(int curve);
    // The grid cell of an injection number ({-1, -1} outside the grid).
    GridCell SchemeCellOf(int injection) const;

    // ---- Table commands ---------------------------------------------------
    // Each acts on the selected cells of the grid it is given, in
    // column-major order, and does nothing on a grid it does not know.
    void TableHide(const std::string& grid);
    void TableUnhide(const std::string& grid);
    void TableBold(const std::string& grid);
    void TableFill(const std::string& grid);
    // The unit of "Set Concentration Units": 0 None, 1 Picomolar, 2
    // Nanomolar, 3 Micromolar, 4 Millimolar, 5 Molar (none). Each changed
    // cell is recorded for undo.
    void TableUnits(const std::string& grid, int unit);
    // The grid's cells as tab-separated text, one line feed after each row.
    std::string TableCopy(const std::string& grid) const;
    // Writes tab-separated text into the grid from a top-left cell (moved
    // off the headings); fields past the edges and void cells are dropped.
    // Result tables take no paste. Returns the number of cells written.
    int TablePaste(const std::string& grid, const std::string& text, int col, int row);

    // FcListBox and AnalyteListBox share one handler.
    void AnalyteListBoxChange(int fcIndex, int analyteIndex);
    // The Result page's view toggles (ShowLigandButton, ...).
    void ViewModeClick(const std::string& button, bool down);
    // The Fit page's flow-cell tab.
    void FitFcTabChange(int flowCell);

    // The user typed into a time box. Only for typed edits: the pipeline's
    // own writes into the boxes must not mark a window as set by the user.
    void TimeBoxTyped(TimeBox box, const std::string& text);
    // A time line was dragged on the input plot.
    void TimeLineDragged(TimeBox box, double time);

    // Align page, "Set injection time" group. They act on stage-4 curve
    // AlignUpDown and do nothing while stage 4 has no curve set. As with the
    // time boxes, InjTimeBoxChange is for typed text only.
    void AlignUpDownClick(int position);
    void AlignCurveDoubleClicked(int curve);
    void InjTimeBoxChange(const std::string& text);
    void AutoCheckClick(bool checked);
    void InjTimeUpDownClick(bool next);
    void SingleCheckClick(bool checked);

    // Text written into StopRefBox when the stage places the injection end:
    // four significant digits, two decimals, exponent form for big values.
    static std::string InjectionEndText(double x);

    // The reader of a standards file for the Dmso page's File mode. It lives
    // in the files layer above, which installs it (InstallFileServices).
    using StandardsLoader = std::function<bool(Workspace&, const std::string& path)>;
    void SetStandardsLoader(StandardsLoader loader);
    // Calls the loader; without one, says the file could not be opened.
    bool LoadStandards(const std::string& path);

  private:
    friend class ChangeScope;
    void InstallStages();
    std::string ApplyControl(const ControlInfo& c, const std::string& text, bool fromUser);
    void ApplyCell(const CellAddress& cell, const std::string& text, bool fromUser);
    void PutBack(const UndoRecord& r, const std::string& text);
    void Restore(const UndoRecord& part);
    // Runs a waiting re-run and fills the Fit table from the fit it gives:
    // the ticks show what the fit used.
    void ShowFitTable();
    // A user's click on a switch (or a Fit table tick, `cell` given), run
    // and recorded with what it switched or cleared besides.
    std::string ApplyClick(const ControlInfo& c, const CellAddress* cell, const std::string& text);
    // A switch's value, per flow cell for the Fit and Offrate pages' ones.
    struct SwitchState {
        const ControlInfo* control;
        int flowCell; // 0: not a switch of one flow cell
        std::string value;
    };
    std::vector<SwitchState> Switches();
    // Into a click's record: the switches it moved besides its own
    // control, to be put back on undo.
    void AddSwitchRestores(UndoRecord& r, const ControlInfo& clicked,
                           const std::vector<SwitchState>& before);
    void RestoreFitChoices(const UndoRecord& r);
    // The selector the control acts through and its value now, into the record.
    void TakeSelector(UndoRecord& r, const ControlInfo& c) const;
    void RunStage(int stage, StageOutcome& outcome);
    void ForgetWarningsAbove(int endedStage);
    bool CanRun() const { return ws_.loaded && !ws_.busy; }
    std::string& BoxText(TimeBox box);
    // Raw attribute lookups that throw on a bad index (caught by the trap).
    int RawIndex(int source) const;
    void ShowAlignCurve(int position);
    void SwitchReferenceOff();
    // The injection end the Reference stage subtracts at, on input times
    // (first, last); see PlaceWindows.
    double PlaceReferenceEnd(double first, double last);

    Workspace& ws_;
    PipelineHost* host_;
    std::array<StageEntry, kStageCount> stages_;
    int deferInterval_ = kFirstDeferInterval;
    // Stages whose switch-off is running: a fault inside the re-run it
    // starts must not switch the same stage off again, or a stage that
    // faults whatever its switch says would recurse without end.
    std::array<bool, kStageCount> switchingOff_{};
    // The stage that ended the last run (a Crop window without points, no
    // blank found, ...), -1 when it ran through: the stages above it hold
    // nothing of that run, so a later run cannot start above it.
    int endedAt_ = -1;
    UndoHistory undo_;
    // The data set and reset the history belongs to: a new load forgets it.
    unsigned long undoDataGeneration_ = 0, undoResetGeneration_ = 0;
    // Depth of the outermost change being reported to the observer.
    int changeDepth_ = 0;
    std::vector<std::string> changeSnapshot_;
    std::array<std::string, PageCount> captionSnapshot_, warningSnapshot_;
    StandardsLoader standardsLoader_;
    // The window note each page's warning panel shows now (empty: none).
    std::array<std::string, PageCount> windowNotes_;
    int threads_ = DefaultThreads();
};

} // namespace corvella
