#include "fit/AffinityIntervals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvella {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// How far a side is searched, in natural-log units: six decades.
const double kReach = 6.0 * std::log(10.0);

// An analyte's parameters in natural units: KD1, Rmax1, KD2, Rmax2, then the
// flow cell's global Rmax.
constexpr int kKd1 = 0, kRmax1 = 1, kKd2 = 2, kRmax2 = 3, kGlobal = 4;
using Params = std::array<double, 5>;
using Mask = std::array<bool, 5>;

struct Point {
    double x, sumY, sumY2, n;
};

struct Block {
    int analyte = 0;
    int v = 0; // index of KD1 in the fit's parameters
    size_t first = 0, count = 0;
    bool local1 = false, local2 = false, two = false;
    Mask fitted{}; // KD1, Rmax1, KD2, Rmax2 (never the global Rmax)
    Params theta{};
    double base = 0;     // sum of squares at the fitted values
    bool usesR = false;  // a site on the global Rmax
};

// A smooth function of the global Rmax, tabulated at nodes of u = ln R with
// its slope d/du; cubic Hermite in between. Outside the nodes it is not
// defined: the searches keep R inside.
struct Curve {
    std::vector<double> u, value, slope;

    // Value and first and second derivatives by R.
    void Eval(double r, double& v, double& d1, double& d2) const {
        const double uu = std::clamp(std::log(r), u.front(), u.back());
        size_t i = static_cast<size_t>(std::upper_bound(u.begin(), u.end(), uu) - u.begin());
        i = std::clamp<size_t>(i, 1, u.size() - 1) - 1;
        const double h = u[i + 1] - u[i];
        const double t = (uu - u[i]) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double y0 = value[i], y1 = value[i + 1], m0 = slope[i] * h, m1 = slope[i + 1] * h;
        v = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * y1 +
            (t3 - t2) * m1;
        const double vt = (6 * t2 - 6 * t) * y0 + (3 * t2 - 4 * t + 1) * m0 +
                          (-6 * t2 + 6 * t) * y1 + (3 * t2 - 2 * t) * m1;
        const double vtt =
            (12 * t - 6) * y0 + (6 * t - 4) * m0 + (-12 * t + 6) * y1 + (6 * t - 2) * m1;
        const double vu = vt / h, vuu = vtt / (h * h);
        d1 = vu / r;
        d2 = (vuu - vu) / (r * r);
    }
};

double Occupancy(double x, double kd) {
    const double d = x + kd;
    return d != 0.0 ? x / d : 0.0;
}
double Slope(double x, double kd) {
    const double d = x + kd;
    return d != 0.0 ? x / (d * d) : 0.0;
}

// An analyte's own least-squares problem: its points, with some of its
// parameters and perhaps the global Rmax free, and optionally the rest of
// the flow cell as a function of the global Rmax.
class BlockProblem {
  public:
    BlockProblem(const Block& b, const Point* pts) : b_(b), pts_(pts) {}

