/*
 * Builds a three-tab print dialog over a QPrinter that the caller keeps, shows a ReportSettings in
 * it with Fill and hands the choices back with Read. The four section check boxes drive
 * UpdatePrintEnabled, which enables Print and Save as PDF only while AnySection finds a box that
 * is both ticked and enabled. accept() repeats that check, so an empty report is never accepted.
 * The destination lives in pdfFile_: SetDestination seeds it, Save as PDF sets it and accepts, and
 * a confirmed printer set-up clears it. Each change rewrites the printer label.
 */
#include "TPrintPropDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "print/ReportPrinter.h"

namespace corvella {

namespace {

// Makes a check box with the caption, adds it to layout l and returns it; the object name is also
// set as the accessible description.
QCheckBox* Box(const char* name, const QString& caption, QWidget* parent, QLayout* l) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setAccessibleName(caption);
    c->setAccessibleDescription(name);
    l->addWidget(c);
    return c;
}

} // namespace

TPrintPropDialog::TPrintPropDialog(QWidget* parent, QPrinter& printer)
    : QDialog(parent), printer_(printer) {
    setObjectName("TPrintPropDialog");
    setWindowTitle("Print");
    auto* l = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    l->addWidget(pages);

    auto* sections = new QWidget(pages);
    auto* sl = new QVBoxLayout(sections);
    auto* data = new QGroupBox("Data", sections);
    auto* dl = new QVBoxLayout(data);
    MethodDetailsCheck = Box("MethodDetailsCheck", "Method details", data, dl);
    FitResultsCheck = Box("FitResultsCheck", "Fit results", data, dl);
    auto* graphs = new QGroupBox("Graphs", sections);
    auto* gl = new QVBoxLayout(graphs);
    DMSOGraphCheck = Box("DMSOGraphCheck", "DMSO standard curve", graphs, gl);
    PrintGraphCheck = Box("PrintGraphCheck", "Result page", graphs, gl);
    ScaleCheck = Box("ScaleCheck", "Independent scale", graphs, gl);
    // Independent scale belongs to the result page graph, so it follows that box on every toggle;
    // Fill sets the starting state itself, since toggled fires only when the state changes.
    connect(PrintGraphCheck, &QCheckBox::toggled, ScaleCheck, &QWidget::setEnabled);
    sl->addWidget(data);
    sl->addWidget(graphs);
    sl->addStretch();
    pages->addTab(sections, "Sections");

    auto* printerPage = new QWidget(pages);
    auto* pl = new QVBoxLayout(printerPage);
    auto* options = new QGroupBox("Options", printerPage);
    auto* ol = new QVBoxLayout(options);
    ColorCheck = Box("ColorCheck", "Use color", options, ol);
    Scale100Button = new QRadioButton("100%", options);
    Scale100Button->setObjectName("Scale100Button");
    Scale80Button = new QRadioButton("80%", options);
    Scale80Button->setObjectName("Scale80Button");
    ol->addWidget(Scale100Button);
    ol->addWidget(Scale80Button);
    PageNameCheck = Box("PageNameCheck", "Name on each page", options, ol);
    PageNumberCheck = Box("PageNumberCheck", "Page numbers", options, ol);
    pl->addWidget(options);
    // At first the label is built from the printer alone; Fill and SetDestination later rebuild it
    // with the chosen PDF file.
    PrinterLabel = new QLabel(QString::fromStdString(PrinterLabelText(printer_)), printerPage);
    PrinterLabel->setObjectName("PrinterLabel");
    pl->addWidget(PrinterLabel);
    auto* setup = new QPushButton("Setup...", printerPage);
    setup->setObjectName("SetupButton");
    connect(setup, &QPushButton::clicked, this, [this] { SetupClick(); });
    pl->addWidget(setup);
    pl->addStretch();
    pages->addTab(printerPage, "Printer");

    ExperimentText = new QPlainTextEdit(pages);
    ExperimentText->setObjectName("ExperimentText");
    ExperimentText->setAccessibleName("Experiment");
    pages->addTab(ExperimentText, "Experiment");

    auto* buttons = new QDialogButtonBox(this);
    auto* print = buttons->addButton("Print", QDialogButtonBox::AcceptRole);
    print->setObjectName("PrintOkButton");
    // Kept so that UpdatePrintEnabled can switch Print on and off.
    print_ = print;
    SavePdfButton = buttons->addButton("Save as PDF...", QDialogButtonBox::ActionRole);
    SavePdfButton->setObjectName("SavePdfButton");
    connect(SavePdfButton, &QPushButton::clicked, this, [this] { SavePdfClick(); });
    for (QCheckBox* c : {MethodDetailsCheck, FitResultsCheck, DMSOGraphCheck, PrintGraphCheck})
        connect(c, &QCheckBox::toggled, this, [this] { UpdatePrintEnabled(); });
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    // accept is virtual, so this reaches the override below, which refuses to close on an empty
    // report.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
}

