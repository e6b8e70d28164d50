// The command line on the demo run: what it prints after a sequence of
// --set options is what the method it saved with its data gives when opened
// again, and switching a stage on and off gives back what it gave before.
#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"
#include "JsonCompare.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::JsonDifference;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

// The constants and warnings of a run's JSON.
std::string Constants(const std::string& args, CliRun* runOut = nullptr) {
    TempFile out("", "out.json");
    const CliRun run = Cli(args + " --json " + out.path());
    EXPECT_EQ(run.status, 0) << args << "\n" << run.err;
    if (runOut) *runOut = run;
    const std::string json = ReadFile(out.path());
    const size_t a = json.find("\"affinity\"");
    const size_t m = json.find("\"messages\"");
    EXPECT_NE(a, std::string::npos) << json;
    return a == std::string::npos ? std::string() : json.substr(a, m - a);
}

// Runs `sets` on the demo, saves the method with its data and opens it again:
// the constants must agree.
void ExpectSavedMethodAgrees(const std::string& sets) {
    TempFile saved("", "saved.cvl");
    const std::string shown =
        Constants("--with-data " + kDemo + " " + sets + " --save-method " + saved.path() + " --save-data");
    const std::string reopened = Constants("--with-data " + saved.path());
    EXPECT_EQ(JsonDifference(shown, reopened), "") << sets;
}

std::string Setting(const std::string& listing, const std::string& name) {
    const size_t at = listing.find("\n" + name + "=");
    if (at == std::string::npos) return "?";
    const size_t from = at + name.size() + 2;
    return listing.substr(from, listing.find('\n', from) - from);
}

} // namespace

// Typed Zero times take effect: the run follows them, and so does the
// method saved with them.
TEST(ShownIsFittedCli, TypedZeroTimesAreApplied) {
    const std::string plain = Constants("--with-data " + kDemo);
    const std::string zeroed = Constants("--with-data " + kDemo + " --set StartZeroBox=200 --set StopZeroBox=290");
    EXPECT_NE(JsonDifference(plain, zeroed), "") << "the typed Zero window changed nothing";
    ExpectSavedMethodAgrees("--set StartZeroBox=200 --set StopZeroBox=290");
}

// Switching Crop on and off gives back the user's Align and Dmso windows
// and the constants they gave.
TEST(ShownIsFittedCli, SwitchingAStageOnAndOffKeepsTheUsersWindows) {
    const CliRun listing = Cli("--with-data " + kDemo +
                               " --set CropCheck=1 --set CropCheck=0 --list-settings");
    ASSERT_EQ(listing.status, 0) << listing.err;
    const std::string out = "\n" + listing.out;
    EXPECT_EQ(Setting(out, "StartAlignBox"), "50");
    EXPECT_EQ(Setting(out, "StopAlignBox"), "70");
    EXPECT_EQ(Setting(out, "StartDMSOBox"), "90");
    EXPECT_EQ(Setting(out, "StopDMSOBox"), "115");
    EXPECT_EQ(Setting(out, "InjEndBox"), "120");
    const std::string plain = Constants("--with-data " + kDemo);
    const std::string again = Constants("--with-data " + kDemo + " --set CropCheck=1 --set CropCheck=0");
    EXPECT_EQ(JsonDifference(plain, again), "");
}

// A Crop that leaves the user's Align window outside the curves: the stage
// uses a corrected window and says so, and the boxes keep the user's. (A
// Crop from 60 s moves the window so far that the two-site fit of flow
// cell 3 fails and switches itself off; the method then saves it off, and
// only the page's note of why is not saved.)
TEST(ShownIsFittedCli, AWindowOutsideTheCurvesIsCorrectedAndSaid) {
    CliRun run;
    TempFile out("", "out.json");
    run = Cli("--with-data " + kDemo + " --set StartCropBox=55 --set StopCropBox=200 --set CropCheck=1" +
              " --list-settings");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Setting("\n" + run.out, "StartAlignBox"), "50");
    run = Cli("--with-data " + kDemo + " --set StartCropBox=55 --set StopCropBox=200 --set CropCheck=1" +
              " --json " + out.path());
    EXPECT_NE(ReadFile(out.path()).find("The Align window 50 to 70 lies outside"), std::string::npos)
        << ReadFile(out.path());
    ExpectSavedMethodAgrees("--set StartCropBox=55 --set StopCropBox=200 --set CropCheck=1");
}

// A scheme edit followed by a run that starts above the stages reading the
// scheme still reaches the fit.
TEST(ShownIsFittedCli, ALaterRunKeepsAPendingSchemeChange) {
    const std::string plain = Constants("--with-data " + kDemo);
    const std::string changed = Constants("--with-data " + kDemo + " --set SchemeGrid[21]=2uM --set FitCheck=1");
    EXPECT_NE(JsonDifference(plain, changed), "");
    ExpectSavedMethodAgrees("--set SchemeGrid[21]=2uM --set FitCheck=1");
}

// The "Set injection time" group follows Align however it was switched on.
TEST(ShownIsFittedCli, AlignFromAMethodEnablesTheInjectionTime) {
    const CliRun run = Cli("--with-data " + kDemo + " --set InjTimeBox=61 --list-settings");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Setting("\n" + run.out, "InjTimeBox"), "61");
}

// The injection end of a kinetic fit without the off-rate fit re-runs the
// fit and is saved on the "Kinetics:" line.
TEST(ShownIsFittedCli, TheKineticFitsInjectionEndIsAppliedAndSaved) {
    const std::string base = "--set OffFcTab=2 --set OffCheck=0 --set KinCheck=1";
    const std::string before = Constants("--with-data " + kDemo + " " + base);
    const std::string after = Constants("--with-data " + kDemo + " " + base + " --set StartOffBox=100");
    EXPECT_NE(JsonDifference(before, after), "");
    TempFile saved("", "kin.cvl");
    Constants("--with-data " + kDemo + " " + base + " --set StartOffBox=100 --save-method " + saved.path());
    const std::string text = ReadFile(saved.path());
    EXPECT_NE(text.find("Kinetics: 2 0.000 end=100.000"), std::string::npos) << text;
    EXPECT_EQ(text.find("Offrate: 2"), std::string::npos);
    ExpectSavedMethodAgrees(base + " --set StartOffBox=100");
}
