#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../JsonCompare.h"
#include "CliRunner.h"

using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

std::string Json(const std::string& args) {
    TempFile out("", "out.json");
    corvella::test::CliRun run = corvella::test::Cli(args + " --json " + out.path());
    EXPECT_EQ(run.status, 0) << args << "\n" << run.err;
    return ReadFile(out.path());
}

// The number after `"key":` at the n-th occurrence of `anchor`.
double NumberAfter(const std::string& json, const std::string& anchor, const std::string& key) {
    size_t at = json.find(anchor);
    if (at == std::string::npos) return -1;
    at = json.find("\"" + key + "\":", at);
    if (at == std::string::npos) return -1;
    return std::atof(json.c_str() + at + key.size() + 3);
}

// Every number after `"key":` in the affinity section, in order (NaN for
// null); the intervals' objects, which reuse the keys, are left out.
std::vector<double> AffinityValues(std::string json, const std::string& key) {
    for (size_t at = json.find("\"ci95\":{"); at != std::string::npos; at = json.find("\"ci95\":{", at))
        json.erase(at, json.find('}', at) + 1 - at);
    std::vector<double> v;
    const size_t from = json.find("\"affinity\":[");
    const size_t end = json.find("\"offrate\":[");
    const std::string k = "\"" + key + "\":";
    for (size_t at = json.find(k, from); at != std::string::npos && at < end; at = json.find(k, at + 1)) {
        const char* p = json.c_str() + at + k.size();
        v.push_back(std::string(p, 4) == "null" ? NAN : std::atof(p));
    }
    return v;
}

} // namespace

// The method saved beside the demo run, opened on its own and then applied
// to the run, fits it as the method opened with its data does: the options
// of each analyte's fit come with the method, not with the run.
TEST(DemoRun, TheMethodAppliedToTheRunGivesTheConstantsOfTheMethodWithItsData) {
    const std::string run = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt";
    const std::string applied = Json(kDemo + " " + run);
    const std::string withData = Json("--with-data " + kDemo);
    for (const auto& [key, tolerance] :
         {std::pair<const char*, double>{"kd", 1e-4}, {"rmax", 1e-4}, {"kdError", 1e-2}, {"rmaxError", 1e-2}}) {
        const std::vector<double> x = AffinityValues(withData, key), y = AffinityValues(applied, key);
        // Flow cells 2 to 4: one Rmax and two analytes each.
        ASSERT_EQ(x.size(), key[0] == 'k' ? 6u : 3u) << key << "\n" << withData;
        ASSERT_EQ(y.size(), x.size()) << key;
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(y[i], x[i], tolerance * std::fabs(x[i])) << key << " #" << i;
    }
}

// The bundled demo method processes the simulated demo run: its off-rate
// constants come out at the simulator's truth, and saving the method again
// and reloading it reproduces every constant.
TEST(DemoRun, MethodGivesTheTruthAndSurvivesARoundTrip) {
    std::string first = Json("--with-data " + kDemo);
    // Flow cell 2, first analyte: kd = 0.05 1/s in the simulation.
    size_t fc2 = first.find("\"offrate\":[{\"flowCell\":2");
    ASSERT_NE(fc2, std::string::npos) << first;
    double koff = NumberAfter(first.substr(fc2), "\"analyte\":1", "koff");
    EXPECT_NEAR(koff, 0.05, 0.05 * 0.05);

    TempFile saved("", "again.cvl");
    Json("--with-data " + kDemo + " --save-method " + saved.path() + " --save-data");
    std::string second = Json("--with-data " + saved.path());
    auto constants = [](const std::string& j) {
        size_t a = j.find("\"affinity\"");
        size_t m = j.find("\"messages\"");
        return a == std::string::npos ? std::string() : j.substr(a, m - a);
    };
    ASSERT_FALSE(constants(first).empty());
    EXPECT_EQ(constants(first), constants(second));
}

