/*
 * Builds the Load command's file dialog and adds an options panel with two check boxes below Qt's
 * own widgets. The filter list is shared by position: the constructor and FilterIndex convert
 * between a stored index that counts from 1 and the list. FollowFilter enables "Load associated
 * data" only for the Corvella filter and "Clear method" only for the others, once at construction
 * and again on each filterSelected. Options reads the boxes back after the dialog has closed.
 */
#include "LoadDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace corvella {

const QStringList& LoadDialog::Filters() {
    // The instruments' sensor exports come after the method files, so that
    // the filter that enables "Load associated data" keeps its place.
    static const QStringList f = {"Biosensor files (*.blr *.ble)", "Data files (*.txt)",
                                  "Corvella files (*.cvl)",        "Sensor results (*Results.txt)",
                                  "Sensor raw data (*.frd)",       "All files (*)"};
    return f;
}

LoadDialog::LoadDialog(QWidget* parent, const QString& initialPath, int filterIndex,
                       const LoadOptions& options)
    : QFileDialog(parent, "Load data") {
    setObjectName("LoadDialog");
    // Only Qt's own dialog has a layout the options panel can be added to below; a native dialog
    // does not.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(Filters());
    setDefaultSuffix("txt");
    // A folder opens in place; a file path opens its folder with the file preselected; an empty
    // path leaves the dialog's default directory.
    const QFileInfo at(initialPath);
    if (at.isDir())
        setDirectory(initialPath);
    else if (!initialPath.isEmpty()) {
        setDirectory(at.absolutePath());
        selectFile(at.fileName());
    }
    // Clamped to 1..6, then made 0-based: 0 or less gives the first filter, and 9 gives "All files
    // (*)".
    const int index = std::clamp(filterIndex, 1, static_cast<int>(Filters().size())) - 1;
    selectNameFilter(Filters()[index]);

    auto* box = new QGroupBox("Options:", this);
    box->setObjectName("OptionsPanel");
    auto* l = new QVBoxLayout(box);
    associated_ = new QCheckBox("Load associated data", box);
    associated_->setObjectName("LoadAssociatedCheck");
    clear_ = new QCheckBox("Clear method", box);
    clear_->setObjectName("ClearMethodCheck");
    associated_->setChecked(options.loadAssociatedData);
    clear_->setChecked(options.clearMethod);
    l->addWidget(associated_);
    l->addWidget(clear_);
    // The panel takes a new bottom row spanning every column; if the layout is not a grid, the
    // panel is not shown.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    connect(this, &QFileDialog::filterSelected, this, &LoadDialog::FollowFilter);
    // Sets the boxes for the starting filter directly rather than waiting for a filterSelected
    // signal.
    FollowFilter(Filters()[index]);
}

void LoadDialog::FollowFilter(const QString& filter) {
    // Method files may bring their data; every other file may clear the method.
    const bool method = filter == Filters()[2];
    associated_->setEnabled(method);
    clear_->setEnabled(!method);
}

int LoadDialog::FilterIndex() const {
    const int i = Filters().indexOf(selectedNameFilter());
    // A filter not in the list maps to 1, the first filter; otherwise the 0-based position i
    // becomes i + 1.
    return i < 0 ? 1 : i + 1;
}

LoadOptions LoadDialog::Options() const {
    LoadOptions o;
    o.loadAssociatedData = associated_->isChecked();
    o.clearMethod = clear_->isChecked();
    return o;
}

} // namespace corvella
