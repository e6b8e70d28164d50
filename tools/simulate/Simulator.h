// The run simulator: models a biosensor run with known constants and writes
// it in every layout the loader reads, with the truth beside it.
//
// The model is deliberately the one the processing stages assume, plus the
// instrument artefacts they exist to remove: baseline offsets, drift, a bulk
// refractive-index step that the reference cell sees slightly differently,
// injection-time jitter, noise and spikes. Everything random comes from the
// seed, so a description and a seed give the same bytes on every run.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace corvella::sim {

// The kinetic models, numbered as the Kinetics tab numbers them.
enum class BindingModel {
    OneToOne = 0,      // with ka2, kd2, rmax2: a second, independent site
    MassTransport = 1, // 1:1 limited by transport to the surface (kt)
    Heterogeneous = 2, // two independent sites (as 0 with a second site)
    TwoState = 3,      // 1:1, then a conformational change ka2, kd2 (1/s)
    Bivalent = 4,      // a second arm binds a neighbour: ka2 1/(RU s), kd2 1/s
};
const char* BindingModelName(BindingModel m); // "1:1", "mass transport", ...

// One interaction on one flow cell. For the 1:1 and the heterogeneous
// ligand the responses of both sites add; the other models use ka2 and kd2
// as their own second step (see BindingModel) and integrate their equations
// numerically.
struct Interaction {
    double ka = 0;   // 1/(M s)
    double kd = 0;   // 1/s
    double rmax = 0; // response units
    double ka2 = 0, kd2 = 0, rmax2 = 0;
    double kt = 0;   // mass transport, RU/(M s)
    BindingModel model = BindingModel::OneToOne;

    // kd / ka: the first site's (bivalent: the first arm's) dissociation
    // constant; OverallKD takes the conformational change in.
    double KD() const { return ka > 0 ? kd / ka : 0; }
    double KD2() const { return ka2 > 0 ? kd2 / ka2 : 0; }
    double OverallKD() const;
    bool HasSecondSite() const {
        return (model == BindingModel::OneToOne || model == BindingModel::Heterogeneous) &&
               ka2 > 0 && kd2 > 0 && rmax2 != 0;
    }
    // Whether the response comes from integrating the model's equations.
    bool Integrated() const {
        return model == BindingModel::MassTransport || model == BindingModel::TwoState ||
               model == BindingModel::Bivalent;
    }
};

struct AnalyteSpec {
    std::string name;
    double mw = 0;                    // g/mol
    double stock = 0;                 // molar, the highest concentration of the series
    double dilution = 2;              // factor between neighbouring steps
    int steps = 8;                    // concentrations in the series
    int replicates = 1;               // times the whole series is injected
    std::map<int, Interaction> cells; // by flow cell number
};

// Points hidden in the file, as if the user had hidden them on a page.
struct HideRange {
    int cycle = 0;           // 0: every cycle
    int flowCell = 0;        // 0: every flow cell
    double from = 0, to = 0; // times, both included
    int code = 1;
};

struct RunSpec {
    // Instrument.
    bool spotInstrument = false; // three spots "1", "2", "r" (flow cells 1, 2, 3)
    int flowCells = 4;
    int referenceCell = 1;

    // Samples and layout.
    std::vector<AnalyteSpec> analytes;
    int blankEvery = 4;     // a blank after this many samples (0: only around series)
    int emptyPositions = 2; // start-up cycles without a sample
    std::vector<double> solventLevels{4.5, 4.75, 5.0, 5.25, 5.5, 5.75}; // standards, % v/v
    int standardSets = 2;          // series of standards spread through the run
    double solventNominal = 5.0;   // % in running buffer and samples
    double solventMismatch = 0.02; // sd of the samples' solvent around nominal, %

    // Timing.
    double interval = 1.0;        // s between points
    double runLength = 300;       // s recorded per cycle
    double injectionStart = 60;   // nominal start, s
    double injectionLength = 120; // s
    double jitter = 3.0;          // injection starts vary by up to this, s
    double cellDelay = 0.4;       // serial flow: each cell sees the sample later, s
    double cycleGap = 60;         // s between the recordings of two cycles

