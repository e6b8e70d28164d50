// Per-curve work of a stage on several cores.
//
// A stage hands ParallelFor the curves it writes. Each index is handled
// exactly once, by one thread, and no curve's result depends on another's,
// so the numbers do not depend on how the curves were scheduled; every
// thread has finished when ParallelFor returns, so whoever looks at the data
// afterwards (the window's thread included) sees only finished stages. Work
// that talks to the user (messages, questions) stays outside the body.
#pragma once

#include <functional>

namespace corvella {

// Runs body(begin, end) over consecutive ranges covering 0..count-1, on up
// to `threads` threads (the caller's among them); with threads <= 1, or too
// little work (`weight`, in points, below a few tens of thousands), on the
// caller's thread alone as one range. An exception from the body stops the
// ranges not yet started and is rethrown once every thread has stopped: the
// one thrown for the lowest index, as a run on one thread would throw it.
void ParallelFor(int threads, int count, long long weight,
                 const std::function<void(int begin, int end)>& body);

// The number of threads a pipeline uses unless told otherwise: the
// machine's cores, at most 4.
int DefaultThreads();

} // namespace corvella
