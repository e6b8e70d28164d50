// Removing data without deleting it: whole injections (the hide dialog and
// the plot's "Hide Curve"), single points of a sensorgram and single bound
// values ("Hide points" / "Unhide points", the double click on a binding
// plot). Every removal is a mark in the raw stage that the stages honour;
// the same command with the opposite sense takes it away.
#pragma once

#include <string>
#include <vector>

#include "Pipeline.h"

namespace corvella {

// ---- The hide dialog -------------------------------------------------------

// The dialog's "List by" choices, in the order of its radio group.
enum class HideListBy { Analyte = 0, Flowcell, Injection, Curve, Concentration };

struct HideItem {
    // Starts with "~" when every curve of the group is hidden, or the group
    // has none.
    std::string text;
    // What the item stands for: the analyte row, the flow cell, the
    // injection number, the raw curve index or the concentration.
    double key = 0;
};

std::vector<HideItem> HideListItems(const Workspace& ws, HideListBy by);

// The key of the group raw curve c belongs to (HideItem::key).
double HideGroupKey(const Workspace& ws, HideListBy by, int c);

// "Hide" (hide = true) sets and "Show" clears the hidden-injection bit of
// every raw curve that belongs to a checked item. Nothing runs: the dialog
// rebuilds its list, and the pipeline runs when it closes. Returns the
// number of curves whose bit changed.
int HideListApply(Workspace& ws, HideListBy by, const std::vector<HideItem>& items,
                  const std::vector<bool>& checked, bool hide);

// The check list's clicks. A plain click toggles one item and makes it the
// last clicked. A click with Shift gives every item after the last clicked
// one, down to `item` (an index past the list means the last item), the
// last clicked item's state; above the last clicked item it does nothing.
struct HideChecks {
    std::vector<bool> checked;
    int lastClicked = -1;

    void Reset(size_t count);
    void Click(int item, bool shift);
};

// Every non-void scheme cell whose injection has no curve without the
// hidden-injection bit is marked hidden in SchemeGrid and MWGrid, every
// other one none (which ends any selection).
void RecomputeSchemeMarkers(Workspace& ws);

// The dialog closed: markers recomputed, a run from the raw stage, the
// active page refreshed.
void HideDialogClosed(Pipeline& p);

// ---- The plot popup ----------------------------------------------------------

// "Hide Curve": toggles the hidden-injection bit of a raw curve and brings
// its injection's scheme cell in line, then runs from the raw stage.
void ToggleCurveHidden(Pipeline& p, int rawCurve);

// The plot a selection rectangle was drawn on, as the popup commands see it.
struct PointTarget {
    // The stage whose page the plot is on (the input plot: the stage it
    // shows). A binding plot always acts on the bound records of stage 9.
    int stage = -1;
    bool binding = false;
    // The binding plot's X axis is log10 of the concentration.
    bool logAxis = false;
    // Filters: flow cell and analyte, 0 for all.
    int flowCell = 0;
    int analyte = 0;
    // When not empty: only raw curves whose entry is non-zero take part
    // (the curves a plot shows when its own flag words say more than the
    // filters do).
    std::vector<char> shownSources;
};

// The filters of the page on screen: the flow-cell selector (the page's
// flow-cell tab on the Fit and Offrate pages) and the analyte selector.
void PageFilters(const Workspace& ws, int& flowCell, int& analyte);

// "Hide points" (hide = true) and "Unhide points" inside the rectangle
// (corners in either order, in the plot's units). Time plots mark the raw
// points' hide codes and run from the raw stage; binding plots mark the
// bound values and refresh them. A rectangle without width or height, or a
// stage without curves, changes nothing. Returns the number of marks set or
// cleared (points or bound values), whether or not they were set before.
int HidePoints(Pipeline& p, const PointTarget& target, double x1, double y1, double x2, double y2,
               bool hide);

// The bound values' refresh after a change of hidden bound values: the raw
// curves' bit copied into stages 1-8, a run from stage 9, the Bound, Fit,
// Offrate or Result page refreshed when it is on screen.
void RefreshBoundValues(Pipeline& p);

// ---- Binding plots: hover and double click ------------------------------------

// The mouse is over bound record `record` of `stage` (9 or 10; -1: over no
// record): the highlight moves to it, and on the input stage given (-1:
// none) to the curves of the same raw curve. Returns the tool tip (analyte
// name + "  [" + concentration + "]"), empty off every record; `changed`
// says whether any highlight changed.
std::string BoundPlotMouseOver(Workspace& ws, int stage, int record, int inputStage, bool& changed);

// A double click on bound record `record` of `stage`: toggles its raw
// curve's hidden bound value, highlights the record and refreshes the bound
// values. Returns the raw curve (-1 when there was no record); `hiddenNow`
// says whether its value is hidden after the toggle.
int BoundPlotDoubleClick(Pipeline& p, int stage, int record, bool& hiddenNow);

} // namespace corvella
