// The compound-document writer, checked against an independent reader
// (Debian's python3-olefile, in strict mode) and against its own header.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "simulate/CompoundWriter.h"
#include "simulate/Simulator.h"

using namespace corvella::sim;
namespace fs = std::filesystem;

namespace {

// Builds the 256-entry lookup table once, on first call, and then runs the usual byte-at-a-time
// loop starting from all ones and inverting at the end; the result is printed as eight hex digits
// beside each stream's size in the expected listing.
uint32_t Crc32(const std::string& data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Control characters become a four-character \xNN escape and every other byte is copied unchanged.
// For example "\x01Curve_1" becomes the text \x01Curve_1, so a storage name that starts with a
// control byte can be compared line by line.
std::string Show(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The listing the independent reader should print for a document.
std::vector<std::string> ExpectedListing(const CompoundWriter& w) {
    std::vector<std::string> lines;
    const auto& entries = w.Entries();
    // Entry 0 is the root, so it is left out of the listing. Each path is built by following
    // parent links until index 0: for Inner under "\x01Curve_1" this gives \x01Curve_1/Inner.
    for (size_t i = 1; i < entries.size(); ++i) {
        std::string path;
        for (int e = int(i); e > 0; e = entries[size_t(e)].parent)
            path = Show(entries[size_t(e)].name) + (path.empty() ? "" : "/" + path);
        const auto& e = entries[i];
        if (e.type == CompoundWriter::Stream) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "\t%zu\t%08x", e.data.size(), Crc32(e.data));
            lines.push_back("stream\t" + path + buf);
        } else {
            lines.push_back("storage\t" + path);
        }
    }
    // Sorted, so the expected lines do not depend on the order in which entries were added.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Python() {
    // Debian's interpreter first: the package lives in its module path.
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

class CompoundFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep concurrent runs and different tests out of each
        // other's directories.
        dir_ = fs::temp_directory_path() /
               ("corvella-cfb-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }

    // Runs the independent reader; false (with the test skipped) when the
    // package is missing.
    bool Listing(const std::string& path, std::vector<std::string>* lines) {
        std::string script = std::string(CORVELLA_SOURCE_DIR) + "/tests/tools/olefile_dump.py";
        std::string out = (dir_ / "listing.txt").string();
        // Both stdout and stderr go to the listing file, so a reader failure shows its own message
        // in the EXPECT_EQ output below.
        std::string cmd = Python() + " '" + script + "' '" + path + "' > '" + out + "' 2>&1";
        int rc = std::system(cmd.c_str());
        // A reader killed by a signal counts as -1. Exit code 3 means the package is missing, and
        // that case returns before any expectation is made.
        int code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        if (code == 3) return false;
        std::ifstream f(out);
        std::string line;
        std::string all;
        while (std::getline(f, line))
            lines->push_back(line), all += line + "\n";
        EXPECT_EQ(code, 0) << all;
        return true;
    }

    void ExpectReaderSees(const CompoundWriter& w, const std::string& name) {
        std::string path = Write(name, w.Build());
        std::vector<std::string> got;
        // GTEST_SKIP only returns from this helper, so callers that go on afterwards must check
        // IsSkipped themselves.
        if (!Listing(path, &got)) GTEST_SKIP() << "python3-olefile is not installed";
        EXPECT_EQ(got, ExpectedListing(w));
    }

    fs::path dir_;
};

uint32_t Le32(const std::string& img, size_t at) {
    uint32_t v;
    // memcpy avoids an unaligned read at odd offsets such as 0x1A.
    std::memcpy(&v, img.data() + at, 4);
    return v;
}

std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Each seed starts a different linear congruential sequence, and each byte is the top eight
    // bits of the state. Streams of the same length therefore differ.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

} // namespace

TEST_F(CompoundFiles, StreamsAroundTheMiniStreamCutoffReadBack) {
    CompoundWriter w;
    // The literal is split because a hex escape would otherwise also consume the following C as a
    // hex digit.
    int store = w.AddStorage(CompoundWriter::kRoot, "\x01"
                                                    "Curve_1");
    int inner = w.AddStorage(store, "Inner");
    ASSERT_GT(inner, 0);
    unsigned seed = 1;
    // The sizes straddle 64 bytes and the 4096-byte cutoff, with one stream of many sectors. Odd
    // sizes (1, 63, 65, 4095, 4097) go to the outer storage and even sizes (0, 64, 4096, 70000) to
    // Inner, so both levels hold small and large streams.
    for (size_t n : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(4095),
                     size_t(4096), size_t(4097), size_t(70000)}) {
        std::string name = "S" + std::to_string(n);
        ASSERT_GT(w.AddStream(n % 2 ? store : inner, name, Bytes(n, seed++)), 0);
    }
    ASSERT_GT(w.AddStream(CompoundWriter::kRoot, "Environment", "ProcessingUnit=X\n"), 0);
    ExpectReaderSees(w, "cutoff.cfb");
}