    // Sum of squares at th; with index/count the gradient g and the
    // Gauss-Newton curvature h (count x count, row-major) over those
    // parameters.
    double Rss(const Params& th, const int* index, int count, double* g, double* h) const {
        double s = 0;
        for (int i = 0; i < count; ++i) {
            g[i] = 0;
            for (int k = 0; k < count; ++k)
                h[i * count + k] = 0;
        }
        const double r1 = b_.local1 ? th[kRmax1] : th[kGlobal];
        const double r2 = b_.local2 ? th[kRmax2] : th[kGlobal];
        for (size_t q = 0; q < b_.count; ++q) {
            const Point& p = pts_[b_.first + q];
            const double o1 = Occupancy(p.x, th[kKd1]);
            const double o2 = b_.two ? Occupancy(p.x, th[kKd2]) : 0.0;
            const double f = r1 * o1 + r2 * o2;
            s += p.sumY2 - 2.0 * f * p.sumY + p.n * f * f;
            if (count == 0) continue;
            double d[5];
            d[kKd1] = -r1 * Slope(p.x, th[kKd1]);
            d[kRmax1] = b_.local1 ? o1 : 0.0;
            d[kKd2] = b_.two ? -r2 * Slope(p.x, th[kKd2]) : 0.0;
            d[kRmax2] = b_.two && b_.local2 ? o2 : 0.0;
            d[kGlobal] = (b_.local1 ? 0.0 : o1) + (b_.two && !b_.local2 ? o2 : 0.0);
            const double w = 2.0 * (p.n * f - p.sumY);
            for (int i = 0; i < count; ++i) {
                const double di = d[index[i]];
                g[i] += w * di;
                for (int k = 0; k <= i; ++k)
                    h[i * count + k] += 2.0 * p.n * di * d[index[k]];
            }
        }
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < i; ++k)
                h[k * count + i] = h[i * count + k];
        return s;
    }

    // The slope of the sum of squares by the global Rmax at th.
    double RSlope(const Params& th) const {
        const int index = kGlobal;
        double g = 0, h = 0;
        Rss(th, &index, 1, &g, &h);
        return g;
    }

    // Minimises over the free parameters from th (updated in place); with a
    // curve, the curve's value at the global Rmax is added and R stays in
    // [rLow, rHigh]. Returns the minimum.
    double Minimize(Params& th, const Mask& free, const Curve* rest, double rLow,
                    double rHigh) const {
        int index[5];
        int m = 0;
        for (int j = 0; j < 5; ++j)
            if (free[j]) index[m++] = j;
        double g[5], h[25], gt[5], ht[25];
        double s = Total(th, index, m, rest, g, h);
        if (m == 0) return s;
        double lambda = 1e-3;
        for (int iter = 0; iter < 200; ++iter) {
            double step[5];
            if (!Solve(h, g, m, lambda, step)) {
                lambda *= 10;
                if (lambda > 1e12) break;
                continue;
            }
            Params trial = th;
            double moved = 0;
            for (int i = 0; i < m; ++i) {
                const int j = index[i];
                double x = std::max(th[j] + step[i], 0.0);
                if (j == kGlobal && rest) x = std::clamp(x, rLow, rHigh);
                moved = std::max(moved, std::fabs(x - th[j]) / std::max(std::fabs(th[j]), 1e-300));
                trial[j] = x;
            }
            const double st = Total(trial, index, m, rest, gt, ht);
            if (st <= s) {
                const double gain = s - st;
                th = trial;
                s = st;
                std::copy(gt, gt + m, g);
                std::copy(ht, ht + m * m, h);
                lambda = std::max(lambda * 0.1, 1e-12);
                if (gain <= 1e-14 * std::fabs(s) || moved <= 1e-12) break;
            } else {
                lambda *= 10;
                if (lambda > 1e12) break;
            }
        }
        return s;
    }

  private:
    double Total(const Params& th, const int* index, int m, const Curve* rest, double* g,
                 double* h) const {
        double s = Rss(th, index, m, g, h);
        if (rest) {
            double v, d1, d2;
            rest->Eval(th[kGlobal], v, d1, d2);
            s += v;
            for (int i = 0; i < m; ++i)
                if (index[i] == kGlobal) {
                    g[i] += d1;
                    h[i * m + i] += std::max(d2, 0.0);
                }
        }
        return s;
    }

    // (h + lambda diag h) step = -g by elimination with partial pivoting.
    static bool Solve(const double* h, const double* g, int m, double lambda, double* step) {
        double a[5][6];
        for (int i = 0; i < m; ++i) {
            for (int k = 0; k < m; ++k)
                a[i][k] = h[i * m + k];
            a[i][i] += lambda * (h[i * m + i] > 0 ? h[i * m + i] : 1e-300);
            a[i][m] = -g[i];
        }
        for (int c = 0; c < m; ++c) {
            int pivot = c;
            for (int r = c + 1; r < m; ++r)
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
            if (!(std::fabs(a[pivot][c]) > 0) || !std::isfinite(a[pivot][c])) return false;
            if (pivot != c)
                for (int k = 0; k <= m; ++k)
                    std::swap(a[c][k], a[pivot][k]);
            for (int r = c + 1; r < m; ++r) {
                const double f = a[r][c] / a[c][c];
                for (int k = c; k <= m; ++k)
                    a[r][k] -= f * a[c][k];
            }
        }
        for (int c = m - 1; c >= 0; --c) {
            double x = a[c][m];
            for (int k = c + 1; k < m; ++k)
                x -= a[c][k] * step[k];
            step[c] = x / a[c][c];
            if (!std::isfinite(step[c])) return false;
        }
        return true;
    }

    const Block& b_;
    const Point* pts_;
};

