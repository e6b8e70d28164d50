// The kinetic fits on the command line: KinCheck and InjStartBox through
// --set, the "kinetics" member of the JSON report, the steady-state mark on
// the affinity entries and the plain tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

std::string Json(const std::string& args) {
    TempFile json("", "kin.json");
    const CliRun run = Cli("--with-data " + kDemo + " " + args + " --json " + json.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile(json.path());
}

// The text of the JSON value that starts at `at` (an object or array),
// brackets matched; the demo's strings hold no brackets.
std::string ValueAt(const std::string& json, size_t at) {
    if (at == std::string::npos) return {};
    int depth = 0;
    for (size_t i = at; i < json.size(); ++i) {
        if (json[i] == '{' || json[i] == '[') ++depth;
        if (json[i] == '}' || json[i] == ']') {
            if (--depth == 0) return json.substr(at, i + 1 - at);
        }
    }
    return {};
}

std::string Member(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    return ValueAt(json, at + key.size() + 3);
}

// The keys of a flat object, in order.
std::vector<std::string> Keys(const std::string& object) {
    std::vector<std::string> keys;
    for (size_t at = object.find('"'); at != std::string::npos;) {
        const size_t end = object.find('"', at + 1);
        if (end == std::string::npos) break;
        if (end + 1 < object.size() && object[end + 1] == ':') {
            keys.push_back(object.substr(at + 1, end - at - 1));
            at = object.find('"', end + 2);
        } else {
            at = object.find('"', end + 1);
        }
    }
    return keys;
}

double NumberOf(const std::string& object, const std::string& key) {
    const size_t at = object.find("\"" + key + "\":");
    return at == std::string::npos ? NAN
                                   : std::strtod(object.c_str() + at + key.size() + 3, nullptr);
}

} // namespace

TEST(KineticsCli, KinCheckPerFlowCellGivesTheKineticsMember) {
    const std::string json =
        Json("--set OffFcTab=3 --set KinCheck=0");
    const std::string kinetics = Member(json, "kinetics");
    ASSERT_EQ(kinetics.rfind("[{\"flowCell\":2,\"analytes\":[{", 0), 0u) << kinetics;
    EXPECT_NE(kinetics.find("{\"flowCell\":4,"), std::string::npos);
    EXPECT_EQ(kinetics.find("{\"flowCell\":3,"), std::string::npos);
    const std::string first = ValueAt(kinetics, kinetics.find("{\"analyte\":1"));
    const std::vector<std::string> expected = {
        "analyte", "name", "kon",       "koff",     "KD",   "konError",   "koffError",
        "KDError", "rmax", "rmaxError", "halfLife", "chi2", "residualSD", "steadyState",
        "model",   "quality",
        // The quality's own keys: its parameters' t values, the intervals
        // of every constant (KD after koff), the correlations, the flags.
        "parameters", "tValues", "kon", "koff", "rmax", "ci95", "kon", "koff", "KD", "rmax",
        "correlation", "flags", "singleCycle", "curves"};
    // Then the keys of each curve's object: the member holds one per curve.
    std::vector<std::string> keys = Keys(first);
    ASSERT_GT(keys.size(), expected.size()) << first;
    EXPECT_EQ(keys[expected.size()], "injection") << first;
    keys.resize(expected.size());
    EXPECT_EQ(keys, expected) << first;
    // Flow cell 2, CPD-101: simulated with ka 2e5, kd 0.05, Rmax 42 RU,
    // which the demo multiplies by 100 and divides by the MW, 342.4.
    EXPECT_NEAR(NumberOf(first, "kon"), 2e5, 0.1 * 2e5);
    EXPECT_NEAR(NumberOf(first, "koff"), 0.05, 0.05 * 0.05);
    EXPECT_NEAR(NumberOf(first, "rmax"), 42 * 100 / 342.4, 0.05 * 42 * 100 / 342.4);
    EXPECT_NEAR(NumberOf(first, "KD"), NumberOf(first, "koff") / NumberOf(first, "kon"), 1e-15);
    EXPECT_NEAR(NumberOf(first, "halfLife"), 0.6931471805599453 / NumberOf(first, "koff"), 1e-9);
    EXPECT_GT(NumberOf(first, "konError"), 0);
    EXPECT_GT(NumberOf(first, "chi2"), 0);
    // The residual SD (RU) is the root of the residual variance.
    EXPECT_NEAR(NumberOf(first, "residualSD"), std::sqrt(NumberOf(first, "chi2")), 1e-12);
    // The demo fits affinity on every flow cell: the verdict is a boolean.
    EXPECT_TRUE(first.find("\"steadyState\":true") != std::string::npos ||
                first.find("\"steadyState\":false") != std::string::npos)
        << first;
}

