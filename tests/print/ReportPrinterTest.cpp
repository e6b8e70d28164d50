// What the print dialog says of the printer, and what a report that did not
// reach it tells the user.
#include "print/Report.h"
#include "print/ReportPrinter.h"

#include <QPrinter>

#include <gtest/gtest.h>

using namespace corvella;

TEST(ReportPrinter, APrinterWithNothingToWriteToIsNoPrinterAndTheUserHearsWhatToDo) {
    // What the platform hands out when no printer is installed.
    QPrinter none(QPrinter::HighResolution);
    none.setOutputFormat(QPrinter::PdfFormat);
    none.setOutputFileName({});
    EXPECT_TRUE(NoPrinterInstalled(none));
    EXPECT_EQ(PrinterLabelText(none), "Printer: Default");
    // "Save as PDF..." chose a file: the label names it.
    EXPECT_EQ(PrinterLabelText(none, "/tmp/run.pdf"), "Printer: PDF file /tmp/run.pdf");
    ReportOutcome notStarted;
    const std::string text = PrintFailureText(none, notStarted);
    EXPECT_EQ(text.find("No printer is installed"), 0u) << text;
    EXPECT_NE(text.find("\"Save as PDF...\""), std::string::npos) << text;

    // A printer that took the job and stopped in the middle: what it said.
    QPrinter file(QPrinter::HighResolution);
    file.setOutputFormat(QPrinter::PdfFormat);
    file.setOutputFileName("/tmp/out.pdf");
    EXPECT_FALSE(NoPrinterInstalled(file));
    EXPECT_EQ(PrinterPdfFile(file), "/tmp/out.pdf");
    ReportOutcome stopped;
    stopped.started = true;
    stopped.problem = "the printer refused a new page";
    const std::string midway = PrintFailureText(file, stopped);
    EXPECT_NE(midway.find("not printed completely"), std::string::npos) << midway;
    EXPECT_NE(midway.find("the printer refused a new page"), std::string::npos) << midway;
    EXPECT_NE(midway.find("\"Save as PDF...\""), std::string::npos) << midway;
}
