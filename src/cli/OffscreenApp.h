// The plots and the report are widgets; the command line draws them without
// a display. Only built with Qt (CORVELLA_WITH_REPORT).
#pragma once

#include <memory>

class QApplication;

namespace corvella {

// A QApplication on the offscreen platform (unless the environment names
// another) made when none exists yet, ending with this object; Qt's remarks
// about its environment are kept quiet, its errors go to standard error.
class OffscreenApp {
  public:
    explicit OffscreenApp(const char* program);
    ~OffscreenApp();
    OffscreenApp(const OffscreenApp&) = delete;
    OffscreenApp& operator=(const OffscreenApp&) = delete;

  private:
    // QApplication keeps references to both for its lifetime.
    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<QApplication> app_;
};

} // namespace corvella
