// Pixels of rendered plots: colours, red hidden segments, legend, symbols, fits.
#include "PlotTestData.h"
#include "plot/QtColour.h"
#include "plot/TPlot.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;
using namespace corvella::plottest;

namespace {

// Renders into a fresh white RGB32 image of w by h pixels, passing options such as
// plotopt::Monochrome or plotopt::Printer straight to Plot, so each test reads back exactly what
// one call draws.
QImage Render(TPlot& plot, int w = 600, int h = 400, unsigned options = 0) {
    QImage img(w, h, QImage::Format_RGB32);
    // The resolution is set explicitly so that anything sized from the paint device's resolution
    // comes out the same wherever the test runs, rather than following a new image's default.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    QPainter p(&img);
    plot.Plot(p, 0, 0, w, h, options);
    return img;
}

// Converts one pixel to a PlotColor, so checks compare directly with plotcolor constants,
// kCurveColours entries and ShadeColor results.
PlotColor At(const QImage& img, int x, int y) {
    return FromQColor(img.pixelColor(x, y));
}

// Searches column x from y1 to y2 inclusive, clipped to the image height, for an exact match; used
// where a line's row may shift by a pixel or two.
bool ColumnHas(const QImage& img, int x, int y1, int y2, PlotColor c) {
    for (int y = std::max(0, y1); y <= std::min(img.height() - 1, y2); ++y)
        if (At(img, x, y) == c) return true;
    return false;
}

// Text is antialiased: count pixels close to a colour rather than equal to it.
int CountNear(const QImage& img, QRect r, PlotColor c, int tolerance = 0) {
    // The tolerance is the largest difference allowed on each of red, green and blue, so 0 counts
    // exact matches only and a pixel counts when all three channels are close enough.
    int n = 0;
    QColor t = ToQColor(c);
    // Clipping keeps pixelColor inside the image; a rectangle wholly outside becomes empty, so
    // neither loop runs and the count is 0.
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - t.red()) <= tolerance &&
                 std::abs(p.green() - t.green()) <= tolerance &&
                 std::abs(p.blue() - t.blue()) <= tolerance;
        }
    return n;
}

// One flat curve at 20 from t = 0 to 100, on a Y axis of -10 .. 40.
struct FlatPlot {
    // Spreads the points evenly over t = 0 .. 100 with step 100 / (points - 1), so at least two
    // points are needed; with the default 101 the step is 1 and point j sits at t = j.
    explicit FlatPlot(int colour = 2, int points = 101) {
        set = TimeCurves(1, points, 0, 100.0 / (points - 1), [](int, double) { return 20.0; });
        // Writing the whole flag word picks the curve's colour index (checked against
        // kCurveColours[colour] below) and clears every other flag.
        set->Flags(0) = colour;
        plot.SetDataPtrs(set.get());
        // Only Y is fixed, at -10 .. 40, so the flat line at 20 sits well inside; X stays
        // automatic and spans 0 .. 100.
        plot.SetScaleY(-10, 40);
    }
    QImage Draw(unsigned options = 0, int w = 600, int h = 400) {
        return Render(plot, w, h, options);
    }
    int Row() const { return plot.YToPixel(20); }
    // Column halfway between points j and j + 1, that is the middle of segment j with 101 points;
    // sampling mid-segment keeps the check clear of the joins between segments.
    int Mid(int j) const { return (plot.XToPixel(j) + plot.XToPixel(j + 1)) / 2; }
    std::unique_ptr<CurveSet> set;
    TPlot plot;
};

} // namespace

TEST(PlotRender, HiddenPointsTurnTheirSegmentsRedExceptInMonochrome) {
    FlatPlot f;
    // Hiding point 50 must colour both segments that touch it, 49 to 50 and 50 to 51, while
    // segments 47 and 52 keep the curve colour.
    f.set->HideCodes(0)[50] = 3;
    QImage img = f.Draw();
    EXPECT_EQ(At(img, f.Mid(49), f.Row()), plotcolor::Red);
    EXPECT_EQ(At(img, f.Mid(50), f.Row()), plotcolor::Red);
    EXPECT_EQ(At(img, f.Mid(47), f.Row()), kCurveColours[2]);
    EXPECT_EQ(At(img, f.Mid(52), f.Row()), kCurveColours[2]);
    // Monochrome draws red stretches and normal stretches in the same black.
    QImage mono = f.Draw(plotopt::Monochrome);
    EXPECT_EQ(At(mono, f.Mid(49), f.Row()), plotcolor::Black);
    EXPECT_EQ(At(mono, f.Mid(20), f.Row()), plotcolor::Black);
}

