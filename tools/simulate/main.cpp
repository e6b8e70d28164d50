// corvella-simulate: writes one simulated run and its truth.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Description.h"
#include "Simulator.h"

using namespace corvella::sim;

namespace {

// Usage is sent to stdout for --help and to stderr when the arguments are insufficient.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: corvella-simulate [DESCRIPTION] [--KEY VALUE ...] --out PREFIX\n"
                 "                         [--layouts LIST] [--as LAYOUT=PATH ...] [--truth PATH]\n"
                 "                         [--print-description]\n"
                 "\n"
                 "Writes PREFIX plus one suffix per layout and PREFIX.truth.json; --as writes\n"
                 "one layout to a path of its own (then --out may be left out, --truth not).\n"
                 "The description starts from the demo run; 'preset plain' starts afresh.\n"
                 "LIST is 'all' or a comma-separated choice of:");
    for (Layout l : AllLayouts())
        std::fprintf(to, " %s", LayoutKey(l).c_str());
    std::fprintf(to, "\nor of the instrument exports (not in 'all'; results and frd write folders):");
    for (Layout l : ExportLayouts())
        std::fprintf(to, " %s", LayoutKey(l).c_str());
    std::fprintf(to, "\nKEYs (also the lines of a description file):");
    for (const std::string& k : SettingKeys())
        std::fprintf(to, " %s", k.c_str());
    std::fprintf(to, "\nExample: corvella-simulate --preset demo --seed 7 --out /tmp/run\n");
}

// Reads the whole file as raw bytes and fails only when it cannot be opened.
bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return true;
}

} // namespace

// Exit status is 0 on success, 2 for bad arguments, descriptions or specs, and 1 when an output
// file cannot be written.
int main(int argc, char** argv) {
    // Every --KEY setting and description file is applied to this one spec in command-line order,
    // starting from the demo run.
    RunSpec spec = DemoSpec();
    std::string prefix, truthPath, layoutList;
    std::vector<std::pair<Layout, std::string>> named;
    bool printDescription = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        }
        if (a == "--print-description") {
            printDescription = true;
            continue;
        }
        // Any argument starting with "--", other than the two flags above, consumes the next
        // argument as its value, and keys the tool does not handle itself go to ApplySetting.
        if (a.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvella-simulate: %s needs a value\n", a.c_str());
                return 2;
            }
            std::string key = a.substr(2), value = argv[++i];
            if (key == "out") {
                prefix = value;
            } else if (key == "layouts") {
                layoutList = value;
            } else if (key == "truth") {
                truthPath = value;
            } else if (key == "as") {
                size_t eq = value.find('=');
                Layout l;
                // Rejects a value with no '=', an unknown layout key, or an empty path after the
                // '='.
                if (eq == std::string::npos || !LayoutFromKey(value.substr(0, eq), &l) ||
                    eq + 1 == value.size()) {
                    std::fprintf(stderr, "corvella-simulate: --as needs LAYOUT=PATH, not %s\n",
                                 value.c_str());
                    return 2;
                }
                named.push_back({l, value.substr(eq + 1)});
            } else {
                std::string error;
                if (!ApplySetting(spec, key, value, &error)) {
                    std::fprintf(stderr, "corvella-simulate: %s\n", error.c_str());
                    return 2;
                }
            }
            continue;
        }
        // Without a following value, -o falls through and is read as a description path.
        if (a == "-o" && i + 1 < argc) {
            prefix = argv[++i];
            continue;
        }
        // Anything not taken as an option is treated as a description file path.
        std::string text, error;
        if (!ReadFile(a, &text)) {
            std::fprintf(stderr, "corvella-simulate: cannot read description %s\n", a.c_str());
            return 2;
        }
        if (!ParseDescription(text, spec, &error)) {
            std::fprintf(stderr, "corvella-simulate: %s: %s\n", a.c_str(), error.c_str());
            return 2;
        }
    }

    // With --print-description and no --out, the tool stops after printing, so --as outputs are
    // not written.
    if (printDescription) {
        std::fputs(DescribeSpec(spec).c_str(), stdout);
        if (prefix.empty()) return 0;
    }
    // The default truth path comes from the prefix, so running without --out needs both --as and
    // --truth.
    if (prefix.empty() && (named.empty() || truthPath.empty())) {
        Usage(stderr);
        return 2;
    }
    // The default is "all" only when a prefix exists; with --as alone, no prefix-based layouts are
    // written.
    if (layoutList.empty()) layoutList = prefix.empty() ? "" : "all";
    std::string why = Validate(spec);
    if (!why.empty()) {
        std::fprintf(stderr, "corvella-simulate: %s\n", why.c_str());
        return 2;
    }

    std::vector<Layout> layouts;
    // For "all", KeywordMultiChannel is kept only when the spec has a spot instrument or at least
    // two flow cells; an explicit list is taken as given.
    if (layoutList == "all") {
        for (Layout l : AllLayouts())
            if (l != Layout::KeywordMultiChannel || spec.spotInstrument || spec.flowCells >= 2)
                layouts.push_back(l);
    } else if (!layoutList.empty()) {
        if (prefix.empty()) {
            std::fprintf(stderr, "corvella-simulate: --layouts needs --out\n");
            return 2;
        }
        std::stringstream ss(layoutList);
        std::string key;
        // Splits on commas, so "a,b" yields the keys "a" then "b".
        while (std::getline(ss, key, ',')) {
            Layout l;
            if (!LayoutFromKey(key, &l)) {
                std::fprintf(stderr, "corvella-simulate: unknown layout \"%s\"\n", key.c_str());
                return 2;
            }
            layouts.push_back(l);
        }
    }

    std::vector<std::pair<Layout, std::string>> outputs;
    for (Layout l : layouts)
        outputs.push_back({l, prefix + LayoutSuffix(l)});
    // --as outputs are written after the prefix outputs, and the same layout may appear in both.
    outputs.insert(outputs.end(), named.begin(), named.end());

    // One simulation feeds every layout and the truth, so all outputs describe the same run.
    SimulatedRun run = Simulate(spec);
    std::vector<WrittenFile> written;
    for (auto& [l, path] : outputs) {
        std::string error;
        // The first failed write ends the run, leaving earlier files on disk and writing no truth
        // file.
        if (!WriteLayout(run, l, path, &error)) {
            std::fprintf(stderr, "corvella-simulate: %s\n", error.c_str());
            return 1;
        }
        // The truth names files as they lie beside it.
        written.push_back({std::filesystem::path(path).filename().string(), l});
        std::printf("%s (%s)\n", path.c_str(), LayoutName(l).c_str());
    }
    if (truthPath.empty()) truthPath = prefix + ".truth.json";
    std::ofstream truth(truthPath, std::ios::binary | std::ios::trunc);
    truth << TruthJson(run, written);
    // Closing before the check lets a failed flush show up in the stream state.
    truth.close();
    if (!truth) {
        std::fprintf(stderr, "corvella-simulate: cannot write %s\n", truthPath.c_str());
        return 1;
    }
    // Prints the truth path with counts of the run's cycles, curves, points per curve and spikes.
    std::printf("%s (truth: %zu cycles, %zu curves of %d points, %zu spikes)\n", truthPath.c_str(),
                run.cycles.size(), run.curves.size(), run.PointsPerCurve(), run.spikes.size());
    return 0;
}
