/*
 * Keeps a list of records and a position within it: records before the position can be undone and
 * the rest redone. Each recording call builds one record and hands it to Record, which drops the
 * redo tail and then either merges into the last record or appends a new one. StepBack and
 * StepForward only move the position and hand back the record for the caller to put back.
 */
#include "Undo.h"

namespace corvella {

void UndoHistory::Record(UndoRecord r) {
    // A new edit after undoing forgets what could have been redone.
    records_.resize(position_);
    // Clicks never merge; any other record merges only while the last record is open and matches,
    // taking just its newText, so the run keeps the oldText of its first edit.
    if (!r.click && !records_.empty() && records_.back().Matches(r)) {
        records_.back().newText = std::move(r.newText);
        return;
    }
    // Appending closes the previous record, so only the newest record can be open.
    if (!records_.empty()) records_.back().open = false;
    r.open = true;
    records_.push_back(std::move(r));
    position_ = records_.size();
}

void UndoHistory::RecordEdit(Page page, int stage, const std::string& control,
                             const std::string& oldText, const std::string& newText) {
    UndoRecord r;
    r.page = page;
    r.stage = stage;
    r.control = control;
    r.oldText = oldText;
    r.newText = newText;
    Record(std::move(r));
}

void UndoHistory::RecordCellEdit(Page page, int stage, const std::string& grid, int col, int row,
                                 const std::string& oldText, const std::string& newText) {
    UndoRecord r;
    r.page = page;
    r.stage = stage;
    r.control = grid;
    r.cell = true;
    r.col = col;
    r.row = row;
    r.oldText = oldText;
    r.newText = newText;
    Record(std::move(r));
}

void UndoHistory::RecordGroup(Page page, int stage, const std::string& control,
                              std::vector<UndoRecord> parts) {
    UndoRecord r;
    r.page = page;
    r.stage = stage;
    r.control = control;
    r.parts = std::move(parts);
    Record(std::move(r));
    records_.back().open = false; // a later click is a change of its own
}

void UndoHistory::RecordText(UndoRecord r) { Record(std::move(r)); }

void UndoHistory::RecordClick(UndoRecord r) {
    r.click = true;
    Record(std::move(r));
    records_.back().open = false; // the next click is a change of its own
}

void UndoHistory::DropRedo() { records_.resize(position_); }

void UndoHistory::CloseLastRecord() {
    if (position_ > 0) records_[position_ - 1].open = false;
}

void UndoHistory::Clear() {
    records_.clear();
    position_ = 0;
}

const UndoRecord* UndoHistory::StepBack() {
    if (position_ == 0) return nullptr;
    --position_;
    // An undone record is closed, so an edit made after redoing it starts a new record.
    records_[position_].open = false;
    return &records_[position_];
}

const UndoRecord* UndoHistory::StepForward() {
    if (position_ >= records_.size()) return nullptr;
    return &records_[position_++];
}

} // namespace corvella
