// The Fit page's KD cells tell the constant's 95 % interval in their tool
// tips, each site's row its own.
#include <gtest/gtest.h>

#include <QApplication>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"

namespace corvella::test {
namespace {

using AffinityIntervalTip = DemoWindowTest;

TEST_F(AffinityIntervalTip, KdCellsShowTheIntervalOfTheirSite) {
    ClickTab(PageFit);
    // Flow cell 3 of the demo: CPD-202 has two sites (rows 2 and 3).
    ASSERT_EQ(form->pipeline().Apply("FitFcTab", "3", true), "");
    QApplication::processEvents();
    auto* km = form->findChild<GridView*>("KmGrid");
    ASSERT_NE(km, nullptr);
    const Settings& s = ws().settings;
    int kd = -1;
    for (int c = 0; c < km->model()->columnCount(); ++c)
        if (KmGridColumn(s, c) == ResultColumn::Kd) kd = c;
    ASSERT_GE(kd, 0);
    ASSERT_GE(s.KmGrid.RowCount(), 4);
    ASSERT_EQ(s.KmGrid.Cell(1, 3), "#");
    auto tip = [&](int row, int col) {
        return km->model()->index(row, col).data(Qt::ToolTipRole).toString().toStdString();
    };
    const FlowCellAffinity cell = AffinityResults(ws(), 3);
    const AnalyteAffinity& first = cell.analytes[0];
    const AnalyteAffinity& twoSites = cell.analytes[1];
    ASSERT_TRUE(first.ci95.kd.fitted);
    ASSERT_TRUE(twoSites.ci95.kd2.fitted);
    const ConfidenceInterval& ci = first.ci95.kd.ci;
    ASSERT_TRUE(ci.Closed());
    EXPECT_EQ(tip(1, kd), "95 % interval: " + FormatConcentration(ci.low) + " \u2013 " +
                              FormatConcentration(ci.high));
    EXPECT_LT(ci.low, first.site1.kd);
    EXPECT_GT(ci.high, first.site1.kd);
    // The second site's row: KD2's interval, not KD1's.
    EXPECT_EQ(tip(3, kd), KdIntervalTip(twoSites, true));
    EXPECT_NE(tip(3, kd), tip(2, kd));
    EXPECT_NE(tip(3, kd).find("95 % interval: "), std::string::npos);
    // Other columns and the heading have none.
    EXPECT_EQ(tip(1, 0), "");
    EXPECT_EQ(tip(0, kd), "");

    // With the fit off there is nothing to tell.
    ASSERT_EQ(form->pipeline().Apply("FitCheck", "0", true), "");
    QApplication::processEvents();
    EXPECT_EQ(tip(1, kd), "");
}

} // namespace
} // namespace corvella::test
