#include "RunFileImport.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "data/CompoundFile.h"
#include "data/Messages.h"
#include "data/Numbers.h"
#include "data/ReadWarnings.h"
#include "data/RunData.h"
#include "data/TextDecoding.h"
#include "data/TextReaders.h"

namespace corvella {

namespace {

using Piece = CompoundFile::Piece;

// One curve found in the file: where its point record lies (pieces of the
// image, nothing copied) and what its header says. The points themselves are
// decoded only once the raw stage exists, straight into its arrays.
struct CurveRecord {
    size_t pieceBegin = 0, pieceEnd = 0;  // into the import's piece list
    bool explicitTimes = false;           // an "XYData" record
    size_t count = 0;                     // points to read
    double first = 0, step = 0;           // evenly spaced records
    int flowCell = 1;
    int injection = 0;
    int cycle = 0;  // older files: for numbering the injections
    // The record is cut short or its stream broken off: the curve holds
    // fewer points than the instrument wrote, or none.
    bool incomplete = false;
};

// The instrument writes values above 1e10 where it has no reading.
double Response(float value) { return value > 1e10f ? 0.0 : static_cast<double>(value); }

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

float LoadFloat(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return std::bit_cast<float>(U32(p));
    }
}

size_t TotalSize(const Piece* p, size_t n) {
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) total += p[i].size;
    return total;
}

// Copies `len` bytes from `offset` of a stream given as pieces; the caller
// has checked that they lie inside it.
void CopyOut(const Piece* p, size_t n, size_t offset, uint8_t* dst, size_t len) {
    for (size_t i = 0; i < n && len > 0; ++i) {
        if (offset >= p[i].size) {
            offset -= p[i].size;
            continue;
        }
        size_t take = std::min(len, p[i].size - offset);
        std::memcpy(dst, p[i].data + offset, take);
        dst += take;
        len -= take;
        offset = 0;
    }
}

int32_t Int32In(const Piece* p, size_t n, size_t offset) {
    uint8_t b[4];
    CopyOut(p, n, offset, b, 4);
    return static_cast<int32_t>(U32(b));
}

double DoubleIn(const Piece* p, size_t n, size_t offset) {
    uint8_t b[8];
    CopyOut(p, n, offset, b, 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return std::bit_cast<double>(v);
}

// Calls f(k, value) for the `count` floats stored from byte `start` of the
// stream on. Pieces end on sector bounds, so a float straddles two only in
// a stream laid out against the grain; that one is put together by hand.
template <class F>
void ForEachFloat(const Piece* p, size_t n, size_t start, size_t count, F f) {
    size_t i = 0, pieceStart = 0, pos = start, k = 0;
    while (k < count) {
        while (i < n && pieceStart + p[i].size <= pos) pieceStart += p[i++].size;
        if (i == n) return;
        size_t inPiece = (pieceStart + p[i].size - pos) / 4;
        if (inPiece == 0) {
            uint8_t b[4];
            CopyOut(p, n, pos, b, 4);
            f(k++, std::bit_cast<float>(U32(b)));
            pos += 4;
            continue;
        }
        size_t m = std::min(inPiece, count - k);
        const uint8_t* base = p[i].data + (pos - pieceStart);
        for (size_t j = 0; j < m; ++j) f(k + j, LoadFloat(base + 4 * j));
        k += m;
        pos += 4 * m;
    }
}

// Evenly spaced points: first time, step, count, then the responses. A
// count larger than the record keeps the points that are really there.
void ReadSegmentHeader(const Piece* p, size_t n, CurveRecord& c) {
    c.explicitTimes = false;
    c.count = 0;
    size_t size = TotalSize(p, n);
    if (size < 44) {
        c.incomplete = true;
        return;
    }
    c.first = DoubleIn(p, n, 8);
    c.step = DoubleIn(p, n, 16);
    int32_t points = Int32In(p, n, 40);
    size_t have = (size - 44) / 4;
    c.count = points > 0 ? std::min(static_cast<size_t>(points), have) : 0;
    if (points <= 0 || static_cast<size_t>(points) > have) c.incomplete = true;
}

// Explicit points: count, the times, then the responses. The responses'
// place depends on the count, so a count larger than the record leaves the
// curve empty rather than reading times as responses.
void ReadXYDataHeader(const Piece* p, size_t n, CurveRecord& c) {
    c.explicitTimes = true;
    c.count = 0;
    size_t size = TotalSize(p, n);
    c.incomplete = true;
    if (size < 12) return;
    int32_t points = Int32In(p, n, 8);
    if (points <= 0 || static_cast<size_t>(points) > (size - 12) / 8) return;
    c.count = static_cast<size_t>(points);
    c.incomplete = false;
}

// Widens a curve's points into its slots of the raw stage.
void DecodeCurve(const Piece* p, size_t n, const CurveRecord& c, double* times, double* responses) {
    if (c.explicitTimes) {
        ForEachFloat(p, n, 12, c.count, [&](size_t k, float v) { times[k] = static_cast<double>(v); });
        ForEachFloat(p, n, 12 + 4 * c.count, c.count,
                     [&](size_t k, float v) { responses[k] = Response(v); });
    } else {
        for (size_t k = 0; k < c.count; ++k) times[k] = c.first + static_cast<double>(k) * c.step;
        ForEachFloat(p, n, 44, c.count, [&](size_t k, float v) { responses[k] = Response(v); });
    }
}

// A stream's text as a C string: up to the first zero byte.
std::string Text(const std::vector<uint8_t>& b, bool dropLast) {
    size_t n = b.size();
    if (dropLast && n > 0) --n;
    std::string s(b.begin(), b.begin() + static_cast<long>(n));
    size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) {
                                            return static_cast<unsigned char>(Lower(x)) <
                                                   static_cast<unsigned char>(Lower(y));
                                        });
}

