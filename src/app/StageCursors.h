#pragma once

#include <QCursor>

#include <vector>

namespace corvella {

// The busy cursors the stages show while they run: cursor number s + 3 for
// stage s = 2 (Zero) to 12 (Result), numbers 5 to 15. Each is an hourglass
// with the stage's short name beside it, so a user watching a long run sees
// which stage it is in.
class StageCursors {
  public:
    static constexpr int kFirstNumber = 5;
    static constexpr int kLastNumber = 15;

    StageCursors();

    // The cursor of a number 5..15; the plain busy cursor for any other.
    const QCursor& ByNumber(int number) const;
    // The cursor of stage s (2..12).
    const QCursor& ForStage(int stage) const { return ByNumber(stage + 3); }
    // The short name drawn into the cursor of stage s ("" outside 2..12).
    static const char* StageTag(int stage);

  private:
    std::vector<QCursor> cursors_;
    QCursor fallback_{Qt::BusyCursor};
};

} // namespace corvella
