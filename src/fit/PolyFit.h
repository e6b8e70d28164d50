// Weighted least-squares polynomial fit by orthogonal polynomials (three-term
// recurrence) and the evaluation of the fitted expansion.
//
// The coefficient store A is a PolyCoefficients whose data are addressed from
// 1 (data[0] is unused). With M the highest degree asked for:
//   A[1]            M
//   A[1+j]          recurrence shift alpha_j, j = 1..M
//   A[M+1+j]        recurrence ratio b_j (b_1 = 0)
//   A[2M+2+j]       expansion coefficient c_j, j = 0..M
//   A[3M+3]         degree actually fitted
//   A[3M+4...]      working storage (scratch for evaluation)
// Integer values are read back by adding 0.5 and truncating.
#pragma once

#include "data/RunData.h"
#include "fit/FitStorage.h"

namespace corvella {

// PolyFit error codes (IERR).
constexpr int kPolyOk = 1;              // fit made (EPS = 0: to the asked degree)
constexpr int kPolyInvalidInput = 2;    // nothing fitted
constexpr int kPolyToleranceNotMet = 3; // EPS > 0 and the highest degree was not enough
constexpr int kPolyNoMemory = 5;        // the coefficient store could not be sized

// Fits y[1..K] at x[1..K] with weights w[1..K] (K = |n|) up to degree maxDeg.
// w[1] < 0 asks for an unweighted fit and sets every w[i] to 1. eps = 0
// fits exactly degree maxDeg; eps > 0 stops at the first degree whose RMS
// error is at most eps. On return eps holds the RMS error of the returned
// fit, r[1..K] the fitted values, nDeg the degree and ierr the outcome.
// a is resized to hold at least 3K + 3 maxDeg + 3 values when it is smaller.
// The statistical choice of the degree (eps < 0) is not carried: ierr = 2.
// Vectors shorter than K, non-finite data and abscissae that cannot carry
// the degree asked for (fewer distinct values than degree + 1) give ierr = 2.
void PolyFit(int n, const RealVector& x, const RealVector& y, RealVector& w, int maxDeg, int& nDeg,
             double& eps, RealVector& r, int& ierr, PolyCoefficients& a);

// Evaluates the degree-l truncation of the stored expansion at x, with its
// first nDer derivatives in yp[1..nDer] (those above l are 0). For l < 0,
// l above the fitted degree, or a store that does not hold a fit, yfit and yp
// are left unchanged. Writes scratch values into the working part of a.
void PolyValue(int l, int nDer, double x, double& yfit, RealVector& yp, PolyCoefficients& a);

// The value alone, 0 when the request cannot be met.
double PolyValue(int l, double x, PolyCoefficients& a);

// Degree actually fitted in a store, -1 when the store holds no fit.
int FittedDegree(const PolyCoefficients& a);

} // namespace corvella
