#include "RunFileImport.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "data/CompoundFile.h"
#include "data/Messages.h"
#include "data/Numbers.h"
#include "workspace/Workspace.h"

namespace corvella {

namespace {

// One curve as read from the file, before the raw stage is allocated.
struct ReadCurve {
    std::vector<double> times, responses;
    int flowCell = 1;
    int injection = 0;
    int cycle = 0;  // older files: for numbering the injections
};

// The instrument writes values above 1e10 where it has no reading.
double Response(float value) { return value > 1e10f ? 0.0 : static_cast<double>(value); }

uint32_t U32At(const std::vector<uint8_t>& b, size_t off) {
    return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}
float FloatAt(const std::vector<uint8_t>& b, size_t off) { return std::bit_cast<float>(U32At(b, off)); }
int32_t Int32At(const std::vector<uint8_t>& b, size_t off) { return static_cast<int32_t>(U32At(b, off)); }

double DoubleAt(const std::vector<uint8_t>& b, size_t off) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[off + static_cast<size_t>(i)];
    return std::bit_cast<double>(v);
}

// Evenly spaced points: first time, step, count, then the responses. A
// count larger than the record keeps the points that are really there.
void DecodeSegment(const std::vector<uint8_t>& b, ReadCurve& c) {
    c.times.clear();
    c.responses.clear();
    if (b.size() < 44) return;
    double first = DoubleAt(b, 8), step = DoubleAt(b, 16);
    int32_t n = Int32At(b, 40);
    size_t have = (b.size() - 44) / 4;
    size_t count = n > 0 ? std::min(static_cast<size_t>(n), have) : 0;
    c.times.resize(count);
    c.responses.resize(count);
    for (size_t k = 0; k < count; ++k) {
        c.times[k] = first + static_cast<double>(k) * step;
        c.responses[k] = Response(FloatAt(b, 44 + 4 * k));
    }
}

// Explicit points: count, the times, then the responses. The responses'
// place depends on the count, so a count larger than the record leaves the
// curve empty rather than reading times as responses.
void DecodeXYData(const std::vector<uint8_t>& b, ReadCurve& c) {
    c.times.clear();
    c.responses.clear();
    if (b.size() < 12) return;
    int32_t n = Int32At(b, 8);
    if (n <= 0 || static_cast<size_t>(n) > (b.size() - 12) / 8) return;
    size_t count = static_cast<size_t>(n);
    c.times.resize(count);
    c.responses.resize(count);
    for (size_t k = 0; k < count; ++k) {
        c.times[k] = static_cast<double>(FloatAt(b, 12 + 4 * k));
        c.responses[k] = Response(FloatAt(b, 12 + 4 * count + 4 * k));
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

// The grids that keyword samples fill, edited on copies so that a failed
// import leaves the user's method as it was.
struct SampleTables {
    StringGrid scheme, mw, compound;
    std::string numCompoundBox;
    int compoundUpDown = 1;

    explicit SampleTables(const Settings& s)
        : scheme(s.SchemeGrid), mw(s.MWGrid), compound(s.CompoundGrid),
          numCompoundBox(s.NumCompoundBox), compoundUpDown(s.CompoundUpDown) {}

    void CommitTo(Settings& s) {
        s.SchemeGrid = std::move(scheme);
        s.MWGrid = std::move(mw);
        s.CompoundGrid = std::move(compound);
        s.NumCompoundBox = numCompoundBox;
        s.CompoundUpDown = compoundUpDown;
    }

    void Enter(int sample, const std::string& name, const std::string& conc,
               const std::string& weight) {
        int rows = scheme.RowCount() - 1;
        if (rows < 1 || sample < 1) return;  // no scheme laid out to write into
        int row = (sample - 1) % rows + 1;
        int col = (sample - 1) / rows + 1;
        if (col >= scheme.ColCount()) {
            scheme.SetColCount(col + 1);
            mw.SetColCount(col + 1);
        }
        if (name == "0" || name == "d") {
            scheme.SetCell(col, row, name);
            return;
        }
        int analyte = -1;
        for (int r = 1; r < compound.RowCount(); ++r)
            if (compound.Cell(1, r) == name) {
                analyte = r;
                break;
            }
        if (analyte < 0) {
            if (compound.ColCount() < 4) compound.SetColCount(4);
            if (compound.Cell(1, 1) == "Analyte 1") {
                analyte = 1;
                compound.SetCell(1, 1, name);
                compound.SetCell(2, 1, weight);
            } else {
                analyte = std::max(compound.RowCount(), 1);
                compound.SetRowCount(analyte + 1);
                compound.SetCell(0, analyte, std::to_string(analyte));
                compound.SetCell(1, analyte, name);
                compound.SetCell(2, analyte, weight);
                compound.SetCell(3, analyte, "1");
                numCompoundBox = std::to_string(analyte);
                compoundUpDown = analyte;
            }
        }
        if (mw.RowCount() <= row) mw.SetRowCount(row + 1);
        mw.SetCell(col, row, std::to_string(analyte));
        scheme.SetCell(col, row, conc);
    }
};

class Progress {
  public:
    Progress(ProgressSink* sink, size_t total) : sink_(sink), total_(total) {}
    void Done(size_t done) {
        if (!sink_ || total_ == 0) return;
        int pos = static_cast<int>(std::min<size_t>(done, total_) * 10 / total_);
        if (pos == last_) return;
        last_ = pos;
        sink_->SetProgress(pos);
        sink_->ProcessMessages();
    }

  private:
    ProgressSink* sink_;
    size_t total_;
    int last_ = 0;
};

// Replaces the raw stage with the curves read.
bool StoreCurves(RunData& data, const std::vector<ReadCurve>& curves, size_t capacity) {
    data.ReleaseStages(0);
    if (!data.AllocateStage(0, static_cast<int>(curves.size()), static_cast<int>(capacity)))
        return false;
    CurveSet& set = *data.Stage(0);
    for (size_t i = 0; i < curves.size(); ++i) {
        int c = static_cast<int>(i);
        const ReadCurve& rc = curves[i];
        for (size_t k = 0; k < rc.times.size(); ++k) set.Append(c, rc.times[k], rc.responses[k]);
        data.raw.flowCell[i] = rc.flowCell;
        data.raw.injection[i] = rc.injection;
    }
    return true;
}

constexpr size_t kMaxCurves = 0x7FFFFFFF;

bool ReadByCycles(Workspace& ws, CompoundFile& cf, std::vector<CompoundFile::Entry> cycles,
                  MessageSink* msg) {
    bool spot = false;
    auto env = cf.ReadStream("Environment");
    if (!env.empty()) {
        auto unit = Value(Text(env, false), "ProcessingUnit");
        spot = unit && unit->find("S51") != std::string::npos;
    }
    spot = spot || ws.spotMode;
    double temperature = 0, flowRate = 0;
    auto log = cf.ReadStream("EventLog");
    bool haveLog = !log.empty();
    if (haveLog) ReadEventLog(log, temperature, flowRate);

    SortByNumber(cycles);
    const bool fillScheme = spot && ws.loadOptions.clearMethod;
    SampleTables tables(ws.settings);
    std::vector<ReadCurve> curves;
    size_t capacity = 0;
    bool warnedSegments = false;
    int sample = 0;
    Progress progress(ws.progress, cycles.size());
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
            ReadCurve rc;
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
                    if (fillScheme)
                        tables.Enter(sample, Value(keywords, "Name").value_or(""),
                                     Value(keywords, "Conc").value_or(""),
                                     Value(keywords, "Mw").value_or(""));
                }
                rc.flowCell = spotName == "1" ? 1 : spotName == "2" ? 2 : 3;
                rc.injection = sample;
            }
            DecodeSegment(cf.ReadStreamIn(curve.entry, "Segment"), rc);
            capacity = std::max(capacity, rc.times.size());
            curves.push_back(std::move(rc));
        }
        progress.Done(k + 1);
    }
    if (curves.empty() || capacity == 0) {
        ShowMessage(msg, "No data found in blr file", "OLE Error");
        return false;
    }
    if (!StoreCurves(ws.data, curves, capacity)) return false;
    ws.spotMode = spot;
    ws.data.temperature = temperature;
    ws.data.flowRate = flowRate;
    if (fillScheme) tables.CommitTo(ws.settings);
    return true;
}

