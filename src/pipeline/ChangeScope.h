// Reports to the observer what an outermost change altered: each control
// whose value or enabled state moved, and each page whose caption or warning
// panel did. Nested scopes (a handler re-running the pipeline, undo calling
// Apply) report once, at the end of the outermost one.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Pipeline.h"

namespace corvella {

class ChangeScope {
  public:
    explicit ChangeScope(Pipeline& p);
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

  private:
    bool Watching() const;
    void Take(std::vector<std::string>& values, std::array<std::string, PageCount>& captions,
              std::array<std::string, PageCount>& warnings) const;
    Pipeline& p_;
};

} // namespace corvella
