/*
 * Reads and writes the run description. ParseDescription splits the text into lines, strips '#'
 * comments, and passes each key and value to ApplySetting, which changes a RunSpec in place. Most
 * keys go through a static table of setters, each parsing one value into one RunSpec member. The
 * keys preset, analyte, binding and hide have their own handlers, and the last three read
 * name=value fields. DescribeSpec goes the other way: parsing its output, which starts from a
 * plain preset, rebuilds the spec, because numbers are written in to_chars shortest form and read
 * back whole-text with from_chars.
 */
#include "Description.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

namespace corvella::sim {

namespace {

// Strips spaces, tabs, CR and LF from both ends. Text made only of these characters gives an empty
// string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Splits on spaces, tabs, commas, CR and LF, dropping empty words, so "4.4, 4.7,,5.0" gives three
// words. A comma therefore cannot appear inside a value.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::string w;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// The whole text must be a number: "12abc" is refused, not read as 12.
bool ParseDouble(const std::string& text, double* v) {
    // Trimming first lets "20 " reach here from ParseMolar's "20 uM" and still parse.
    std::string t = Trim(text);
    if (t.empty()) return false;
    const char* b = t.data();
    // std::from_chars does not accept a leading '+', so it is skipped by hand: "+2.5" reads as
    // 2.5.
    if (*b == '+') ++b;
    auto res = std::from_chars(b, t.data() + t.size(), *v);
    // The end-pointer test refuses trailing text. The isfinite test refuses "inf" and "nan", which
    // from_chars would otherwise accept.
    return res.ec == std::errc() && res.ptr == t.data() + t.size() && std::isfinite(*v);
}

bool ParseInt(const std::string& text, int* v) {
    std::string t = Trim(text);
    auto res = std::from_chars(t.data(), t.data() + t.size(), *v);
    // An empty text is refused here after parsing, so from_chars never sees an empty range as
    // success.
    return !t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// Matching is exact and case-sensitive after trimming: "Yes" or "TRUE" are refused.
bool ParseBool(const std::string& text, bool* v) {
    std::string t = Trim(text);
    if (t == "yes" || t == "true" || t == "1" || t == "on") return *v = true, true;
    if (t == "no" || t == "false" || t == "0" || t == "off") return *v = false, true;
    return false;
}

// Reads an unsigned 64-bit integer. A leading '-' or a value above 2^64-1 fails in from_chars.
bool ParseSeed(const std::string& text, uint64_t* v) {
    std::string t = Trim(text);
    auto res = std::from_chars(t.data(), t.data() + t.size(), *v);
    return !t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// The shortest text that reads back to the same double.
std::string Num(double v) {
    // Forty bytes cover the longest shortest-form double, which is a sign, 17 digits, a point and
    // an exponent. The size check inside to_chars never trims the output.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// name=value words after a leading name.
bool Fields(const std::vector<std::string>& words, std::map<std::string, std::string>* out,
            std::string* error) {
    // Starts at 1 because words[0] is the entry's name. The map keeps the last value of a repeated
    // field, and callers then see the fields in key order, not in the order written.
    for (size_t i = 1; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        // "=5" is refused, but "k=" passes with an empty value, which the field's parser then
        // refuses.
        if (eq == std::string::npos || eq == 0) {
            *error = "expected name=value, found \"" + words[i] + "\"";
            return false;
        }
        (*out)[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return true;
}

AnalyteSpec* FindAnalyte(RunSpec& spec, const std::string& name) {
    for (AnalyteSpec& a : spec.analytes)
        if (a.name == name) return &a;
    return nullptr;
}

// A value of "CPD-1 mw=342.4" names the analyte and sets its fields. Naming an existing analyte
// changes that entry instead of adding a second one.
bool ApplyAnalyte(RunSpec& spec, const std::string& value, std::string* error) {
    std::vector<std::string> w = Words(value);
    if (w.empty()) return *error = "analyte needs a name", false;
    std::map<std::string, std::string> f;
    // The fields are split before any lookup, so a malformed word adds nothing to the spec.
    if (!Fields(w, &f, error)) return false;
    AnalyteSpec* a = FindAnalyte(spec, w[0]);
    if (!a) {
        // The new analyte is appended before its fields are read. If a later field fails, the
        // entry stays in spec with the fields already applied.
        spec.analytes.push_back({});
        a = &spec.analytes.back();
        a->name = w[0];
    }
    for (auto& [k, v] : f) {
        bool ok = true;
        if (k == "mw")
            ok = ParseDouble(v, &a->mw);
        else if (k == "stock")
            ok = ParseMolar(v, &a->stock);
        else if (k == "dilution")
            ok = ParseDouble(v, &a->dilution);
        else if (k == "steps")
            ok = ParseInt(v, &a->steps);
        else if (k == "replicates")
            ok = ParseInt(v, &a->replicates);
        else
            return *error = "analyte: unknown field " + k, false;
        // Fields are applied in map key order. When one fails, the fields before it alphabetically
        // have already been set.
        if (!ok) return *error = "analyte: cannot read " + k + "=" + v, false;
    }
    return true;
}

bool ApplyBinding(RunSpec& spec, const std::string& value, std::string* error) {
    std::vector<std::string> w = Words(value);
    if (w.empty()) return *error = "binding needs an analyte name", false;
    AnalyteSpec* a = FindAnalyte(spec, w[0]);
    // An analyte line must come before its binding lines, which is also the order DescribeSpec
    // writes them in.
    if (!a) return *error = "binding: no analyte " + w[0] + " described before", false;
    std::map<std::string, std::string> f;
    if (!Fields(w, &f, error)) return false;
    auto fc = f.find("fc");
    int cell = 0;
    // fc is required and must be an integer. It is read before the loop so that every other field
    // lands in that cell's Interaction.
    if (fc == f.end() || !ParseInt(fc->second, &cell))
        return *error = "binding needs fc=<flow cell>", false;
    Interaction& x = a->cells[cell];
    for (auto& [k, v] : f) {
        bool ok = true;
        if (k == "fc") continue;
        if (k == "ka")
            ok = ParseDouble(v, &x.ka);
        else if (k == "kd")
            ok = ParseDouble(v, &x.kd);
        else if (k == "rmax")
            ok = ParseDouble(v, &x.rmax);
        else if (k == "ka2")
            ok = ParseDouble(v, &x.ka2);
        else if (k == "kd2")
            ok = ParseDouble(v, &x.kd2);
        else if (k == "rmax2")
            ok = ParseDouble(v, &x.rmax2);
        else if (k == "kt")
            ok = ParseDouble(v, &x.kt);
        else if (k == "model") {
            int m = 0;
            // The range is checked before the cast, so only the five listed model numbers, 0 to 4,
            // reach BindingModel.
            ok = ParseInt(v, &m) && m >= 0 && m <= 4;
            if (ok) x.model = static_cast<BindingModel>(m);
        } else
            return *error = "binding: unknown field " + k, false;
        if (!ok) return *error = "binding: cannot read " + k + "=" + v, false;
    }
    return true;
}

// hide cycle=3 fc=2 from=100 to=120 code=10 (cycle and fc 0 or left out: all)
bool ApplyHide(RunSpec& spec, const std::string& value, std::string* error) {
    std::vector<std::string> w = Words(value);
    // Unlike analyte and binding, a hide line has no leading name. The dummy word lets Fields skip
    // index 0 as usual.
    w.insert(w.begin(), "hide");
    std::map<std::string, std::string> f;
    if (!Fields(w, &f, error)) return false;
    HideRange h;
    bool hasFrom = false, hasTo = false;
    for (auto& [k, v] : f) {
        bool ok = true;
        if (k == "cycle")
            ok = ParseInt(v, &h.cycle);
        else if (k == "fc")
            ok = ParseInt(v, &h.flowCell);
        else if (k == "from")
            ok = hasFrom = ParseDouble(v, &h.from);
        else if (k == "to")
            ok = hasTo = ParseDouble(v, &h.to);
        else if (k == "code")
            ok = ParseInt(v, &h.code);
        else
            return *error = "hide: unknown field " + k, false;
        if (!ok) return *error = "hide: cannot read " + k + "=" + v, false;
    }
    // cycle, fc and code may be left out and keep the HideRange defaults. from and to must both be
    // given.
    if (!hasFrom || !hasTo) return *error = "hide needs from= and to=", false;
    spec.hides.push_back(h);
    return true;
}

using Setter = std::function<bool(RunSpec&, const std::string&)>;

// The table is built once, as a function-local static. Its order is the order SettingKeys lists
// the keys in after the four special ones. The lambdas d and i wrap a pointer to a RunSpec member,
// so each row needs only a key and a member.
const std::vector<std::pair<std::string, Setter>>& Setters() {
    auto d = [](double RunSpec::*m) {
        return Setter([m](RunSpec& s, const std::string& v) { return ParseDouble(v, &(s.*m)); });
    };
    auto i = [](int RunSpec::*m) {
        return Setter([m](RunSpec& s, const std::string& v) { return ParseInt(v, &(s.*m)); });
    };
    static const std::vector<std::pair<std::string, Setter>> setters{
        {"spots", [](RunSpec& s, const std::string& v) { return ParseBool(v, &s.spotInstrument); }},
        {"cells", i(&RunSpec::flowCells)},
        {"reference", i(&RunSpec::referenceCell)},
        {"seed", [](RunSpec& s, const std::string& v) { return ParseSeed(v, &s.seed); }},
        {"interval", d(&RunSpec::interval)},
        {"run-length", d(&RunSpec::runLength)},
        {"injection-start", d(&RunSpec::injectionStart)},
        {"injection-length", d(&RunSpec::injectionLength)},
        {"jitter", d(&RunSpec::jitter)},
        {"cell-delay", d(&RunSpec::cellDelay)},
        {"cycle-gap", d(&RunSpec::cycleGap)},
        {"titration", i(&RunSpec::titrationInjections)},
        {"titration-gap", d(&RunSpec::titrationGap)},
        {"noise", d(&RunSpec::noise)},
        {"baseline-spread", d(&RunSpec::baselineSpread)},
        {"baseline-scale", d(&RunSpec::baselineScale)},
        {"drift", d(&RunSpec::drift)},
        {"bulk-per-percent", d(&RunSpec::bulkPerPercent)},
        {"bulk-scale-step", d(&RunSpec::bulkScaleStep)},
        {"bulk-curvature", d(&RunSpec::bulkCurvature)},
        {"bulk-rise", d(&RunSpec::bulkRise)},
        {"spike-rate", d(&RunSpec::spikeRate)},
        {"spike-size", d(&RunSpec::spikeSize)},
        {"hide-spikes", i(&RunSpec::hideSpikeCode)},
        {"flow-rate", d(&RunSpec::flowRate)},
        {"temperature", d(&RunSpec::temperature)},
        {"blank-every", i(&RunSpec::blankEvery)},
        {"empty", i(&RunSpec::emptyPositions)},
        {"standard-sets", i(&RunSpec::standardSets)},
        {"solvent-nominal", d(&RunSpec::solventNominal)},
        {"solvent-mismatch", d(&RunSpec::solventMismatch)},
        {"solvent-levels",
         [](RunSpec& s, const std::string& v) {
             // Parsing into a local list means a bad word leaves the old levels untouched. An
             // empty value, as DescribeSpec writes for no levels, gives an empty list.
             std::vector<double> levels;
             for (const std::string& w : Words(v)) {
                 double x;
                 if (!ParseDouble(w, &x)) return false;
                 levels.push_back(x);
             }
             s.solventLevels = levels;
             return true;
         }},
    };
    return setters;
}

} // namespace

// "20uM" gives 20 × 1e-6 = 2e-5, and "2e-5" with no unit passes straight to ParseDouble.
bool ParseMolar(const std::string& text, double* value) {
    std::string t = Trim(text);
    static const std::pair<const char*, double> units[] = {
        {"mM", 1e-3}, {"uM", 1e-6}, {"nM", 1e-9}, {"pM", 1e-12}, {"M", 1}};
    for (auto& [unit, scale] : units) {
        std::string u(unit);
        // The strict > needs at least one character before the unit, so "M" alone falls through to
        // ParseDouble and fails.
        if (t.size() > u.size() && t.compare(t.size() - u.size(), u.size(), u) == 0) {
            double v;
            // Once a unit matches, a bad number fails at once and no shorter unit is tried.
            if (!ParseDouble(t.substr(0, t.size() - u.size()), &v)) return false;
            *value = v * scale;
            return true;
        }
    }
    return ParseDouble(t, value);
}

const std::vector<std::string>& SettingKeys() {
    // Built once on first use from the setter table.
    static std::vector<std::string> keys = [] {
        std::vector<std::string> k{"preset", "analyte", "binding", "hide"};
        for (auto& s : Setters())
            k.push_back(s.first);
        return k;
    }();
    return keys;
}

bool ApplySetting(RunSpec& spec, const std::string& key, const std::string& value,
                  std::string* error) {
    std::string scratch;
    // A null error is redirected to a local string, so the handlers below can always write a
    // reason.
    if (!error) error = &scratch;
    // A preset replaces the whole spec. Any line before it in a description is discarded, which is
    // why DescribeSpec starts with "preset plain".
    if (key == "preset") {
        std::string v = Trim(value);
        if (v == "demo")
            spec = DemoSpec();
        else if (v == "bench")
            spec = BenchmarkSpec();
        else if (v == "plain")
            spec = RunSpec();
        else
            return *error = "unknown preset \"" + v + "\" (demo, bench, plain)", false;
        return true;
    }
    if (key == "analyte") return ApplyAnalyte(spec, value, error);
    if (key == "binding") return ApplyBinding(spec, value, error);
    if (key == "hide") return ApplyHide(spec, value, error);
    if (key == "clear-analytes") {
        spec.analytes.clear();
        return true;
    }
    // A linear search of the table. The first matching key decides, and a value that fails to
    // parse is reported with the trimmed value.
    for (auto& [k, set] : Setters()) {
        if (k != key) continue;
        if (!set(spec, value)) {
            *error = "cannot read " + key + " \"" + Trim(value) + "\"";
            return false;
        }
        return true;
    }
    *error = "unknown setting \"" + key + "\"";
    return false;
}

// Stops at the first failing line. Settings from earlier lines stay applied to spec.
bool ParseDescription(const std::string& text, RunSpec& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counts every line from 1, including blank and comment lines, so the reported number
        // matches the text.
        ++number;
        size_t hash = line.find('#');
        // '#' starts a comment anywhere on a line, so no value can contain it.
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // The key is the text before the first space or tab. A key alone on a line gets an empty
        // value.
        size_t sp = line.find_first_of(" \t");
        std::string key = line.substr(0, sp);
        std::string value = sp == std::string::npos ? "" : Trim(line.substr(sp));
        std::string why;
        if (!ApplySetting(spec, key, value, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

std::string DescribeSpec(const RunSpec& s) {
    // The '#' header line reads back as a comment.
    std::string out = "# corvella-simulate run description\n";
    out += "preset plain\n";
    out += std::string("spots ") + (s.spotInstrument ? "yes" : "no") + "\n";
    // Written in decimal, which ParseSeed reads back.
    out += "seed " + std::to_string(s.seed) + "\n";
    out += "cells " + std::to_string(s.flowCells) + "\n";
    out += "reference " + std::to_string(s.referenceCell) + "\n";
    // Num gives the shortest text that reads back to the same double, so doubles round-trip
    // exactly.
    auto d = [&out](const char* k, double v) { out += std::string(k) + " " + Num(v) + "\n"; };
    auto i = [&out](const char* k, int v) {
        out += std::string(k) + " " + std::to_string(v) + "\n";
    };
    d("interval", s.interval);
    d("run-length", s.runLength);
    d("injection-start", s.injectionStart);
    d("injection-length", s.injectionLength);
    d("jitter", s.jitter);
    d("cell-delay", s.cellDelay);
    d("cycle-gap", s.cycleGap);
    i("titration", s.titrationInjections);
    d("titration-gap", s.titrationGap);
    d("noise", s.noise);
    d("baseline-spread", s.baselineSpread);
    d("baseline-scale", s.baselineScale);
    d("drift", s.drift);
    d("bulk-per-percent", s.bulkPerPercent);
    d("bulk-scale-step", s.bulkScaleStep);
    d("bulk-curvature", s.bulkCurvature);
    d("bulk-rise", s.bulkRise);
    d("spike-rate", s.spikeRate);
    d("spike-size", s.spikeSize);
    i("hide-spikes", s.hideSpikeCode);
    d("flow-rate", s.flowRate);
    d("temperature", s.temperature);
    i("blank-every", s.blankEvery);
    i("empty", s.emptyPositions);
    i("standard-sets", s.standardSets);
    d("solvent-nominal", s.solventNominal);
    d("solvent-mismatch", s.solventMismatch);
    // With no levels this writes the bare key, which reads back as an empty list.
    out += "solvent-levels";
    for (double v : s.solventLevels)
        out += " " + Num(v);
    out += "\n";
    // Hides are written with all five fields, so reading back does not depend on HideRange
    // defaults.
    for (const HideRange& h : s.hides)
        out += "hide cycle=" + std::to_string(h.cycle) + " fc=" + std::to_string(h.flowCell) +
               " from=" + Num(h.from) + " to=" + Num(h.to) + " code=" + std::to_string(h.code) +
               "\n";
    for (const AnalyteSpec& a : s.analytes) {
        // stock is written in molar with no unit, which ParseMolar reads as molar.
        out += "analyte " + a.name + " mw=" + Num(a.mw) + " stock=" + Num(a.stock) +
               " dilution=" + Num(a.dilution) + " steps=" + std::to_string(a.steps) +
               " replicates=" + std::to_string(a.replicates) + "\n";
        for (const auto& [cell, x] : a.cells) {
            out += "binding " + a.name + " fc=" + std::to_string(cell) + " ka=" + Num(x.ka) +
                   " kd=" + Num(x.kd) + " rmax=" + Num(x.rmax);
            // model, the second-site triple and kt are left out at their default-looking values.
            // Reading back then leaves them as a fresh Interaction holds them.
            if (x.model != BindingModel::OneToOne)
                out += " model=" + std::to_string(static_cast<int>(x.model));
            // The three second-site values are written together if any one is nonzero.
            if (x.ka2 != 0 || x.kd2 != 0 || x.rmax2 != 0)
                out += " ka2=" + Num(x.ka2) + " kd2=" + Num(x.kd2) + " rmax2=" + Num(x.rmax2);
            if (x.kt != 0) out += " kt=" + Num(x.kt);
            out += "\n";
        }
    }
    return out;
}

} // namespace corvella::sim
