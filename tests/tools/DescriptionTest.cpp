// Run descriptions: the text format and the command-line settings.
#include <gtest/gtest.h>

#include "simulate/Description.h"
#include "simulate/Simulator.h"

using namespace corvella::sim;

TEST(Description, DescribedSpecReadsBackToTheSameRun) {
    for (RunSpec spec : {DemoSpec(), BenchmarkSpec()}) {
        spec.spotInstrument = false;
        // This seed lies above the signed 64-bit range, so it only survives if the description
        // carries it as an unsigned value.
        spec.seed = 18446744073709551557ULL; // the full seed range survives
        spec.analytes[0].replicates = 2;
        spec.hides = {{2, 3, 10.5, 20, 9}, {0, 0, 1, 2, 13}};
        // Every model and its own constants travel in the description.
        Interaction& x = spec.analytes[0].cells.begin()->second;
        x.model = BindingModel::MassTransport;
        x.kt = 3.5e7;
        spec.analytes[1].cells.begin()->second.model = BindingModel::Bivalent;
        RunSpec back;
        std::string error;
        // A round trip passes only if describing the parsed spec gives the same text again.
        ASSERT_TRUE(ParseDescription(DescribeSpec(spec), back, &error)) << error;
        EXPECT_EQ(DescribeSpec(back), DescribeSpec(spec));
        // Only specs with at most two analytes are simulated and compared.
        if (spec.analytes.size() > 2) continue; // the benchmark run is too big to compare here
        SimulatedRun a = Simulate(spec), b = Simulate(back);
        // Equal table bytes show that the parsed spec simulates the same run, noise included.
        EXPECT_EQ(LayoutBytes(a, Layout::FlowCellPairTable, nullptr),
                  LayoutBytes(b, Layout::FlowCellPairTable, nullptr));
    }
}

TEST(Description, ReadsAnalytesBindingsAndSettings) {
    // Comments after '#' are ignored. stock=5uM becomes 5e-6, and the second binding's KD2 is
    // kd2/ka2 = 0.5/1e3 = 5e-4. The hide line names no flow cell, so flowCell is 0.
    const char* text = "# a run of my own\n"
                       "preset plain\n"
                       "cells 3   # three cells\n"
                       "reference 1\n"
                       "solvent-levels 4.5, 5, 5.5\n"
                       "analyte X-1 mw=250.5 stock=5uM dilution=3 steps=6\n"
                       "binding X-1 fc=2 ka=1e5 kd=1e-2 rmax=30\n"
                       "binding X-1 fc=3 ka=2e5 kd=0.1 rmax=20 ka2=1e3 kd2=0.5 rmax2=8\n"
                       "spots no\n"
                       "hide cycle=4 from=30 to=31.5 code=12\n"
                       "seed 99\n";
    RunSpec spec;
    std::string error;
    ASSERT_TRUE(ParseDescription(text, spec, &error)) << error;
    EXPECT_EQ(spec.flowCells, 3);
    EXPECT_EQ(spec.seed, 99u);
    EXPECT_EQ(spec.solventLevels, (std::vector<double>{4.5, 5, 5.5}));
    ASSERT_EQ(spec.analytes.size(), 1u);
    const AnalyteSpec& a = spec.analytes[0];
    EXPECT_DOUBLE_EQ(a.stock, 5e-6);
    EXPECT_EQ(a.steps, 6);
    EXPECT_DOUBLE_EQ(a.cells.at(2).kd, 0.01);
    EXPECT_TRUE(a.cells.at(3).HasSecondSite());
    EXPECT_DOUBLE_EQ(a.cells.at(3).KD2(), 5e-4);
    ASSERT_EQ(spec.hides.size(), 1u);
    EXPECT_EQ(spec.hides[0].cycle, 4);
    EXPECT_EQ(spec.hides[0].flowCell, 0);
    EXPECT_DOUBLE_EQ(spec.hides[0].to, 31.5);
    EXPECT_EQ(spec.hides[0].code, 12);
    EXPECT_EQ(Validate(spec), "");
}

TEST(Description, SaysWhichLineIsWrong) {
    struct Case {
        const char* text;
        const char* mention;
    } cases[] = {
        {"cells 4\nnoise abc\n", "line 2"},
        {"cells 4x\n", "line 1"},
        {"binding Nobody fc=2 ka=1 kd=1 rmax=1\n", "Nobody"},
        {"analyte A mw=1 colour=red\n", "colour"},
        {"analyte A stock=5 apples\n", "apples"},
        {"analyte A mw=1\nbinding A ka=1e5\n", "fc"},
        {"wobble 3\n", "wobble"},
        {"preset huge\n", "huge"},
        {"interval 1e999\n", "interval"},
        {"seed -1\n", "seed"},
        {"hide cycle=2 from=5\n", "to="},
    };
    // Each bad text must be refused, and the error must name either the line number or the
    // offending token.
    for (const Case& c : cases) {
        RunSpec spec;
        std::string error;
        EXPECT_FALSE(ParseDescription(c.text, spec, &error)) << c.text;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(Description, MolarUnits) {
    double v = 0;
    // The suffixes u, m, n and M scale the number, and a bare number is taken as molar.
    EXPECT_TRUE(ParseMolar("20uM", &v));
    EXPECT_DOUBLE_EQ(v, 20e-6);
    EXPECT_TRUE(ParseMolar("1.5mM", &v));
    EXPECT_DOUBLE_EQ(v, 1.5e-3);
    EXPECT_TRUE(ParseMolar("250nM", &v));
    EXPECT_DOUBLE_EQ(v, 250e-9);
    EXPECT_TRUE(ParseMolar("2e-5", &v));
    EXPECT_DOUBLE_EQ(v, 2e-5);
    EXPECT_TRUE(ParseMolar("0.1M", &v));
    EXPECT_DOUBLE_EQ(v, 0.1);
    // A unit with no number, an unknown prefix after a space, and an empty string are all refused.
    EXPECT_FALSE(ParseMolar("uM", &v));
    EXPECT_FALSE(ParseMolar("5 kM", &v));
    EXPECT_FALSE(ParseMolar("", &v));
}
