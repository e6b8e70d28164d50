// Speed of one flow cell's affinity fit on screening-sized runs: every
// analyte has its own KD on a shared Rmax, 9 concentrations of 20 points
// each. The fit stage's engine eliminates each analyte's block into the
// shared Rmax, so the time should grow linearly with the analytes; --dense
// times the dense solve beside it (which grows with their cube); --quality
// times the 95 % profile-likelihood intervals of the fitted constants (every
// KD and the shared Rmax) after the fit, on their own line.
//
//   bench_affinity_fit [--dense] [--quality] [--repeats N] [ANALYTES...]
//
// Default sizes: 96 192 384 768 1536. Each size is fitted N times (default
// 7) from the same start; the best and the mean are printed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "fit/Affinity.h"
#include "fit/AffinityIntervals.h"
#include "fit/BorderedMarquardt.h"
#include "fit/Marquardt.h"

using namespace corvella;

namespace {

struct Problem {
    int ma = 0;
    AffinityModel model;
    RealVector a;
    IntegerVector ia;
};

bool Build(int analytes, Problem& p) {
    const int ma = 4 * analytes + 1;
    p.ma = ma;
    if (!p.model.Allocate(ma)) return false;
    std::mt19937 gen(static_cast<unsigned>(analytes));
    std::normal_distribution<double> noise(0, 1.5);
    std::uniform_real_distribution<double> logKd(-7.5, -4.0);
    p.a = Vector(1, ma);
    p.ia = IntVector(1, ma);
    for (int j = 1; j <= ma; ++j)
        p.a[j] = 1.0;
    p.model.scale[1] = 60;
    p.ia[1] = 1;
    for (int k = 1; k <= analytes; ++k) {
        const int v = 4 * k - 2;
        const double kd = std::pow(10.0, logKd(gen));
        p.model.scale[v] = 1e-6;
        p.ia[v] = 1;
        for (double c = 0.1e-6; c < 200e-6; c *= 2.5) {
            double sum = 0, sum2 = 0;
            for (int q = 0; q < 20; ++q) {
                double y = 85 * c / (c + kd) + noise(gen);
                sum += y;
                sum2 += y * y;
            }
            p.model.points.push_back({c, sum, sum2, 20, v});
        }
    }
    return true;
}

// Times the intervals of the fit at p.a; the fit's own time is not in it.
void RunIntervals(const Problem& p, const RealVector& variance, int repeats) {
    double best = 1e300, bestCpu = 1e300, total = 0;
    AffinityIntervals iv;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        iv = ProfileAffinityFit(p.model, p.a, p.ia, p.ma, variance);
        const double cpu = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        best = std::min(best, ms);
        bestCpu = std::min(bestCpu, cpu);
        total += ms;
    }
    int closed = 0, kds = 0;
    for (const AnalyteIntervals& a : iv.analytes)
        if (a.kd.fitted) {
            ++kds;
            if (a.kd.ci.Closed()) ++closed;
        }
    std::printf("%5d analytes, intervals: %d KD (%d closed), Rmax [%.4f, %.4f], "
                "best %8.2f ms (cpu %8.2f ms), mean %8.2f ms\n",
                static_cast<int>(iv.analytes.size()), kds, closed, iv.rmax.ci.low,
                iv.rmax.ci.high, best, bestCpu, total / repeats);
}

void Run(int analytes, bool dense, bool quality, int repeats) {
    Problem p;
    if (!Build(analytes, p)) return;
    const int ma = p.ma;
    RealVector start = Vector(1, ma);
    for (int j = 1; j <= ma; ++j)
        start[j] = p.a[j];
    RealVector variance = Vector(1, ma);
    RealMatrix covar, alpha;
    if (dense) {
        covar = Matrix(1, ma, 1, ma);
        alpha = Matrix(1, ma, 1, ma);
        if (!covar || !alpha) {
            std::printf("%5d analytes: no memory for the dense matrices\n", analytes);
            return;
        }
    }
    double best = 1e300, total = 0, bestCpu = 1e300;
    FitRun run;
    double rmax = 0;
    for (int r = 0; r < repeats; ++r) {
        for (int j = 1; j <= ma; ++j)
            p.a[j] = start[j];
        double chisq = 0, alamda = -1;
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        if (dense) {
            MarquardtEngine engine;
            run = IterateFit(engine, p.model, p.a, p.ia, ma, covar, alpha, chisq, alamda,
                             kAffinityFitLimits);
        } else {
            BorderedMarquardtEngine engine;
            run = IterateBorderedFit(engine, p.model, p.a, p.ia, ma, variance, chisq, alamda,
                                     kAffinityFitLimits);
        }
        const double cpu = 1000.0 * static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        best = std::min(best, ms);
        bestCpu = std::min(bestCpu, cpu);
        total += ms;
        rmax = p.a[1] * p.model.scale[1];
    }
    // CPU time next to wall time: the build machine is shared.
    std::printf("%5d analytes, %6zu points, %5d fitted, %s: %s after %3d iterations, Rmax %.4f, "
                "best %8.2f ms (cpu %8.2f ms), mean %8.2f ms\n",
                analytes, p.model.points.size(), analytes + 1, dense ? "dense   " : "bordered",
                run.Succeeded() ? "converged" : "failed", run.iterations, rmax, best, bestCpu,
                total / repeats);
    if (quality && !dense && run.Succeeded()) RunIntervals(p, variance, repeats);
}

} // namespace

int main(int argc, char** argv) {
    bool dense = false, quality = false;
    int repeats = 7;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dense") == 0)
            dense = true;
        else if (std::strcmp(argv[i], "--quality") == 0)
            quality = true;
        else if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {96, 192, 384, 768, 1536};
    for (int analytes : sizes)
        Run(analytes, dense, quality, repeats);
    return 0;
}
