/*
 * Tests how the result groups follow the view mode, as shown in the JSON "groups" array, and how
 * --export writes one chosen group in the clamp or biosensor layout, with the requests it refuses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// Flow cell 1 twice (injections 1 and 2), flow cell 2 once; one point of the
// first curve hidden.
const char* kRun =
    "x Fc=1 - 3_X\tx Fc=1 - 3_Y\tx Fc=2 - 3_X\tx Fc=2 - 3_Y\tx Fc=1 - 9_X\tx Fc=1 - 9_Y\n"
    "0\t1.25\t0\t2\t0\t3\n"
    "0.5\t1.5:4\t0.5\t2.5\n"
    "1\t1.75\t1\t3\t1\t3.5\n";

} // namespace

// By default there is one group per flow cell, numbered in order; flow cell 1 has two curves, from
// its two injections.
TEST(CliResult, GroupsFollowTheViewMode) {
    TempFile run(kRun, "run.txt");
    CliRun r = Cli(run.path() + " --json -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.out.find("\"groups\":[{\"title\":\"1 - Flow cell 1\",\"kind\":\"time\",\"curves\":2},"
                   "{\"title\":\"2 - Flow cell 2\",\"kind\":\"time\",\"curves\":1}]"),
        std::string::npos)
        << r.out;

    // --view none puts all three curves in one group with an empty title.
    r = Cli("--view none " + run.path() + " --json -");
    EXPECT_NE(r.out.find("\"groups\":[{\"title\":\"\",\"kind\":\"time\",\"curves\":3}]"),
              std::string::npos)
        << r.out;

    // --no-time leaves no groups at all.
    r = Cli("--no-time " + run.path() + " --json -");
    EXPECT_NE(r.out.find("\"groups\":[]"), std::string::npos) << r.out;
}

TEST(CliResult, ExportWritesTheChosenGroup) {
    TempFile run(kRun, "run.txt");
    TempFile out("", "export.txt");
    // Group 2 is flow cell 2 alone; the biosensor layout gives it its own curve title, and values
    // are written with two decimals.
    CliRun r = Cli(run.path() + " --group 2 --layout biosensor --export " + out.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(out.path());
    EXPECT_NE(text.find("a Fc=2 - 1_X\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("Fc=1"), std::string::npos) << text;
    EXPECT_NE(text.find("\n0.50\t2.50\n"), std::string::npos) << text;

    // The first curve's hidden point is not exported. The file is there now:
    // replacing it takes --force.
    r = Cli(run.path() + " --view none --layout clamp --force --export " + out.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(out.path()).find("\n1.00\t1.75\t0.50\t2.50\t1.00\t3.50\n"),
              std::string::npos)
        << ReadFile(out.path());
}

TEST(CliResult, BadRequestsAreRefused) {
    TempFile run(kRun, "run.txt");
    TempFile out("", "export.txt");
    // Unknown view, group 0 and unknown layout are usage errors (status 2); a group past the last,
    // or the binding layout for an export, fail the run (status 1).
    EXPECT_EQ(Cli(run.path() + " --view sideways").status, 2);
    EXPECT_EQ(Cli(run.path() + " --group 0 --export " + out.path()).status, 2);
    EXPECT_EQ(Cli(run.path() + " --layout pdf --export " + out.path()).status, 2);
    CliRun r = Cli(run.path() + " --group 3 --export " + out.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("there is no result group 3"), std::string::npos) << r.err;
    r = Cli(run.path() + " --layout binding --export " + out.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("use --layout clamp or biosensor"), std::string::npos) << r.err;
}
