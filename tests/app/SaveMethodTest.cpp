// Save Method in the window: the dialog proposes a method name, never the
// run file, and a method replaces a file that is not a method only when
// the user says Yes to a question naming it.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "DemoWindow.h"
#include "files/SafeWrite.h"

using namespace corvella;
using corvella::test::DemoWindowTest;

namespace {

class SaveMethodTest : public DemoWindowTest {
  protected:
    // The demo data as a run file of the user's, loaded.
    void LoadRun() {
        run = dir.filePath("run.txt");
        ASSERT_TRUE(QFile::copy(QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt", run));
        ASSERT_TRUE(form->LoadPath(run));
        QFile f(run);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        runBytes = f.readAll();
    }
    QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Clicks Save method and answers its dialog as a user: notes the name
    // it proposes, types `name` over it key by key (when given), clicks
    // Save, and says Yes when the dialog itself asks about replacing.
    void SaveAs(const QString& name) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->button(QMessageBox::Yes)->click();
            } else if (auto* d = qobject_cast<QFileDialog*>(modal); d && !answered) {
                answered = true;
                // The user goes to the run's folder, then types the name.
                proposed = corvella::test::AnswerSaveDialog(d, dir.path(), name);
            }
        });
        poll.start(20);
        answered = false;
        QTest::mouseClick(form->findChild<QToolButton*>("SaveMethodButton"), Qt::LeftButton);
        poll.stop();
    }

    QTemporaryDir dir;
    QString run, proposed;
    QByteArray runBytes;
    bool answered = false;
};

} // namespace

TEST_F(SaveMethodTest, ProposesTheRunsNameAsAMethodAndKeepsTheRunWhenAnsweredNo) {
    LoadRun();
    messages.entries.clear();
    messages.answer = false; // "is not a method file ... replace it?": No
    SaveAs("run.txt");
    ASSERT_TRUE(answered);
    EXPECT_EQ(proposed, "run.cvl");
    EXPECT_EQ(Bytes(run), runBytes);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(messages.entries[0].question);
    EXPECT_EQ(messages.entries[0].caption, kReplaceCaption);
    EXPECT_EQ(messages.entries[0].text, "The file\n" + run.toStdString() +
                                            "\nis not a method file.\nDo you want to replace it "
                                            "with the method?");

    // The proposed name, taken as it is, is a method beside nothing.
    messages.entries.clear();
    SaveAs({}); // the proposed name as it stands
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_TRUE(Bytes(dir.filePath("run.cvl")).startsWith("Corvella 1.10 Method File\r\n"));
    EXPECT_EQ(Bytes(run), runBytes);
}

TEST_F(SaveMethodTest, ARefusedSaveNamesTheFileAndTheReason) {
    LoadRun();
    const QString method = dir.filePath("kept.cvl");
    {
        QFile f(method);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Corvella 1.10 Method File\r\nkept\r\n");
    }
    QFile::setPermissions(method, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    messages.entries.clear();
    messages.answer = true;
    SaveAs("kept.cvl");
    EXPECT_EQ(Bytes(method), QByteArray("Corvella 1.10 Method File\r\nkept\r\n"));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].caption, "Save Error");
    EXPECT_EQ(messages.entries[0].text,
              "Failed to open file\n" + method.toStdString() + "\nThe file is read-only");
}
