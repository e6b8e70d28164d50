// The run data set: the raw curves as loaded and one processed copy per stage.
//
// Every curve set keeps its arrays as single contiguous blocks (curve-major,
// `capacity` slots per curve) so a plot can draw a curve straight from the
// pointers returned by Times()/Responses() without copying.
#pragma once

#include <algorithm>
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
// zero pages, so a stage of millions of points costs no clearing pass, and
// memory that is never written (the unused block of a stage that shows
// another's) costs nothing.
void* AllocateZeroed(size_t bytes, bool& mapped);
void FreeZeroed(void* p, size_t bytes, bool mapped);
// How many blocks have been allocated so far (all threads): a re-run of the
// same sizes must reuse its arrays, and this is how that is checked.
unsigned long ZeroedBlocksAllocated();

template <typename T> class ZeroBlock;
// 0, 1, 2, ... in a block of at least n that is never written: the point
// indices of curves whose points are numbered as they come.
std::shared_ptr<ZeroBlock<int>> CountingBlock(size_t n);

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
    size_t Size() const { return bytes_ / sizeof(T); }
    T& operator[](size_t i) { return data_[i]; }

  private:
    T* data_ = nullptr;
    size_t bytes_ = 0;
    bool mapped_ = false;
};

// The arrays of a curve set, as a bit mask.
namespace arrays {
constexpr unsigned Times = 1, Responses = 2, HideCodes = 4, PointIndex = 8;
constexpr unsigned All = 15;
} // namespace arrays

// One array of a curve set. A stage whose output leaves an array of its
// input as it was (the times through Zero, the hide codes through most
// stages, every array of a curve that Crop or Ref passes on whole) may view
// its input's curves instead of copying them: each curve of a set is found
// through a pointer of its own, which points either into the set's own block
// (at the curve's place) or into blocks of other sets that this one holds.
// A block with several holders is never written. Each set still owns a
// block for every array, allocated with the set and large enough for the
// largest set of the run, which it uses whenever it does not view others;
// RunData moves blocks between sets so that a stage can overwrite its
// arrays at a re-run without a copy or an allocation
// (RunData::PrepareOverwrite). Blocks are counted references: releasing a
// set never frees a block that another one views.
template <typename T> class CurveArray {
  public:
    using Block = std::shared_ptr<ZeroBlock<T>>;

    CurveArray() = default;
    // `slots` (at least curves x capacity) is the size of the own block.
    CurveArray(int curves, int capacity, size_t slots)
        : own_(std::make_shared<ZeroBlock<T>>(slots)), capacity_(static_cast<size_t>(capacity)),
          curve_(static_cast<size_t>(curves)) {
        Reset();
    }

    const T* At(int c) const { return curve_[static_cast<size_t>(c)]; }
    // For writing: the curve in the set's own block, which nobody else
    // holds. Whatever is still shared is copied first (the points in use,
    // `points`), so a write never reaches another set.
    T* Write(int c, const std::vector<int>& points) {
        if (!Exclusive()) Detach(points);
        pristine_ = false;
        return curve_[static_cast<size_t>(c)];
    }
    // Nothing was ever written: every element is 0.
    bool Pristine() const { return pristine_; }
    bool Exclusive() const { return !viewing_ && own_.use_count() == 1; }
    // Whether some curve lies in the own block (a set that views others may
    // own the block it shows, once it took it over).
    bool UsesOwn() const {
        if (!viewing_) return true;
        const T* begin = own_->data();
        const T* end = begin + own_->Size();
        for (const T* p : curve_)
            if (p >= begin && p < end) return true;
        return false;
    }
    bool Viewing() const { return viewing_; }

    // Shows curves of `from` instead of the own block: curve k is curve
    // pick(k).first of `from` from its point pick(k).second on.
    template <typename Pick> void View(const CurveArray& from, Pick pick) {
        std::vector<Block> held = from.held_;
        if (from.UsesOwn()) held.push_back(from.own_);
        for (size_t k = 0; k < curve_.size(); ++k) {
            const auto [curve, offset] = pick(static_cast<int>(k));
            curve_[k] = const_cast<T*>(from.At(curve)) + offset;
        }
        held_ = std::move(held);
        viewing_ = true;
        // Zeros stay zeros: a block is never written while it is shown.
        pristine_ = from.pristine_;
    }
    // Whether the set shows exactly what View(from, pick) would.
    template <typename Pick> bool Shows(const CurveArray& from, Pick pick) const {
        if (!viewing_) return false;
        for (size_t k = 0; k < curve_.size(); ++k) {
            const auto [curve, offset] = pick(static_cast<int>(k));
            if (curve_[k] != from.At(curve) + offset) return false;
        }
        return true;
    }
    // Every curve shows the start of `block` (which nobody writes).
    void ViewBlock(Block block) {
        for (T*& p : curve_)
            p = block->data();
        held_ = {std::move(block)};
        viewing_ = true;
        pristine_ = false;
    }
    // Back to the own block, whose contents are about to be overwritten.
    void StopViewing() {
        held_.clear();
        viewing_ = false;
        pristine_ = false; // the own block may have been swapped in, or written
        Reset();
    }

    Block& Own() { return own_; }
    std::vector<Block>& Held() { return held_; }
    size_t Slots() const { return own_->Size(); }
    // Points the curves at the own block (after it changed), unless the
    // set views others.
    void Reset() {
        if (viewing_) return;
        for (size_t k = 0; k < curve_.size(); ++k)
            curve_[k] = own_->data() + k * capacity_;
    }

    // Copy on write: a block of its own with the current contents.
    void Detach(const std::vector<int>& points) {
        if (!viewing_ && own_.use_count() == 1) return;
        // Into a fresh block: the contents may lie in the own block itself.
        Block to = std::make_shared<ZeroBlock<T>>(own_->Size());
        for (size_t k = 0; k < curve_.size(); ++k) {
            // The whole curve where the block it lies in holds that much (a
            // shared count of points, for one), else the points in use.
            size_t n = std::min(static_cast<size_t>(std::max(points[k], 0)), capacity_);
            n = std::max(n, Room(*own_, curve_[k]));
            for (const Block& b : held_)
                n = std::max(n, Room(*b, curve_[k]));
            std::memcpy(to->data() + k * capacity_, curve_[k], n * sizeof(T));
        }
        own_ = std::move(to);
        held_.clear();
        viewing_ = false;
        Reset();
    }

  private:
    // How much of a curve from `p` on lies in `block` (0 outside it), up to
    // the capacity.
    size_t Room(const ZeroBlock<T>& block, const T* p) const {
        const T* begin = block.data();
        const T* end = begin + block.Size();
        if (p < begin || p >= end) return 0;
        return std::min(capacity_, static_cast<size_t>(end - p));
    }

    Block own_;
    std::vector<Block> held_;
    size_t capacity_ = 0;
    std::vector<T*> curve_;
    bool viewing_ = false;
    bool pristine_ = true;
};

