#include "RunData.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "Messages.h"
#include "OutOfMemory.h"

namespace corvella {

namespace {
std::atomic<unsigned long> blocksAllocated{0};
}

unsigned long ZeroedBlocksAllocated() {
    return blocksAllocated.load();
}

void* AllocateZeroed(size_t bytes, bool& mapped) {
    constexpr size_t kMapFrom = size_t(4) << 20;
    ++blocksAllocated;
    mapped = false;
    if (bytes >= kMapFrom) {
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // No large-page advice: where the system makes large pages only on
        // request, the first touch of one can cost milliseconds (the kernel
        // gathers 2 MB of free memory and clears it), and a first run then
        // took seconds; small pages cost the same every time.
        if (p != MAP_FAILED) {
            mapped = true;
            return p;
        }
    }
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void FreeZeroed(void* p, size_t bytes, bool mapped) {
    if (!p) return;
    if (mapped)
        ::munmap(p, bytes);
    else
        std::free(p);
}

CurveSet::CurveSet(int curves, int capacity, bool numberPoints, size_t slots)
    : count_(curves), capacity_(capacity) {
    const size_t n = std::max(static_cast<size_t>(curves) * static_cast<size_t>(capacity), slots);
    points_.assign(static_cast<size_t>(curves), 0);
    source_.assign(static_cast<size_t>(curves), 0);
    flags_.assign(static_cast<size_t>(curves), 1);
    times_ = CurveArray<double>(curves, capacity, n);
    responses_ = CurveArray<double>(curves, capacity, n);
    hide_ = CurveArray<int>(curves, capacity, n);
    pointIndex_ = CurveArray<int>(curves, capacity, n);
    // Numbered points show one shared count instead of a copy per curve;
    // writing one copies it (the stage then has point indices of its own).
    if (numberPoints) pointIndex_.ViewBlock(CountingBlock(static_cast<size_t>(capacity)));
}

std::shared_ptr<ZeroBlock<int>> CountingBlock(size_t n) {
    static std::mutex lock;
    static std::shared_ptr<ZeroBlock<int>> block;
    std::lock_guard<std::mutex> hold(lock);
    if (!block || block->Size() < n) {
        auto grown = std::make_shared<ZeroBlock<int>>(std::max<size_t>(n, 4096));
        for (size_t j = 0; j < grown->Size(); ++j)
            (*grown)[j] = static_cast<int>(j);
        block = std::move(grown);
    }
    return block;
}

void RawAttributes::Allocate(int curves) {
    size_t n = static_cast<size_t>(curves);
    flowCell.assign(n, 0);
    injection.assign(n, 0);
    autoAlign.assign(n, 1);
    injectionTime.assign(n, 0.0);
    fileConcentration.assign(n, 0.0);
    minTimeStep.assign(n, 0.0);
    notABlank.assign(n, 0);
    blankDisplayFlag.assign(n, 0);
    fit.assign(n, CurveFitSettings{});
    solventReference.clear();
    for (int f = 1; f <= 4; ++f) {
        perFlowCellA[f].assign(n, 0.0);
        perFlowCellB[f].assign(n, 0.0);
    }
}

void RawAttributes::Release() {
    *this = RawAttributes{};
}

RunData::RunData() = default;

const char* RunData::DefaultTitle(int stage) {
    static const char* titles[kStageCount] = {
        "Data",    "",       "Zeroed", "Cropped", "Aligned",  "Referenced", "DMSO",
        "Blanked", "Scaled", "",       "",        "Off rate", "Result"};
    return Valid(stage) ? titles[stage] : "";
}

bool RunData::AllocateStage(int stage, int curves, int capacity) {
    if (!Valid(stage)) return false;
    // The upper bound keeps a damaged request from exhausting memory.
    constexpr long long kMaxSlots = 1LL << 28;
    if (curves < 1 || capacity < 1 ||
        static_cast<long long>(curves) * static_cast<long long>(capacity) > kMaxSlots) {
        ShowMessage(messages, "Bad allocation request", "New Sens", MessageIcon::Warning);
        return false;
    }
    try {
        // The copying stages write the point index of every point they
        // keep; the raw data and the bound records take the slots' own.
        const bool numberPoints = stage == kRawStage || stage == StageBound || stage == StageFit;
        // The stages that may show one another's curves get blocks as
        // large as the raw data's (space that is never touched costs no
        // memory): any of them can then take over another's block.
        size_t slots = 0;
        const bool viewing =
            stage != kRawStage && stage != StageBound && stage != StageFit && stage != StageOffrate;
        if (viewing && stages_[kRawStage])
            slots = static_cast<size_t>(stages_[kRawStage]->Count()) *
                    static_cast<size_t>(stages_[kRawStage]->Capacity());
        auto set = std::make_unique<CurveSet>(curves, capacity, numberPoints, slots);
        set->title = DefaultTitle(stage);
        if (stage == kRawStage) {
            for (int c = 0; c < curves; ++c)
                set->Source(c) = c;
            raw.Allocate(curves);
        }
        stages_[stage] = std::move(set);
    } catch (const std::bad_alloc&) {
        stages_[stage].reset();
        NoteOutOfMemory();
        ShowMessage(messages, "Bad allocation request", "New Sens", MessageIcon::Warning);
        return false;
    }
    if (stage == kRawStage && observer) observer->RawStageAllocated();
    return true;
}

void RunData::TakeRun(RunData& fresh) {
    if (observer) observer->DetachPlots();
    for (int s = 0; s < kStageCount; ++s)
        stages_[s] = std::move(fresh.stages_[s]);
    raw = std::move(fresh.raw);
    fresh.raw = RawAttributes{};
    flowRate = fresh.flowRate;
    temperature = fresh.temperature;
    holdsData_ = fresh.holdsData_;
    fresh.holdsData_ = false;
    // Whatever knew the old curves is out of date.
    ++generation_;
    if (observer) {
        observer->DataCleared();
        if (stages_[kRawStage]) observer->RawStageAllocated();
    }
}

void RunData::ReleaseStages(int from) {
    if (observer) observer->DetachPlots();
    if (from < 0) from = 0;
    for (int s = from; s < kStageCount; ++s)
        stages_[s].reset();
    if (from == 0) {
        ++generation_;
        raw.Release();
        holdsData_ = false;
        if (observer) observer->DataCleared();
    }
}

template <typename Pick> bool RunData::View(int stage, int from, unsigned mask, Pick pick) {
    CurveSet* out = Stage(stage);
    const CurveSet* in = Stage(from);
    if (!out || !in || out == in) return false;
    for (int k = 0; k < out->count_; ++k) {
        const int c = pick(k).first;
        if (c < 0 || c >= in->count_) return false;
    }
    const bool moves =
        ((mask & arrays::Times) && !out->times_.Shows(in->times_, pick)) ||
        ((mask & arrays::Responses) && !out->responses_.Shows(in->responses_, pick)) ||
        ((mask & arrays::HideCodes) && !out->hide_.Shows(in->hide_, pick)) ||
        ((mask & arrays::PointIndex) && !out->pointIndex_.Shows(in->pointIndex_, pick));
    if (!moves) return true;
    // A block that only this stage still showed may go: the plots let go of
    // their pointers first.
    if (observer) observer->DetachPlots();
    if (mask & arrays::Times) out->times_.View(in->times_, pick);
    if (mask & arrays::Responses) out->responses_.View(in->responses_, pick);
    if (mask & arrays::HideCodes) out->hide_.View(in->hide_, pick);
    if (mask & arrays::PointIndex) out->pointIndex_.View(in->pointIndex_, pick);
    return true;
}

bool RunData::ShareArrays(int stage, int from, unsigned mask) {
    const CurveSet* out = Stage(stage);
    const CurveSet* in = Stage(from);
    if (!out || !in || out->count_ != in->count_ || out->capacity_ != in->capacity_) return false;
    return View(stage, from, mask, [](int k) { return std::make_pair(k, 0); });
}

bool RunData::ViewCurves(int stage, int from, unsigned mask, const std::vector<int>& curves,
                         const std::vector<int>& offsets) {
    const CurveSet* out = Stage(stage);
    if (!out || curves.size() != static_cast<size_t>(out->count_) ||
        (!offsets.empty() && offsets.size() != curves.size()))
        return false;
    return View(stage, from, mask, [&](int k) {
        const size_t i = static_cast<size_t>(k);
        return std::make_pair(curves[i], offsets.empty() ? 0 : offsets[i]);
    });
}

template <typename T> void RunData::TakeOverFromViewers(int stage, CurveArray<T> CurveSet::*array) {
    CurveSet& set = *stages_[stage];
    CurveArray<T>& a = set.*array;
    a.StopViewing();
    const size_t needed = static_cast<size_t>(set.count_) * static_cast<size_t>(set.capacity_);
    while (a.Own().use_count() > 1) {
        // A stage that shows this block takes it as its own (it shows the
        // same numbers as before) and gives its unused block in exchange.
        bool swapped = false;
        for (int s = 0; s < kStageCount && !swapped; ++s) {
            if (s == stage || !stages_[s]) continue;
            CurveArray<T>& other = stages_[s].get()->*array;
            auto& held = other.Held();
            auto it = std::find(held.begin(), held.end(), a.Own());
            if (it == held.end() || other.Own()->Size() < needed) continue;
            held.erase(it);
            std::swap(other.Own(), a.Own());
            swapped = true;
        }
        if (!swapped) {
            // Held by no stage that could take it over: a block of its own.
            a.Own() = std::make_shared<ZeroBlock<T>>(std::max(a.Own()->Size(), needed));
            break;
        }
    }
    a.Reset();
}

void RunData::PrepareOverwrite(int stage, unsigned mask) {
    CurveSet* set = Stage(stage);
    if (!set) return;
    const bool moves = ((mask & arrays::Times) && !set->times_.Exclusive()) ||
                       ((mask & arrays::Responses) && !set->responses_.Exclusive()) ||
                       ((mask & arrays::HideCodes) && !set->hide_.Exclusive()) ||
                       ((mask & arrays::PointIndex) && !set->pointIndex_.Exclusive());
    if (!moves) return;
    if (observer) observer->DetachPlots();
    if (mask & arrays::Times) TakeOverFromViewers(stage, &CurveSet::times_);
    if (mask & arrays::Responses) TakeOverFromViewers(stage, &CurveSet::responses_);
    if (mask & arrays::HideCodes) TakeOverFromViewers(stage, &CurveSet::hide_);
    if (mask & arrays::PointIndex) TakeOverFromViewers(stage, &CurveSet::pointIndex_);
}

template <typename T> void RunData::CopyForViewers(int stage, CurveArray<T> CurveSet::*array) {
    CurveSet& set = *stages_[stage];
    CurveArray<T>& a = set.*array;
    if (a.Viewing()) {
        a.Detach(set.points_);
        return;
    }
    for (int s = 0; s < kStageCount && a.Own().use_count() > 1; ++s) {
        if (s == stage || !stages_[s]) continue;
        CurveArray<T>& other = stages_[s].get()->*array;
        const auto& held = other.Held();
        if (std::find(held.begin(), held.end(), a.Own()) != held.end())
            other.Detach(stages_[s]->points_);
    }
    if (a.Own().use_count() > 1) a.Detach(set.points_);
}

void RunData::MakeWritable(int stage, unsigned mask) {
    if (!Stage(stage)) return;
    if (mask & arrays::Times) CopyForViewers(stage, &CurveSet::times_);
    if (mask & arrays::Responses) CopyForViewers(stage, &CurveSet::responses_);
    if (mask & arrays::HideCodes) CopyForViewers(stage, &CurveSet::hide_);
    if (mask & arrays::PointIndex) CopyForViewers(stage, &CurveSet::pointIndex_);
}

int RunData::PreviousStage(int s) const {
    if (s > kStageCount) s = kStageCount;
    for (int p = s - 1; p > 0; --p)
        if (stages_[p]) return p;
    return 0;
}

int RunData::PreviousShownStage(int s) const {
    if (s > kStageCount) s = kStageCount;
    for (int p = s - 1; p > 0; --p)
        if (stages_[p] && p != 1 && p != 8) return p;
    return 0;
}

std::pair<double, double> RunData::TimeRange(int stage) const {
    const CurveSet* set = Stage(stage);
    if (!set) return {0, 0};
    bool any = false;
    double first = 0, last = 0;
    for (int c = 0; c < set->Count(); ++c) {
        int n = set->Points(c);
        if (n < 1) continue;
        // Times are ascending in any file written by an instrument, but a
        // damaged one may hold them in any order: the range is that of every
        // time, so that a window standing for it holds every point.
        const double* t = set->Times(c);
        const auto [lo, hi] = std::minmax_element(t, t + n);
        if (!any || *lo < first) first = *lo;
        if (!any || *hi > last) last = *hi;
        any = true;
    }
    return any ? std::make_pair(first, last) : std::make_pair(0.0, 0.0);
}

namespace {
template <typename F>
int ForWindow(const CurveSet* set, int curve, double start, double stop, F f) {
    if (!set || curve < 0 || curve >= set->Count()) return 0;
    const double* t = set->Times(curve);
    const double* r = set->Responses(curve);
    int n = 0;
    for (int j = 0; j < set->Points(curve); ++j) {
        if (t[j] >= start && t[j] <= stop) {
            f(r[j]);
            ++n;
        }
    }
    return n;
}
} // namespace

std::pair<double, int> RunData::WindowSum(int stage, int curve, double start, double stop) const {
    double sum = 0;
    int n = ForWindow(Stage(stage), curve, start, stop, [&](double r) { sum += r; });
    return {sum, n};
}

std::pair<double, int> RunData::WindowSumOfSquares(int stage, int curve, double start,
                                                   double stop) const {
    double sum = 0;
    int n = ForWindow(Stage(stage), curve, start, stop, [&](double r) { sum += r * r; });
    return {sum, n};
}

std::pair<double, int> RunData::WindowMean(int stage, int curve, double start, double stop) const {
    auto [sum, n] = WindowSum(stage, curve, start, stop);
    return {n > 0 ? sum / n : 0.0, n};
}

double RunData::WindowDeviation(int stage, int curve, double mean, double start,
                                double stop) const {
    double sd = 0, sd2 = 0;
    int n = ForWindow(Stage(stage), curve, start, stop, [&](double r) {
        double d = r - mean;
        sd += d;
        sd2 += d * d;
    });
    if (n <= 1) return 0;
    double radicand = (sd2 - sd * sd / n) / (n - 1);
    return radicand > 0 ? std::sqrt(radicand) : 0.0;
}

double RunData::Interpolate(int stage, int curve, double t) const {
    const CurveSet* set = Stage(stage);
    if (!set || curve < 0 || curve >= set->Count()) return 0;
    int n = set->Points(curve);
    if (n < 1) return 0;
    const double* T = set->Times(curve);
    const double* R = set->Responses(curve);
    if (t <= T[0]) return R[0];
    if (t >= T[n - 1]) return R[n - 1];
    int src = set->Source(curve);
    double step = 0;
    if (src >= 0 && static_cast<size_t>(src) < raw.minTimeStep.size()) step = raw.minTimeStep[src];
    long long i = 0;
    if (step != 0) {
        double q = (t - T[0]) / step;
        if (!(q >= 0)) q = 0;                  // NaN or negative
        if (q > static_cast<double>(n)) q = n; // keeps the truncation in range
        i = static_cast<long long>(q);
    }
    if (i < 0) i = 0;
    if (i > n - 1) i = n - 1;
    while (i < n - 2 && t > T[i + 1])
        ++i;
    while (i > 0 && t < T[i])
        --i;
    if (i + 1 >= n) return R[n - 1];
    double dt = T[i + 1] - T[i];
    if (dt == 0) return R[i];
    return R[i] + (R[i + 1] - R[i]) * (t - T[i]) / dt;
}

void RunData::ComputeMinTimeSteps() {
    const CurveSet* set = Stage(kRawStage);
    if (!set) return;
    raw.minTimeStep.assign(static_cast<size_t>(set->Count()), 0.0);
    for (int c = 0; c < set->Count(); ++c) {
        const double* t = set->Times(c);
        const int n = set->Points(c);
        // The first step that is not zero sets the start; a backward (or
        // undefined) one stays, since no later step can be below it and
        // still positive.
        double m = 0;
        int j = 1;
        for (; j < n && m == 0; ++j)
            m = t[j] - t[j - 1];
        if (m > 0) {
            // The least positive step does not depend on the order in which
            // the steps are met: four independent minima keep a large run
            // from waiting on one compare chain.
            double a0 = m, a1 = m, a2 = m, a3 = m;
            for (; j + 4 <= n; j += 4) {
                double d0 = t[j] - t[j - 1], d1 = t[j + 1] - t[j];
                double d2 = t[j + 2] - t[j + 1], d3 = t[j + 3] - t[j + 2];
                a0 = d0 > 0 && d0 < a0 ? d0 : a0;
                a1 = d1 > 0 && d1 < a1 ? d1 : a1;
                a2 = d2 > 0 && d2 < a2 ? d2 : a2;
                a3 = d3 > 0 && d3 < a3 ? d3 : a3;
            }
            for (; j < n; ++j) {
                double d = t[j] - t[j - 1];
                a0 = d > 0 && d < a0 ? d : a0;
            }
            m = std::min(std::min(a0, a1), std::min(a2, a3));
        }
        raw.minTimeStep[static_cast<size_t>(c)] = m;
    }
}

} // namespace corvella
