// The main window on screen with the demo run and its method loaded, for
// the tests that drive it as a user does.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "app/TMainForm.h"

namespace corvella::test {

inline const QString kDemoRun = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

// Opens a selector with the mouse, walks its list with the arrow keys to
// the item of that text and takes it with Enter.
inline void ChooseItem(QComboBox* c, const QString& item) {
    ASSERT_NE(c, nullptr);
    QTest::mouseClick(c, Qt::LeftButton);
    QApplication::processEvents();
    QAbstractItemView* list = c->view();
    ASSERT_TRUE(list->isVisible()) << c->objectName().toStdString();
    const int row = c->findText(item);
    ASSERT_GE(row, 0) << item.toStdString();
    for (int at = list->currentIndex().row(); at != row; at += at < row ? 1 : -1)
        QTest::keyClick(list, at < row ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_FALSE(list->isVisible()) << c->objectName().toStdString();
}

// Answers a save-file dialog as a user: goes to `folder`, types `name` key
// by key over the proposed name (nothing typed: the proposal stays) and
// clicks Save once this tick is over, so that a question the dialog asks
// itself can be answered by a later one. Returns the name it proposed.
inline QString AnswerSaveDialog(QFileDialog* d, const QString& folder, const QString& name) {
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    const QString proposed = edit->text();
    d->setDirectory(folder);
    if (!name.isEmpty()) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, name);
        // The list of names the dialog offers while one types goes when the
        // user is done.
        if (QCompleter* c = edit->completer(); c && c->popup()->isVisible())
            QTest::keyClick(c->popup(), Qt::Key_Escape);
    }
    QPushButton* save = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
    QTimer::singleShot(0, save, [save] { QTest::mouseClick(save, Qt::LeftButton); });
    return proposed;
}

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
