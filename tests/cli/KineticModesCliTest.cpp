// The kinetic model and parameter modes on the command line: --set per flow
// cell of OffFcTab, --list-settings and the saved method.
#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

} // namespace

TEST(KineticModesCli, SetActsOnTheFlowCellOfTheTabAndListSettingsShowsIt) {
    const std::string sets = " --set OffFcTab=3 --set KinModelGroup=4 --set KinLocalCheck=1"
                             " --set KinBulkGroup=2 --set KinOffsetCheck=0 --set KinDriftCheck=1";
    CliRun list = Cli("--with-data " + kDemo + sets + " --list-settings");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\nKinModelGroup=4\nKinLocalCheck=1\nKinBulkGroup=2\n"
                            "KinOffsetCheck=0\nKinDriftCheck=1\n"),
              std::string::npos)
        << list.out;
    // Flow cell 2, not set, shows the defaults.
    CliRun other = Cli("--with-data " + kDemo + sets + " --set OffFcTab=2 --list-settings");
    EXPECT_NE(other.out.find("\nKinModelGroup=0\nKinLocalCheck=0\nKinBulkGroup=0\n"
                             "KinOffsetCheck=1\nKinDriftCheck=0\n"),
              std::string::npos)
        << other.out;

    // The saved method (lines end in CR LF) carries them on flow cell 3's line only.
    TempFile method("", "modes.cvl");
    CliRun save = Cli("--with-data " + kDemo + sets + " --save-method " + method.path() + " --force");
    ASSERT_EQ(save.status, 0) << save.err;
    const std::string text = ReadFile(method.path());
    EXPECT_NE(text.find("Kinetics: 3 0.000 end=120.000 model=4 local=1 bulk=2 offset=0 drift=1\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Kinetics: 2 0.000 end=120.000 model=0 local=0 bulk=0 offset=1 drift=0\r\n"),
              std::string::npos)
        << text;
    CliRun back = Cli("--with-data " + method.path() + " --set OffFcTab=3 --list-settings");
    EXPECT_NE(back.out.find("\nKinModelGroup=4\nKinLocalCheck=1\nKinBulkGroup=2\n"
                            "KinOffsetCheck=0\nKinDriftCheck=1\n"),
              std::string::npos)
        << back.out;
}
