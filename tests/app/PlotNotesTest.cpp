// Plot areas with nothing to show say why: a page whose stage is off, a
// flow cell that is the reference, a method whose data were not loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "DemoWindow.h"
#include "app/TMainForm.h"
#include "files/MethodFile.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

const char* const kNotLoaded =
    "The method names a data file; tick 'Load associated data' to open it with the method";

class PlotNotes : public corvella::test::DemoWindowTest {
  protected:
    QFrame* Note(const QString& plot) const { return form->findChild<QFrame*>(plot + "Note"); }
    QString NoteText(const QString& plot) const {
        auto* label = form->findChild<QLabel*>(plot + "NoteLabel");
        return label ? label->text() : QString();
    }
    void RunDeferred() {
        if (form->DeferTimer().isActive())
            QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
        QApplication::processEvents();
    }
    void Set(const std::string& name, const std::string& text) {
        form->Guard([&] { ASSERT_EQ(form->pipeline().Apply(name, text, true), ""); });
        RunDeferred();
    }
};

} // namespace

TEST_F(PlotNotes, AStageThatIsOffShowsWhyInPlaceOfItsEmptyPlot) {
    // The demo's Crop is off: the cropped plot would be empty.
    ClickTab(PageCrop);
    ASSERT_FALSE(ws().settings.CropCheck);
    EXPECT_TRUE(Note("OutputPlot")->isVisible());
    EXPECT_FALSE(form->OutputPlot()->isVisible());
    EXPECT_EQ(NoteText("OutputPlot"), "Crop is off. Tick \"Crop\" to crop the curves");
    // The input keeps its curves and lines, to place the window first.
    EXPECT_TRUE(form->InputPlot()->isVisible());
    EXPECT_FALSE(Note("InputPlot")->isVisible());
    auto* crop = form->findChild<QCheckBox*>("CropCheck");
    QTest::mouseClick(crop, Qt::LeftButton, {}, QPoint(8, crop->height() / 2));
    RunDeferred();
    ASSERT_TRUE(ws().settings.CropCheck);
    EXPECT_TRUE(form->OutputPlot()->isVisible());
    EXPECT_FALSE(Note("OutputPlot")->isVisible());
    EXPECT_GT(form->OutputPlot()->CurveCount(), 0);

    // Bound off: the Fit page says what the core says, once.
    Set("BoundCheck", "0");
    ClickTab(PageFit);
    Set("FitFcTab", "2");
    EXPECT_FALSE(form->FitPlot()->isVisible());
    EXPECT_EQ(NoteText("FitPlot"), "Amount bound not calculated. See Bound page");
    EXPECT_TRUE(Note("FitPlot")->isVisible());
    EXPECT_FALSE(form->findChild<QFrame*>("FitWarningPanel")->isVisible());
    ClickTab(PageBound);
    EXPECT_EQ(NoteText("OutputPlot"), "Amount bound not calculated. Tick \"Calc\"");
    EXPECT_FALSE(form->OutputPlot()->isVisible());
}

TEST_F(PlotNotes, TheOffratePlotsSayWhyTheyAreEmpty) {
    ClickTab(PageOffrate);
    auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    Set("OffFcTab", "2");
    // The demo fits the kinetics; switched off here.
    Set("KinCheck", "0");
    // Kinetics not ticked: no empty plots, the reason.
    EXPECT_FALSE(form->KineticsPlot()->isVisible());
    EXPECT_FALSE(form->ResidualPlot()->isVisible());
    EXPECT_TRUE(Note("KineticsPlot")->isVisible());
    EXPECT_EQ(NoteText("KineticsPlot"), "Kinetics not fitted. Tick \"Fit kinetics\"");
    form->findChild<QCheckBox*>("KinCheck")->click();
    QApplication::processEvents();
    EXPECT_TRUE(form->KineticsPlot()->isVisible());
    EXPECT_FALSE(Note("KineticsPlot")->isVisible());
    // The demo's reference flow cell has nothing to fit, on either tab.
    Set("OffFcTab", "1");
    EXPECT_EQ(NoteText("KineticsPlot"), "Reference flow cell");
    EXPECT_FALSE(form->KineticsPlot()->isVisible());
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    EXPECT_EQ(NoteText("OffratePlot"), "Reference flow cell");
    EXPECT_TRUE(Note("OffratePlot")->isVisible());
    EXPECT_FALSE(form->OffratePlot()->isVisible());
    EXPECT_FALSE(form->findChild<QFrame*>("OffWarnPanel")->isVisible());
    Set("OffFcTab", "2");
    EXPECT_TRUE(form->OffratePlot()->isVisible());
}

TEST_F(PlotNotes, AMethodWhoseDataWereNotLoadedSaysSoOnTheDataPage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string with = (dir.path() + "/with-data.cvl").toStdString();
    const std::string named = (dir.path() + "/names-data.cvl").toStdString();
    // The demo names its run relative to the source folder; the method that
    // only names it must find it from wherever the tests run.
    ws().dataFileName = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt";
    ASSERT_TRUE(SaveMethodFile(ws(), with, true));
    ASSERT_TRUE(SaveMethodFile(ws(), named, false));
    for (const std::string& path : {with, named}) {
        SCOPED_TRACE(path);
        TMainForm fresh(1.0, nullptr, QDir::tempPath());
        RecordingMessages quiet;
        fresh.recordMessages = &quiet;
        fresh.resize(1000, 700);
        fresh.show();
        ASSERT_FALSE(fresh.workspace().loadOptions.loadAssociatedData);
        fresh.LoadPath(QString::fromStdString(path));
        QApplication::processEvents();
        EXPECT_FALSE(fresh.workspace().loaded);
        EXPECT_FALSE(fresh.DataPlot()->isVisible());
        auto* label = fresh.findChild<QLabel*>("DataPlotNoteLabel");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), kNotLoaded);
        // Ticked, the same method brings its data and the plot shows them.
        fresh.workspace().loadOptions.loadAssociatedData = true;
        fresh.LoadPath(QString::fromStdString(path));
        QApplication::processEvents();
        ASSERT_TRUE(fresh.workspace().loaded);
        EXPECT_TRUE(fresh.DataPlot()->isVisible());
        EXPECT_FALSE(label->isVisible());
    }
    // A method without data says nothing of the kind.
    const std::string bare = (dir.path() + "/bare.cvl").toStdString();
    {
        TMainForm empty(1.0, nullptr, QDir::tempPath());
        empty.show();
        ASSERT_TRUE(SaveMethodFile(empty.workspace(), bare, false));
    }
    TMainForm fresh(1.0, nullptr, QDir::tempPath());
    RecordingMessages quiet;
    fresh.recordMessages = &quiet;
    fresh.show();
    fresh.LoadPath(QString::fromStdString(bare));
    QApplication::processEvents();
    auto* label = fresh.findChild<QLabel*>("DataPlotNoteLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_NE(label->text(), kNotLoaded);
}