    // Artefacts.
    double noise = 0.15;          // Gaussian sd, RU
    double baselineSpread = 25;   // sd of the per-cycle offset, RU
    double baselineScale = 1;     // times each cell's level (about 11500 + 2500 (f - 1) RU);
                                  // 0 for a biolayer sensor, which starts near 0 nm
    double drift = 0.004;         // RU/s at the start of the run
    double bulkPerPercent = 1200; // reference bulk response per % solvent, RU
    double bulkScaleStep = 0.015; // each further cell sees this much less bulk
    double bulkCurvature = 4e-6;  // quadratic term of a cell's bulk, 1/RU
    double bulkRise = 1.0;        // time constant of the bulk step, s
    double spikeRate = 0.08;      // chance of a spike per curve
    double spikeSize = 15;        // largest spike, RU
    int hideSpikeCode = 0;        // hide code written on spike points (0: none)
    std::vector<HideRange> hides;

    // Single-cycle titrations: with titrationInjections above 0, each
    // series of an analyte is one sample cycle that injects its
    // concentrations one after another (stock / dilution^(N - k) for
    // injection k of N = titrationInjections, lowest first), each
    // injectionLength long and titrationGap after the end of the one
    // before; the series' blank is a buffer titration with the same
    // injections. The run must be long enough for them.
    int titrationInjections = 0;
    double titrationGap = 60;

    // Run conditions written into the run file's event log.
    double flowRate = 30;
    double temperature = 25;

    uint64_t seed = 1;
};

// What a cycle holds.
enum class SampleKind { Empty, Standard, Blank, Sample };

struct CycleTruth {
    int cycle = 0; // 1-based, run order
    SampleKind kind = SampleKind::Empty;
    std::string scheme;        // the sample-scheme text: "---", "d", "0" or a concentration
    double concentration = -2; // molar as the scheme gives it (-2, -1, 0 or > 0)
    int analyte = 0;           // 1-based, samples only
    double solvent = 0;        // % in the injected sample
    double injectionStart = 0; // before the per-cell delay
    // A titration (sample or buffer): each injection's start, before the
    // per-cell delay, and its concentration (molar; 0 for buffer).
    std::vector<double> titrationStarts, titrationConcs;
};

struct SpikeTruth {
    int curve = 0; // index into SimulatedRun::curves
    int point = 0; // first point
    int width = 1; // points
    double amplitude = 0;
    double time = 0;
};

struct CurveTruth {
    int cycle = 0;
    int flowCell = 0;
    double injectionStart = 0, injectionEnd = 0;
    double baseline = 0; // level before the injection, without drift and noise
    double bulk = 0;     // plateau of the bulk step on this cell
    std::vector<double> times, responses;
    std::vector<int> hideCodes; // only the codes asked for; 0 elsewhere
};

struct BulkTruth {
    int flowCell = 0;
    double scale = 1;     // bulk on this cell = scale * B + curvature * B^2,
    double curvature = 0; // B being the reference cell's bulk
};

struct ConcentrationTruth {
    int cycle = 0;
    double concentration = 0;
    double steadyState = 0;  // Rmax C / (C + KD), summed over sites
    double injectionEnd = 0; // bound response when the injection ends
};

struct ConstantsTruth {
    int flowCell = 0;
    int analyte = 0;
    Interaction interaction;
    std::vector<ConcentrationTruth> concentrations;
};

struct SimulatedRun {
    RunSpec spec;
    std::vector<CycleTruth> cycles;
    std::vector<CurveTruth> curves; // cycle-major, flow cells in order
    std::vector<SpikeTruth> spikes;
    std::vector<BulkTruth> bulk;
    std::vector<ConstantsTruth> constants;

    int PointsPerCurve() const;
};

// Bound response of one site at time t after the injection start, for an
// injection of the given length (0 before the start).
double SiteResponse(double ka, double kd, double rmax, double conc, double t, double length);
// The interaction's bound response (both sites of a heterogeneous ligand).
double BindingResponse(const Interaction& x, double conc, double t, double length);
// The same at the ascending times tau (after the injection start) of one
// curve, in one pass: models without a closed form are integrated along the
// curve with fourth-order Runge-Kutta steps far below the sampling interval.
std::vector<double> BindingCurve(const Interaction& x, double conc, const std::vector<double>& tau,
                                 double length);
