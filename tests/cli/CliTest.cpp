/*
 * Runs the built command-line program on small tab-separated tables in temporary files and checks
 * its exit status, what it writes to standard error, and the JSON report that "--json -" sends to
 * standard output. The report is matched as raw text, so each expected fragment must match the
 * writer's key order and spacing exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// Three column pairs, but the middle row fills only two of them, so the Fc=1 curve titled 9 gets 2
// points and the others get 3. The report numbers the titles' injections 3 and 9 as 1 and 2.
const char* kRun = "x Fc=1 - 3_X\tx Fc=1 - 3_Y\tx Fc=2 - 3_X\tx Fc=2 - 3_Y\tx Fc=1 - 9_X\tx Fc=1 - 9_Y\n"
                   "0\t1.25\t0\t2\t0\t3\n"
                   "0.5\t1.5:4\t0.5\t2.5\n"
                   "1\t1.75\t1\t3\t1\t3.5\n";

} // namespace

TEST(Cli, JsonReportDescribesFilesCurvesAndMessages) {
    TempFile good(kRun, "good.txt");
    TempFile bad("a\tb\tc\n1\t2\n", "bad.txt");
    CliRun r = Cli(bad.path() + " " + good.path() + " --json -");
    // Status 1 means some file failed to load, even when another loaded.
    EXPECT_EQ(r.status, 1); // one file did not load
    EXPECT_NE(r.err.find("File Read Error: Unreadable format"), std::string::npos) << r.err;
    const std::string& j = r.out;
    EXPECT_NE(j.find("\"path\":\"" + bad.path() + "\",\"loaded\":false,\"format\":\"titled pair table\""),
              std::string::npos) << j;
    EXPECT_NE(j.find("\"loaded\":true,\"format\":\"flow-cell pair table\""), std::string::npos);
    EXPECT_NE(j.find("\"dataFile\":\"" + good.path() + "\""), std::string::npos);
    EXPECT_NE(j.find("{\"flowCell\":2,\"injection\":1,\"points\":3,\"firstTime\":0,\"lastTime\":1,"
                     "\"fileConcentration\":0}"), std::string::npos) << j;
    EXPECT_NE(j.find("{\"flowCell\":1,\"injection\":2,\"points\":2,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"messages\":[{\"caption\":\"File Read Error\",\"text\":\"Unreadable format\"}]"),
              std::string::npos) << j;
}

TEST(Cli, StageDumpReadsBackAsTheSameCurves) {
    TempFile good(kRun, "good.txt");
    TempFile dump("", "dump.txt");
    CliRun first = Cli(good.path() + " --dump-stage 0 " + dump.path() + " --json -");
    ASSERT_EQ(first.status, 0) << first.err;
    std::string table = ReadFile(dump.path());
    EXPECT_NE(table.find("a Fc=2 - 1_X\t"), std::string::npos) << table;
    EXPECT_NE(table.find("0.500\t1.500:4"), std::string::npos) << table;
    CliRun second = Cli(dump.path() + " --json -");
    ASSERT_EQ(second.status, 0) << second.err;
    // The dump's own path comes before "curves" in the report, so only the text from there on is
    // compared.
    auto curves = [](const std::string& j) { return j.substr(j.find("\"curves\"")); };
    // Same curves; only the file names differ.
    EXPECT_EQ(curves(first.out), curves(second.out));
}

// Each usage error gives status 2: no arguments, a stage number the program refuses, an unknown
// option, and a setting name it does not know.
TEST(Cli, UsageErrors) {
    EXPECT_EQ(Cli("").status, 2);
    EXPECT_EQ(Cli("--dump-stage 13 x y").status, 2);
    EXPECT_EQ(Cli("--bogus").status, 2);
    EXPECT_EQ(Cli("--set NoSuch=1 x").status, 2);
    CliRun help = Cli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--dump-stage"), std::string::npos);
}
