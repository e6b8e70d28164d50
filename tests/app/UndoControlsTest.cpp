// Undoing the clicks on the window's switches as a user does it: a click on
// a check box, a radio button, a tick of the Fit table, "Despike" or "All
// point", then Ctrl+Z. The control shows its state from before the click and
// the constants the window holds are the ones it held before the click;
// Ctrl+R clicks again; a new click after an undo leaves nothing to redo.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include "DemoWindow.h"
#include "JsonCompare.h"
#include "ShownSession.h"
#include "app/GridView.h"
#include "pipeline/Results.h"
#include "workspace/Controls.h"

using namespace corvella;

namespace {

class UndoControlsTest : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // What the user waits for: the deferred run, if one is waiting.
    void Settle() {
        if (form->DeferTimer().isActive())
            QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
        QApplication::processEvents();
    }
    std::string Constants() {
        Settle();
        return test::ConstantsJson(ws());
    }
    template <typename W> W* Find(const char* name) {
        W* w = form->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(QAbstractButton* b) {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
        QApplication::processEvents();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, key, mods);
        QApplication::processEvents();
    }
    void ShowFlowCell(const char* tabBar, int fc) {
        auto* bar = Find<QTabBar>(tabBar);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(fc - 1).center());
        QApplication::processEvents();
    }
    bool CanRedo() { return Find<QAbstractButton>("RedoButton")->isEnabled(); }
    void Idle() {
        // The buttons follow the history when the window is idle.
        QApplication::processEvents();
        QTest::qWait(20);
    }
    // A click on a switch, Ctrl+Z, Ctrl+R: the widget and the constants go
    // back and forth with them.
    void ExpectUndoneAndRedone(QAbstractButton* b) {
        SCOPED_TRACE(b->objectName().toStdString());
        const bool was = b->isChecked();
        const std::string before = Constants();
        Click(b);
        ASSERT_NE(b->isChecked(), was);
        const std::string after = Constants();
        Key(Qt::Key_Z);
        EXPECT_EQ(b->isChecked(), was);
        EXPECT_EQ(test::JsonDifference(before, Constants()), "");
        Key(Qt::Key_R);
        EXPECT_EQ(b->isChecked(), !was);
        EXPECT_EQ(test::JsonDifference(after, Constants()), "");
        Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // redo's other key
        EXPECT_EQ(b->isChecked(), !was); // nothing more to redo
        Key(Qt::Key_Z);
        EXPECT_EQ(b->isChecked(), was);
    }
};

TEST_F(UndoControlsTest, CheckBoxesOfThePagesAndTheToolBarComeBack) {
    ClickTab(PageZero);
    ExpectUndoneAndRedone(Find<QCheckBox>("ZeroCheck"));
    ClickTab(PageBound);
    ExpectUndoneAndRedone(Find<QCheckBox>("BoundCheck"));
    ExpectUndoneAndRedone(Find<QCheckBox>("DespikeCheck"));
    ExpectUndoneAndRedone(Find<QCheckBox>("ShowPointsCheck"));
    EXPECT_FALSE(ws().settings.ShowPointsCheck);
}

TEST_F(UndoControlsTest, ARadioButtonGivesTheCheckBackToTheOneBefore) {
    ClickTab(PageRef);
    auto* ref1 = Find<QRadioButton>("Ref1Button");
    auto* ref2 = Find<QRadioButton>("Ref2Button");
    ASSERT_TRUE(ref1->isChecked());
    ExpectUndoneAndRedone(ref2);
    EXPECT_TRUE(ref1->isChecked());
    // Without a reference the solvent correction goes too, and comes back.
    const std::string before = Constants();
    Click(Find<QRadioButton>("RefNoneButton"));
    ASSERT_EQ(ws().settings.DMSOGroup, 0);
    Key(Qt::Key_Z);
    EXPECT_TRUE(ref1->isChecked());
    EXPECT_EQ(ws().settings.DMSOGroup, 2);
    EXPECT_EQ(test::JsonDifference(before, Constants()), "");
}

TEST_F(UndoControlsTest, AllowLocalAndTheFitTablesTicksComeBack) {
    ClickTab(PageFit);
    ShowFlowCell("FitFcTab", 2);
    ExpectUndoneAndRedone(Find<QCheckBox>("IndependentCheck"));
    Click(Find<QCheckBox>("IndependentCheck"));
    Settle();
    // A tick of "L" for the first analyte, clicked in the table.
    GridView* km = form->GridByName("KmGrid");
    int local = -1;
    for (int c = 0; c < ws().settings.KmGrid.ColCount(); ++c)
        if (KmGridColumn(ws().settings, c) == ResultColumn::Local) local = c;
    ASSERT_GE(local, 0);
    const std::string before = Constants();
    const QModelIndex cell = km->model()->index(1, local);
    QTest::mouseClick(km->viewport(), Qt::LeftButton, {}, km->visualRect(cell).center());
    Settle();
    ASSERT_EQ(ws().settings.KmGrid.Cell(local, 1), "*");
    const std::string ticked = Constants();
    ASSERT_NE(test::JsonDifference(before, ticked), "");
    // The user looks at another flow cell, then undoes: the tick goes on
    // the flow cell it was made on, which comes to the front.
    ShowFlowCell("FitFcTab", 3);
    Key(Qt::Key_Z);
    Settle();
    EXPECT_EQ(Find<QTabBar>("FitFcTab")->currentIndex(), 1);
    EXPECT_EQ(ws().settings.KmGrid.Cell(local, 1), "");
    EXPECT_EQ(test::JsonDifference(before, Constants()), "");
    Key(Qt::Key_R);
    Settle();
    EXPECT_EQ(ws().settings.KmGrid.Cell(local, 1), "*");
    EXPECT_EQ(test::JsonDifference(ticked, Constants()), "");
    // Unticking "Allow local" clears the tick; its undo brings it back.
    Click(Find<QCheckBox>("IndependentCheck"));
    Settle();
    EXPECT_EQ(KmGridColumn(ws().settings, local), ResultColumn::Name);
    Key(Qt::Key_Z);
    Settle();
    EXPECT_TRUE(Find<QCheckBox>("IndependentCheck")->isChecked());
    EXPECT_EQ(ws().settings.KmGrid.Cell(local, 1), "*");
    EXPECT_EQ(test::JsonDifference(ticked, Constants()), "");
}

TEST_F(UndoControlsTest, ANewClickAfterAnUndoLeavesNothingToRedo) {
    auto* despike = Find<QCheckBox>("DespikeCheck");
    Click(despike);
    Key(Qt::Key_Z);
    Idle();
    ASSERT_TRUE(CanRedo());
    Click(Find<QCheckBox>("ShowPointsCheck"));
    Idle();
    EXPECT_FALSE(CanRedo());
    Key(Qt::Key_R);
    EXPECT_FALSE(despike->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("ShowPointsCheck")->isChecked());
}

} // namespace
