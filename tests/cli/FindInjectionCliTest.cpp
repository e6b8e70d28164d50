// "Find injection" from the command line: a command control that reads 0,
// waits for data, and on the demo run places the windows at the injection
// the simulator recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "data/Numbers.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;

namespace {

const std::string kExamples = std::string(CORVELLA_SOURCE_DIR) + "/examples/";

std::map<std::string, std::string> Settings(const std::string& listing) {
    std::map<std::string, std::string> m;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

double Number(const std::string& text) { return corvella::ParseNumber(text, -1e9); }

// The number after `"key":` from `at` on in a JSON text.
double After(const std::string& json, const std::string& key, size_t at) {
    const size_t k = json.find("\"" + key + "\":", at);
    return k == std::string::npos ? -1e9 : std::strtod(json.c_str() + k + key.size() + 3, nullptr);
}

// The mean injection start and end of each flow cell's curves in a truth file.
std::map<int, std::pair<double, double>> TruthInjections(const std::string& json) {
    std::map<int, std::pair<double, double>> sum;
    std::map<int, int> count;
    const size_t curves = json.find("\"curves\":[");
    const size_t spikes = json.find("\"spikes\":", curves); // they name curves too
    for (size_t at = json.find("{\"curve\":", curves); at < spikes;
         at = json.find("{\"curve\":", at + 1)) {
        const int fc = static_cast<int>(After(json, "flowCell", at));
        sum[fc].first += After(json, "injectionStart", at);
        sum[fc].second += After(json, "injectionEnd", at);
        ++count[fc];
    }
    for (auto& [fc, v] : sum) {
        v.first /= count[fc];
        v.second /= count[fc];
    }
    return sum;
}

} // namespace

TEST(FindInjectionCli, ReadsZeroAndWaitsForData) {
    CliRun list = Cli("--list-settings");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(Settings(list.out)["FindInjectionButton"], "0");
    CliRun run = Cli("--set FindInjectionButton=1 --list-settings");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("FindInjectionButton is disabled now: it waits for data to be loaded"),
              std::string::npos)
        << run.err;
}

TEST(FindInjectionCli, PlacesTheDemoRunsWindowsAtItsInjection) {
    const std::string data = kExamples + "demo-run.txt";
    CliRun before = Cli(data + " --list-settings");
    CliRun found = Cli(data + " --set FindInjectionButton=1 --list-settings");
    ASSERT_EQ(found.status, 0) << found.err;
    auto a = Settings(before.out), b = Settings(found.out);
    ASSERT_EQ(b["AlignCheck"], "0");
    EXPECT_EQ(b["FindInjectionButton"], "0");

    const auto truth = TruthInjections(ReadFile(kExamples + "demo-run.truth.json"));
    ASSERT_EQ(truth.size(), 4u);
    const double interval = 1;
    // The earliest start and the latest end over the sample flow cells:
    // without a reference chosen, every flow cell is one.
    ASSERT_EQ(b["RefNoneButton"], "1");
    double s = 1e9, e = -1e9;
    for (int fc = 1; fc <= 4; ++fc) {
        s = std::min(s, truth.at(fc).first);
        e = std::max(e, truth.at(fc).second);
    }
    EXPECT_NEAR(Number(b["StopZeroBox"]), s, 2 * interval);
    EXPECT_NEAR(Number(b["StartZeroBox"]), s - 20, 2 * interval);
    EXPECT_NEAR(Number(b["StartAlignBox"]), s - 10, 2 * interval);
    EXPECT_NEAR(Number(b["StopAlignBox"]), s + 10, 2 * interval);
    EXPECT_NEAR(Number(b["InjEndBox"]), e, 2 * interval);
    EXPECT_NEAR(Number(b["StopBoundBox"]), e - 2 * interval, 3 * interval);
    EXPECT_NEAR(Number(b["StartBoundBox"]), e - 0.1 * (e - s), 3 * interval);
    // The Offrate page shows its tab's flow cell: that cell's injection.
    const int tab = std::atoi(b["OffFcTab"].c_str());
    ASSERT_TRUE(truth.count(tab));
    EXPECT_NEAR(Number(b["InjStartBox"]), truth.at(tab).first, 2 * interval);
    EXPECT_NEAR(Number(b["StartOffBox"]), truth.at(tab).second, 2 * interval);
    // Nothing else moved.
    for (const auto& [name, value] : a)
        if (name.find("Box") == std::string::npos || name == "RowCountBox" || name == "ScaleBox")
            EXPECT_EQ(b[name], value) << name;
}
