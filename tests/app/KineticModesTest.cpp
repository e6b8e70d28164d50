// The Kinetics tab's model selector and parameter modes, driven as a user
// drives them: the selectors opened and an item clicked, the boxes ticked,
// the flow-cell tabs switched, Ctrl+Z.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "DemoWindow.h"
#include "app/TMainForm.h"
#include "fit/KineticModel.h"
#include "pipeline/KineticsStage.h"

using namespace corvella;

namespace {

class KineticModesTest : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        ClickTab(PageOffrate);
        ShowFlowCell(2);
        auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QApplication::processEvents();
        for (const char* n : {"KinModelGroup", "KinBulkGroup"}) ASSERT_NE(Combo(n), nullptr) << n;
        for (const char* n : {"KinCheck", "KinLocalCheck", "KinOffsetCheck", "KinDriftCheck"})
            ASSERT_NE(Box(n), nullptr) << n;
    }
    void ShowFlowCell(int fc) {
        auto* cells = form->findChild<QTabBar*>("OffFcTab");
        QTest::mouseClick(cells, Qt::LeftButton, {}, cells->tabRect(fc - 1).center());
        QApplication::processEvents();
    }
    QComboBox* Combo(const char* name) const { return form->findChild<QComboBox*>(name); }
    QCheckBox* Box(const char* name) const { return form->findChild<QCheckBox*>(name); }
    void Choose(const char* name, const QString& item) { test::ChooseItem(Combo(name), item); }
    void Click(const char* name) {
        QTest::mouseClick(Box(name), Qt::LeftButton);
        QApplication::processEvents();
    }
    void Undo() {
        QTest::keyClick(form->PageControl(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // What the tab shows: the model, local, bulk, offset, drift.
    std::string Shown() const {
        return Combo("KinModelGroup")->currentText().toStdString() + "|" +
               (Box("KinLocalCheck")->isChecked() ? "local" : "-") + "|" +
               Combo("KinBulkGroup")->currentText().toStdString() + "|" +
               (Box("KinOffsetCheck")->isChecked() ? "offset" : "-") + "|" +
               (Box("KinDriftCheck")->isChecked() ? "drift" : "-");
    }
};

const char kDefaults[] = "1:1|-|Auto|offset|-";

} // namespace

TEST_F(KineticModesTest, TheSelectorsOfferTheModelsAndBulkModes) {
    QComboBox* models = Combo("KinModelGroup");
    ASSERT_EQ(models->count(), kKineticModelCount);
    for (int i = 0; i < models->count(); ++i)
        EXPECT_EQ(models->itemText(i).toStdString(),
                  KineticModelInfoOf(KineticModelFromIndex(i)).name);
    QComboBox* bulk = Combo("KinBulkGroup");
    ASSERT_EQ(bulk->count(), 3);
    EXPECT_EQ(bulk->itemText(0), "Auto");
    EXPECT_EQ(bulk->itemText(1), "None");
    EXPECT_EQ(bulk->itemText(2), "Per curve");
    EXPECT_EQ(Box("KinLocalCheck")->text(), "Local Rmax");
    EXPECT_EQ(Box("KinOffsetCheck")->text(), "Offset");
    EXPECT_EQ(Box("KinDriftCheck")->text(), "Drift");
    EXPECT_EQ(Shown(), kDefaults);
}

TEST_F(KineticModesTest, EachFlowCellShowsItsOwnChoicesAndUndoPutsThemBack) {
    // The demo fits the kinetics of flow cell 2: every change fits them again.
    ASSERT_TRUE(Box("KinCheck")->isChecked());
    Choose("KinModelGroup", "two state");
    Click("KinLocalCheck");
    Click("KinOffsetCheck");
    Click("KinDriftCheck");
    Choose("KinBulkGroup", "Per curve");
    const std::string chosen = "two state|local|Per curve|-|drift";
    EXPECT_EQ(Shown(), chosen);
    const auto& fc2 = ws().settings.flowCellFit[2];
    EXPECT_EQ(fc2.kinModel, 3);
    EXPECT_TRUE(fc2.kinLocal);
    EXPECT_EQ(fc2.kinBulk, 2);
    EXPECT_FALSE(fc2.kinOffset);
    EXPECT_TRUE(fc2.kinDrift);
    EXPECT_NE(KineticRecordOf(ws(), 2, 1), nullptr);

    // Flow cell 3 has its own, untouched; back on 2 its choices are there.
    ShowFlowCell(3);
    EXPECT_EQ(Shown(), kDefaults);
    ShowFlowCell(2);
    EXPECT_EQ(Shown(), chosen);

    // Undone from flow cell 3's tab, the last click goes back on flow cell
    // 2, which comes to the front to show it; flow cell 3 keeps its own.
    ShowFlowCell(3);
    Undo();
    EXPECT_EQ(form->findChild<QTabBar*>("OffFcTab")->currentIndex(), 1);
    EXPECT_EQ(Shown(), "two state|local|Auto|-|drift");
    EXPECT_EQ(fc2.kinBulk, 0);
    EXPECT_EQ(ws().settings.flowCellFit[3].kinModel, 0);
    Undo();
    EXPECT_EQ(Shown(), "two state|local|Auto|-|-");
    Undo();
    EXPECT_EQ(Shown(), "two state|local|Auto|offset|-");
    Undo();
    Undo();
    EXPECT_EQ(Shown(), kDefaults);
}

// With the fit off the choices are still the user's to make: nothing is
// greyed out, and the fit that KinCheck starts takes them.
TEST_F(KineticModesTest, ChoicesMadeWithTheFitOffStay) {
    Click("KinCheck");
    ASSERT_FALSE(Box("KinCheck")->isChecked());
    for (const char* n : {"KinModelGroup", "KinBulkGroup"}) EXPECT_TRUE(Combo(n)->isEnabled()) << n;
    for (const char* n : {"KinLocalCheck", "KinOffsetCheck", "KinDriftCheck"})
        EXPECT_TRUE(Box(n)->isEnabled()) << n;
    Choose("KinModelGroup", "mass transport");
    Click("KinDriftCheck");
    EXPECT_TRUE(ws().kinetics[2].empty());
    EXPECT_EQ(Shown(), "mass transport|-|Auto|offset|drift");
    Click("KinCheck");
    EXPECT_EQ(Shown(), "mass transport|-|Auto|offset|drift");
    EXPECT_EQ(ws().settings.flowCellFit[2].kinModel, 1);
    EXPECT_NE(KineticRecordOf(ws(), 2, 1), nullptr);
}

// At the window's smallest size every control of the tab is on screen,
// whole, inside the tab.
TEST_F(KineticModesTest, TheTabKeepsItsControlsInViewAtTheSmallestWindow) {
    form->resize(form->minimumSize());
    QApplication::processEvents();
    QWidget* tab = form->findChild<QWidget*>("KineticsTab");
    ASSERT_NE(tab, nullptr);
    std::vector<QWidget*> controls = {Combo("KinModelGroup"), Combo("KinBulkGroup")};
    for (const char* n : {"KinCheck", "KinLocalCheck", "KinOffsetCheck", "KinDriftCheck"})
        controls.push_back(Box(n));
    controls.push_back(form->findChild<QWidget*>("InjStartBox"));
    for (QWidget* w : controls) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(w->isVisible());
        const QRect r(w->mapTo(tab, QPoint(0, 0)), w->size());
        EXPECT_TRUE(tab->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x"
                                             << r.height() << " in " << tab->width() << "x"
                                             << tab->height();
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
    }
    // The selectors show their longest item in full.
    QComboBox* models = Combo("KinModelGroup");
    EXPECT_GE(models->width(), models->sizeHint().width());
}
