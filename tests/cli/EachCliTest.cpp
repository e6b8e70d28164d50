// Batch runs: --each applies one method to many runs, each on its own, and
// writes one table. Every row must say what --json says for the same method,
// file and sets, run on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "JsonCompare.h"
#include "simulate/Simulator.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::JsonValue;
using corvella::test::ParseJson;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kExamples = std::string(CORVELLA_SOURCE_DIR) + "/examples/";
const std::string kMethod = kExamples + "demo-run.cvl";
const char* kHeader = "file\tflowCell\tanalyte\tname\tKD\tKDError\trmax\trmaxError\tkoff\tkoffError\t"
                      "kon\tkonError\tkineticKD\tkineticKDError\twarnings";
constexpr size_t kColumns = 15;

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// The table's rows (without the header), each split into its cells.
std::vector<std::vector<std::string>> Rows(const std::string& table) {
    std::vector<std::string> lines = Split(table, '\n');
    EXPECT_EQ(lines.empty() ? "" : lines.front(), kHeader);
    EXPECT_TRUE(!lines.empty() && lines.back().empty()) << "the table ends with a line feed";
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        rows.push_back(Split(lines[i], '\t'));
        EXPECT_EQ(rows.back().size(), kColumns) << lines[i];
        rows.back().resize(kColumns);
    }
    return rows;
}

std::string Printed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// A value of the JSON as the table prints it: empty where there is none.
std::string Cell(const JsonValue* entry, const std::string& key) {
    const JsonValue* v = entry ? entry->Member(key) : nullptr;
    if (!v || v->kind != JsonValue::Number) return {};
    // A held value was not fitted; an error below zero was not estimated.
    const JsonValue* held = entry->Member(key + "Held");
    if (held && held->kind == JsonValue::Bool && held->b) return {};
    if (key.size() > 5 && key.compare(key.size() - 5, 5, "Error") == 0) {
        if (v->number < 0) return {};
        const JsonValue* base = entry->Member(key.substr(0, key.size() - 5) + "Held");
        if (base && base->kind == JsonValue::Bool && base->b) return {};
    }
    return Printed(v->number);
}

// A string of the JSON as written: the reader keeps its escapes.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The rows the table should have for one file, built from its JSON report:
// flowCell, analyte and name from the entries' "flowCell", "analyte" and
// "name"; KD and Rmax from "affinity" (its site 1; Rmax from "kinetics"
// where the flow cell has no affinity entry), koff from "offrate" (from
// "kinetics" where there is none), kon and the kinetic KD from "kinetics".
std::vector<std::vector<std::string>> Expected(const std::string& file, const std::string& json) {
    const JsonValue report = ParseJson(json);
    std::map<int, std::map<int, const JsonValue*>> affinity, offrate, kinetics;
    std::map<int, std::map<int, std::string>> names;
    std::map<int, bool> cells;
    auto collect = [&](const char* member, std::map<int, std::map<int, const JsonValue*>>& into) {
        const JsonValue* list = report.Member(member);
        if (!list) return;
        for (const JsonValue& entry : list->items) {
            const int fc = static_cast<int>(entry.Member("flowCell")->number);
            cells[fc] = true;
            into[fc];
            for (const JsonValue& a : entry.Member("analytes")->items) {
                const int analyte = static_cast<int>(a.Member("analyte")->number);
                into[fc][analyte] = &a;
                names[fc].emplace(analyte, Unescaped(a.Member("name")->text));
            }
        }
    };
    collect("affinity", affinity);
    collect("offrate", offrate);
    collect("kinetics", kinetics);
    auto warnings = [&](int fc) {
        std::string out;
        for (const JsonValue& w : report.Member("warnings")->items) {
            const JsonValue* at = w.Member("flowCell");
            if (fc != 0 && at->kind == JsonValue::Number && at->number != fc) continue;
            if (!out.empty()) out += "; ";
            out += Unescaped(w.Member("text")->text);
        }
        for (char& c : out)
            if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        return out;
    };
    auto find = [](std::map<int, std::map<int, const JsonValue*>>& m, int fc, int a) -> const JsonValue* {
        auto at = m.find(fc);
        if (at == m.end()) return nullptr;
        auto it = at->second.find(a);
        return it == at->second.end() ? nullptr : it->second;
    };
    std::vector<std::vector<std::string>> rows;
    for (const auto& [fc, on] : cells) {
        const bool hasAffinity = affinity.count(fc) > 0, hasOffrate = offrate.count(fc) > 0;
        if (names[fc].empty())
            rows.push_back({file, std::to_string(fc), "", "", "", "", "", "", "", "", "", "", "", "",
                            warnings(fc)});
        for (const auto& [a, name] : names[fc]) {
            const JsonValue* af = find(affinity, fc, a);
            const JsonValue* off = find(offrate, fc, a);
            const JsonValue* kin = find(kinetics, fc, a);
            const JsonValue* rmaxFrom = hasAffinity ? af : kin;
            const JsonValue* koffFrom = hasOffrate ? off : kin;
            const std::string rmaxKey = hasAffinity ? "rmax1" : "rmax";
            rows.push_back({file, std::to_string(fc), std::to_string(a), name, Cell(af, "kd"),
                            Cell(af, "kdError"), Cell(rmaxFrom, rmaxKey), Cell(rmaxFrom, rmaxKey + "Error"),
                            Cell(koffFrom, "koff"), Cell(koffFrom, "koffError"), Cell(kin, "kon"),
                            Cell(kin, "konError"), Cell(kin, "KD"), Cell(kin, "KDError"), warnings(fc)});
        }
    }
    if (rows.empty())
        rows.push_back({file, "", "", "", "", "", "", "", "", "", "", "", "", "", warnings(0)});
    return rows;
}

