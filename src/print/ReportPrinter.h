// What the print dialog shows of the printer: "Printer: " and its name.
#pragma once

#include <string>

class QPrinter;

namespace corvella {

// "Printer: " + the printer's name, or "Printer: Default" when it has none
// (the system's default printer, or a PDF file).
std::string PrinterLabelText(const QPrinter& printer);

} // namespace corvella
