// The kinetic models the Kinetics tab offers, one table of them, and the
// one interface through which the fit evaluates each.
//
// Every model describes the response R (RU) of one sensorgram to an analyte
// whose concentration follows a piecewise-constant profile: the sample
// flows at some concentration from a start time on, buffer (0) after it,
// and a single-cycle titration has several such phases in one curve. Every
// model starts from R = 0 at the profile's first start.
//
// The rate constants (and, unless Rmax is fitted per curve, the capacities)
// are shared by all curves of an analyte on a flow cell; a model computes
// one curve at a time for given parameter values, and the fit around it
// (KineticModelFit.h) adds what belongs to each curve: its own Rmax, a
// baseline offset, a bulk shift during the injections, a drift.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace corvella {

// The values are KinModelGroup's, as the method file stores them.
enum class KineticModelId {
    OneToOne = 0,
    MassTransport = 1,
    HeterogeneousLigand = 2,
    TwoState = 3,
    BivalentAnalyte = 4,
};
inline constexpr int kKineticModelCount = 5;

// The analyte's concentration over one curve: conc[k] (M, >= 0) from
// start[k] until start[k + 1], the last phase to the curve's end. One
// injection is {t0, tEnd} with {C, 0}. The response is 0 at start[0];
// points before it are not modelled.
struct ConcentrationProfile {
    std::vector<double> start; // ascending
    std::vector<double> conc;

    static ConcentrationProfile Injection(double t0, double tEnd, double c) {
        return {{t0, tEnd}, {c, 0.0}};
    }
    double Start() const { return start.empty() ? 0.0 : start.front(); }
    // The concentration at time t (0 before the first start).
    double At(double t) const;
    // Whether t lies in a phase of nonzero concentration, its start and end
    // included: where a bulk shift applies.
    bool Injecting(double t) const;
};

// One parameter of a model, in the model's order.
struct KineticParameter {
    const char* key;     // JSON key: "kon", "koff", "rmax", "kt", "kon2", "koff2", "rmax2"
    const char* heading; // table heading: "ka", "kd", "Rmax", "kt", "ka2", "kd2", "Rmax2"
    const char* unit;    // "1/Ms", "1/s", "RU", "RU/Ms", "1/RUs"
    bool capacity;       // an Rmax: per curve when Rmax is local
};

struct KineticModelInfo {
    KineticModelId id;
    const char* name; // as the CLI and the JSON name it: "1:1", "mass transport", ...
    std::vector<KineticParameter> parameters;
    // Whether the model has a second site with a KD of its own (KD2,
    // halfLife2): the heterogeneous ligand.
    bool secondSite;
};

// The models in KinModelGroup's order.
const std::vector<KineticModelInfo>& KineticModelTable();
// The entry of `id`; ids out of range give the 1:1 model's.
const KineticModelInfo& KineticModelInfoOf(KineticModelId id);
KineticModelId KineticModelFromIndex(int index); // out of range: 1:1

// How closely a response without a closed form is computed: Fine for what
// is fitted and reported; Rough (to about 1e-4 of Rmax, a tenth of the
// noise) while a fit first looks for the valley, which a fine pass then
// settles into. Closed forms are exact either way.
enum class ResponsePrecision { Fine, Rough };

class KineticModel {
public:
    virtual ~KineticModel() = default;
    virtual const KineticModelInfo& Info() const = 0;
    int Parameters() const { return static_cast<int>(Info().parameters.size()); }

    // The response at the times t[0..n) (ascending, none before
    // profile.Start()) for parameter values p (in Info().parameters' order
    // and units), into r[0..n). When dr is not null, also each dR/dp[j] at
    // point i into dr[i * Parameters() + j]. False when the response cannot
    // be computed for these values (a solver that gave up); r and dr are
    // then unspecified.
    virtual bool Response(const double* p, const ConcentrationProfile& profile, const double* t,
                          int n, double* r, double* dr,
                          ResponsePrecision precision = ResponsePrecision::Fine) const = 0;

    // The response a constant concentration conc (M) reaches at equilibrium:
    // the steady-state verdict compares a curve with it.
    virtual double Equilibrium(const double* p, double conc) const = 0;

    // The model's dissociation constant (M) of site 1 (site 2: the
    // heterogeneous ligand's second; 0 for other models), and its gradient
    // over the parameters into grad[0..Parameters()) for the error.
    virtual double KD(const double* p, int site, double* grad) const = 0;
};

// The model of `id`.
std::unique_ptr<KineticModel> MakeKineticModel(KineticModelId id);

} // namespace corvella
