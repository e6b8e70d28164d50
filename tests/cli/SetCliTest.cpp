// --set on the command line: the controls by their own names, applied after
// loading in the order given, and refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// CORVELLA_SOURCE_DIR must be defined when the tests are built; both demo inputs are read from the
// source tree.
const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";
const std::string kDemoText = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt";

// The "offrate" part of a JSON report, cut into its flow-cell objects.
std::string OffrateOf(const std::string& json, int flowCell) {
    // OffrateOf returns an empty string when there is no offrate section or no object for the flow
    // cell inside it. Otherwise it returns the text from that flow cell's opening brace up to the
    // next flow-cell object or the end of the section.
    const size_t section = json.find("\"offrate\":");
    if (section == std::string::npos) return {};
    // The trailing comma keeps flow cell 1 from matching the objects of flow cells 10 to 19.
    const std::string key = "{\"flowCell\":" + std::to_string(flowCell) + ",";
    const size_t at = json.find(key, section);
    // The kinetics come next and are listed by flow cell too.
    const size_t end = std::min(json.find("\"kinetics\":", section), json.find("\"warnings\":", section));
    // A match past end belongs to a later section such as the kinetics, so it counts as absent.
    if (at == std::string::npos || at > end) return {};
    const size_t next = json.find("{\"flowCell\":", at + key.size());
    return json.substr(at, (next < end ? next : end) - at);
}

} // namespace

TEST(SetCli, SetsActOnTheLoadedMethodInTheirOrder) {
    TempFile plain("", "a.json"), off("", "b.json");
    ASSERT_EQ(Cli("--with-data " + kDemo + " --json " + plain.path()).status, 0);
    // OffFcTab=2 comes first so that OffCheck=0 acts on flow cell 2; flow cells 3 and 4 must come
    // out byte for byte as in the plain run.
    CliRun run = Cli("--with-data " + kDemo + " --set OffFcTab=2 --set OffCheck=0 --json " + off.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string a = ReadFile(plain.path()), b = ReadFile(off.path());
    EXPECT_NE(OffrateOf(a, 2), "");
    EXPECT_EQ(OffrateOf(b, 2), "");
    for (int fc : {3, 4}) {
        EXPECT_NE(OffrateOf(a, fc), "");
        EXPECT_EQ(OffrateOf(a, fc), OffrateOf(b, fc)) << fc;
    }
    // The affinity constants are untouched by the off-rate switch.
    const size_t aff = a.find("\"affinity\":"), affEnd = a.find("\"offrate\":");
    // The affinity section is the text from its key up to the offrate key, cut the same way from
    // both reports.
    EXPECT_EQ(a.substr(aff, affEnd - aff), b.substr(b.find("\"affinity\":"), b.find("\"offrate\":") - b.find("\"affinity\":")));
}

TEST(SetCli, ABadSetIsAUsageErrorAndNothingIsWritten) {
    struct Case {
        std::string set, says;
    };
    // Each case pairs a --set argument with a piece of the expected error text.
    const Case cases[] = {
        {"ZeroCheck=2", "ZeroCheck takes 0 or 1"},
        {"NoSuchBox=1", "no control is named NoSuchBox"},
        {"RowUpDown=many", "RowUpDown takes an integer from 1 to 20"},
        {"SchemeGrid[9999]=1uM", "SchemeGrid takes an injection number"},
        {"RefNoneButton=0", "RefNoneButton is checked"},
        {"RefButton=1", "no control is named RefButton"},
        {"BlankMode=closest", "no control is named BlankMode"},
    };
    for (const Case& c : cases) {
        TempFile json("", "x.json"), method("", "m.cvl");
        // Both outputs are deleted first, so any content ReadFile finds afterwards could only come
        // from this run.
        std::remove(json.path().c_str());
        std::remove(method.path().c_str());
        CliRun run = Cli(kDemoText + " --set " + c.set + " --json " + json.path() +
                         " --save-method " + method.path());
        // Status 2 marks a usage error, and no file may have been written, which the reads below
        // check.
        EXPECT_EQ(run.status, 2) << c.set;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.set << ": " << run.err;
        EXPECT_EQ(ReadFile(json.path()), "") << c.set;
        EXPECT_EQ(ReadFile(method.path()), "") << c.set;
    }
}

TEST(SetCli, ADisabledControlIsRefusedUntilWhatEnablesItComesFirst) {
    // The injection end of the Ref page takes input only in Jump mode.
    CliRun refused = Cli(kDemoText + " --set Ref1Button=1 --set StopRefBox=120 --json -");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("StopRefBox is disabled"), std::string::npos) << refused.err;
    // The refusal comes before any JSON reaches standard output.
    EXPECT_EQ(refused.out, "");
    CliRun taken =
        Cli(kDemoText + " --set Ref1Button=1 --set JumpRefButton=1 --set StopRefBox=120 --list-settings");
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_NE(taken.out.find("\nStopRefBox=120\n"), std::string::npos);
    EXPECT_NE(taken.out.find("\nJumpRefButton=1\n"), std::string::npos);
    EXPECT_NE(taken.out.find("\nCurveRefButton=0\n"), std::string::npos);
}

TEST(SetCli, ListSettingsShowsTheLoadedStateAndHowGridCellsAreNamed) {
    // Listing lines begin after a newline, so each search needs the leading \n; grid lines are
    // comments giving index ranges, e.g. CompoundGrid[1..2,0..3].
    CliRun run = Cli("--with-data " + kDemo + " --list-settings");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"\nRef1Button=1\n", "\nRefNoneButton=0\n", "\nBoundCheck=1\n",
                             "\nBlankNoneButton=", "\nDMSOGroup=", "\n# SchemeGrid[1..",
                             "\n# MWGrid[1..", "\n# CompoundGrid[1..2,0..3]\n",
                             "\n# LigandGrid[1..4,0..2]\n", "\n# KmGrid[1..", "\n# OffrateGrid[1.."})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    // Without files: the defaults of a new workspace.
    CliRun defaults = Cli("--list-settings");
    ASSERT_EQ(defaults.status, 0);
    // These values are the defaults of a workspace with nothing loaded.
    EXPECT_NE(defaults.out.find("ScaleBox=100\n"), std::string::npos);
    EXPECT_NE(defaults.out.find("RefNoneButton=1\n"), std::string::npos);
}
