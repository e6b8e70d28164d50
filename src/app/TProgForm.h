// The small progress window of a load: borderless, on top, centred on the
// main window, the label "Loading" above a bar from 0 to 10.
#pragma once

#include <QWidget>

class QProgressBar;

namespace corvella {

class TProgForm : public QWidget {
    Q_OBJECT
  public:
    explicit TProgForm(QWidget* owner);
    void Start();
    void SetPosition(int position);
    int Position() const;

  private:
    QWidget* owner_;
    QProgressBar* bar_;
};

} // namespace corvella
