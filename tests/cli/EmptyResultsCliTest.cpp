// A run whose switched-on stages and fits give nothing says so: the pages'
// warnings in the JSON and on standard error, the empty fits in the plain
// output, and, for scripts, a failing exit status with --fail-on-empty.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// A titled pair table: every curve on flow cell 0, one injection each.
std::string TitledRun() {
    std::string text = "time\tresp\ttime\tresp\ttime\tresp\n";
    for (int j = 0; j < 60; ++j) {
        for (int c = 0; c < 3; ++c) {
            const double r = j < 20 ? 0 : 10.0 * (c + 1) * (1 - std::exp(-0.1 * (j - 20)));
            text += (c ? "\t" : "") + std::to_string(j) + "\t" + std::to_string(r);
        }
        text += "\n";
    }
    return text;
}

const std::string kSets =
    " --set SchemeGrid[1]=1uM --set SchemeGrid[2]=2uM --set SchemeGrid[3]=4uM"
    " --set BoundCheck=1 --set StartBoundBox=40 --set StopBoundBox=55"
    " --set FitFcTab=1 --set FitCheck=1";

} // namespace

TEST(EmptyResults, AFitWithNothingToFitSaysWhichAndWhy) {
    TempFile data(TitledRun(), "titled.txt");
    TempFile json("", "r.json");
    CliRun run = Cli(data.path() + kSets + " --json " + json.path());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string report = ReadFile(json.path());
    EXPECT_NE(report.find("{\"page\":\"Fit\",\"flowCell\":1,\"text\":\"Amount bound not calculated. "
                          "See Bound page\"}"),
              std::string::npos)
        << report;
    EXPECT_NE(run.err.find("Warning (Fit, flow cell 1): Amount bound not calculated. See Bound page"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the Bound stage is switched on but gave nothing"), std::string::npos);
    EXPECT_NE(run.err.find("the affinity fit of flow cell 1 is switched on but gave nothing"),
              std::string::npos);

    CliRun plain = Cli(data.path() + kSets);
    EXPECT_NE(plain.out.find("No constants from the affinity fit of flow cell 1: Amount bound not "
                             "calculated. See Bound page"),
              std::string::npos)
        << plain.out;

    CliRun strict = Cli(data.path() + kSets + " --fail-on-empty");
    EXPECT_EQ(strict.status, 1);
}

TEST(EmptyResults, AFittedRunPassesFailOnEmptyWithNoWarnings) {
    const std::string demo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";
    TempFile json("", "r.json");
    CliRun run = Cli("--with-data " + demo + " --fail-on-empty --json " + json.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(json.path()).find("\"warnings\":[]"), std::string::npos);
    EXPECT_EQ(run.err.find("Warning ("), std::string::npos) << run.err;
    // Switching one off by name is no empty result: it was not asked for.
    CliRun off = Cli("--with-data " + demo + " --set OffFcTab=2 --set OffCheck=0 --fail-on-empty");
    EXPECT_EQ(off.status, 0) << off.err;
}
