// Folders of sensor files on the command line: --columns where a plate has
// more than four columns, and a damaged file failing the run unless allowed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CliRunner.h"
#include "simulate/Simulator.h"

using corvella::test::Cli;
using corvella::test::CliRun;
namespace fs = std::filesystem;

namespace {

// Folder writes one simulated sensor result file per plate position into a temporary folder, then
// copies columns 1 and 2 to columns 5 and 6, so the plate spans six columns and 8 rows.
struct Folder {
    fs::path dir;
    Folder() {
        using namespace corvella::sim;
        // The process id keeps concurrently running test processes apart, and remove_all clears
        // whatever an earlier run left under the same name.
        dir = fs::temp_directory_path() / ("corvella-sensorcli-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        RunSpec s = DemoSpec();
        // Empty positions, standard sets and periodic blanks are switched off and only one analyte
        // is kept, so the layout holds exactly the rows the step count gives.
        s.emptyPositions = 0;
        s.standardSets = 0;
        s.blankEvery = 0;
        s.analytes.resize(1);
        s.analytes[0].steps = 6; // a blank, six samples, a blank: rows A-H
        std::string error;
        EXPECT_TRUE(WriteLayout(Simulate(s), Layout::SensorResults, dir.string(), &error)) << error;
        // Columns 5 and 6 beside the four flow cells.
        for (char row = 'A'; row <= 'H'; ++row)
            for (int c : {1, 2})
                fs::copy_file(dir / (row + std::to_string(c) + "Results.txt"),
                              dir / (row + std::to_string(c + 4) + "Results.txt"));
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string File(const char* name) const { return (dir / name).string(); }
};

} // namespace

TEST(CliSensorFolders, ColumnsChooseTheFlowCells) {
    Folder f;
    // Without --columns a six-column plate is refused with status 1, yet the JSON is still
    // written, reporting loaded as false.
    CliRun refused = Cli(f.File("A1Results.txt") + " --json -");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("The sensors lie in 6 columns (1, 2, 3, 4, 5, 6)"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.out.find("\"loaded\":false"), std::string::npos) << refused.out;
    // A refusal is among the run's warnings too, on the Data page.
    EXPECT_NE(refused.out.find("{\"page\":\"Data\",\"flowCell\":null,\"text\":\"The sensors lie in 6 columns"),
              std::string::npos)
        << refused.out;

    // Any file of the folder names the whole folder, here C5. Three chosen columns give flow cells
    // 1 to 3, so nothing may be reported for flow cell 4.
    CliRun chosen = Cli("--columns 6,2,5 " + f.File("C5Results.txt") + " --json -");
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("\"format\":\"sensor results folder\""), std::string::npos);
    // 8 rows of three columns, flow cells 1-3.
    size_t curves = 0;
    // Advancing at past each hit makes the next search start after it, so each curve is counted
    // once; 8 rows give 8 curves for flow cell 3.
    for (size_t at = 0; (at = chosen.out.find("\"flowCell\":3,\"injection\"", at)) != std::string::npos; ++at)
        ++curves;
    EXPECT_EQ(curves, 8u) << chosen.out;
    EXPECT_EQ(chosen.out.find("\"flowCell\":4,\"injection\""), std::string::npos);

    // Five columns, 0, 13 and a non-number are each usage errors with status 2, unlike the run
    // failure (status 1) of a valid but empty column below.
    for (const char* bad : {"1,2,3,4,5", "0", "13", "x"}) {
        CliRun r = Cli(std::string("--columns ") + bad + " " + f.File("A1Results.txt"));
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--columns needs one to four plate columns"), std::string::npos) << r.err;
    }
    CliRun absent = Cli("--columns 1,7 " + f.File("A1Results.txt"));
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("Column 7 holds no sensor"), std::string::npos) << absent.err;
    EXPECT_NE(Cli("--help").out.find("--columns LIST"), std::string::npos);
}

TEST(CliSensorFolders, ADamagedFileFailsTheRunUnlessAllowed) {
    Folder f;
    {
        // The truncated file ends with a time but no response, which is its fifth line.
        std::ofstream cut(f.dir / "D2Results.txt", std::ios::trunc);
        cut << "Conc1\t1E-06\t\r\nStart1\t60\t\r\nTime1\tData1\tFit1\t\r\n0\t1.5\t0\t\r\n1\t";
    }
    CliRun r = Cli("--columns 1,2,3,4 " + f.File("A1Results.txt") + " --json -");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("D2Results.txt: line 5 holds no time and response"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("{\"page\":\"Data\",\"flowCell\":null,\"text\":\"D2Results.txt: line 5"),
              std::string::npos)
        << r.out;
    // 48 is every file in the folder, 8 rows by 6 columns, even though only four columns were
    // chosen.
    EXPECT_NE(r.out.find("1 of 48 files could not be read: they are damaged"), std::string::npos);
    EXPECT_NE(r.out.find("\"loaded\":true"), std::string::npos);

    // --allow-damaged keeps the same damaged file but turns the exit status to 0.
    CliRun allowed = Cli("--allow-damaged --columns 1,2,3,4 " + f.File("A1Results.txt") + " --json -");
    EXPECT_EQ(allowed.status, 0) << allowed.err;
}