// The bound response at the ascending times tau after the first
// injection's start of a titration: injection k starts at starts[k] (the
// first at 0) with concentration concs[k] for `length` seconds; buffer
// flows between and after them.
std::vector<double> TitrationCurve(const Interaction& x, const std::vector<double>& starts,
                                   const std::vector<double>& concs, double length,
                                   const std::vector<double>& tau);
// Response approached by a long injection: Rmax C / (C + KD), summed over
// sites; the two-state and bivalent models' own equilibria.
double SteadyState(const Interaction& x, double conc);

// The concentration text the scheme shows ("2.5uM", "156.25nM") and the
// value it stands for. The simulation uses the value of the text, so that
// the scheme and the truth agree exactly.
std::string ConcentrationSchemeText(double molar);
double SchemeTextValue(const std::string& text);

// Checks a description; an empty result means it can be simulated.
std::string Validate(const RunSpec& spec);

// Runs the model. The spec must have passed Validate.
SimulatedRun Simulate(const RunSpec& spec);

// The benchmark run: 1536 curves of 3000 points (384 cycles on 4 cells).
RunSpec BenchmarkSpec();
// The small demo run of examples/.
RunSpec DemoSpec();

// File layouts the simulator writes.
enum class Layout {
    FlowCellPairTable,
    TitledPairTable,
    BarePairTable,
    Version3Table,
    KeywordTable,
    KeywordMultiChannel,
    RunFile,      // cycle storages (the three-spot layout for a spot instrument)
    OlderRunFile, // stand-alone curves with their history
    // The instruments' exports (not among AllLayouts: the first two are
    // folders). Each flow cell is a plate column, cycle c the row
    // (c - 1) % 8 + 1; the results folder holds at most 8 cycles.
    SensorResults, // a folder of <row><column>Results.txt files
    SensorRawData, // a folder of one raw XML file (*.frd) per sensor
    CycleTable,    // a pair table titled "Cycle: 3  Fc=2  CPD-101  2.5_X"
};

// The six text layouts and the two run files.
const std::vector<Layout>& AllLayouts();
// The instrument exports.
const std::vector<Layout>& ExportLayouts();
// Whether the layout is written as a folder of files (the path names it).
bool IsFolderLayout(Layout layout);
// A folder layout's files: name and bytes.
std::vector<std::pair<std::string, std::string>> FolderFiles(const SimulatedRun& run, Layout layout,
                                                             std::string* error);
bool WriteFolderLayout(const SimulatedRun& run, Layout layout, const std::string& path,
                       std::string* error);
std::string CycleTable(const SimulatedRun& run);
std::string LayoutName(Layout layout); // "flow-cell pair table", ...
std::string LayoutKey(Layout layout);  // "fc", "titled", ... as on the command line
bool LayoutFromKey(const std::string& key, Layout* layout);
std::string LayoutSuffix(Layout layout); // ".fc.txt", ".blr", ...

// What the loader should make of a written file, curve by curve.
struct ExpectedCurve {
    int source = 0; // index into SimulatedRun::curves
    int flowCell = 0;
    int injection = 0;
    int points = 0;
    double fileConcentration = 0;
};

struct ExpectedLoad {
    std::vector<ExpectedCurve> curves;
    bool setsFlowRate = false; // keyword tables and cycle run files carry it
    double flowRate = 0;
    bool spotMode = false;
};

ExpectedLoad Expected(const SimulatedRun& run, Layout layout);

// Writers. Each returns false and says why in *error.
bool WriteLayout(const SimulatedRun& run, Layout layout, const std::string& path,
                 std::string* error);
std::string LayoutBytes(const SimulatedRun& run, Layout layout, std::string* error);

class CompoundWriter;
// The run-file layouts as a document not yet laid out, for callers that
// want the entries themselves.
bool BuildRunFile(const SimulatedRun& run, Layout layout, CompoundWriter* doc, std::string* error);

struct WrittenFile {
    std::string path; // as given to the writer
    Layout layout;
};

// The truth as JSON: constants, scheme, injection times, spikes and what
// each written file should load as.
std::string TruthJson(const SimulatedRun& run, const std::vector<WrittenFile>& files);

} // namespace corvella::sim
