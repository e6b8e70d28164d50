// The Kinetics tab's table says how far the curves lie from the fitted model.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cmath>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "pipeline/Results.h"

using namespace corvella;

namespace {

// Each test starts from the demo fixture's window with the demo already loaded.
class KineticsResidual : public corvella::test::DemoWindowTest {};

TEST_F(KineticsResidual, TheTableShowsEachAnalytesResidualSD) {
    // Opens the Offrate page, then picks the flow cell tab at index 1 and the second tab of
    // OffrateTabs, the Kinetics tab.
    ClickTab(PageOffrate);
    auto* cells = form->findChild<QTabBar*>("OffFcTab");
    QTest::mouseClick(cells, Qt::LeftButton, {}, cells->tabRect(1).center());
    auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    // The demo fits the kinetics on every sample flow cell.
    ASSERT_TRUE(form->findChild<QCheckBox*>("KinCheck")->isChecked());
    QApplication::processEvents();
    auto* grid = form->findChild<GridView*>("KineticsGrid");
    ASSERT_NE(grid, nullptr);
    auto text = [&](int col, int row) { return grid->model()->index(row, col).data().toString(); };
    // The residual SD, then the quality.
    const int last = grid->model()->columnCount() - 2;
    EXPECT_EQ(text(last, 0), "Residual SD (RU)");
    EXPECT_EQ(text(last + 1, 0), "Quality");
    // The analytes of flow cell 2 in table order: grid row r + 1 shows analytes[r], after the
    // header row.
    const auto analytes = KineticsResults(ws(), 2).analytes;
    ASSERT_EQ(grid->model()->rowCount(), 1 + static_cast<int>(analytes.size()));
    for (size_t r = 0; r < analytes.size(); ++r) {
        ASSERT_TRUE(analytes[r].Fitted());
        const double sd = text(last, static_cast<int>(r) + 1).toDouble();
        // The 5e-4 tolerance allows for the rounding of the SD as the table prints it.
        EXPECT_NEAR(sd, analytes[r].record.fit.residualSD, 5e-4) << r;
        EXPECT_GT(sd, 0);
    }
}

} // namespace
