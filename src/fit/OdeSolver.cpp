#include "OdeSolver.h"

#include <cvodes/cvodes.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvella {

namespace {

constexpr int kMaxOrder = 5; // BDF's highest
constexpr int kMaxOutputs = 1 + OdeSystem::kMaxParameters;

bool AllFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

} // namespace

// The forward sensitivities are integrated together with the states as one
// system: y, then each scaled sensitivity s_j = scale_j * dy/dp_j, which
// moves as ds_j/dt = (df/dy) s_j + scale_j * df/dp_j. For systems of one or
// two states this is several times faster than the solver's separate
// sensitivity corrector, whose cost is in the bookkeeping of many vectors
// of length one or two, not in arithmetic; and every component is held to
// the error test, as the fit's Jacobian must be. The Newton matrix is the
// block diagonal of df/dy (the coupling through second derivatives is
// left out, as the solver's own simultaneous corrector does): it only
// steers the corrector, not what it converges to.
struct OdeSolver::Memory {
    // One CVODES integrator of a fixed width: the states alone, or the
    // states with their sensitivities.
    struct Integrator {
        int width = 0;
        void* cvode = nullptr;
        N_Vector y = nullptr;
        N_Vector dky = nullptr;
        SUNMatrix matrix = nullptr;
        SUNLinearSolver linear = nullptr;
        bool ready = false;

        ~Integrator() {
            if (cvode) CVodeFree(&cvode);
            if (linear) SUNLinSolFree(linear);
            if (matrix) SUNMatDestroy(matrix);
            if (y) N_VDestroy(y);
            if (dky) N_VDestroy(dky);
        }
    };

    struct Context {
        SUNContext context = nullptr;
        ~Context() {
            if (context) SUNContext_Free(&context);
        }
    };

    int states = 0;
    int parameters = 0;
    Context sundials;
    // Declared after the context: destroyed before it.
    Integrator plain, sensitive;

    // What the current Solve integrates.
    const OdeSystem* system = nullptr;
    const double* scale = nullptr;
    double conc = 0;
    long steps = 0;

    // Scratch for the callbacks: no allocation while integrating.
    double fy[OdeSystem::kMaxStates * OdeSystem::kMaxStates];
    double fp[OdeSystem::kMaxStates * OdeSystem::kMaxParameters];
    // The output's Taylor coefficients about the last step's end: term k of
    // R (output 0) and of each dR/dp_j (output 1 + j), already divided by
    // k! (and the sensitivity scale).
    double taylor[kMaxOutputs][kMaxOrder + 1];
    double center = 0;
};