TEST(KineticsCli, AffinityEntriesCarryTheSteadyStateMark) {
    // The demo fits the kinetics on flow cells 2-4; here only on 3.
    const std::string json =
        Json("--set OffFcTab=2 --set KinCheck=0 --set OffFcTab=4 --set KinCheck=0");
    const std::string affinity = Member(json, "affinity");
    const std::string fc3 = ValueAt(affinity, affinity.find("{\"flowCell\":3,"));
    // CPD-101 on flow cell 3 (kd 0.012 1/s): its lowest concentration is at
    // about three quarters of equilibrium when the Bound window opens.
    const std::string cpd101 = ValueAt(fc3, fc3.find("{\"analyte\":1"));
    EXPECT_NE(cpd101.find("\"steadyState\":false"), std::string::npos) << cpd101;
    EXPECT_NE(cpd101.find("\"not at steady state\"]"), std::string::npos) << cpd101;
    // The other flow cells fit no kinetics: their entries are as before.
    const std::string fc2 = ValueAt(affinity, affinity.find("{\"flowCell\":2,"));
    EXPECT_EQ(fc2.find("steadyState"), std::string::npos);
    EXPECT_EQ(fc2.find("not at steady state"), std::string::npos);

    const std::string plain = Json("--set OffFcTab=2 --set KinCheck=0 --set OffFcTab=3 "
                                   "--set KinCheck=0 --set OffFcTab=4 --set KinCheck=0");
    EXPECT_EQ(Member(plain, "kinetics"), "[]");
    EXPECT_EQ(plain.find("steadyState"), std::string::npos);
}

TEST(KineticsCli, PlainTablesAndTheInjectionStart) {
    CliRun run =
        Cli("--with-data " + kDemo + " --set OffFcTab=2 --set InjStartBox=12.5 --set KinCheck=1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nKinetics, flow cell 2 (Flow cell 2), injection 0.00 to 120.00 s\n"
                           "Name     ka(1/Ms)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Steady state"), std::string::npos);
    // The demo is aligned: the box is kept but the injections start at 0.
    CliRun list = Cli("--with-data " + kDemo +
                      " --set OffFcTab=2 --set InjStartBox=12.5 --set KinCheck=1 --list-settings");
    EXPECT_NE(list.out.find("\nKinCheck=1\nInjStartBox=12.5\n"), std::string::npos) << list.out;
    // Without Align the box is the injection start.
    CliRun unaligned = Cli("--with-data " + kDemo +
                           " --set AlignCheck=0 --set OffFcTab=2 --set InjStartBox=60.4 "
                           "--set KinCheck=1");
    EXPECT_NE(unaligned.out.find("Kinetics, flow cell 2 (Flow cell 2), injection 60.40 to"),
              std::string::npos)
        << unaligned.out;
    // A bad value is refused before anything is written.
    CliRun bad = Cli("--with-data " + kDemo + " --set KinCheck=2");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("KinCheck takes 0 or 1"), std::string::npos) << bad.err;
}

TEST(KineticsCli, AFlowCellWithoutSamplesGivesNothingAndSaysWhy) {
    CliRun run = Cli("--with-data " + kDemo + " --set OffFcTab=1 --set KinCheck=1 --fail-on-empty");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the kinetic fit of flow cell 1 is switched on but gave nothing: "
                           "Reference flow cell"),
              std::string::npos)
        << run.err;
}

// The single-cycle demo: each analyte's titration on flow cells 2-4, fitted
// over its five injections, near the constants it was simulated with (the
// run has drift, bulk steps and jittered injections; the method fits a
// drift per curve), and the JSON carries each titration's profile.
TEST(KineticsCli, TheSingleCycleDemoGivesItsConstants) {
    TempFile json("", "sck.json");
    const CliRun run = Cli("--with-data " + std::string(CORVELLA_SOURCE_DIR) +
                           "/examples/demo-single-cycle.cvl --json " + json.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string kinetics = Member(ReadFile(json.path()), "kinetics");
    // The truth of examples/demo-single-cycle.desc: ka, kd by flow cell and analyte.
    const double truth[3][2][2] = {{{2e5, 0.01}, {5e4, 0.02}},
                                   {{8e4, 0.004}, {3e5, 0.03}},
                                   {{1.5e5, 0.02}, {3e4, 0.005}}};
    size_t at = 0;
    for (int fc = 2; fc <= 4; ++fc) {
        at = kinetics.find("{\"flowCell\":" + std::to_string(fc), at);
        ASSERT_NE(at, std::string::npos) << fc;
        for (int analyte = 1; analyte <= 2; ++analyte) {
            SCOPED_TRACE(std::to_string(fc) + "/" + std::to_string(analyte));
            at = kinetics.find("{\"analyte\":" + std::to_string(analyte), at);
            const std::string entry = ValueAt(kinetics, at);
            const double ka = truth[fc - 2][analyte - 1][0], kd = truth[fc - 2][analyte - 1][1];
            EXPECT_NEAR(NumberOf(entry, "kon"), ka, 0.05 * ka);
            EXPECT_NEAR(NumberOf(entry, "koff"), kd, 0.05 * kd);
            EXPECT_NE(entry.find("\"singleCycle\":true,\"starts\":[0,180,360,540,720],\"contact\":120,"
                                 "\"concentrations\":["),
                      std::string::npos)
                << entry;
            EXPECT_NE(entry.find("\"steadyStatePerInjection\":["), std::string::npos);
            at += entry.size();
        }
    }
}
