// Dense linear solves for the nonlinear least-squares engine.
#pragma once

#include <utility>
#include <vector>

#include "fit/FitStorage.h"

namespace corvella {

// Results of GaussJordan.
constexpr int kGaussOk = 0;
constexpr int kGaussSingular = 1;  // no usable pivot could be found
constexpr int kGaussZeroPivot = 2; // the chosen pivot is exactly zero
constexpr int kGaussNoMemory = 3;  // the work vectors could not be allocated

// Gauss-Jordan elimination with full pivoting on a[1..n][1..n] and the
// right-hand sides b[1..n][1..m]: a becomes its inverse and b the solutions.
// Among pivot candidates of equal magnitude the last one met in row-then-
// column order is taken. When `pivots` is given it receives the (row,
// column) of every pivot in the order they were chosen.
// A matrix that does not cover n x n (or b n x m) is rejected as singular.
int GaussJordan(RealMatrix& a, int n, RealMatrix& b, int m,
                std::vector<std::pair<int, int>>* pivots = nullptr);

// Spreads a covariance matrix solved over the mfit fitted parameters (packed
// in the top-left mfit x mfit corner, in the order of their indices) to the
// full ma x ma parameter space; held parameters get zero rows and columns.
void CovarianceExpand(RealMatrix& covar, int ma, const IntegerVector& ia, int mfit);

} // namespace corvella
