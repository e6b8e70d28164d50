// The corvella-simulate program: the demo run regenerates byte for byte,
// the truth is valid JSON that agrees with itself, usage errors are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Paths of the built program and of the checked-in examples folder, both built from directory
// macros that the build defines.
const std::string kProgram = std::string(CORVELLA_BINARY_DIR) + "/tools/corvella-simulate";
const std::string kExamples = std::string(CORVELLA_SOURCE_DIR) + "/examples";

// Runs the program through the shell with stdout and stderr sent together into one temporary file,
// reads that file into output when asked, then deletes it. The args string is pasted in unquoted,
// so callers quote any path they pass. Returns the exit status, or -1 when the shell did not exit
// normally, so a crash never matches an expected 0, 1 or 2.
int RunProgram(const std::string& args, std::string* output = nullptr) {
    // The name carries the process id, so test binaries running side by side do not share the
    // capture file; calls within one process run one after another and reuse it.
    fs::path out = fs::temp_directory_path() / ("corvella-simprog-" + std::to_string(::getpid()));
    std::string cmd = "'" + kProgram + "' " + args + " > '" + out.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    if (output) {
        std::ifstream f(out);
        std::stringstream s;
        s << f.rdbuf();
        *output = s.str();
    }
    fs::remove(out);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Reads a whole file as bytes; a missing file gives an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class SimulateProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per process and test, so each test starts empty and parallel runs do not
        // meet.
        dir_ = fs::temp_directory_path() /
               ("corvella-simprog-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Full path of a file inside this test's folder.
    std::string In(const std::string& name) { return (dir_ / name).string(); }
    fs::path dir_;
};

} // namespace

TEST_F(SimulateProgram, RegeneratesTheDemoRunsByteForByte) {
    // Each name is a description in examples/ whose three outputs (fc table, blr run file, truth)
    // are also kept there.
    for (const std::string run : {"demo-run", "demo-single-cycle"}) {
        SCOPED_TRACE(run);
        std::string out;
        ASSERT_EQ(RunProgram("'" + kExamples + "/" + run + ".desc' --as fc='" + In(run + ".txt") +
                                 "' --as blr='" + In(run + ".blr") + "' --truth '" +
                                 In(run + ".truth.json") + "'",
                             &out),
                  0)
            << out;
        for (const std::string suffix : {".txt", ".blr", ".truth.json"}) {
            const std::string name = run + suffix;
            std::string made = Slurp(dir_ / name), kept = Slurp(fs::path(kExamples) / name);
            // Guards the comparison: without it a missing kept file and a missing made file would
            // both read as empty and compare equal.
            ASSERT_FALSE(kept.empty()) << name;
            // EXPECT_TRUE on a comparison keeps the failure message short, where EXPECT_EQ would
            // print both files in full.
            EXPECT_TRUE(made == kept) << name << " differs from examples/: regenerate the demo run";
        }
        // 4u << 20 is 4 MiB (4194304 bytes), a ceiling on the size of the checked-in text table.
        EXPECT_LE(fs::file_size(fs::path(kExamples) / (run + ".txt")), 4u << 20);
    }
}

TEST_F(SimulateProgram, TruthIsValidJsonThatAgreesWithItself) {
    std::string out;
    // --out writes every layout under one prefix; the loop below expects nine files: six text
    // tables, two run files and the truth.
    ASSERT_EQ(RunProgram("--preset demo --seed 5 --out '" + In("run") + "'", &out), 0) << out;
    for (const char* suffix : {".fc.txt", ".titled.txt", ".bare.txt", ".v3.txt", ".kw.txt",
                               ".kwmulti.txt", ".blr", ".old.blr", ".truth.json"})
        EXPECT_TRUE(fs::exists(In(std::string("run") + suffix))) << suffix;

    std::ofstream script(In("check.py"));
    // The script fails through an uncaught AssertionError, which makes python3 exit non-zero.
    // Cycles are 1-based in the JSON, hence k['cycle'] - 1 to index the scheme. The relative 1e-12
    // lets injectionEnd equal steadyState up to rounding. len(t['files']) == 8 matches the eight
    // non-truth files listed above.
    script << "import json, math, sys\n"
              "t = json.load(open(sys.argv[1]))\n"
              "assert t['curveCount'] == len(t['curves']) == t['cycles'] * t['flowCells']\n"
              "assert len(t['scheme']) == t['cycles']\n"
              "for c in t['constants']:\n"
              "    assert math.isclose(c['KD'], c['kd'] / c['ka'])\n"
              "    for k in c['concentrations']:\n"
              "        s = t['scheme'][k['cycle'] - 1]\n"
              "        assert s['kind'] == 'sample' and s['concentration'] == k['concentration']\n"
              "        assert 0 < k['injectionEnd'] <= k['steadyState'] * (1 + 1e-12)\n"
              "assert len(t['files']) == 8\n"
              "for f in t['files']:\n"
              "    assert f['curveCount'] == len(f['curves'])\n"
              "    assert all(c[3] == t['pointsPerCurve'] for c in f['curves'])\n"
              "for s in t['spikes']:\n"
              "    assert t['curves'][s['curve']]['cycle'] == s['cycle']\n"
              "print('ok')\n";
    script.close();
    std::string cmd = "python3 '" + In("check.py") + "' '" + In("run.truth.json") + "' > '" +
                      In("check.txt") + "' 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0) << Slurp(In("check.txt"));
}

TEST_F(SimulateProgram, RefusesBadUsageWithAReason) {
    std::string out;
    // Exit code 2 marks a usage error.
    EXPECT_EQ(RunProgram("--preset demo", &out), 2); // nowhere to write
    EXPECT_EQ(RunProgram("--wobble 3 --out '" + In("x") + "'", &out), 2);
    EXPECT_NE(out.find("wobble"), std::string::npos) << out;
    // An unknown layout name after --as is refused the same way.
    EXPECT_EQ(RunProgram("--as nope=" + In("x") + " --truth " + In("t.json"), &out), 2);
    EXPECT_EQ(RunProgram("--layouts fc,zz --out '" + In("x") + "'", &out), 2);
    EXPECT_NE(out.find("zz"), std::string::npos) << out;
    EXPECT_EQ(RunProgram("--injection-length 5000 --out '" + In("x") + "'", &out), 2);
    EXPECT_NE(out.find("injection"), std::string::npos) << out;
    // A description that cannot be read is also a usage error, not a run failure.
    EXPECT_EQ(RunProgram("'" + In("missing.desc") + "' --out '" + In("x") + "'", &out), 2);
    // An output folder that does not exist fails at write time and gives 1 instead of 2.
    EXPECT_EQ(RunProgram("--out '" + In("no/such/folder/x") + "' --layouts fc", &out), 1);
    // None of the refused runs above that named --out x left its fc table behind.
    EXPECT_FALSE(fs::exists(In("x.fc.txt")));
    EXPECT_EQ(RunProgram("--help", &out), 0);
    EXPECT_NE(out.find("usage"), std::string::npos);
}
