// "Properties..." of the plot popup, used as a user uses it: the dialog
// opened from a plot, its boxes typed into, its buttons pressed; checked by
// what the plots then show and what they keep.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <array>
#include <cmath>

#include "DemoWindow.h"
#include "app/TMainForm.h"
#include "plot/KineticMapPlot.h"
#include "plot/TGraphPropDlg.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

std::array<double, 4> Scale(const TPlot* p) {
    std::array<double, 4> s;
    p->GetScale(s[0], s[1], s[2], s[3]);
    return s;
}

// Replaces a box's text by typing, as a user who selects it all first.
void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

int Press(QPushButton* button) {
    button->click();
    return qobject_cast<QDialog*>(button->window())->result();
}

class GraphPropertiesTest : public corvella::test::DemoWindowTest {
  protected:
    void TearDown() override {
        EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;
        EXPECT_TRUE(form->escapedErrors.empty()) << form->escapedErrors.front();
    }
    // Chooses an item of the plot's popup; the dialog it opens is shown and
    // answered by `answer`, which says how it closed it.
    void Choose(TPlot* plot, const QString& text, std::function<int(TGraphPropDlg&)> answer = {}) {
        opened = 0;
        form->answerPropertiesDialog = [&, answer](TGraphPropDlg& dlg) {
            ++opened;
            dlg.show();
            const int r = answer(dlg);
            EXPECT_FALSE(dlg.isVisible());
            return r;
        };
        std::unique_ptr<QMenu> menu(form->PlotPopup(plot));
        for (QAction* a : menu->actions())
            if (a->text() == text && a->isEnabled()) {
                a->trigger();
                QApplication::processEvents();
                return;
            }
        FAIL() << "no item " << text.toStdString();
    }

    int opened = 0;
};

} // namespace

TEST_F(GraphPropertiesTest, OkPutsWhatWasTypedIntoThePlotAndTheRecordOfItsStage) {
    ClickTab(PageZero);
    TPlot* plot = form->OutputPlot();
    const std::array<double, 4> before = Scale(plot);
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        // A time plot: no log scale, and "Apply to all" only on the Result page.
        EXPECT_FALSE(dlg.LogXCheck->isEnabled());
        EXPECT_FALSE(dlg.AllButton->isEnabled());
        EXPECT_NEAR(dlg.YmaxBox->text().toDouble(), before[3], 0.006 + std::fabs(before[3]) * 1e-3);
        Type(dlg.XminBox, "10");
        Type(dlg.XmaxBox, "200");
        EXPECT_FALSE(dlg.AutoXCheck->isChecked());
        dlg.LegendRadio->click();
        Type(dlg.XTitleBox, "Seconds");
        dlg.chooseFont = [](PlotFont& f, QWidget*) {
            f.size = 15;
            return true;
        };
        dlg.FontButton->click();
        return Press(dlg.OkButton);
    });
    ASSERT_EQ(opened, 1);
    const std::array<double, 4> now = Scale(plot);
    EXPECT_EQ(now[0], 10);
    EXPECT_EQ(now[1], 200);
    EXPECT_EQ(now[2], before[2]); // Y stays automatic
    EXPECT_TRUE(plot->GetShowLegend());
    EXPECT_FALSE(plot->GetAutoFont());
    EXPECT_EQ(plot->GetFont().size, 15);
    const TGraphPropData& zero = form->StageProperties(StageZero);
    EXPECT_EQ(zero.autoScaleX, 0);
    EXPECT_EQ(zero.xMax, 200);
    EXPECT_EQ(zero.xAxisTitle, "Seconds");
    // The Crop page keeps its own look; the Zero page keeps the new one.
    ClickTab(PageCrop);
    EXPECT_EQ(form->OutputPlot()->GetXAxisTitle(), "Time");
    EXPECT_EQ(form->StageProperties(StageCrop).lineLabels, 0);
    ClickTab(PageZero);
    EXPECT_EQ(Scale(form->OutputPlot())[1], 200);
    EXPECT_EQ(form->OutputPlot()->GetXAxisTitle(), "Seconds");
}