namespace {

using Memory = OdeSolver::Memory;
using Integrator = OdeSolver::Memory::Integrator;

// A rate that is not finite (an overflow at parameter values far off) asks
// the solver for a smaller step; it gives up after a few of these.
int Rates(realtype, N_Vector v, N_Vector vdot, void* data) {
    auto* m = static_cast<Memory*>(data);
    const double* y = N_VGetArrayPointer(v);
    double* f = N_VGetArrayPointer(vdot);
    const int ns = m->states;
    m->system->Rates(m->conc, y, f);
    const int width = static_cast<int>(N_VGetLength(v));
    if (width > ns) {
        const int np = m->parameters;
        m->system->Derivatives(m->conc, y, m->fy, m->fp);
        for (int j = 0; j < np; ++j) {
            const double* s = y + ns * (1 + j);
            double* ds = f + ns * (1 + j);
            for (int i = 0; i < ns; ++i) {
                double d = m->scale[j] * m->fp[i * np + j];
                for (int k = 0; k < ns; ++k)
                    d += m->fy[i * ns + k] * s[k];
                ds[i] = d;
            }
        }
    }
    return AllFinite(f, width) ? 0 : 1;
}

int Jacobian(realtype, N_Vector v, N_Vector, SUNMatrix jac, void* data, N_Vector, N_Vector,
             N_Vector) {
    auto* m = static_cast<Memory*>(data);
    const int ns = m->states;
    const int width = static_cast<int>(N_VGetLength(v));
    m->system->Derivatives(m->conc, N_VGetArrayPointer(v), m->fy, m->fp);
    SUNMatZero(jac);
    for (int block = 0; block < width; block += ns)
        for (int i = 0; i < ns; ++i)
            for (int k = 0; k < ns; ++k)
                SM_ELEMENT_D(jac, block + i, block + k) = m->fy[i * ns + k];
    return AllFinite(m->fy, ns * ns) ? 0 : 1;
}

void Quiet(int, const char*, const char*, char*, void*) {}

// The Newton systems (I − γ·J) x = b of the integration. J is block
// diagonal with one and the same block (df/dy) for the states and for each
// sensitivity, so one LU of that small block solves them all: a dense
// solve of the whole system would spend on the zeros most of what a step
// costs.
struct BlockLU {
    int states = 0;
    double lu[OdeSystem::kMaxStates * OdeSystem::kMaxStates];
    int pivot[OdeSystem::kMaxStates];
};

BlockLU& BlockOf(SUNLinearSolver solver) {
    return *static_cast<BlockLU*>(solver->content);
}

SUNLinearSolver_Type BlockType(SUNLinearSolver) {
    return SUNLINEARSOLVER_DIRECT;
}

SUNLinearSolver_ID BlockId(SUNLinearSolver) {
    return SUNLINEARSOLVER_CUSTOM;
}

int BlockInitialize(SUNLinearSolver) {
    return SUNLS_SUCCESS;
}

// LU with partial pivoting of the first block of the matrix the solver has
// formed; a zero pivot asks the solver for a smaller step.
int BlockSetup(SUNLinearSolver solver, SUNMatrix a) {
    BlockLU& b = BlockOf(solver);
    const int ns = b.states;
    for (int i = 0; i < ns; ++i)
        for (int k = 0; k < ns; ++k)
            b.lu[i * ns + k] = SM_ELEMENT_D(a, i, k);
    for (int c = 0; c < ns; ++c) {
        int best = c;
        for (int i = c + 1; i < ns; ++i)
            if (std::abs(b.lu[i * ns + c]) > std::abs(b.lu[best * ns + c])) best = i;
        b.pivot[c] = best;
        if (best != c)
            for (int k = 0; k < ns; ++k)
                std::swap(b.lu[c * ns + k], b.lu[best * ns + k]);
        const double d = b.lu[c * ns + c];
        if (d == 0 || !std::isfinite(d)) return SUNLS_LUFACT_FAIL;
        for (int i = c + 1; i < ns; ++i) {
            const double f = b.lu[i * ns + c] /= d;
            for (int k = c + 1; k < ns; ++k)
                b.lu[i * ns + k] -= f * b.lu[c * ns + k];
        }
    }
    return SUNLS_SUCCESS;
}

int BlockSolve(SUNLinearSolver solver, SUNMatrix, N_Vector x, N_Vector rhs, realtype) {
    const BlockLU& b = BlockOf(solver);
    const int ns = b.states;
    const int width = static_cast<int>(N_VGetLength(x));
    double* v = N_VGetArrayPointer(x);
    const double* r = N_VGetArrayPointer(rhs);
    for (int block = 0; block < width; block += ns) {
        double* y = v + block;
        for (int i = 0; i < ns; ++i)
            y[i] = r[block + i];
        for (int c = 0; c < ns; ++c) {
            if (b.pivot[c] != c) std::swap(y[c], y[b.pivot[c]]);
            for (int i = c + 1; i < ns; ++i)
                y[i] -= b.lu[i * ns + c] * y[c];
        }
        for (int i = ns - 1; i >= 0; --i) {
            for (int k = i + 1; k < ns; ++k)
                y[i] -= b.lu[i * ns + k] * y[k];
            y[i] /= b.lu[i * ns + i];
        }
    }
    return SUNLS_SUCCESS;
}

sunindextype BlockLastFlag(SUNLinearSolver) {
    return 0;
}

int BlockFree(SUNLinearSolver solver) {
    if (!solver) return SUNLS_SUCCESS;
    delete static_cast<BlockLU*>(solver->content);
    solver->content = nullptr;
    SUNLinSolFreeEmpty(solver);
    return SUNLS_SUCCESS;
}

SUNLinearSolver NewBlockSolver(int states, SUNContext context) {
    SUNLinearSolver solver = SUNLinSolNewEmpty(context);
    if (!solver) return nullptr;
    auto* block = new BlockLU;
    block->states = states;
    solver->content = block;
    solver->ops->gettype = BlockType;
    solver->ops->getid = BlockId;
    solver->ops->initialize = BlockInitialize;
    solver->ops->setup = BlockSetup;
    solver->ops->solve = BlockSolve;
    solver->ops->lastflag = BlockLastFlag;
    solver->ops->free = BlockFree;
    return solver;
}

bool SetUp(Integrator& in, int width, Memory& m) {
    in.width = width;
    in.y = N_VNew_Serial(width, m.sundials.context);
    in.dky = N_VNew_Serial(width, m.sundials.context);
    in.matrix = SUNDenseMatrix(width, width, m.sundials.context);
    if (!in.y || !in.dky || !in.matrix) return false;
    // The solver's vectors are clones of y and take its operations: the
    // fused ones do in one pass what would be several calls over vectors
    // of a dozen numbers, where the calls are the cost (a tenth of a step).
    if (N_VEnableFusedOps_Serial(in.y, SUNTRUE) != 0) return false;
    N_VConst(0.0, in.y);
    in.linear = NewBlockSolver(m.states, m.sundials.context);
    in.cvode = CVodeCreate(CV_BDF, m.sundials.context);
    if (!in.linear || !in.cvode) return false;
    CVodeSetErrHandlerFn(in.cvode, Quiet, nullptr);
    if (CVodeInit(in.cvode, Rates, 0.0, in.y) != CV_SUCCESS) return false;
    if (CVodeSetUserData(in.cvode, &m) != CV_SUCCESS) return false;
    if (CVodeSStolerances(in.cvode, 1e-6, 1e-8) != CV_SUCCESS) return false;
    if (CVodeSetLinearSolver(in.cvode, in.linear, in.matrix) != CVLS_SUCCESS) return false;
    if (CVodeSetJacFn(in.cvode, Jacobian) != CVLS_SUCCESS) return false;
    CVodeSetMaxHnilWarns(in.cvode, -1);
    // Let the step grow once the error test allows 10 % more rather than
    // the default 50 %: binding curves relax smoothly over minutes, and a
    // step held back that long costs a sixth more steps.
    CVodeSetEtaFixedStepBounds(in.cvode, 0.0, 1.1);
    in.ready = true;
    return true;
}

// One phase of constant concentration.
struct Phase {
    double end;
    double conc;
};

// After a step: the output's Taylor coefficients about the step's end,
// from the derivatives of the step's interpolating polynomial there. The
// points inside the step are then read off with a few multiplications
// each, rather than a call into the solver per point.
bool TakeTaylor(Memory& m, Integrator& in, const double* weight) {
    int order = 0;
    double tn = 0;
    if (CVodeGetLastOrder(in.cvode, &order) != CV_SUCCESS) return false;
    if (CVodeGetCurrentTime(in.cvode, &tn) != CV_SUCCESS) return false;
    order = std::clamp(order, 1, kMaxOrder);
    const int ns = m.states;
    const int outputs = in.width / ns;
    double factorial = 1;
    for (int k = 0; k <= order; ++k) {
        if (k > 0) factorial *= k;
        // Term 0 is the state the step returned.
        if (k > 0 && CVodeGetDky(in.cvode, tn, k, in.dky) != CV_SUCCESS) return false;
        const double* d = N_VGetArrayPointer(k > 0 ? in.dky : in.y);
        for (int o = 0; o < outputs; ++o) {
            double v = 0;
            for (int i = 0; i < ns; ++i)
                v += weight[i] * d[o * ns + i];
            m.taylor[o][k] = o == 0 ? v / factorial : v / (factorial * m.scale[o - 1]);
        }
    }
    // Terms above the order are 0: every point then takes the same
    // unrolled Horner sum.
    for (int o = 0; o < outputs; ++o) {
        std::fill(m.taylor[o] + order + 1, m.taylor[o] + kMaxOrder + 1, 0.0);
        if (!AllFinite(m.taylor[o], order + 1)) return false;
    }
    m.center = tn;
    return true;
}

void ReadPoint(const Memory& m, int outputs, double t, double* r, double* dr) {
    const double h = t - m.center;
    for (int o = 0; o < outputs; ++o) {
        const double* c = m.taylor[o];
        static_assert(kMaxOrder == 5);
        const double v = ((((c[5] * h + c[4]) * h + c[3]) * h + c[2]) * h + c[1]) * h + c[0];
        if (o == 0)
            *r = v;
        else
            dr[o - 1] = v;
    }
}

} // namespace

