// Small symmetric positive semi-definite systems (the blocks of the kinetic
// fit's normal equations), factored as L D L^T without pivoting. A variable
// whose pivot falls to rounding of its diagonal is not determined by the
// data: it is dropped (held, a zero step, a zero variance) instead of
// making the whole system singular.
#pragma once

#include <cmath>

namespace corvella {

class SymmetricSolve {
  public:
    static constexpr int kMax = 16;

    // a[i * stride + j] for i, j < n; only the lower triangle (j <= i) is read.
    void Factor(const double* a, int stride, int n, double relative = 1e-13) {
        n_ = n;
        for (int j = 0; j < n; ++j) {
            const double diag = a[j * stride + j];
            double d = diag;
            for (int k = 0; k < j; ++k)
                d -= L_[j][k] * L_[j][k] * D_[k];
            dropped_[j] = !(diag > 0) || !(d > relative * diag) || !std::isfinite(d);
            D_[j] = dropped_[j] ? 0.0 : d;
            L_[j][j] = 1.0;
            for (int i = j + 1; i < n; ++i) {
                if (dropped_[j]) {
                    L_[i][j] = 0.0;
                    continue;
                }
                double v = a[i * stride + j];
                for (int k = 0; k < j; ++k)
                    v -= L_[i][k] * L_[j][k] * D_[k];
                L_[i][j] = v / d;
            }
        }
    }
    int Size() const { return n_; }
    bool Dropped(int j) const { return dropped_[j]; }
    bool AnyDropped() const {
        for (int j = 0; j < n_; ++j)
            if (dropped_[j]) return true;
        return false;
    }

    // Solves in place; dropped variables come out 0.
    void Solve(double* x) const {
        for (int i = 0; i < n_; ++i)
            for (int k = 0; k < i; ++k)
                x[i] -= L_[i][k] * x[k];
        for (int i = 0; i < n_; ++i)
            x[i] = dropped_[i] ? 0.0 : x[i] / D_[i];
        for (int i = n_ - 1; i >= 0; --i)
            for (int k = i + 1; k < n_; ++k)
                x[i] -= L_[k][i] * x[k];
    }

    // The inverse into inv[i * stride + j]; rows and columns of dropped
    // variables are 0.
    void Inverse(double* inv, int stride) const {
        double col[kMax];
        for (int j = 0; j < n_; ++j) {
            for (int i = 0; i < n_; ++i)
                col[i] = i == j ? 1.0 : 0.0;
            Solve(col);
            for (int i = 0; i < n_; ++i)
                inv[i * stride + j] = col[i];
        }
    }

  private:
    int n_ = 0;
    double L_[kMax][kMax] = {};
    double D_[kMax] = {};
    bool dropped_[kMax] = {};
};

} // namespace corvella
