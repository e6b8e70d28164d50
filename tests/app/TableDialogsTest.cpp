// The table commands' dialogs, driven as a user drives them: "Chop cycle"
// with its plot and "Num inj" up-down, and "Set Concentration Units".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/TChopDialog.h"
#include "app/TTableDialog.h"
#include "data/RunData.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

// Two curves: one shown, 0..100 s, and one filtered, 0..200 s, which the
// plot's time range must leave out.
class ChopDialogTest : public ::testing::Test {
  protected:
    // Stage 0 has room for 2 curves of 201 points. Curve 0 steps from 0 to 10 at 50 s over 0..100
    // s, and curve 1 is flat at 5 over 0..200 s. The dialog gets each curve's flags, and the
    // second curve's flags also carry flag::Filtered.
    void SetUp() override {
        ASSERT_TRUE(data.AllocateStage(0, 2, 201));
        CurveSet& raw = *data.Stage(0);
        for (int j = 0; j <= 100; ++j)
            raw.Append(0, j, j < 50 ? 0 : 10);
        for (int j = 0; j <= 200; ++j)
            raw.Append(1, j, 5);
        dialog =
            std::make_unique<TChopDialog>(nullptr, &raw, std::vector<int>{1, 1 | flag::Filtered});
        dialog->resize(640, 440);
    }
    // Waiting for exposure and then processing events lets the plot lay out and paint before any
    // pixel position is read.
    void Show() {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::processEvents();
    }
    QToolButton* Arrow(const char* name) { return dialog->findChild<QToolButton*>(name); }
    void Click(const char* name) {
        QToolButton* b = Arrow(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    RunData data;
    std::unique_ptr<TChopDialog> dialog;
};

// Every control inside the dialog, none cut short of its text.
void ExpectNothingClipped(QDialog& d) {
    // geometry() is relative to the parent, so only direct children are compared against d.rect().
    // Buttons with text and all labels, at any depth, are checked for a width at least their size
    // hint.
    const QRect inside = d.rect();
    for (QWidget* w : d.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->parentWidget() != &d) continue;
        EXPECT_TRUE(inside.contains(w->geometry())) << w->objectName().toStdString();
    }
    for (QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
        if (!b->text().isEmpty()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
    }
    for (QLabel* l : d.findChildren<QLabel*>())
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
}

void SaveShot(QWidget& w, const QString& name) {
    // Pictures go under the build directory in dialog-shots, created if missing, so they can be
    // looked at after the run.
    const QString dir = QString(CORVELLA_BINARY_DIR) + "/dialog-shots";
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().save(dir + "/" + name));
}

} // namespace

TEST_F(ChopDialogTest, UpDownSetsTheNumberAndTheChopLines) {
    Show();
    EXPECT_EQ(dialog->windowTitle(), "Chop cycle");
    ASSERT_NE(dialog->findChild<QLineEdit*>("NumInjEdit"), nullptr);
    ASSERT_NE(dialog->findChild<QWidget*>("NumInjButton"), nullptr);
    EXPECT_EQ(dialog->NumInjEdit->text(), "1");
    EXPECT_EQ(dialog->NumInj(), 1);
    EXPECT_EQ(dialog->ChopPlot->GetNumChop(), 0);
    EXPECT_TRUE(dialog->ChopTimes().empty());

    Click("NumInjButtonUp");
    EXPECT_EQ(dialog->NumInjEdit->text(), "2");
    EXPECT_EQ(dialog->NumInj(), 2);
    // Two injections give one line at 100 / 2 = 50 s. If the filtered curve's 200 s had set the
    // range, the line would be at 100.
    ASSERT_EQ(dialog->ChopTimes().size(), 1u);
    // Half-way through the shown curve, not the filtered one.
    EXPECT_DOUBLE_EQ(dialog->ChopTimes()[0], 50);

    Click("NumInjButtonUp");
    ASSERT_EQ(dialog->ChopTimes().size(), 2u);
    // Three injections split 0..100 into thirds: about 33.33 and 66.67 s.
    EXPECT_NEAR(dialog->ChopTimes()[0], 100.0 / 3, 1e-9);
    EXPECT_NEAR(dialog->ChopTimes()[1], 200.0 / 3, 1e-9);

    // Down takes lines off the end; never below one injection.
    Click("NumInjButtonDown");
    // Down from 3 to 2 drops the last line and leaves the first at 100/3 instead of spreading the
    // lines again to 50.
    EXPECT_EQ(dialog->NumInj(), 2);
    ASSERT_EQ(dialog->ChopTimes().size(), 1u);
    EXPECT_NEAR(dialog->ChopTimes()[0], 100.0 / 3, 1e-9);
    // The second Down reaches one injection and no lines; the third leaves it at one.
    Click("NumInjButtonDown");
    Click("NumInjButtonDown");
    EXPECT_EQ(dialog->NumInj(), 1);
    EXPECT_EQ(dialog->NumInjEdit->text(), "1");
    EXPECT_EQ(dialog->ChopPlot->GetNumChop(), 0);

    // Typing a number does the same; a cleared box changes nothing.
    dialog->NumInjEdit->selectAll();
    QTest::keyClicks(dialog->NumInjEdit, "4");
    EXPECT_EQ(dialog->NumInj(), 4);
    EXPECT_EQ(dialog->ChopPlot->GetNumChop(), 3);
    dialog->NumInjEdit->selectAll();
    QTest::keyClick(dialog->NumInjEdit, Qt::Key_Backspace);
    // With the box emptied, the number stays 4 and the three lines stay.
    EXPECT_EQ(dialog->NumInj(), 4);
    EXPECT_EQ(dialog->ChopPlot->GetNumChop(), 3);
}

