#include "fit/FitStorage.h"

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>

namespace corvella {

namespace {

// Atomic: the fits of a stage may run on several threads.
std::atomic<int> failCountdown{0};

bool InjectedFailure() {
    if (failCountdown.load(std::memory_order_relaxed) <= 0) return false;
    return --failCountdown == 0;
}

// Number of slots for bounds lo..hi with padding below lo; 0 when unusable.
size_t SlotCount(int lo, int hi) {
    if (lo < 0 || hi < lo - 1) return 0;
    // hi + 1 slots, but never a zero-sized block: an empty range still gets a
    // live handle so that it is not mistaken for a failed allocation.
    long long n = static_cast<long long>(hi) + 1;
    return n < 1 ? 1 : static_cast<size_t>(n);
}

} // namespace

template <typename U> IndexedVector<U> AllocateIndexed(int lo, int hi) {
    IndexedVector<U> v;
    size_t n = SlotCount(lo, hi);
    if (n == 0 || InjectedFailure()) return v;
    if (n > std::numeric_limits<size_t>::max() / sizeof(U)) return v;
    v.data_.reset(new (std::nothrow) U[n]());
    if (!v.data_) return v;
    v.lo_ = lo;
    v.hi_ = hi;
    return v;
}

RealVector Vector(int lo, int hi) {
    return AllocateIndexed<double>(lo, hi);
}
IntegerVector IntVector(int lo, int hi) {
    return AllocateIndexed<int32_t>(lo, hi);
}

RealMatrix Matrix(int rlo, int rhi, int clo, int chi) {
    RealMatrix m;
    size_t rowSlots = SlotCount(rlo, rhi);
    size_t width = SlotCount(clo, chi);
    if (rowSlots == 0 || width == 0 || InjectedFailure()) return m;
    size_t rows = rhi >= rlo ? static_cast<size_t>(rhi - rlo + 1) : 0;
    if (rows > 0 && width > std::numeric_limits<size_t>::max() / sizeof(double) / rows) return m;
    m.rows_.reset(new (std::nothrow) double*[rowSlots]());
    if (!m.rows_) return m;
    m.block_.reset(new (std::nothrow) double[rows * width > 0 ? rows * width : 1]());
    if (!m.block_) {
        m.rows_.reset();
        return m;
    }
    for (size_t r = 0; r < rows; ++r)
        m.rows_[static_cast<size_t>(rlo) + r] = m.block_.get() + r * width;
    m.rlo_ = rlo;
    m.rhi_ = rhi;
    m.clo_ = clo;
    m.chi_ = chi;
    return m;
}

void RealMatrix::Release() {
    rows_.reset();
    block_.reset();
    rlo_ = clo_ = 1;
    rhi_ = chi_ = 0;
}

void FreeVector(RealVector& v, int) {
    v.Release();
}
void FreeIntVector(IntegerVector& v, int) {
    v.Release();
}
void FreeMatrix(RealMatrix& m, int, int) {
    m.Release();
}

void FailAllocationAfter(int count) {
    failCountdown = count > 0 ? count : 0;
}

} // namespace corvella
