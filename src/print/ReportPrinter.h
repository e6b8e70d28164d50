// What the print dialog shows of the printer ("Printer: " and its name), and
// what the user is told when a report did not reach it.
#pragma once

#include <string>

class QPrinter;

namespace corvella {

struct ReportOutcome;

// "Printer: " + the printer's name, or "Printer: Default" when it has none
// (the system's default printer). A PDF file the report goes to instead,
// chosen with "Save as PDF..." (`pdfFile`) or in the printer set-up: "Printer:
// PDF file " + its path.
std::string PrinterLabelText(const QPrinter& printer, const std::string& pdfFile = {});

// Whether there is no printer to print on: with none installed the platform
// hands out a PDF writer that has no file to write.
bool NoPrinterInstalled(const QPrinter& printer);

// The PDF file the printer writes (the set-up's "print to file"), or empty.
std::string PrinterPdfFile(const QPrinter& printer);

// What a report that did not get through the printer tells the user: what
// happened, and what can be done instead.
std::string PrintFailureText(const QPrinter& printer, const ReportOutcome& outcome);

} // namespace corvella
