// The print dialog: which sections the report holds ("Sections"), how it is
// printed and on which printer ("Printer"), and the experiment's own text
// ("Experiment"). It fills and reads back the settings the window keeps
// between reports. Besides "Print" it offers "Save as PDF...": the report
// goes to a PDF file chosen in a file dialog instead of the printer, which
// needs no printer at all.
#pragma once

#include <QDialog>

#include "print/ReportSettings.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;

namespace corvella {

class TPrintPropDialog : public QDialog {
    Q_OBJECT
  public:
    TPrintPropDialog(QWidget* parent, QPrinter& printer);
    // Shows the settings (the enabling as `state` says) before the dialog opens.
    void Fill(const ReportSettings& s, const ReportDialogState& state);
    ReportSettings Read() const;
    // Whether the report would hold anything: a section ticked and enabled.
    bool AnySection() const;
    // Print is refused while no section is ticked (an empty report).
    void accept() override;

    // Where the report goes: the PDF file chosen with "Save as PDF..." last
    // time (empty: the printer), and the file "Save as PDF..." proposes
    // when none was chosen (the run's folder and name).
    void SetDestination(const QString& pdfFile, const QString& proposedPdf);
    // The PDF file the report goes to, empty when it goes to the printer.
    QString PdfFile() const { return pdfFile_; }
    // The printer the report goes to otherwise (its set-up is the user's).
    QPrinter& Printer() { return printer_; }

    QCheckBox *MethodDetailsCheck, *FitResultsCheck, *DMSOGraphCheck, *PrintGraphCheck, *ScaleCheck;
    QCheckBox *ColorCheck, *PageNameCheck, *PageNumberCheck;
    QRadioButton *Scale100Button, *Scale80Button;
    QLabel* PrinterLabel;
    QPlainTextEdit* ExperimentText;
    QPushButton* SavePdfButton = nullptr;

  private:
    void UpdatePrintEnabled();
    void UpdatePrinterLabel();
    void SetupClick();
    void SavePdfClick();
    QPrinter& printer_;
    QPushButton* print_ = nullptr;
    QString pdfFile_, proposedPdf_;
};

} // namespace corvella
