// The main window on screen with the demo run and its method loaded, for
// the tests that drive it as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "app/TMainForm.h"

namespace corvella::test {

inline const QString kDemoRun = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

// What the window system delivers for a double click: press, release,
// double click, release (QTest's own double click sends no press first).
inline void DoubleClick(QWidget* w, const QPoint& p) {
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(w, &dbl);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QApplication::processEvents();
}

class DemoWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(1.0, nullptr, QDir::tempPath());
        form->recordMessages = &messages;
        form->resize(1100, 760);
        form->show();
        form->workspace().loadOptions.loadAssociatedData = true;
        ASSERT_TRUE(form->LoadPath(kDemoRun));
        QApplication::processEvents();
    }
    Workspace& ws() { return form->workspace(); }
    // A click on a page's tab.
    void ClickTab(int page) {
        QTabBar* bar = form->PageControl()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        QApplication::processEvents();
    }

    RecordingMessages messages;
    std::unique_ptr<TMainForm> form;
};

} // namespace corvella::test
