#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace corvella {

namespace {
// Below this many points a thread costs more than it saves.
constexpr long long kWorthAThread = 32 * 1024;
} // namespace

int DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u));
}

void ParallelFor(int threads, int count, long long weight,
                 const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    if (threads <= 1 || count < 2 || weight < kWorthAThread) {
        body(0, count);
        return;
    }
    threads = std::min(threads, count);
    // Ranges of a few curves each, taken in order: a slow curve does not
    // hold the other thread up, and every range below a failing one has
    // been taken (and finished) before the failure stops the rest.
    const int grain = std::max(1, std::min(16, count / (threads * 8)));
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    int failedAt = count;
    std::exception_ptr error;
    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const int begin = next.fetch_add(grain);
            if (begin >= count) return;
            const int end = std::min(count, begin + grain);
            try {
                body(begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                if (begin < failedAt) {
                    failedAt = begin;
                    error = std::current_exception();
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to be had: the caller's does it all.
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    if (error) std::rethrow_exception(error);
}

} // namespace corvella