// The value of `name` in name=value lines; nothing when the name is absent.
std::optional<std::string> Value(const std::string& text, const std::string& name) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos && EqualNoCase(line.substr(0, eq), name))
            return line.substr(eq + 1);
        pos = end + 1;
    }
    return std::nullopt;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal integer with optional leading white space and sign, as a
// scanf "%d" reads it (saturated instead of overflowing).
bool ScanInt(const std::string& s, size_t& pos, long long& out) {
    size_t p = pos;
    while (p < s.size() && IsSpace(s[p])) ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
    size_t digits = p;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        if (v < 1000000000000LL) v = v * 10 + (s[p] - '0');
        ++p;
    }
    if (p == digits) return false;
    out = neg ? -v : v;
    pos = p;
    return true;
}

// Event lines "F<n>;<id>;<c><value>": the value of the first event with
// the wanted id, 0 without one.
void ReadEventLog(const std::vector<uint8_t>& bytes, double& temperature, double& flowRate) {
    temperature = 0;
    flowRate = 0;
    bool haveTemperature = false, haveFlow = false;
    std::string text = bytes.size() > 2 ? std::string(bytes.begin() + 2, bytes.end()) : "";
    size_t pos = 0;
    while (pos < text.size() && !(haveTemperature && haveFlow)) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t p = 1;
        long long n = 0, id = 0;
        if (line.empty() || line[0] != 'F' || !ScanInt(line, p, n) || p >= line.size() ||
            line[p] != ';')
            continue;
        ++p;
        if (!ScanInt(line, p, id) || p >= line.size() || line[p] != ';') continue;
        ++p;
        if (p >= line.size()) continue;  // the single character before the value
        ++p;
        while (p < line.size() && IsSpace(line[p])) ++p;
        size_t stop = p;
        while (stop < line.size() && !IsSpace(line[stop])) ++stop;
        if (stop == p) continue;
        std::string token = line.substr(p, stop - p);
        if (id == 13 && !haveTemperature) {
            temperature = ParseNumber(token, 0);
            haveTemperature = true;
        } else if (id == 28 && !haveFlow) {
            flowRate = ParseNumber(token, 0);
            haveFlow = true;
        }
    }
}

// "Fc=" followed by the flow-cell digit; 1 when the label does not say.
int FlowCellOf(CompoundFile& cf, int curve) {
    std::string text = Text(cf.ReadStreamIn(curve, "Labels"), true);
    size_t at = text.find("Fc=");
    if (at == std::string::npos || at + 3 >= text.size()) return 1;
    char d = text[at + 3];
    // Anything but a flow-cell digit would index past the per-cell tables.
    return d >= '0' && d <= '4' ? d - '0' : 1;
}

