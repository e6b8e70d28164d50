// The print dialog will not print an empty report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "DemoWindow.h"

using namespace corvella;

namespace {

// Checks, from the demo window's result page, that the print dialog's Print button is live only
// while at least one enabled section is ticked, and that pressing it or Enter with none ticked
// does not accept the dialog. The window hands its open dialog to the answerPrintDialog callback,
// which drives it by clicks and keys. The test then expects no PDF at printToPdf.
class PrintDialogSections : public corvella::test::DemoWindowTest {};

TEST_F(PrintDialogSections, PrintIsDisabledWhileNoSectionIsTicked) {
    ClickTab(PageResult);
    QTemporaryDir dir;
    form->printToPdf = dir.filePath("report.pdf");
    bool asked = false;
    form->answerPrintDialog = [&](QDialog& d) {
        asked = true;
        auto* print = d.findChild<QPushButton*>("PrintOkButton");
        const char* const sections[] = {"MethodDetailsCheck", "FitResultsCheck", "DMSOGraphCheck",
                                        "PrintGraphCheck"};
        bool any = false;
        for (const char* n : sections) {
            auto* c = d.findChild<QCheckBox*>(n);
            // A section counts only when it is both ticked and enabled, so a ticked but greyed-out
            // box does not make Print live.
            any = any || (c->isChecked() && c->isEnabled());
        }
        EXPECT_EQ(print->isEnabled(), any);
        // The result plots first: Print comes alive.
        auto* graphs = d.findChild<QCheckBox*>("PrintGraphCheck");
        // Clicks only if unticked, because a click on a ticked box would clear it.
        if (!graphs->isChecked()) QTest::mouseClick(graphs, Qt::LeftButton);
        EXPECT_TRUE(print->isEnabled());
        for (const char* n : sections) {
            auto* c = d.findChild<QCheckBox*>(n);
            // Clears every ticked section, leaving none for the report.
            if (c->isChecked()) QTest::mouseClick(c, Qt::LeftButton);
        }
        EXPECT_FALSE(print->isEnabled());
        // Neither the button nor Enter prints.
        QTest::mouseClick(print, Qt::LeftButton);
        QTest::keyClick(&d, Qt::Key_Return);
        EXPECT_NE(d.result(), QDialog::Accepted);
        // One section is enough.
        auto* method = d.findChild<QCheckBox*>("MethodDetailsCheck");
        QTest::mouseClick(method, Qt::LeftButton);
        EXPECT_TRUE(method->isChecked());
        EXPECT_TRUE(print->isEnabled());
        QTest::mouseClick(method, Qt::LeftButton);
        EXPECT_FALSE(print->isEnabled());
        return false;
    };
    QTest::mouseClick(form->findChild<QAbstractButton*>("PrintButton"), Qt::LeftButton);
    // The callback must have run, or its expectations were never checked.
    EXPECT_TRUE(asked);
    EXPECT_FALSE(QFile::exists(form->printToPdf));
}

} // namespace
