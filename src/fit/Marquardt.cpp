/*
 * Implements the accumulator that builds a model's normal equations, one damped
 * Levenberg-Marquardt step, and the helpers that turn the final covariance into errors. A model's
 * Evaluate constructs a NormalSums, which zeroes the packed curvature, gradient and chisq, feeds
 * it every point through Add or AddPooled, then calls Finish. MarquardtStep sets up its work
 * storage on a starting call, solves the damped system with GaussJordan, and keeps or rejects the
 * trial against the last accepted chisq. IterateFit drives those steps under IterateSteps.
 */
#include "fit/Marquardt.h"

#include <cmath>

#include "fit/GaussJordan.h"

namespace corvella {

NormalSums::NormalSums(const IntegerVector& ia, int ma, RealMatrix& alpha, RealVector& beta,
                       double& chisq)
    : ia_(ia), ma_(ma), alpha_(alpha), beta_(beta), chisq_(chisq) {
    // packed_ maps each parameter index 1..ma to its place among the fitted ones. For example, ia
    // = {1,0,1} gives packed_[1] = 1, packed_[2] = 0, packed_[3] = 2 and mfit_ = 2.
    packed_.assign(static_cast<size_t>(ma_ > 0 ? ma_ : 0) + 1, 0);
    for (int j = 1; j <= ma_; ++j)
        if (ia_[j]) packed_[static_cast<size_t>(j)] = ++mfit_;
    // Only the lower triangle (k <= j) is zeroed and summed; Finish copies it upward.
    for (int j = 1; j <= mfit_; ++j) {
        for (int k = 1; k <= j; ++k)
            alpha_[j][k] = 0.0;
        beta_[j] = 0.0;
    }
    chisq_ = 0.0;
}

// weight scales only the curvature, and the caller passes the residual already weighted: Add gives
// 1 and y - f, while AddPooled gives n and sumY - n f.
void NormalSums::AddCurvature(const RealVector& dyda, double weight, double residual) {
    int j = 0;
    for (int l = 1; l <= ma_; ++l) {
        if (!ia_[l]) continue;
        ++j;
        const double wt = dyda[l] * weight;
        int k = 0;
        // m runs only up to l, so alpha_[j][k] is filled for k <= j alone.
        for (int m = 1; m <= l; ++m)
            if (ia_[m]) alpha_[j][++k] += wt * dyda[m];
        beta_[j] += residual * dyda[l];
    }
}

void NormalSums::Add(double f, const RealVector& dyda, double y) {
    const double dy = y - f;
    AddCurvature(dyda, 1.0, dy);
    chisq_ += dy * dy;
}

// The sum of (y - f)^2 over n values expands to sumY2 - 2 f sumY + n f^2. For example, values 1
// and 3 with f = 2 give 10 - 16 + 8 = 2.
void NormalSums::AddPooled(double f, const RealVector& dyda, double sumY, double sumY2, double n) {
    AddCurvature(dyda, n, sumY - n * f);
    chisq_ += sumY2 - 2.0 * f * sumY + n * f * f;
}

void NormalSums::AddPooled(double f, const int* index, const double* deriv, int count, double sumY,
                           double sumY2, double n) {
    const double residual = sumY - n * f;
    for (int p = 0; p < count; ++p) {
        // Indices outside 1..ma are skipped, and held parameters map to 0 in packed_ and are
        // skipped below.
        if (index[p] < 1 || index[p] > ma_) continue;
        const int j = packed_[static_cast<size_t>(index[p])];
        if (!j) continue;
        beta_[j] += deriv[p] * residual;
        for (int q = 0; q < count; ++q) {
            if (index[q] < 1 || index[q] > ma_) continue;
            const int k = packed_[static_cast<size_t>(index[q])];
            // k <= j keeps the lower triangle only, so each pair of parameters is added once.
            if (k && k <= j) alpha_[j][k] += n * deriv[p] * deriv[q];
        }
    }
    chisq_ += sumY2 - 2.0 * f * sumY + n * f * f;
}

void NormalSums::Finish() {
    for (int j = 2; j <= mfit_; ++j)
        for (int k = 1; k < j; ++k)
            alpha_[k][j] = alpha_[j][k];
}

void MarquardtEngine::Discard() {
    FreeMatrix(oneda_, 1, 1);
    FreeVector(da_, 1);
    FreeVector(beta_, 1);
    FreeVector(atry_, 1);
    open_ = false;
}

void MarquardtEngine::Fail(double& alamda, bool outOfMemory) {
    Discard();
    outOfMemory_ = outOfMemory;
    alamda = -1.0;
}

void MarquardtEngine::MarquardtStep(MarquardtModel& model, RealVector& a, const IntegerVector& ia,
                                    int ma, RealMatrix& covar, RealMatrix& alpha, double& chisq,
                                    double& alamda) {
    // Storage that cannot hold ma entries fails the call before any engine state is touched.
    if (ma < 1 || !a.Covers(1, ma) || !ia.Covers(1, ma) || !covar.Covers(ma, ma) ||
        !alpha.Covers(ma, ma)) {
        Fail(alamda, false);
        return;
    }
    if (alamda < 0.0) {
        Discard();
        outOfMemory_ = false;
        atry_ = Vector(1, ma);
        beta_ = Vector(1, ma);
        da_ = Vector(1, ma);
        mfit_ = 0;
        for (int j = 1; j <= ma; ++j)
            if (ia[j]) ++mfit_;
        oneda_ = Matrix(1, mfit_, 1, 1);
        if (!atry_ || !beta_ || !da_ || !oneda_) {
            Fail(alamda, true);
            return;
        }
        ma_ = ma;
        // Damping starts at 0.001. The first Evaluate fills alpha and beta_ at a, and ochisq_
        // keeps that chisq as the mark a trial must beat.
        alamda = 0.001;
        model.Evaluate(a, ia, ma, alpha, beta_, chisq);
        ochisq_ = chisq;
        for (int j = 1; j <= ma; ++j)
            atry_[j] = a[j];
        open_ = true;
    } else if (!open_ || ma != ma_) {
        // A step or closing call without a run of the same size behind it.
        Fail(alamda, false);
        return;
    }

    for (int j = 1; j <= mfit_; ++j) {
        for (int k = 1; k <= mfit_; ++k)
            covar[j][k] = alpha[j][k];
        // The diagonal is scaled by 1 + alamda. On the closing call alamda is 0, so covar receives
        // the undamped curvature.
        covar[j][j] = alpha[j][j] * (1.0 + alamda);
        oneda_[j][1] = beta_[j];
    }
    // GaussJordan inverts covar in place and leaves the step in oneda_, which is copied into da_
    // below.
    const int solved = GaussJordan(covar, mfit_, oneda_, 1);
    if (solved != kGaussOk) {
        Fail(alamda, solved == kGaussNoMemory);
        return;
    }
    for (int j = 1; j <= mfit_; ++j)
        da_[j] = oneda_[j][1];

    // Closing call: the inverted undamped curvature is spread out to ma x ma, with zeros for held
    // parameters, and the run is released.
    if (alamda == 0.0) {
        CovarianceExpand(covar, ma, ia, mfit_);
        Discard();
        return;
    }

    // j counts fitted parameters, mapping da_'s packed entries back onto full indices. Held
    // entries of atry_ keep their last accepted values.
    for (int j = 0, l = 1; l <= ma; ++l)
        if (ia[l]) atry_[l] = a[l] + da_[++j];
    // covar and da_ serve as scratch for the trial, so alpha and beta_ at the accepted point
    // survive a rejection.
    model.Evaluate(atry_, ia, ma, covar, da_, chisq);
    if (chisq < ochisq_) {
        alamda *= 0.1;
        ochisq_ = chisq;
        for (int j = 1; j <= mfit_; ++j) {
            for (int k = 1; k <= mfit_; ++k)
                alpha[j][k] = covar[j][k];
            beta_[j] = da_[j];
        }
        // Held entries are copied too: a model may have clamped them.
        for (int l = 1; l <= ma; ++l)
            a[l] = atry_[l];
    } else {
        // Rejected: damping rises tenfold while a, alpha and beta_ stay as they were, so the next
        // call solves again from the same point with heavier damping.
        alamda *= 10.0;
        chisq = ochisq_;
    }
}

// The lambda captures everything by reference, so each step sees the current chisq and alamda.
FitRun IterateFit(MarquardtEngine& engine, MarquardtModel& model, RealVector& a,
                  const IntegerVector& ia, int ma, RealMatrix& covar, RealMatrix& alpha,
                  double& chisq, double& alamda, const FitLimits& limits) {
    return IterateSteps(
        engine, [&] { engine.MarquardtStep(model, a, ia, ma, covar, alpha, chisq, alamda); }, chisq,
        alamda, limits);
}

// For example, chisq 8, n 10 and p 2 give sqrt(1) = 1. A zero, negative or NaN chisq also gives 0.
double ResidualDeviation(double chisq, long long n, int p) {
    if (n - p < 1 || !(chisq > 0.0)) return 0.0;
    return std::sqrt(chisq / static_cast<double>(n - p));
}

double StandardError(double variance, double residualDeviation, double scale, VarianceRule rule) {
    // A zero variance is usable under NegativeUnusable and yields an error of 0;
    // NonPositiveUnusable turns it into -1.
    const bool usable = rule == VarianceRule::NegativeUnusable ? variance >= 0.0 : variance > 0.0;
    if (!usable) return -1.0;
    // The error of a * scale is |scale| times the error of a: a starting
    // guess below zero must not turn the error negative, where it would read
    // as the "no error" marker.
    return std::sqrt(variance) * residualDeviation * std::fabs(scale);
}

} // namespace corvella
