// Asked when a folder of sensor files holds sensors in more than four plate
// columns: which (at most four) to load, as flow cells 1-4.
#pragma once

#include <QDialog>
#include <vector>

class QCheckBox;
class QPushButton;

namespace corvella {

class SensorColumnsDialog : public QDialog {
    Q_OBJECT
  public:
    // One box per column found ("Column 5", named SensorColumnCheck5); the
    // first four are ticked. OK is enabled while one to four are.
    SensorColumnsDialog(QWidget* parent, const std::vector<int>& columns);
    std::vector<int> Chosen() const;

  private:
    void FollowTicks();
    std::vector<std::pair<int, QCheckBox*>> boxes_;
    QPushButton* ok_ = nullptr;
};

// The dialog run modally: the columns chosen, none when cancelled.
std::vector<int> ChooseSensorColumns(QWidget* parent, const std::vector<int>& columns);

} // namespace corvella
