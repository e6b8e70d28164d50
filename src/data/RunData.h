// The run data set: the raw curves as loaded and one processed copy per stage.
//
// Every curve set keeps its arrays as single contiguous blocks (curve-major,
// `capacity` slots per curve) so a plot can draw a curve straight from the
// pointers returned by Times()/Responses() without copying.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace corvella {

constexpr int kStageCount = 13; // stages 0..12
constexpr int kRawStage = 0;
constexpr int kNoPendingStage = 13;

// Stage numbers, named after the pages that show them.
enum Stage : int {
    StageRaw = 0,
    StageCut = 1,
    StageZero = 2,
    StageCrop = 3,
    StageAlign = 4,
    StageRef = 5,
    StageDmso = 6,
    StageBlank = 7,
    StageScale = 8,
    StageBound = 9,
    StageFit = 10,
    StageOffrate = 11,
    StageResult = 12,
};

// Flag-word bits (same layout in every stage).
namespace flag {
constexpr int ColourMask = 0x000F;   // bits 0-3: colour index 1..15
constexpr int FlowCellMask = 0x00F0; // bits 4-7 (bound records): flow cell - 1
constexpr int Highlighted = 1 << 8;
constexpr int HiddenBound = 1 << 9;
constexpr int Filtered = 1 << 10;
constexpr int HiddenStandard = 1 << 11;
constexpr int HiddenInjection = 1 << 12;
constexpr int Bold = 1 << 13;
constexpr int BoundRecord = 1 << 14;
constexpr int GroupShift = 16; // bits 16-31: analyte*4 + flow cell - 4
constexpr int CarriedToBound = 0x3F00;
} // namespace flag

// Hide code threshold: stage s keeps a point while its code is below 13 - s.
inline int HideLimit(int stage) {
    return 13 - stage;
}
// Code given to a point hidden by the user on the page of stage b.
inline int HideCodeForPage(int current, int b) {
    int code = 13 - (b < 12 ? b : 12);
    return current > code ? current : code;
}

// Slots of a bound record (stages 9 and 10).
namespace bound {
constexpr int Slots = 8;
}

// A zero-filled array. Large blocks are mapped straight from the kernel's
// zero pages, as huge pages where the system allows, so a stage of millions
// of points costs neither a clearing pass nor a page fault every 4 KB.
void* AllocateZeroed(size_t bytes, bool& mapped);
void FreeZeroed(void* p, size_t bytes, bool mapped);
// How many blocks have been allocated so far (all threads): a re-run of the
// same sizes must reuse its arrays, and this is how that is checked.
unsigned long ZeroedBlocksAllocated();

template <typename T> class ZeroBlock {
  public:
    ZeroBlock() = default;
    explicit ZeroBlock(size_t n) : bytes_((n ? n : 1) * sizeof(T)) {
        data_ = static_cast<T*>(AllocateZeroed(bytes_, mapped_));
    }
    ~ZeroBlock() { FreeZeroed(data_, bytes_, mapped_); }
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;
    ZeroBlock(ZeroBlock&& o) noexcept : data_(o.data_), bytes_(o.bytes_), mapped_(o.mapped_) {
        o.data_ = nullptr;
    }
    ZeroBlock& operator=(ZeroBlock&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(bytes_, o.bytes_);
        std::swap(mapped_, o.mapped_);
        return *this;
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }

  private:
    T* data_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
};

// One array of a curve set. A stage whose output leaves an array of its
// input as it was (the times through Zero, the hide codes through most
// stages) may view its input's block instead of copying it: the block then
// has several viewers and is never written while it has them. Each set
// still owns a block of its own for every array, allocated with the set,
// which it uses whenever it does not view another's; RunData moves blocks
// between sets so that a stage can overwrite its arrays at a re-run without
// a copy or an allocation (RunData::PrepareOverwrite). Blocks are counted
// references: releasing a set never frees a block that another one views.
template <typename T> class SharedArray {
  public:
    SharedArray() = default;
    explicit SharedArray(size_t n) : own_(std::make_shared<ZeroBlock<T>>(n)), size_(n ? n : 1) {}

    const T* data() const { return borrowed_ ? borrowed_->data() : own_->data(); }
    // For writing: the set's own block, held by nobody else. Whatever is
    // still shared is copied first, so a write never reaches another set.
    T* data() {
        if (!Exclusive()) Detach();
        return own_->data();
    }
    bool Exclusive() const { return !borrowed_ && own_.use_count() == 1; }
    bool Borrowed() const { return borrowed_ != nullptr; }
    // The block this set shows.
    const std::shared_ptr<ZeroBlock<T>>& View() const { return borrowed_ ? borrowed_ : own_; }
    std::shared_ptr<ZeroBlock<T>>& Own() { return own_; }
    std::shared_ptr<ZeroBlock<T>>& BorrowedBlock() { return borrowed_; }
    size_t Bytes() const { return size_ * sizeof(T); }
    // Shows another set's block (of the same size); true when this set's
    // view changed.
    bool Borrow(const SharedArray& from) {
        const std::shared_ptr<ZeroBlock<T>>& b = from.View();
        if (b == View()) return false;
        borrowed_ = b == own_ ? nullptr : b;
        return true;
    }
    // Back to the own block, whose contents are about to be overwritten.
    bool StopBorrowing() {
        if (!borrowed_) return false;
        borrowed_.reset();
        return true;
    }
    // Copy on write: the own block takes the current contents.
    void Detach() {
        const T* from = static_cast<const SharedArray&>(*this).data();
        if (own_.use_count() != 1) {
            auto fresh = std::make_shared<ZeroBlock<T>>(size_);
            std::memcpy(fresh->data(), from, Bytes());
            own_ = std::move(fresh);
        } else if (borrowed_) {
            std::memcpy(own_->data(), from, Bytes());
        }
        borrowed_.reset();
    }

  private:
    std::shared_ptr<ZeroBlock<T>> own_, borrowed_;
    size_t size_ = 0;
};