TEST_F(CompoundFiles, ManySiblingsFormAReadableTree) {
    // Enough siblings for a deep tree, with names that differ only in
    // length and case order.
    CompoundWriter w;
    // 300 storages under the root, named Cycle_1 to Cycle_300, so names of lengths 7 to 9 must be
    // ordered shorter first.
    for (int i = 1; i <= 300; ++i) {
        int s = w.AddStorage(CompoundWriter::kRoot, "\x01"
                                                    "Cycle_" +
                                                        std::to_string(i));
        ASSERT_GT(s, 0);
        // The appended '\0' makes the stream end with a NUL byte, which the size and checksum then
        // cover.
        ASSERT_GT(w.AddStream(s, "Labels", "Fc=" + std::to_string(i % 4 + 1) + '\0'), 0);
    }
    ExpectReaderSees(w, "siblings.cfb");
}

TEST_F(CompoundFiles, LargeFilesUseSeveralDifatSectors) {
    // More than 109 + 127 FAT sectors: two DIFAT sectors.
    CompoundWriter w;
    // 17 MiB of data is 34816 sectors. At 128 entries per 512-byte FAT sector that needs 272 FAT
    // sectors, more than the 236 that the header and one DIFAT sector can list.
    for (int i = 0; i < 17; ++i)
        ASSERT_GT(w.AddStream(CompoundWriter::kRoot, "Big" + std::to_string(i),
                              Bytes(1 << 20, unsigned(i + 7))),
                  0);
    w.AddStream(CompoundWriter::kRoot, "Small", "tiny");
    std::string img = w.Build();
    ASSERT_EQ(img.size() % 512, 0u);
    uint32_t fatSectors = Le32(img, 0x2C);
    EXPECT_GT(fatSectors, 109u + 127u);
    EXPECT_EQ(Le32(img, 0x48), 2u); // DIFAT sectors
    // Every sector of the file is covered by the FAT.
    EXPECT_GE(uint64_t(fatSectors) * 128, img.size() / 512 - 1);
    ExpectReaderSees(w, "large.cfb");
}

