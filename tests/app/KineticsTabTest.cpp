// The Offrate page's Kinetics tab, driven as a user drives it: the tab, the
// check box, the table's rows, and what the two plots then show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

class KineticsTabTest : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        ClickTab(PageOffrate);
        // Flow cell 1 is the demo's reference: a sample cell.
        auto* cells = form->findChild<QTabBar*>("OffFcTab");
        QTest::mouseClick(cells, Qt::LeftButton, {}, cells->tabRect(1).center());
        auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QApplication::processEvents();
        // The demo fits the kinetics; these tests start with them off.
        auto* check = form->findChild<QCheckBox*>("KinCheck");
        ASSERT_NE(check, nullptr);
        if (check->isChecked()) check->click();
        QApplication::processEvents();
        grid = form->findChild<GridView*>("KineticsGrid");
        ASSERT_NE(grid, nullptr);
    }
    QString Text(int col, int row) const { return grid->model()->index(row, col).data().toString(); }

    GridView* grid = nullptr;
};

} // namespace

TEST_F(KineticsTabTest, TheCheckBoxFitsEveryAnalyteAndThePlotsShowTheChosenOne) {
    EXPECT_TRUE(form->KineticsPlot()->isVisible());
    EXPECT_FALSE(form->OffratePlot()->isVisible());
    EXPECT_TRUE(form->findChild<QLineEdit*>("InjStartBox")->isVisible());
    // Off: the table names the analytes and shows nothing else.
    EXPECT_EQ(Text(0, 1), "CPD-101");
    EXPECT_EQ(Text(1, 1), "");
    auto* check = form->findChild<QCheckBox*>("KinCheck");
    ASSERT_NE(check, nullptr);
    check->click();
    QApplication::processEvents();
    EXPECT_TRUE(form->workspace().settings.flowCellFit[2].kinFit);
    ASSERT_EQ(grid->model()->rowCount(), 3);
    for (int row : {1, 2}) {
        EXPECT_FALSE(Text(1, row).isEmpty()) << row;
        EXPECT_NE(Text(1, row), "-") << row;
    }
    // Analyte 1's curves, each with its model, and one residual per curve.
    TPlot* plot = form->KineticsPlot();
    ASSERT_GT(plot->CurveCount(), 0);
    EXPECT_EQ(plot->CurveCount() % 2, 0);
    EXPECT_EQ(form->ResidualPlot()->CurveCount(), plot->CurveCount() / 2);
    EXPECT_NE(plot->GetTitle().find("CPD-101"), std::string::npos);
    // A click on the second row shows analyte 2.
    const QModelIndex second = grid->model()->index(2, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
    QApplication::processEvents();
    EXPECT_EQ(form->KineticsAnalyte(), 2);
    EXPECT_NE(plot->GetTitle().find("CPD-202"), std::string::npos);
    // Back to the off-rate tab: its plot again.
    auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    EXPECT_TRUE(form->OffratePlot()->isVisible());
    EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;
}
