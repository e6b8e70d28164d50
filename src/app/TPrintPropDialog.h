// The print dialog: which sections the report holds ("Sections"), how it is
// printed and on which printer ("Printer"), and the experiment's own text
// ("Experiment"). It fills and reads back the settings the window keeps
// between reports.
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

    QCheckBox *MethodDetailsCheck, *FitResultsCheck, *DMSOGraphCheck, *PrintGraphCheck, *ScaleCheck;
    QCheckBox *ColorCheck, *PageNameCheck, *PageNumberCheck;
    QRadioButton *Scale100Button, *Scale80Button;
    QLabel* PrinterLabel;
    QPlainTextEdit* ExperimentText;

  private:
    void UpdatePrintEnabled();
    QPrinter& printer_;
    QPushButton* print_ = nullptr;
};

} // namespace corvella
