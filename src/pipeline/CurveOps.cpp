#include "CurveOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvella {

void ThrowBadIndex(const char* what) {
    throw std::out_of_range(std::string("bad ") + what);
}

bool KeepsEveryPoint(const CurveSet& in, int limit) {
    // Codes never written are all 0: no need to read them (a fresh block
    // would only be mapped in for it).
    const bool zero = in.HideCodesAllZero() && limit > 0;
    for (int c = 0; c < in.Count(); ++c) {
        const int n = in.Points(c);
        if (n > in.Capacity()) return false;
        if (zero) continue;
        const int* h = in.HideCodes(c);
        // Branch-free: the common case reads every code anyway.
        int hidden = 0;
        for (int j = 0; j < n; ++j)
            hidden |= h[j] >= limit;
        if (hidden) return false;
    }
    return true;
}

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

// Two doubles side by side, worked on by one instruction.
using DoublePair = double __attribute__((vector_size(16)));

DoublePair LoadPair(const double* p) {
    DoublePair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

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

    // r[j] -= the curve at t[j] for j < m: the same numbers as Interpolate
    // point by point, with the two divisions of each point done two points
    // at a time (they are most of the work of a reference subtraction).
    void SubtractFrom(const double* t, double* r, int m) const {
        if (n_ < 1) return; // the curve is 0 everywhere
        thread_local std::vector<long long> segment;
        thread_local std::vector<double> level;
        segment.resize(static_cast<size_t>(m));
        level.resize(static_cast<size_t>(m));
        const DoublePair start = {T_[0], T_[0]}, step = {step_, step_};
        int j = 0;
        for (; j + 1 < m; j += 2) {
            DoublePair q = {0, 0};
            if (step_ != 0) q = (LoadPair(t + j) - start) / step;
            segment[j] = Segment(t[j], q[0], level[j]);
            segment[j + 1] = Segment(t[j + 1], q[1], level[j + 1]);
        }
        if (j < m) segment[j] = Segment(t[j], step_ != 0 ? (t[j] - T_[0]) / step_ : 0, level[j]);
        for (j = 0; j + 1 < m; j += 2) {
            const long long a = segment[j], b = segment[j + 1];
            if (a < 0 || b < 0) {
                for (int e = j; e < j + 2; ++e)
                    r[e] -= Level(t[e], segment[e], level[e]);
                continue;
            }
            const DoublePair lo = {R_[a], R_[b]}, hi = {R_[a + 1], R_[b + 1]};
            const DoublePair from = {T_[a], T_[b]}, to = {T_[a + 1], T_[b + 1]};
            const DoublePair v = lo + (hi - lo) * (LoadPair(t + j) - from) / (to - from);
            r[j] -= v[0];
            r[j + 1] -= v[1];
        }
        if (j < m) r[j] -= Level(t[j], segment[j], level[j]);
    }

  private:
    // The segment i (points i and i + 1) that t falls in, found from the
    // guess q = (t - T[0]) / step as Interpolate does; -1 where the level is
    // a point's response (set in `direct`) rather than a line.
    long long Segment(double t, double q, double& direct) const {
        const int n = n_;
        if (t <= T_[0]) return direct = R_[0], -1;
        if (t >= T_[n - 1]) return direct = R_[n - 1], -1;
        long long i = 0;
        if (step_ != 0) {
            if (!(q >= 0)) q = 0;
            if (q > static_cast<double>(n)) q = n;
            i = static_cast<long long>(q);
        }
        if (i < 0) i = 0;
        if (i > n - 1) i = n - 1;
        while (i < n - 2 && t > T_[i + 1])
            ++i;
        while (i > 0 && t < T_[i])
            --i;
        if (i + 1 >= n) return direct = R_[n - 1], -1;
        if (T_[i + 1] - T_[i] == 0) return direct = R_[i], -1;
        return i;
    }

    double Level(double t, long long i, double direct) const {
        return i < 0 ? direct : R_[i] + (R_[i + 1] - R_[i]) * (t - T_[i]) / (T_[i + 1] - T_[i]);
    }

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
    const int m = CopyKeptPoints(in, i, out, k, HideLimit(w), [](double&, double&) {});
    at.SubtractFrom(out.Times(k), out.Responses(k), m);
}

void SubtractCurveResponses(RunData& data, int dest, int k, int w, int i, int ref) {
    const CurveSet& in = StageOrThrow(data, w);
    CurveSet& out = StageOrThrow(data, dest);
    if (ref < 0 || ref >= in.Count()) ThrowBadIndex("reference curve");
    const CurveInterpolator at(data, in, ref);
    CopyChangedArray(in, i, out, k, arrays::Responses, [](double&, double&) {});
    at.SubtractFrom(in.Times(i), out.Responses(k), in.Points(i));
}

