// corvella-cli --report: the demo run's report as PDF, the options that
// stand for the print dialog's choices, and the failures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Runs a shell command and collects its standard output until end of file; if popen fails the
// result is empty, and the command's exit status is ignored.
std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

// std::system gives 0 only when pdftotext ran and exited 0; its version text is thrown away.
bool HavePoppler() {
    return std::system("pdftotext -v >/dev/null 2>&1") == 0;
}

// Reads the number after "Pages:" in pdfinfo's output; atoi skips the padding, so "Pages:
// 4" gives 4. Gives -1 when that line is not there, for example when pdfinfo failed.
int Pages(const std::string& pdf) {
    const std::string info = Output("pdfinfo '" + pdf + "' 2>/dev/null");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// First and last page are the same, so only that page's text is printed; -layout keeps each line's
// position, so a footer stays on a line of its own. The path is put in single quotes for the
// shell.
std::string PageText(const std::string& pdf, int page) {
    const std::string n = std::to_string(page);
    return Output("pdftotext -layout -f " + n + " -l " + n + " '" + pdf + "' -");
}

// The last line with text on it.
std::string LastLine(const std::string& text) {
    // Trailing spaces, newlines and the form feed pdftotext ends a page with are skipped, then the
    // line is cut back to the newline before it and its leading spaces are removed. Example: "a\n
    // Demo-run  1\n\f" gives "Demo-run  1".
    size_t end = text.find_last_not_of(" \n\f");
    if (end == std::string::npos) return {};
    size_t start = text.rfind('\n', end);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1,
                                   end - (start == std::string::npos ? 0 : start + 1) + 1);
    line.erase(0, line.find_first_not_of(' '));
    return line;
}

// Names in the folder other than "." and ".."; empty when the folder cannot be opened.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class ReportCli : public ::testing::Test {
  protected:
    // The probe writes a report with --force so that a build without report printing is found and
    // the test skipped; the report it wrote is then removed.
    void SetUp() override {
        if (!HavePoppler()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        const CliRun probe = Cli(kDemo + " --force --report " + pdf.path());
        if (probe.err.find("no report printing") != std::string::npos)
            GTEST_SKIP() << "built without the report";
        // Each test starts without a report; a later one replaces it (--force).
        std::remove(pdf.path().c_str());
    }
    // Built with the fixture, before SetUp runs, so SetUp can already use its path.
    TempFile pdf{"", "report.pdf"};
};

} // namespace

TEST_F(ReportCli, DemoReportHoldsTheMethodTheTablesAndTheFooter) {
    const CliRun r = Cli(kDemo + " --force --report " + pdf.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The text part, the kinetic map after the Kinetics tables, the graphs.
    ASSERT_EQ(Pages(pdf.path()), 4);
    EXPECT_EQ(ReadFile(pdf.path()).substr(0, 5), "%PDF-");
    const std::string one = PageText(pdf.path(), 1), two = PageText(pdf.path(), 2),
                      map = PageText(pdf.path(), 3), three = PageText(pdf.path(), 4);
    for (const char* s : {"Kinetic map", "kd (1/s)", "10 nM", "Flow cell 4"})
        EXPECT_NE(map.find(s), std::string::npos) << s << "\n" << map;
    // The footer's page number ends the page's last line.
    EXPECT_EQ(LastLine(map).back(), '3');
    for (const char* s : {"Demo-run", "(examples/demo-run.txt)", "Temp: 20.00",
                          "Zero from 20 to 50", "Align from 50 to 70", "Reference cell: 1",
                          "DMSO from 90 to 115 end 120 with poly fit", "Blank: Closest",
                          "Bound from 90 to 115", "Analytes", "Injections",
                          "Fit results: Flow cell 2", "Fit results: Flow cell 4"})
        EXPECT_NE(one.find(s), std::string::npos) << s << "\n" << one;
    for (const char* s : {"Offrate: Flow cell 2", "Offrate: Flow cell 4", "Half-life"})
        EXPECT_NE(two.find(s), std::string::npos) << s;
    EXPECT_NE(three.find("1 - Flow cell 2"), std::string::npos);
    EXPECT_NE(three.find("3 - Flow cell 4"), std::string::npos);
    // The constants read as the command line's own tables say them.
    const CliRun plain = Cli(kDemo);
    // Each value must be in the plain command-line output and in the PDF alike, so both write the
    // constants the same way.
    for (const char* s : {"234nM ± 1.8", "12.02 ± 0.02", "1.82uM ± 0.01"}) {
        EXPECT_NE(plain.out.find(s), std::string::npos) << s;
        EXPECT_NE(one.find(s), std::string::npos) << s;
    }
    for (const char* s : {"4.99e-2 ± 0.25%", "13.88s", "34.87s"}) {
        EXPECT_NE(plain.out.find(s), std::string::npos) << s;
        EXPECT_NE(two.find(s), std::string::npos) << s;
    }
    EXPECT_EQ(LastLine(one).substr(0, 8), "Demo-run");
    EXPECT_EQ(LastLine(one).back(), '1');
    EXPECT_EQ(LastLine(three).back(), '4');
}

TEST_F(ReportCli, SectionsAndFooterOptions) {
    // Only the fit section and no page numbers: the method text and the graphs are left out, and
    // the footer is the run name alone.
    CliRun r =
        Cli(kDemo + " --force --report " + pdf.path() + " --report-sections fit --report-no-numbers");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string all = Output("pdftotext -layout '" + pdf.path() + "' -");
    EXPECT_EQ(all.find("Zero from"), std::string::npos);
    EXPECT_EQ(all.find("1 - Flow cell 2"), std::string::npos);
    EXPECT_NE(all.find("Fit results: Flow cell 3"), std::string::npos);
    EXPECT_EQ(LastLine(PageText(pdf.path(), 1)), "Demo-run");

    // Graphs and the DMSO curve without the run name fit on one page, and the footer is just its
    // number; the mono, 80 and independent options are only checked to be accepted.
    r = Cli(kDemo + " --force --report " + pdf.path() +
            " --report-sections graphs,dmso --report-no-name --report-mono --report-80 "
            "--report-independent");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Pages(pdf.path()), 1);
    const std::string graphs = PageText(pdf.path(), 1);
    EXPECT_NE(graphs.find("Fc3"), std::string::npos) << "the standard curve's legend";
    EXPECT_EQ(graphs.find("Demo-run"), std::string::npos);
    EXPECT_EQ(LastLine(graphs), "1");

    // With DMSOGroup=0 the DMSO section cannot be printed: a warning on standard error, yet status
    // 0 and a one-page report of the method.
    r = Cli(kDemo + " --set DMSOGroup=0 --force --report " + pdf.path() + " --report-sections dmso,method");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the DMSO standard curve is left out of the report"), std::string::npos)
        << r.err;
    EXPECT_EQ(Pages(pdf.path()), 1);
}

