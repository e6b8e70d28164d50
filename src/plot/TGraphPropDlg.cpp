/*
 * Builds a five-tab graph properties dialog and moves settings between it and a GraphPropForm.
 * Fill writes a form's strings, flags and font into the widgets, and Read builds a new form from
 * them. The font has no widget of its own: it lives in the member font, which only Fill and the
 * font dialog change. Typing in a min or max box clears that axis's auto check. OK ends the dialog
 * with Ok, Apply to all ends it with ApplyToAll, and Cancel rejects it. The caller reads the form
 * only after one of these.
 */
#include "plot/TGraphPropDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvella {

namespace {

// Creates the widget with new and names it. It has no parent until added to a layout or tab, which
// then owns it.
template <class T, class... Args> T* Named(const char* name, Args&&... args) {
    T* w = new T(std::forward<Args>(args)...);
    w->setObjectName(name);
    return w;
}

} // namespace

// The point size is at least 1. The colour has no place in a QFont and is not carried.
QFont ToQFont(const PlotFont& f) {
    QFont q(QString::fromStdString(f.name));
    q.setPointSize(std::max(f.size, 1));
    q.setBold(f.bold);
    q.setItalic(f.italic);
    q.setUnderline(f.underline);
    q.setStrikeOut(f.strikeOut);
    return q;
}

PlotFont FromQFont(const QFont& q, PlotColor colour) {
    PlotFont f;
    f.name = q.family().toStdString();
    // pointSize is -1 for a font sized in pixels, so 8 points is used then.
    f.size = q.pointSize() > 0 ? q.pointSize() : 8;
    // The colour comes from the argument, since the QFont cannot supply it.
    f.color = colour;
    f.bold = q.bold();
    f.italic = q.italic();
    f.underline = q.underline();
    f.strikeOut = q.strikeOut();
    return f;
}

