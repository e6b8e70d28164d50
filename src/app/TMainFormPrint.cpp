// The window's "Print results": the print dialog, then the report on the
// printer the user set up or, with "Save as PDF..." (or a printer set up to
// print to a file), into a PDF file that is replaced whole or not at all.
#include "TMainForm.h"

#ifdef CORVELLA_HAVE_PRINT

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QStatusBar>

#include "TPrintPropDialog.h"
#include "files/LoadFile.h"
#include "files/SafeWrite.h"
#include "print/Report.h"
#include "print/ReportPrinter.h"

namespace corvella {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The wait cursor while a report is made, gone again however it ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The page a printer set up to print to a PDF file asked for.
ReportPdfPage PageOf(const QPrinter& printer) {
    ReportPdfPage page;
    page.size = printer.pageLayout().pageSize();
    page.orientation = printer.pageLayout().orientation();
    page.dotsPerInch = printer.resolution();
    return page;
}

} // namespace

void TMainForm::PrintButtonClick() {
    if (!ws_.loaded) return;
    QPrinter& printer = ReportPrinter();
    if (!printToPdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printToPdf);
    }
    TPrintPropDialog dialog(this, printer);
    dialog.SetDestination(reportPdf_, ProposedReportPdf());
    const ReportDialogState state = PrepareReportDialog(ws_, reportSettings_);
    dialog.Fill(reportSettings_, state);
    const bool go =
        answerPrintDialog ? answerPrintDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!go) return;
    // Kept for the next report whatever becomes of this one: the sections,
    // the experiment text with the run values typed into it, and where the
    // report went.
    reportSettings_ = dialog.Read();
    reportPdf_ = dialog.PdfFile();
    ReadBackExperimentText(reportSettings_.ExperimentText, ws_.data.temperature,
                           ws_.data.flowRate);
    Guard([&] {
        if (!reportPdf_.isEmpty())
            SaveReportPdf(reportPdf_, ReportPdfPage{});
        else if (const std::string file = PrinterPdfFile(printer); !file.empty())
            SaveReportPdf(Q(file), PageOf(printer));
        else
            PrintOnPrinter(printer);
    });
}

QPrinter& TMainForm::ReportPrinter() {
    if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

// In the folder of the last load, named after the run, as "Save method"
// proposes its file.
QString TMainForm::ProposedReportPdf() const {
    const std::string base = BaseName(ws_.dataFileName);
    if (base.empty()) return {};
    const QFileInfo last(dialogPath_);
    const QString folder = last.isDir() ? dialogPath_ : last.absolutePath();
    return QDir(folder).filePath(Q(base + ".pdf"));
}

ReportJob TMainForm::WindowReportJob() const {
    ReportJob job;
    job.resultPlots = resultPlots_;
    return job;
}

void TMainForm::PrintOnPrinter(QPrinter& printer) {
    ReportOutcome outcome;
    // With no printer at all there is no job to start: the user is told
    // what to do instead.
    if (!NoPrinterInstalled(printer)) {
        // The report's half-inch margins are measured from the paper's
        // edge, as on the command line's pages.
        printer.setFullPage(true);
        const WaitCursor wait;
        outcome = PrintReport(printer, ws_, reportSettings_, WindowReportJob());
    }
    if (!outcome.ok) {
        Show(PrintFailureText(printer, outcome), "Print Error", MessageIcon::Warning);
        return;
    }
    const QString name = printer.printerName();
    statusBar()->showMessage("Report sent to " +
                             (name.isEmpty() ? QString("the default printer") : name));
}

void TMainForm::SaveReportPdf(const QString& path, const ReportPdfPage& page) {
    const std::string file = path.toStdString();
    // An existing file is replaced only as every other save replaces one.
    if (!MayReplace(file, SaveKind::Report, ws_.messages)) return;
    std::string pdf;
    ReportOutcome outcome;
    {
        const WaitCursor wait;
        outcome = MakeReportPdf(ws_, reportSettings_, WindowReportJob(), pdf, page);
    }
    if (!outcome.ok) {
        Show("The report could not be made: " + outcome.problem + ".", "Print Error",
             MessageIcon::Warning);
        return;
    }
    WriteFailure failure;
    if (!ReplaceFile(file, pdf, failure)) {
        Show(SaveFailureText(file, failure), "Save Error", MessageIcon::Warning);
        return;
    }
    statusBar()->showMessage("Report saved to " + QDir::toNativeSeparators(path));
}

} // namespace corvella

#else

namespace corvella {

// Built without printing: the button has nothing to do.
void TMainForm::PrintButtonClick() {}

} // namespace corvella

#endif
