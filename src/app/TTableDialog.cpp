/*
 * Offers the six concentration units as radio buttons in one exclusive group. A button's index
 * equals its ConcentrationUnit value, and Unit and SetUnit convert by that index alone.
 */
#include "TTableDialog.h"

#include "DialogButtons.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvella {

TTableDialog::TTableDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TTableDialog");
    setWindowTitle("Set Concentration Units");
    auto* l = new QVBoxLayout(this);
    auto* box = new QGroupBox("Units", this);
    auto* bl = new QVBoxLayout(box);
    auto* group = new QButtonGroup(this);
    const char* names[] = {"NoneButton",  "PicoButton",  "NanoButton",
                           "MicroButton", "MilliButton", "MolarButton"};
    const char* captions[] = {"None",           "Picomolar (p)",  "Nanomolar (n)",
                              "Micromolar (u)", "Millimolar (m)", "Molar (none)"};
    // names and captions run in the same order as UnitButtons, so entry i of each belongs to
    // button i.
    for (int i = 0; i < 6; ++i) {
        auto* b = new QRadioButton(captions[i], box);
        b->setObjectName(names[i]);
        group->addButton(b, i);
        bl->addWidget(b);
        UnitButtons[static_cast<size_t>(i)] = b;
    }
    // With None checked from the start, exactly one button is always checked.
    UnitButtons[0]->setChecked(true);
    l->addWidget(box);

    QDialogButtonBox* buttons = OkCancelButtons(this, OkButton, CancelButton);
    l->addWidget(buttons);
    // The dialog keeps the size its contents ask for and cannot be resized.
    l->setSizeConstraint(QLayout::SetFixedSize);
}

ConcentrationUnit TTableDialog::Unit() const {
    for (size_t i = 0; i < UnitButtons.size(); ++i)
        if (UnitButtons[i]->isChecked()) return static_cast<ConcentrationUnit>(i);
    // Reached only if no button is checked, which the constructor's initial choice prevents.
    return ConcentrationUnit::None;
}

void TTableDialog::SetUnit(ConcentrationUnit unit) {
    const size_t i = static_cast<size_t>(unit);
    // A value outside the six buttons is ignored and the current choice stays.
    if (i < UnitButtons.size()) UnitButtons[i]->setChecked(true);
}

} // namespace corvella
