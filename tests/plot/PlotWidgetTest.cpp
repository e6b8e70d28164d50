// The widget driven by synthesized Qt mouse events on the offscreen platform.
#include "PlotTestData.h"
#include "plot/QtColour.h"
#include "plot/TPlot.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::plottest;

namespace {

// Three flat curves over t = 0..200 on a 600 x 400 widget that is shown on the offscreen platform.
class PlotWidget : public ::testing::Test {
  protected:
    void SetUp() override {
        // The time is ignored, so curve c is constant at 10 * (c + 1): that gives 10, 20 and 30.
        set = TimeCurves(3, 201, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
        plot.SetDataPtrs(set.get());
        plot.resize(600, 400);
        plot.show();
        QApplication::processEvents();
        // The tests use XToPixel, YToPixel and the area edges straight after SetUp, so a first
        // paint must already have happened.
        plot.Grab(); // lays the plot out
    }
    // Mimics Qt's button state. A press reports the pressed button, a move reports whatever is
    // still held, so a drag is seen as one, and a release reports no buttons. A move's own button
    // is NoButton.
    void Send(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                   : type == QEvent::MouseMove        ? held
                                                                      : Qt::MouseButtons(button);
        // `held` changes only after `buttons` is computed, so a press reports just its own button.
        if (type == QEvent::MouseButtonPress) held = button;
        if (type == QEvent::MouseButtonRelease) held = Qt::NoButton;
        QPointF pos(x, y);
        QMouseEvent e(type, pos, plot.mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&plot, &e);
    }
    void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
        Send(QEvent::MouseButtonPress, x, y, b);
    }
    void Move(int x, int y) { Send(QEvent::MouseMove, x, y); }
    void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
        Send(QEvent::MouseButtonRelease, x, y, b);
    }
    // With the curves at 10, 20 and 30, Row(25) lies between curve 1 and curve 2, away from every
    // curve.
    int Row(double v) const { return plot.YToPixel(v); }

    Qt::MouseButtons held = Qt::NoButton;
    std::unique_ptr<CurveSet> set;
    TPlot plot;
};

PlotColor At(const QImage& img, int x, int y) {
    return FromQColor(img.pixelColor(x, y));
}

} // namespace