// The arrays of a curve set, as a bit mask.
namespace arrays {
constexpr unsigned Times = 1, Responses = 2, HideCodes = 4, PointIndex = 8;
constexpr unsigned All = 15;
} // namespace arrays

class CurveSet {
  public:
    CurveSet() = default;
    // `numberPoints` gives every slot its index as point index (what the
    // readers and the bound records rely on); without it the point indices
    // are left for the stage to write, and a stage that shows its input's
    // never touches that memory.
    CurveSet(int curves, int capacity, bool numberPoints = true);

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }

    // The non-const accessors are for writing: a shared array is copied
    // first (see SharedArray). Code that only reads takes a const set.
    double* Times(int c) { return times_.data() + Offset(c); }
    const double* Times(int c) const { return times_.data() + Offset(c); }
    double* Responses(int c) { return responses_.data() + Offset(c); }
    const double* Responses(int c) const { return responses_.data() + Offset(c); }
    int* HideCodes(int c) { return hide_.data() + Offset(c); }
    const int* HideCodes(int c) const { return hide_.data() + Offset(c); }
    int* PointIndex(int c) { return pointIndex_.data() + Offset(c); }
    const int* PointIndex(int c) const { return pointIndex_.data() + Offset(c); }

    int& Points(int c) { return points_[static_cast<size_t>(c)]; }
    int Points(int c) const { return points_[static_cast<size_t>(c)]; }
    int& Source(int c) { return source_[static_cast<size_t>(c)]; }
    int Source(int c) const { return source_[static_cast<size_t>(c)]; }
    int& Flags(int c) { return flags_[static_cast<size_t>(c)]; }
    int Flags(int c) const { return flags_[static_cast<size_t>(c)]; }

    // Whole-set arrays, for plots that bind a stage by pointer.
    int* PointsArray() { return points_.data(); }
    int* FlagsArray() { return flags_.data(); }
    int* SourceArray() { return source_.data(); }

    // Appends a point to a curve; false when the curve is full.
    bool Append(int c, double t, double r, int code = 0) {
        int& n = points_[static_cast<size_t>(c)];
        if (n >= capacity_) return false;
        size_t k = Offset(c) + static_cast<size_t>(n);
        times_.data()[k] = t;
        responses_.data()[k] = r;
        // Codes are mostly 0, which a fresh block already holds: reading it
        // costs no memory of its own, writing it would.
        int* codes = hide_.data();
        if (codes[k] != code) codes[k] = code;
        ++n;
        return true;
    }

    // The arrays (a mask) that show another set's block.
    unsigned BorrowedArrays() const {
        return (times_.Borrowed() ? arrays::Times : 0) |
               (responses_.Borrowed() ? arrays::Responses : 0) |
               (hide_.Borrowed() ? arrays::HideCodes : 0) |
               (pointIndex_.Borrowed() ? arrays::PointIndex : 0);
    }

    std::string title;

  private:
    friend class RunData;
    size_t Offset(int c) const { return static_cast<size_t>(c) * static_cast<size_t>(capacity_); }
    int count_ = 0;
    int capacity_ = 0;
    SharedArray<double> times_, responses_;
    SharedArray<int> hide_, pointIndex_;
    std::vector<int> points_, source_, flags_;
};

// A solvent standard: one averaged response of a standard injection.
struct StandardRecord {
    double response = 0;
    int screen = -1;    // coordinate on the standard graph, -1 until drawn
    int injection = -1; // -1 when read from a file
    int curve = -1;     // raw curve index; -1 from a file, -2 excluded in the file
};

// The reference cell's averaged response for one injection.
struct SolventReference {
    double response = 0;
    int injection = 0;
    int curve = 0;
    uint8_t valid = 0;
    int spare = 0;
};

// Coefficient store of a fitted polynomial (filled by the polynomial fit).
struct PolyCoefficients {
    std::vector<double> data;
};