// Where, going from u0 (the fitted value's logarithm) in the direction of
// `step`, sqrt(profile(u) - rssMin) reaches tau: the logarithm of the bound,
// or NaN when it does not within six decades. The square root rises about
// linearly on each side, so secant steps bracket the crossing in a few
// evaluations and the Illinois method closes in on it.
template <typename Profile>
double SideBound(Profile&& profile, double u0, double step, double rssMin, double tau) {
    const double dir = step > 0 ? 1.0 : -1.0;
    const double limit = u0 + dir * kReach;
    auto excess = [&](double u) { return std::sqrt(std::max(profile(u) - rssMin, 0.0)) - tau; };
    double uIn = u0, gIn = -tau;
    double u = u0 + step;
    double uOut = kNaN, gOut = 0;
    for (int i = 0; i < 80; ++i) {
        const bool atLimit = dir * (u - limit) >= 0;
        if (atLimit) u = limit;
        const double g = excess(u);
        if (!std::isfinite(g)) return kNaN;
        if (g >= 0) {
            uOut = u;
            gOut = g;
            break;
        }
        if (atLimit) return kNaN;
        const double d = std::fabs(u - uIn);
        double ahead = g > gIn ? -g / (g - gIn) * d * 1.2 : 4 * d;
        ahead = std::clamp(ahead, 0.25 * d, 4 * d);
        uIn = u;
        gIn = g;
        u += dir * ahead;
    }
    if (std::isnan(uOut)) return kNaN;
    // Illinois: regula falsi that halves the stale end's weight.
    int lastSide = 0;
    double best = uOut;
    for (int i = 0; i < 60; ++i) {
        if (std::fabs(uOut - uIn) <= 1e-7 || !(gOut > gIn)) break;
        const double c = uIn + gIn * (uIn - uOut) / (gOut - gIn);
        const double gc = excess(c);
        if (!std::isfinite(gc)) break;
        best = c;
        if (std::fabs(gc) <= 1e-7 * tau) break;
        if (gc < 0) {
            uIn = c;
            gIn = gc;
            if (lastSide < 0) gOut *= 0.5;
            lastSide = -1;
        } else {
            uOut = c;
            gOut = gc;
            if (lastSide > 0) gIn *= 0.5;
            lastSide = 1;
        }
    }
    return best;
}

// The first step of a search: the distance at which a quadratic profile
// with the fit's variance would reach the threshold, as a log ratio.
double FirstStep(double value, double variance, double delta) {
    const double d = std::sqrt(std::max(variance, 0.0) * delta);
    if (!(d > 0) || !std::isfinite(d) || !(value > 0)) return std::log(2.0);
    return std::clamp(std::log1p(d / value), 1e-6, 2.0);
}

class Profiler {
  public:
    Profiler(const AffinityModel& model, const RealVector& a, const IntegerVector& ia, int ma,
             const RealVector& variance)
        : model_(model), a_(a), ia_(ia), ma_(ma), variance_(variance) {}

    AffinityIntervals Run();

  private:
    void BuildBlocks();
    // The flow cell's sum of squares with R held at r: every analyte on it
    // refits from warm (updated in place); with sums and slopes, each such
    // analyte's refitted sum and its slope by ln R go there (onR_ order).
    double HoldR(double r, std::vector<Params>& warm, double* sums = nullptr,
                 double* slopes = nullptr);
    void ProfileGlobal(AffinityIntervals& out);
    void ProfileBlock(const Block& b, size_t onR, AnalyteIntervals& out);

    const AffinityModel& model_;
    const RealVector& a_;
    const IntegerVector& ia_;
    int ma_;
    const RealVector& variance_;

    std::vector<Point> points_;
    std::vector<Block> blocks_;
    std::vector<size_t> onR_; // the blocks on the global Rmax
    bool rFitted_ = false;
    double rHat_ = 0;
    double rssMin_ = 0, delta_ = 0, tau_ = 0;
    double offR_ = 0; // sum of squares of the blocks off the global Rmax
    // The table over ln R: per node the blocks' refitted sums and slopes
    // (node-major, onR_ order), and the nodes' total over the blocks on R.
    std::vector<double> nodeU_, nodeSum_, nodeSlope_, blockSum_, blockSlope_;
    double rLow_ = 0, rHigh_ = 0;
};