// "Cycle", one separator, then the cycle number.
std::optional<int> CycleOf(CompoundFile& cf, int curve) {
    std::string text = Text(cf.ReadStreamIn(curve, "_History"), true);
    size_t at = text.find("Cycle");
    if (at == std::string::npos || at + 6 > text.size()) return std::nullopt;
    size_t p = at + 6;
    long long v = 0;
    if (!ScanInt(text, p, v)) return std::nullopt;
    return static_cast<int>(std::clamp<long long>(v, -1000000000LL, 1000000000LL));
}

// Orders entries by the number that follows the 7 characters of their
// name's prefix, numbers padded to 5 digits so that 9 < 10 < 100.
void SortByNumber(std::vector<CompoundFile::Entry>& list) {
    for (auto& e : list) {
        std::string tail = e.name.size() > 7 ? e.name.substr(7) : std::string();
        if (tail.size() < 5) tail.insert(0, 5 - tail.size(), '0');
        e.name = tail;
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return LessNoCase(a.name, b.name); });
}

void SortByName(std::vector<CompoundFile::Entry>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return LessNoCase(a.name, b.name); });
}

// The bar goes to kFoundAt while the curves are looked up and on to 10 while
// their points are decoded, which is where the time goes.
constexpr int kFoundAt = 2;

class Progress {
  public:
    explicit Progress(ProgressSink* sink) : sink_(sink) {}
    // `done` of `total` steps of the stretch of the bar from `from` to `to`.
    void Done(size_t done, size_t total, int from, int to) {
        if (!sink_ || total == 0) return;
        int pos = from + static_cast<int>(std::min(done, total) * static_cast<size_t>(to - from) / total);
        if (pos <= last_) return;
        last_ = pos;
        sink_->SetProgress(pos);
        sink_->ProcessMessages();
    }

  private:
    ProgressSink* sink_;
    int last_ = 0;
};

// Replaces the raw stage with the curves found, decoding each record
// straight into its place. The image the pieces point into is still open.
bool StoreCurves(RunData& data, const std::vector<CurveRecord>& curves,
                 const std::vector<Piece>& pieces, size_t capacity, Progress& progress) {
    data.ReleaseStages(0);
    if (!data.AllocateStage(0, static_cast<int>(curves.size()), static_cast<int>(capacity)))
        return false;
    CurveSet& set = *data.Stage(0);
    auto store = [&](size_t i) {
        int c = static_cast<int>(i);
        const CurveRecord& rc = curves[i];
        // The stage is zero-filled: hide codes of 0 need no writing.
        DecodeCurve(pieces.data() + rc.pieceBegin, rc.pieceEnd - rc.pieceBegin, rc,
                    set.Times(c), set.Responses(c));
        set.Points(c) = static_cast<int>(rc.count);
        data.raw.flowCell[i] = rc.flowCell;
        data.raw.injection[i] = rc.injection;
    };
    // A large run: the second half of the curves on a thread of its own
    // (each curve is decoded into its own place; most of the time goes on
    // the fresh memory they fill). The progress is shown from this thread.
    size_t half = curves.size();
    if (curves.size() >= 2 && capacity * curves.size() >= (size_t(1) << 20) &&
        std::thread::hardware_concurrency() >= 2)
        half = curves.size() / 2;
    std::thread second;
    if (half < curves.size()) {
        try {
            second = std::thread([&] {
                for (size_t i = half; i < curves.size(); ++i)
                    store(i);
            });
        } catch (const std::system_error&) {
            half = curves.size();
        }
    }
    for (size_t i = 0; i < half; ++i) {
        store(i);
        progress.Done(i + 1, half, kFoundAt, 10);
    }
    if (second.joinable()) second.join();
    progress.Done(curves.size(), curves.size(), kFoundAt, 10);
    return true;
}

constexpr size_t kMaxCurves = 0x7FFFFFFF;

// Counts the curves read and those of them that are incomplete.
void CountIncomplete(const std::vector<CurveRecord>& curves, int& incomplete, int& total) {
    total = static_cast<int>(std::min<size_t>(curves.size(), kMaxCurves));
    incomplete = static_cast<int>(
        std::count_if(curves.begin(), curves.end(), [](const CurveRecord& c) { return c.incomplete; }));
}