TEST_F(PlotWidget, DraggingTheStartLineFollowsTheMouseWithoutReplotting) {
    plot.SetTimeLines(true);
    plot.SetStartTime(50);
    plot.SetStopTime(150);
    QImage before = plot.Grab();
    qint64 buffer = plot.Buffer().cacheKey();
    EXPECT_EQ(At(before, plot.GetStartPixel(), Row(25)), plotcolor::Green);

    std::vector<double> times;
    plot.OnStartChange = [&](PlotModel* sender, double t) {
        EXPECT_EQ(sender, static_cast<PlotModel*>(&plot));
        times.push_back(t);
    };
    int from = plot.GetStartPixel();
    // Three pixels right of the line is near enough to get the resize cursor, and the press at two
    // pixels grabs the line.
    Move(from + 3, Row(25));
    EXPECT_EQ(plot.cursor().shape(), Qt::SizeHorCursor);
    Press(from + 2, Row(25));
    Move(from + 60, Row(25));
    Move(plot.GetStopPixel() + 40, Row(25)); // beyond the stop line
    Release(plot.GetStopPixel() + 40, Row(25));
    // One callback for each move: the first at from + 60, the second after clamping.
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], plot.PixelToX(from + 60), 1e-9);
    // A drag past the stop line leaves the start line one pixel before it.
    EXPECT_EQ(plot.GetStartPixel(), plot.GetStopPixel() - 1);
    EXPECT_LT(times[1], 150);

    QImage after = plot.Grab();
    // An unchanged cache key means the curve buffer was reused and only the line overlay moved.
    EXPECT_EQ(plot.Buffer().cacheKey(), buffer); // the curves were not drawn again
    EXPECT_EQ(At(after, plot.GetStartPixel(), Row(25)), plotcolor::Green);
    EXPECT_NE(At(after, from, Row(25)), plotcolor::Green);
    Move(from, Row(25));
    EXPECT_EQ(plot.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PlotWidget, SelectionRectangleAndReadoutAreOverlays) {
    int x1 = plot.XToPixel(40), x2 = plot.XToPixel(120);
    int y1 = Row(28), y2 = Row(12);
    Press(x1, y1);
    Move(x2, y2);
    Release(x2, y2);
    EXPECT_TRUE(plot.GetZoomable());
    EXPECT_FALSE(plot.ReadoutLine1().empty());
    EXPECT_FALSE(plot.ReadoutLine2().empty());
    QImage img = plot.Grab();
    // The dotted grey frame: at least a third of its top side is grey.
    int grey = 0;
    // Counts the grey pixels along row y1, the top side of the frame.
    for (int x = x1; x <= x2; ++x)
        grey += At(img, x, y1) == plotcolor::Grey;
    EXPECT_GT(grey, (x2 - x1) / 3);
    // Read-out text near the top right corner of the plot area.
    int text = 0;
    for (int y = plot.AreaTop() + 2; y < plot.AreaTop() + 40; ++y)
        for (int x = plot.AreaRight() - 150; x < plot.AreaRight(); ++x) {
            QColor c = img.pixelColor(x, y);
            // Only neutral pixels (equal channels) darker than 200 count as text.
            text += c.red() < 200 && c.red() == c.green() && c.green() == c.blue();
        }
    EXPECT_GT(text, 20);

    // Zooming replots and forgets the rectangle.
    plot.SetZoomed(true);
    plot.Grab();
    EXPECT_FALSE(plot.GetZoomable());
    double a, b, c, d;
    plot.GetScale(a, b, c, d);
    EXPECT_NEAR(a, 40, 0.5);
    EXPECT_NEAR(b, 120, 0.5);
}

TEST_F(PlotWidget, DoubleClickMakesTheNearestCurveCurrent) {
    int x = plot.XToPixel(100), y = Row(29);
    Press(x, y);
    Release(x, y);
    // The press and release come first, as Qt sends them before a double click.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(x, y), plot.mapToGlobal(QPointF(x, y)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&plot, &dbl);
    // Row(29) is nearest to curve 2, which sits at 30.
    EXPECT_EQ(plot.GetCurve(), 2);
    QImage img = plot.Grab();
    // Curve 2's flags are 1 + 2 % 15 = 3, hence colour 3.
    EXPECT_EQ(At(img, x, Row(30)), kCurveColours[3]);
    EXPECT_EQ(At(img, x, Row(10)), plotcolor::White);
}

TEST_F(PlotWidget, SelectionBorderAndBlankedPlot) {
    plot.SetCanSelect(true);
    // Pixel (0, 200) lies on the widget's border, which is white until the plot is selected and
    // blue after.
    EXPECT_EQ(At(plot.Grab(), 0, 200), plotcolor::White);
    Press(300, 200, Qt::RightButton); // any button selects the plot
    Release(300, 200, Qt::RightButton);
    EXPECT_EQ(At(plot.Grab(), 0, 200), plotcolor::Blue);
    Press(300, 200, Qt::RightButton); // but only the left one draws a rectangle
    EXPECT_FALSE(plot.IsSelecting());

    plot.SetBlanked(true);
    QImage img = plot.Grab();
    // The widget minus its one-pixel border on every side: 600 - 2 by 400 - 2.
    QImage white(598, 398, img.format());
    white.fill(Qt::white);
    EXPECT_EQ(img.copy(1, 1, 598, 398), white); // nothing inside the border
    // A blanked plot reports no nearest curve.
    EXPECT_EQ(plot.FindClosestSens(300, 200), -1);
}
