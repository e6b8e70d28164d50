#include "CurveOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace corvella {

void ThrowBadIndex(const char* what) { throw std::out_of_range(std::string("bad ") + what); }

namespace {

const CurveSet& StageOrThrow(const RunData& data, int stage) {
    const CurveSet* set = data.Stage(stage);
    if (!set) ThrowBadIndex("stage");
    return *set;
}

CurveSet& StageOrThrow(RunData& data, int stage) {
    CurveSet* set = data.Stage(stage);
    if (!set) ThrowBadIndex("stage");
    return *set;
}

// Least-squares line through points lo..hi (inclusive), evaluated at x.
// A vertical cloud (all times equal) has no line; nullopt-like false then.
bool LineAt(const double* t, const double* r, int lo, int hi, double x, double& level) {
    double st = 0, sy = 0, stt = 0, sty = 0;
    const double m = hi - lo + 1;
    for (int i = lo; i <= hi; ++i) {
        st += t[i];
        sy += r[i];
        stt += t[i] * t[i];
        sty += t[i] * r[i];
    }
    const double denom = stt - st * st / m;
    if (denom == 0 || !std::isfinite(denom)) return false;
    const double slope = (sty - st * sy / m) / denom;
    const double intercept = sy / m - slope * st / m;
    level = x * slope + intercept;
    return true;
}

} // namespace

double Jump(const RunData& data, int w, int j, double x) {
    const CurveSet& set = StageOrThrow(data, w);
    if (j < 0 || j >= set.Count()) ThrowBadIndex("reference curve");
    const int n = set.Points(j);
    const double* t = set.Times(j);
    const double* r = set.Responses(j);
    int before = -1, after = -1;
    for (int i = 0; i < n; ++i)
        if (t[i] <= x - 2) before = i;
    for (int i = 0; i < n; ++i)
        if (t[i] >= x + 2) {
            after = i;
            break;
        }
    if (before < 0 || after < 0) return 0;
    const int lo = std::max(before - 5, 0);
    const int hi = std::min(after + 5, n - 1);
    if (before - lo <= 1 || hi - after <= 1) return 0;
    double levelBefore = 0, levelAfter = 0;
    // Points sharing one time give no line; such a side counts as too short.
    if (!LineAt(t, r, lo, before, x, levelBefore) || !LineAt(t, r, after, hi, x, levelAfter))
        return 0;
    return levelBefore - levelAfter;
}

namespace {

// RunData::Interpolate with the curve looked up once: the same start guess,
// walk and formula, so the results are identical, without the per-point
// stage and attribute lookups that dominated the Ref stage on large runs.
class CurveInterpolator {
  public:
    CurveInterpolator(const RunData& data, const CurveSet& set, int curve)
        : T_(set.Times(curve)), R_(set.Responses(curve)), n_(set.Points(curve)) {
        const int src = set.Source(curve);
        if (src >= 0 && static_cast<size_t>(src) < data.raw.minTimeStep.size())
            step_ = data.raw.minTimeStep[static_cast<size_t>(src)];
    }

    double operator()(double t) const {
        const int n = n_;
        if (n < 1) return 0;
        if (t <= T_[0]) return R_[0];
        if (t >= T_[n - 1]) return R_[n - 1];
        long long i = 0;
        if (step_ != 0) {
            double q = (t - T_[0]) / step_;
            if (!(q >= 0)) q = 0;
            if (q > static_cast<double>(n)) q = n;
            i = static_cast<long long>(q);
        }
        if (i < 0) i = 0;
        if (i > n - 1) i = n - 1;
        while (i < n - 2 && t > T_[i + 1]) ++i;
        while (i > 0 && t < T_[i]) --i;
        if (i + 1 >= n) return R_[n - 1];
        const double dt = T_[i + 1] - T_[i];
        if (dt == 0) return R_[i];
        return R_[i] + (R_[i + 1] - R_[i]) * (t - T_[i]) / dt;
    }

  private:
    const double* T_;
    const double* R_;
    int n_;
    double step_ = 0;
};

} // namespace

void SubtractCurve(RunData& data, int dest, int k, int w, int i, int ref) {
    const CurveSet& in = StageOrThrow(data, w);
    CurveSet& out = StageOrThrow(data, dest);
    if (ref < 0 || ref >= in.Count()) ThrowBadIndex("reference curve");
    const CurveInterpolator at(data, in, ref);
    CopyKeptPoints(in, i, out, k, HideLimit(w), [&](double& t, double& r) { r -= at(t); });
}

void SubtractValue(RunData& data, int dest, int k, int w, int i, double value, double end) {
    const CurveSet& in = StageOrThrow(data, w);
    CurveSet& out = StageOrThrow(data, dest);
    CopyKeptPoints(in, i, out, k, HideLimit(w), [&](double& t, double& r) {
        if (t >= 0 && t <= end) r -= value;
    });
}

