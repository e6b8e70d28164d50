#include <gtest/gtest.h>

#include "RunBuilder.h"
#include "pipeline/Solvent.h"
#include "pipeline/StandardGraph.h"

namespace corvella::test {
namespace {

TEST(StandardGraph, TickStepsFollowTheMantissaAndThePixelSize) {
    EXPECT_DOUBLE_EQ(StandardGraph::XStep(7, 300), 1);
    EXPECT_DOUBLE_EQ(StandardGraph::XStep(6, 300), 0.5);
    EXPECT_DOUBLE_EQ(StandardGraph::XStep(2.5, 300), 0.2);
    EXPECT_DOUBLE_EQ(StandardGraph::XStep(700, 300), 100);
    EXPECT_DOUBLE_EQ(StandardGraph::XStep(7, 200), 2);
    EXPECT_DOUBLE_EQ(StandardGraph::XStep(7, 90), 4);
    EXPECT_DOUBLE_EQ(StandardGraph::YStep(5, 200), 0.5);
    EXPECT_DOUBLE_EQ(StandardGraph::YStep(5.5, 200), 1);
    EXPECT_DOUBLE_EQ(StandardGraph::YStep(2, 200), 0.2);
    EXPECT_DOUBLE_EQ(StandardGraph::YStep(5.5, 100), 2);
    // Below one the exponent is truncated towards zero: 0.03 = 0.3 x 10^-1.
    EXPECT_NEAR(StandardGraph::XStep(0.03, 300), 0.02, 1e-15);
    EXPECT_EQ(StandardGraph::XStep(0, 300), 0);
}

TEST(StandardGraph, MarkerShapes) {
    MarkerGeometry circle = MarkerShape(0, 10, 20, 3);
    EXPECT_EQ(circle.kind, MarkerKind::Circle);
    EXPECT_FALSE(circle.filledWithPen);
    MarkerGeometry tri = MarkerShape(7, 10, 20, 3);
    EXPECT_EQ(tri.kind, MarkerKind::TriangleDown);
    EXPECT_TRUE(tri.filledWithPen);
    ASSERT_EQ(tri.points.size(), 3u);
    EXPECT_GT(tri.points[2].y, tri.points[0].y); // the point is at the bottom
    EXPECT_EQ(MarkerShape(4, 0, 0, 3).kind, MarkerKind::Plus);
    EXPECT_EQ(MarkerShape(8, 0, 0, 3).kind, MarkerKind::Square);
    EXPECT_EQ(MarkerShape(6, 0, 0, 3).kind, MarkerKind::Diamond);
}

// Three standards on cells 2 and 3 with reference cell 1, and one sample.
struct GraphBench : Bench {
    GraphBench() {
        std::vector<Curve> run;
        const double bulk[] = {0, -100, 0, 100, 50};
        for (int inj = 1; inj <= 4; ++inj)
            for (int cell = 1; cell <= 3; ++cell)
                run.push_back(Sampled(cell, inj, 60, 0, 1, [=](double t) {
                    const double b = t >= 10 && t <= 40 ? bulk[inj] : 0;
                    return cell == 1 ? b : b * (1 - 0.01 * cell);
                }));
        Load(ws, run);
        ws.RebuildSchemeGrid();
        for (int inj = 1; inj <= 3; ++inj) ws.settings.SchemeGrid.SetCell(1, inj, "d");
        ws.settings.SchemeGrid.SetCell(1, 4, "1uM");
        ws.InvalidateInjectionIndex();
        Settings& st = ws.settings;
        st.RefButton = 1;
        st.DMSOGroup = 1;
        st.StartDMSOBox = "15";
        st.StopDMSOBox = "35";
        st.InjEndBox = "40";
        st.userSetWindow[StageDmso] = true;
        pipe.RunPipeline(0);
    }
};

TEST(StandardGraph, LaysOutRangesMarkersAndLines) {
    GraphBench b;
    ASSERT_TRUE(b.messages.entries.empty());
    StandardGraph g;
    g.Layout(b.ws, 400, 300);
    ASSERT_TRUE(g.shown);
    ASSERT_TRUE(g.hasRange);
    // x: reference responses -100..100 widened by 5 % each side.
    EXPECT_DOUBLE_EQ(g.xMin, -110);
    EXPECT_DOUBLE_EQ(g.xMax, 110);
    // y: the referenced residues, -0.02 B on cell 2 and -0.03 B on cell 3.
    EXPECT_NEAR(g.yMin, -3.3, 1e-9);
    EXPECT_NEAR(g.yMax, 3.3, 1e-9);
    EXPECT_EQ(g.fontSize, 300 / 80 + 6);
    EXPECT_DOUBLE_EQ(g.xStep, 20); // 220 = 2.2 x 10^2
    ASSERT_FALSE(g.xTicks.empty());
    EXPECT_DOUBLE_EQ(g.xTicks.front().value, -100);
    EXPECT_DOUBLE_EQ(g.xTicks.back().value, 100);
    ASSERT_EQ(g.series.size(), 2u);
    EXPECT_EQ(g.series[0].flowCell, 2);
    EXPECT_EQ(g.series[0].colour, 0x00FF00u);
    EXPECT_EQ(g.series[0].line.size(), 21u);
    ASSERT_EQ(g.series[0].markers.size(), 3u);
    EXPECT_EQ(g.series[0].markers[0].shape, 1);
    EXPECT_EQ(g.series[1].markers[0].shape, 2);
    // Screen coordinates are kept in the records; lower values sit lower.
    const auto& d = b.ws.data;
    EXPECT_EQ(d.standards[0][2].screen, g.series[0].markers[2].at.x);
    EXPECT_EQ(d.standards[2][2].screen, g.series[0].markers[2].at.y);
    EXPECT_GT(g.series[0].markers[2].at.y, g.series[0].markers[0].at.y);
    EXPECT_GT(g.series[0].markers[2].at.x, g.series[0].markers[0].at.x);
    // One triangle for the sample's reference response, on the bottom axis.
    ASSERT_EQ(g.references.size(), 1u);
    EXPECT_EQ(g.references[0].at.y, g.bottom);
    EXPECT_EQ(g.references[0].at.x, g.ToX(50));

    b.ws.labels.channelIndex = 3; // FcListBox shows cell 3 only
    g.Layout(b.ws, 400, 300);
    ASSERT_EQ(g.series.size(), 1u);
    EXPECT_EQ(g.series[0].flowCell, 3);

    b.ws.settings.DMSOGroup = 0;
    g.Layout(b.ws, 400, 300);
    EXPECT_FALSE(g.shown);
    EXPECT_TRUE(g.series.empty());
}

TEST(StandardGraph, HoverNamesTheSampleAndDoubleClickTogglesTheStandard) {
    GraphBench b;
    StandardGraph g;
    g.Layout(b.ws, 400, 300);
    const auto m = g.series[1].markers[1]; // cell 3, injection 2
    EXPECT_TRUE(g.MouseMove(b.ws, m.at.x + 2, m.at.y + 1));
    EXPECT_EQ(g.hint, "Sample A2 Fc3");
    EXPECT_TRUE(g.hintShown);
    const int curve = b.ws.data.standards[3][1].curve;
    CurveSet& raw = *b.ws.data.Stage(0);
    EXPECT_TRUE(raw.Flags(curve) & flag::Highlighted);
    EXPECT_FALSE(g.MouseMove(b.ws, m.at.x + 1, m.at.y)); // same one: nothing changed

    g.Layout(b.ws, 400, 300);
    EXPECT_EQ(g.series[1].markers[1].shape, 2 + 5); // filled while highlighted

    // Double click leaves it out of the fit and re-runs the stage.
    ASSERT_TRUE(g.DoubleClick(b.pipe));
    EXPECT_TRUE(raw.Flags(curve) & flag::HiddenStandard);
    EXPECT_FALSE(raw.Flags(curve) & flag::Highlighted);
    EXPECT_EQ(b.host.shownPages.back(), PageDmso);
    g.Layout(b.ws, 400, 300);
    EXPECT_EQ(g.series[1].markers[1].shape, 4);
    ASSERT_TRUE(b.ws.data.standardLine[3]); // two pairs still carry a line
    EXPECT_FALSE(g.DoubleClick(b.pipe));    // nothing highlighted any more

    // Hover and double click again: back in the fit.
    g.MouseMove(b.ws, m.at.x, m.at.y);
    ASSERT_TRUE(g.DoubleClick(b.pipe));
    EXPECT_FALSE(raw.Flags(curve) & flag::HiddenStandard);

    // Away from everything: no hint, no highlight.
    g.Layout(b.ws, 400, 300);
    g.MouseMove(b.ws, m.at.x, m.at.y);
    EXPECT_TRUE(g.MouseMove(b.ws, 1, 1));
    EXPECT_EQ(g.hint, "");
    EXPECT_FALSE(g.hintShown);
    EXPECT_FALSE(raw.Flags(curve) & flag::Highlighted);
}

TEST(StandardGraph, HoverFindsTheSamplesReferenceTriangle) {
    GraphBench b;
    StandardGraph g;
    g.Layout(b.ws, 400, 300);
    ASSERT_EQ(g.references.size(), 1u);
    const auto tri = g.references[0];
    g.MouseMove(b.ws, tri.at.x, tri.at.y - 2);
    EXPECT_EQ(g.hint, "Sample A4 Fc1");
    g.Layout(b.ws, 400, 300);
    EXPECT_TRUE(g.references[0].filled);
    // The correction off: the hint goes and nothing is highlighted.
    b.ws.settings.DMSOGroup = 0;
    EXPECT_FALSE(g.MouseMove(b.ws, tri.at.x, tri.at.y));
    EXPECT_EQ(g.hint, "");
}

} // namespace
} // namespace corvella::test
