// The window's standard keys, pressed as a user presses them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "DemoWindow.h"
#include "app/HelpWindow.h"
#include "app/LoadDialog.h"

using namespace corvella;

namespace {

class WindowKeys : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // A key pressed wherever the focus is.
    void Press(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : form->PageControl(), static_cast<Qt::Key>(key), mods);
        QApplication::processEvents();
    }
    // The title of the modal dialog a key opens; the dialog is cancelled.
    QString DialogOf(int key) {
        QString title;
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                d->reject();
            }
        });
        Press(key);
        return title;
    }
};

TEST_F(WindowKeys, CtrlTabAndCtrlPageKeysWalkThePages) {
    ClickTab(PageZero);
    Press(Qt::Key_Tab);
    EXPECT_EQ(form->ActivePage(), PageCrop);
    Press(Qt::Key_PageDown);
    EXPECT_EQ(form->ActivePage(), PageAlign);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->ActivePage(), PageCrop);
    Press(Qt::Key_PageUp);
    EXPECT_EQ(form->ActivePage(), PageZero);
    // From a box being typed into too, and round the ends.
    ClickTab(PageData);
    auto* box = form->findChild<QLineEdit*>("StockConcBox");
    box->setFocus();
    Press(Qt::Key_PageUp);
    EXPECT_EQ(form->ActivePage(), PageResult);
    Press(Qt::Key_Tab);
    EXPECT_EQ(form->ActivePage(), PageData);
}

TEST_F(WindowKeys, CtrlOLoadsCtrlSSavesTheMethodAndF1Helps) {
    EXPECT_EQ(DialogOf(Qt::Key_O), "Load data");
    EXPECT_EQ(DialogOf(Qt::Key_S), "Save Method");
    if (HelpWindow* w = HelpWindow::Instance()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Press(Qt::Key_F1, Qt::NoModifier);
    HelpWindow* help = HelpWindow::Instance();
#ifdef CORVELLA_HAVE_HELP
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    help->close();
#else
    (void)help;
#endif
}

TEST_F(WindowKeys, CtrlShiftZRedoesAndNothingToUndoLeavesTheFocusAlone) {
    ClickTab(PageZero);
    auto* box = form->findChild<QLineEdit*>("StopZeroBox");
    box->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), box);
    // Nothing to undo or redo yet: the focus stays and the next key types.
    Press(Qt::Key_Z);
    Press(Qt::Key_R);
    EXPECT_EQ(QApplication::focusWidget(), box);
    box->selectAll();
    QTest::keyClicks(box, "55");
    EXPECT_EQ(box->text(), "55");
    Press(Qt::Key_Z);
    EXPECT_NE(box->text(), "55");
    // Ctrl+Shift+Z redoes as Ctrl+R does.
    Press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(box->text(), "55");
    // At the end of the history Ctrl+R leaves the focus where it is.
    box->setFocus();
    QApplication::processEvents();
    Press(Qt::Key_R);
    EXPECT_EQ(QApplication::focusWidget(), box);
}

} // namespace
