// The "Graph Properties" dialog: the controls through which the user edits a
// graph-property record. Filling it from a plot and reading it back is the
// window's job; the dialog only keeps its own small rules (typing a range
// bound switches that axis to a manual scale, "Font..." selects the set font).
#pragma once

#include "plot/GraphPropValues.h"
#include "plot/PlotModel.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace corvella {

class TGraphPropDlg : public QDialog {
    Q_OBJECT

  public:
    // exec() results besides Rejected.
    enum Result { Ok = QDialog::Accepted, ApplyToAll = 2 };

    explicit TGraphPropDlg(QWidget* parent = nullptr);

    // Font chosen with "Font..." (or given by the window when filling the dialog).
    PlotFont font;
    // Opens the font dialog on `font`; false when the user cancels. Replaceable
    // so the dialog can be driven without a modal font dialog.
    std::function<bool(PlotFont& font, QWidget* parent)> chooseFont;

    void FontButtonClick();

    // Puts the values into the controls (the font into `font`), and takes
    // them out again as the user left them.
    void Fill(const GraphPropForm& form);
    GraphPropForm Read() const;

    QTabWidget* Pages;
    QLineEdit *XminBox, *XmaxBox, *YminBox, *YmaxBox;
    QCheckBox *AutoXCheck, *AutoYCheck, *LogXCheck, *ZeroLineCheck;
    QRadioButton *NoneRadio, *LabelRadio, *LegendRadio;
    QLineEdit *XTitleBox, *YTitleBox;
    QRadioButton *AutoFontButton, *SetFontButton;
    QPushButton* FontButton;
    QRadioButton *AutoLineButton, *SetLineButton;
    QLineEdit *AxisWidthBox, *CurveWidthBox;
    QLineEdit *CopyWidthBox, *CopyHeightBox;
    QPushButton *OkButton, *CancelButton, *AllButton;
};

// Conversions between the record's font and Qt's.
QFont ToQFont(const PlotFont& f);
PlotFont FromQFont(const QFont& q, PlotColor colour);

} // namespace corvella
