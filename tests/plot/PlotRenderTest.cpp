// Pixels of rendered plots: colours, red hidden segments, legend, symbols, fits.
#include "PlotTestData.h"
#include "plot/QtColour.h"
#include "plot/TPlot.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace corvella;
using namespace corvella::plottest;

namespace {

// Set CORVELLA_PLOT_PNG_DIR to keep the rendered images for a look.
void Keep(const QImage& img, const char* name) {
    const char* dir = std::getenv("CORVELLA_PLOT_PNG_DIR");
    if (dir) img.save(QString(dir) + "/" + name + ".png");
}

QImage Render(TPlot& plot, int w, int h, unsigned options = 0) {
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    QPainter p(&img);
    plot.Plot(p, 0, 0, w, h, options);
    return img;
}

PlotColor At(const QImage& img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

// Whether a colour occurs in a column between two rows (inclusive).
bool ColumnHas(const QImage& img, int x, int y1, int y2, PlotColor c) {
    for (int y = std::max(0, std::min(y1, y2)); y <= std::min(img.height() - 1, std::max(y1, y2)); ++y)
        if (At(img, x, y) == c) return true;
    return false;
}

int CountColour(const QImage& img, QRect r, PlotColor c) {
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += At(img, x, y) == c;
    return n;
}

// Text is antialiased: count pixels close to a colour rather than equal to it.
int CountNear(const QImage& img, QRect r, PlotColor c, int tolerance = 90) {
    int n = 0;
    QColor t = ToQColor(c);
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

double Sensorgram(int c, double t) {
    double rmax = 15.0 * (c + 1);
    if (t < 0) return 0;
    if (t < 120) return rmax * (1 - std::exp(-t / 30));
    return rmax * (1 - std::exp(-4.0)) * std::exp(-(t - 120) / 60);
}

} // namespace

TEST(PlotRender, RealisticTimeAndBindingPlots) {
    auto set = TimeCurves(5, 601, -60, 0.5, Sensorgram);
    set->HideCodes(3)[300] = 4; // one hidden point on the fourth curve
    TPlot plot;
    plot.SetDataPtrs(set.get());
    plot.SetTitle("Referenced");
    plot.SetXAxisTitle("Time (s)");
    plot.SetYAxisTitle("Response (RU)");
    for (int c = 0; c < 5; ++c)
        plot.AddLegend("Cmpd " + std::to_string(c + 1) + " - " + std::to_string(c + 1) + ".00uM", c,
                       1 + c, 0);
    plot.SetShowLegend(true);
    plot.SetTimeLines(true);
    plot.SetStartTime(10);
    plot.SetStopTime(100);
    plot.SetEndLine(true);
    plot.SetEndTime(180);
    QImage img = Render(plot, 800, 500);
    Keep(img, "time_plot");
    // The fourth curve (colour 4, green) passes through its point at t = 20.
    int x = plot.XToPixel(20 - 0.0);
    EXPECT_TRUE(ColumnHas(img, x, plot.YToPixel(Sensorgram(3, 20)) - 1,
                          plot.YToPixel(Sensorgram(3, 20)) + 1, kCurveColours[4]));
    // Start line green, stop line red, end line blue, from bottom to top.
    EXPECT_EQ(At(img, plot.GetStartPixel(), plot.AreaTop() + 5), plotcolor::Green);
    EXPECT_EQ(At(img, plot.GetStopPixel(), plot.AreaBottom() - 5), plotcolor::Red);
    EXPECT_EQ(At(img, plot.GetEndPixel(), (plot.AreaTop() + plot.AreaBottom()) / 2),
              plotcolor::Blue);

    auto recs = Records({
        {1e-7, 8, 2, 1, 1, 0, true, 1e-6, 100},
        {1e-6, 52, 2, 1, 1, 0, true, 1e-6, 100},
        {1e-5, 88, 2, 1, 1, 0, true, 1e-6, 100},
        {1e-4, 97, 2, 1, 1, flag::HiddenBound, true, 1e-6, 100},
        {3e-7, 10, 9, 2, 2, 0, false},
        {3e-6, 30, 9, 2, 2, 0, false},
        {3e-5, 45, 9, 2, 2, flag::Highlighted, false},
        {0, 3, 9, 2, 2, 0, false},
    });
    TPlot kd;
    kd.SetKdPlot(true);
    kd.SetLogPlot(true);
    kd.SetDataPtrs(recs.get());
    kd.SetTitle("Flow Cell 1");
    kd.SetXAxisTitle("Concentration (M)");
    kd.SetYAxisTitle("Bound (RU)");
    kd.AddLegend("Compound A", 2, 2, 0);
    kd.AddLegend("Compound B", 6, 9, 1);
    kd.SetShowLegend(true);
    QImage kimg = Render(kd, 800, 500);
    Keep(kimg, "binding_plot");
    // The fitted curve passes through its 20 log-spaced vertices.
    double xmin, xmax, ymin, ymax;
    kd.GetScale(xmin, xmax, ymin, ymax);
    for (int i : {3, 10, 15}) {
        double u = xmin + (xmax - xmin) * i / 20;
        double r = 100 * std::pow(10, u) / (1e-6 + std::pow(10, u));
        EXPECT_TRUE(ColumnHas(kimg, kd.XToPixel(u), kd.YToPixel(r) - 1, kd.YToPixel(r) + 1,
                              kCurveColours[2]))
            << "vertex " << i;
    }
    // A filled symbol sits at the unfitted record of colour 9.
    EXPECT_EQ(At(kimg, kd.XToPixel(std::log10(3e-6)), kd.YToPixel(30)), kCurveColours[9]);
}

namespace {

// One flat curve at 20 from t = 0 to 100 (101 points), colour index given.
struct FlatPlot {
    explicit FlatPlot(int colour = 2, int points = 101) {
        set = TimeCurves(1, points, 0, 100.0 / (points - 1), [](int, double) { return 20.0; });
        set->Flags(0) = colour;
        plot.SetDataPtrs(set.get());
        // A second, invisible curve gives the Y axis room around 20.
        plot.SetScaleY(-10, 40);
    }
    QImage Draw(unsigned options = 0, int w = 600, int h = 400) { return Render(plot, w, h, options); }
    int Row() const { return plot.YToPixel(20); }
    int Col(double t) const { return plot.XToPixel(t); }
    std::unique_ptr<CurveSet> set;
    TPlot plot;
};

} // namespace

TEST(PlotRender, HiddenPointsTurnTheirSegmentsRed) {
    FlatPlot f;
    f.set->HideCodes(0)[50] = 3;
    QImage img = f.Draw();
    EXPECT_EQ(At(img, (f.Col(49) + f.Col(50)) / 2, f.Row()), plotcolor::Red);
    EXPECT_EQ(At(img, (f.Col(50) + f.Col(51)) / 2, f.Row()), plotcolor::Red);
    EXPECT_EQ(At(img, (f.Col(47) + f.Col(48)) / 2, f.Row()), kCurveColours[2]);
    EXPECT_EQ(At(img, (f.Col(52) + f.Col(53)) / 2, f.Row()), kCurveColours[2]);

    // Monochrome output draws the whole curve black, hidden segments included.
    QImage mono = f.Draw(plotopt::Monochrome);
    EXPECT_EQ(At(mono, (f.Col(49) + f.Col(50)) / 2, f.Row()), plotcolor::Black);
    EXPECT_EQ(At(mono, f.Col(20), f.Row()), plotcolor::Black);
}

TEST(PlotRender, CurveKindsPickTheirColours) {
    // Hidden injection: red. Bold or highlighted: blue and two pixels wide.
    // Shaded: blended towards the shade target. Colour 0 and filtered: not drawn.
    auto set = TimeCurves(6, 101, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    set->Flags(0) = 4 | flag::HiddenInjection;
    set->Flags(1) = 4 | flag::Bold;
    set->Flags(2) = 5 | 0xC000 | (128 << 16);
    set->Flags(3) = 0;
    set->Flags(4) = 4 | flag::Filtered;
    set->Flags(5) = 4 | flag::Highlighted | flag::HiddenInjection;
    TPlot plot;
    plot.SetDataPtrs(set.get());
    plot.SetShowAll(false);
    QImage img = Render(plot, 600, 400);
    int x = plot.XToPixel(50);
    EXPECT_EQ(At(img, x, plot.YToPixel(10)), plotcolor::Red);
    EXPECT_EQ(At(img, x, plot.YToPixel(20)), plotcolor::Blue);
    int y20 = plot.YToPixel(20);
    EXPECT_TRUE(At(img, x, y20 - 1) == plotcolor::Blue || At(img, x, y20 + 1) == plotcolor::Blue);
    EXPECT_EQ(At(img, x, plot.YToPixel(30)), ShadeColor(kCurveColours[5], kShadeTargets[5], 128));
    EXPECT_FALSE(ColumnHas(img, x, plot.YToPixel(40) - 1, plot.YToPixel(40) + 1, kCurveColours[0]) &&
                 At(img, x, plot.YToPixel(40)) != plotcolor::White);
    EXPECT_NE(At(img, x, plot.YToPixel(50)), kCurveColours[4]);
    EXPECT_EQ(At(img, x, plot.YToPixel(60)), plotcolor::Red);
}

TEST(PlotRender, ThinningSkipsPointsBetweenEveryVthOne) {
    // 10 000 points in a plot area about 500 wide: every 21st point is drawn,
    // so a spike at point 7 disappears, and shows again with every point.
    FlatPlot f(2, 10000);
    f.set->Responses(0)[7] = 35;
    QImage thin = f.Draw(0, 500 + 80, 400);
    int x = f.Col(7 * 100.0 / 9999);
    EXPECT_FALSE(ColumnHas(thin, x, f.plot.YToPixel(34), f.Row() - 3, kCurveColours[2]));
    f.plot.SetAllPoints(true);
    QImage all = f.Draw(0, 500 + 80, 400);
    EXPECT_TRUE(ColumnHas(all, x, f.plot.YToPixel(35), f.Row() - 3, kCurveColours[2]));
}

TEST(PlotRender, ZeroLinesOnlyOnScreenInColour) {
    FlatPlot f;
    f.plot.SetScaleX(-50, 100);
    QImage img = f.Draw();
    int y0 = f.plot.YToPixel(0), x0 = f.Col(0);
    EXPECT_EQ(At(img, f.Col(30), y0), plotcolor::Silver);
    EXPECT_EQ(At(img, x0, f.plot.YToPixel(30)), plotcolor::Silver);
    EXPECT_NE(At(f.Draw(plotopt::Monochrome), f.Col(30), y0), plotcolor::Silver);
    f.plot.SetShowZeroLines(false);
    EXPECT_NE(At(f.Draw(), f.Col(30), y0), plotcolor::Silver);
    f.plot.SetShowZeroLines(true);
    QImage printed = f.Draw(plotopt::Printer);
    EXPECT_EQ(CountColour(printed, printed.rect(), plotcolor::Silver), 0);
}

TEST(PlotRender, TitleBlueOnScreenBlackInMonochrome) {
    FlatPlot f;
    f.plot.SetTitle("Zeroed");
    QImage img = f.Draw();
    QRect titleBox(f.plot.AreaLeft() + 2, f.plot.AreaTop() + 2, 80, 20);
    EXPECT_GT(CountColour(img, titleBox, plotcolor::Blue), 10);
    QImage mono = f.Draw(plotopt::Monochrome);
    EXPECT_EQ(CountColour(mono, titleBox, plotcolor::Blue), 0);
    EXPECT_GT(CountColour(mono, titleBox, plotcolor::Black), 10);
    f.plot.SetShowTitle(false);
    EXPECT_EQ(CountColour(f.Draw(), titleBox, plotcolor::Blue), 0);
}

TEST(PlotRender, CurrentCurveIsDrawnAloneAndNamed) {
    auto set = TimeCurves(3, 101, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    TPlot plot;
    plot.SetDataPtrs(set.get());
    plot.SetShowTitle(false);
    plot.SetCurve(1);
    QImage img = Render(plot, 600, 400);
    int x = plot.XToPixel(50);
    EXPECT_EQ(At(img, x, plot.YToPixel(20)), kCurveColours[2]);
    EXPECT_EQ(At(img, x, plot.YToPixel(10)), plotcolor::White);
    EXPECT_EQ(At(img, x, plot.YToPixel(30)), plotcolor::White);
    // "2 of 3" appears in the title place even without the title.
    QRect titleBox(plot.AreaLeft() + 2, plot.AreaTop() + 2, 80, 20);
    EXPECT_GT(CountColour(img, titleBox, plotcolor::Blue), 10);
}

TEST(PlotRender, LegendIsDrawnInItsColoursAtTheBottomRight) {
    FlatPlot f;
    f.plot.AddLegend("First entry", 0, 9, 0);
    f.plot.AddLegend("Second entry", 0, 6, 0);
    f.plot.SetShowLegend(true);
    QImage img = f.Draw();
    QRect box(f.plot.AreaLeft() + (f.plot.AreaRight() - f.plot.AreaLeft()) / 2, f.plot.AreaTop(),
              (f.plot.AreaRight() - f.plot.AreaLeft()) / 2, f.plot.AreaBottom() - f.plot.AreaTop());
    EXPECT_GT(CountNear(img, box, kCurveColours[9]), 10);
    EXPECT_GT(CountNear(img, box, kCurveColours[6]), 10);

    // Forty entries in a small plot: the font shrinks, yet every entry is drawn.
    for (int k = 0; k < 40; ++k) f.plot.AddLegend("Entry", 0, 1 + k % 15, 0);
    QImage crowded = f.Draw(0, 400, 300);
    EXPECT_GT(CountNear(crowded, crowded.rect(), kCurveColours[13], 60), 5);
}

TEST(PlotRender, LineLabelsSitBesideTheCurveEnd) {
    FlatPlot f;
    f.plot.AddLegend("Label", 0, 8, 0);
    f.plot.SetShowLabels(true);
    QImage img = f.Draw();
    ASSERT_GT(f.plot.LabelColumn(), 0);
    int x0 = f.plot.AreaRight() - f.plot.LabelColumn();
    QRect box(x0, f.Row() - 12, f.plot.LabelColumn(), 24);
    EXPECT_GT(CountNear(img, box, kCurveColours[8]), 10);
    // The curve ends where the label column begins.
    EXPECT_EQ(f.Col(100), x0);
}

TEST(PlotRender, BindingModeSymbolsGroupsAndExclusions) {
    auto recs = Records({
        {1e-6, 10, 3, 1, 1},
        {2e-6, 20, 3, 1, 1},
        {4e-6, 40, 3, 1, 1, flag::HiddenBound}, // a cross, left out of the line
        {3e-6, 25, 4, 2, 1},                    // another flow cell: its own group
    });
    TPlot plot;
    plot.SetKdPlot(true);
    plot.SetDataPtrs(recs.get());
    QImage img = Render(plot, 600, 400);
    Keep(img, "binding_linear");
    auto mid = [&](double c1, double r1, double c2, double r2) {
        return std::make_pair((plot.XToPixel(c1) + plot.XToPixel(c2)) / 2,
                              (plot.YToPixel(r1) + plot.YToPixel(r2)) / 2);
    };
    auto [mx, my] = mid(1e-6, 10, 2e-6, 20);
    EXPECT_TRUE(ColumnHas(img, mx, my - 1, my + 1, kCurveColours[3]));
    auto [ex, ey] = mid(2e-6, 20, 4e-6, 40);
    EXPECT_FALSE(ColumnHas(img, ex, ey - 2, ey + 2, kCurveColours[3]));
    // Filled symbol in the record's colour; the cross has a white centre-free arm.
    EXPECT_EQ(At(img, plot.XToPixel(1e-6), plot.YToPixel(10)), kCurveColours[3]);
    EXPECT_EQ(At(img, plot.XToPixel(4e-6), plot.YToPixel(40) - 2), kCurveColours[3]);
    EXPECT_EQ(At(img, plot.XToPixel(4e-6) + 2, plot.YToPixel(40) - 2), plotcolor::White);
    EXPECT_EQ(At(img, plot.XToPixel(3e-6), plot.YToPixel(25)), kCurveColours[4]);
}

TEST(PlotRender, MixedColoursInAGroupDrawItsLineBlack) {
    auto recs = Records({{1e-6, 10, 3, 1, 1}, {3e-6, 30, 5, 1, 1}});
    TPlot plot;
    plot.SetKdPlot(true);
    plot.SetDataPtrs(recs.get());
    QImage img = Render(plot, 600, 400);
    int x = (plot.XToPixel(1e-6) + plot.XToPixel(3e-6)) / 2;
    int y = (plot.YToPixel(10) + plot.YToPixel(30)) / 2;
    EXPECT_TRUE(ColumnHas(img, x, y - 1, y + 1, plotcolor::Black));
}

TEST(PlotRender, TwoSiteCurveApproachesTheSumOfBothSites) {
    auto recs = Records({{1e-8, 5, 2, 1, 1, 0, true, 1e-9, 30, true, 1e-7, 50},
                         {1e-4, 79, 2, 1, 1, 0, true, 1e-9, 30, true, 1e-7, 50}});
    TPlot plot;
    plot.SetKdPlot(true);
    plot.SetLogPlot(true);
    plot.SetDataPtrs(recs.get());
    QImage img = Render(plot, 600, 400);
    int x = plot.AreaRight() - plot.LabelColumn() - 2;
    EXPECT_TRUE(ColumnHas(img, x, plot.YToPixel(80) - 2, plot.YToPixel(80) + 2, kCurveColours[2]));
    plot.SetShowLines(false);
    QImage bare = Render(plot, 600, 400);
    EXPECT_FALSE(ColumnHas(bare, x, plot.YToPixel(80) - 2, plot.YToPixel(80) + 2, kCurveColours[2]));
}

TEST(PlotRender, CopiesAndPrintsLeaveTheScreenScaleAlone) {
    FlatPlot f;
    f.plot.SetTimeLines(true);
    f.plot.SetStartTime(30);
    f.Draw();
    double xs = f.plot.XScale();
    int start = f.plot.GetStartPixel();
    QImage copy = f.plot.RenderImage(1000, 600);
    EXPECT_EQ(copy.size(), QSize(1000, 600));
    EXPECT_GT(CountColour(copy, copy.rect(), kCurveColours[2]), 500);
    f.Draw(plotopt::Printer, 3000, 2000);
    EXPECT_DOUBLE_EQ(f.plot.XScale(), xs);
    EXPECT_EQ(f.plot.GetStartPixel(), start);
}

TEST(PlotRender, PlotSelectedDrawsOnlyTheChosenCurvesAndRestoresFlags) {
    auto set = TimeCurves(3, 101, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    set->Flags(2) |= flag::Filtered;
    std::vector<int> before(set->FlagsArray(), set->FlagsArray() + 3);
    TPlot plot;
    plot.SetDataPtrs(set.get());
    plot.SetTitle("Screen title");
    plot.SetShowLegend(true);
    plot.AddLegend("entry", 0, 1, 0);
    QImage img(600, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    plot.PlotSelected(p, 0, 0, 600, 400, 0, {false, false, true}, "Report");
    p.end();
    int x = plot.XToPixel(50);
    EXPECT_EQ(At(img, x, plot.YToPixel(30)), kCurveColours[3]);
    EXPECT_EQ(At(img, x, plot.YToPixel(10)), plotcolor::White);
    // The ranges took in every curve.
    double a, b, c, d;
    plot.GetScale(a, b, c, d);
    EXPECT_DOUBLE_EQ(d, 33);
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
    TPlot::DrawSymbol(p, 50, 50, symbol::Diamond, 6);
    EXPECT_EQ(p.brush().color(), QColor(Qt::white));
    p.end();
    EXPECT_EQ(At(img, 10, 10), plotcolor::Red);       // filled
    EXPECT_EQ(At(img, 30, 10), plotcolor::White);     // open
    EXPECT_EQ(At(img, 26, 10), plotcolor::Red);       // its outline
    EXPECT_EQ(At(img, 10, 35), plotcolor::Red);       // cross arm
    EXPECT_EQ(At(img, 13, 33), plotcolor::White);     // between the arms
    EXPECT_EQ(At(img, 30, 27), plotcolor::Red);       // triangle: wide at the top
    EXPECT_EQ(At(img, 26, 34), plotcolor::White);     // narrow at the bottom
    EXPECT_EQ(At(img, 50, 45), plotcolor::Red);       // diamond centre column
    EXPECT_EQ(At(img, 45, 45), plotcolor::White);     // corner outside the diamond
}

TEST(PlotRender, TinyOrBlankPlotsDrawNothingButDoNotCrash) {
    FlatPlot f;
    QImage tiny = f.Draw(0, 30, 20);
    EXPECT_EQ(f.plot.XScale(), 0);
    EXPECT_EQ(f.plot.FindClosestSens(10, 10), -1);
    (void)tiny;
    f.plot.SetBlanked(true);
    f.plot.resize(300, 200);
    f.plot.Paint();
    EXPECT_EQ(CountColour(f.plot.Buffer(), f.plot.Buffer().rect(), kCurveColours[2]), 0);
    f.plot.SetCurve(5); // a current curve beyond a later, smaller set
    f.plot.SetBlanked(false);
    auto small = TimeCurves(1, 3, 0, 1, [](int, double t) { return t; });
    f.plot.SetDataPtrs(small.get());
    f.plot.SetCurve(0);
    f.plot.Paint();
    EXPECT_GT(CountColour(f.plot.Buffer(), f.plot.Buffer().rect(), kCurveColours[1]), 0);
}
