// "Set Concentration Units": the unit that the Units command writes into
// the selected cells. Made once with the window, so it opens on the last
// choice.
#pragma once

#include <QDialog>

#include <array>

#include "pipeline/TableText.h"

class QPushButton;
class QRadioButton;

namespace corvella {

class TTableDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TTableDialog(QWidget* parent = nullptr);

    ConcentrationUnit Unit() const;
    void SetUnit(ConcentrationUnit unit);

    // In the order of ConcentrationUnit: NoneButton, PicoButton, NanoButton,
    // MicroButton, MilliButton, MolarButton.
    std::array<QRadioButton*, 6> UnitButtons;
    QPushButton *OkButton, *CancelButton;
};

} // namespace corvella