void TPrintPropDialog::Fill(const ReportSettings& s, const ReportDialogState& state) {
    MethodDetailsCheck->setChecked(s.MethodDetailsCheck);
    FitResultsCheck->setChecked(s.FitResultsCheck);
    // A box disabled here counts as unticked both in AnySection and in Read, whatever its tick.
    FitResultsCheck->setEnabled(state.fitResultsEnabled);
    DMSOGraphCheck->setChecked(s.DMSOGraphCheck);
    DMSOGraphCheck->setEnabled(state.dmsoGraphEnabled);
    PrintGraphCheck->setChecked(s.PrintGraphCheck);
    ScaleCheck->setChecked(s.ScaleCheck);
    // Set directly: setChecked on PrintGraphCheck emits toggled only on a change, so the
    // connection alone could leave a stale enabling.
    ScaleCheck->setEnabled(s.PrintGraphCheck);
    ColorCheck->setChecked(s.ColorCheck);
    (s.Scale80Button ? Scale80Button : Scale100Button)->setChecked(true);
    PageNameCheck->setChecked(s.PageNameCheck);
    PageNumberCheck->setChecked(s.PageNumberCheck);
    ExperimentText->setPlainText(QString::fromStdString(s.ExperimentText));
    // Run explicitly at the end: setEnabled emits no signal, so the toggled connections alone
    // would not catch enabling set by state.
    UpdatePrinterLabel();
    UpdatePrintEnabled();
}

void TPrintPropDialog::SetDestination(const QString& pdfFile, const QString& proposedPdf) {
    pdfFile_ = pdfFile;
    proposedPdf_ = proposedPdf;
    UpdatePrinterLabel();
}

void TPrintPropDialog::UpdatePrinterLabel() {
    PrinterLabel->setText(QString::fromStdString(PrinterLabelText(printer_, pdfFile_.toStdString())));
}

void TPrintPropDialog::SetupClick() {
    // The system's printer set-up; a printer chosen there is where the
    // report goes from now on, instead of an earlier PDF file.
    QPrintDialog dialog(&printer_, this);
    // Only a confirmed set-up switches the destination to the printer; a cancel keeps any PDF
    // file. The label is refreshed in both cases.
    if (dialog.exec() == QDialog::Accepted) pdfFile_.clear();
    UpdatePrinterLabel();
}

void TPrintPropDialog::SavePdfClick() {
    // The button is disabled with no section, but the guard keeps an empty report from being saved
    // anyway.
    if (!AnySection()) return;
    // The last chosen file is proposed first, else the run's proposal; e.g. pdfFile_ empty and
    // proposedPdf_ "/runs/a.pdf" opens in /runs with a.pdf selected.
    const QString proposed = pdfFile_.isEmpty() ? proposedPdf_ : pdfFile_;
    const QFileInfo at(proposed);
    QFileDialog dialog(this, "Save as PDF", proposed.isEmpty() ? QString() : at.absolutePath(),
                       "PDF files (*.pdf)");
    dialog.setObjectName("SavePdfDialog");
    if (!proposed.isEmpty()) dialog.selectFile(at.fileName());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix, e.g. "run", comes back as "run.pdf".
    dialog.setDefaultSuffix("pdf");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The save asks itself before it replaces a file, as the other saves do.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The process's current directory is saved and put back after the dialog, so whatever the
    // dialog does to it does not reach later relative paths.
    const QString cwd = QDir::currentPath();
    // Requiring a selected file keeps first() below from reading an empty list.
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(cwd);
    if (!ok) return;
    pdfFile_ = dialog.selectedFiles().first();
    UpdatePrinterLabel();
    // Closes as accepted; PdfFile() now names the file the report goes to.
    accept();
}

bool TPrintPropDialog::AnySection() const {
    for (const QCheckBox* c : {MethodDetailsCheck, FitResultsCheck, DMSOGraphCheck, PrintGraphCheck})
        if (c->isChecked() && c->isEnabled()) return true;
    return false;
}

void TPrintPropDialog::UpdatePrintEnabled() {
    const bool any = AnySection();
    if (print_) print_->setEnabled(any);
    if (SavePdfButton) SavePdfButton->setEnabled(any);
}

void TPrintPropDialog::accept() {
    if (AnySection()) QDialog::accept();
}

// The fit results and DMSO graph ticks are kept only while their boxes are enabled; Independent
// scale is read as ticked even while it is disabled.
ReportSettings TPrintPropDialog::Read() const {
    ReportSettings s;
    s.MethodDetailsCheck = MethodDetailsCheck->isChecked();
    s.FitResultsCheck = FitResultsCheck->isChecked() && FitResultsCheck->isEnabled();
    s.DMSOGraphCheck = DMSOGraphCheck->isChecked() && DMSOGraphCheck->isEnabled();
    s.PrintGraphCheck = PrintGraphCheck->isChecked();
    s.ScaleCheck = ScaleCheck->isChecked();
    s.ColorCheck = ColorCheck->isChecked();
    s.Scale80Button = Scale80Button->isChecked();
    s.PageNameCheck = PageNameCheck->isChecked();
    s.PageNumberCheck = PageNumberCheck->isChecked();
    s.ExperimentText = ExperimentText->toPlainText().toStdString();
    return s;
}

} // namespace corvella
