// A value the fit did not move is never reported as fitted: a held Rmax or
// KD has no error in the tables and a null error with "<key>Held": true in
// the JSON, and a fit that gave nothing reports no constant at all, only
// its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

// The JSON object of the affinity entry of a flow cell, up to the next one.
std::string AffinityEntry(const std::string& json, int fc) {
    const size_t from = json.find("\"affinity\":[");
    if (from == std::string::npos) return {};
    const size_t at = json.find("{\"flowCell\":" + std::to_string(fc) + ",", from);
    const size_t end = json.find("\"offrate\":[", from);
    if (at == std::string::npos || at > end) return {};
    const size_t next = json.find("{\"flowCell\":", at + 1);
    return json.substr(at, std::min(next, end) - at);
}

// Whether any "± " in the text is followed by an error of 0.
bool ShowsZeroError(const std::string& text) {
    const std::string pm = "\u00B1 ";
    for (size_t at = text.find(pm); at != std::string::npos; at = text.find(pm, at + 1))
        if (std::strtod(text.c_str() + at + pm.size(), nullptr) == 0) return true;
    return false;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Two injections with a concentration on flow cell 2: two bound values,
// one fewer than a fit needs.
std::string TwoPointRun() {
    std::string text;
    for (int inj = 1; inj <= 3; ++inj)
        text += std::string(inj > 1 ? "\t" : "") + "Sim Fc=2 - " + std::to_string(inj) + "_X\tSim Fc=2 - " +
                std::to_string(inj) + "_Y";
    text += "\n";
    for (int j = 0; j < 60; ++j) {
        for (int inj = 1; inj <= 3; ++inj) {
            const double r = j < 20 ? 0 : 10.0 * inj * (1 - std::exp(-0.1 * (j - 20)));
            text += (inj > 1 ? "\t" : "") + std::to_string(j) + "\t" + std::to_string(r);
        }
        text += "\n";
    }
    return text;
}

} // namespace

TEST(HeldValues, AHeldRmaxHasNoErrorAnywhere) {
    const std::string held = " --set FitFcTab=2 --set Rmax1Box=49.959";
    TempFile json("", "r.json");
    CliRun run = Cli("--with-data " + kDemo + held + " --json " + json.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = ReadFile(json.path());
    const std::string fc2 = AffinityEntry(report, 2);
    ASSERT_FALSE(fc2.empty()) << report;
    EXPECT_TRUE(Has(fc2, "\"fitted\":true,\"rmax\":49.959,\"rmaxError\":null,\"rmaxHeld\":true,"))
        << fc2;
    EXPECT_TRUE(Has(fc2, "\"rmax1\":49.959,\"rmax1Error\":null,\"rmax1Held\":true,")) << fc2;
    EXPECT_TRUE(Has(fc2, "\"kdHeld\":false,")) << fc2;
    EXPECT_FALSE(Has(fc2, "\"kdError\":null")) << fc2;
    // One site: the second site's entries are all null.
    EXPECT_TRUE(Has(fc2, "\"kd2\":null,\"kd2Error\":null,\"kd2Held\":null,")) << fc2;
    // A flow cell whose Rmax is fitted reports its error.
    const std::string fc3 = AffinityEntry(report, 3);
    EXPECT_TRUE(Has(fc3, "\"rmaxHeld\":false,")) << fc3;
    EXPECT_FALSE(Has(fc3, "\"rmaxError\":null")) << fc3;

    CliRun plain = Cli("--with-data " + kDemo + held);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(Has(plain.out, "flow cell 2 (Flow cell 2): Rmax 49.96\n")) << plain.out;
    EXPECT_FALSE(ShowsZeroError(plain.out)) << plain.out;
}

TEST(FailedFits, ReportNoConstantButTheirReason) {
    TempFile data(TwoPointRun(), "two.txt");
    const std::string sets =
        " --set SchemeGrid[1]=1uM --set SchemeGrid[2]=2uM --set SchemeGrid[3]=0"
        " --set BoundCheck=1 --set StartBoundBox=40 --set StopBoundBox=55"
        " --set FitFcTab=2 --set FitCheck=1";
    const std::string reason = "Not enough points for fit for flowcell 2.";
    TempFile json("", "r.json");
    CliRun run = Cli(data.path() + sets + " --json " + json.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = ReadFile(json.path());
    const std::string fc2 = AffinityEntry(report, 2);
    ASSERT_FALSE(fc2.empty()) << report;
    EXPECT_TRUE(Has(fc2, "\"fitted\":false,\"rmax\":null,\"rmaxError\":null,\"rmaxHeld\":null,"))
        << fc2;
    EXPECT_TRUE(Has(fc2, "\"kd\":null,\"kdError\":null,\"kdHeld\":null,\"rmax1\":null,")) << fc2;
    EXPECT_TRUE(Has(fc2, "\"ci95\":{\"kd\":null,\"kd2\":null,\"rmax1\":null,\"rmax2\":null}"))
        << fc2;
    EXPECT_TRUE(Has(fc2, "\"rmaxCi95\":null,")) << fc2;
    EXPECT_TRUE(Has(fc2, "\"warning\":\"" + reason + "\"")) << fc2;
    EXPECT_TRUE(Has(report, "{\"page\":\"Fit\",\"flowCell\":2,\"text\":\"" + reason + "\"}"))
        << report;
    EXPECT_TRUE(Has(run.err, "Warning (Fit, flow cell 2): " + reason)) << run.err;
    EXPECT_TRUE(Has(run.err, "the affinity fit of flow cell 2 is switched on but gave nothing: " +
                                 reason))
        << run.err;

    // The table keeps its rows, with no KD in them.
    CliRun plain = Cli(data.path() + sets);
    EXPECT_TRUE(Has(plain.out, "No constants from the affinity fit of flow cell 2: " + reason))
        << plain.out;
    EXPECT_FALSE(Has(plain.out, "M \u00B1")) << plain.out;
}