// The rows of one file, from a table of many.
std::vector<std::vector<std::string>> RowsOf(const std::vector<std::vector<std::string>>& rows,
                                             const std::string& file) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows)
        if (r[0] == file) out.push_back(r);
    return out;
}

std::string JsonOf(const std::string& method, const std::string& file, const std::string& sets) {
    const CliRun run = Cli(method + " " + file + " " + sets + " --json -");
    EXPECT_EQ(run.status, 0) << file << "\n" << run.err;
    return run.out;
}

// Counts the cells of a column that hold a number.
int Filled(const std::vector<std::vector<std::string>>& rows, size_t column) {
    int n = 0;
    for (const auto& r : rows) n += !r[column].empty();
    return n;
}

// Simulated variants of the demo run: other constants and noise per seed.
std::string SimulatedRun(uint64_t seed) {
    using namespace corvella::sim;
    RunSpec spec = DemoSpec();
    spec.seed = seed;
    for (AnalyteSpec& a : spec.analytes)
        for (auto& [fc, x] : a.cells) {
            x.ka *= 0.5 + 0.25 * static_cast<double>(seed % 5);
            x.rmax *= 1 + 0.1 * static_cast<double>(seed % 3);
        }
    std::string error;
    std::string bytes = LayoutBytes(Simulate(spec), Layout::RunFile, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

} // namespace

TEST(EachCli, DemoRowsAreTheJsonReportsOfEachFile) {
    TempFile table("", "demo.tsv");
    const std::string files = kExamples + "demo-run.txt " + kExamples + "demo-run.blr";
    const std::string sets = "--set FitFcTab=4 --set FitCheck=0 --set OffFcTab=3 --set OffCheck=0 "
                             "--set FitFcTab=2 --set FloatCheck=0";
    const CliRun run = Cli("--each --method " + kMethod + " --table " + table.path() + " " + sets + " " + files);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    const auto rows = Rows(ReadFile(table.path()));
    for (const char* name : {"demo-run.txt", "demo-run.blr"}) {
        const std::string file = kExamples + name;
        const auto mine = RowsOf(rows, file);
        EXPECT_EQ(mine, Expected(file, JsonOf(kMethod, file, sets))) << name;
        // Three fitted flow cells of two analytes; the sets took flow cell
        // 4's affinity and flow cell 3's off-rate fits away, and held flow
        // cell 2's Rmax.
        ASSERT_EQ(mine.size(), 6u) << name;
        EXPECT_EQ(Filled(mine, 4), 4) << "KD where the affinity fit is on";
        EXPECT_EQ(Filled(mine, 10), 6) << "kon on every flow cell";
        for (const auto& r : mine) {
            EXPECT_TRUE(r[1] != "4" || r[4].empty()) << "flow cell 4 has no affinity fit";
            // Flow cell 2's Rmax is held: not fitted, so not printed.
            EXPECT_EQ(r[6].empty(), r[1] == "2") << r[1];
        }
    }
    // The two files hold the same run (the text table to fewer digits):
    // the same constants.
    auto a = RowsOf(rows, kExamples + "demo-run.txt"), b = RowsOf(rows, kExamples + "demo-run.blr");
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k][4].empty()) continue;
        EXPECT_NEAR(std::stod(a[k][4]), std::stod(b[k][4]), 1e-3 * std::stod(b[k][4])) << k;
    }
}