TGraphPropDlg::TGraphPropDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("GraphPropDlg");
    setWindowTitle("Graph Properties");
    Pages = Named<QTabWidget>("Pages");
    // All five tabs in view: the dialog is as wide as they need.
    Pages->setUsesScrollButtons(false);

    // Scale
    auto* scale = new QWidget;
    auto* sf = new QFormLayout(scale);
    XminBox = Named<QLineEdit>("XminBox");
    XmaxBox = Named<QLineEdit>("XmaxBox");
    YminBox = Named<QLineEdit>("YminBox");
    YmaxBox = Named<QLineEdit>("YmaxBox");
    AutoXCheck = Named<QCheckBox>("AutoXCheck", "Auto scale X");
    AutoYCheck = Named<QCheckBox>("AutoYCheck", "Auto scale Y");
    LogXCheck = Named<QCheckBox>("LogXCheck", "Log scale");
    ZeroLineCheck = Named<QCheckBox>("ZeroLineCheck", "Zero lines");
    sf->addRow("X min", XminBox);
    sf->addRow("X max", XmaxBox);
    sf->addRow(AutoXCheck);
    sf->addRow("Y min", YminBox);
    sf->addRow("Y max", YmaxBox);
    sf->addRow(AutoYCheck);
    sf->addRow(LogXCheck);
    sf->addRow(ZeroLineCheck);
    Pages->addTab(scale, "Scale");

    // Labels
    auto* labels = new QWidget;
    auto* lf = new QFormLayout(labels);
    NoneRadio = Named<QRadioButton>("NoneRadio", "None");
    LabelRadio = Named<QRadioButton>("LabelRadio", "Labels");
    LegendRadio = Named<QRadioButton>("LegendRadio", "Legend");
    // The group, owned by the page, makes the three radios exclusive. The Font and Lines groups
    // below do the same for their pairs.
    auto* lineLabels = new QButtonGroup(labels);
    for (QRadioButton* b : {NoneRadio, LabelRadio, LegendRadio}) {
        lineLabels->addButton(b);
        lf->addRow(b);
    }
    XTitleBox = Named<QLineEdit>("XTitleBox");
    YTitleBox = Named<QLineEdit>("YTitleBox");
    lf->addRow("X axis title", XTitleBox);
    lf->addRow("Y axis title", YTitleBox);
    Pages->addTab(labels, "Labels");

    // Font
    auto* fonts = new QWidget;
    auto* ff = new QVBoxLayout(fonts);
    AutoFontButton = Named<QRadioButton>("AutoFontButton", "Auto");
    SetFontButton = Named<QRadioButton>("SetFontButton", "Set");
    auto* fontGroup = new QButtonGroup(fonts);
    fontGroup->addButton(AutoFontButton);
    fontGroup->addButton(SetFontButton);
    FontButton = Named<QPushButton>("FontButton", "Font...");
    ff->addWidget(AutoFontButton);
    ff->addWidget(SetFontButton);
    ff->addWidget(FontButton, 0, Qt::AlignLeft);
    ff->addStretch();
    Pages->addTab(fonts, "Font");

    // Lines
    auto* lines = new QWidget;
    auto* wf = new QFormLayout(lines);
    AutoLineButton = Named<QRadioButton>("AutoLineButton", "Auto");
    SetLineButton = Named<QRadioButton>("SetLineButton", "Set");
    auto* lineGroup = new QButtonGroup(lines);
    lineGroup->addButton(AutoLineButton);
    lineGroup->addButton(SetLineButton);
    AxisWidthBox = Named<QLineEdit>("AxisWidthBox");
    CurveWidthBox = Named<QLineEdit>("CurveWidthBox");
    wf->addRow(AutoLineButton);
    wf->addRow(SetLineButton);
    wf->addRow("Axis width", AxisWidthBox);
    wf->addRow("Curve width", CurveWidthBox);
    Pages->addTab(lines, "Lines");

    // Copy size
    auto* copy = new QWidget;
    auto* cf = new QFormLayout(copy);
    // The copy size starts at 1000 by 600 until Fill replaces it.
    CopyWidthBox = Named<QLineEdit>("CopyWidthBox", "1000");
    CopyHeightBox = Named<QLineEdit>("CopyHeightBox", "600");
    cf->addRow("Width", CopyWidthBox);
    cf->addRow("Height", CopyHeightBox);
    Pages->addTab(copy, "Copy size");

    OkButton = Named<QPushButton>("OkButton", "OK");
    CancelButton = Named<QPushButton>("CancelButton", "Cancel");
    AllButton = Named<QPushButton>("AllButton", "Apply to all");
    // As the default button, OK is pressed by Enter.
    OkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(AllButton);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Pages);
    top->addLayout(buttons);

    // Only the user's typing (textEdited, not setText) makes an axis manual.
    connect(XminBox, &QLineEdit::textEdited, AutoXCheck, [this] { AutoXCheck->setChecked(false); });
    connect(XmaxBox, &QLineEdit::textEdited, AutoXCheck, [this] { AutoXCheck->setChecked(false); });
    connect(YminBox, &QLineEdit::textEdited, AutoYCheck, [this] { AutoYCheck->setChecked(false); });
    connect(YmaxBox, &QLineEdit::textEdited, AutoYCheck, [this] { AutoYCheck->setChecked(false); });
    connect(FontButton, &QPushButton::clicked, this, [this] { FontButtonClick(); });
    // Ok and ApplyToAll are the dialog's own result codes; Cancel ends with QDialog's rejected
    // result.
    connect(OkButton, &QPushButton::clicked, this, [this] { done(Ok); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(AllButton, &QPushButton::clicked, this, [this] { done(ApplyToAll); });

    // The default font chooser opens QFontDialog on the current font and keeps its colour. It
    // returns whether the user accepted, and f changes only then.
    chooseFont = [](PlotFont& f, QWidget* parent) {
        bool ok = false;
        QFont q = QFontDialog::getFont(&ok, ToQFont(f), parent, "Font");
        if (ok) f = FromQFont(q, f.color);
        return ok;
    };
}

// setText does not emit textEdited, so filling the min and max boxes leaves the auto checks as the
// form gives them.
void TGraphPropDlg::Fill(const GraphPropForm& f) {
    auto text = [](QLineEdit* box, const std::string& t) { box->setText(QString::fromStdString(t)); };
    text(XminBox, f.xMin);
    text(XmaxBox, f.xMax);
    text(YminBox, f.yMin);
    text(YmaxBox, f.yMax);
    AutoXCheck->setChecked(f.autoX);
    AutoYCheck->setChecked(f.autoY);
    LogXCheck->setChecked(f.logX);
    LogXCheck->setEnabled(f.logXEnabled);
    ZeroLineCheck->setChecked(f.zeroLines);
    (f.lineLabels == 1 ? LabelRadio : f.lineLabels == 2 ? LegendRadio : NoneRadio)->setChecked(true);
    text(XTitleBox, f.xTitle);
    text(YTitleBox, f.yTitle);
    (f.autoFont ? AutoFontButton : SetFontButton)->setChecked(true);
    font = f.font;
    (f.autoLines ? AutoLineButton : SetLineButton)->setChecked(true);
    text(AxisWidthBox, f.axisWidth);
    text(CurveWidthBox, f.curveWidth);
    text(CopyWidthBox, f.copyWidth);
    text(CopyHeightBox, f.copyHeight);
}

GraphPropForm TGraphPropDlg::Read() const {
    auto text = [](const QLineEdit* box) { return box->text().toStdString(); };
    GraphPropForm f;
    f.xMin = text(XminBox);
    f.xMax = text(XmaxBox);
    f.yMin = text(YminBox);
    f.yMax = text(YmaxBox);
    f.autoX = AutoXCheck->isChecked();
    f.autoY = AutoYCheck->isChecked();
    f.logX = LogXCheck->isChecked();
    f.logXEnabled = LogXCheck->isEnabled();
    f.zeroLines = ZeroLineCheck->isChecked();
    // Gives 1 for Labels, 2 for Legend, and 0 for None or no choice.
    f.lineLabels = LabelRadio->isChecked() ? 1 : LegendRadio->isChecked() ? 2 : 0;
    f.xTitle = text(XTitleBox);
    f.yTitle = text(YTitleBox);
    f.autoFont = !SetFontButton->isChecked();
    f.font = font;
    f.autoLines = !SetLineButton->isChecked();
    f.axisWidth = text(AxisWidthBox);
    f.curveWidth = text(CurveWidthBox);
    f.copyWidth = text(CopyWidthBox);
    f.copyHeight = text(CopyHeightBox);
    return f;
}

void TGraphPropDlg::FontButtonClick() {
    // Set is checked before the chooser opens, so it stays checked even if the user cancels.
    SetFontButton->setChecked(true);
    if (chooseFont) chooseFont(font, this);
}

} // namespace corvella
