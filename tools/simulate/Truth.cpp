// The truth beside a simulated run, as JSON.
#include <cmath>
#include <cstdio>

#include "Simulator.h"

namespace corvella::sim {

namespace {

// A streaming JSON writer that only appends to out. first_ is true when the next value opens a
// container or directly follows a key, so Sep writes a comma only between siblings. Nothing checks
// nesting: callers must pair every Open with a Close of the matching bracket.
class Json {
  public:
    // The text built so far; TruthJson returns it as it stands once the last Close is written.
    std::string out;

    // The container is itself a value of its parent, so it takes a separator first; its first
    // element then needs none.
    void Open(char c) {
        Sep();
        out += c;
        first_ = true;
    }
    // No separator goes before the bracket. Clearing first_ makes the next sibling of this
    // container start with a comma.
    void Close(char c) {
        out += c;
        first_ = false;
    }
    void Key(const char* k) {
        Sep();
        Str(k);
        out += ':';
        // Key and value share one separator decision: without this the value's Sep would put a
        // comma after the colon.
        first_ = true; // the value follows without a comma
    }
    // JSON has no NaN or infinity, so non-finite values are written as null. %.17g prints enough
    // significant digits to read back the same double, e.g. 0.1 becomes 0.10000000000000001.
    void Num(double v) {
        Sep();
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        out += buf;
    }
    void Int(long long v) {
        Sep();
        out += std::to_string(v);
    }
    void Bool(bool v) {
        Sep();
        out += v ? "true" : "false";
    }
    void String(const std::string& s) {
        Sep();
        Str(s);
    }
    void Null() {
        Sep();
        out += "null";
    }
    // Only a line break for reading the file: it leaves first_ alone, so the separators are
    // unaffected, and whitespace between tokens is legal JSON.
    void Newline() { out += '\n'; }

    // The comma operator runs Key before the value, so each K helper writes one "key":value
    // member.
    void KNum(const char* k, double v) { Key(k), Num(v); }
    void KInt(const char* k, long long v) { Key(k), Int(v); }
    void KStr(const char* k, const std::string& v) { Key(k), String(v); }
    void KBool(const char* k, bool v) { Key(k), Bool(v); }