TEST_F(ChopDialogTest, NumberChosenBeforeTheFirstDrawingSpreadsTheLinesOverTheData) {
    // The number is set before any drawing. The two lines still land at thirds of the data, and
    // the first is drawn inside the plot area, to the right of its left edge.
    dialog->SetNumInj(3);
    Show();
    ASSERT_EQ(dialog->ChopTimes().size(), 2u);
    EXPECT_NEAR(dialog->ChopTimes()[1], 200.0 / 3, 1e-9);
    EXPECT_GT(dialog->ChopPlot->GetChopData(0).pixel, dialog->ChopPlot->AreaLeft());
}

TEST_F(ChopDialogTest, DraggedChopLineMovesTheTimeReturned) {
    Show();
    Click("NumInjButtonUp");
    Click("NumInjButtonUp");
    dialog->ChopPlot->repaint();
    QApplication::processEvents();
    TPlot* plot = dialog->ChopPlot;
    const int from = plot->GetChopData(0).pixel;
    ASSERT_GT(from, plot->AreaLeft());
    const int y = (plot->AreaTop() + plot->AreaBottom()) / 2;
    const int to = from + 40;
    QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(from, y));
    // The move event is built by hand so it carries LeftButton as the held button, and the plot
    // treats it as a drag of the pressed line.
    QMouseEvent move(QEvent::MouseMove, QPointF(to, y), plot->mapToGlobal(QPointF(to, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(to, y));
    const std::vector<double> times = dialog->ChopTimes();
    ASSERT_EQ(times.size(), 2u);
    // The dragged line's time is the plot's conversion of the release pixel, 40 pixels to the
    // right. The second line is left at 200/3.
    EXPECT_DOUBLE_EQ(times[0], plot->PixelToX(to));
    EXPECT_GT(times[0], 100.0 / 3 + 1);
    EXPECT_NEAR(times[1], 200.0 / 3, 1e-9);
    SaveShot(*dialog, "chop-dialog.png");
    ExpectNothingClipped(*dialog);
}

TEST_F(ChopDialogTest, OkAndCancel) {
    Click("NumInjButtonUp");
    // singleShot(0) clicks once exec() has started its event loop, so exec() returns the button's
    // result.
    QTimer::singleShot(0, [&] { QTest::mouseClick(dialog->OkButton, Qt::LeftButton); });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->NumInj(), 2);
    // Closed, it holds no pointers into the curves a chop replaces, and
    // still tells the times.
    EXPECT_FALSE(dialog->ChopPlot->HasData());
    ASSERT_EQ(dialog->ChopTimes().size(), 1u);
    QTimer::singleShot(0, [&] { QTest::mouseClick(dialog->CancelButton, Qt::LeftButton); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    // Escape closes the dialog as Cancel does.
    QTimer::singleShot(0, [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
}

TEST(TableDialog, ChoosesTheUnitAndClosesWithOkOrCancel) {
    TTableDialog d;
    EXPECT_EQ(d.windowTitle(), "Set Concentration Units");
    const char* captions[] = {"None",           "Picomolar (p)",  "Nanomolar (n)",
                              "Micromolar (u)", "Millimolar (m)", "Molar (none)"};
    // The six unit buttons are in this order, so index 3 is Micromolar.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(d.UnitButtons[i]->text(), captions[i]);
    EXPECT_EQ(d.Unit(), ConcentrationUnit::None);

    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QTest::mouseClick(d.findChild<QRadioButton*>("MicroButton"), Qt::LeftButton);
    EXPECT_EQ(d.Unit(), ConcentrationUnit::Micro);
    SaveShot(d, "table-dialog.png");
    ExpectNothingClipped(d);
    d.hide();

    QTimer::singleShot(0, [&] { QTest::mouseClick(d.OkButton, Qt::LeftButton); });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    // Opened again, it shows the last choice.
    QTimer::singleShot(0, [&] {
        // On reopening, button 3 (Micromolar) is still checked after the OK.
        EXPECT_TRUE(d.UnitButtons[3]->isChecked());
        QTest::mouseClick(d.findChild<QRadioButton*>("MolarButton"), Qt::LeftButton);
        QTest::mouseClick(d.CancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    // Cancel does not undo the Molar click: Unit() follows the checked button, whether the dialog
    // was accepted or not.
    EXPECT_EQ(d.Unit(), ConcentrationUnit::Molar);
    d.SetUnit(ConcentrationUnit::Pico);
    EXPECT_EQ(d.Unit(), ConcentrationUnit::Pico);
}
