/*
 * Lists plot titles as checkable items. Fill rebuilds the list with at most the one given index
 * ticked. Checked returns the row indices of the ticked items, which match positions in the titles
 * passed to Fill.
 */
#include "TSavePlotDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogButtons.h"

namespace corvella {

TSavePlotDialog::TSavePlotDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TSavePlotDialog");
    setWindowTitle("Save selected");
    auto* l = new QVBoxLayout(this);
    PlotCheckList = new QListWidget(this);
    PlotCheckList->setObjectName("PlotCheckList");
    PlotCheckList->setMinimumSize(260, 180);
    l->addWidget(PlotCheckList, 1);
    // SaveButton and CancelButton come back from OkCancelButtons; only the OK button is renamed
    // here.
    QDialogButtonBox* buttons = OkCancelButtons(this, SaveButton, CancelButton);
    SaveButton->setText("Save");
    SaveButton->setObjectName("SaveButton");
    l->addWidget(buttons);
}

void TSavePlotDialog::Fill(const std::vector<std::string>& titles, int checked) {
    PlotCheckList->clear();
    for (size_t i = 0; i < titles.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(titles[i]), PlotCheckList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A checked value of -1, or any index past the end, leaves every item unticked.
        item->setCheckState(static_cast<int>(i) == checked ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<int> TSavePlotDialog::Checked() const {
    std::vector<int> v;
    for (int i = 0; i < PlotCheckList->count(); ++i)
        if (PlotCheckList->item(i)->checkState() == Qt::Checked) v.push_back(i);
    return v;
}

} // namespace corvella
