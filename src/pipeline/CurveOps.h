// Curve operations shared by several stages: copying a curve with a change,
// subtracting another curve or a value, the step height of a curve, and the
// removal of spikes.
#pragma once

#include <cstring>

#include "data/RunData.h"

namespace corvella {

// Copies curve i of `in` into curve k of `out`, keeping only points whose hide
// code is below `limit`. `change(time, response)` edits each kept point in
// place. Point index, hide code, flag word and source curve come along.
// Throws std::out_of_range when an index lies outside either set or the kept
// points would not fit the output's capacity.
template <typename Change>
int CopyKeptPoints(const CurveSet& in, int i, CurveSet& out, int k, int limit, Change change);

// True when every curve of `in` keeps every one of its points at hide limit
// `limit`. A stage that copies each curve with a change then writes only
// the arrays it changes and shows its input's others (RunData::ShareArrays):
// they would be the same numbers.
bool KeepsEveryPoint(const CurveSet& in, int limit);

// CopyKeptPoints of a curve that keeps every point into an output that
// shows the input's arrays but `which` (arrays::Times or arrays::Responses):
// the same change, and only that array written.
template <typename Change>
void CopyChangedArray(const CurveSet& in, int i, CurveSet& out, int k, unsigned which,
                      Change change);

// Step height of curve j of stage w at time x: the level just before x minus
// the level just after it, each from a straight line through up to six points
// and extrapolated to x. 0 when either side has fewer than three points.
double Jump(const RunData& data, int w, int j, double x);

// Output curve k of stage dest = curve i of stage w minus curve ref of w,
// interpolated at each point's time.
void SubtractCurve(RunData& data, int dest, int k, int w, int i, int ref);

// Output curve k of stage dest = curve i of stage w with `value` subtracted
// from the responses at times 0 <= time <= end.
void SubtractValue(RunData& data, int dest, int k, int w, int i, double value, double end);

// The same two for an output curve that shows curve i's times, codes and
// indices (a curve that keeps every point): only its responses are written,
// with the same numbers.
void SubtractCurveResponses(RunData& data, int dest, int k, int w, int i, int ref);
void SubtractValueResponses(RunData& data, int dest, int k, int w, int i, double value, double end);

// Removes spikes and dips from every curve of the stage, in place.
void Despike(RunData& data, int stage);
// The same for curve c of a set, and for one curve of n points.
void DespikeCurve(CurveSet& set, int c);
void DespikeCurve(const double* times, double* responses, int n);

// ---------------------------------------------------------------------------

void ThrowBadIndex(const char* what);

template <typename Change>
int CopyKeptPoints(const CurveSet& in, int i, CurveSet& out, int k, int limit, Change change) {
    if (i < 0 || i >= in.Count() || k < 0 || k >= out.Count()) ThrowBadIndex("curve index");
    const int n = in.Points(i);
    const double* ti = in.Times(i);
    const double* ri = in.Responses(i);
    const int* hi = in.HideCodes(i);
    const int* pi = in.PointIndex(i);
    double* to = out.Times(k);
    double* ro = out.Responses(k);
    int* ho = out.HideCodes(k);
    int* po = out.PointIndex(k);
    const int cap = out.Capacity();
    int m = 0;
    // Most curves hide nothing: then every point is copied without the
    // per-point test, and the arrays that do not change are block copies.
    bool keepsAll = n <= cap;
    for (int j = 0; j < n && keepsAll; ++j)
        keepsAll = hi[j] < limit;
    if (keepsAll) {
        for (int j = 0; j < n; ++j) {
            double t = ti[j], r = ri[j];
            change(t, r);
            to[j] = t;
            ro[j] = r;
        }
        std::memcpy(ho, hi, sizeof(int) * static_cast<size_t>(n));
        std::memcpy(po, pi, sizeof(int) * static_cast<size_t>(n));
        m = n;
    } else {
        for (int j = 0; j < n; ++j) {
            if (hi[j] >= limit) continue;
            if (m >= cap) ThrowBadIndex("point beyond capacity");
            double t = ti[j], r = ri[j];
            change(t, r);
            to[m] = t;
            ro[m] = r;
            ho[m] = hi[j];
            po[m] = pi[j];
            ++m;
        }
    }
    out.Points(k) = m;
    out.Flags(k) = in.Flags(i);
    out.Source(k) = in.Source(i);
    return m;
}

template <typename Change>
void CopyChangedArray(const CurveSet& in, int i, CurveSet& out, int k, unsigned which,
                      Change change) {
    if (i < 0 || i >= in.Count() || k < 0 || k >= out.Count()) ThrowBadIndex("curve index");
    const int n = in.Points(i);
    if (n > out.Capacity()) ThrowBadIndex("point beyond capacity");
    const double* ti = in.Times(i);
    const double* ri = in.Responses(i);
    if (which == arrays::Times) {
        double* to = out.Times(k);
        for (int j = 0; j < n; ++j) {
            double t = ti[j], r = ri[j];
            change(t, r);
            to[j] = t;
        }
    } else {
        double* ro = out.Responses(k);
        for (int j = 0; j < n; ++j) {
            double t = ti[j], r = ri[j];
            change(t, r);
            ro[j] = r;
        }
    }
    out.Points(k) = n;
    out.Flags(k) = in.Flags(i);
    out.Source(k) = in.Source(i);
}

} // namespace corvella