bool ReadByCycles(RunData& data, CompoundFile& cf, std::vector<CompoundFile::Entry> cycles,
                  const RunFileRequest& request, RunFileContents& contents, int& incomplete,
                  int& total) {
    MessageSink* msg = request.messages;
    bool spot = false;
    auto env = cf.ReadStream("Environment");
    if (!env.empty()) {
        auto unit = Value(Text(env, false), "ProcessingUnit");
        spot = unit && unit->find("S51") != std::string::npos;
    }
    spot = spot || request.spotMode;
    double temperature = 0, flowRate = 0;
    auto log = cf.ReadStream("EventLog");
    bool haveLog = !log.empty();
    if (haveLog) ReadEventLog(log, temperature, flowRate);

    SortByNumber(cycles);
    std::vector<RunFileSample> samples;
    std::vector<CurveRecord> curves;
    std::vector<Piece> pieces;
    size_t capacity = 0;
    bool warnedSegments = false;
    int sample = 0;
    Progress progress(request.progress);
    for (size_t k = 0; k < cycles.size(); ++k) {
        std::vector<CompoundFile::Entry> inCycle;
        cf.ListEntriesIn(cycles[k].entry, "_Curve", inCycle);
        SortByName(inCycle);
        bool sampleOpen = false;
        for (const auto& curve : inCycle) {
            std::vector<CompoundFile::Entry> segments;
            cf.ListEntriesIn(curve.entry, "Segment", segments);
            if (segments.size() > 1) {
                if (!warnedSegments) ShowMessage(msg, "Multiple segments not read", "OLE Error");
                warnedSegments = true;
                continue;
            }
            if (segments.empty()) continue;
            CurveRecord rc;
            if (!spot) {
                rc.flowCell = FlowCellOf(cf, curve.entry);
                rc.injection = static_cast<int>(std::min<size_t>(k + 1, kMaxCurves));
            } else {
                std::string keywords = Text(cf.ReadStreamIn(curve.entry, "_Keywords"), false);
                if (keywords.empty()) continue;
                std::string spotName = Value(keywords, "Spot").value_or("");
                if (spotName != "1" && spotName != "2" && spotName != "r") continue;
                if (Value(keywords, "SampleType").value_or("") != "Sample") continue;
                if (!sampleOpen) {
                    sampleOpen = true;
                    ++sample;
                    // Grid cells are written one line each, tab-separated.
                    samples.push_back({sample, OneLineName(Value(keywords, "Name").value_or("")),
                                       OneLineName(Value(keywords, "Conc").value_or("")),
                                       OneLineName(Value(keywords, "Mw").value_or(""))});
                }
                rc.flowCell = spotName == "1" ? 1 : spotName == "2" ? 2 : 3;
                rc.injection = sample;
            }
            // The only "Segment" below the curve is the one a search by
            // name would read.
            rc.pieceBegin = pieces.size();
            bool whole = false;
            if (cf.StreamPrefix(segments.front().entry, pieces, whole))
                ReadSegmentHeader(pieces.data() + rc.pieceBegin, pieces.size() - rc.pieceBegin, rc);
            if (!whole) rc.incomplete = true;
            rc.pieceEnd = pieces.size();
            capacity = std::max(capacity, rc.count);
            curves.push_back(rc);
        }
        progress.Done(k + 1, cycles.size(), 0, kFoundAt);
    }
    if (curves.empty() || capacity == 0) {
        ShowMessage(msg, "No data found in blr file", "OLE Error");
        return false;
    }
    if (!StoreCurves(data, curves, pieces, capacity, progress)) return false;
    CountIncomplete(curves, incomplete, total);
    data.temperature = temperature;
    data.flowRate = flowRate;
    contents.spotMode = spot;
    contents.samples = std::move(samples);
    return true;
}

