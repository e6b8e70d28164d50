// Integration of a small kinetic system through a piecewise-constant
// concentration profile, with the forward sensitivities of its states to
// the model's parameters.
//
// The kinetic models without a closed form (mass transport, bivalent
// analyte) are a handful of coupled rate equations dy/dt = f(y; p, C) whose
// concentration C jumps at the phase boundaries of a curve. The integrator
// behind this interface is SUNDIALS' CVODES (variable-order BDF with a
// Newton solve, so a stiff set of rates a fit may try is still integrated in
// few steps); no other file includes its headers. The sensitivities
// ds_j/dt = (df/dy) s_j + df/dp_j are integrated with the states and held to
// the same error test. The integration restarts at every phase boundary, so
// no step straddles a jump in C, and reads the response at the curve's times
// off each step's interpolating polynomial instead of stopping at every
// point: a curve of a few thousand points costs what its hundred or two
// steps cost.
#pragma once

#include "KineticModel.h"

#include <memory>

namespace corvella {

// The rate equations of one model for given parameter values. States and
// parameters are few (at most kMaxStates and kMaxParameters); matrices are
// row-major.
class OdeSystem {
  public:
    static constexpr int kMaxStates = 4;
    static constexpr int kMaxParameters = 8;

    virtual ~OdeSystem() = default;
    virtual int States() const = 0;
    virtual int Parameters() const = 0;
    // f(y) at concentration c into f[0..States()).
    virtual void Rates(double c, const double* y, double* f) const = 0;
    // df/dy into fy[States() x States()] and df/dp into fp[States() x Parameters()].
    virtual void Derivatives(double c, const double* y, double* fy, double* fp) const = 0;
};

struct OdeTolerances {
    double relative = 1e-6;
    double absolute = 1e-8; // in the states' unit
    // A cap on the steps in one phase of constant concentration: parameter
    // values far from sensible make the solver creep toward a singularity,
    // and a fit must get an answer, not wait. Rate constants a million
    // times too fast take under a thousand.
    long maxSteps = 2500;
    // The largest magnitude a state may reach: a model whose response runs
    // away (a negative rate constant, say) is given up at once rather than
    // followed to an overflow, with its sensitivities growing faster still.
    double bound = 1e300;
};

// One integrator with its memory, set up once for a number of states and
// parameters and reused for every curve; not for use by two threads at once.
class OdeSolver {
  public:
    OdeSolver(int states, int parameters);
    ~OdeSolver();
    OdeSolver(const OdeSolver&) = delete;
    OdeSolver& operator=(const OdeSolver&) = delete;

    // Integrates `system` from y = 0 at profile.Start() and writes the
    // output R = sum_k weight[k] * y[k] at the ascending times t[0..n) into
    // r, and, when dr is not null, dR/dp_j into dr[i * Parameters + j].
    // `scale` holds a typical magnitude of each parameter (nonzero): the
    // sensitivities are integrated for p_j / scale_j, so that all of them
    // are held to the states' absolute tolerance whatever the parameters'
    // units. Times before the start give 0. False when the solver gave up,
    // a state passed the bound or a result is not finite.
    bool Solve(const OdeSystem& system, const double* scale, const double* weight,
               const ConcentrationProfile& profile, const OdeTolerances& tolerances,
               const double* t, int n, double* r, double* dr);

    // Steps taken by the last Solve (for benchmarks and tests).
    long LastSteps() const;

    struct Memory;

  private:
    std::unique_ptr<Memory> memory_;
};

} // namespace corvella
