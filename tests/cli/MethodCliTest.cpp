/*
 * Tests for saving a method with --save-method, with its data written in (--save-data) or only
 * named, for loading it back alone through --with-data, and for the messages and exit statuses
 * when the save or the load fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CliRunner.h"

using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// Returns the exit status; when asked, it hands back standard output followed by standard error in
// one string, so a message can be found wherever the program wrote it.
int RunCli(const std::string& args, std::string* out = nullptr) {
    corvella::test::CliRun run = corvella::test::Cli(args);
    if (out) *out = run.out + run.err;
    return run.status;
}

// Two curves, flow cells 1 and 2, two points each; the ":4" after 1.5 must come through a save
// with --save-data, which writes the numbers with three decimals.
const char* kRun = "x Fc=1 - 3_X\tx Fc=1 - 3_Y\tx Fc=2 - 3_X\tx Fc=2 - 3_Y\n"
                   "0\t1.25\t0\t2\n"
                   "0.5\t1.5:4\t0.5\t2.5\n";

} // namespace

TEST(CliMethod, SavesAndReloadsTheMethodWithItsData) {
    TempFile data(kRun, "run.txt");
    TempFile method("", "run.cvl");
    std::string log;
    ASSERT_EQ(RunCli(data.path() + " --set ZeroCheck=1 --set StartZeroBox=0.2 --save-method " +
                         method.path() + " --save-data", &log), 0) << log;
    const std::string text = ReadFile(method.path());
    // rfind at position 0 is a prefix test: the file opens with this header and CRLF line endings.
    EXPECT_EQ(text.rfind("Corvella 1.10 Method File\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Zero: 0.2\t"), std::string::npos) << text;
    EXPECT_NE(text.find("Input data:\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0.500\t1.500:4"), std::string::npos) << text;

    // Loading it alone with its data gives the run back.
    std::string json;
    ASSERT_EQ(RunCli("--with-data " + method.path() + " --json -", &json), 0) << json;
    EXPECT_NE(json.find("\"curves\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"flowCell\":2,\"injection\":1,\"points\":2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"dataFile\":\"" + data.path()), std::string::npos) << json;

    // Without --save-data the file only names the data.
    ASSERT_EQ(RunCli(data.path() + " --save-method " + method.path()), 0);
    EXPECT_NE(ReadFile(method.path()).find("Data file: " + data.path() + "\r\n"), std::string::npos);
}

TEST(CliMethod, FailuresAreReported) {
    TempFile data(kRun, "run.txt");
    std::string log;
    // A folder that does not exist is a failed save (status 1), unlike the missing file name
    // below, which is a usage error (status 2).
    EXPECT_EQ(RunCli(data.path() + " --save-method " + data.dir() + "/no/such/dir/m.cvl", &log), 1);
    EXPECT_NE(log.find("Save Error: Failed to open file"), std::string::npos) << log;
    EXPECT_EQ(RunCli(data.path() + " --save-method"), 2);
    // A method naming a missing data file: the question is answered No,
    // and the data asked for did not load.
    TempFile method("Corvella 1.10 Method File\n\n\nData file: /no/such/run.txt\nMultiply: 3\n", "m.cvl");
    EXPECT_EQ(RunCli("--with-data " + method.path(), &log), 1);
    EXPECT_NE(log.find("Load Method"), std::string::npos) << log;
}