TEST(EachCli, FilesStayApartAFailureIsItsOwnRowAndJobsKeepTheOrder) {
    std::vector<std::unique_ptr<TempFile>> runs;
    for (uint64_t seed : {3, 4, 7})
        runs.push_back(std::make_unique<TempFile>(SimulatedRun(seed), "sim" + std::to_string(seed) + ".blr"));
    TempFile broken("not a run at all\n1\t2\n", "broken.txt");
    const std::vector<std::string> files = {runs[0]->path(), broken.path(), runs[1]->path(),
                                            runs[2]->path()};
    std::string args;
    for (const auto& f : files) args += " " + f;

    TempFile one("", "one.tsv"), two("", "two.tsv");
    const CliRun first = Cli("--each --jobs 1 --method " + kMethod + " --table " + one.path() + args);
    const CliRun second = Cli("--each --jobs 2 --method " + kMethod + " --table " + two.path() + args);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(second.status, 1) << second.err;
    const std::string table = ReadFile(one.path());
    EXPECT_EQ(table, ReadFile(two.path()));
    // To standard output the same bytes.
    const CliRun out = Cli("--each --jobs 2 --method " + kMethod + " --table -" + args);
    EXPECT_EQ(out.out, table);

    const auto rows = Rows(table);
    // The rows in the order of the files.
    std::vector<std::string> order;
    for (const auto& r : rows)
        if (order.empty() || order.back() != r[0]) order.push_back(r[0]);
    EXPECT_EQ(order, files);
    // The broken file: its name, its message, nothing else.
    const auto failed = RowsOf(rows, broken.path());
    ASSERT_EQ(failed.size(), 1u);
    for (size_t c = 1; c + 1 < kColumns; ++c) EXPECT_EQ(failed[0][c], "") << c;
    EXPECT_FALSE(failed[0][14].empty());
    EXPECT_NE(first.err.find(broken.path() + ": "), std::string::npos) << first.err;
    // The others as each alone: a file before or after never leaks in.
    std::vector<std::string> kds;
    for (const auto& run : runs) {
        const auto mine = RowsOf(rows, run->path());
        EXPECT_EQ(mine, Expected(run->path(), JsonOf(kMethod, run->path(), "")));
        ASSERT_FALSE(mine.empty());
        EXPECT_GT(Filled(mine, 4), 0);
        EXPECT_GT(Filled(mine, 12), 0);
        kds.push_back(mine[0][12]);
    }
    EXPECT_NE(kds[0], kds[1]) << "other runs, other constants";
}