TEST_F(ReportCli, ExperimentTextIsPrintedLineByLine) {
    // The "\\n" reaches the program as a backslash and an n, which it takes as a line break; "Flow
    // rate:" has nothing after its colon and is not printed.
    const CliRun r =
        Cli(kDemo + " --force --report " + pdf.path() +
            " --report-experiment 'Operator: Ann\\nTemp: 25\\nFlow rate:\\nplain note'" +
            " --report-sections method");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string one = PageText(pdf.path(), 1);
    EXPECT_NE(one.find("Operator: Ann"), std::string::npos);
    EXPECT_NE(one.find("Temp: 25"), std::string::npos);
    EXPECT_NE(one.find("plain note"), std::string::npos);
    EXPECT_EQ(one.find("Flow rate"), std::string::npos) << "an empty value is left out";
}

TEST_F(ReportCli, OptionErrorsAreUsageErrorsAndWriteNothing) {
    TempFile other("", "other.pdf");
    std::remove(other.path().c_str());
    // Each case must be a usage error (status 2) with its message, and the report file must not
    // exist afterwards, so the options are checked before anything is written.
    const std::pair<std::string, std::string> cases[] = {
        {" --report-sections method,charts", "--report-sections takes a comma-separated list"},
        {" --report-sections ''", "--report-sections takes"},
        {" --report-sections method,", "--report-sections takes"},
        {" --report-colour", "unknown option --report-colour"},
    };
    for (const auto& [args, says] : cases) {
        const CliRun r = Cli(kDemo + " --report " + other.path() + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(says), std::string::npos) << args << "\n" << r.err;
        struct stat st {};
        // A non-zero result from stat means the path does not exist.
        EXPECT_NE(stat(other.path().c_str(), &st), 0) << args;
    }
    CliRun r = Cli(kDemo + " --report-mono");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--report-mono needs --report FILE"), std::string::npos) << r.err;
    r = Cli(kDemo + " --report");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--report needs a file name"), std::string::npos) << r.err;
    // --report-experiment without its text is also a usage error.
    r = Cli(kDemo + " --report " + other.path() + " --report-experiment");
    EXPECT_EQ(r.status, 2);
}

TEST_F(ReportCli, AnUnwritablePathFailsAndLeavesNothingBehind) {
    // A folder that is a file, and a path that is a folder: the report cannot go there.
    TempFile plain("not a folder", "plain.txt");
    // The path goes through a plain file: status 1, and the plain file keeps its contents.
    CliRun r = Cli(kDemo + " --report " + plain.path() + "/report.pdf");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the report to " + plain.path() + "/report.pdf"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(plain.path()), "not a folder");

    TempFile holder("", "x");
    // A folder named like the report; after the failure the holder's folder must hold only the
    // test's file and this folder, so no half-written file is left.
    const std::string folder = holder.dir() + "/report.pdf";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    r = Cli(kDemo + " --report " + folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the report"), std::string::npos) << r.err;
    std::vector<std::string> left = FilesIn(holder.dir());
    EXPECT_EQ(left.size(), 2u) << "only the test's own file and the folder";
    rmdir(folder.c_str());

    // An earlier report stays whole when there is no data to report on.
    const CliRun first = Cli(kDemo + " --force --report " + pdf.path());
    ASSERT_EQ(first.status, 0);
    const std::string before = ReadFile(pdf.path());
    TempFile missing("", "missing.txt");
    std::remove(missing.path().c_str());
    // The data file is missing, so no report is made, and the earlier report stays byte for byte
    // even with --force given.
    r = Cli(missing.path() + " --force --report " + pdf.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no report written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(pdf.path()), before);
}
