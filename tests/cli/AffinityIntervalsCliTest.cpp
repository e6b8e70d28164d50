// The JSON's 95 % intervals of the affinity fit: each analyte's "ci95" with
// a pair for every fitted constant and null for the rest, the flow cell's
// "rmaxCi95" for a fitted Rmax, and null on a side that is not bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CliRunner.h"
#include "JsonCompare.h"

using corvella::test::Cli;
using corvella::test::CliRun;
using corvella::test::JsonValue;
using corvella::test::ParseJson;
using corvella::test::ReadFile;
using corvella::test::TempFile;

namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

JsonValue Report(const std::string& args) {
    TempFile out("", "r.json");
    CliRun run = Cli(args + " --json " + out.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return ParseJson(ReadFile(out.path()));
}

const JsonValue* AffinityEntry(const JsonValue& report, int fc) {
    const JsonValue* cells = report.Member("affinity");
    if (!cells) return nullptr;
    for (const JsonValue& c : cells->items)
        if (const JsonValue* f = c.Member("flowCell"); f && f->number == fc) return &c;
    return nullptr;
}

bool IsNull(const JsonValue* v) {
    return v && v->kind == JsonValue::Null;
}

// A pair of bounds around `value`: [low, high] with low < value < high, a
// null side counting as open.
::testing::AssertionResult Around(const JsonValue* pair, double value) {
    if (!pair || pair->kind != JsonValue::Array || pair->items.size() != 2)
        return ::testing::AssertionFailure() << "no pair";
    const JsonValue &low = pair->items[0], &high = pair->items[1];
    if (low.kind == JsonValue::Number && !(low.number < value))
        return ::testing::AssertionFailure() << low.number << " is not below " << value;
    if (high.kind == JsonValue::Number && !(high.number > value))
        return ::testing::AssertionFailure() << high.number << " is not above " << value;
    return ::testing::AssertionSuccess();
}

} // namespace

// The demo: flow cell 2 with a held Rmax, 3 and 4 fitting theirs; on 3 the
// second analyte has two sites with Rmax values of their own.
TEST(AffinityIntervalsJson, FittedConstantsHaveIntervalsAndTheRestNull) {
    const JsonValue report =
        Report("--with-data " + kDemo + " --set FitFcTab=2 --set Rmax1Box=49.959");
    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE("flow cell " + std::to_string(fc));
        const JsonValue* cell = AffinityEntry(report, fc);
        ASSERT_NE(cell, nullptr);
        if (fc == 2)
            EXPECT_TRUE(IsNull(cell->Member("rmaxCi95")));
        else
            EXPECT_TRUE(Around(cell->Member("rmaxCi95"), cell->Member("rmax")->number));
        const JsonValue* analytes = cell->Member("analytes");
        ASSERT_NE(analytes, nullptr);
        ASSERT_EQ(analytes->items.size(), 2u);
        for (const JsonValue& a : analytes->items) {
            const JsonValue* ci = a.Member("ci95");
            ASSERT_NE(ci, nullptr);
            ASSERT_EQ(ci->kind, JsonValue::Object);
            EXPECT_TRUE(Around(ci->Member("kd"), a.Member("kd")->number));
            const bool own = a.Member("twoSites")->b; // only this one has Rmax values of its own
            if (own) {
                for (const char* key : {"kd2", "rmax1", "rmax2"})
                    EXPECT_TRUE(Around(ci->Member(key), a.Member(key)->number)) << key;
            } else {
                for (const char* key : {"kd2", "rmax1", "rmax2"})
                    EXPECT_TRUE(IsNull(ci->Member(key))) << key;
            }
        }
    }
}

namespace {

// One analyte on flow cell 2 at concentrations far below its KD: the bound
// values rise almost in proportion, so nothing bounds KD or Rmax from above.
std::string FarBelowSaturation() {
    const int injections = 7;
    std::string text;
    for (int inj = 1; inj <= injections; ++inj)
        text += std::string(inj > 1 ? "\t" : "") + "Sim Fc=2 - " + std::to_string(inj) +
                "_X\tSim Fc=2 - " + std::to_string(inj) + "_Y";
    text += "\n";
    for (int j = 0; j < 60; ++j) {
        for (int inj = 1; inj <= injections; ++inj) {
            const double c = 1e-6 * inj; // KD 100 uM, Rmax 500, 2 % off either way
            const double level = 500 * c / (c + 100e-6) * (1 + 0.02 * ((inj * 7) % 3 - 1));
            const double r = j < 20 ? 0 : level * (1 - std::exp(-0.3 * (j - 20)));
            text += (inj > 1 ? "\t" : "") + std::to_string(j) + "\t" + std::to_string(r);
        }
        text += "\n";
    }
    return text;
}

} // namespace

TEST(AffinityIntervalsJson, AnOpenSideIsNullInsideThePair) {
    TempFile data(FarBelowSaturation(), "linear.txt");
    std::string sets;
    for (int inj = 1; inj <= 7; ++inj)
        sets += " --set SchemeGrid[" + std::to_string(inj) + "]=" + std::to_string(inj) + "uM";
    sets += " --set BoundCheck=1 --set StartBoundBox=40 --set StopBoundBox=55"
            " --set FitFcTab=2 --set FitCheck=1";
    const JsonValue report = Report(data.path() + sets);
    const JsonValue* cell = AffinityEntry(report, 2);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->Member("fitted")->b);
    const JsonValue* rmaxCi = cell->Member("rmaxCi95");
    ASSERT_TRUE(Around(rmaxCi, cell->Member("rmax")->number));
    EXPECT_EQ(rmaxCi->items[0].kind, JsonValue::Number);
    EXPECT_EQ(rmaxCi->items[1].kind, JsonValue::Null);
    const JsonValue& a = cell->Member("analytes")->items.at(0);
    const JsonValue* kd = a.Member("ci95")->Member("kd");
    ASSERT_TRUE(Around(kd, a.Member("kd")->number));
    EXPECT_EQ(kd->items[0].kind, JsonValue::Number);
    EXPECT_EQ(kd->items[1].kind, JsonValue::Null);
}