namespace {

constexpr int kCandidates = 20;
constexpr int kPairDistance = 10; // points, not seconds

// The steepest slopes seen so far, entries 1..19 kept in order (entry 0 is
// scratch). `Beats` says whether a newcomer moves past entry a of b.
template <bool Rising>
struct Candidates {
    double slope[kCandidates] = {};
    int index[kCandidates] = {};

    static bool Beats(double a, double b) { return Rising ? a > b : a < b; }

    // Same outcome as writing the newcomer into entry 0 and swapping it
    // upwards past every entry it beats, without a swap chain through
    // memory: find where it stops, shift the entries it passes down one.
    void Insert(double s, int j) {
        int stop = 1;
        while (stop < kCandidates - 1 && Beats(s, slope[stop + 1])) ++stop;
        for (int e = 0; e < stop; ++e) {
            slope[e] = slope[e + 1];
            index[e] = index[e + 1];
        }
        slope[stop] = s;
        index[stop] = j;
    }
};

// Two doubles side by side, worked on by one instruction.
using DoublePair = double __attribute__((vector_size(16)));
using MaskPair = long long __attribute__((vector_size(16)));

DoublePair LoadPair(const double* p) {
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

DoublePair Splat(double x) { return DoublePair{x, x}; }

// Time steps outside these bounds are always divided out exactly; inside
// them, and with the bar from ScreenBar, bar * dt is either exactly 0 or a
// normal number far from overflow, so its rounding is bounded relatively.
constexpr double kShortestStep = 0x1p-100, kLongestStep = 0x1p+500;

// The bar a screen compares against for a list bar b >= 0: a little below
// b, so that rounding in bar * dt never hides a slope that beats b; 0 (let
// every rise through) where b is too small for that bound to hold.
double ScreenBar(double b) {
    if (!(b >= 0x1p-900)) return 0;
    return std::min(b, 0x1p+500) * (1 - 0x1p-20);
}

} // namespace

void DespikeCurve(const double* T, double* R, int n) {
    if (n <= kCandidates) return;
    Candidates<true> rises;
    Candidates<false> falls;
    // Only a slope that beats entry 1 of a list moves anything, and few do.
    // A block of points is first screened two at a time without dividing:
    // rise > bar * dt with the bar lowered a little (and dt kept where the
    // product can neither underflow nor overflow) lets through every slope
    // that could beat the bar. Only the points let through are divided out
    // and tried against the lists as they stand then.
    constexpr int kBlock = 64;
    int noted[kBlock];
    for (int first = 1; first < n; first += kBlock) {
        const int m = std::min(kBlock, n - first);
        const double* t = T + first;
        const double* r = R + first;
        const DoublePair riseBars = Splat(ScreenBar(rises.slope[1]));
        const DoublePair fallBars = Splat(-ScreenBar(-falls.slope[1]));
        const DoublePair shortest = Splat(kShortestStep), longest = Splat(kLongestStep);
        int count = 0, k = 0;
        for (; k + 1 < m; k += 2) {
            const DoublePair dt = LoadPair(t + k) - LoadPair(t + k - 1);
            const DoublePair dr = LoadPair(r + k) - LoadPair(r + k - 1);
            const MaskPair suspect = (dt < shortest) | (dt > longest) | (dr > riseBars * dt) |
                                     (dr < fallBars * dt);
            noted[count] = k;
            count += suspect[0] != 0;
            noted[count] = k + 1;
            count += suspect[1] != 0;
        }
        if (k < m) noted[count++] = k;
        for (int c = 0; c < count; ++c) {
            k = noted[c];
            const double dt = t[k] - t[k - 1];
            if (dt == 0) continue; // a pair sharing a time gives no candidate
            const double slope = (r[k] - r[k - 1]) / dt;
            const bool rise = rises.Beats(slope, rises.slope[1]);
            const bool fall = falls.Beats(slope, falls.slope[1]);
            if (rise) rises.Insert(slope, first + k);
            if (fall) falls.Insert(slope, first + k);
        }
    }
    for (int a = kCandidates - 1; a >= 1; --a) {
        const int u = rises.index[a];
        if (u <= 0) continue;
        for (int b = kCandidates - 1; b >= 1; --b) {
            const int d = falls.index[b];
            if (d <= 0 || std::abs(u - d) >= kPairDistance) continue;
            // Read from the current responses: an edge already used by an
            // earlier pair has shrunk, so it can shift a later pair only by
            // what is left of it.
            const double rise = R[u] - R[u - 1];
            const double fall = -(R[d] - R[d - 1]);
            const double step = rise >= fall ? fall : rise;
            if (u < d)
                for (int i = u; i < d; ++i) R[i] -= step;
            else if (d < u)
                for (int i = d; i < u; ++i) R[i] += step;
        }
    }
}

void DespikeCurve(CurveSet& set, int c) {
    DespikeCurve(set.Times(c), set.Responses(c), std::min(set.Points(c), set.Capacity()));
}

void Despike(RunData& data, int stage) {
    CurveSet* set = data.Stage(stage);
    if (!set) return;
    for (int c = 0; c < set->Count(); ++c) DespikeCurve(*set, c);
}

} // namespace corvella
