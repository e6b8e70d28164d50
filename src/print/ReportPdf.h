// The report as a PDF document, made in memory: the file it goes to is then
// replaced whole or not at all, as every other save of the program does.
// The command line and the window's "Save as PDF..." make the same one.
#pragma once

#include "print/Report.h"

#include <QPageLayout>
#include <QPageSize>

#include <string>

namespace corvella {

class Workspace;

// The page of a report saved as PDF: its size and orientation (no printer
// margins: the report keeps its own half inch) and its dots per inch.
struct ReportPdfPage {
    QPageSize size{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int dotsPerInch = kReportPixelsPerInch;
};

// Prints the report into `pdf` (replaced; empty when the report failed).
// The document's title is the report's name.
ReportOutcome MakeReportPdf(Workspace& ws, const ReportSettings& settings, const ReportJob& job,
                            std::string& pdf, const ReportPdfPage& page = {});

} // namespace corvella
