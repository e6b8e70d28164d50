// Damaged and unusual input on the command line: nothing loads silently
// wrong. What a read had to make of a file is a warning on standard error
// and in the JSON report's "warnings" (page "Data", no flow cell).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CliRunner.h"
#include "simulate/Simulator.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

// Two flow cells with one injection, titled 3. The "1.5:4" cell is the same form the stage dump
// keeps.
const char* kRun = "x Fc=1 - 3_X\tx Fc=1 - 3_Y\tx Fc=2 - 3_X\tx Fc=2 - 3_Y\n"
                   "0\t1.25\t0\t2\n"
                   "0.5\t1.5:4\t0.5\t2.5\n"
                   "1\t1.75\t1\t3\n";

// The expected JSON object of a warning on page "Data" with no flow cell. The text must already
// carry the report's escapes, as the quoted title in the flow cell test does.
std::string DataWarning(const std::string& text) {
    return "{\"page\":\"Data\",\"flowCell\":null,\"text\":\"" + text + "\"}";
}

// The report's curves, the part that says what was read.
std::string Curves(const std::string& json) {
    // Cuts at the first ']' after the key, so only that much of the report is compared.
    const size_t from = json.find("\"curves\":");
    return from == std::string::npos ? "<no curves>" : json.substr(from, json.find(']', from) - from);
}

// Widens each byte to one 16-bit unit, low byte first unless bigEndian. A mark adds U+FEFF first,
// written FF FE little-endian or FE FF big-endian. Only ASCII input maps one character to one
// unit.
std::string Utf16(const std::string& ascii, bool bigEndian, bool mark) {
    std::string out;
    auto put = [&](unsigned u) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    if (mark) put(0xFEFF);
    for (char c : ascii) put(static_cast<unsigned char>(c));
    return out;
}

} // namespace

TEST(CliDamagedInput, ADamagedRunFileFailsUnlessAllowed) {
    using namespace corvella::sim;
    std::string error;
    std::string bytes = LayoutBytes(Simulate(DemoSpec()), Layout::RunFile, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    // Cut short, as an interrupted copy leaves it: the curves' point records
    // lie last in the file.
    TempFile whole(bytes, "run.blr");
    // Keeps three fifths: a 10,000-byte file keeps its first 6,000 bytes, which cuts into the
    // point records at the end.
    bytes.resize(bytes.size() * 3 / 5);
    TempFile cut(bytes, "cut.blr");

    CliRun intact = Cli(whole.path() + " --json -");
    ASSERT_EQ(intact.status, 0) << intact.err;
    EXPECT_EQ(intact.err.find("damaged"), std::string::npos) << intact.err;

    CliRun r = Cli(cut.path() + " --json -");
    EXPECT_EQ(r.status, 1) << r.err;
    const size_t at = r.err.find("File Read Error: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // 17 is the length of "File Read Error: ". The rest of that line is the message, checked again
    // in the JSON.
    const std::string text = r.err.substr(at + 17, r.err.find('\n', at) - at - 17);
    EXPECT_NE(text.find(" curves are incomplete: the file is damaged"), std::string::npos) << text;
    EXPECT_NE(r.out.find(DataWarning(text)), std::string::npos) << r.out;
    // What loaded stays loaded.
    EXPECT_NE(r.out.find("\"loaded\":true,\"format\":\"run file\""), std::string::npos) << r.out;

    // The flag only changes the status; the same warning is still reported.
    CliRun allowed = Cli(cut.path() + " --allow-damaged --json -");
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.out.find(DataWarning(text)), std::string::npos) << allowed.out;
    EXPECT_NE(Cli("--help").out.find("--allow-damaged"), std::string::npos);
}

TEST(CliDamagedInput, EncodingsAndLineEndsReadAsTheSameTable) {
    TempFile plain(kRun, "plain.txt");
    CliRun base = Cli(plain.path() + " --json -");
    ASSERT_EQ(base.status, 0) << base.err;
    std::string crOnly = kRun;
    for (char& c : crOnly)
        if (c == '\n') c = '\r';
    const std::pair<std::string, std::string> variants[] = {
        {"UTF-16 little-endian with a mark", Utf16(kRun, false, true)},
        {"UTF-16 big-endian with a mark", Utf16(kRun, true, true)},
        {"UTF-16 without a mark", Utf16(kRun, false, false)},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + std::string(kRun)},
        {"carriage returns alone", crOnly},
    };
    for (const auto& [what, bytes] : variants) {
        TempFile f(bytes, "variant.txt");
        CliRun r = Cli(f.path() + " --json -");
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_NE(r.out.find("\"format\":\"flow-cell pair table\""), std::string::npos) << what;
        EXPECT_EQ(Curves(r.out), Curves(base.out)) << what;
        // No variant may produce a message: encodings and line ends are taken silently.
        EXPECT_EQ(r.err, "") << what;
    }
    // A method file with a byte-order mark, or in UTF-16 with or without
    // one, is the method file it would be in UTF-8.
    const std::string text = "Corvella 1.10 Method File\r\n\r\n\r\nMultiply: 3\r\n\r\n";
    for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"UTF-8 with a mark", "\xEF\xBB\xBF" + text},
             {"UTF-16 with a mark", Utf16(text, false, true)},
             {"UTF-16 without a mark", Utf16(text, false, false)},
             {"UTF-16 big-endian without a mark", Utf16(text, true, false)}}) {
        TempFile method(bytes, "m.cvl");
        CliRun m = Cli(method.path() + " --list-settings");
        EXPECT_EQ(m.status, 0) << what << ": " << m.err;
        EXPECT_NE(m.out.find("ScaleBox=3\n"), std::string::npos) << what;
    }
}

