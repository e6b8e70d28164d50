// A time window the user set, on screen: the boxes keep what the user typed,
// the lines show where the stage took its window from, and the page says
// why when that is not the typed window.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "DemoWindow.h"
#include "plot/TPlot.h"

namespace corvella::test {
namespace {

class PlacedWindowsTest : public DemoWindowTest {
  protected:
    template <class W> W* Find(const char* name) {
        W* w = form->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Type(const char* box, const char* text) {
        auto* edit = Find<QLineEdit>(box);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // The wait after typing is over.
        QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
        QApplication::processEvents();
    }
};

TEST_F(PlacedWindowsTest, ACropThatLeavesTheAlignWindowOutsideMovesItsLinesAndSaysWhy) {
    ClickTab(PageCrop);
    Type("StartCropBox", "60");
    Type("StopCropBox", "200");
    QTest::mouseClick(Find<QCheckBox>("CropCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    QApplication::processEvents();
    ASSERT_TRUE(ws().settings.CropCheck);

    ClickTab(PageAlign);
    EXPECT_EQ(Find<QLineEdit>("StartAlignBox")->text(), "50");
    EXPECT_EQ(Find<QLineEdit>("StopAlignBox")->text(), "70");
    const PlacedWindow& w = ws().placedWindows[StageAlign];
    EXPECT_GT(w.start, 60);
    EXPECT_DOUBLE_EQ(form->InputPlot()->GetStartTime(), w.start);
    EXPECT_DOUBLE_EQ(form->InputPlot()->GetStopTime(), w.stop);
    auto* label = Find<QLabel>("AlignWarningLabel");
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().startsWith("The Align window 50 to 70 lies outside")) << label->text().toStdString();

    // Crop off again: the user's window is back, lines and all.
    ClickTab(PageCrop);
    QTest::mouseClick(Find<QCheckBox>("CropCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    QApplication::processEvents();
    ClickTab(PageAlign);
    EXPECT_DOUBLE_EQ(form->InputPlot()->GetStartTime(), 50);
    EXPECT_DOUBLE_EQ(form->InputPlot()->GetStopTime(), 70);
    EXPECT_FALSE(label->isVisible());
}

TEST_F(PlacedWindowsTest, TypedZeroTimesChangeTheZeroedCurves) {
    ClickTab(PageZero);
    const CurveSet* zeroed = ws().data.Stage(StageZero);
    ASSERT_NE(zeroed, nullptr);
    const double before = zeroed->Responses(0)[0];
    Type("StartZeroBox", "200");
    Type("StopZeroBox", "290");
    EXPECT_EQ(Find<QLineEdit>("StartZeroBox")->text(), "200");
    EXPECT_NE(ws().data.Stage(StageZero)->Responses(0)[0], before);
}

} // namespace
} // namespace corvella::test