// Per-curve settings of the affinity fit.
struct CurveFitSettings {
    double value1 = 0;
    double value2 = 0;
    int options = 0;
};

// Attributes of the raw curves, indexed by raw curve index.
struct RawAttributes {
    std::vector<int> flowCell;
    std::vector<int> injection;
    std::vector<uint8_t> autoAlign;
    std::vector<double> injectionTime;
    std::vector<double> fileConcentration;
    std::vector<double> minTimeStep;
    std::vector<int> notABlank;
    std::vector<int> blankDisplayFlag;
    std::vector<CurveFitSettings> fit;
    // Indexed by injection number (0..max injection).
    std::vector<SolventReference> solventReference;
    // Two arrays per flow cell 1..4 (index 0 unused), one entry per raw curve.
    std::array<std::vector<double>, 5> perFlowCellA, perFlowCellB;

    void Allocate(int curves);
    void Release();
};

// Things a window does when the data set changes under it. The core calls
// these at the points where the window must let go of the arrays or reset
// controls tied to the data; the command line leaves them empty.
class DataObserver {
  public:
    virtual ~DataObserver() = default;
    // Before curve sets are released: plots must drop their pointers.
    virtual void DetachPlots() {}
    // After ReleaseStages(0): per-data controls back to their empty state.
    virtual void DataCleared() {}
    // AllocateStage(0) succeeded: the hide-injection command may be enabled.
    virtual void RawStageAllocated() {}
    // After a load: the plots forget their per-curve display flags.
    virtual void ClearPlotFlags() {}
};

class MessageSink;

class RunData {
  public:
    RunData();

    // Allocation. The caller must release an existing set of the stage first.
    bool AllocateStage(int stage, int curves, int capacity);
    void ReleaseStages(int from);

    CurveSet* Stage(int s) { return Valid(s) && stages_[s] ? stages_[s].get() : nullptr; }
    const CurveSet* Stage(int s) const {
        return Valid(s) && stages_[s] ? stages_[s].get() : nullptr;
    }
    bool HasStage(int s) const { return Stage(s) != nullptr; }
    int Count(int s) const {
        const CurveSet* c = Stage(s);
        return c ? c->Count() : 0;
    }

    // Sharing of arrays between stages (see SharedArray). Stage `stage`
    // shows the arrays in `mask` of stage `from`, which has the same curve
    // count and capacity; false (nothing shared) when it has not.
    bool ShareArrays(int stage, int from, unsigned mask);
    // Stage `stage` is about to overwrite the arrays in `mask`: each becomes
    // its own block, held by nobody else, without copying or allocating
    // where another stage can take over the block it showed.
    void PrepareOverwrite(int stage, unsigned mask);
    // The same for a change in place of some values: the arrays keep their
    // blocks and contents, and the stages that showed them get copies.
    void MakeWritable(int stage, unsigned mask);

    int PreviousStage(int s) const;
    int PreviousShownStage(int s) const;

    std::pair<double, double> TimeRange(int stage) const;
    std::pair<double, int> WindowMean(int stage, int curve, double start, double stop) const;
    std::pair<double, int> WindowSum(int stage, int curve, double start, double stop) const;
    std::pair<double, int> WindowSumOfSquares(int stage, int curve, double start,
                                              double stop) const;
    double WindowDeviation(int stage, int curve, double mean, double start, double stop) const;
    double Interpolate(int stage, int curve, double t) const;

    // Minimum positive time step of every raw curve (after a load).
    void ComputeMinTimeSteps();

    // True while a raw stage holds data.
    bool HoldsData() const { return holdsData_; }
    void SetHoldsData(bool v) { holdsData_ = v; }

    RawAttributes raw;

    // Solvent standards: lists 0 (reference) and 1..4 (flow cells); one
    // fitted line per flow cell 1..4 (absent until fitted).
    std::array<std::vector<StandardRecord>, 5> standards;
    std::array<std::unique_ptr<PolyCoefficients>, 5> standardLine;

    // The run's flow rate (keyword tables and run files).
    double flowRate = 0;
    // The run's temperature (run files and method files); 20 until a file
    // says otherwise.
    double temperature = 20;

    DataObserver* observer = nullptr;
    MessageSink* messages = nullptr;

    // Counts the times the raw stage was discarded: a run or an undo record
    // made before a new load can tell that the data it knew are gone.
    unsigned long Generation() const { return generation_; }

    static const char* DefaultTitle(int stage);

  private:
    static bool Valid(int s) { return s >= 0 && s < kStageCount; }
    template <typename T> void TakeOverFromViewers(int stage, SharedArray<T> CurveSet::*array);
    template <typename T> void CopyForViewers(int stage, SharedArray<T> CurveSet::*array);
    std::array<std::unique_ptr<CurveSet>, kStageCount> stages_;
    bool holdsData_ = false;
    unsigned long generation_ = 0;
};

} // namespace corvella