bool ReadOlderFile(RunData& data, CompoundFile& cf, std::vector<CompoundFile::Entry> list,
                   const RunFileRequest& request, int& incomplete, int& total) {
    MessageSink* msg = request.messages;
    SortByNumber(list);
    std::vector<CurveRecord> curves(list.size());
    std::vector<Piece> pieces;
    size_t capacity = 0;
    bool found = false;
    Progress progress(request.progress);
    for (size_t i = 0; i < list.size(); ++i) {
        CurveRecord& rc = curves[i];
        rc.pieceBegin = pieces.size();
        int brokenXY = -1, brokenSegment = -1;
        if (cf.FindStreamIn(list[i].entry, "XYData", pieces, brokenXY) >= 0) {
            ReadXYDataHeader(pieces.data() + rc.pieceBegin, pieces.size() - rc.pieceBegin, rc);
            found = true;
        } else if (cf.FindStreamIn(list[i].entry, "Segment", pieces, brokenSegment) >= 0) {
            ReadSegmentHeader(pieces.data() + rc.pieceBegin, pieces.size() - rc.pieceBegin, rc);
            found = true;
        } else if (brokenXY >= 0 || brokenSegment >= 0) {
            // Only a damaged record: what of it lies in the file.
            bool whole = false;
            const bool xy = brokenXY >= 0;
            if (cf.StreamPrefix(xy ? brokenXY : brokenSegment, pieces, whole)) {
                const Piece* p = pieces.data() + rc.pieceBegin;
                const size_t n = pieces.size() - rc.pieceBegin;
                xy ? ReadXYDataHeader(p, n, rc) : ReadSegmentHeader(p, n, rc);
                found = true;
            }
            rc.incomplete = true;
        }
        rc.pieceEnd = pieces.size();
        capacity = std::max(capacity, rc.count);
        rc.flowCell = FlowCellOf(cf, list[i].entry);
        rc.cycle = CycleOf(cf, list[i].entry)
                       .value_or(static_cast<int>(std::min<size_t>(i + 1, kMaxCurves)));
        progress.Done(i + 1, list.size(), 0, kFoundAt);
    }
    if (!found || capacity == 0) {
        ShowMessage(msg, "No data found in file", "OLE Error");
        return false;
    }

    // Curves of one cycle on different flow cells share an injection; a
    // flow cell met twice in one cycle starts the next injection.
    std::vector<size_t> order(curves.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return curves[a].cycle < curves[b].cycle; });
    int counter = 1;
    std::vector<int> seen;
    for (size_t k = 0; k < order.size(); ++k) {
        CurveRecord& rc = curves[order[k]];
        bool repeated = std::find(seen.begin(), seen.end(), rc.flowCell) != seen.end();
        if (k > 0 && (rc.cycle != curves[order[k - 1]].cycle || repeated)) {
            ++counter;
            seen.clear();
        }
        seen.push_back(rc.flowCell);
        rc.injection = counter;
    }
    if (!StoreCurves(data, curves, pieces, capacity, progress)) return false;
    CountIncomplete(curves, incomplete, total);
    return true;
}

} // namespace

namespace {

bool Import(RunData& data, CompoundFile& cf, const RunFileRequest& request,
            RunFileContents& contents) {
    MessageSink* msg = request.messages;
    std::vector<CompoundFile::Entry> curves, cycles;
    cf.ListEntries("_Curve", curves);
    if (curves.empty()) {
        ShowMessage(msg, "Could not find data in file", "File Load Error");
        return false;
    }
    cf.ListEntries("_Cycle", cycles);
    contents = RunFileContents{};
    contents.spotMode = request.spotMode;
    int incomplete = 0, total = 0;
    const bool ok = cycles.empty()
                        ? ReadOlderFile(data, cf, std::move(curves), request, incomplete, total)
                        : ReadByCycles(data, cf, std::move(cycles), request, contents, incomplete, total);
    // The curves that did load stay: the user sees how much is missing.
    if (ok && incomplete > 0) ShowReadWarning(msg, DamagedCurvesMessage(incomplete, total));
    return ok;
}

} // namespace

bool ReadRunFile(RunData& data, const std::string& path, const RunFileRequest& request,
                 RunFileContents& contents) {
    // A file that cannot be read is an empty document: nothing in it is found.
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) bytes.clear();
    return ReadRunFileImage(data, bytes, request, contents);
}

bool ReadRunFileImage(RunData& data, std::string_view image, const RunFileRequest& request,
                      RunFileContents& contents) {
    CompoundFile cf;
    cf.messages = request.messages;
    cf.OpenView(image.data(), image.size());
    return Import(data, cf, request, contents);
}

} // namespace corvella