TEST(EachCli, SetsActOnEachFileAndARefusedSetFailsThatFile) {
    TempFile run(SimulatedRun(5), "sim5.blr");
    TempFile table("", "t.tsv");
    // No off-rate and kinetic fits on flow cell 2: its koff comes from
    // nowhere, and no kon is printed.
    const std::string sets = "--set OffFcTab=2 --set OffCheck=0 --set KinCheck=0";
    CliRun r = Cli("--each --method " + kMethod + " --table " + table.path() + " " + sets + " " +
                   run.path() + " " + kExamples + "demo-run.blr");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = Rows(ReadFile(table.path()));
    for (const std::string& file : {run.path(), kExamples + "demo-run.blr"})
        EXPECT_EQ(RowsOf(rows, file), Expected(file, JsonOf(kMethod, file, sets))) << file;
    for (const auto& row : rows) {
        if (row[1] != "2") continue;
        EXPECT_EQ(row[8] + row[10] + row[12], "") << "flow cell 2 has no rate fitted";
        EXPECT_NE(row[4], "") << "its affinity fit stays";
    }

    // A value the control cannot take fails every file, each with why.
    r = Cli("--each --method " + kMethod + " --table " + table.path() + " --set KinModelGroup=9 " +
            run.path());
    EXPECT_EQ(r.status, 1) << r.err;
    const auto refused = Rows(ReadFile(table.path()));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0][14].rfind("--set KinModelGroup=9: ", 0), 0u) << refused[0][14];
}

TEST(EachCli, UsageErrorsAndAMethodThatCannotBeRead) {
    TempFile table("previous\n", "t.tsv");
    const std::string base = "--each --method " + kMethod + " --table " + table.path() + " ";
    const std::string file = kExamples + "demo-run.blr";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {base + "--json - " + file, "--json cannot be used with --each"},
        {base + "--report r.pdf " + file, "--report cannot be used with --each"},
        {base + "--save-method m.cvl " + file, "--save-method cannot be used with --each"},
        {base + "--export e.txt " + file, "--export cannot be used with --each"},
        {base + "--dump-stage 2 d.txt " + file, "--dump-stage cannot be used with --each"},
        {"--each --table " + table.path() + " " + file, "--each needs --method FILE"},
        {"--each --method " + kMethod + " " + file, "--each needs --table FILE"},
        {base, "no file to load"},
        {"--table " + table.path() + " " + file, "--method, --table and --jobs go with --each"},
        {base + "--jobs 0 " + file, "--jobs needs a number from 1 to 256"},
    };
    for (const auto& [args, message] : cases) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err.rfind("corvella-cli: " + message + "\n", 0), 0u) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("--each"), std::string::npos) << "the usage text follows";
    }
    // A method that is not one, or is not there: nothing is written.
    for (const std::string& method : {file, std::string("/nonexistent/m.cvl")}) {
        const CliRun r = Cli("--each --method " + method + " --table " + table.path() + " " + file);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(method), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFile(table.path()), "previous\n");
    // The help names the options.
    const std::string help = Cli("--help").out;
    for (const char* option : {"--each", "--method FILE", "--table FILE", "--jobs N"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(EachCli, ADamagedRunKeepsItsRowsAndFailsUnlessAllowed) {
    std::string bytes = SimulatedRun(6);
    // Cut short, as an interrupted copy leaves it.
    bytes.resize(bytes.size() * 3 / 5);
    TempFile cut(bytes, "cut.blr");
    TempFile whole(SimulatedRun(6), "whole.blr");
    const std::string args = "--each --method " + kMethod + " --table - " + whole.path() + " " + cut.path();
    const CliRun strict = Cli(args);
    const CliRun allowed = Cli("--allow-damaged " + args);
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(strict.out, allowed.out);
    const auto rows = Rows(strict.out);
    const auto damaged = RowsOf(rows, cut.path());
    ASSERT_FALSE(damaged.empty());
    // What loaded is fitted, and every row says the file was damaged.
    EXPECT_GT(Filled(damaged, 12), 0);
    for (const auto& r : damaged)
        EXPECT_NE(r[14].find("the file is damaged"), std::string::npos) << r[14];
    for (const auto& r : RowsOf(rows, whole.path())) EXPECT_EQ(r[14], "");
    // A table that cannot be written fails the batch.
    const CliRun unwritable = Cli("--each --method " + kMethod + " --table /nonexistent/t.tsv " + whole.path());
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write /nonexistent/t.tsv"), std::string::npos) << unwritable.err;
}
