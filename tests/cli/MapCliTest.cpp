// corvella-cli --map: the demo run's kinetic map as PNG and as SVG, what it
// refuses, and the result groups it leaves as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// Loads the demo method and its data from the source tree; every test puts it first on the command
// line.
const std::string kDemo =
    "--with-data " + std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";
// The demo fits kinetics on flow cells 2 to 4.
const std::string kNoKinetics = " --set OffFcTab=2 --set KinCheck=0 --set OffFcTab=3 --set KinCheck=0"
                                " --set OffFcTab=4 --set KinCheck=0";

// A build without the map says so on standard error; the tests look for that text to skip rather
// than fail.
bool BuiltWithoutMap(const CliRun& r) {
    return r.err.find("cannot draw the kinetic map") != std::string::npos;
}

unsigned Big32(const std::string& s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 24) | (static_cast<unsigned char>(s[at + 1]) << 16) |
           (static_cast<unsigned char>(s[at + 2]) << 8) | static_cast<unsigned char>(s[at + 3]);
}

// Each search restarts one past the last match, so overlapping matches count: "aa" in "aaa" counts
// 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

TEST(MapCli, WritesAPngImageOfTheMap) {
    TempFile png("", "map.png");
    // TempFile has made the file; it is removed so that the first --map writes a new file, which
    // is allowed without --force.
    std::remove(png.path().c_str());
    const CliRun r = Cli(kDemo + " --map " + png.path());
    if (BuiltWithoutMap(r)) GTEST_SKIP() << "built without Qt";
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadFile(png.path());
    ASSERT_GT(bytes.size(), 24u);
    // The eight-byte PNG signature; bytes 12 to 15 name the first chunk, and the width and height
    // that follow show a 1000 by 800 image.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(Big32(bytes, 16), 1000u);
    EXPECT_EQ(Big32(bytes, 20), 800u);
    // An existing file is replaced only with --force.
    const CliRun again = Cli(kDemo + " --map " + png.path());
    // The second write finds the file there and is refused with status 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(Cli(kDemo + " --force --map " + png.path()).status, 0);
}

TEST(MapCli, WritesSvgByItsExtensionWithTheLabelsAsText) {
    // The upper-case extension still picks SVG.
    TempFile svg("", "map.SVG");
    std::remove(svg.path().c_str());
    const CliRun r = Cli(kDemo + " --map " + svg.path());
    if (BuiltWithoutMap(r)) GTEST_SKIP() << "built without Qt";
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(svg.path());
    ASSERT_EQ(text.substr(0, 5), "<?xml");
    const size_t root = text.find("<svg");
    ASSERT_NE(root, std::string::npos);
    EXPECT_NE(text.find("</svg>", root), std::string::npos);
    EXPECT_NE(text.find("<title>Kinetic map</title>"), std::string::npos);
    // The axes, the legend of the flow cells (the demo's ligands) and the
    // KD lines' labels.
    for (const char* s : {"kd (1/s)", ">Flow cell 2<", ">Flow cell 3<", ">Flow cell 4<", ">10 nM<", " \u00b5M<"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
}

TEST(MapCli, NeedsAFlowCellThatFitsKineticsAndNoEach) {
    TempFile png("", "none.png");
    std::remove(png.path().c_str());
    // Each OffFcTab/KinCheck=0 pair switches kinetics off for one of the demo's fitting cells, so
    // none is left to draw.
    const CliRun off = Cli(kDemo + kNoKinetics + " --map " + png.path());
    if (BuiltWithoutMap(off)) GTEST_SKIP() << "built without Qt";
    EXPECT_EQ(off.status, 1);
    EXPECT_NE(off.err.find("no flow cell fits kinetics"), std::string::npos) << off.err;
    // Nothing was written: the removed file reads back as empty.
    EXPECT_EQ(ReadFile(png.path()), "");
    // --map without a file name is a usage error (status 2), not a failed run (status 1).
    EXPECT_EQ(Cli(kDemo + " --map").status, 2);
    // The combination with --each is refused as a usage error.
    const CliRun each = Cli("--each --method m.cvl --table - --map x.png a.txt");
    EXPECT_EQ(each.status, 2);
    EXPECT_NE(each.err.find("--map cannot be used with --each"), std::string::npos) << each.err;
    EXPECT_NE(Cli("--help").out.find("--map FILE"), std::string::npos);
}

TEST(MapCli, KineticsLeaveTheResultGroupsAndTheirNumbersAsTheyWere) {
    const CliRun on = Cli(kDemo + " --json -");
    const CliRun off = Cli(kDemo + kNoKinetics + " --json -");
    ASSERT_EQ(on.status, 0) << on.err;
    ASSERT_EQ(off.status, 0) << off.err;
    const auto groups = [](const std::string& json) {
        const size_t at = json.find("\"groups\"");
        return at == std::string::npos ? std::string() : json.substr(at, json.find(']', at) - at);
    };
    ASSERT_FALSE(groups(on.out).empty());
    // Same groups with kinetics on and off, so the map adds no group.
    EXPECT_EQ(groups(on.out), groups(off.out));
    // The group after the last is not the map: --export still has none there.
    const size_t n = Count(groups(on.out), "\"title\"");
    TempFile out("", "group.txt");
    std::remove(out.path().c_str());
    const CliRun past = Cli(kDemo + " --export " + out.path() + " --group " + std::to_string(n + 1));
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("there is no result group " + std::to_string(n + 1)), std::string::npos)
        << past.err;
    EXPECT_EQ(Cli(kDemo + " --export " + out.path() + " --group " + std::to_string(n)).status, 0);
}