TEST(PlotRender, CurveKindsPickTheirColours) {
    // Six curves at responses 10, 20 .. 60, each checked at t = 50 against the colour its flag mix
    // selects.
    auto set = TimeCurves(6, 101, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    set->Flags(0) = 4 | flag::HiddenInjection;                     // red
    set->Flags(1) = 4 | flag::Bold;                                // blue, two pixels wide
    // The shade amount 128 in bits 16 and up is the same 128 the expected colour passes to
    // ShadeColor with kShadeTargets[5].
    set->Flags(2) = 5 | 0xC000 | (128 << 16);                      // shaded halfway
    set->Flags(3) = 0;                                             // colour 0: not drawn
    set->Flags(4) = 4 | flag::Filtered;                            // not drawn
    set->Flags(5) = 4 | flag::Highlighted | flag::HiddenInjection; // emphasised red
    TPlot plot;
    plot.SetDataPtrs(set.get());
    QImage img = Render(plot);
    int x = plot.XToPixel(50), y20 = plot.YToPixel(20);
    EXPECT_EQ(At(img, x, plot.YToPixel(10)), plotcolor::Red);
    EXPECT_EQ(At(img, x, y20), plotcolor::Blue);
    // A two-pixel line may spread up or down from the centre row, so either neighbour being blue
    // is enough.
    EXPECT_TRUE(At(img, x, y20 - 1) == plotcolor::Blue || At(img, x, y20 + 1) == plotcolor::Blue);
    EXPECT_EQ(At(img, x, plot.YToPixel(30)), ShadeColor(kCurveColours[5], kShadeTargets[5], 128));
    EXPECT_EQ(At(img, x, plot.YToPixel(40)), plotcolor::White);
    EXPECT_EQ(At(img, x, plot.YToPixel(50)), plotcolor::White);
    EXPECT_EQ(At(img, x, plot.YToPixel(60)), plotcolor::Red);
}

TEST(PlotRender, ThinningSkipsPointsBetweenEveryVthOne) {
    // 10 000 points in a plot area about 500 wide: every 21st point is drawn,
    // so a spike at point 7 disappears, and shows again with every point.
    FlatPlot f(2, 10000);
    // With every 21st point drawn (0, 21, 42 ..), point 7 is skipped, so its spike to 35 only
    // appears once every point is drawn.
    f.set->Responses(0)[7] = 35;
    QImage thin = f.Draw(0, 580, 400);
    // Point 7 lies at t = 7 * 100 / 9999, since FlatPlot spreads 10 000 points over 0 .. 100.
    int x = f.plot.XToPixel(7 * 100.0 / 9999);
    // The search runs from the row of 34 down to three pixels above the flat line, so the flat
    // line itself never matches.
    EXPECT_FALSE(ColumnHas(thin, x, f.plot.YToPixel(34), f.Row() - 3, kCurveColours[2]));
    f.plot.SetAllPoints(true);
    QImage all = f.Draw(0, 580, 400);
    EXPECT_TRUE(ColumnHas(all, x, f.plot.YToPixel(35), f.Row() - 3, kCurveColours[2]));
}

TEST(PlotRender, LinesZeroLinesAndTitleColourByOutput) {
    FlatPlot f;
    // Starting X at -50 brings t = 0 inside the area, so both the horizontal zero line at response
    // 0 and the vertical one at t = 0 can be sampled.
    f.plot.SetScaleX(-50, 100);
    f.plot.SetTitle("Zeroed");
    f.plot.SetTimeLines(true);
    f.plot.SetEndLine(true);
    f.plot.SetStartTime(10);
    f.plot.SetStopTime(50);
    f.plot.SetEndTime(80);
    QImage img = f.Draw();
    // Start, stop and end lines are sampled a few pixels inside the area, away from the frame.
    EXPECT_EQ(At(img, f.plot.GetStartPixel(), f.plot.AreaTop() + 5), plotcolor::Green);
    EXPECT_EQ(At(img, f.plot.GetStopPixel(), f.plot.AreaBottom() - 5), plotcolor::Red);
    EXPECT_EQ(At(img, f.plot.GetEndPixel(), f.plot.AreaTop() + 100), plotcolor::Blue);
    int y0 = f.plot.YToPixel(0), x0 = f.plot.XToPixel(0), x30 = f.plot.XToPixel(30);
    // The title is expected inside this 80 by 20 box at the area's top left; it is antialiased, so
    // pixels are counted rather than sampled.
    QRect titleBox(f.plot.AreaLeft() + 2, f.plot.AreaTop() + 2, 80, 20);
    EXPECT_EQ(At(img, x30, y0), plotcolor::Silver);
    EXPECT_EQ(At(img, x0, f.plot.YToPixel(30)), plotcolor::Silver);
    EXPECT_GT(CountNear(img, titleBox, plotcolor::Blue), 10);
    QImage mono = f.Draw(plotopt::Monochrome);
    EXPECT_NE(At(mono, x30, y0), plotcolor::Silver);
    EXPECT_EQ(CountNear(mono, titleBox, plotcolor::Blue), 0);
    EXPECT_GT(CountNear(mono, titleBox, plotcolor::Black), 10);
    // No zero line on paper: no row or column holds more than a few silver
    // pixels (the tick labels' smoothed edges may hold one here and there,
    // whatever size the printer's font takes).
    QImage printed = f.Draw(plotopt::Printer);
    // Every row and column of the printed image is scanned for its silver count; a zero line would
    // give hundreds, as the screen row checked below shows.
    int longest = 0;
    for (int y = 0; y < printed.height(); ++y)
        longest = std::max(longest, CountNear(printed, QRect(0, y, printed.width(), 1), plotcolor::Silver));
    for (int x = 0; x < printed.width(); ++x)
        longest = std::max(longest, CountNear(printed, QRect(x, 0, 1, printed.height()), plotcolor::Silver));
    EXPECT_LT(longest, 5);
    // On screen the zero row holds over 100 silver pixels, which is what makes the printed limit
    // of 5 meaningful.
    EXPECT_GT(CountNear(img, QRect(0, y0, img.width(), 1), plotcolor::Silver), 100);
    f.plot.SetShowZeroLines(false);
    f.plot.SetShowTitle(false);
    QImage bare = f.Draw();
    EXPECT_NE(At(bare, x30, y0), plotcolor::Silver);
    EXPECT_EQ(CountNear(bare, titleBox, plotcolor::Blue), 0);
}

TEST(PlotRender, CurrentCurveIsDrawnAloneAndNamed) {
    auto set = TimeCurves(3, 101, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    TPlot plot;
    plot.SetDataPtrs(set.get());
    plot.SetShowTitle(false);
    // Only curve 1, at 20, must be drawn, so the rows of curves 0 and 2 stay white.
    plot.SetCurve(1);
    QImage img = Render(plot);
    int x = plot.XToPixel(50);
    EXPECT_EQ(At(img, x, plot.YToPixel(20)), kCurveColours[2]);
    EXPECT_EQ(At(img, x, plot.YToPixel(10)), plotcolor::White);
    EXPECT_EQ(At(img, x, plot.YToPixel(30)), plotcolor::White);
    // "2 of 3" takes the title's place even without the title.
    QRect titleBox(plot.AreaLeft() + 2, plot.AreaTop() + 2, 80, 20);
    EXPECT_GT(CountNear(img, titleBox, plotcolor::Blue), 10);
}

TEST(PlotRender, LegendAndLineLabelsInTheirColours) {
    FlatPlot f;
    f.plot.AddLegend("First entry", 0, 9, 0);
    f.plot.AddLegend("Second entry", 0, 6, 0);
    f.plot.SetShowLegend(true);
    QImage img = f.Draw();
    int l = f.plot.AreaLeft(), r = f.plot.AreaRight();
    QRect rightHalf((l + r) / 2, f.plot.AreaTop(), (r - l) / 2,
                    f.plot.AreaBottom() - f.plot.AreaTop());
    // Tolerance 90 per channel allows for antialiased legend text in colours 9 and 6.
    EXPECT_GT(CountNear(img, rightHalf, kCurveColours[9], 90), 10);
    EXPECT_GT(CountNear(img, rightHalf, kCurveColours[6], 90), 10);
    // Forty entries in a small plot: the font shrinks, yet the entries are drawn.
    for (int k = 0; k < 40; ++k)
        f.plot.AddLegend("Entry", 0, 1 + k % 15, 0);
    // Colour 13 belongs to entries k = 12 and 27, where 1 + k % 15 = 13, so finding it shows the
    // shrunken entries are still drawn.
    QImage crowded = f.Draw(0, 400, 300);
    EXPECT_GT(CountNear(crowded, crowded.rect(), kCurveColours[13], 60), 5);

    // Turning labels on switches the legend off and reserves a label column at the right, which
    // the X scale then ends before.
    f.plot.SetShowLabels(true);
    QImage labelled = f.Draw();
    ASSERT_GT(f.plot.LabelColumn(), 0);
    int x0 = f.plot.AreaRight() - f.plot.LabelColumn();
    EXPECT_EQ(f.plot.XToPixel(100), x0); // the curve ends where the label column begins
    QRect beside(x0, f.Row() - 12, f.plot.LabelColumn(), 24);
    EXPECT_GT(CountNear(labelled, beside, kCurveColours[9], 90), 10);
}

TEST(PlotRender, BindingModeGroupsSymbolsAndExclusions) {
    auto recs = Records({
        {1e-6, 10, 3, 1, 1},
        {2e-6, 20, 3, 1, 1},
        {4e-6, 40, 3, 1, 1, flag::HiddenBound}, // a cross, left out of the line
        {3e-6, 25, 4, 2, 1},                    // another flow cell: its own group
        {1e-6, 50, 3, 3, 2},                    // a group of mixed colours: black line
        {3e-6, 70, 5, 3, 2},
    });
    TPlot plot;
    plot.SetKdPlot(true);
    plot.SetDataPtrs(recs.get());
    QImage img = Render(plot);
    auto mid = [&](double c1, double r1, double c2, double r2) {
        return std::make_pair((plot.XToPixel(c1) + plot.XToPixel(c2)) / 2,
                              (plot.YToPixel(r1) + plot.YToPixel(r2)) / 2);
    };
    auto [mx, my] = mid(1e-6, 10, 2e-6, 20);
    // The midpoint between the first two points lies on the colour 3 line joining them.
    EXPECT_TRUE(ColumnHas(img, mx, my - 1, my + 1, kCurveColours[3]));
    auto [ex, ey] = mid(2e-6, 20, 4e-6, 40);
    // No line may run from the second point to the hidden one; two rows each side allow for the
    // line's slope.
    EXPECT_FALSE(ColumnHas(img, ex, ey - 2, ey + 2, kCurveColours[3]));
    auto [bx, by] = mid(1e-6, 50, 3e-6, 70);
    EXPECT_TRUE(ColumnHas(img, bx, by - 1, by + 1, plotcolor::Black));
    EXPECT_EQ(At(img, plot.XToPixel(1e-6), plot.YToPixel(10)), kCurveColours[3]);
    // Two pixels above the centre falls on an arm of the cross; two up and two across falls
    // between the arms.
    EXPECT_EQ(At(img, plot.XToPixel(4e-6), plot.YToPixel(40) - 2), kCurveColours[3]);
    EXPECT_EQ(At(img, plot.XToPixel(4e-6) + 2, plot.YToPixel(40) - 2), plotcolor::White);
    EXPECT_EQ(At(img, plot.XToPixel(3e-6), plot.YToPixel(25)), kCurveColours[4]);

    // Every X tick is drawn; a label that would overlap the one before is left out.
    double xmin, xmax, ymin, ymax;
    plot.GetScale(xmin, xmax, ymin, ymax);
    int labelled = 0, bare = 0, b = plot.AreaBottom();
    // Ticks at XStep across the scale: each must have its mark two pixels below the area, and its
    // label is looked for in a 7 by 14 window below that.
    for (double v : PlotModel::Ticks(xmin, xmax, plot.XStep())) {
        int x = plot.XToPixel(v);
        EXPECT_EQ(At(img, x, b + 2), plotcolor::Black) << v;
        bool text = CountNear(img, QRect(x - 3, b + 6, 7, 14), plotcolor::Black, 120) > 0;
        (text ? labelled : bare)++;
    }
    EXPECT_GT(labelled, 1);
    // At least one tick without text shows that overlapping labels are dropped.
    EXPECT_GT(bare, 0);
}

TEST(PlotRender, TwoSiteCurveApproachesTheSumOfBothSites) {
    // At 1e-4, far above both site constants, the two sites give about 30 * 1e-4 / (1e-4 + 1e-9) +
    // 50 * 1e-4 / (1e-4 + 1e-7), close to 80, so the curve near the right edge should sit near the
    // row of 80.
    auto recs = Records({{1e-8, 5, 2, 1, 1, 0, true, 1e-9, 30, true, 1e-7, 50},
                         {1e-4, 79, 2, 1, 1, 0, true, 1e-9, 30, true, 1e-7, 50}});
    TPlot plot;
    plot.SetKdPlot(true);
    plot.SetLogPlot(true);
    plot.SetDataPtrs(recs.get());
    QImage img = Render(plot);
    int x = plot.AreaRight() - 2, y = plot.YToPixel(80);
    EXPECT_TRUE(ColumnHas(img, x, y - 2, y + 2, kCurveColours[2]));
    plot.SetShowLines(false);
    EXPECT_FALSE(ColumnHas(Render(plot), x, y - 2, y + 2, kCurveColours[2]));
}

TEST(PlotRender, CopiesPrintsAndSelectionsLeaveTheScreenAlone) {
    auto set = TimeCurves(3, 101, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    set->Flags(2) |= flag::Filtered;
    std::vector<int> before(set->FlagsArray(), set->FlagsArray() + 3);
    TPlot plot;
    plot.SetDataPtrs(set.get());
    plot.SetTitle("Screen title");
    plot.SetShowLegend(true);
    plot.SetTimeLines(true);
    plot.SetStartTime(30);
    Render(plot);
    double xs = plot.XScale();
    int start = plot.GetStartPixel();
    // A copy must come out at exactly the requested size with the curves drawn on it.
    QImage copy = plot.RenderImage(1000, 600);
    EXPECT_EQ(copy.size(), QSize(1000, 600));
    EXPECT_GT(CountNear(copy, copy.rect(), kCurveColours[2]), 500);
    // A large printer render must leave the screen's X scale and start pixel as the last screen
    // render left them.
    Render(plot, 3000, 2000, plotopt::Printer);
    EXPECT_DOUBLE_EQ(plot.XScale(), xs);
    EXPECT_EQ(plot.GetStartPixel(), start);

    QImage img(600, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The selection keeps only the third curve, which is filtered and so hidden on screen, yet it
    // is drawn here in colour 3 at 30; afterwards flags, title, legend and show-all must be
    // unchanged.
    plot.PlotSelected(p, 0, 0, 600, 400, 0, {false, false, true}, "Report");
    p.end();
    int x = plot.XToPixel(50);
    EXPECT_EQ(At(img, x, plot.YToPixel(30)), kCurveColours[3]);
    EXPECT_EQ(At(img, x, plot.YToPixel(10)), plotcolor::White);
    EXPECT_EQ(std::vector<int>(set->FlagsArray(), set->FlagsArray() + 3), before);
    EXPECT_EQ(plot.GetTitle(), "Screen title");
    EXPECT_TRUE(plot.GetShowLegend());
    EXPECT_FALSE(plot.GetShowAll());
}

TEST(PlotRender, DrawSymbolShapes) {
    QImage img(60, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(ToQColor(plotcolor::Red), 1));
    TPlot::DrawSymbol(p, 10, 10, symbol::Square, 5);
    TPlot::DrawSymbol(p, 30, 10, symbol::Square + symbol::Open, 5);
    TPlot::DrawSymbol(p, 10, 30, symbol::Cross, 5);
    TPlot::DrawSymbol(p, 30, 30, symbol::TriangleDown, 6);
    // DrawSymbol must leave the painter's brush white after filled and open shapes alike.
    EXPECT_EQ(p.brush().color(), QColor(Qt::white));
    p.end();
    EXPECT_EQ(At(img, 10, 10), plotcolor::Red);   // filled
    // The open square's inside stays white while its outline passes through x = 26.
    EXPECT_EQ(At(img, 30, 10), plotcolor::White); // open, with its outline
    EXPECT_EQ(At(img, 26, 10), plotcolor::Red);
    EXPECT_EQ(At(img, 10, 35), plotcolor::Red); // cross arm, nothing between the arms
    EXPECT_EQ(At(img, 13, 33), plotcolor::White);
    EXPECT_EQ(At(img, 30, 27), plotcolor::Red); // triangle: wide at the top, narrow below
    EXPECT_EQ(At(img, 26, 34), plotcolor::White);
}

TEST(PlotRender, TinyPlotsAndStaleCurrentCurvesAreSafe) {
    FlatPlot f;
    // A 30 by 20 plot leaves no room for an area, so the scale stays 0 and no curve can be found,
    // as with no data.
    f.Draw(0, 30, 20);
    EXPECT_EQ(f.plot.XScale(), 0);
    EXPECT_EQ(f.plot.FindClosestSens(10, 10), -1);
    auto big = TimeCurves(6, 3, 0, 1, [](int, double t) { return t; });
    f.plot.SetDataPtrs(big.get());
    f.plot.SetCurve(5);
    auto small = TimeCurves(1, 3, 0, 1, [](int, double t) { return t; });
    // The current curve 5 now points past the one-curve set; drawing must still succeed.
    f.plot.SetDataPtrs(small.get()); // rebound without clearing the current curve
    f.Draw();
    f.plot.SetCurve(0);
    QImage img = f.Draw();
    EXPECT_GT(CountNear(img, img.rect(), kCurveColours[1]), 0);
}

// A large plot splits its curves over two threads; the picture must be the
// one a single thread draws, pixel for pixel: overlapping curves in their
// order, red hidden stretches, symbols, and the highlighted pass on top.
TEST(PlotRender, CurvesDrawnOnTwoThreadsGiveTheSamePicture) {
    // 400 curves of 1200 points over t = -50 .. 249.75: a small wiggle before 0, then a rise
    // towards 10 .. 46 with time constants 20 .. 30.
    auto set = TimeCurves(400, 1200, -50, 0.25, [](int c, double t) {
        const double rmax = 10 + c % 37;
        return t < 0 ? 0.05 * std::sin(t + c) : rmax * (1 - std::exp(-t / (20 + c % 11)));
    });
    // Every 7th curve gets points 300 to 339 hidden, t = 25 to 34.75, so red stretches cross other
    // curves.
    for (int c = 0; c < 400; c += 7)
        for (int j = 300; j < 340; ++j) set->HideCodes(c)[j] = 3;
    set->Flags(5) |= flag::Bold;
    set->Flags(9) |= flag::Filtered;
    for (bool points : {false, true}) {
        TPlot plot;
        plot.SetDataPtrs(set.get());
        plot.SetShowPoints(points);
        plot.SetParallelDrawing(false);
        const QImage one = Render(plot, 900, 560);
        plot.SetParallelDrawing(true);
        const QImage two = Render(plot, 900, 560);
        ASSERT_EQ(one.size(), two.size());
        int differing = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) differing += one.pixel(x, y) != two.pixel(x, y);
        EXPECT_EQ(differing, 0) << (points ? "with symbols" : "lines");
    }
}
