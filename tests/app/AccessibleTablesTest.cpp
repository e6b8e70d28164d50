// The result tables draw their cells themselves (ticks, subscripts, greyed
// cells): what a screen reader reads of a cell must be what the cell shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"

namespace corvella::test {
namespace {

class AccessibleTables : public DemoWindowTest {
  protected:
    // What assistive technology reads of the cell.
    static QString Read(GridView* view, int row, int col) {
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        if (!table || !table->tableInterface()) return "<no table>";
        QAccessibleInterface* cell = table->tableInterface()->cellAt(row, col);
        return cell ? cell->text(QAccessible::Name) : "<no cell>";
    }
};

TEST_F(AccessibleTables, EveryResultCellReadsAsItIsShown) {
    ClickTab(PageFit);
    // Flow cell 3 of the demo: a two-site analyte with ticks and a greyed
    // cell, and the "not at steady state" verdict.
    ASSERT_EQ(form->pipeline().Apply("FitFcTab", "3", true), "");
    QApplication::processEvents();
    auto* km = form->findChild<GridView*>("KmGrid");
    ASSERT_NE(km, nullptr);
    const StringGrid& g = ws().settings.KmGrid;
    ASSERT_GE(g.RowCount(), 4);
    // The heading "K^D" shows K with a subscript D.
    EXPECT_EQ(Read(km, 0, 2), "KD");
    // A constant reads as the table writes it.
    EXPECT_EQ(Read(km, 1, 2), QString::fromStdString(g.Cell(2, 1)));
    EXPECT_TRUE(Read(km, 1, 2).contains(QChar(0x00B1))) << Read(km, 1, 2).toStdString();
    // The two-site tick of CPD-202, and the greyed, empty cell below it.
    EXPECT_EQ(g.Cell(1, 2), "*");
    EXPECT_EQ(Read(km, 2, 1), "ticked");
    EXPECT_EQ(g.Cell(1, 3), "#");
    EXPECT_EQ(Read(km, 3, 1), "unavailable");
    int lastCol = g.ColCount() - 1;
    EXPECT_EQ(Read(km, 1, lastCol), "not at steady state");

    // The off-rate and kinetics tables too.
    ClickTab(PageOffrate);
    ASSERT_EQ(form->pipeline().Apply("OffFcTab", "2", true), "");
    QApplication::processEvents();
    for (const char* name : {"OffrateGrid", "KineticsGrid"}) {
        auto* view = form->findChild<GridView*>(name);
        ASSERT_NE(view, nullptr) << name;
        const QString shown = view->model()->index(1, 1).data().toString();
        ASSERT_FALSE(shown.isEmpty()) << name;
        EXPECT_EQ(Read(view, 1, 1), shown) << name;
        EXPECT_EQ(Read(view, 1, 0), "CPD-101") << name;
    }
}

} // namespace
} // namespace corvella::test
