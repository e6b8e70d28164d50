// Index-addressed storage for the fitting code. The numerical routines are
// written with 1-based subscripts throughout, so vectors and matrices take
// their bounds at allocation and are indexed with them directly.
//
// Allocation never throws: when memory runs out the result is a null handle
// (operator bool is false), and each routine that allocates reports that to
// its caller instead of dereferencing it.
#pragma once

#include <cstdint>
#include <memory>

namespace corvella {

template <typename T> class IndexedVector {
  public:
    IndexedVector() = default;

    T& operator[](int i) { return data_[i]; }
    const T& operator[](int i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }
    int Lo() const { return lo_; }
    int Hi() const { return hi_; }
    // True when lo..hi lies inside the allocated bounds.
    bool Covers(int lo, int hi) const { return data_ && lo >= lo_ && hi <= hi_; }
    void Release() {
        data_.reset();
        lo_ = 1;
        hi_ = 0;
    }

  private:
    template <typename U> friend IndexedVector<U> AllocateIndexed(int lo, int hi);
    // Slots 0..lo-1 are padding, so that v[i] is a plain offset from the
    // start of the block for every valid i.
    std::unique_ptr<T[]> data_;
    int lo_ = 1;
    int hi_ = 0;
};

using RealVector = IndexedVector<double>;
using IntegerVector = IndexedVector<int32_t>;

class RealMatrix {
  public:
    RealMatrix() = default;

    double* operator[](int i) { return rows_[i]; }
    const double* operator[](int i) const { return rows_[i]; }
    explicit operator bool() const { return rows_ != nullptr; }
    int RowLo() const { return rlo_; }
    int RowHi() const { return rhi_; }
    int ColLo() const { return clo_; }
    int ColHi() const { return chi_; }
    bool Covers(int rows, int cols) const {
        return rows_ && rlo_ <= 1 && clo_ <= 1 && rows <= rhi_ && cols <= chi_;
    }
    void Release();

  private:
    friend RealMatrix Matrix(int rlo, int rhi, int clo, int chi);
    // One block for all elements; row pointers point into it.
    std::unique_ptr<double*[]> rows_;
    std::unique_ptr<double[]> block_;
    int rlo_ = 1, rhi_ = 0, clo_ = 1, chi_ = 0;
};

// Allocation; a null handle when memory runs out or the bounds are unusable
// (negative lower bound, or hi below lo - 1). An empty range (hi = lo - 1)
// gives a valid, empty handle. Elements start at zero.
RealVector Vector(int lo, int hi);
IntegerVector IntVector(int lo, int hi);
RealMatrix Matrix(int rlo, int rhi, int clo, int chi);

// Release; the lower bounds are those given at allocation.
void FreeVector(RealVector& v, int lo);
void FreeIntVector(IntegerVector& v, int lo);
void FreeMatrix(RealMatrix& m, int rlo, int clo);

// Lets tests reach the out-of-memory paths: the count-th allocation from now
// on fails (1 = the next one). 0 switches the failure off.
void FailAllocationAfter(int count);

} // namespace corvella