void SubtractValueResponses(RunData& data, int dest, int k, int w, int i, double value,
                            double end) {
    const CurveSet& in = StageOrThrow(data, w);
    CurveSet& out = StageOrThrow(data, dest);
    CopyChangedArray(in, i, out, k, arrays::Responses, [&](double& t, double& r) {
        if (t >= 0 && t <= end) r -= value;
    });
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
template <bool Rising> struct Candidates {
    double slope[kCandidates] = {};
    int index[kCandidates] = {};

    static bool Beats(double a, double b) { return Rising ? a > b : a < b; }

    // Same outcome as writing the newcomer into entry 0 and swapping it
    // upwards past every entry it beats, without a swap chain through
    // memory: find where it stops, shift the entries it passes down one.
    void Insert(double s, int j) {
        int stop = 1;
        while (stop < kCandidates - 1 && Beats(s, slope[stop + 1]))
            ++stop;
        for (int e = 0; e < stop; ++e) {
            slope[e] = slope[e + 1];
            index[e] = index[e + 1];
        }
        slope[stop] = s;
        index[stop] = j;
    }
};

constexpr int kBlock = 16; // points per block of the slope pass

// Slopes of one curve: slope[j] between points j - 1 and j (0 where the two
// share a time: such a pair gives no candidate, and 0 never beats an entry),
// with the steepest rise and fall of every block of kBlock slopes.
struct SlopePass {
    std::vector<double> slope, steepest, deepest;

    void Run(const double* T, const double* R, int n) {
        slope.resize(static_cast<size_t>(n));
        steepest.clear();
        deepest.clear();
        for (int first = 1; first < n; first += kBlock) {
            // Whole blocks take the loop with a fixed count, which the
            // compiler unrolls; the short last block takes the general one.
            if (n - first >= kBlock)
                Block<kBlock>(T + first, R + first, slope.data() + first, kBlock);
            else
                Block<0>(T + first, R + first, slope.data() + first, n - first);
        }
    }

    template <int Fixed> void Block(const double* t, const double* r, double* out, int count) {
        const int m = Fixed > 0 ? Fixed : count;
        const DoublePair zero = {0, 0};
        DoublePair high = zero, low = zero;
        int k = 0;
#pragma GCC unroll 8
        for (; k + 1 < m; k += 2) {
            const DoublePair dt = LoadPair(t + k) - LoadPair(t + k - 1);
            const DoublePair q = (LoadPair(r + k) - LoadPair(r + k - 1)) / dt;
            const DoublePair s = dt != zero ? q : zero;
            std::memcpy(out + k, &s, sizeof s);
            high = s > high ? s : high;
            low = s < low ? s : low;
        }
        for (; k < m; ++k) {
            const double dt = t[k] - t[k - 1];
            out[k] = dt != 0 ? (r[k] - r[k - 1]) / dt : 0.0;
            high[0] = out[k] > high[0] ? out[k] : high[0];
            low[0] = out[k] < low[0] ? out[k] : low[0];
        }
        steepest.push_back(std::max(high[0], high[1]));
        deepest.push_back(std::min(low[0], low[1]));
    }

    // The 19th largest of the values times sign (+1: block rises, -1: block
    // falls), or 0 when fewer than 19 of them are positive. At least 19
    // slopes of the curve (one per block) are that steep, so no slope below
    // it can end up among the 19 steepest.
    double Floor(const std::vector<double>& values, double sign) {
        constexpr int k = kCandidates - 1;
        if (static_cast<int>(values.size()) < k) return 0;
        // The k largest so far, in falling order; after the first few
        // blocks almost every value is below the last and costs one compare.
        double top[k];
        int have = 0;
        for (const double value : values) {
            const double v = sign * value;
            if (have == k && !(v > top[k - 1])) continue;
            int at = have < k ? have++ : k - 1;
            for (; at > 0 && top[at - 1] < v; --at)
                top[at] = top[at - 1];
            top[at] = v;
        }
        return std::max(top[k - 1], 0.0);
    }
};

} // namespace

void DespikeCurve(const double* T, double* R, int n) {
    if (n <= kCandidates) return;
    Candidates<true> rises;
    Candidates<false> falls;
    // The lists end up holding the 19 steepest rises and falls (ties going
    // to the earlier point), whatever order the slopes come in. So the
    // slopes are divided out first, and only those at least as steep as the
    // 19th steepest block extreme go through the lists, in point order:
    // that is every slope that can end up there, and few others.
    thread_local SlopePass pass;
    pass.Run(T, R, n);
    const double riseFloor = pass.Floor(pass.steepest, 1);
    const double fallFloor = -pass.Floor(pass.deepest, -1);
    for (size_t block = 0; block < pass.steepest.size(); ++block) {
        const bool rising = pass.steepest[block] > 0 && pass.steepest[block] >= riseFloor;
        const bool falling = pass.deepest[block] < 0 && pass.deepest[block] <= fallFloor;
        if (!rising && !falling) continue;
        const int first = 1 + static_cast<int>(block) * kBlock;
        const int last = std::min(first + kBlock, n);
        for (int j = first; j < last; ++j) {
            const double slope = pass.slope[static_cast<size_t>(j)];
            if (rising && slope >= riseFloor && rises.Beats(slope, rises.slope[1]))
                rises.Insert(slope, j);
            if (falling && slope <= fallFloor && falls.Beats(slope, falls.slope[1]))
                falls.Insert(slope, j);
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
                for (int i = u; i < d; ++i)
                    R[i] -= step;
            else if (d < u)
                for (int i = d; i < u; ++i)
                    R[i] += step;
        }
    }
}

void DespikeCurve(CurveSet& set, int c) {
    // Only the responses change: the times may be another stage's.
    const CurveSet& times = set;
    DespikeCurve(times.Times(c), set.Responses(c), std::min(set.Points(c), set.Capacity()));
}

void Despike(RunData& data, int stage) {
    CurveSet* set = data.Stage(stage);
    if (!set) return;
    for (int c = 0; c < set->Count(); ++c)
        DespikeCurve(*set, c);
}

} // namespace corvella
