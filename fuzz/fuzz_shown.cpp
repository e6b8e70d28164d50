// What is shown is what was fitted, on any file: the input's first bytes
// are a short sequence of changes (as --set makes them), the rest is the
// file to load. After the changes and the run they leave waiting, the method
// is saved with its data and opened again, and the reopened run must show
// what the first one showed: the same bound values and the same constants
// (every constant its fit determines; see tests/JsonCompare.h), the same
// warnings.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/JsonCompare.h"
#include "../tests/ShownSession.h"
#include "FuzzSupport.h"
#include "data/RecentLists.h"
#include "files/MethodFile.h"

using namespace corvella;

namespace {

// A run worth processing is small; larger ones only take longer.
constexpr size_t kMaxInput = 16384;

struct Choice {
    const char* name;
    std::vector<const char*> values;
};

// A change is picked by its byte modulo the table's size: new controls are
// only ever appended, and the inputs kept in fuzz/regressions/fuzz_shown
// hold indices below the size of the table they were found with, so they
// keep meaning the same changes.
const std::vector<Choice>& Choices() {
    static const std::vector<const char*> times = {"",   "-50", "0",   "5",   "10",  "20",
                                                   "40", "60",  "90",  "120", "150", "200",
                                                   "300", "1e9"};
    static const std::vector<const char*> onOff = {"1", "0"};
    static const std::vector<const char*> one = {"1"};
    static const std::vector<Choice> choices = {
        {"ZeroCheck", onOff},        {"CropCheck", onOff},       {"AlignCheck", onOff},
        {"DespikeCheck", onOff},     {"ScaleCheck", onOff},      {"DivideMWCheck", onOff},
        {"BoundCheck", onOff},       {"FitCheck", onOff},        {"FloatCheck", onOff},
        {"IndependentCheck", onOff}, {"CalcBoundCheck", onOff},  {"OffCheck", onOff},
        {"KinCheck", onOff},         {"RefNoneButton", one},     {"Ref1Button", one},
        {"FindInjectionButton", one},
        {"Ref2Button", one},         {"JumpRefButton", one},     {"CurveRefButton", one},
        {"BlankClosestButton", one}, {"BlankAverageButton", one}, {"BlankNoneButton", one},
        {"DMSOGroup", {"0", "1", "2"}},
        {"FitFcTab", {"1", "2", "3", "4"}},
        {"OffFcTab", {"1", "2", "3", "4"}},
        {"StartZeroBox", times},     {"StopZeroBox", times},     {"StartCropBox", times},
        {"StopCropBox", times},      {"StartAlignBox", times},   {"StopAlignBox", times},
        {"StopRefBox", times},       {"StartDMSOBox", times},    {"StopDMSOBox", times},
        {"InjEndBox", times},        {"StartBoundBox", times},   {"StopBoundBox", times},
        {"StartOffBox", times},      {"InjStartBox", times},
        {"ScaleBox", {"2", "0.5", ""}},
        {"Rmax1Box", {"20", "", "0"}},
        {"NumCompoundBox", {"1", "2", "3"}},
        {"RowCountBox", {"1", "3", "8", "12"}},
        {"StockConcBox", {"10mM", "1mM"}},
        {"SchemeGrid[1]", {"1uM", "0", "dmso", ""}},
        {"SchemeGrid[2]", {"2uM", "0", "-1uM"}},
        {"SchemeGrid[3]", {"4uM", "dmso"}},
        {"SchemeGrid[4]", {"8uM", "0"}},
        {"MWGrid[2]", {"1", "2"}},
        {"MWGrid[3]", {"2", "1"}},
        // Appended: the earlier choices keep their indexes, so a recorded
        // input whose bytes are below the old count still makes its changes
        // (the inputs kept in fuzz/ store each change's byte below the count
        // of the table they were found with).
        {"KinModelGroup", {"0", "1", "2", "3", "4"}},
        {"KinLocalCheck", onOff},    {"KinBulkGroup", {"0", "1", "2"}},
        {"KinOffsetCheck", onOff},   {"KinDriftCheck", onOff},
        {"SckCheck", onOff},         {"SckStartBox", {"40 80 120", "20 60;100", "", "90 50"}},
        {"SckContactBox", {"15", "30", "", "0"}},
        {"SckConcBox", {"", "1uM 2uM 4uM", "1uM 2uM", "-1uM 2uM 4uM"}},
        {"KonRangeBox", {"1e3 1e7", "1e5 1e6", "", "9 1"}},
        {"KoffRangeBox", {"1e-5 1", "1e-2 0.1", "x"}},
    };
    return choices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput || size < 1) return 0;
    const size_t changes = 1 + (data[0] & 7u);
    if (size < 1 + 2 * changes) return 0;
    static const fuzz::ScratchFile file("shown");
    static const fuzz::ScratchFile saved("shown-saved");
    RecentLists recent;
    file.Write(data + 1 + 2 * changes, size - 1 - 2 * changes);

    test::ShownSession shown;
    shown.ws.recent = &recent;
    // Bit 3: the file is a method to open with its data.
    if (!shown.Load(file.path(), (data[0] & 8u) != 0) || !shown.ws.loaded) return 0;
    const auto& choices = Choices();
    std::string applied; // the changes as --set words, for the report of a finding
    for (size_t k = 0; k < changes; ++k) {
        const Choice& c = choices[data[1 + 2 * k] % choices.size()];
        const char* value = c.values[data[2 + 2 * k] % c.values.size()];
        applied += std::string(" --set ") + c.name + "=" + value;
        shown.pipe.Apply(c.name, value, true);
    }
    shown.Settle();
    const std::string shownJson = test::ConstantsJson(shown.ws);
    const std::vector<double> shownBound = test::BoundValues(shown.ws);

    std::remove(saved.path().c_str());
    if (!SaveMethodFile(shown.ws, saved.path(), true)) return 0;
    test::ShownSession reopened;
    reopened.ws.recent = &recent;
    FUZZ_CHECK(reopened.Load(saved.path(), true));
    reopened.Settle();
    FUZZ_CHECK(test::BoundValues(reopened.ws) == shownBound);
    const std::string reopenedJson = test::ConstantsJson(reopened.ws);
    const std::string diff = test::ShownDifference(shownJson, shown.ws, reopenedJson);
    if (!diff.empty())
        std::fprintf(stderr, "%s\n  changes %s\n  shown    %s\n  reopened %s\n", diff.c_str(),
                     applied.c_str(), shownJson.c_str(), reopenedJson.c_str());
    FUZZ_CHECK(diff.empty());
    return 0;
}
