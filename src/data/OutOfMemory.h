// Allocations that failed for want of memory. Each failure is reported to
// the user where it happens (the stage's error, "Bad allocation request");
// the count lets the command line end with a failure status afterwards.
#pragma once

#include <atomic>

namespace corvella {

// Memory belongs to the process, so the count does too.
inline std::atomic<int> outOfMemoryCount{0};

inline void NoteOutOfMemory() { ++outOfMemoryCount; }
inline int OutOfMemoryCount() { return outOfMemoryCount.load(); }

} // namespace corvella
