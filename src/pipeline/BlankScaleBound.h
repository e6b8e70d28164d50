// Stages 7-9: blank subtraction, scaling and the bound records, with the
// model side of the Blank, Compnd and Bound pages' controls.
//
// The stages plug into the driver through InstallBlankScaleBound(); the
// handlers take the pipeline they act on and the control's new state, as the
// driver's own handlers do.
#pragma once

#include <string>

#include "Pipeline.h"

namespace corvella {

// Registers stages 7, 8 and 9 with the driver.
void InstallBlankScaleBound(Pipeline& p);

// ---- Stage 7: blank subtraction -------------------------------------------

// How a curve of the Blank stage's input takes part.
enum class BlankRole { Sample, Blank, LeftOut };
BlankRole BlankRoleOf(const Workspace& ws, const CurveSet& in, int curve);

// Subtracts the blanks from the samples of stage w into stage 7.
StageOutcome Blank(Pipeline& p, int w);

// Adds curve j of stage w, interpolated at each point's time, to the
// responses of output curve k of stage dest.
void AddCurve(RunData& data, int dest, int k, int w, int j);

// What the Blank page draws in its input plot. Computing it writes the blank
// display flags (1 blank, 3 removed blank, 1024 filtered) and the page's
// warning panel.
struct BlankPageView {
    int inputStage = 0;      // PreviousStage(7)
    std::string inputTitle;  // the input's title followed by " Blanks"
    int propertyStage = 0;   // PreviousShownStage(7): graph properties of the input plot
};
BlankPageView BlankPageShow(Pipeline& p);

// The three radio buttons of the "Blanks" group.
void BlankButtonClick(Pipeline& p, BlankMode mode);
// Remove and Add: `selected` is the curve double-clicked in the input plot,
// -1 for none. True when the mark changed; the window then clears its
// selection.
bool RemoveButtonClick(Pipeline& p, int selected);
bool AddButtonClick(Pipeline& p, int selected);

// ---- Stage 8: scaling -----------------------------------------------------

// The factor every response is multiplied with ("Multiply by").
double ScaleFactor(const Settings& st);
// The molecular weight an injection's responses are divided by (1: none).
double MolecularWeightDivisor(const Settings& st, int injection);

StageOutcome Scale(Pipeline& p, int w);

// Both check boxes of the Compnd page ("Multiply by", "Divide by MW").
void ScaleCheckClick(Pipeline& p, bool multiply, bool divideByMW);
// The Multiply-by box changed; `typed` when the user typed it.
void ScaleBoxChange(Pipeline& p, const std::string& text, bool typed);

// ---- Stage 9: bound records -----------------------------------------------

// Record slots (times, responses and hide codes arrays of a bound record).
namespace bound {
constexpr int Conc = 0, KD = 1, LogConc = 3, KDCopy = 6;            // times
constexpr int Mean = 0, Max = 1, Deviation = 2, Sum = 4, SumSq = 5,  // responses
    HalfMax = 6;
constexpr int Count = 0, Injection = 1, Analyte = 2, FlowCell = 3;  // hide codes
} // namespace bound

// Starting values of the affinity fit for one group of records (one analyte
// on one flow cell), from their concentrations, log concentrations and means.
struct GroupEstimate {
    double largest = 0; // the largest mean, from 0
    double kd = 0;      // the starting KD; 0 when the group is empty
    bool valid = false; // false for an empty group
};
GroupEstimate EstimateGroup(const double* conc, const double* logConc, const double* mean,
                            int n);

StageOutcome Bound(Pipeline& p, int w);

} // namespace corvella
