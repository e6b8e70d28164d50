// "Find injection" on the Data page, clicked as a user clicks it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DemoWindow.h"

using namespace corvella;
using corvella::test::DemoWindowTest;

namespace {

// Reads a box's text as the window shows it, found by its object name.
class FindInjectionWindow : public DemoWindowTest {
  protected:
    QString Box(const char* name) { return form->findChild<QLineEdit*>(name)->text(); }
};

// A window with nothing loaded, built without the fixture: the button exists with its label but
// stays disabled.
TEST(FindInjectionWindowEmpty, TheButtonWaitsForData) {
    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.show();
    QApplication::processEvents();
    auto* b = form.findChild<QPushButton*>("FindInjectionButton");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Find injection");
    EXPECT_FALSE(b->isEnabled());
}

TEST_F(FindInjectionWindow, AClickSetsTheWindowsAndCtrlZTakesThemBackAtOnce) {
    auto* b = form->findChild<QPushButton*>("FindInjectionButton");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled());
    EXPECT_EQ(form->ActivePage(), PageData);
    // The boxes' texts before the click, to compare against after Ctrl+Z.
    const QString zeroStart = Box("StartZeroBox"), zeroStop = Box("StopZeroBox"),
                  alignStop = Box("StopAlignBox"), boundStop = Box("StopBoundBox");
    // Loading the method left its windows as they were.
    EXPECT_EQ(zeroStop.toStdString(), ws().settings.StopZeroBox);

    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
    // The click records no message: it asks and warns nothing.
    EXPECT_TRUE(messages.entries.empty());
    // The demo's injections start near 60 s and end near 180 s.
    EXPECT_NEAR(Box("StopZeroBox").toDouble(), 60, 3);
    EXPECT_NEAR(Box("StartZeroBox").toDouble(), 40, 3);
    EXPECT_NEAR(Box("StopAlignBox").toDouble(), 70, 3);
    EXPECT_NE(Box("StopBoundBox"), boundStop);
    EXPECT_EQ(form->ActivePage(), PageData);

    // One Ctrl+Z takes every box back.
    QTest::keyClick(form->PageControl(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Box("StartZeroBox"), zeroStart);
    EXPECT_EQ(Box("StopZeroBox"), zeroStop);
    EXPECT_EQ(Box("StopAlignBox"), alignStop);
    EXPECT_EQ(Box("StopBoundBox"), boundStop);
    EXPECT_FALSE(ws().settings.StopZeroBox.empty());
}

} // namespace
