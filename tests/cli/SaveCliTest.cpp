// What the command line writes, and what it refuses to: a method never
// replaces a file that is not one without --force, nothing replaces a
// read-only file, and every file it writes (the JSON report, stage dumps)
// is replaced whole or not at all, with any failure an error and a
// non-zero exit status, standard output included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CliRunner.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const char* kRun = "x Fc=1 - 3_X\tx Fc=1 - 3_Y\tx Fc=2 - 3_X\tx Fc=2 - 3_Y\n"
                   "0\t1.25\t0\t2\n"
                   "0.5\t1.5\t0.5\t2.5\n";

const std::string kCli = std::string(CORVELLA_BINARY_DIR) + "/src/cli/corvella-cli";

// The status of a shell command line.
int Shell(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace

TEST(CliSaves, AMethodReplacesARunFileOnlyWithForce) {
    TempFile run(kRun, "run.txt");
    CliRun r = Cli(run.path() + " --save-method " + run.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(run.path()), kRun);
    EXPECT_NE(r.err.find("Replace File: The file\n" + run.path() +
                         "\nis not a method file.\nDo you want to replace it with the method? "
                         "[answered No: give --force to replace it]"),
              std::string::npos)
        << r.err;

    // A method file is replaced as before; an empty file holds nothing to lose.
    TempFile method("Corvella 1.10 Method File\r\nold\r\n", "m.cvl"), empty("", "e.cvl");
    EXPECT_EQ(Cli(run.path() + " --save-method " + method.path()).status, 0);
    EXPECT_EQ(Cli(run.path() + " --save-method " + empty.path()).status, 0);
    EXPECT_EQ(ReadFile(empty.path()).rfind("Corvella 1.10 Method File\r\n", 0), 0u);

    r = Cli(run.path() + " --force --save-method " + run.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(run.path()).rfind("Corvella 1.10 Method File\r\n", 0), 0u);
    EXPECT_NE(Cli("--help").out.find("--force"), std::string::npos);
}

// A mistyped data file name must not cost the method it was meant to
// update: after a file that did not load, or a damaged run without
// --allow-damaged, the method is left as it was and the run fails.
TEST(CliSaves, AMethodIsNotSavedOverAfterAFailedLoad) {
    TempFile run(kRun, "run.txt");
    const std::string method = "Corvella 1.10 Method File\r\nkept\r\n";
    TempFile kept(method, "kept.cvl");
    CliRun r = Cli(run.path() + ".missing --save-method " + kept.path() + " --save-data");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(kept.path()), method);
    EXPECT_NE(r.err.find(kept.path() + " was not written: " + run.path() + ".missing did not load"),
              std::string::npos)
        << r.err;
    // One bad file among good ones is enough.
    r = Cli(run.path() + " " + run.path() + ".missing --save-method " + kept.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(kept.path()), method);
    // With every file loaded it is saved as always.
    EXPECT_EQ(Cli(run.path() + " --save-method " + kept.path()).status, 0);
    EXPECT_EQ(ReadFile(kept.path()).rfind("Corvella 1.10 Method File\r\n", 0), 0u);
    EXPECT_NE(ReadFile(kept.path()), method);
}

TEST(CliSaves, AnExportOrReportOverAnExistingFileTakesForce) {
    TempFile run(kRun, "run.txt"), out("someone's notes", "export.txt");
    CliRun r = Cli(run.path() + " --export " + out.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists and is not a method file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out.path()), "someone's notes");
    EXPECT_EQ(Cli(run.path() + " --force --export " + out.path()).status, 0);
    EXPECT_NE(ReadFile(out.path()), "someone's notes");

    TempFile pdf("an older report", "report.pdf");
    r = Cli(run.path() + " --report " + pdf.path());
    if (r.err.find("no report printing") != std::string::npos) return;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the report to " + pdf.path()), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(pdf.path()), "an older report");
}

// Read-only: refused with the file and the reason, --force or not, root or
// not (the tests run as root in the build container).
TEST(CliSaves, ReadOnlyFilesAreNeverReplaced) {
    TempFile run(kRun, "run.txt");
    TempFile method("Corvella 1.10 Method File\r\nkept\r\n", "m.cvl");
    TempFile json("{\"kept\":1}", "r.json"), dump("kept dump", "d.txt"), out("kept", "x.txt");
    for (const TempFile* f : {&method, &json, &dump, &out}) chmod(f->path().c_str(), 0444);

    CliRun r = Cli(run.path() + " --force --save-method " + method.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Save Error: Failed to open file\n" + method.path() +
                         "\nThe file is read-only"),
              std::string::npos)
        << r.err;
    r = Cli(run.path() + " --force --export " + out.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(out.path() + "\nThe file is read-only"), std::string::npos) << r.err;
    r = Cli(run.path() + " --json " + json.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + json.path() + ": The file is read-only"),
              std::string::npos)
        << r.err;
    r = Cli(run.path() + " --dump-stage 0 " + dump.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + dump.path() + ": The file is read-only"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(method.path()), "Corvella 1.10 Method File\r\nkept\r\n");
    EXPECT_EQ(ReadFile(json.path()), "{\"kept\":1}");
    EXPECT_EQ(ReadFile(dump.path()), "kept dump");
    EXPECT_EQ(ReadFile(out.path()), "kept");
}