TEST(CliDamagedInput, CellsThatAreNoNumbersAreCountedAndLocated) {
    TempFile f("x Fc=1 - 3_X\tx Fc=1 - 3_Y\n0\t1\n1\tNaN\n2\tinf\n3\t4\n", "cells.txt");
    CliRun r = Cli(f.path() + " --json -");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = "2 cells are not numbers and were read as 0; the first is on line 3, column 2";
    EXPECT_NE(r.err.find("File Read Error: " + text + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(DataWarning(text)), std::string::npos) << r.out;
}

TEST(CliDamagedInput, FilesThatAreNoTableOrNameFlowCellsPastFourAreRefused) {
    // Tab-separated name and value lines that do not form a pair table are refused as a titled
    // pair table.
    TempFile status("Name:\tcat\nUmask:\t0022\nState:\tR (running)\nTgid:\t4242\nPid:\t4242\n", "status");
    CliRun r = Cli(status.path() + " --json -");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"loaded\":false,\"format\":\"titled pair table\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("File Read Error: Unreadable format"), std::string::npos) << r.err;

    TempFile cells("x Fc=1234 - 3_X\tx Fc=1234 - 3_Y\n0\t1\n1\t2\n", "fc.txt");
    CliRun fc = Cli(cells.path() + " --json -");
    EXPECT_EQ(fc.status, 1);
    // Flow cell 1234 is outside 1 to 4, and the message quotes the title. In the JSON its quotes
    // appear as \", which this literal writes as \\\".
    const std::string text = "Flow cell 1234 in the title \\\"x Fc=1234 - 3_Y\\\" is not one of 1 to 4";
    EXPECT_NE(fc.out.find(DataWarning(text)), std::string::npos) << fc.out;
    EXPECT_NE(fc.err.find("File Read Error: Flow cell 1234 in the title"), std::string::npos) << fc.err;
}

TEST(CliDamagedInput, NegativeConcentrationsAreNamed) {
    TempFile f(kRun, "run.txt");
    // A negative concentration still loads with status 0, but it is named once on standard error
    // and once in the JSON.
    CliRun r = Cli(f.path() + " --set SchemeGrid[1]=-5uM --json -");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = "Injection 1 has a negative concentration in the scheme (-5uM)";
    EXPECT_NE(r.err.find("File Read Error: " + text), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(DataWarning(text)), std::string::npos) << r.out;

    // One a method brings is named when it loads (alone: the run above has
    // one injection, and the others' cells would hold no sample).
    TempFile method("Corvella 1.10 Method File\r\n\r\nRows: 2\r\nCols: 2\r\nGrid:\r\n"
                    " 1uM\t -2nM\r\n -1\t d\r\n\r\n", "m.cvl");
    CliRun m = Cli(method.path() + " --json -");
    // The expected order shows the grid numbered down each column: 1uM, -1, -2nM and d are
    // injections 1 to 4, so injections 2 and 3 are the negative ones.
    const std::string both = "Injections 2, 3 have negative concentrations in the scheme (-1, -2nM)";
    EXPECT_NE(m.out.find(DataWarning(both)), std::string::npos) << m.out << m.err;
}

TEST(CliDamagedInput, NamesAreValidJsonAndOneLine) {
    // 0xFF is not valid UTF-8. The report must replace it with U+FFFD (EF BF BD) and never pass
    // the raw byte through. The single quotes keep the shell from splitting the path.
    TempFile f(kRun, "r\xFFun.txt");
    CliRun r = Cli("'" + f.path() + "' --json -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\xFF'), std::string::npos);
    EXPECT_NE(r.out.find("\"dataFile\":\"" + f.dir() + "/r\xEF\xBF\xBDun.txt\""), std::string::npos) << r.out;

    TempFile data(kRun, "run.txt");
    TempFile method("", "m.cvl");
    // std::system passes this through the shell, whose printf puts a tab and a line feed into the
    // compound name. The saved method must turn both into spaces so the name stays in one
    // tab-separated cell.
    CliRun saved = Cli(data.path() + " --set \"CompoundGrid[1,1]=$(printf 'Drug\\tA\\nB')\" --save-method " +
                       method.path());
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string text = ReadFile(method.path());
    EXPECT_NE(text.find("Drug A B\t"), std::string::npos) << text;
}

TEST(CliDamagedInput, AMethodWhoseDataCannotBeLoadedFails) {
    // Two ways the data can fail: a path that does not exist, and a file holding only a line feed
    // that cannot be read as a run.
    TempFile unreadable("\n", "empty.txt");
    for (const std::string& data : {std::string("/no/such/run.txt"), unreadable.path()}) {
        TempFile method("Corvella 1.10 Method File\n\n\nData file: " + data + "\nMultiply: 3\n", "m.cvl");
        // With --with-data, data that cannot be opened fails with status 1. The question the
        // program would ask is printed with the answer No filled in.
        CliRun r = Cli("--with-data " + method.path());
        EXPECT_EQ(r.status, 1) << data;
        EXPECT_NE(r.err.find("Load Method: Unable to open the data file\n" + data +
                             "\nDo you want to try and find it? [answered No]"),
                  std::string::npos)
            << r.err;
        // Without the data the method alone is what was asked for.
        EXPECT_EQ(Cli(method.path()).status, 0) << data;
    }
}
