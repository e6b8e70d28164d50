// The kinetic map's drawing, read off the pixels: where a point lands,
// filled or open, its bars only where both ends are known, and the mouse
// finding the point under it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

#include "plot/KineticMapPlot.h"

using namespace corvella;

namespace {

constexpr double kOpen = std::numeric_limits<double>::quiet_NaN();

KineticMapPoint Point(int fc, int analyte, double ka, double kd, bool flagged = false) {
    KineticMapPoint p;
    p.flowCell = fc;
    p.analyte = analyte;
    p.ka = ka;
    p.kd = kd;
    p.KD = kd / ka;
    p.flagged = flagged;
    return p;
}

bool White(const QImage& img, QPoint at) {
    return img.pixelColor(at) == QColor(Qt::white);
}

class KineticMapPlotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        map.resize(800, 640);
        map.SetShowLegend(false);
    }
    QImage Drawn() {
        map.Paint();
        return map.Grab();
    }
    KineticMapPlot map;
};

} // namespace

TEST_F(KineticMapPlotTest, PointsLandAtTheirRatesOnDecadesOfEqualLength) {
    map.SetPoints({Point(2, 1, 1e5, 1e-3), Point(3, 2, 1e6, 1e-2)}, {});
    Drawn();
    double x0, x1, y0, y1;
    map.GetScale(x0, x1, y0, y1);
    EXPECT_LE(x0, -3.25);
    EXPECT_GE(x1, -1.75);
    EXPECT_LE(y0, 4.75);
    EXPECT_GE(y1, 6.25);
    // A decade is as long across as up, so the KD lines run at 45 degrees.
    EXPECT_NEAR(map.XScale(), -map.YScale(), 1e-6 * map.XScale());
    const QPoint a = map.PointPixel(0), b = map.PointPixel(1);
    EXPECT_NEAR(a.x(), map.XToPixel(-3), 1);
    EXPECT_NEAR(a.y(), map.YToPixel(5), 1);
    // One decade right and one up: the same KD, on one diagonal.
    EXPECT_NEAR(b.x() - a.x(), a.y() - b.y(), 2);
    EXPECT_EQ(map.PointAt(a.x() + 2, a.y() - 2), 0);
    EXPECT_EQ(map.PointAt(b.x(), b.y()), 1);
    EXPECT_EQ(map.PointAt((a.x() + b.x()) / 2, (a.y() + b.y()) / 2), -1);
}

TEST_F(KineticMapPlotTest, FlaggedPointsAreOpenAndBarsNeedBothEnds) {
    KineticMapPoint closed = Point(1, 1, 1e5, 1e-3);
    closed.kdCi = {2e-4, 5e-3};
    closed.kaCi = {2e4, 5e5};
    KineticMapPoint half = Point(2, 2, 1e6, 1e-1, true);
    half.kdCi = {1e-2, kOpen};
    half.kaCi = {kOpen, 5e6};
    map.SetPoints({closed, half}, {});
    const QImage img = Drawn();
    const QPoint c = map.PointPixel(0), h = map.PointPixel(1);
    ASSERT_GE(c.x(), 0);
    ASSERT_GE(h.x(), 0);
    EXPECT_FALSE(White(img, c));
    EXPECT_TRUE(White(img, h)); // open marker
    // The closed point's bars reach its intervals' ends.
    const int left = map.XToPixel(std::log10(2e-4)), top = map.YToPixel(std::log10(5e5));
    EXPECT_FALSE(White(img, QPoint(left + 1, c.y())));
    EXPECT_FALSE(White(img, QPoint((left + c.x()) / 2, c.y())));
    EXPECT_FALSE(White(img, QPoint(c.x(), (top + c.y()) / 2)));
    // The half-open ones draw nothing beside the marker.
    const int along = map.XToPixel(std::log10(3e-2));
    const int above = map.YToPixel(std::log10(3e6));
    EXPECT_TRUE(White(img, QPoint(along, h.y())));
    EXPECT_TRUE(White(img, QPoint(h.x(), above)));
}

TEST_F(KineticMapPlotTest, APressAndReleaseOnAPointReportsItAndADragDoesNot) {
    map.SetPoints({Point(2, 4, 1e5, 1e-3)}, {});
    map.show();
    Drawn();
    int clicked = -1;
    map.OnPointClick = [&](int i) { clicked = i; };
    const QPoint at = map.PointPixel(0);
    QTest::mouseClick(&map, Qt::LeftButton, {}, at);
    EXPECT_EQ(clicked, 0);
    clicked = -1;
    QTest::mousePress(&map, Qt::LeftButton, {}, at);
    QTest::mouseMove(&map, at + QPoint(40, 30));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, at + QPoint(40, 30));
    EXPECT_EQ(clicked, -1);
}
