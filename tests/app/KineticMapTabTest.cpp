// The kinetic map in the window: the Offrate page's Map tab driven with the
// mouse, its popup, and its place among the Result page's plots.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <set>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "files/KineticMap.h"
#include "plot/KineticMapPlot.h"

using namespace corvella;

namespace {

// The map is reached through the Offrate page's tab bar; each test ends with no message shown and
// no error left in the form.
class KineticMapTabTest : public corvella::test::DemoWindowTest {
  protected:
    void TearDown() override {
        // gtest evaluates the streamed message only on failure, so front() is read only when the
        // list is non-empty.
        EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;
        EXPECT_TRUE(form->escapedErrors.empty()) << form->escapedErrors.front();
    }
    QTabWidget* Tabs() const { return form->findChild<QTabWidget*>("OffrateTabs"); }
    void ShowMap() {
        ClickTab(PageOffrate);
        QTabWidget* tabs = Tabs();
        ASSERT_NE(tabs, nullptr);
        // The tabs must be exactly Off-rate, Kinetics and Map, with Map at index 2.
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), "Off-rate");
        EXPECT_EQ(tabs->tabText(1), "Kinetics");
        EXPECT_EQ(tabs->tabText(2), "Map");
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
        QApplication::processEvents();
        ASSERT_EQ(tabs->currentWidget()->objectName(), "MapTab");
    }
    // A point the mouse can reach: drawn, and on top of any it covers.
    int Reachable(const KineticMapPlot* map, int flowCellNot, int analyteNot) {
        for (size_t i = 0; i < map->Points().size(); ++i) {
            const KineticMapPoint& p = map->Points()[i];
            const QPoint at = map->PointPixel(static_cast<int>(i));
            if (p.flowCell == flowCellNot || p.analyte == analyteNot || at.x() < 0) continue;
            if (map->PointAt(at.x(), at.y()) == static_cast<int>(i)) return static_cast<int>(i);
        }
        return -1;
    }
    // Kinetics off on every flow cell, as the user unticks them.
    void KineticsOff() {
        ClickTab(PageOffrate);
        auto* cells = form->findChild<QTabBar*>("OffFcTab");
        QTabWidget* tabs = Tabs();
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        for (int fc = 1; fc <= 4; ++fc) {
            QTest::mouseClick(cells, Qt::LeftButton, {}, cells->tabRect(fc - 1).center());
            QApplication::processEvents();
            // The box is looked up again for each flow cell, after that cell's tab has been
            // clicked.
            auto* check = form->findChild<QCheckBox*>("KinCheck");
            if (check->isChecked()) check->click();
            QApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(KineticMapTabTest, ShowsEveryFlowCellWithKineticsAndAClickChoosesFlowCellAndAnalyte) {
    ShowMap();
    KineticMapPlot* map = form->MapPlot();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->objectName(), "KinMapPlot");
    ASSERT_TRUE(map->isVisible());
    // The demo fits kinetics on flow cells 2 to 4, whichever is chosen.
    EXPECT_EQ(KineticMapFlowCells(map->Points()), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(map->Points().size(), KineticMapPoints(ws()).size());
    // The map is grabbed before pixel positions are read from it.
    map->Grab();

    const int fcBefore = ws().settings.OffFcTab, analyteBefore = form->KineticsAnalyte();
    // Excluding the current flow cell and analyte means the click must change both.
    const int i = Reachable(map, fcBefore, analyteBefore);
    ASSERT_GE(i, 0) << "no point of another flow cell and analyte to click";
    const KineticMapPoint point = map->Points()[static_cast<size_t>(i)];
    QTest::mouseClick(map, Qt::LeftButton, {}, map->PointPixel(i));
    QApplication::processEvents();
    EXPECT_EQ(ws().settings.OffFcTab, point.flowCell);
    EXPECT_EQ(form->findChild<QTabBar*>("OffFcTab")->currentIndex(), point.flowCell - 1);
    EXPECT_EQ(form->KineticsAnalyte(), point.analyte);
    auto* grid = form->findChild<GridView*>("KineticsGrid");
    // The grid's current row must equal the analyte's number.
    EXPECT_EQ(grid->currentIndex().row(), point.analyte);
    // The map stays in front.
    EXPECT_EQ(Tabs()->currentWidget()->objectName(), "MapTab");
    // A click beside every point chooses nothing.
    const int fc = ws().settings.OffFcTab;
    // One pixel inside the drawing area's top-left corner.
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(map->AreaLeft() + 1, map->AreaTop() + 1));
    EXPECT_EQ(ws().settings.OffFcTab, fc);
}

TEST_F(KineticMapTabTest, PopupSavesThePointsAsATable) {
    ShowMap();
    KineticMapPlot* map = form->MapPlot();
    map->Grab();
    const QString path = QDir::tempPath() + "/corvella-kinetic-map.txt";
    QFile::remove(path);
    form->answerSaveDialog = [&](QDialog& d) {
        auto* save = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(save, nullptr);
        if (!save) return false;
        save->selectFile(path);
        return true;
    };
    std::unique_ptr<QMenu> menu(form->PlotPopup(map));
    std::set<QString> items;
    QAction* saveItem = nullptr;
    for (QAction* a : menu->actions()) {
        items.insert(a->text());
        if (a->text() == "Save data...") saveItem = a;
    }
    // The map's popup must include the standard items.
    for (const char* s : {"Zoom in", "Zoom out", "Copy", "Properties..."}) EXPECT_TRUE(items.count(s)) << s;
    ASSERT_NE(saveItem, nullptr);
    ASSERT_TRUE(saveItem->isEnabled());
    saveItem->trigger();
    QApplication::processEvents();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // One header line plus one line for each point.
    ASSERT_EQ(lines.size(), static_cast<int>(map->Points().size()) + 1);
    EXPECT_TRUE(lines[0].startsWith("analyte\tname\tflow cell\tka\tkd\tKD\tka low"));
    EXPECT_EQ(lines[1].split('\t').size(), 12);
    QFile::remove(path);
}

TEST_F(KineticMapTabTest, ZoomOnTheMapNarrowsItsDecades) {
    ShowMap();
    KineticMapPlot* map = form->MapPlot();
    map->Grab();
    double x0, x1, y0, y1;
    map->GetScale(x0, x1, y0, y1);
    // The rectangle runs from near the area's top-left corner to its centre, about a quarter of
    // the area.
    const QPoint a(map->AreaLeft() + 5, map->AreaTop() + 5), b((map->AreaLeft() + map->AreaRight()) / 2,
                                                              (map->AreaTop() + map->AreaBottom()) / 2);
    QTest::mousePress(map, Qt::LeftButton, {}, a);
    QTest::mouseMove(map, b);
    QTest::mouseRelease(map, Qt::LeftButton, {}, b);
    ASSERT_TRUE(map->GetZoomable());
    std::unique_ptr<QMenu> menu(form->PlotPopup(map));
    for (QAction* act : menu->actions())
        if (act->text() == "Zoom in") act->trigger();
    map->Grab();
    double z0, z1, w0, w1;
    map->GetScale(z0, z1, w0, w1);
    EXPECT_GT(z0, x0);
    // The new x span must be under 0.75 of the old one; for an old span of 8 decades, the new one
    // is under 6.
    EXPECT_LT(z1 - z0, (x1 - x0) * 0.75);
    EXPECT_LT(w1, y1);
}

TEST_F(KineticMapTabTest, ResultPageShowsTheMapAfterTheGroupsWhileKineticsAreOn) {
    ClickTab(PageResult);
    const size_t groups = ws().resultGroups.size();
    ASSERT_GT(groups, 0u);
    // One plot for each result group, plus the map last.
    ASSERT_EQ(form->ResultPlots().size(), groups + 1);
    for (size_t g = 0; g < groups; ++g)
        EXPECT_EQ(qobject_cast<KineticMapPlot*>(form->ResultPlots()[g]), nullptr) << g;
    auto* map = qobject_cast<KineticMapPlot*>(form->ResultPlots().back());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Points().size(), KineticMapPoints(ws()).size());
    // The layout counts it: no plot is left outside the panel or on another.
    const QRect panel(QPoint(0, 0), form->ResultPanel()->size());
    for (TPlot* p : form->ResultPlots()) EXPECT_TRUE(panel.contains(p->geometry())) << p->objectName().toStdString();
    // The last group's plot and the map must not overlap.
    EXPECT_FALSE(form->ResultPlots()[groups - 1]->geometry().intersects(map->geometry()));

    // Without kinetics the groups stay as they were and the map goes.
    KineticsOff();
    ClickTab(PageResult);
    EXPECT_EQ(ws().resultGroups.size(), groups);
    EXPECT_EQ(form->ResultPlots().size(), groups);
    for (TPlot* p : form->ResultPlots()) EXPECT_EQ(qobject_cast<KineticMapPlot*>(p), nullptr);
}
