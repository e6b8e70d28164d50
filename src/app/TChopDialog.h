// "Chop cycle": the curves of the selected injections in a plot on which
// the user drags the chop lines to the times between the injections of a
// cycle, and the number of injections the cycle holds ("Num inj").
#pragma once

#include <QDialog>

#include <vector>

class QLineEdit;
class QPushButton;

namespace corvella {

class CurveSet;
class TPlot;

class TChopDialog : public QDialog {
    Q_OBJECT
  public:
    // Plots `curves` through `flags` (one flag word per curve; the dialog
    // keeps a copy). The curve set must stay while the dialog is open.
    TChopDialog(QWidget* parent, CurveSet* curves, std::vector<int> flags);

    // The number of injections per cycle (1 until the user changes it).
    int NumInj() const { return numInj_; }
    // Sets the number (at least 1, at most kMaxNumInj) and the plot's
    // chop lines to one fewer.
    void SetNumInj(int n);
    // The chop lines' times, left to right (still there once it closed).
    std::vector<double> ChopTimes() const;

    // Closing lets go of the curves, so that a chop may replace them while
    // the dialog still exists.
    void done(int result) override;

    static constexpr int kMaxNumInj = 100;

    TPlot* ChopPlot;
    QLineEdit* NumInjEdit;
    QWidget* NumInjButton; // the up-down: NumInjButtonUp, NumInjButtonDown
    QPushButton *OkButton, *CancelButton;

  private:
    void NumInjEditChange(const QString& text);

    std::vector<int> flags_;
    int numInj_ = 1;
};

} // namespace corvella