TEST(DemoRun, BoundRecordsDumpAsARecordTable) {
    TempFile dump("", "records.txt");
    Json("--with-data " + kDemo + " --dump-stage 9 " + dump.path());
    std::string table = ReadFile(dump.path());
    std::string header = "record\tsource\tflags";
    for (const char* p : {"t", "r", "c"})
        for (int k = 0; k < 8; ++k) header += std::string("\t") + p + std::to_string(k);
    ASSERT_EQ(table.substr(0, header.size() + 1), header + "\n");
    // One line per record; each with 3 + 24 fields, and the concentration in
    // slot t0 written to full precision.
    size_t lines = 0, pos = 0;
    while ((pos = table.find('\n', pos)) != std::string::npos) ++lines, ++pos;
    EXPECT_GT(lines, 60u);
    std::string first = table.substr(header.size() + 1, table.find('\n', header.size() + 1) - header.size() - 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 26);
    EXPECT_NE(first.find("\t3.9062500000000003e-08\t"), std::string::npos) << first;
}

// The demo is the first analysis a new user sees: every steady-state KD it
// shows lies within 15 % of the simulator's truth, or the kinetics say the
// analyte was not at steady state (its KD is then known to be too high).
// Both sites of the two-site analyte count.
TEST(DemoRun, EverySteadyStateKDIsTheTruthOrSaysItIsNotAtSteadyState) {
    using corvella::test::JsonValue;
    using corvella::test::ParseJson;
    const JsonValue truth =
        ParseJson(ReadFile(std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.truth.json"));
    const JsonValue shown = ParseJson(Json("--with-data " + kDemo));
    auto number = [](const JsonValue* v) {
        return v && v->kind == JsonValue::Number ? v->number : NAN;
    };
    const JsonValue* constants = truth.Member("constants");
    const JsonValue* affinity = shown.Member("affinity");
    ASSERT_TRUE(constants && affinity);
    int checked = 0, twoSites = 0, notAtSteadyState = 0;
    for (const JsonValue& cell : affinity->items) {
        const int fc = static_cast<int>(number(cell.Member("flowCell")));
        for (const JsonValue& a : cell.Member("analytes")->items) {
            const int analyte = static_cast<int>(number(a.Member("analyte")));
            const JsonValue* t = nullptr;
            for (const JsonValue& c : constants->items)
                if (number(c.Member("flowCell")) == fc && number(c.Member("analyte")) == analyte) t = &c;
            ASSERT_NE(t, nullptr) << "Fc " << fc << " analyte " << analyte;
            const JsonValue* steady = a.Member("steadyState");
            ASSERT_TRUE(steady && steady->kind == JsonValue::Bool)
                << "the demo fits the kinetics, so every analyte has a verdict";
            if (!steady->b) {
                ++notAtSteadyState;
                continue;
            }
            const std::string where = "Fc " + std::to_string(fc) + " analyte " + std::to_string(analyte);
            const double kd = number(a.Member("kd")), truthKd = number(t->Member("KD"));
            EXPECT_NEAR(kd / truthKd, 1.0, 0.15) << where << ": " << kd << " for " << truthKd;
            ++checked;
            const JsonValue* second = t->Member("secondSite");
            const bool fittedTwo = a.Member("twoSites") && a.Member("twoSites")->b;
            EXPECT_EQ(fittedTwo, second && second->kind == JsonValue::Object)
                << where << ": the demo fits a second site exactly where the run has one";
            if (fittedTwo && second && second->kind == JsonValue::Object) {
                const double kd2 = number(a.Member("kd2")), truthKd2 = number(second->Member("KD"));
                EXPECT_NEAR(kd2 / truthKd2, 1.0, 0.15) << where << " site 2: " << kd2;
                ++twoSites;
            }
        }
    }
    EXPECT_EQ(checked + notAtSteadyState, 6);
    EXPECT_GE(checked, 4);
    EXPECT_EQ(twoSites, 1);
}