void Profiler::BuildBlocks() {
    const RealVector& s = model_.scale;
    rHat_ = a_[1] * s[1];
    std::vector<std::vector<Point>> byBlock;
    std::vector<int> blockOf(static_cast<size_t>(ma_) + 1, -1);
    for (const AffinityPoint& p : model_.points) {
        const int v = p.v;
        if (v < 2 || v + 3 > ma_ || v % 4 != 2) continue;
        int& b = blockOf[static_cast<size_t>(v)];
        if (b < 0) {
            b = static_cast<int>(blocks_.size());
            Block blk;
            blk.v = v;
            blk.analyte = (v + 2) / 4;
            blk.local1 = model_.local[v + 1] != 0;
            blk.local2 = model_.local[v + 3] != 0;
            blk.two = ia_[v + 2] != 0;
            for (int j = 0; j < 4; ++j) {
                blk.theta[static_cast<size_t>(j)] = a_[v + j] * s[v + j];
                blk.fitted[static_cast<size_t>(j)] = ia_[v + j] != 0;
            }
            // An Rmax on the global one is the flow cell's, not the analyte's.
            if (!blk.local1) blk.fitted[kRmax1] = false;
            if (!blk.local2 || !blk.two) blk.fitted[kRmax2] = false;
            blk.theta[kGlobal] = rHat_;
            blk.usesR = !blk.local1 || (blk.two && !blk.local2);
            blocks_.push_back(blk);
            byBlock.emplace_back();
        }
        byBlock[static_cast<size_t>(b)].push_back({p.x, p.sumY, p.sumY2, p.n});
    }
    for (size_t b = 0; b < blocks_.size(); ++b) {
        blocks_[b].first = points_.size();
        blocks_[b].count = byBlock[b].size();
        points_.insert(points_.end(), byBlock[b].begin(), byBlock[b].end());
    }
    for (size_t b = 0; b < blocks_.size(); ++b) {
        Block& blk = blocks_[b];
        blk.base = BlockProblem(blk, points_.data()).Rss(blk.theta, nullptr, 0, nullptr, nullptr);
        rssMin_ += blk.base;
        if (blk.usesR)
            onR_.push_back(b);
        else
            offR_ += blk.base;
    }
    rFitted_ = ia_[1] != 0 && !onR_.empty();
}

double Profiler::HoldR(double r, std::vector<Params>& warm, double* sums, double* slopes) {
    double total = offR_;
    for (size_t i = 0; i < onR_.size(); ++i) {
        const Block& b = blocks_[onR_[i]];
        Params& th = warm[i];
        th[kGlobal] = r;
        const BlockProblem problem(b, points_.data());
        const Mask free{b.fitted[0], b.fitted[1], b.fitted[2], b.fitted[3], false};
        const double s = problem.Minimize(th, free, nullptr, 0, 0);
        total += s;
        if (sums) {
            sums[i] = s;
            slopes[i] = r * problem.RSlope(th);
        }
    }
    return total;
}

void Profiler::ProfileGlobal(AffinityIntervals& out) {
    out.rmax.fitted = true;
    out.rmax.value = rHat_;
    if (!(rHat_ > 0)) return;
    const double u0 = std::log(rHat_);
    const double step = FirstStep(rHat_, variance_[1] * model_.scale[1] * model_.scale[1], delta_);
    std::vector<Params> center;
    for (size_t b : onR_)
        center.push_back(blocks_[b].theta);
    double bound[2];
    for (int side = 0; side < 2; ++side) {
        std::vector<Params> warm = center;
        auto profile = [&](double u) { return HoldR(std::exp(u), warm); };
        bound[side] = SideBound(profile, u0, side ? step : -step, rssMin_, tau_);
    }
    out.rmax.ci.low = std::exp(bound[0]);
    out.rmax.ci.high = std::exp(bound[1]);

    // The table: evenly over each closed side and a little beyond, growing
    // steps out to six decades on an open one.
    std::vector<double> lower, upper;
    for (int side = 0; side < 2; ++side) {
        std::vector<double>& nodes = side ? upper : lower;
        const double dir = side ? 1.0 : -1.0;
        if (std::isfinite(bound[side])) {
            const double w = std::fabs(bound[side] - u0);
            for (int i = 1; i <= 15; ++i)
                nodes.push_back(u0 + dir * w * i / 12.0);
        } else {
            double h = step / 6, d = 0;
            while (d < kReach) {
                d = std::min(d + h, kReach);
                nodes.push_back(u0 + dir * d);
                h *= 1.25;
            }
        }
    }
    nodeU_.assign(lower.rbegin(), lower.rend());
    nodeU_.push_back(u0);
    nodeU_.insert(nodeU_.end(), upper.begin(), upper.end());
    const size_t n = nodeU_.size(), centerAt = lower.size();
    const size_t m = onR_.size();
    blockSum_.assign(n * m, 0.0);
    blockSlope_.assign(n * m, 0.0);
    nodeSum_.assign(n, 0.0);
    nodeSlope_.assign(n, 0.0);
    // March out from the centre so that each node starts from its neighbour.
    auto fill = [&](size_t node, std::vector<Params>& warm) {
        double* sums = &blockSum_[node * m];
        double* slopes = &blockSlope_[node * m];
        HoldR(std::exp(nodeU_[node]), warm, sums, slopes);
        for (size_t i = 0; i < m; ++i) {
            nodeSum_[node] += sums[i];
            nodeSlope_[node] += slopes[i];
        }
    };
    std::vector<Params> warm = center;
    fill(centerAt, warm);
    const std::vector<Params> centred = warm;
    for (size_t node = centerAt + 1; node < n; ++node)
        fill(node, warm);
    warm = centred;
    for (size_t node = centerAt; node-- > 0;)
        fill(node, warm);
    rLow_ = std::exp(nodeU_.front());
    rHigh_ = std::exp(nodeU_.back());
}

