// What is shown is what was fitted: random sequences of changes, made
// through Apply as the window and `--set` make them, on a simulated run
// loaded from a file. After the last change and the run it leaves waiting,
// the constants on show must be the ones the method saved with its data
// gives when it is opened again: constants to 1e-4 relative, their errors to
// 1e-2 (fits restart from the last fitted values, so two paths agree to the
// fit's convergence), bound values and warning texts exactly.
//
// CORVELLA_PROPERTY_SEQUENCES and CORVELLA_PROPERTY_SEED run a longer or
// another series (scripts/property-soak.sh); a failure prints the sequence.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../JsonCompare.h"
#include "../ShownSession.h"
#include "../TestFiles.h"
#include "files/MethodFile.h"
#include "simulate/Simulator.h"

namespace corvella {
namespace {

using test::TempFile;
using Rng = std::mt19937;

// Two sample flow cells and a reference, two analytes of four
// concentrations, blanks and solvent standards: small enough for hundreds
// of sequences, rich enough that every stage has work.
const sim::SimulatedRun& Run() {
    static const sim::SimulatedRun run = [] {
        sim::RunSpec s;
        s.seed = 41;
        s.flowCells = 3;
        s.referenceCell = 1;
        s.interval = 2;
        s.runLength = 240;
        s.injectionStart = 40;
        s.injectionLength = 100;
        s.jitter = 1;
        s.noise = 0.2;
        s.baselineSpread = 15;
        s.drift = 0.002;
        s.spikeRate = 0.1;
        s.spikeSize = 8;
        s.emptyPositions = 1;
        s.standardSets = 1;
        s.solventLevels = {4.5, 5.0, 5.5};
        s.blankEvery = 4;
        sim::AnalyteSpec a{"Aspirin", 180.16, 4e-6, 2, 4, 1, {}};
        a.cells[2] = {1e5, 0.02, 40, 0, 0, 0};
        a.cells[3] = {2e5, 0.05, 25, 0, 0, 0};
        sim::AnalyteSpec b{"Warfarin", 308.33, 8e-6, 2, 4, 1, {}};
        b.cells[2] = {5e4, 0.05, 40, 0, 0, 0};
        b.cells[3] = {1e5, 0.04, 25, 0, 0, 0};
        s.analytes = {a, b};
        return sim::Simulate(s);
    }();
    return run;
}

// The run as a flow-cell pair table: its numbers have no more decimals than
// a method's data section keeps, so a reopened run is the same doubles.
const std::string& DataFile() {
    static const TempFile file(sim::LayoutBytes(Run(), sim::Layout::FlowCellPairTable, nullptr),
                               "shown.fc.txt");
    return file.path();
}

using Session = test::ShownSession;

// A method on the simulated run, built as a user builds it: the scheme,
// the analytes, a reference, the Bound window and every fit switched on.
const std::string& BaseMethod() {
    static const TempFile file("", "base.cvl");
    static const bool saved = [] {
        Session s;
        EXPECT_TRUE(s.Load(DataFile(), false));
        for (const auto& c : Run().cycles) {
            const std::string at = "[" + std::to_string(c.cycle) + "]";
            const bool sample = c.kind == sim::SampleKind::Sample || c.kind == sim::SampleKind::Blank;
            EXPECT_EQ(s.Set("SchemeGrid" + at, c.kind == sim::SampleKind::Empty ? "" : c.scheme), "");
            if (sample) {
                EXPECT_EQ(s.Set("MWGrid" + at, std::to_string(std::max(c.analyte, 1))), "");
            }
        }
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{
                 {"NumCompoundBox", "2"},     {"CompoundGrid[1,1]", "Aspirin"},
                 {"CompoundGrid[1,2]", "180.16"}, {"CompoundGrid[2,1]", "Warfarin"},
                 {"CompoundGrid[2,2]", "308.33"}, {"StockConcBox", "10mM"},
                 {"ZeroCheck", "1"},          {"StartZeroBox", "20"},
                 {"StopZeroBox", "38"},       {"Ref1Button", "1"},
                 {"BoundCheck", "1"},
                 {"StartBoundBox", "120"},    {"StopBoundBox", "136"},
                 {"FitFcTab", "2"},           {"FitCheck", "1"},
                 {"FitFcTab", "3"},           {"FitCheck", "1"},
                 {"OffFcTab", "2"},           {"OffCheck", "1"},
                 {"KinCheck", "1"},           {"InjStartBox", "40"},
                 {"StartOffBox", "141"},      {"OffFcTab", "3"},
                 {"OffCheck", "1"}}) {
            s.Settle();
            EXPECT_EQ(s.Set(name, value), "") << name;
        }
        s.Settle();
        return SaveMethodFile(s.ws, file.path(), true);
    }();
    EXPECT_TRUE(saved);
    return file.path();
}

// ---- The changes a sequence draws from ----------------------------------------

struct Choice {
    std::string name;
    std::function<std::string(Rng&)> value;
};

int Pick(Rng& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

template <size_t N> std::string OneOf(Rng& rng, const char* const (&v)[N]) {
    return v[static_cast<size_t>(Pick(rng, static_cast<int>(N)))];
}

// A time inside the run most of the time, else outside it or empty.
std::string Time(Rng& rng) {
    const int kind = Pick(rng, 10);
    if (kind == 0) return "";
    if (kind == 1) return std::to_string(-100 + Pick(rng, 90));
    if (kind == 2) return std::to_string(250 + Pick(rng, 200));
    return std::to_string(Pick(rng, 480) / 2.0).substr(0, 5);
}

const std::vector<Choice>& Choices() {
    static const std::vector<Choice> choices = [] {
        std::vector<Choice> c;
        auto onOff = [](Rng& rng) { return std::string(Pick(rng, 2) ? "1" : "0"); };
        auto one = [](Rng&) { return std::string("1"); };
        for (const char* n : {"ZeroCheck", "CropCheck", "AlignCheck", "AutoCheck", "DespikeCheck",
                              "ScaleCheck", "DivideMWCheck", "BoundCheck", "FitCheck",
                              "FloatCheck", "IndependentCheck", "CalcBoundCheck", "OffCheck",
                              "KinCheck", "KinLocalCheck", "KinOffsetCheck", "KinDriftCheck",
                              "SckCheck", "SingleCheck"})
            c.push_back({n, onOff});
        for (const char* n : {"RefNoneButton", "Ref1Button", "Ref2Button", "Ref3Button", "Ref4Button",
                              "CurveRefButton", "JumpRefButton", "BlankNoneButton",
                              "BlankClosestButton", "BlankAverageButton", "FindInjectionButton"})
            c.push_back({n, one});
        c.push_back({"DMSOGroup", [](Rng& rng) { return std::to_string(Pick(rng, 3)); }});
        c.push_back({"KinModelGroup", [](Rng& rng) { return std::to_string(Pick(rng, 5)); }});
        c.push_back({"KinBulkGroup", [](Rng& rng) { return std::to_string(Pick(rng, 3)); }});
        for (const char* n : {"FitFcTab", "OffFcTab"})
            c.push_back({n, [](Rng& rng) { return std::to_string(1 + Pick(rng, 4)); }});
        for (const char* n : {"StartZeroBox", "StopZeroBox", "StartCropBox", "StopCropBox",
                              "StartAlignBox", "StopAlignBox", "StopRefBox", "StartDMSOBox",
                              "StopDMSOBox", "InjEndBox", "StartBoundBox", "StopBoundBox",
                              "StartOffBox", "InjStartBox", "InjTimeBox"})
            c.push_back({n, Time});
        // The spin buttons: the align curve, a step of the injection time,
        // the scheme's rows and the analytes' count.
        c.push_back({"AlignUpDown", [](Rng& rng) { return std::to_string(Pick(rng, 6)); }});
        c.push_back({"InjTimeUpDown", [](Rng& rng) { return std::string(Pick(rng, 2) ? "1" : "-1"); }});
        c.push_back({"RowUpDown", [](Rng& rng) { return std::to_string(1 + Pick(rng, 20)); }});
        c.push_back({"CompoundUpDown", [](Rng& rng) { return std::to_string(1 + Pick(rng, 3)); }});
        c.push_back({"DilutionBox", [](Rng& rng) {
                         static const char* const v[] = {"2", "3", "", "1"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"DMSOFileBox", [](Rng& rng) {
                         static const char* const v[] = {"", "/nonexistent/standards.txt"};
                         return OneOf(rng, v);
                     }});
        // Titrations that fit the run, and ones the page must refuse.
        c.push_back({"SckStartBox", [](Rng& rng) {
                         static const char* const v[] = {"40 80 120", "20 60;100 140", "", "90 50"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"SckContactBox", [](Rng& rng) {
                         static const char* const v[] = {"15", "30", "", "0"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"SckConcBox", [](Rng& rng) {
                         static const char* const v[] = {"", "1uM 2uM 4uM", "1uM 2uM", "-1uM 2uM 4uM"};
                         return OneOf(rng, v);
                     }});
        // Measurable ranges that flag some constants, and texts that fall
        // back to the defaults.
        c.push_back({"KonRangeBox", [](Rng& rng) {
                         static const char* const v[] = {"1e3 1e7", "1e5 1e6", "", "9 1"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"KoffRangeBox", [](Rng& rng) {
                         static const char* const v[] = {"1e-5 1", "1e-2 0.1", "x"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"ScaleBox", [](Rng& rng) {
                         static const char* const v[] = {"50", "0.5", "2", ""};
                         return OneOf(rng, v);
                     }});
        c.push_back({"Rmax1Box", [](Rng& rng) {
                         static const char* const v[] = {"20", "5", "60", ""};
                         return OneOf(rng, v);
                     }});
        c.push_back({"DrugBox", [](Rng& rng) {
                         static const char* const v[] = {"10uM", "1uM", "50uM"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"ProteinBox", [](Rng& rng) {
                         static const char* const v[] = {"680uM", "100uM"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"StockConcBox", [](Rng& rng) {
                         static const char* const v[] = {"10mM", "5mM", "20mM"};
                         return OneOf(rng, v);
                     }});
        c.push_back({"RowCountBox", [](Rng& rng) { return std::to_string(1 + Pick(rng, 20)); }});
        c.push_back({"NumCompoundBox", [](Rng& rng) { return std::to_string(1 + Pick(rng, 3)); }});
        const int cycles = static_cast<int>(Run().cycles.size());
        auto cell = [cycles](const char* grid) {
            return [grid, cycles](Rng& rng) {
                return std::string(grid) + "[" + std::to_string(1 + Pick(rng, cycles)) + "]";
            };
        };
        // Grid cells: the name is drawn too; the value follows.
        c.push_back({"SchemeGrid", [cell](Rng& rng) {
                         static const char* const v[] = {"", "0", "dmso", "1uM", "4uM", "250nM"};
                         return cell("SchemeGrid")(rng) + "=" + OneOf(rng, v);
                     }});
        c.push_back({"MWGrid", [cell](Rng& rng) {
                         return cell("MWGrid")(rng) + "=" + std::to_string(1 + Pick(rng, 2));
                     }});
        // The affinity table's per-analyte options (two sites, a local or
        // fitted Rmax; which column is which follows the table), and a
        // ligand's name.
        c.push_back({"KmGrid", [](Rng& rng) {
                         static const char* const v[] = {"*", "", "20"};
                         return "KmGrid[" + std::to_string(1 + Pick(rng, 6)) + "," +
                                std::to_string(1 + Pick(rng, 2)) + "]=" + OneOf(rng, v);
                     }});
        c.push_back({"LigandGrid", [](Rng& rng) {
                         static const char* const v[] = {"Albumin", "", "Fc 2 ligand"};
                         return "LigandGrid[1," + std::to_string(1 + Pick(rng, 4)) + "]=" + OneOf(rng, v);
                     }});
        c.push_back({"CompoundGrid", [](Rng& rng) {
                         static const char* const v[] = {"180.16", "308.33", "90"};
                         return "CompoundGrid[" + std::to_string(1 + Pick(rng, 2)) + ",2]=" +
                                OneOf(rng, v);
                     }});
        return c;
    }();
    return choices;
}

bool IsGridChoice(const std::string& name) {
    return name == "SchemeGrid" || name == "MWGrid" || name == "CompoundGrid" || name == "KmGrid" ||
           name == "LigandGrid";
}

struct Change {
    std::string name, value;
};

Change Draw(Rng& rng) {
    const Choice& c = Choices()[static_cast<size_t>(Pick(rng, static_cast<int>(Choices().size())))];
    std::string v = c.value(rng);
    // A grid cell's generator gives "Name[cell]=value".
    if (IsGridChoice(c.name)) {
        const size_t eq = v.find('=');
        return {v.substr(0, eq), v.substr(eq + 1)};
    }
    return {c.name, v};
}

// One change of a sequence: an undo or redo step, or a change through Apply.
void Make(Session& s, const Change& c) {
    if (c.name == "undo") s.pipe.Undo();
    else if (c.name == "redo") s.pipe.Redo();
    else s.Set(c.name, c.value); // a refused change changes nothing
}

std::string Describe(const std::vector<Change>& seq, bool fromData) {
    std::string s = fromData ? "method + data file:" : "method with its data:";
    for (const Change& c : seq)
        s += c.name == "undo" || c.name == "redo" ? " " + c.name : " --set " + c.name + "=" + c.value;
    return s;
}

// ---- What is on show ------------------------------------------------------------

using test::BoundValues;
using test::ConstantsJson;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// One sequence: load, change, settle, save with data, reopen, compare.
// Returns what differs (empty: nothing).
// `dataFile` is the file the method is applied to (the run's table unless
// another file of it is asked for).
std::string CheckSequence(const std::vector<Change>& seq, bool fromData, int n,
                          const std::string& dataFile = "") {
    Session shown;
    // Half the sequences apply the saved method to the run's data file, as a
    // user applies last week's method to today's run.
    if (fromData) {
        shown.ws.loadOptions.clearMethod = false;
        if (!shown.Load(BaseMethod(), false) || !shown.Load(dataFile.empty() ? DataFile() : dataFile, false))
            return "load failed";
    } else if (!shown.Load(BaseMethod(), true)) {
        return "load failed";
    }
    for (const Change& c : seq) Make(shown, c);
    shown.Settle();
    const std::string shownJson = ConstantsJson(shown.ws);
    const std::vector<double> shownBound = BoundValues(shown.ws);

    const TempFile saved("", "shown" + std::to_string(n) + ".cvl");
    if (!SaveMethodFile(shown.ws, saved.path(), true)) return "the method could not be saved";
    Session reopened;
    if (!reopened.Load(saved.path(), true)) return "the saved method did not open";
    reopened.Settle();
    const std::string reopenedJson = ConstantsJson(reopened.ws);
    std::string diff = test::ShownDifference(shownJson, shown.ws, reopenedJson);
    if (!diff.empty() && std::getenv("CORVELLA_PROPERTY_VERBOSE"))
        diff += "\n  shown    " + shownJson + "\n  reopened " + reopenedJson;
    if (diff.empty() && shownBound != BoundValues(reopened.ws)) diff = "bound values differ";
    return diff;
}

TEST(ShownIsFitted, TheBaseMethodComesBack) {
    EXPECT_EQ(CheckSequence({}, false, 20000), "");
    EXPECT_EQ(CheckSequence({}, true, 20001), "");
}

// Align moves the run's time base, so that some samples have no point left
// in the Bound window and the Bound stage switches every fit off. A fit
// ticked after that must come back from the saved method as it was shown:
// off again, as the reopened run's Bound stage leaves it.
TEST(ShownIsFitted, AFitTickedWhileABoundWindowIsEmptyComesBack) {
    const std::vector<Change> seq = {{"AlignCheck", "1"}, {"FitCheck", "1"}, {"FitFcTab", "2"}};
    EXPECT_EQ(CheckSequence(seq, false, 20002), "");
    EXPECT_EQ(CheckSequence(seq, true, 20003), "");
}

// The base method applied to the run as the instruments' exports carry it
// (a pair table titled by cycle, a folder of raw sensor files, and for a
// run of one plate column's eight cycles a folder of "Results" files):
// their sample texts, plate rows and shifted times must come back too.
// An edit of the scheme that leaves the solvent correction too few
// standards: the correction switches itself off and the later stages run
// without it, which is what the saved method (correction off) gives too.
TEST(ShownIsFitted, ASchemeEditThatEndsTheSolventCorrectionComesBack) {
    const std::vector<Change> seq = {{"DMSOGroup", "2"},   {"StartDMSOBox", "-88"}, {"RefNoneButton", "1"},
                                     {"undo", ""},         {"SchemeGrid[4]", ""}};
    EXPECT_EQ(CheckSequence(seq, false, 20004), "");
}

// The comparison itself: a table's text may round a constant to the next
// last digit, and nothing more.
TEST(ShownIsFitted, TablesTextsAgreeToTheirLastDigitShownAndNoFurther) {
    EXPECT_TRUE(test::ConstantTextsAgree("935nM ± 9.1", "934nM ± 9.1"));
    EXPECT_TRUE(test::ConstantTextsAgree("5.49e-5 ± 2.95%", "5.50e-5 ± 2.96%"));
    EXPECT_FALSE(test::ConstantTextsAgree("935nM ± 9.1", "933nM ± 9.1"));
    EXPECT_FALSE(test::ConstantTextsAgree("935nM ± 9.1", "935uM ± 9.1"));
    EXPECT_FALSE(test::ConstantTextsAgree("5.49e-5", "5.49e-4"));
    EXPECT_FALSE(test::ConstantTextsAgree("3.51h", "3.51h ± 1"));
}

TEST(ShownIsFitted, TheInstrumentExportsComeBackFromTheSavedMethod) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("corvella-shown-exports-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const sim::SimulatedRun& run = corvella::Run();
    sim::RunSpec plate = run.spec;
    plate.emptyPositions = 0;
    plate.standardSets = 0;
    plate.blankEvery = 0;
    plate.analytes.resize(1);
    plate.analytes[0].steps = 6;
    const sim::SimulatedRun small = sim::Simulate(plate);
    std::vector<std::string> files;
    std::string error;
    const std::pair<const sim::SimulatedRun*, sim::Layout> exports[] = {
        {&run, sim::Layout::CycleTable}, {&run, sim::Layout::SensorRawData}, {&small, sim::Layout::SensorResults}};
    for (const auto& [from, layout] : exports) {
        const fs::path at = dir / ("run" + sim::LayoutSuffix(layout));
        ASSERT_TRUE(sim::WriteLayout(*from, layout, at.string(), &error)) << error;
        files.push_back(sim::IsFolderLayout(layout) ? fs::directory_iterator(at)->path().string() : at.string());
    }
    Rng rng(34);
    int n = 40000;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(CheckSequence({}, true, n++, file), "");
        for (int k = 0; k < 12; ++k) {
            std::vector<Change> seq(static_cast<size_t>(1 + Pick(rng, 6)));
            for (Change& c : seq) c = Draw(rng);
            const std::string diff = CheckSequence(seq, true, n++, file);
            EXPECT_TRUE(diff.empty()) << Describe(seq, true) << "\n  " << diff;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(ShownIsFitted, RandomSequencesOfChangesComeBackFromTheSavedMethod) {
    const int sequences = EnvInt("CORVELLA_PROPERTY_SEQUENCES", 200);
    Rng rng(static_cast<unsigned>(EnvInt("CORVELLA_PROPERTY_SEED", 2026)));
    Rng history(static_cast<unsigned>(EnvInt("CORVELLA_PROPERTY_SEED", 2026)) + 1);
    int failures = 0;
    const int maxFailures = EnvInt("CORVELLA_PROPERTY_MAX_FAILURES", 5);
    test::comparedEntries() = {};
    for (int n = 0; n < sequences && failures < maxFailures; ++n) {
        std::vector<Change> drawn(static_cast<size_t>(1 + Pick(rng, 8)));
        for (Change& c : drawn) c = Draw(rng);
        // Steps back and forward through the history between the changes,
        // drawn apart so that the changes stay the series they have been.
        std::vector<Change> seq;
        for (const Change& c : drawn) {
            seq.push_back(c);
            const int step = Pick(history, 6);
            if (step == 0 || step == 1) seq.push_back({"undo", ""});
            if (step == 1) seq.push_back({"redo", ""});
            if (step == 2) seq.insert(seq.end(), 2, Change{"undo", ""});
        }
        const bool fromData = (n % 2) == 1;
        if (EnvInt("CORVELLA_PROPERTY_ONLY", n) != n) continue;
        const std::string diff = CheckSequence(seq, fromData, n);
        if (!diff.empty()) {
            ++failures;
            ADD_FAILURE() << "sequence " << n << ": " << Describe(seq, fromData) << "\n  " << diff;
        }
    }
    // Most fits of the base method's changes determine their constants; a
    // test that fell back to comparing names would prove nothing.
    const test::ComparedEntries& c = test::comparedEntries();
    std::printf("fit entries compared in full: %ld of %ld\n", c.full, c.full + c.loose);
    if (c.full + c.loose >= 100) {
        EXPECT_GE(c.full, 0.8 * static_cast<double>(c.full + c.loose));
    }
}

// Every single control of the table, each way it can be set, compared the
// same way: the one-change sequences the random ones are made of.
TEST(ShownIsFitted, EachControlAloneComesBackFromTheSavedMethod) {
    Rng rng(7);
    int n = 10000;
    for (const Choice& c : Choices())
        for (int k = 0; k < 3; ++k) {
            Change change{c.name, c.value(rng)};
            if (IsGridChoice(c.name)) {
                const size_t eq = change.value.find('=');
                change = {change.value.substr(0, eq), change.value.substr(eq + 1)};
            }
            if (EnvInt("CORVELLA_PROPERTY_ONLY", n) != n) { ++n; continue; }
            const std::string diff = CheckSequence({change}, false, n++);
            EXPECT_TRUE(diff.empty()) << Describe({change}, false) << "\n  " << diff;
        }
}

// Every single change undone, and undone and redone: the history puts the
// controls back through the same path, and what is shown must still be
// what the saved method gives.
TEST(ShownIsFitted, EachChangeUndoneOrRedoneComesBackFromTheSavedMethod) {
    Rng rng(11);
    int n = 30000;
    for (const Choice& c : Choices()) {
        Change change{c.name, c.value(rng)};
        if (IsGridChoice(c.name)) {
            const size_t eq = change.value.find('=');
            change = {change.value.substr(0, eq), change.value.substr(eq + 1)};
        }
        for (const std::vector<Change>& seq :
             {std::vector<Change>{change, {"undo", ""}},
              std::vector<Change>{change, {"undo", ""}, {"redo", ""}}}) {
            if (EnvInt("CORVELLA_PROPERTY_ONLY", n) != n) { ++n; continue; }
            const std::string diff = CheckSequence(seq, false, n++);
            EXPECT_TRUE(diff.empty()) << Describe(seq, false) << "\n  " << diff;
        }
    }
}

} // namespace
} // namespace corvella