bool ReadOlderFile(Workspace& ws, CompoundFile& cf, std::vector<CompoundFile::Entry> list,
                   MessageSink* msg) {
    SortByNumber(list);
    std::vector<ReadCurve> curves(list.size());
    size_t capacity = 0;
    bool found = false;
    Progress progress(ws.progress, list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        ReadCurve& rc = curves[i];
        auto xy = cf.ReadStreamIn(list[i].entry, "XYData");
        if (!xy.empty()) {
            DecodeXYData(xy, rc);
            found = true;
        } else {
            auto seg = cf.ReadStreamIn(list[i].entry, "Segment");
            if (!seg.empty()) {
                DecodeSegment(seg, rc);
                found = true;
            }
        }
        capacity = std::max(capacity, rc.times.size());
        rc.flowCell = FlowCellOf(cf, list[i].entry);
        rc.cycle = CycleOf(cf, list[i].entry)
                       .value_or(static_cast<int>(std::min<size_t>(i + 1, kMaxCurves)));
        progress.Done(i + 1);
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
        ReadCurve& rc = curves[order[k]];
        bool repeated = std::find(seen.begin(), seen.end(), rc.flowCell) != seen.end();
        if (k > 0 && (rc.cycle != curves[order[k - 1]].cycle || repeated)) {
            ++counter;
            seen.clear();
        }
        seen.push_back(rc.flowCell);
        rc.injection = counter;
    }
    return StoreCurves(ws.data, curves, capacity);
}

} // namespace

bool ImportRunFile(Workspace& ws, const std::string& path, bool showMessages) {
    MessageSink* msg = showMessages ? ws.messages : nullptr;
    CompoundFile cf;
    cf.messages = msg;
    cf.Open(path);
    std::vector<CompoundFile::Entry> curves, cycles;
    cf.ListEntries("_Curve", curves);
    if (curves.empty()) {
        ShowMessage(msg, "Could not find data in file", "File Load Error");
        return false;
    }
    cf.ListEntries("_Cycle", cycles);
    bool ok = cycles.empty() ? ReadOlderFile(ws, cf, std::move(curves), msg)
                             : ReadByCycles(ws, cf, std::move(cycles), msg);
    if (ok) ws.lastLoadWasRunFile = true;
    return ok;
}

} // namespace corvella