void Profiler::ProfileBlock(const Block& b, size_t onR, AnalyteIntervals& out) {
    const BlockProblem problem(b, points_.data());
    const bool withR = rFitted_ && b.usesR && nodeU_.size() >= 2;
    // The rest of the flow cell: with R free, the other analytes on R as
    // the table less this one's column; otherwise fixed at their fit.
    Curve rest;
    double constant = rssMin_ - b.base;
    if (withR) {
        const size_t n = nodeU_.size(), m = onR_.size();
        rest.u = nodeU_;
        rest.value.resize(n);
        rest.slope.resize(n);
        for (size_t node = 0; node < n; ++node) {
            rest.value[node] = nodeSum_[node] - blockSum_[node * m + onR];
            rest.slope[node] = nodeSlope_[node] - blockSlope_[node * m + onR];
        }
        constant = offR_;
    }
    ProfiledInterval* slots[4] = {&out.kd, &out.rmax1, &out.kd2, &out.rmax2};
    for (int held = 0; held < 4; ++held) {
        if (!b.fitted[static_cast<size_t>(held)]) continue;
        ProfiledInterval& pi = *slots[held];
        pi.fitted = true;
        const double value = b.theta[static_cast<size_t>(held)];
        pi.value = value;
        if (!(value > 0)) continue;
        Mask free{b.fitted[0], b.fitted[1], b.fitted[2], b.fitted[3], withR};
        free[static_cast<size_t>(held)] = false;
        const double scale = model_.scale[b.v + held];
        const double step = FirstStep(value, variance_[b.v + held] * scale * scale, delta_);
        const double u0 = std::log(value);
        double bound[2];
        for (int side = 0; side < 2; ++side) {
            Params th = b.theta;
            auto profile = [&](double u) {
                th[static_cast<size_t>(held)] = std::exp(u);
                return problem.Minimize(th, free, withR ? &rest : nullptr, rLow_, rHigh_) +
                       constant;
            };
            bound[side] = SideBound(profile, u0, side ? step : -step, rssMin_, tau_);
        }
        pi.ci.low = std::exp(bound[0]);
        pi.ci.high = std::exp(bound[1]);
    }
}

AffinityIntervals Profiler::Run() {
    AffinityIntervals out;
    if (ma_ < 1 || !a_.Covers(1, ma_) || !ia_.Covers(1, ma_) || !variance_.Covers(1, ma_) ||
        !model_.scale.Covers(1, ma_) || !model_.local.Covers(1, ma_))
        return out;
    BuildBlocks();
    out.analytes.resize(static_cast<size_t>((ma_ + 2) / 4));
    out.records = static_cast<int>(points_.size());
    for (int j = 1; j <= ma_; ++j)
        if (ia_[j]) ++out.parameters;
    const int dof = out.records - out.parameters;
    if (out.records == 0 || dof < 1) return out;
    out.assessed = true;
    delta_ = rssMin_ * FQuantile95(dof) / dof;
    tau_ = std::sqrt(delta_);
    out.rssMin = rssMin_;
    out.threshold = rssMin_ + delta_;
    if (rFitted_) ProfileGlobal(out);
    size_t onR = 0;
    for (const Block& b : blocks_) {
        const size_t k = static_cast<size_t>(b.analyte - 1);
        if (k < out.analytes.size()) ProfileBlock(b, onR, out.analytes[k]);
        if (b.usesR) ++onR;
    }
    return out;
}

} // namespace

AffinityIntervals ProfileAffinityFit(const AffinityModel& model, const RealVector& a,
                                     const IntegerVector& ia, int ma, const RealVector& variance) {
    return Profiler(model, a, ia, ma, variance).Run();
}

} // namespace corvella
