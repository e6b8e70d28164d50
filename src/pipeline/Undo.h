// The undo history: one record per run of edits to one edit box or grid
// cell, with the text before and after and the stage a step back or forward
// re-runs the pipeline from, and one record per click on a switch (check
// box, radio button, colour button, the Fit table's ticks), which is never
// merged into; a fill or paste of many cells is one record too.
// Typing into one control merges into its open record until something else
// happens (another control, a pipeline run, an undo). The history only
// keeps records; Pipeline::Undo and Pipeline::Redo put the texts back.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workspace/Workspace.h"

namespace corvella {

struct UndoRecord {
    Page page = PageData;   // the page that was active when the edit was made
    int stage = -1;         // re-run from here on undo and redo; -1: none
    std::string control;    // the edit box or grid, by its control name
    bool cell = false;      // a grid cell: col and row say which; for the
    int col = 0, row = 0;   // sample grids col is 0 and row the injection
    std::string oldText;    // the text when the record was made
    std::string newText;    // the latest text given for the control
    bool open = true;       // false once closed: never merged into again
    int flowCell = 0;       // a box of one flow cell (StartOffBox, InjStartBox); 0: the tab's
    // The selector the control acted through (FitFcTab for the Fit page's
    // controls, OffFcTab for the Offrate page's, AlignUpDown for the Align
    // curve's injection time) and its value then: putting back selects it
    // again first, so the text lands on the flow cell or curve it came from.
    std::string selector, selectorValue;
    // A click: its control's own handler re-runs what the click ran, so
    // undo and redo add no run of their own. For a radio button oldText and
    // newText name the group's button checked before and after.
    bool click = false;
    // The switches a click moved besides its control (Ref none takes the
    // solvent correction with it, Bound off every fit), a switch of one
    // flow cell with that flow cell as its selector: undo puts them back
    // after the control, in order; redo clicks again.
    std::vector<UndoRecord> restore;
    // The Fit table's choices (ticks and held Rmax of every analyte) of the
    // flow cells whose fit was on, as the click found them, where it
    // changed them or they were more than the plain KD1 fit: undo puts
    // them back after the switches.
    std::vector<std::pair<int, std::map<int, Settings::FlowCellFit::AnalyteFit>>> fitChoices;
    // A change of several boxes or cells at once (Find injection, a fill, a
    // paste): undone as one, the parts put back in reverse order. Empty for
    // a single edit.
    std::vector<UndoRecord> parts;

    bool Matches(const UndoRecord& r) const {
        return open && page == r.page && stage == r.stage && control == r.control &&
               cell == r.cell && (!cell || (col == r.col && row == r.row)) &&
               selector == r.selector && selectorValue == r.selectorValue;
    }
};

class UndoHistory {
  public:
    // An edit of an edit box. `oldText` is the box's text before this edit;
    // it is kept only when the edit starts a new record.
    void RecordEdit(Page page, int stage, const std::string& control, const std::string& oldText,
                    const std::string& newText);
    // An edit of a grid cell (column and row of the grid).
    void RecordCellEdit(Page page, int stage, const std::string& grid, int col, int row,
                        const std::string& oldText, const std::string& newText);
    // An edit as a whole record (selector and cell filled in by the caller):
    // merged into the open record of the same control, else appended.
    void RecordText(UndoRecord r);
    // A click on a switch: a closed record of its own.
    void RecordClick(UndoRecord r);
    // A change that keeps no record of its own still makes what could be
    // redone stale: a redo never replays an edit older than a later change.
    void DropRedo();
    // A change of several boxes made by one click: a closed record of its own.
    void RecordGroup(Page page, int stage, const std::string& control,
                     std::vector<UndoRecord> parts);
    // Closes the newest record that can be undone, so later edits start anew.
    void CloseLastRecord();
    void Clear();

    size_t Position() const { return position_; }
    size_t Count() const { return records_.size(); }
    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ < records_.size(); }
    const std::vector<UndoRecord>& Records() const { return records_; }

    // Steps the position back (undo) or forward (redo) and returns the
    // record to put back; null when there is none. Undo closes the record.
    const UndoRecord* StepBack();
    const UndoRecord* StepForward();

  private:
    void Record(UndoRecord r);
    std::vector<UndoRecord> records_;
    size_t position_ = 0;
};

} // namespace corvella
