// Chop: splits each recorded cycle of the selected injections into several
// injections. A cycle that holds k injections (a kinetic titration, say)
// was recorded as one curve per flow cell; chopping it at the k - 1 times
// between its injections gives each injection a curve, an injection number
// and a scheme cell of its own.
//
// The injections chopped are those of the scheme cells marked selected (not
// selected-and-hidden) that are not void ("---"). The same cells decide the
// new scheme layout and the renumbering, so every injection still reads its
// own cell afterwards.
#pragma once

#include <vector>

#include "workspace/Workspace.h"

namespace corvella {

// What the chop dialog's plot shows: one flag word per raw curve, the raw
// flags with the filtered bit on every curve of an injection not chopped.
struct ChopDisplay {
    std::vector<int> flags;
    bool anyCurve = false; // some curve is left unfiltered
};
ChopDisplay ChopDisplayFlags(const Workspace& ws);

// Chops the selected injections into k injections each at the chop times
// (t1 < ... < t(k-1); they are sorted first, only the first k - 1 are used).
// Discards every curve set from stage 1 on, lays the scheme and analyte
// grids out again with k - 1 copies after each chopped cell, renumbers the
// injections, splits the chopped curves, replaces the raw stage and its
// per-curve attributes, and runs the after-load set-up. The scheme counts
// as changed, so the next page change re-runs the pipeline.
//
// Does nothing and returns false for k <= 1, fewer than k - 1 finite chop
// times, no raw stage, or no curve of a chopped injection; also when the new
// raw stage cannot be allocated (its message shown), leaving the run as it
// was.
bool ChopInjections(Workspace& ws, int k, const std::vector<double>& chopTimes);

} // namespace corvella
