/*
 * Lets the user pick at most four of the plate columns that hold sensors. The constructor makes
 * one check box per column in a grid four wide, ticks the first four, and ties every toggle to
 * FollowTicks, which enables OK only while one to four boxes are ticked. Chosen reads the ticked
 * columns back in the order they were given. ChooseSensorColumns runs the dialog modally and
 * returns those columns, or an empty list when it is not accepted.
 */
#include "SensorColumnsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogButtons.h"

namespace corvella {

SensorColumnsDialog::SensorColumnsDialog(QWidget* parent, const std::vector<int>& columns)
    : QDialog(parent) {
    setObjectName("SensorColumnsDialog");
    setWindowTitle("Load Sensor Columns");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString("The sensors lie in %1 plate columns. Choose up to four to load; "
                                    "they become flow cells 1-4 in ascending order.")
                                .arg(columns.size()),
                            this);
    text->setObjectName("SensorColumnsText");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* grid = new QGridLayout;
    for (size_t i = 0; i < columns.size(); ++i) {
        auto* box = new QCheckBox(QString("Column %1").arg(columns[i]), this);
        box->setObjectName(QString("SensorColumnCheck%1").arg(columns[i]));
        // Only the first four entries start ticked: with six columns, entries 0-3 are ticked and
        // entries 4-5 are not.
        box->setChecked(i < 4);
        connect(box, &QCheckBox::toggled, this, &SensorColumnsDialog::FollowTicks);
        // Four boxes to a row, so entry 5 goes to row 5 / 4 = 1 and column 5 % 4 = 1.
        grid->addWidget(box, static_cast<int>(i / 4), static_cast<int>(i % 4));
        boxes_.push_back({columns[i], box});
    }
    layout->addLayout(grid);
    QPushButton* cancel = nullptr;
    layout->addWidget(OkCancelButtons(this, ok_, cancel));
    // No toggle has fired yet, so OK's state is set here from the initial ticks; with no columns
    // nothing is ticked and OK stays disabled.
    FollowTicks();
}

std::vector<int> SensorColumnsDialog::Chosen() const {
    std::vector<int> out;
    for (const auto& [column, box] : boxes_)
        if (box->isChecked()) out.push_back(column);
    return out;
}

void SensorColumnsDialog::FollowTicks() {
    const size_t n = Chosen().size();
    ok_->setEnabled(n >= 1 && n <= 4);
}

std::vector<int> ChooseSensorColumns(QWidget* parent, const std::vector<int>& columns) {
    SensorColumnsDialog dialog(parent, columns);
    return dialog.exec() == QDialog::Accepted ? dialog.Chosen() : std::vector<int>{};
}

} // namespace corvella