TEST(CliSaves, ReportAndDumpsAreReplacedWholeAndFailuresExitNonZero) {
    TempFile run(kRun, "run.txt");
    // A longer old file would show through a write in place.
    TempFile json(std::string(100000, 'z'), "r.json"), dump(std::string(100000, 'z'), "d.txt");
    CliRun r = Cli(run.path() + " --json " + json.path() + " --dump-stage 0 " + dump.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = ReadFile(json.path());
    EXPECT_EQ(report.front(), '{');
    EXPECT_EQ(report.substr(report.size() - 2), "}\n");
    EXPECT_EQ(ReadFile(dump.path()).find('z'), std::string::npos);
    EXPECT_EQ(ReadFile(dump.path()).rfind("x", 0), std::string::npos);

    r = Cli(run.path() + " --json " + run.dir() + "/no/such/r.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + run.dir() + "/no/such/r.json: No such folder"),
              std::string::npos)
        << r.err;
    r = Cli(run.path() + " --dump-stage 0 " + run.dir() + "/no/such/d.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such folder"), std::string::npos) << r.err;
}

// A full disk under standard output: the report cannot be read back by
// whoever asked for it, and the exit status says so.
TEST(CliSaves, AFailedWriteToStandardOutputFails) {
    TempFile run(kRun, "run.txt"), err("", "err.txt");
    EXPECT_EQ(Shell(kCli + " " + run.path() + " --json - >/dev/full 2>" + err.path()), 1);
    EXPECT_NE(ReadFile(err.path()).find("cannot write to standard output: No space left on device"),
              std::string::npos)
        << ReadFile(err.path());
    EXPECT_EQ(Shell(kCli + " " + run.path() + " >/dev/full 2>/dev/null"), 1);
    EXPECT_EQ(Shell(kCli + " " + run.path() + " --json - >/dev/null 2>/dev/null"), 0);
}

namespace {

// A flow-cell pair table of `curves` curves of `points` points each.
std::string LargeRun(int curves, int points) {
    std::string text;
    for (int c = 0; c < curves; ++c) {
        const std::string title = "r Fc=" + std::to_string(c % 4 + 1) + " - " + std::to_string(c / 4 + 1);
        text += (c ? "\t" : "") + title + "_X\t" + title + "_Y";
    }
    text += '\n';
    char cell[64];
    for (int j = 0; j < points; ++j) {
        for (int c = 0; c < curves; ++c) {
            std::snprintf(cell, sizeof cell, "%s%.1f\t%.4f", c ? "\t" : "", j * 0.5,
                          10.0 + c * 0.01 + j * 1e-4);
            text += cell;
        }
        text += '\n';
    }
    return text;
}

bool SaysMemoryRanOut(const std::string& err) {
    for (const char* text : {"Bad allocation request", "Cannot allocate memory", "An error occurred"})
        if (err.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

// Less and less memory, down to where the program cannot even start, then
// finely between the last limit that was enough and the first that was
// not, where a stage or the save runs out: every run ends with a status,
// never an abort, and a run that memory spoiled says so and fails.
TEST(CliSaves, RunningOutOfMemoryIsAMessageAndAFailureNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
#endif
    TempFile run(LargeRun(240, 2000), "large.txt"), err("", "err.txt");
    const std::string method = run.dir() + "/m.cvl";
    int failures = 0;
    // 0 when the run was whole, 1 when memory ran out, -1 when the program
    // could not even be started.
    auto runWith = [&](long kb) {
        std::remove(method.c_str());
        const int status = Shell("ulimit -v " + std::to_string(kb) + "; " + kCli + " " + run.path() +
                                 " --save-method " + method + " --save-data >/dev/null 2>" + err.path());
        const std::string said = ReadFile(err.path());
        // Too little to map the program's own libraries: the loader's failure.
        if (status == 127 && said.find("error while loading shared libraries") != std::string::npos)
            return -1;
        EXPECT_TRUE(status == 0 || status == 1) << kb << " KB: status " << status << "\n" << said;
        if (status == 0) {
            EXPECT_FALSE(SaysMemoryRanOut(said)) << kb << " KB\n" << said;
            const std::string text = ReadFile(method);
            EXPECT_EQ(text.rfind("Corvella 1.10 Method File\r\n", 0), 0u) << kb;
            EXPECT_NE(text.find("Input data:\r\n"), std::string::npos) << kb;
            return 0;
        }
        EXPECT_TRUE(SaysMemoryRanOut(said)) << kb << " KB\n" << said;
        ++failures;
        return 1;
    };
    long enough = 1000000, short_ = 0; // KB
    ASSERT_EQ(runWith(enough), 0);
    for (long kb = enough * 6 / 10; kb > 30000 && short_ == 0; kb = kb * 6 / 10) {
        if (runWith(kb) == 0)
            enough = kb;
        else
            short_ = kb;
    }
    ASSERT_GT(short_, 0) << "the program ran with 30 MB";
    for (int i = 1; i < 8; ++i) runWith(short_ + (enough - short_) * i / 8);
    EXPECT_GT(failures, 0) << "memory never ran out";
}
