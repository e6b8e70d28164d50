// "Save selected": which of the Result page's plots "Save data" exports.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace corvella {

class TSavePlotDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TSavePlotDialog(QWidget* parent = nullptr);

    // One item per plot title, the plot `checked` (-1: none) checked.
    void Fill(const std::vector<std::string>& titles, int checked);
    // The checked plots, in plot order.
    std::vector<int> Checked() const;

    QListWidget* PlotCheckList;
    QPushButton *SaveButton, *CancelButton;
};

} // namespace corvella
