#include "print/ReportPrinter.h"

#include <QPrinter>

namespace corvella {

std::string PrinterLabelText(const QPrinter& printer) {
    const QString name = printer.printerName();
    return "Printer: " + (name.isEmpty() ? std::string("Default") : name.toStdString());
}

} // namespace corvella
