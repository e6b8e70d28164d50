/*
 * Drives LoadFile and LoadCommand against temporary files and checks what each leaves in a
 * Workspace: recorded messages, the loaded flag, captions, time boxes filled from the data, recent
 * lists, and settings that are reset or kept. Each test builds a fresh Fixture so no state carries
 * over. Most tests share kTwoCycles, a flow-cell pair table. Several reuse a table whose header
 * has three columns but whose row has two, which is always refused.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestFiles.h"
#include "data/RecentLists.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

struct Fixture {
    Workspace ws;
    RecordingMessages messages;
    Fixture() {
        // Both pointers lead to one recorder, so messages from reading the data and from setting
        // up the workspace land in a single list, in the order they were raised.
        ws.messages = &messages;
        ws.data.messages = &messages;
    }
    // Joins caption and text with ": " so a whole run of expected messages can be compared in one
    // EXPECT_EQ.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& e : messages.entries) t.push_back(e.caption + ": " + e.text);
        return t;
    }
};

// Two flow cells times two injections, each curve an X/Y column pair. Every curve has times 0,
// 100, 200 and 400, so its smallest step is 100 (steps 100, 100, 200), which AfterLoadSetUp
// expects.
const char* kTwoCycles = "x Fc=1 - 1_X\tx Fc=1 - 1_Y\tx Fc=2 - 1_X\tx Fc=2 - 1_Y\t"
                         "x Fc=1 - 2_X\tx Fc=1 - 2_Y\tx Fc=2 - 2_X\tx Fc=2 - 2_Y\n"
                         "0\t1\t0\t1\t0\t1\t0\t1\n"
                         "100\t2\t100\t2\t100\t2\t100\t2\n"
                         "200\t3\t200\t3\t200\t3\t200\t3\n"
                         "400\t4\t400\t4\t400\t4\t400\t4\n";

} // namespace

// Five refusals give five messages in call order. Only the missing path, the device and the folder
// add the path and a reason; the leading line feed and the empty file give the bare text.
TEST(LoadFile, FirstLineFaults) {
    Fixture f;
    EXPECT_FALSE(LoadFile(f.ws, "/nonexistent/file.txt", true));
    TempFile leadingLineFeed("\n0\t1\n2\t3\n");
    EXPECT_FALSE(LoadFile(f.ws, leadingLineFeed.path(), true));
    TempFile empty("");
    EXPECT_FALSE(LoadFile(f.ws, empty.path(), true));
    // A device would feed bytes for ever; a folder has no bytes to read.
    EXPECT_FALSE(LoadFile(f.ws, "/dev/zero", true));
    EXPECT_FALSE(LoadFile(f.ws, empty.dir(), true));
    // What could not be opened, or is no file, is named with the reason.
    EXPECT_EQ(f.Texts(),
              (std::vector<std::string>{
                  "File Read Error: Unable to open file\n/nonexistent/file.txt\nNo such file or directory",
                  "File Read Error: Unable to read file", "File Read Error: Unable to read file",
                  "File Read Error: Unable to read file\n/dev/zero\nIt is a device, not a file",
                  "File Read Error: Unable to read file\n" + empty.dir() + "\nIt is a folder, not a file"}));
    // Only the first entry's icon is checked.
    EXPECT_EQ(f.messages.entries[0].icon, MessageIcon::Exclamation);
    // No refused load sets loaded.
    EXPECT_FALSE(f.ws.loaded);
}

TEST(LoadFile, SilentWhenAskedAndRecentListsFollowEveryReadableFile) {
    Fixture f;
    RecentLists recent;
    f.ws.recent = &recent;
    TempFile bad("a\tb\tc\n1\t2\n");
    TempFile good(kTwoCycles, "run.txt");
    // Passing false as the third argument keeps the refusal silent, so the list stays empty.
    EXPECT_FALSE(LoadFile(f.ws, bad.path(), false));
    EXPECT_TRUE(f.messages.entries.empty());
    EXPECT_TRUE(LoadFile(f.ws, good.path(), false));
    // The refused but readable file is listed too, so two files appear, newest first.
    ASSERT_EQ(recent.files.size(), 2u);
    EXPECT_EQ(recent.files[0], good.path());
    // Folders are kept with a trailing slash.
    EXPECT_EQ(recent.folders[0], good.dir() + "/");
}

TEST(LoadFile, AfterLoadSetUp) {
    Fixture f;
    TempFile good(kTwoCycles, "my.run.txt");
    DataFormat format;
    ASSERT_TRUE(LoadFile(f.ws, good.path(), true, &format)) << f.Texts().size();
    EXPECT_EQ(format, DataFormat::FlowCellPairTable);
    EXPECT_TRUE(f.ws.loaded);
    EXPECT_EQ(f.ws.dataFileName, good.path());
    // Only the last extension is dropped: "my.run.txt" gives "my.run".
    EXPECT_EQ(f.ws.windowCaption, "Corvella - my.run");
    EXPECT_EQ(f.ws.tabCaptions[PageData], "DATA");
    const Settings& s = f.ws.settings;
    // Raw times 0..400: start boxes at 100, stop boxes at 200, Dmso end at 300.
    EXPECT_EQ(s.StartZeroBox, "100.0");
    EXPECT_EQ(s.StartBoundBox, "100.0");
    EXPECT_EQ(s.StartOffBox, "100.0");
    EXPECT_EQ(s.StopCropBox, "200.0");
    EXPECT_EQ(s.StopDMSOBox, "200.0");
    EXPECT_EQ(s.InjEndBox, "300.0");
    EXPECT_EQ(f.ws.data.raw.minTimeStep[0], 100);
    EXPECT_TRUE(s.DespikeEnabled);
    EXPECT_TRUE(s.ShowPointsEnabled);

    // A second load keeps boxes that hold text.
    f.ws.settings.StartZeroBox = "42";
    // This table's times run 0 to 800, so any box refilled from it would differ from the first
    // load's.
    TempFile other("t\tr\n0\t1\n800\t2\n");
    ASSERT_TRUE(LoadFile(f.ws, other.path(), true));
    EXPECT_EQ(s.StartZeroBox, "42");
    // StartCropBox still shows the first load's value, because it already held text.
    EXPECT_EQ(s.StartCropBox, "100.0");
}

TEST(LoadFile, ClearMethodResetsSettingsFirst) {
    Fixture f;
    TempFile good(kTwoCycles);
    f.ws.settings.ZeroCheck = true;
    f.ws.settings.StartZeroBox = "5";
    f.ws.settings.ScaleBox = "7";
    ASSERT_TRUE(LoadFile(f.ws, good.path(), true));
    // With clearMethod off, the user's check and box survive the load.
    EXPECT_TRUE(f.ws.settings.ZeroCheck);
    EXPECT_EQ(f.ws.settings.StartZeroBox, "5");
    // With clearMethod on, settings are reset before the set-up. ZeroCheck goes off, StartZeroBox
    // is refilled from the data, and ScaleBox returns to 100.
    f.ws.loadOptions.clearMethod = true;
    ASSERT_TRUE(LoadFile(f.ws, good.path(), true));
    EXPECT_FALSE(f.ws.settings.ZeroCheck);
    EXPECT_EQ(f.ws.settings.StartZeroBox, "100.0");
    EXPECT_EQ(f.ws.settings.ScaleBox, "100");
}

TEST(LoadFile, FileConcentrationsLandInTheScheme) {
    Fixture f;
    // Twelve injections; injection 12 carries 2.5e-6 and lands in column 2, row 2.
    std::string text = "Version 3\nl2\nl3\nX";
    std::string labels;
    for (int k = 0; k < 23; ++k) text += "\tA";
    // One "s <conc>" token per injection; only the twelfth is non-zero.
    for (int k = 0; k < 12; ++k) labels += "s " + std::string(k == 11 ? "2.5e-6" : "0") + " ";
    text += "\n" + labels + "\n";
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k < 12; ++k) text += (k ? "\t" : "") + std::to_string(row) + "\t1";
        text += "\n";
    }
    TempFile file(text);
    ASSERT_TRUE(LoadFile(f.ws, file.path(), true)) << f.Texts().size();
    // The scheme cell shows the concentration with two decimals in exponent form.
    EXPECT_EQ(f.ws.settings.SchemeGrid.Cell(2, 2), "2.50e-6");
    EXPECT_DOUBLE_EQ(f.ws.ConcentrationOf(12), 2.5e-6);
    // Positions past the last injection are void.
    EXPECT_EQ(f.ws.settings.SchemeGrid.Cell(2, 3), "---");
    // An injection past the last one yields -2.
    EXPECT_EQ(f.ws.ConcentrationOf(13), -2);
}

TEST(LoadFile, MethodFilesResetFirstAndApplyTheirSettings) {
    Fixture f;
    f.ws.settings.CropCheck = true;
    f.ws.settings.StockConcBox = "5mM";
    TempFile method("Corvella 1.10 Method File\r\n10:00:00  08/12/2026\r\n\r\nRows: 3\r\n"
                    "Zero: 1.5\t9\r\n\r\n");
    DataFormat format = DataFormat::Unknown;
    EXPECT_TRUE(LoadFile(f.ws, method.path(), true, &format));
    EXPECT_EQ(format, DataFormat::MethodFile);
    EXPECT_TRUE(f.messages.entries.empty());
    // The reset before the file's lines clears CropCheck and StockConcBox, which the file never
    // names.
    EXPECT_FALSE(f.ws.settings.CropCheck);
    EXPECT_EQ(f.ws.settings.StockConcBox, "");
    EXPECT_EQ(f.ws.settings.RowUpDown, 3);
    // The Zero line turns ZeroCheck on, and its second value fills StopZeroBox.
    EXPECT_TRUE(f.ws.settings.ZeroCheck);
    EXPECT_EQ(f.ws.settings.StopZeroBox, "9");
}

// Damaged copies of valid files of every layout must load or fail with a
// message, never crash, hang or read outside the file.
TEST(LoadFile, SurvivesDamagedFiles) {
    const std::vector<std::string> seeds = {
        kTwoCycles,
        "time\tresp\ttime\tresp\r\n0\t1\t0\t2\r\n1\t3\t1\t4:2\r\n",
        "0\t5\n1\t6\n2\t7:1\n",
        "Version 3\nl2\nl3\nX\tA\tB\tC\tD\ns1 1e-6 s2 2e-6\n0\t1\t0\t2\n1\t3\t1\t4\n",
        "Vers 3.4 Data\nConc\t1e-6\t2e-6\nFlow\t30\nStar\t1\t2\nTime\tA\tTime\tB\n0\t1\t0\t2\n1\t3\t1\t4\n",
        "Vers 3.47\nConc\t1\nTime\tA\tB\tC\tTime\tA\tB\tC\n0\t1\t2\t3\t0\t4\t5\t6\n1\t1\t2\t3\t1\t4\t5\t6\n",
    };
    // The fixed seed makes the 3000 mutated files the same on every run, so a failure repeats.
    std::mt19937 rng(20261208);
    TempFile file("");
    int loaded = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = corvella::test::Mutate(seeds[round % seeds.size()], rng);
        { std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << bytes; }
        // A fresh Fixture each round keeps one round's state and messages out of the next.
        Fixture f;
        bool ok = LoadFile(f.ws, file.path(), true);
        if (ok) {
            ++loaded;
            EXPECT_TRUE(f.ws.data.HasStage(0));
            const CurveSet* raw = f.ws.data.Stage(0);
            // Points within Capacity means no row was stored past the curve's allocated length.
            for (int c = 0; c < raw->Count(); ++c) ASSERT_LE(raw->Points(c), raw->Capacity());
        } else {
            ++refused;
            EXPECT_FALSE(f.messages.entries.empty()) << "a refused file must say why";
        }
    }
    // Both counts must pass 100, so the mutations exercise both the load path and the refusal
    // path.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

TEST(LoadCommandTest, AFailedLoadKeepsTheLabelsAndTheSelectorOfTheRunItKeeps) {
    Fixture f;
    TempFile good(kTwoCycles, "run.txt");
    ASSERT_TRUE(LoadCommand(f.ws, good.path()));
    // The run in use is shown with spot labels and one spot selected.
    f.ws.spotMode = true;
    f.ws.ApplyChannelLabels();
    f.ws.labels.channelIndex = 2;
    const ChannelLabels labels = f.ws.labels;
    const std::string ligand = f.ws.settings.LigandGrid.Cell(1, 1);

    TempFile bad("a\tb\tc\n1\t2\n");
    // The refused table leaves the run in use untouched: loaded, spot mode, labels, chosen channel
    // and ligand cell all stay, and busy is cleared again.
    EXPECT_FALSE(LoadCommand(f.ws, bad.path()));
    EXPECT_TRUE(f.ws.loaded);
    EXPECT_TRUE(f.ws.spotMode);
    EXPECT_EQ(f.ws.labels.channelList, labels.channelList);
    EXPECT_EQ(f.ws.labels.channelIndex, 2);
    EXPECT_EQ(f.ws.labels.referenceCaption, "Reference spot");
    EXPECT_EQ(f.ws.settings.LigandGrid.Cell(1, 1), ligand);
    EXPECT_FALSE(f.ws.busy);

    // A load that succeeds starts over in flow-cell mode.
    ASSERT_TRUE(LoadCommand(f.ws, good.path()));
    EXPECT_FALSE(f.ws.spotMode);
    EXPECT_EQ(f.ws.labels.channelList[0], "All Fc");
    EXPECT_EQ(f.ws.labels.channelIndex, 0);
}

TEST(LoadCommandTest, AMethodWithoutDataStillResetsAllPointAndDespike) {
    Fixture f;
    TempFile good(kTwoCycles, "run.txt");
    ASSERT_TRUE(LoadCommand(f.ws, good.path()));
    TempFile method("", "method.cvl");
    // Saved without data, the method holds settings only.
    ASSERT_TRUE(SaveMethodFile(f.ws, method.path(), false));
    f.ws.settings.ShowPointsCheck = true;
    f.ws.settings.ShowPointsEnabled = false;
    f.ws.settings.DespikeEnabled = false;
    // Loading it clears loaded, since no data comes with it. It still re-enables show-points and
    // despike and clears ShowPointsCheck.
    ASSERT_TRUE(LoadCommand(f.ws, method.path()));
    EXPECT_FALSE(f.ws.loaded);
    EXPECT_TRUE(f.ws.settings.ShowPointsEnabled);
    EXPECT_FALSE(f.ws.settings.ShowPointsCheck);
    EXPECT_TRUE(f.ws.settings.DespikeEnabled);
}