TEST_F(CompoundFiles, HeaderDescribesVersionThreeLayout) {
    CompoundWriter w;
    w.AddStream(CompoundWriter::kRoot, "A", "x");
    std::string img = w.Build();
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    ASSERT_GE(img.size(), 1024u);
    EXPECT_EQ(std::memcmp(img.data(), sig, 8), 0);
    // The 16-bit fields are read as the low half of a 32-bit read: 0x18 is the minor version, 0x1A
    // the major version, and 0x1E and 0x20 the sector and mini sector shifts.
    EXPECT_EQ(Le32(img, 0x18) & 0xFFFF, 0x3Eu);
    EXPECT_EQ(Le32(img, 0x1A) & 0xFFFF, 3u);
    EXPECT_EQ(Le32(img, 0x1E) & 0xFFFF, 9u); // 512-byte sectors
    EXPECT_EQ(Le32(img, 0x20) & 0xFFFF, 6u); // 64-byte mini sectors
    EXPECT_EQ(Le32(img, 0x38), 4096u);
    EXPECT_EQ(Le32(img, 0x48), 0u); // no DIFAT sectors
    // No DIFAT sector, so its chain starts with the end-of-chain marker.
    EXPECT_EQ(Le32(img, 0x44), 0xFFFFFFFEu);
    // The root entry points at the mini stream, which holds one mini sector.
    uint32_t dir = Le32(img, 0x30);
    // Sector n starts after the 512-byte header, at (n + 1) * 512. A directory in sector 1, for
    // example, starts at byte 1024.
    size_t root = 512 + size_t(dir) * 512;
    // Type 5 marks the root entry. Its size field at 0x78 is 64, one mini sector holding the
    // one-byte stream.
    EXPECT_EQ(uint8_t(img[root + 0x42]), 5);
    EXPECT_EQ(Le32(img, root + 0x78), 64u);
    // Same entries, same bytes.
    EXPECT_EQ(img, w.Build());
}

TEST(CompoundWriter, RefusesNamesTheFormatCannotHold) {
    CompoundWriter w;
    int s = w.AddStream(CompoundWriter::kRoot, "Stream", "x");
    EXPECT_GT(s, 0);
    // Refused additions return -1 and successful ones return an index greater than 0.
    EXPECT_EQ(w.AddStream(s, "Child", "y"), -1);                      // a stream has no children
    EXPECT_EQ(w.AddStream(CompoundWriter::kRoot, "STREAM", "z"), -1); // same name, other case
    EXPECT_EQ(w.AddStorage(CompoundWriter::kRoot, ""), -1);
    // 31 characters are accepted and 32 are refused, and an empty name or one with a slash is
    // refused too.
    EXPECT_EQ(w.AddStorage(CompoundWriter::kRoot, std::string(32, 'a')), -1);
    EXPECT_GT(w.AddStorage(CompoundWriter::kRoot, std::string(31, 'a')), 0);
    EXPECT_EQ(w.AddStorage(CompoundWriter::kRoot, "a/b"), -1);
    EXPECT_EQ(w.AddStorage(99, "x"), -1);
    // Names compare by length first and then without regard to case, so "Zz" sorts before "aaa"
    // and "abc" equals "ABC".
    EXPECT_LT(CompoundWriter::CompareNames("Zz", "aaa"), 0); // shorter first
    EXPECT_LT(CompoundWriter::CompareNames("abc", "ABD"), 0);
    EXPECT_EQ(CompoundWriter::CompareNames("abc", "ABC"), 0);
}

TEST_F(CompoundFiles, SimulatedRunFilesOpenInAnIndependentReader) {
    RunSpec spec = DemoSpec();
    spec.runLength = 120;
    spec.injectionStart = 20;
    spec.injectionLength = 60;
    SimulatedRun run = Simulate(spec);
    spec.spotInstrument = true;
    SimulatedRun spots = Simulate(spec);
    struct Case {
        const SimulatedRun* run;
        Layout layout;
        const char* name;
    } cases[] = {{&run, Layout::RunFile, "cycles.blr"},
                 {&run, Layout::OlderRunFile, "older.blr"},
                 {&spots, Layout::RunFile, "spots.blr"}};
    for (const Case& c : cases) {
        CompoundWriter doc;
        std::string error;
        ASSERT_TRUE(BuildRunFile(*c.run, c.layout, &doc, &error)) << error;
        ExpectReaderSees(doc, c.name);
        // A skip inside ExpectReaderSees does not end the test, so the loop stops here instead of
        // checking the remaining cases.
        if (IsSkipped()) return;
        // The written bytes are those of the document.
        EXPECT_EQ(LayoutBytes(*c.run, c.layout, &error), doc.Build());
    }
}