class CurveSet {
  public:
    CurveSet() = default;
    // `numberPoints` gives every slot its index as point index (what the
    // readers and the bound records rely on); without it the point indices
    // are left for the stage to write, and a stage that shows its input's
    // never touches that memory. `slots` is the size of each own block
    // (at least, and by default, curves x capacity).
    CurveSet(int curves, int capacity, bool numberPoints = true, size_t slots = 0);

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }

    // The non-const accessors are for writing: a shared array is copied
    // first (see CurveArray). Code that only reads takes a const set.
    double* Times(int c) { return times_.Write(c, points_); }
    const double* Times(int c) const { return times_.At(c); }
    double* Responses(int c) { return responses_.Write(c, points_); }
    const double* Responses(int c) const { return responses_.At(c); }
    int* HideCodes(int c) { return hide_.Write(c, points_); }
    const int* HideCodes(int c) const { return hide_.At(c); }
    int* PointIndex(int c) { return pointIndex_.Write(c, points_); }
    const int* PointIndex(int c) const { return pointIndex_.At(c); }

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
        const size_t k = static_cast<size_t>(n);
        Times(c)[k] = t;
        Responses(c)[k] = r;
        // Codes are mostly 0, which a fresh block already holds: reading it
        // costs no memory of its own, writing it would.
        int* codes = HideCodes(c);
        if (codes[k] != code) codes[k] = code;
        ++n;
        return true;
    }

    // No hide code was ever written: all are 0 (the raw data of most files).
    bool HideCodesAllZero() const { return hide_.Pristine(); }

    // The arrays (a mask) that show other sets' curves.
    unsigned BorrowedArrays() const {
        return (times_.Viewing() ? arrays::Times : 0) |
               (responses_.Viewing() ? arrays::Responses : 0) |
               (hide_.Viewing() ? arrays::HideCodes : 0) |
               (pointIndex_.Viewing() ? arrays::PointIndex : 0);
    }

    std::string title;

  private:
    friend class RunData;
    int count_ = 0;
    int capacity_ = 0;
    std::vector<int> points_, source_, flags_;
    CurveArray<double> times_, responses_;
    CurveArray<int> hide_, pointIndex_;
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

    // Replaces the whole run (every curve set and the per-curve attributes,
    // the flow rate and temperature) by the one a reader filled in `fresh`,
    // which is left empty. A reader fills a set of its own, so a file that
    // fails half-way leaves the run in use as it was.
    void TakeRun(RunData& fresh);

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

    // Sharing of arrays between stages (see CurveArray). Stage `stage`
    // shows the arrays in `mask` of stage `from`, curve for curve; false
    // (nothing shared) when the two differ in curve count or capacity.
    bool ShareArrays(int stage, int from, unsigned mask);
    // Curve k of `stage` shows curve curves[k] of `from` from its point
    // offsets[k] on (no offsets: from its start). The caller sees to it
    // that the points in use lie inside what is shown. False (nothing
    // shared) for a curve that `from` does not have.
    bool ViewCurves(int stage, int from, unsigned mask, const std::vector<int>& curves,
                    const std::vector<int>& offsets = {});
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
    template <typename T> void TakeOverFromViewers(int stage, CurveArray<T> CurveSet::*array);
    template <typename T> void CopyForViewers(int stage, CurveArray<T> CurveSet::*array);
    template <typename Pick> bool View(int stage, int from, unsigned mask, Pick pick);
    std::array<std::unique_ptr<CurveSet>, kStageCount> stages_;
    bool holdsData_ = false;
    unsigned long generation_ = 0;
};

} // namespace corvella
