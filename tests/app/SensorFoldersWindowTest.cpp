// A folder of sensor "Results" files opened from the window: the open
// dialog's filter, the question which four of six columns to load, and what
// the pages then show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "app/LoadDialog.h"
#include "app/SensorColumnsDialog.h"
#include "app/TMainForm.h"

using namespace corvella;

namespace {

// Sensors in rows A and B of columns 1-6; each response tells its column.
void WriteFolder(const QTemporaryDir& dir) {
    for (char row : {'A', 'B'})
        for (int column = 1; column <= 6; ++column) {
            QFile f(dir.filePath(QString("%1%2Results.txt").arg(row).arg(column)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QString text = QString("Conc1\t%1\t\r\nStart1\t100\t\r\nStop1\t160\t\r\nTime1\tData1\tFit1\t\r\n")
                               .arg(row == 'A' ? "0" : "2E-07");
            for (int t = 90; t <= 200; ++t)
                text += QString("%1\t%2\t0\t\r\n").arg(t).arg(column * 10 + (t > 100 ? 1 : 0));
            f.write(text.toUtf8());
        }
}

// Runs `step` on the modal dialog of type D once it is the active one.
template <class D> void WhenShown(std::function<void(D*)> step, bool& done) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step, &done] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            done = true;
            step(d);
        }
    });
    poll->start(20);
}

void Click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

} // namespace

TEST(SensorFoldersWindow, SixColumnsAskWhichFourToLoad) {
    QTemporaryDir dir;
    WriteFolder(dir);
    RecordingMessages messages;
    TMainForm form(1.0, nullptr, dir.path());
    form.recordMessages = &messages;
    form.resize(1200, 800);
    form.show();
    QApplication::processEvents();

    bool opened = false, asked = false;
    WhenShown<LoadDialog>(
        [&](LoadDialog* dialog) {
            auto* filters = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(filters, nullptr);
            filters->setFocus();
            for (int i = 0; i < 3; ++i) QTest::keyClick(filters, Qt::Key_Down);
            EXPECT_EQ(filters->currentText().toStdString(), "Sensor results (*Results.txt)");
            // Not a method: the data may clear the method, not bring one.
            EXPECT_FALSE(dialog->LoadAssociatedCheck()->isEnabled());
            EXPECT_TRUE(dialog->ClearMethodCheck()->isEnabled());
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setFocus();
            name->setText(dir.filePath("B2Results.txt"));
            // The dialog lists a new folder in the background and enables
            // Open once it has seen the file; Return in the name box asks
            // the dialog to open what is typed, as Open does.
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible()) QMetaObject::invokeMethod(dialog, "accept");
        },
        opened);
    WhenShown<SensorColumnsDialog>(
        [&](SensorColumnsDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Load Sensor Columns");
            auto box = [&](int c) { return d->findChild<QCheckBox*>(QString("SensorColumnCheck%1").arg(c)); };
            auto* ok = d->findChild<QPushButton*>("OkButton");
            for (int c = 1; c <= 6; ++c) {
                ASSERT_NE(box(c), nullptr) << c;
                EXPECT_EQ(box(c)->isChecked(), c <= 4) << c;
            }
            EXPECT_TRUE(ok->isEnabled());
            Click(box(5));
            EXPECT_FALSE(ok->isEnabled()); // five ticked
            Click(box(3));
            Click(box(4));
            Click(box(6));
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_EQ(d->Chosen(), (std::vector<int>{1, 2, 5, 6}));
            QTest::mouseClick(ok, Qt::LeftButton);
        },
        asked);
    QTest::mouseClick(form.findChild<QAbstractButton*>("LoadButton"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(asked);
    const Workspace& ws = form.workspace();
    ASSERT_TRUE(ws.loaded);
    ASSERT_EQ(ws.data.Count(StageRaw), 8);
    // Columns 1, 2, 5, 6 are flow cells 1-4: the first response tells which.
    const CurveSet& raw = *ws.data.Stage(StageRaw);
    const double column[] = {1, 2, 5, 6};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(ws.data.raw.flowCell[size_t(c)], c + 1);
        EXPECT_DOUBLE_EQ(raw.Responses(c)[0], column[c] * 10);
        EXPECT_DOUBLE_EQ(raw.Times(c)[0], -10); // Start1 is 0
    }
    // The scheme shows a plate's eight rows: row A a blank, row B 200 nM.
    auto* scheme = form.findChild<QTableView*>("SchemeGrid");
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->model()->rowCount(), 9);
    EXPECT_EQ(scheme->model()->index(1, 1).data().toString(), "0");
    EXPECT_EQ(scheme->model()->index(2, 1).data().toString(), "2.00e-7");
    EXPECT_EQ(form.windowTitle(), "Corvella - B2Results");
    EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;

    // Cancelling the question loads nothing and keeps the run.
    bool cancelled = false;
    WhenShown<SensorColumnsDialog>([&](SensorColumnsDialog* d) { d->reject(); }, cancelled);
    form.LoadPath(dir.filePath("A1Results.txt"));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ws.data.Count(StageRaw), 8);
    EXPECT_TRUE(messages.entries.empty());
}
