/*
 * Reads and checks one flow cell's single-cycle settings, derives each injection's concentration
 * and the stepwise concentration profile from them, and builds the texts shown for such flow
 * cells. ReadSingleCycle stops at the first problem it finds and returns a description with only
 * the fields read so far, so callers must check problem before using it. Profile depends on
 * Concentrations, which takes the listed concentrations when there are any and otherwise divides
 * back from the scheme concentration. SingleCycleWord and SingleCycleText both split text with
 * Items and join the items with a semicolon or a space.
 */
#include "SingleCycle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

// The items of a list box: separated by spaces, tabs or semicolons.
std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text) {
        // A run of separators yields no empty items, so "0 360; 720" gives three items.
        if (c == ' ' || c == ';' || c == '\t' || c == '\r' || c == '\n') {
            // A moved-from string is left unspecified, so clear() is what guarantees the next item
            // starts empty.
            if (!item.empty()) out.push_back(std::move(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // Keeps the last item when the text has no trailing separator.
    if (!item.empty()) out.push_back(std::move(item));
    return out;
}

std::string Seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", t);
    return buf;
}

} // namespace

std::vector<double> SingleCycleDescription::Concentrations(double schemeConc) const {
    // ReadSingleCycle accepts listed concentrations only when there is one per start.
    if (!concs.empty()) return concs;
    std::vector<double> out(starts.size(), 0.0);
    double c = schemeConc;
    // Walks backwards, so the last injection gets the scheme concentration. Example: three starts,
    // scheme 100 and dilution 2 give 25, 50, 100.
    for (size_t k = starts.size(); k-- > 0;) {
        out[k] = c;
        c /= dilution;
    }
    return out;
}

ConcentrationProfile SingleCycleDescription::Profile(double schemeConc) const {
    ConcentrationProfile p;
    const std::vector<double> c = Concentrations(schemeConc);
    for (size_t k = 0; k < starts.size(); ++k) {
        p.start.push_back(starts[k]);
        p.conc.push_back(c[k]);
        // Buffer from the injection's end; an injection that ends just as
        // the next starts needs no phase between.
        if (k + 1 == starts.size() || starts[k] + contact < starts[k + 1]) {
            p.start.push_back(starts[k] + contact);
            p.conc.push_back(0.0);
        }
    }
    return p;
}

SingleCycleDescription ReadSingleCycle(const Settings& s, int fc, double lastTime) {
    // The clamp keeps the index inside flowCellFit, but the messages use the unclamped fc.
    const Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(std::clamp(fc, 0, 4))];
    SingleCycleDescription d;
    const std::string who = "Flow cell " + std::to_string(fc) + ", single cycle: ";
    // Returns a copy of d that keeps whatever was parsed before the failure.
    auto fail = [&](const std::string& why) {
        d.problem = who + why;
        return d;
    };
    const std::vector<std::string> starts = Items(cell.sckStarts);
    if (starts.empty()) return fail("give the injection starts (\"Injection starts\")");
    for (const std::string& item : starts) {
        double t = 0;
        if (!ReadNumber(item, t) || !std::isfinite(t))
            return fail("\"" + item + "\" is not an injection start time");
        d.starts.push_back(t);
    }
    // Starts must rise strictly, so two equal starts fail.
    for (size_t k = 1; k < d.starts.size(); ++k)
        if (!(d.starts[k] > d.starts[k - 1])) return fail("the injection starts are not ascending");
    double contact = 0;
    // Also rejects a contact time of zero or below.
    if (!ReadNumber(cell.sckContact, contact) || !std::isfinite(contact) || !(contact > 0))
        return fail("the contact time must be a number of seconds above 0");
    d.contact = contact;
    // An injection that ends exactly at the next start passes.
    for (size_t k = 0; k + 1 < d.starts.size(); ++k)
        if (d.starts[k] + contact > d.starts[k + 1])
            return fail("injection " + std::to_string(k + 1) + " runs past the start of the next (" +
                        Seconds(d.starts[k]) + " + " + Seconds(contact) + " > " +
                        Seconds(d.starts[k + 1]) + ")");
    if (d.LastEnd() > lastTime)
        return fail("injection " + std::to_string(d.starts.size()) + " runs past the end of the curves (" +
                    Seconds(d.starts.back()) + " + " + Seconds(contact) + " > " + Seconds(lastTime) + ")");
    const std::vector<std::string> concs = Items(cell.sckConcs);
    if (concs.empty()) {
        // The dilution is read only when no concentrations are listed. An empty or unreadable box
        // gives 0, which fails the check.
        const double dilution = ParseNumber(s.DilutionBox, 0);
        if (!(dilution > 1) || !std::isfinite(dilution))
            return fail("without concentrations (\"Concentrations\") the Dilution box must hold a "
                        "factor above 1");
        d.dilution = dilution;
        return d;
    }
    if (concs.size() != d.starts.size())
        return fail(std::to_string(concs.size()) + " concentrations for " +
                    std::to_string(d.starts.size()) + " injections");
    for (size_t k = 0; k < concs.size(); ++k) {
        const double c = ParseConcentration(concs[k]);
        if (!(c > 0) || !std::isfinite(c))
            return fail("concentration " + std::to_string(k + 1) + " (\"" + concs[k] +
                        "\") is not above 0");
        d.concs.push_back(c);
    }
    return d;
}

std::string SingleCycleLeftOut(int fc) {
    return "Flow cell " + std::to_string(fc) +
           " is single cycle: its titrations are left out of the bound values and the affinity "
           "fit, and fitted on the Kinetics tab.";
}

std::string TitrationTip(const KineticRecord& r) {
    // The steady flags must be one per start. injectionConcs may be shorter, and then the
    // concentration is left out of that line.
    if (!r.singleCycle || !r.fit.fitted || r.steadyPerInjection.size() != r.injectionStarts.size())
        return {};
    std::string tip = "Steady state at the end of each injection:";
    for (size_t k = 0; k < r.injectionStarts.size(); ++k) {
        tip += "\nInjection " + std::to_string(k + 1);
        if (k < r.injectionConcs.size()) tip += " (" + ConcentrationText(r.injectionConcs[k]) + ")";
        tip += r.steadyPerInjection[k] ? ": reached" : ": not reached";
    }
    return tip;
}

std::string SingleCycleWord(const std::string& text) {
    std::string out;
    // Only the separators change, and text without any items gives an empty string.
    for (const std::string& item : Items(text)) out += (out.empty() ? "" : ";") + item;
    return out;
}

std::string SingleCycleText(const std::string& word) {
    std::string out;
    for (const std::string& item : Items(word)) out += (out.empty() ? "" : " ") + item;
    return out;
}

} // namespace corvella
