// Printing from the window as a user does it: "Save as PDF..." in the print
// dialog, the file kept for the next report, no printer at all, Ctrl+P, and
// the pages the window's printer path makes against the command line's.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "DemoWindow.h"
#include "PdfPages.h"
#include "app/TPrintPropDialog.h"
#include "files/SafeWrite.h"

#include <cstdlib>

using namespace corvella;

namespace {

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PrintSave : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        ClickTab(PageResult);
    }

    // Ticks a section of the dialog with a click, unless it is ticked.
    static void Tick(QDialog& d, const char* name) {
        auto* box = d.findChild<QCheckBox*>(name);
        ASSERT_TRUE(box);
        if (!box->isChecked()) QTest::mouseClick(box, Qt::LeftButton);
    }

    // "Save as PDF..." in the print dialog: the file dialog that opens is
    // answered in the temporary folder with `name` typed over what it
    // proposes (nothing typed: its proposal).
    bool SaveAsPdf(QDialog& d, const QString& name) {
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!files || answered) return;
            answered = true;
            fileDialogTitle = files->windowTitle();
            proposed = corvella::test::AnswerSaveDialog(files, dir.path(), name);
        });
        poll.start(20);
        QTest::mouseClick(d.findChild<QPushButton*>("SavePdfButton"), Qt::LeftButton);
        poll.stop();
        return answered;
    }

    QString StatusText() const { return form->statusBar()->currentMessage(); }

    QTemporaryDir dir;
    QString proposed, fileDialogTitle;
};

} // namespace

TEST_F(PrintSave, SaveAsPdfWritesTheReportAndTheFileIsKeptForTheNextOne) {
    bool asked = false;
    form->answerPrintDialog = [&](QDialog& d) {
        asked = true;
        auto* save = d.findChild<QPushButton*>("SavePdfButton");
        EXPECT_EQ(save->text(), "Save as PDF...");
        // No section, no report: neither button goes.
        EXPECT_FALSE(save->isEnabled());
        Tick(d, "MethodDetailsCheck");
        Tick(d, "PrintGraphCheck");
        EXPECT_TRUE(save->isEnabled());
        EXPECT_TRUE(SaveAsPdf(d, ""));
        return d.result() == QDialog::Accepted;
    };
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    ASSERT_TRUE(asked);
    EXPECT_EQ(fileDialogTitle, "Save as PDF");
    // The run's name, as the method's save proposes it.
    EXPECT_EQ(proposed, "demo-run.pdf");
    const QString pdf = dir.filePath("demo-run.pdf");
    const QByteArray first = Bytes(pdf);
    ASSERT_TRUE(first.startsWith("%PDF")) << pdf.toStdString();
    EXPECT_GT(first.size(), 10000);
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_TRUE(StatusText().contains(QDir::toNativeSeparators(pdf))) << StatusText().toStdString();
    // Nothing but the report is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"demo-run.pdf"});

    // The next report goes to the same file: the dialog says so, and the
    // file, now there, is replaced only when the user says Yes.
    form->statusBar()->clearMessage();
    QString label;
    form->answerPrintDialog = [&](QDialog& d) {
        label = d.findChild<QLabel*>("PrinterLabel")->text();
        EXPECT_TRUE(d.findChild<QCheckBox*>("PrintGraphCheck")->isChecked());
        QTest::mouseClick(d.findChild<QPushButton*>("PrintOkButton"), Qt::LeftButton);
        return d.result() == QDialog::Accepted;
    };
    messages.answer = false;
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    EXPECT_EQ(label, "Printer: PDF file " + pdf);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].caption, "Replace File");
    EXPECT_NE(messages.entries[0].text.find(pdf.toStdString()), std::string::npos);
    EXPECT_EQ(Bytes(pdf), first);
    EXPECT_TRUE(StatusText().isEmpty());

    messages.entries.clear();
    messages.answer = true;
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_TRUE(Bytes(pdf).startsWith("%PDF"));
    EXPECT_TRUE(StatusText().contains(QDir::toNativeSeparators(pdf)));
}