OdeSolver::OdeSolver(int states, int parameters) : memory_(std::make_unique<Memory>()) {
    Memory& m = *memory_;
    m.states = std::clamp(states, 1, OdeSystem::kMaxStates);
    m.parameters = std::clamp(parameters, 1, OdeSystem::kMaxParameters);
    if (SUNContext_Create(nullptr, &m.sundials.context) != 0) return;
    if (SetUp(m.plain, m.states, m) && SetUp(m.sensitive, m.states * (1 + m.parameters), m)) return;
    m.plain.ready = m.sensitive.ready = false;
}

OdeSolver::~OdeSolver() = default;

long OdeSolver::LastSteps() const {
    return memory_->steps;
}

bool OdeSolver::Solve(const OdeSystem& system, const double* scale, const double* weight,
                      const ConcentrationProfile& profile, const OdeTolerances& tolerances,
                      const double* t, int n, double* r, double* dr) {
    Memory& m = *memory_;
    m.steps = 0;
    const bool sensitivities = dr != nullptr;
    Integrator& in = sensitivities ? m.sensitive : m.plain;
    if (!in.ready || system.States() != m.states || system.Parameters() != m.parameters)
        return false;
    if (n <= 0) return true;
    const int np = m.parameters;
    const int outputs = sensitivities ? 1 + np : 1;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(t[i]) || (i > 0 && t[i] < t[i - 1])) return false;
    for (int j = 0; j < np; ++j)
        if (!std::isfinite(scale[j]) || scale[j] == 0) return false;
    if (!(tolerances.relative > 0) || !(tolerances.absolute > 0)) return false;

    m.system = &system;
    m.scale = scale;
    if (CVodeSStolerances(in.cvode, tolerances.relative, tolerances.absolute) != CV_SUCCESS)
        return false;

    // Before the profile's start (or with no profile) nothing is bound.
    const size_t phases = std::min(profile.start.size(), profile.conc.size());
    const double t0 = profile.Start();
    int i = 0;
    auto zero = [&](int at) {
        r[at] = 0;
        if (sensitivities) std::fill(dr + size_t(at) * np, dr + size_t(at + 1) * np, 0.0);
    };
    if (phases == 0) {
        for (; i < n; ++i)
            zero(i);
        return true;
    }
    if (!std::isfinite(t0)) return false;
    for (; i < n && t[i] <= t0; ++i)
        zero(i);

    N_VConst(0.0, in.y);
    double now = t0;
    for (size_t k = 0; k < phases && i < n; ++k) {
        const Phase phase{k + 1 < phases ? profile.start[k + 1]
                                         : std::numeric_limits<double>::infinity(),
                          profile.conc[k]};
        if (!std::isfinite(phase.conc) || std::isnan(phase.end)) return false;
        // A phase that ends before the time reached is empty: time only
        // runs forward.
        const double end = std::min(phase.end, t[n - 1]);
        if (end <= now) continue;
        // Restart with the states reached, so that no step carries the
        // jump in concentration.
        m.conc = phase.conc;
        const long before = m.steps;
        if (CVodeReInit(in.cvode, now, in.y) != CV_SUCCESS) return false;
        if (CVodeSetStopTime(in.cvode, end) != CV_SUCCESS) return false;
        for (;;) {
            double reached = now;
            const int flag = CVode(in.cvode, end, in.y, &reached, CV_ONE_STEP);
            if (flag < 0) return false;
            if (++m.steps > before + tolerances.maxSteps) return false;
            const double* y = N_VGetArrayPointer(in.y);
            for (int s = 0; s < m.states; ++s)
                if (!(std::abs(y[s]) <= tolerances.bound)) return false;
            const bool last = flag == CV_TSTOP_RETURN || reached >= end;
            const double upTo = last ? end : reached;
            // A step with no point in it (many, on a thinned curve) needs
            // no expansion.
            if (i < n && t[i] <= upTo && !TakeTaylor(m, in, weight)) return false;
            for (; i < n && t[i] <= upTo; ++i)
                ReadPoint(m, outputs, t[i], r + i, sensitivities ? dr + size_t(i) * np : nullptr);
            if (last) break;
        }
        // CVode left the states at the stop time in in.y.
        now = end;
    }
    // The last phase runs to the last time, so every point has its value.
    return i == n;
}

} // namespace corvella