  private:
    void Sep() {
        if (!first_) out += ',';
        first_ = false;
    }
    void Str(const std::string& s) {
        out += '"';
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        out += '"';
    }
    // True at the start, so the outermost Open writes no comma.
    bool first_ = true;
};

// The lowercase kind names of the scheme entries. The empty string is returned only for a value
// outside the enum.
const char* KindName(SampleKind k) {
    switch (k) {
    case SampleKind::Empty:
        return "empty";
    case SampleKind::Standard:
        return "standard";
    case SampleKind::Blank:
        return "blank";
    case SampleKind::Sample:
        return "sample";
    }
    return "";
}

// One site as an object, with KD and half-life worked out here. KD is 0 when ka is not positive.
// The half-life is ln 2 / kd, e.g. kd = 0.01 1/s gives about 69.3 s, and 0 when kd is not
// positive.
void Site(Json& j, double ka, double kd, double rmax) {
    j.Open('{');
    j.KNum("ka", ka);
    j.KNum("kd", kd);
    j.KNum("KD", ka > 0 ? kd / ka : 0);
    j.KNum("Rmax", rmax);
    j.KNum("halfLife", kd > 0 ? std::log(2.0) / kd : 0);
    j.Close('}');
}

} // namespace

// Writes one object whose sections come in a fixed order: run settings, analytes, bulk, constants,
// scheme, curves, spikes and files. Each array entry after the settings ends its own line.
std::string TruthJson(const SimulatedRun& run, const std::vector<WrittenFile>& files) {
    const RunSpec& s = run.spec;
    Json j;
    j.Open('{');
    j.KStr("generator", "corvella-simulate");
    j.KInt("seed", (long long)s.seed);
    j.KStr("instrument", s.spotInstrument ? "three-spot" : "flow-cells");
    j.KInt("flowCells", s.flowCells);
    j.KInt("referenceCell", s.referenceCell);
    j.KInt("cycles", (long long)run.cycles.size());
    j.KInt("curveCount", (long long)run.curves.size());
    j.KInt("pointsPerCurve", run.PointsPerCurve());
    j.KNum("interval", s.interval);
    j.KNum("runLength", s.runLength);
    j.KNum("injectionLength", s.injectionLength);
    j.KNum("flowRate", s.flowRate);
    j.KNum("temperature", s.temperature);
    j.KNum("noise", s.noise);
    j.KNum("solventNominal", s.solventNominal);
    j.KInt("hideSpikeCode", s.hideSpikeCode);
    // The hide ranges as the spec asks for them.
    j.Key("hides");
    j.Open('[');
    for (const HideRange& h : s.hides) {
        j.Open('{');
        j.KInt("cycle", h.cycle);
        j.KInt("flowCell", h.flowCell);
        j.KNum("from", h.from);
        j.KNum("to", h.to);
        j.KInt("code", h.code);
        j.Close('}');
    }
    j.Close(']');
    j.Newline();

    j.Key("analytes");
    j.Open('[');
    for (size_t a = 0; a < s.analytes.size(); ++a) {
        const AnalyteSpec& an = s.analytes[a];
        j.Open('{');
        j.KInt("analyte", (long long)a + 1);
        j.KStr("name", an.name);
        j.KNum("mw", an.mw);
        j.KNum("stock", an.stock);
        j.KNum("dilution", an.dilution);
        j.KInt("steps", an.steps);
        j.KInt("replicates", an.replicates);
        j.Close('}');
    }
    j.Close(']');
    j.Newline();

    j.Key("bulk");
    j.Open('[');
    for (const BulkTruth& b : run.bulk) {
        j.Open('{');
        j.KInt("flowCell", b.flowCell);
        j.KNum("scale", b.scale);
        j.KNum("curvature", b.curvature);
        j.Close('}');
    }
    j.Close(']');
    j.Newline();

    j.Key("constants");
    j.Open('[');
    for (const ConstantsTruth& c : run.constants) {
        const Interaction& x = c.interaction;
        j.Open('{');
        j.KInt("flowCell", c.flowCell);
        j.KInt("analyte", c.analyte);
        // Analyte numbers are 1-based, so every constants entry must name an analyte of the spec.
        j.KStr("name", s.analytes[size_t(c.analyte - 1)].name);
        j.KNum("ka", x.ka);
        j.KNum("kd", x.kd);
        j.KNum("KD", x.KD());
        j.KNum("Rmax", x.rmax);
        j.KStr("model", BindingModelName(x.model));
        // The model's own constants: kt, the second step's rates and the
        // overall KD (that of the two-state model differs from kd / ka).
        if (x.model == BindingModel::MassTransport) j.KNum("kt", x.kt);
        if (x.model == BindingModel::TwoState || x.model == BindingModel::Bivalent) {
            j.KNum("ka2", x.ka2);
            j.KNum("kd2", x.kd2);
        }
        j.KNum("overallKD", x.OverallKD());
        // Null unless HasSecondSite holds, i.e. a 1:1 or heterogeneous model with positive ka2 and
        // kd2 and a non-zero rmax2.
        j.Key("secondSite");
        if (x.HasSecondSite())
            Site(j, x.ka2, x.kd2, x.rmax2);
        else
            j.Null();
        j.Key("concentrations");
        j.Open('[');
        for (const ConcentrationTruth& k : c.concentrations) {
            j.Open('{');
            j.KInt("cycle", k.cycle);
            j.KNum("concentration", k.concentration);
            j.KNum("steadyState", k.steadyState);
            j.KNum("injectionEnd", k.injectionEnd);
            j.Close('}');
        }
        j.Close(']');
        j.Close('}');
        j.Newline();
    }
    j.Close(']');
    j.Newline();

    // The scheme, one entry per cycle; in every layout but the three-spot
    // run file and the one-column tables the injection number is the cycle.
    j.Key("scheme");
    j.Open('[');
    for (const CycleTruth& c : run.cycles) {
        j.Open('{');
        j.KInt("cycle", c.cycle);
        j.KStr("text", c.scheme);
        j.KStr("kind", KindName(c.kind));
        j.KNum("concentration", c.concentration);
        j.KInt("analyte", c.analyte);
        j.KNum("solvent", c.solvent);
        // The titration keys appear only for titration cycles. The two arrays are parallel: entry
        // k is injection k's start and concentration.
        if (!c.titrationStarts.empty()) {
            // A titration: its injections' starts (before the per-cell
            // delay) and concentrations.
            j.Key("titrationStarts");
            j.Open('[');
            for (double t : c.titrationStarts) j.Num(t);
            j.Close(']');
            j.Key("titrationConcentrations");
            j.Open('[');
            for (double v : c.titrationConcs) j.Num(v);
            j.Close(']');
        }
        j.Close('}');
        j.Newline();
    }
    j.Close(']');
    j.Newline();

    j.Key("curves");
    j.Open('[');
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        j.Open('{');
        // The index is the curve's position in run.curves, the number spikes and the expected
        // loads refer to.
        j.KInt("curve", (long long)i);
        j.KInt("cycle", c.cycle);
        j.KInt("flowCell", c.flowCell);
        j.KNum("injectionStart", c.injectionStart);
        j.KNum("injectionEnd", c.injectionEnd);
        j.KNum("baseline", c.baseline);
        j.KNum("bulk", c.bulk);
        j.Close('}');
        j.Newline();
    }
    j.Close(']');
    j.Newline();

