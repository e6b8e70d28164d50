/*
 * Builds the printer texts the dialogs show: a label that names the printer or the PDF file it
 * writes, and a failure message. The message tells a missing printer, a job that never started and
 * a job cut short apart, and each ends with the hint to save as PDF.
 */
#include "print/ReportPrinter.h"

#include "print/Report.h"

#include <QPrinter>

namespace corvella {

namespace {

constexpr const char* kSavePdfHint =
    "To keep the report, choose \"Save as PDF...\" in the Print dialog.";

} // namespace

std::string PrinterLabelText(const QPrinter& printer, const std::string& pdfFile) {
    // An explicit pdfFile wins over the printer's own output file; a printer not set to PDF format
    // gives empty here and falls back to its name.
    const std::string file = pdfFile.empty() ? PrinterPdfFile(printer) : pdfFile;
    if (!file.empty()) return "Printer: PDF file " + file;
    const QString name = printer.printerName();
    return "Printer: " + (name.isEmpty() ? std::string("Default") : name.toStdString());
}

bool NoPrinterInstalled(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty();
}

std::string PrinterPdfFile(const QPrinter& printer) {
    if (printer.outputFormat() != QPrinter::PdfFormat) return {};
    return printer.outputFileName().toStdString();
}

std::string PrintFailureText(const QPrinter& printer, const ReportOutcome& outcome) {
    if (NoPrinterInstalled(printer))
        return std::string("No printer is installed, so the print job could not be started.\n") +
               kSavePdfHint;
    const QString name = printer.printerName();
    // An unnamed printer is reported as the default one.
    const std::string on = name.isEmpty() ? " on the default printer" : " on " + name.toStdString();
    if (!outcome.started)
        return "The print job could not be started" + on +
               ": the printer may be switched off, busy or not set up.\n" + kSavePdfHint;
    // A job that started but failed quotes outcome.problem, or "the printer stopped" when that is
    // empty.
    return "The report was not printed completely" + on + ": " +
           (outcome.problem.empty() ? std::string("the printer stopped") : outcome.problem) +
           ".\n" + kSavePdfHint;
}

} // namespace corvella