TEST_F(GraphPropertiesTest, TheLogAxisShowsConcentrationsAndLeavingItTurnsAutoXOn) {
    ClickTab(PageFit);
    form->Guard([&] { form->pipeline().Apply("FitFcTab", "2", true); });
    QApplication::processEvents();
    TPlot* plot = form->FitPlot();
    ASSERT_TRUE(plot->GetLogPlot());
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        EXPECT_TRUE(dlg.LogXCheck->isEnabled());
        EXPECT_TRUE(dlg.LogXCheck->isChecked());
        // The automatic range, as concentrations in exponent form.
        const double top = std::pow(10.0, Scale(plot)[1]);
        EXPECT_NEAR(dlg.XmaxBox->text().toDouble(), top, top * 0.01);
        EXPECT_TRUE(dlg.XmaxBox->text().contains("e-"));
        Type(dlg.XminBox, "1e-8");
        Type(dlg.XmaxBox, "1e-4");
        return Press(dlg.OkButton);
    });
    EXPECT_NEAR(Scale(plot)[0], -8, 1e-9);
    EXPECT_NEAR(Scale(plot)[1], -4, 1e-9);
    EXPECT_NEAR(form->BindingProperties().xMin, -8, 1e-9);
    // Shown again as typed; a zero (no logarithm) leaves the bound alone.
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        EXPECT_EQ(dlg.XminBox->text(), "1.00e-8");
        Type(dlg.XminBox, "0");
        return Press(dlg.OkButton);
    });
    EXPECT_NEAR(Scale(plot)[0], -8, 1e-9);
    // Log off: the range in log units gives way to an automatic one.
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        dlg.LogXCheck->click();
        return Press(dlg.OkButton);
    });
    EXPECT_FALSE(plot->GetLogPlot());
    EXPECT_TRUE(plot->GetAutoScaleX());
    EXPECT_EQ(form->BindingProperties().autoScaleX, 1);
    plot->Paint();
    EXPECT_GT(Scale(plot)[1], 0); // concentrations again, not their logarithms
    EXPECT_LT(Scale(plot)[1], 1);
}

TEST_F(GraphPropertiesTest, ApplyToAllReachesEveryResultPlotOfTheSameKindOnly) {
    ASSERT_TRUE(form->workspace().settings.BoundCheck); // conc plots need the bound stage
    ClickTab(PageResult);
    auto* conc = form->findChild<QAbstractButton*>("ShowConcButton");
    ASSERT_NE(conc, nullptr);
    if (!conc->isChecked()) QTest::mouseClick(conc, Qt::LeftButton);
    QApplication::processEvents();
    std::vector<TPlot*> time, binding;
    TPlot* map = nullptr; // the kinetic map, a kind of its own
    for (TPlot* p : form->ResultPlots()) {
        if (qobject_cast<KineticMapPlot*>(p))
            map = p;
        else
            (p->GetKdPlot() ? binding : time).push_back(p);
    }
    ASSERT_NE(map, nullptr);
    const std::array<double, 4> mapScale = Scale(map);
    ASSERT_GE(time.size(), 2u);
    ASSERT_GE(binding.size(), 1u);
    const std::array<double, 4> concScale = Scale(binding[0]);

    Choose(time[1], "Properties...", [&](TGraphPropDlg& dlg) {
        EXPECT_TRUE(dlg.AllButton->isEnabled());
        Type(dlg.YminBox, "-5");
        Type(dlg.YmaxBox, "45");
        dlg.ZeroLineCheck->click();
        return Press(dlg.AllButton);
    });
    for (TPlot* p : time) {
        EXPECT_EQ(Scale(p)[3], 45);
        EXPECT_FALSE(p->GetShowZeroLines());
    }
    for (TPlot* p : binding) {
        EXPECT_TRUE(p->GetAutoScaleY());
        EXPECT_TRUE(p->GetShowZeroLines());
    }
    EXPECT_EQ(Scale(binding[0]), concScale);
    EXPECT_EQ(Scale(map), mapScale);
    EXPECT_EQ(form->BindingProperties().autoScaleY, 1);
    // OK changes that plot (and the shared record) only.
    Choose(time[0], "Properties...", [&](TGraphPropDlg& dlg) {
        Type(dlg.YmaxBox, "60");
        return Press(dlg.OkButton);
    });
    EXPECT_EQ(Scale(time[0])[3], 60);
    EXPECT_EQ(Scale(time[1])[3], 45);
    // The page built anew takes the shared record.
    ClickTab(PageFit);
    ClickTab(PageResult);
    for (TPlot* p : form->ResultPlots())
        EXPECT_EQ(Scale(p)[3] == 60, !p->GetKdPlot() && !qobject_cast<KineticMapPlot*>(p));
}