TEST_F(PrintSave, AFailedSaveSaysWhyAndLeavesTheEarlierFileAsItWas) {
    // An earlier report of the user's, replaced only when the user says so,
    // and then whole or not at all: the disk fills up on the way.
    const QString pdf = dir.filePath("report.pdf");
    {
        QFile earlier(pdf);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("%PDF-1.4 the earlier report");
    }
    const QByteArray before = Bytes(pdf);
    messages.answer = true;
    FailNextWriteAt(WriteStep::Write);
    form->answerPrintDialog = [&](QDialog& d) {
        Tick(d, "MethodDetailsCheck");
        EXPECT_TRUE(SaveAsPdf(d, "report.pdf"));
        return d.result() == QDialog::Accepted;
    };
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    ASSERT_EQ(messages.entries.size(), 2u);
    EXPECT_EQ(messages.entries[0].caption, "Replace File");
    EXPECT_EQ(messages.entries[1].caption, "Save Error");
    EXPECT_NE(messages.entries[1].text.find(pdf.toStdString()), std::string::npos);
    EXPECT_EQ(Bytes(pdf), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
    EXPECT_TRUE(StatusText().isEmpty());
}

TEST_F(PrintSave, WithNoPrinterPrintSaysWhatToDoAndKeepsTheExperimentText) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer installed";
    form->answerPrintDialog = [&](QDialog& d) {
        EXPECT_EQ(d.findChild<QLabel*>("PrinterLabel")->text(), "Printer: Default");
        Tick(d, "MethodDetailsCheck");
        // The user writes the experiment's own text on its page.
        auto* tabs = d.findChild<QTabWidget*>();
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
        auto* text = d.findChild<QPlainTextEdit*>("ExperimentText");
        QTest::mouseClick(text->viewport(), Qt::LeftButton);
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(text, "Temp: 25");
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, "Flow rate: 30");
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, "Chip: CM5");
        QTest::mouseClick(d.findChild<QPushButton*>("PrintOkButton"), Qt::LeftButton);
        return d.result() == QDialog::Accepted;
    };
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].caption, "Print Error");
    const std::string& said = messages.entries[0].text;
    EXPECT_NE(said.find("No printer is installed"), std::string::npos) << said;
    EXPECT_NE(said.find("\"Save as PDF...\""), std::string::npos) << said;

    // The failed job kept what the user wrote, run values included.
    QString shown;
    form->answerPrintDialog = [&](QDialog& d) {
        shown = d.findChild<QPlainTextEdit*>("ExperimentText")->toPlainText();
        return false;
    };
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    EXPECT_EQ(shown, "Temp: 25.00\nFlow rate: 30.0\nChip: CM5");
    EXPECT_DOUBLE_EQ(ws().data.temperature, 25);
    EXPECT_DOUBLE_EQ(ws().data.flowRate, 30);
}

TEST_F(PrintSave, CtrlPOpensPrintOnTheResultPageOnly) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto press = [&] {
        QString title;
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                d->reject();
            }
        });
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : form->PageControl(), Qt::Key_P, Qt::ControlModifier);
        QApplication::processEvents();
        return title;
    };
    EXPECT_EQ(press(), "Print");
    ClickTab(PageData);
    EXPECT_EQ(press(), "");
}

// The window's printer path (a printer writing PDF, as the set-up's "print
// to file" makes it) at 300 and at 1200 dots per inch, and the command
// line's report, give the same pages.
TEST_F(PrintSave, PrinterPagesAt300And1200DpiMatchTheCommandLines) {
    if (!corvella::test::HavePdftoppm()) GTEST_SKIP() << "pdftoppm is not installed";
    auto printAt = [&](int dpi) {
        const QString pdf = dir.filePath(QString("window-%1.pdf").arg(dpi));
        form->printToPdf = pdf;
        form->answerPrintDialog = [&](QDialog& d) {
            auto& dialog = static_cast<TPrintPropDialog&>(d);
            dialog.Printer().setResolution(dpi);
            dialog.Printer().setPageSize(QPageSize(QPageSize::A4));
            for (const char* s : {"MethodDetailsCheck", "FitResultsCheck", "PrintGraphCheck"})
                Tick(d, s);
            return true;
        };
        QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
        EXPECT_TRUE(messages.entries.empty()) << messages.entries[0].text;
        return corvella::test::RasterisedPages(pdf.toStdString(),
                                               dir.filePath(QString("window-%1").arg(dpi)).toStdString());
    };
    const auto low = printAt(300);
    const auto high = printAt(1200);
    const std::string cli = dir.filePath("cli.pdf").toStdString();
    const std::string cmd = std::string(CORVELLA_BINARY_DIR) + "/src/cli/corvella-cli --with-data '" +
                            corvella::test::kDemoRun.toStdString() + "' --report '" + cli +
                            "' --report-sections method,fit,graphs >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto line = corvella::test::RasterisedPages(cli, dir.filePath("cli").toStdString());
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(low.size(), line.size());
    ASSERT_EQ(high.size(), line.size());
    for (size_t p = 0; p < line.size(); ++p) {
        EXPECT_LT(corvella::test::UnmatchedInk(low[p], line[p]), 0.01) << "300 dpi, page " << p + 1;
        EXPECT_LT(corvella::test::UnmatchedInk(high[p], line[p]), 0.01) << "1200 dpi, page " << p + 1;
    }
    if (const char* keep = std::getenv("CORVELLA_KEEP_REPORTS"); keep && *keep)
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::copy(dir.filePath(f), QString(keep) + "/" + f);
}