    j.Key("spikes");
    j.Open('[');
    for (const SpikeTruth& sp : run.spikes) {
        j.Open('{');
        j.KInt("curve", sp.curve);
        // Cycle and flow cell are repeated from the spike's curve, whose index must lie within
        // run.curves.
        j.KInt("cycle", run.curves[size_t(sp.curve)].cycle);
        j.KInt("flowCell", run.curves[size_t(sp.curve)].flowCell);
        j.KInt("point", sp.point);
        j.KInt("width", sp.width);
        j.KNum("time", sp.time);
        j.KNum("amplitude", sp.amplitude);
        j.Close('}');
        j.Newline();
    }
    j.Close(']');
    j.Newline();

    // What each written file loads as: per loaded curve, in load order,
    // [simulated curve, flow cell, injection, points, file concentration].
    j.Key("files");
    j.Open('[');
    for (const WrittenFile& f : files) {
        // The expectation depends only on the run and the layout, so two files of the same layout
        // list the same curves.
        ExpectedLoad e = Expected(run, f.layout);
        j.Open('{');
        j.KStr("path", f.path);
        j.KStr("layout", LayoutName(f.layout));
        j.KInt("curveCount", (long long)e.curves.size());
        j.KBool("spotMode", e.spotMode);
        j.Key("flowRate");
        // null when the layout carries no flow rate for the loader.
        if (e.setsFlowRate)
            j.Num(e.flowRate);
        else
            j.Null();
        j.Key("curves");
        j.Open('[');
        for (const ExpectedCurve& c : e.curves) {
            // Each expected curve is a five-element array rather than an object, to keep the
            // entries of large runs short.
            j.Open('[');
            j.Int(c.source);
            j.Int(c.flowCell);
            j.Int(c.injection);
            j.Int(c.points);
            j.Num(c.fileConcentration);
            j.Close(']');
        }
        j.Close(']');
        j.Close('}');
        j.Newline();
    }
    j.Close(']');
    j.Close('}');
    j.Newline();
    return j.out;
}

} // namespace corvella::sim