TEST_F(GraphPropertiesTest, TheCopySizeTypedIsTheSizeCopyDraws) {
    TPlot* plot = form->DataPlot();
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        EXPECT_EQ(dlg.CopyWidthBox->text(), "1000");
        Type(dlg.CopyWidthBox, "640");
        Type(dlg.CopyHeightBox, "320");
        return Press(dlg.OkButton);
    });
    Choose(plot, "Copy");
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(640, 320));
    // Shown again; no number falls back to the default width.
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        EXPECT_EQ(dlg.CopyHeightBox->text(), "320");
        Type(dlg.CopyWidthBox, "wide");
        return Press(dlg.OkButton);
    });
    Choose(plot, "Copy");
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(1000, 320));
}

TEST_F(GraphPropertiesTest, CancelChangesNothing) {
    ClickTab(PageBound);
    TPlot* plot = form->OutputPlot();
    const std::array<double, 4> scale = Scale(plot);
    const TGraphPropData record = form->StageProperties(StageBound);
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        Type(dlg.XminBox, "1e-9");
        Type(dlg.YmaxBox, "99");
        dlg.LogXCheck->click();
        dlg.NoneRadio->click();
        dlg.chooseFont = [](PlotFont& f, QWidget*) {
            f.size = 30;
            return true;
        };
        dlg.FontButton->click();
        Type(dlg.CopyWidthBox, "50");
        return Press(dlg.CancelButton);
    });
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(Scale(plot), scale);
    EXPECT_TRUE(plot->GetAutoScaleX() && plot->GetAutoScaleY() && plot->GetAutoFont());
    EXPECT_EQ(plot->GetLogPlot(), record.logScale != 0);
    const TGraphPropData& after = form->StageProperties(StageBound);
    EXPECT_EQ(after.font, record.font);
    EXPECT_EQ(after.lineLabels, record.lineLabels);
    EXPECT_EQ(after.logScale, record.logScale);
    EXPECT_EQ(form->CopySize(), QSize(1000, 600));
}

// The Bound page's output plot is bound as a time plot before it becomes a
// binding plot: the manual Y range set on it still holds after the page
// comes back.
TEST_F(GraphPropertiesTest, AManualRangeOnTheBoundPlotSurvivesThePageComingBack) {
    ClickTab(PageBound);
    TPlot* plot = form->OutputPlot();
    ASSERT_TRUE(plot->GetKdPlot());
    Choose(plot, "Properties...", [&](TGraphPropDlg& dlg) {
        Type(dlg.YminBox, "-5");
        Type(dlg.YmaxBox, "80");
        return Press(dlg.OkButton);
    });
    EXPECT_EQ(Scale(plot)[3], 80);
    ClickTab(PageZero);
    ClickTab(PageBound);
    EXPECT_FALSE(form->OutputPlot()->GetAutoScaleY());
    EXPECT_EQ(Scale(form->OutputPlot())[2], -5);
    EXPECT_EQ(Scale(form->OutputPlot())[3], 80);
}
