// Speed of one flow cell's affinity fit on screening-sized runs: every
// analyte has its own KD on a shared Rmax, so the curvature matrix grows with
// the number of analytes and the dense solve dominates.
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <random>

#include "fit/Affinity.h"
#include "fit/Marquardt.h"

using namespace corvella;

namespace {

void Run(int analytes) {
    const int ma = 4 * analytes + 1;
    AffinityModel model;
    if (!model.Allocate(ma)) return;
    std::mt19937 gen(static_cast<unsigned>(analytes));
    std::normal_distribution<double> noise(0, 1.5);
    std::uniform_real_distribution<double> logKd(-7.5, -4.0);
    RealVector a = Vector(1, ma);
    IntegerVector ia = IntVector(1, ma);
    for (int j = 1; j <= ma; ++j)
        a[j] = 1.0;
    model.scale[1] = 60;
    ia[1] = 1;
    for (int k = 1; k <= analytes; ++k) {
        const int v = 4 * k - 2;
        const double kd = std::pow(10.0, logKd(gen));
        model.scale[v] = 1e-6;
        ia[v] = 1;
        for (double c = 0.1e-6; c < 200e-6; c *= 2.5) {
            double sum = 0, sum2 = 0;
            for (int p = 0; p < 20; ++p) {
                double y = 85 * c / (c + kd) + noise(gen);
                sum += y;
                sum2 += y * y;
            }
            model.points.push_back({c, sum, sum2, 20, v});
        }
    }
    RealMatrix covar = Matrix(1, ma, 1, ma), alpha = Matrix(1, ma, 1, ma);
    double chisq = 0, alamda = -1;
    MarquardtEngine engine;
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    FitRun run = IterateFit(engine, model, a, ia, ma, covar, alpha, chisq, alamda,
                            kAffinityFitLimits);
    const auto stop = std::chrono::steady_clock::now();
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // CPU time next to wall time: the build machine is shared.
    std::printf("%4d analytes, %5zu points, %4d fitted: %s after %3d iterations, %8.1f ms "
                "(cpu %8.1f ms)\n",
                analytes, model.points.size(), analytes + 1,
                run.Succeeded() ? "converged" : "failed", run.iterations,
                std::chrono::duration<double, std::milli>(stop - start).count(), cpuMs);
}

} // namespace

int main() {
    for (int analytes : {8, 24, 96, 192, 384})
        Run(analytes);
    return 0;
}
