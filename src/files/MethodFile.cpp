#include "files/MethodFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <streambuf>

#include "data/FileBytes.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "data/RecentLists.h"
#include "data/TextDecoding.h"
#include "data/TextReaders.h"
#include "files/LoadFile.h"
#include "files/MethodLines.h"
#include "files/PairTableWriter.h"
#include "files/SafeWrite.h"
#include "fit/Affinity.h"
#include "fit/KineticModel.h"
#include "fit/KineticQuality.h"
#include "pipeline/FitStage.h"
#include "pipeline/Results.h"
#include "pipeline/SingleCycle.h"

namespace corvella {

namespace {

// Sizes a file may ask for; beyond them a count is a damaged value, not a
// request to allocate.
constexpr int kMaxSchemeRows = 20;
constexpr int kMaxGridColumns = 10000;
constexpr int kMaxAnalytes = 9999;
constexpr int kMaxListedIndexes = 1000000;

std::string Printf(const char* fmt, int v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

bool ContainsVoid(const std::string& text) { return text.find("---") != std::string::npos; }

// Either the box text or the edge of the raw time range.
// An empty window box stands for the data's whole time range: its edge is
// written rounded outward, so that the window read back holds every point
// the empty box held (rounded to the nearest, a last time of 14322.27
// became 14322.00 and the reopened window lost the points after it).
std::string WindowText(const Workspace& ws, const std::string& box, bool start) {
    if (!box.empty()) return box;
    auto [t0, t1] = ws.data.TimeRange(kRawStage);
    return FixedTwoDecimalsOutward(start ? t0 : t1, start);
}

void WriteSchemeGrid(std::ostream& out, const StringGrid& g, bool leadingSpace) {
    for (int r = 1; r < g.RowCount(); ++r) {
        for (int c = 1; c < g.ColCount(); ++c) {
            const std::string& text = g.Cell(c, r);
            if (ContainsVoid(text))
                out << '-';
            else
                out << (leadingSpace ? " " : "") << text;
            out << (c + 1 < g.ColCount() ? '\t' : '\n');
        }
    }
}

void WriteSolventSection(std::ostream& out, const Workspace& ws) {
    const Settings& s = ws.settings;
    const RunData& d = ws.data;
    const bool fileMode = s.DMSOGroup == static_cast<int>(SolventMode::File);
    out << "DMSO: " << s.StartDMSOBox << '\t' << s.StopDMSOBox << '\t'
        << (s.dmsoDegree == 1 ? "linear" : "poly2") << '\n';
    if (fileMode) out << "Source: " << s.DMSOFileBox << '\n';
    out << "Standards: ";
    for (size_t l = 0; l < d.standards.size(); ++l)
        out << d.standards[l].size() << (l + 1 < d.standards.size() ? '\t' : '\n');
    const CurveSet* raw = d.Stage(kRawStage);
    std::vector<int> rejected;
    for (const auto& list : d.standards) {
        if (list.empty()) continue;
        for (size_t i = 0; i < list.size(); ++i) {
            const StandardRecord& rec = list[i];
            bool hiddenBit = raw && rec.curve >= 0 && rec.curve < raw->Count() &&
                             (raw->Flags(rec.curve) & flag::HiddenStandard);
            out << FormatPicture(rec.response, "0.0000");
            if (rec.curve == -2 || hiddenBit) out << '*';
            if (hiddenBit) rejected.push_back(rec.curve);
            out << (i + 1 < list.size() ? '\t' : '\n');
        }
    }
    if (!fileMode && !rejected.empty()) {
        out << "Rejected:\n";
        for (size_t i = 0; i < rejected.size(); ++i)
            out << rejected[i] << (i + 1 < rejected.size() ? '\t' : '\n');
    }
    out << '\n';
}

void WriteAnalytes(std::ostream& out, const Workspace& ws) {
    const Settings& s = ws.settings;
    const StringGrid& g = s.CompoundGrid;
    int mode = 0;
    if (s.AnalyteColorButton == 1)
        mode = 16;
    else if (s.AnalyteColorButton == 2)
        mode = 32;
    else if (s.LigandColorButton == 1)
        mode = 48;
    out << "Analytes: " << g.RowCount() - 1 << '\n';
    for (int i = 1; i < g.RowCount(); ++i) {
        int colour = CellInteger(g.Cell(3, i), 1);
        out << i << ' ' << FormatPicture(ParseNumber(g.Cell(2, i), 0), "0.0##") << ' '
            << g.Cell(1, i) << '\t' << (colour | mode) << '\n';
    }
    WriteSchemeGrid(out, s.MWGrid, false);
    out << '\n';
}

// Flow cell and injection of a stage record through its raw source curve.
bool OriginOf(const RunData& d, const CurveSet& set, int n, int& fc, int& inj) {
    int src = set.Source(n);
    if (src < 0 || static_cast<size_t>(src) >= d.raw.flowCell.size() ||
        static_cast<size_t>(src) >= d.raw.injection.size())
        return false;
    fc = d.raw.flowCell[static_cast<size_t>(src)];
    inj = d.raw.injection[static_cast<size_t>(src)];
    return true;
}

void WritePointTable(std::ostream& out, const Workspace& ws) {
    const RunData& d = ws.data;
    const CurveSet* bound = d.Stage(StageBound);
    if (!bound || bound->Count() < 1) return;
    out << "Point\tInj\tFc\tName\tConc\tResponse\tExclude\n";
    for (int n = 0; n < bound->Count(); ++n) {
        int fc = 0, inj = 0;
        OriginOf(d, *bound, n, fc, inj);
        int analyte = ws.AnalyteOf(inj);
        double mean = bound->Capacity() > 0 ? bound->Responses(n)[0] : 0.0; // slot 0: the mean
        out << n + 1 << '\t' << inj << '\t' << fc << '\t'
            << ws.settings.CompoundGrid.Cell(1, analyte) << '\t'
            << FormatPicture(ws.ConcentrationOf(inj), "0.000e-0") << '\t'
            << FormatPicture(mean, "0.000");
        // An excluded point is marked whether or not its flow cell is
        // fitted: the exclusion is the user's and shows on the result plots
        // and in the binding export too.
        if (bound->Flags(n) & flag::HiddenBound) out << "\tX";
        out << '\n';
    }
    out << '\n';
}

void WriteHiddenInjections(std::ostream& out, const CurveSet& raw) {
    std::vector<int> hidden;
    for (int c = 0; c < raw.Count(); ++c)
        if (raw.Flags(c) & flag::HiddenInjection) hidden.push_back(c);
    if (hidden.empty()) return;
    out << "Hide: " << hidden.size() << '\n';
    for (size_t i = 0; i < hidden.size(); ++i) out << (i ? " " : "") << hidden[i];
    out << "\n\n";
}

// A fit's time as the method writes it: with three decimals, or with as
// many as it takes to read back the time the fit used (a box typed to a
// tenth of a millisecond comes back as typed, not rounded).
std::string FitTimeText(double t) {
    std::string text = FormatPicture(t, "0.000");
    if (!std::isfinite(t) || ParseNumber(text, 0) == t) return text;
    char buffer[512];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, t, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : text;
}

void WriteFitBlock(std::ostream& out, const Workspace& ws, int f) {
    const Settings& s = ws.settings;
    const RunData& d = ws.data;
    const auto& cell = s.flowCellFit[static_cast<size_t>(f)];
    // " local": analytes may have an Rmax of their own even where none has
    // one yet (a reader that does not know the word passes over it).
    out << "Fit" << f << ": Rmax " << FormatPicture(cell.rmax, "0.000") << (cell.rmaxFitted ? " (F)" : "")
        << (cell.allowLocal ? " local" : "") << "\n\n";
    const CurveSet* fit = d.Stage(StageFit);
    for (int a = 1; a < s.CompoundGrid.RowCount(); ++a) {
        out << s.CompoundGrid.Cell(1, a) << '\n';
        out << "Points ";
        int first = -1;
        bool anyPoint = false;
        for (int n = 0; fit && n < fit->Count(); ++n) {
            int fc = 0, inj = 0;
            if (!OriginOf(d, *fit, n, fc, inj) || fc != f || ws.AnalyteOf(inj) != a) continue;
            if (fit->Flags(n) & flag::HiddenBound) continue;
            out << (anyPoint ? "\t" : "") << n + 1;
            anyPoint = true;
            if (first < 0) first = n;
        }
        out << '\n';
        if (first < 0) {
            out << "\n\n\n";
            continue;
        }
        const AnalyteAffinity r = AffinityOfRecord(ws, f, first);
        const int options = r.curveOptions;
        // The % bound is the affinity table's: from the KD as shown, so a KD
        // above the display cap gives the % bound at the cap, with no error,
        // as the table's "< " entry does.
        auto site = [&](int n, const AffinitySite& v, bool local, bool fitted) {
            out << "KD" << n << ' ' << FormatPicture(v.kd, "0.000e-0") << " Rmax" << n << ' '
                << FormatPicture(v.rmax, "0.000") << " (" << (local ? 'L' : 'G') << (fitted ? "F" : "") << ')';
            if (cell.percentBound) out << " %Bound " << FormatPicture(v.percentBound, "0.00");
            out << "\nError " << FormatPicture(v.kdError, "0.000e-0") << ' ' << FormatPicture(v.rmaxError, "0.000");
            if (cell.percentBound) out << ' ' << FormatPicture(v.percentBoundError, "0.00");
            out << '\n';
        };
        site(1, r.site1, options & fitopt::LocalRmax1, options & fitopt::FitRmax1);
        if (options & fitopt::TwoSites) site(2, r.site2, options & fitopt::LocalRmax2, options & fitopt::FitRmax2);
        out << '\n';
    }
}

// Passes text on to another stream buffer with every "\n" written as
// "\r\n", so that the file's line ends need no second copy of the text.
class CrLfBuf : public std::streambuf {
  public:
    explicit CrLfBuf(std::streambuf* out) : out_(out) {}

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        if (ch == '\n' && traits_type::eq_int_type(out_->sputc('\r'), traits_type::eof()))
            return traits_type::eof();
        return out_->sputc(traits_type::to_char_type(ch));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const void* lf = std::memchr(s + done, '\n', static_cast<size_t>(n - done));
            const std::streamsize run =
                lf ? static_cast<const char*>(lf) - (s + done) : n - done;
            if (out_->sputn(s + done, run) != run) return done;
            done += run;
            if (!lf) break;
            if (out_->sputn("\r\n", 2) != 2) return done;
            ++done;
        }
        return done;
    }
    int sync() override { return out_->pubsync(); }

  private:
    std::streambuf* out_;
};

} // namespace

std::string FixedTwoDecimals(double value) {
    if (!std::isfinite(value)) return FormatPicture(value, "0.00");
    char buf[64];
    if (std::fabs(value) >= 99999.5) {
        std::snprintf(buf, sizeof buf, "%.4E", value);
        return buf;
    }
    // Five significant digits first, then the two decimals.
    std::snprintf(buf, sizeof buf, "%.4e", value);
    double rounded = std::strtod(buf, nullptr);
    std::snprintf(buf, sizeof buf, "%.2f", rounded);
    if (std::strcmp(buf, "-0.00") == 0) return "0.00";
    return buf;
}

std::string FixedTwoDecimalsOutward(double value, bool down) {
    std::string text = FixedTwoDecimals(value);
    if (!std::isfinite(value)) return text;
    // The last digit kept: the fifth significant one, at most two decimals.
    const double digit =
        std::max(std::pow(10.0, std::floor(std::log10(std::max(std::fabs(value), 1e-300))) - 4),
                 0.01);
    double v = value;
    for (int step = 0; step < 4; ++step) {
        const double back = std::strtod(text.c_str(), nullptr);
        if (down ? back <= value : back >= value) break;
        v += down ? -digit : digit;
        text = FixedTwoDecimals(v);
    }
    return text;
}

MethodStamp CurrentMethodStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char t[32], d[32];
    std::strftime(t, sizeof t, "%H:%M:%S", &tm);
    std::strftime(d, sizeof d, "%d/%m/%Y", &tm);
    return {t, d, DateStamp()};
}

void WriteMethod(std::ostream& out, const Workspace& ws, bool saveData, const MethodStamp& stamp) {
    const Settings& s = ws.settings;
    const RunData& d = ws.data;
    const CurveSet* raw = d.Stage(kRawStage);
    const bool dataLoaded = ws.loaded && raw;

    out << "Corvella 1.10 Method File\n";
    out << stamp.time << "  " << stamp.date << "\n\n";
    if (dataLoaded) out << (saveData ? "Source: " : "Data file: ") << ws.dataFileName << '\n';
    if (ws.spotMode) out << "\nInstrument: S51\n";
    if (!s.InjEndBox.empty()) out << "\nInj end: " << s.InjEndBox << '\n';
    if (!s.StockConcBox.empty()) out << "Stock conc: " << s.StockConcBox << '\n';
    if (!s.DilutionBox.empty()) out << "Dilution: " << s.DilutionBox << "\n\n";
    if (d.temperature != 20) out << "\nTemperature: " << FormatPicture(d.temperature, "0.00") << '\n';
    if (d.flowRate > 0) out << "\nFlowRate: " << FormatPicture(d.flowRate, "0.00") << '\n';

    out << "Rows: " << s.RowUpDown << '\n';
    out << "Cols: " << s.SchemeGrid.ColCount() - 1 << '\n';
    out << "Grid:\n";
    WriteSchemeGrid(out, s.SchemeGrid, true);
    out << '\n';

    if (s.ZeroCheck)
        out << "Zero: " << WindowText(ws, s.StartZeroBox, true) << '\t'
            << WindowText(ws, s.StopZeroBox, false) << "\n\n";
    // The Crop stage reads an empty box as 0, not as the run's time range
    // as the other windows do: the method keeps what the stage used.
    auto cropText = [](const std::string& box) { return box.empty() ? FixedTwoDecimals(0) : box; };
    if (s.CropCheck)
        out << "Crop: " << cropText(s.StartCropBox) << '\t' << cropText(s.StopCropBox) << "\n\n";
    // The injection times set by hand and the curves marked as no blank are
    // the user's work on single curves: they are kept while their stage is
    // switched off too (without the stage's own line, so the stage stays
    // off), or switching the stage on after a reload would find them gone.
    std::ostringstream times, excludes;
    if (dataLoaded) {
        for (int c = 0; c < raw->Count(); ++c) {
            size_t k = static_cast<size_t>(c);
            if (k < d.raw.autoAlign.size() && !d.raw.autoAlign[k]) {
                double t = k < d.raw.injectionTime.size() ? d.raw.injectionTime[k] : 0.0;
                times << "Time zero: " << Printf("%03d", c + 1) << '\t' << FormatPicture(t, "0.000")
                      << '\n';
            }
            if (k < d.raw.notABlank.size() && d.raw.notABlank[k] == 1) excludes << "Exclude: " << c << '\n';
        }
    }
    if (s.AlignCheck) {
        out << "Align: " << s.StartAlignBox << '\t' << s.StopAlignBox << '\n' << times.str() << '\n';
    } else if (!times.str().empty()) {
        out << times.str() << '\n';
    }
    if (s.RefOn()) {
        out << "Reference: " << s.RefButton << '\n';
        // Jump subtraction gives other curves than the default Curve mode,
        // so it travels with the method: a line of its own, which readers
        // that do not know it skip. The injection end follows only when the
        // user placed it; otherwise the stage places it from the data.
        if (s.subtractMode == SubtractMode::Jump) {
            out << "Subtract: Jump";
            if (s.userSetWindow[StageRef]) out << '\t' << s.StopRefBox;
            out << '\n';
        }
        out << '\n';
    }
    if (s.DmsoOn()) WriteSolventSection(out, ws);
    if (s.BlankOn()) {
        out << (s.blankMode == BlankMode::Closest ? "Blank: Closest\n" : "Blank: Average\n")
            << excludes.str() << '\n';
    } else if (!excludes.str().empty()) {
        out << excludes.str() << '\n';
    }
    if (s.DespikeCheck) out << "Spike: 1111\n\n";

    const int ligandRows = ws.spotMode ? 3 : 4;
    static const char* spotNames[] = {"Spot 1", "Spot 2", "Spot R"};
    bool any = false;
    for (int r = 1; r <= ligandRows; ++r) {
        const std::string& name = s.LigandGrid.Cell(1, r);
        std::string def = ws.spotMode ? spotNames[r - 1] : "Flow cell " + std::to_string(r);
        if (name != def) {
            out << "Ligand: " << r << ' ' << name << '\n';
            any = true;
        }
    }
    if (any) out << '\n';
    // Every colour code is written: a new workspace starts at 1, so leaving
    // out the rows set to 0 would bring them back as 1.
    for (int r = 1; r <= ligandRows; ++r)
        out << "FcColor: " << r << ' ' << s.LigandGrid.Cell(2, r) << '\n';
    out << '\n';

    if (s.CompoundGrid.RowCount() > 1) WriteAnalytes(out, ws);
    if (s.ScaleCheck) out << "Multiply: " << s.ScaleBox << "\n\n";
    if (s.DivideMWCheck) out << "Divide:" << " MW" << "\n\n";
    bool anyOff = false;
    for (int f = 1; f <= 4; ++f) {
        const auto& cell = s.flowCellFit[static_cast<size_t>(f)];
        if (!cell.offFit) continue;
        out << "Offrate: " << f << ' ' << FitTimeText(cell.offStart) << '\n';
        anyOff = true;
    }
    if (anyOff) out << '\n';
    bool anyKinetics = false;
    for (int f = 1; f <= 4; ++f) {
        const auto& cell = s.flowCellFit[static_cast<size_t>(f)];
        // A single-cycle flow cell keeps its line with the fit off too: the
        // switch leaves its titrations out of the bound values.
        if (!cell.kinFit && !cell.sck) continue;
        // "%d %s" as ever, then words key=value that a reader passes over
        // when it does not know them.
        out << "Kinetics: " << f << ' ' << FitTimeText(ParseNumber(cell.injStart, 0));
        // The injection end is the fit's; without the fit it is nobody's,
        // and read back it would become the user's.
        if (cell.kinFit) out << " end=" << FitTimeText(cell.offStart);
        out << " model=" << cell.kinModel
            << " local=" << cell.kinLocal << " bulk=" << cell.kinBulk << " offset=" << cell.kinOffset
            << " drift=" << cell.kinDrift;
        if (cell.sck)
            out << " sck=1 starts=" << SingleCycleWord(cell.sckStarts)
                << " contact=" << SingleCycleWord(cell.sckContact)
                << " concs=" << SingleCycleWord(cell.sckConcs);
        if (!cell.kinFit) out << " fit=0";
        out << '\n';
        anyKinetics = true;
    }
    // The measurable ranges: with the fits they flag, or where the user
    // changed them.
    if (anyKinetics || s.KonRangeBox != kDefaultKonRange || s.KoffRangeBox != kDefaultKoffRange)
        out << "KinRanges: " << s.KonRangeBox << '\t' << s.KoffRangeBox << '\n';
    if (anyKinetics) out << '\n';
    if (s.BoundCheck) {
        out << "Bound: " << s.StartBoundBox << '\t' << s.StopBoundBox << '\n';
        WritePointTable(out, ws);
    }

    for (int f = 1; f <= 4; ++f)
        if (s.flowCellFit[static_cast<size_t>(f)].fit) WriteFitBlock(out, ws, f);
    bool anyFit = false, anyPercent = false;
    for (int f = 1; f <= 4; ++f) {
        anyFit = anyFit || s.flowCellFit[static_cast<size_t>(f)].fit;
        anyPercent = anyPercent || s.flowCellFit[static_cast<size_t>(f)].percentBound;
    }
    if (anyFit && anyPercent) {
        out << "Percent calc:\n";
        for (int f = 1; f <= 4; ++f) {
            const auto& fc = s.flowCellFit[static_cast<size_t>(f)];
            if (fc.percentBound)
                out << f << " Drug: " << fc.drug << " Protein: " << fc.protein << '\n';
        }
        out << "\n\n";
    }

    if (raw && d.HoldsData() && saveData) {
        WriteHiddenInjections(out, *raw);
        out << "Input data:\n";
        WriteFlowCellPairTable(out, d, kRawStage, stamp.dataDate);
    }
}

std::string ProposedMethodName(const Workspace& ws) {
    const std::string base = BaseName(ws.dataFileName);
    return base.empty() ? std::string() : base + ".cvl";
}

bool SaveMethodFile(Workspace& ws, const std::string& path, bool saveData) {
    return SaveMethodFile(ws, path, saveData, CurrentMethodStamp());
}

bool SaveMethodFile(Workspace& ws, const std::string& path, bool saveData,
                    const MethodStamp& stamp) {
    // Never over a file that is not a method unless the user says so, and
    // never over a read-only one.
    if (!MayReplace(path, SaveKind::Method, ws.messages)) return false;
    // Streamed into the file as it is written: a method with a large run's
    // data needs no copy of its text in memory. The user's previous method
    // survives any failed or interrupted write.
    WriteFailure failure;
    const bool ok = ReplaceFileWith(
        path,
        [&](std::ostream& file) {
            CrLfBuf crlf(file.rdbuf());
            std::ostream out(&crlf);
            WriteMethod(out, ws, saveData, stamp);
            out.flush();
            if (!out) file.setstate(std::ios::badbit);
        },
        failure);
    if (!ok) {
        ShowMessage(ws.messages, SaveFailureText(path, failure), "Save Error");
        return false;
    }
    if (ws.recent) ws.recent->AddRecent(path);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// One value of a grid section, read from the stream up to a separator, and
// that one separator (a line end counts as one, "\r\n" included). An empty
// cell between two separators is an empty value: the writer leaves an
// empty analyte cell empty, and skipping it would move every later value
// one cell on and take the lines after the grid for cells. False at the
// end of the stream with nothing read.
bool ReadGridToken(std::istream& in, char separator, std::string& token) {
    token.clear();
    int ch;
    while ((ch = in.get()) != EOF) {
        if (ch == separator || ch == '\n') return true;
        if (ch == '\r') {
            if (in.peek() == '\n') in.get();
            return true;
        }
        // A damaged file, not a cell: the rest of it is dropped.
        if (token.size() < 4096) token += static_cast<char>(ch);
    }
    return !token.empty();
}

// A whitespace-separated integer from the stream; false when none follows.
bool ReadIndex(std::istream& in, int& value) {
    int ch;
    while ((ch = in.peek()) != EOF && (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'))
        in.get();
    std::string digits;
    while ((ch = in.peek()) != EOF && (std::isdigit(ch) || (digits.empty() && (ch == '-' || ch == '+'))) &&
           digits.size() < 12) {
        digits += static_cast<char>(ch);
        in.get();
    }
    if (digits.empty()) return false;
    long long v = 0;
    auto r = std::from_chars(digits.data() + (digits[0] == '+'), digits.data() + digits.size(), v);
    if (r.ec != std::errc()) return false;
    value = static_cast<int>(std::clamp<long long>(v, -2147483647LL, 2147483647LL));
    return true;
}

// Leading integer of a value ("%d"); def when there is none.
int LeadingInt(const std::string& text, int def, size_t* end = nullptr) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 11) ++i;
    long long v = 0;
    const char* b = text.data() + start + (start < text.size() && text[start] == '+');
    auto r = std::from_chars(b, text.data() + i, v);
    if (r.ec != std::errc()) return def;
    if (end) *end = i;
    return static_cast<int>(std::clamp<long long>(v, -2147483647LL, 2147483647LL));
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The kinetic model and parameter modes of a "Kinetics:" line, from its
// words after the injection start: "model=N local=0|1 bulk=0|1|2 offset=0|1
// drift=0|1". A key the line does not carry, or one with a value no control
// takes, keeps today's default (files written before the keys existed fit
// the 1:1 model as they always did); keys of other writers are passed over.
void ReadKineticModes(Settings::FlowCellFit& cell, const std::vector<std::string>& words) {
    cell.kinModel = 0;
    cell.kinLocal = false;
    cell.kinBulk = 0;
    cell.kinOffset = true;
    cell.kinDrift = false;
    cell.sck = false;
    cell.sckStarts.clear();
    cell.sckContact.clear();
    cell.sckConcs.clear();
    auto digit = [](const std::string& value, int hi, int& out) {
        if (value.size() != 1 || value[0] < '0' || value[0] > '0' + hi) return false;
        out = value[0] - '0';
        return true;
    };
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) continue;
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        int n = 0;
        if (key == "model" && digit(value, kKineticModelCount - 1, n)) cell.kinModel = n;
        else if (key == "bulk" && digit(value, 2, n)) cell.kinBulk = n;
        else if (key == "local" && digit(value, 1, n)) cell.kinLocal = n == 1;
        else if (key == "offset" && digit(value, 1, n)) cell.kinOffset = n == 1;
        else if (key == "drift" && digit(value, 1, n)) cell.kinDrift = n == 1;
        else if (key == "sck" && digit(value, 1, n)) cell.sck = n == 1;
        else if (key == "starts") cell.sckStarts = SingleCycleText(value);
        else if (key == "contact") cell.sckContact = SingleCycleText(value);
        else if (key == "concs") cell.sckConcs = SingleCycleText(value);
        else if (key == "fit" && digit(value, 1, n)) cell.kinFit = n == 1;
    }
}

// The two values of a window line, by the file's separator.
bool SplitPair(const std::string& value, int version, std::string& a, std::string& b) {
    const std::string sep = version >= kTabSeparatedVersion ? "\t" : ", ";
    size_t p = value.find(sep);
    if (p == std::string::npos || p == 0) return false;
    a = value.substr(0, p);
    b = value.substr(p + sep.size());
    return !b.empty();
}

// Whether `path` is a method file, by its first characters as LoadFile
// tells one. Only a regular file is opened: a pipe could block.
bool IsMethodFile(const std::string& path) { return FileStartsWith(path, "Corvella"); }

std::string ShortestNumber(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// An input stream over bytes held elsewhere (the mapped file), so that
// reading a method file that carries its data copies none of it.
class ViewBuf : public std::streambuf {
  public:
    explicit ViewBuf(std::string_view bytes) {
        char* p = const_cast<char*>(bytes.data());
        setg(p, p, p + bytes.size());
    }

  protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type size = egptr() - eback();
        const off_type from = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : size;
        const off_type target = from + off;
        if (target < 0 || target > size) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// Past the lines from `at` on that MethodLineReader would return without a
// ":" (which the settings pass passes over); the position of the first line
// that holds one, or the end. `skipped` tells whether any line was passed.
size_t SkipLinesWithoutColon(std::string_view text, size_t at, bool& skipped) {
    skipped = false;
    const char* base = text.data();
    const size_t n = text.size();
    while (at < n) {
        const char* p = base + at;
        const size_t rest = n - at;
        // The line ends at the first "\n" or "\r" ("\r\n" counting as one).
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', rest));
        size_t length = lf ? static_cast<size_t>(lf - p) : rest;
        if (const void* cr = std::memchr(p, '\r', length))
            length = static_cast<size_t>(static_cast<const char*>(cr) - p);
        // Only the part of a line that the reader keeps is searched.
        const size_t kept = std::min(length, MethodLineReader::kMaxLineLength);
        if (std::memchr(p, ':', kept)) return at;
        size_t next = at + length;
        if (next < n && base[next] == '\r') {
            ++next;
            if (next < n && base[next] == '\n') ++next;
        } else if (next < n) {
            ++next; // the "\n"
        }
        at = next;
        skipped = true;
    }
    return at;
}

class MethodReader {
  public:
    MethodReader(Workspace& ws, const MethodReadHooks& hooks) : ws_(ws), s_(ws.settings), hooks_(hooks) {}

    bool Run(const std::string& path);

  private:
    bool DataLoaded() const { return dataLoaded_ && ws_.data.HasStage(kRawStage); }
    int RawCount() const { return ws_.data.Count(kRawStage); }
    void Handle(const KeyedLine& kl);
    void LoadNamedData(const std::string& path);
    void ReadGridValues(bool analyteMap);
    void ReadAnalytes(int n);
    void ReadPointTable();
    void ReadFitBlock(int f, const std::string& value);
    void ReadPercent();
    void StageOn(Page page) { ws_.SetStageCaption(page, true); }

    Workspace& ws_;
    Settings& s_;
    const MethodReadHooks& hooks_;
    std::unique_ptr<ViewBuf> buf_;
    std::istream in_{nullptr};
    MethodLineReader* lines_ = nullptr;
    int version_ = 0;
    bool dataLoaded_ = false;
    bool dataBefore_ = false;
    bool hadGrid_ = false;
    bool hidRead_ = false;
    bool afterSolventLine_ = false;
    int rows_ = 0, cols_ = 0;
    int starred_ = 0;
    std::string pending_; // a line read ahead and not yet handled
    bool havePending_ = false;
};

bool MethodReader::Run(const std::string& path) {
    FileBytes file;
    OpenFailure why;
    if (!file.Open(path, &why)) {
        ShowMessage(ws_.messages, "Method file open failure\n" + path + "\n" + why.reason,
                    "File Load Error");
        return false;
    }
    // A byte-order mark, UTF-16 that carries one and carriage returns alone
    // are read as the text they stand for.
    std::string decoded;
    const std::string_view bytes = DecodeMarkedText(file.View(), decoded);
    dataBefore_ = ws_.data.HasStage(kRawStage);

    // Pass 1: the raw data the file carries.
    if (ws_.loadOptions.loadAssociatedData) {
        ViewBuf view(bytes);
        std::istream in(&view);
        MethodLineReader rd(in);
        std::string line;
        rd.Next(line);
        rd.Next(line);
        while (rd.Next(line)) {
            if (line.compare(0, 4, "Inpu") == 0 && line.find(':') != std::string::npos) {
                std::streamoff at = in.tellg();
                if (at < 0) break;
                std::string_view rest(bytes.data() + at, bytes.size() - static_cast<size_t>(at));
                MessageSink* dataSink = ws_.data.messages;
                ws_.data.messages = ws_.messages;
                ReaderContext ctx{ws_.data, ws_.messages, ws_.progress};
                ws_.InvalidateInjectionIndex();
                dataLoaded_ = ReadFlowCellPairTable(ctx, rest);
                ws_.InvalidateInjectionIndex();
                ws_.data.messages = dataSink;
                if (dataLoaded_) {
                    ws_.data.SetHoldsData(true);
                    ws_.lastLoadWasRunFile = false;
                }
                break;
            }
        }
    }

    // Pass 2: the settings, in file order.
    buf_ = std::make_unique<ViewBuf>(bytes);
    in_.rdbuf(buf_.get());
    in_.clear();
    MethodLineReader rd(in_);
    lines_ = &rd;
    std::string line;
    if (rd.Next(line)) version_ = MethodVersion(line);
    rd.Next(line);
    // Past the data a file carries, most lines are rows of the table, which
    // hold no ":" and so are no setting: they are passed over without being
    // read one by one, which took longer than reading the table itself.
    bool pastData = false;
    while (true) {
        if (havePending_) {
            line = pending_;
            havePending_ = false;
        } else {
            if (pastData && in_.good()) {
                const std::streamoff at = in_.tellg();
                if (at >= 0) {
                    bool skipped = false;
                    const size_t next =
                        SkipLinesWithoutColon(bytes, static_cast<size_t>(at), skipped);
                    if (skipped) {
                        // Each passed line would have ended any "after the
                        // solvent line" state.
                        afterSolventLine_ = false;
                        in_.seekg(static_cast<std::streamoff>(next));
                    }
                }
            }
            if (!rd.Next(line)) break;
        }
        KeyedLine kl;
        bool wasSolvent = false;
        if (SplitKeyedLine(line, kl)) {
            wasSolvent = kl.key == "DMSO";
            Handle(kl);
            if (line.compare(0, 4, "Inpu") == 0) {
                pastData = true;
                if (!ws_.loadOptions.loadAssociatedData) ws_.methodDataNotLoaded = true;
            }
        }
        afterSolventLine_ = wasSolvent;
    }

    if (DataLoaded()) {
        ws_.loaded = true;
        ws_.AfterLoadSetup();
        ws_.data.ComputeMinTimeSteps();
    }
    // The curves in hand, whether this file brought them or not, take the
    // method's fit options.
    ApplyFitSettingsToCurves(ws_);
    if (hadGrid_) ws_.RebuildSchemeGrid();
    if (hidRead_ && ws_.data.HasStage(kRawStage)) {
        // A cell is marked hidden only when no curve of its injection is left.
        const CurveSet* raw = ws_.data.Stage(kRawStage);
        const int r = s_.SchemeGrid.RowCount() - 1;
        std::vector<int> curves, visible;
        for (int c = 0; c < raw->Count(); ++c) {
            int inj = ws_.data.raw.injection[static_cast<size_t>(c)];
            if (inj < 1 || inj > 1000000) continue;
            if (static_cast<size_t>(inj) >= curves.size()) {
                curves.resize(static_cast<size_t>(inj) + 1);
                visible.resize(static_cast<size_t>(inj) + 1);
            }
            ++curves[static_cast<size_t>(inj)];
            if (!(raw->Flags(c) & flag::HiddenInjection)) ++visible[static_cast<size_t>(inj)];
        }
        for (int col = 1; r >= 1 && col < s_.SchemeGrid.ColCount(); ++col)
            for (int row = 1; row <= r; ++row) {
                if (ContainsVoid(s_.SchemeGrid.Cell(col, row))) continue;
                size_t inj = static_cast<size_t>((col - 1) * r + row);
                bool hidden = inj < curves.size() && curves[inj] > 0 && visible[inj] == 0;
                CellMarker m = hidden ? CellMarker::Hidden : CellMarker::None;
                s_.SchemeGrid.SetMarker(col, row, m);
                s_.MWGrid.SetMarker(col, row, m);
            }
    }
    return true;
}

void MethodReader::LoadNamedData(const std::string& path) {
    const bool clear = ws_.loadOptions.clearMethod;
    ws_.loadOptions.clearMethod = false; // the method's settings stay
    // A method file holds no run of its own to load here: loading it would
    // reset the method being read, and one that names itself (or another
    // that names it back) would be read again and again until the stack
    // runs out. It counts as a data file that cannot be loaded.
    auto load = [&](const std::string& p) { return !IsMethodFile(p) && LoadFile(ws_, p, false); };
    bool ok = load(path);
    while (!ok) {
        if (!ws_.messages ||
            !ws_.messages->Ask("Unable to open the data file\n" + path + "\nDo you want to try and find it?",
                               "Load Method"))
            break;
        if (!hooks_.chooseDataFile) break;
        size_t sep = path.find_last_of('\\');
        std::string chosen = hooks_.chooseDataFile(sep == std::string::npos ? path : path.substr(sep + 1));
        if (chosen.empty()) break;
        ok = load(chosen);
    }
    ws_.loadOptions.clearMethod = clear;
    if (ok) dataLoaded_ = true;
}

void MethodReader::Handle(const KeyedLine& kl) {
    const std::string& key = kl.key;
    const std::string& v = kl.value;
    std::string a, b;
    if (key == "Data") {
        if (ws_.loadOptions.loadAssociatedData) LoadNamedData(v);
        else ws_.methodDataNotLoaded = true;
    } else if (key == "Sour") {
        if (afterSolventLine_) {
            s_.DMSOFileBox = v;
            s_.DMSOGroup = static_cast<int>(SolventMode::File);
        } else {
            ws_.dataFileName = v;
            // Either separator: the file may come from another system.
            ws_.windowCaption = "Corvella - " + BaseName(v);
        }
    } else if (key == "Inst") {
        if (v.compare(0, 3, "S51") == 0) ws_.spotMode = true;
    } else if (key == "Inj ") {
        s_.InjEndBox = v;
        s_.userSetWindow[StageDmso] = true;
    } else if (key == "Stoc") {
        s_.StockConcBox = v;
    } else if (key == "Dilu") {
        s_.DilutionBox = v;
    } else if (key == "Temp" || key == "Flow") {
        auto w = Words(v);
        double x = ParseNumber(w.empty() ? std::string() : w[0], 0);
        (key == "Temp" ? ws_.data.temperature : ws_.data.flowRate) = x;
    } else if (key == "Rows") {
        int n = std::clamp(LeadingInt(v, 0), 1, kMaxSchemeRows);
        s_.RowUpDown = n;
        rows_ = n;
        s_.SchemeGrid.SetRowCount(n + 1);
        s_.MWGrid.SetRowCount(n + 1);
    } else if (key == "Cols") {
        int m = std::clamp(LeadingInt(v, 0), 1, kMaxGridColumns);
        cols_ = m;
        s_.SchemeGrid.SetColCount(m + 1);
        s_.MWGrid.SetColCount(m + 1);
    } else if (key == "Grid") {
        hadGrid_ = true;
        ReadGridValues(false);
    } else if (key == "Zero" || key == "Crop" || key == "Alig") {
        if (!SplitPair(v, version_, a, b)) return;
        if (key == "Zero") {
            s_.StartZeroBox = a, s_.StopZeroBox = b, s_.ZeroCheck = true;
            StageOn(PageZero);
        } else if (key == "Crop") {
            s_.StartCropBox = a, s_.StopCropBox = b, s_.CropCheck = true;
            s_.userSetWindow[StageCrop] = true;
            StageOn(PageCrop);
        } else {
            s_.StartAlignBox = a, s_.StopAlignBox = b, s_.AlignCheck = true;
            s_.userSetWindow[StageAlign] = true;
            StageOn(PageAlign);
        }
    } else if (key == "Time") {
        if (!DataLoaded()) return;
        size_t end = 0;
        int n = LeadingInt(v, 0, &end);
        auto w = Words(v.substr(end));
        if (n < 1 || n > RawCount() || w.empty()) return;
        size_t c = static_cast<size_t>(n - 1);
        if (c < ws_.data.raw.injectionTime.size()) ws_.data.raw.injectionTime[c] = ParseNumber(w[0], 0);
        if (c < ws_.data.raw.autoAlign.size()) ws_.data.raw.autoAlign[c] = 0;
    } else if (key == "Refe") {
        int n = LeadingInt(v, 0);
        if (n >= 1 && n <= 4) {
            s_.RefButton = n;
            StageOn(PageRef);
        }
    } else if (key == "Subt") {
        // "Jump", optionally with the user's injection end after a tab.
        const size_t tab = v.find('\t');
        const std::string mode = v.substr(0, tab);
        s_.subtractMode = mode.compare(0, 4, "Jump") == 0 ? SubtractMode::Jump : SubtractMode::Curve;
        if (tab != std::string::npos && tab + 1 < v.size()) {
            s_.StopRefBox = v.substr(tab + 1);
            s_.userSetWindow[StageRef] = true;
        }
    } else if (key == "DMSO") {
        SolventLine sl = ParseSolventLine(v, version_);
        s_.StartDMSOBox = sl.from;
        s_.StopDMSOBox = sl.to;
        s_.dmsoDegree = sl.Degree();
        s_.DMSOGroup = sl.Degree();
        s_.userSetWindow[StageDmso] = true;
        StageOn(PageDmso);
    } else if (key == "Stan") {
        StandardsSection sec = ReadStandardsSection(in_, v);
        starred_ = sec.starred;
        if (DataLoaded())
            for (size_t l = 0; l < 5; ++l)
                for (const auto& rec : sec.lists[l]) ws_.data.standards[l].push_back(rec);
    } else if (key == "Reje") {
        if (!DataLoaded()) return;
        CurveSet* raw = ws_.data.Stage(kRawStage);
        for (int i = 0; i < starred_; ++i) {
            int c = 0;
            if (!ReadIndex(in_, c)) break;
            if (c >= 0 && c < raw->Count()) raw->Flags(c) |= flag::HiddenStandard;
        }
    } else if (key == "Blan") {
        s_.blankMode = !v.empty() && v[0] == 'C' ? BlankMode::Closest : BlankMode::Average;
        StageOn(PageBlank);
    } else if (key == "Excl") {
        if (!DataLoaded()) return;
        int c = LeadingInt(v, -1);
        if (c >= 0 && c < RawCount() && static_cast<size_t>(c) < ws_.data.raw.notABlank.size())
            ws_.data.raw.notABlank[static_cast<size_t>(c)] = 1;
    } else if (key == "Spik") {
        if (LeadingInt(v, 0) > 0) s_.DespikeCheck = true;
    } else if (key == "Scal") {
        s_.ScaleBox = v;
        s_.ScaleCheck = s_.DivideMWCheck = true;
    } else if (key == "Mult") {
        s_.ScaleBox = v;
        s_.ScaleCheck = true;
    } else if (key == "Divi") {
        if (v.find('M') != std::string::npos) s_.DivideMWCheck = true;
    } else if (key == "Liga" || key == "FcCo") {
        size_t end = 0;
        int r = LeadingInt(v, -1, &end);
        if (end < v.size() && v[end] == ' ') ++end;
        if (r >= 0 && r < s_.LigandGrid.RowCount())
            s_.LigandGrid.SetCell(key == "Liga" ? 1 : 2, r, v.substr(std::min(end, v.size())));
    } else if (key == "Offr") {
        size_t end = 0;
        int f = LeadingInt(v, 0, &end);
        auto w = Words(v.substr(end));
        if (f >= 1 && f <= 4 && !w.empty()) {
            auto& cell = s_.flowCellFit[static_cast<size_t>(f)];
            cell.offStart = ParseNumber(w[0], 0);
            cell.offFit = true;
            // A stored start time is the user's: without the mark the stage
            // would place its default over it and the saved fit would change.
            cell.offStartUserSet = true;
        }
    } else if (key == "Kine") {
        // The flow cell and its injection start; readers that do not know
        // the line pass over it.
        size_t end = 0;
        int f = LeadingInt(v, 0, &end);
        auto w = Words(v.substr(end));
        // "%d %s": anything else under the same four letters is not ours.
        if (f >= 1 && f <= 4 && end < v.size() && v[end] == ' ' && !w.empty()) {
            auto& cell = s_.flowCellFit[static_cast<size_t>(f)];
            cell.kinFit = true;
            cell.injStart = w[0];
            for (size_t i = 1; i < w.size(); ++i) {
                const size_t eq = w[i].find('=');
                if (eq == std::string::npos) continue;
                const std::string k = w[i].substr(0, eq), value = w[i].substr(eq + 1);
                if (k == "end" && !value.empty()) {
                    // The injection end the kinetic fit used: the user's, as
                    // an "Offrate:" line's is (without switching that fit on).
                    cell.offStart = ParseNumber(value, cell.offStart);
                    cell.offStartUserSet = true;
                }
            }
            ReadKineticModes(cell, w);
        }
    } else if (key == "KinR") {
        // "KinRanges: <ka range>\t<kd range>", the two boxes' texts.
        const size_t tab = v.find('\t');
        if (tab != std::string::npos) {
            s_.KonRangeBox = v.substr(0, tab);
            s_.KoffRangeBox = v.substr(tab + 1);
        }
    } else if (key == "Hide") {
        int n = LeadingInt(v, 0);
        CurveSet* raw = ws_.data.Stage(kRawStage);
        const bool apply = ws_.loadOptions.loadAssociatedData && raw;
        for (int i = 0; i < std::min(n, kMaxListedIndexes); ++i) {
            int c = 0;
            if (!ReadIndex(in_, c)) break;
            if (apply && c >= 0 && c < raw->Count()) {
                raw->Flags(c) |= flag::HiddenInjection;
                hidRead_ = true;
            }
        }
    } else if (key == "Comp" || key == "Anal") {
        int n = LeadingInt(v, 0);
        if (n >= 1) ReadAnalytes(std::min(n, kMaxAnalytes));
    } else if (key == "Boun") {
        if (!SplitPair(v, version_, a, b)) return;
        s_.StartBoundBox = a, s_.StopBoundBox = b, s_.BoundCheck = true;
        s_.userSetWindow[StageBound] = true;
        StageOn(PageBound);
        if (DataLoaded()) ReadPointTable();
    } else if (key.size() == 4 && key.compare(0, 3, "Fit") == 0 && key[3] >= '0' && key[3] <= '9') {
        ReadFitBlock(key[3] - '0', v);
    } else if (key == "Perc") {
        ReadPercent();
    }
}

void MethodReader::ReadGridValues(bool analyteMap) {
    const char sep = version_ >= kTabSeparatedVersion ? '\t' : ',';
    const bool everyCell = dataBefore_ && !dataLoaded_;
    std::string token;
    for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= cols_; ++c) {
            if (!analyteMap) s_.SchemeGrid.SetCell(c, r, "");
            if (!ReadGridToken(in_, sep, token)) return;
            // A comma-separated grid may hold tabs in a cell; the grid is
            // written tab-separated, so such a cell would come back as
            // several. It is read with spaces, as it is saved.
            std::replace(token.begin(), token.end(), '\t', ' ');
            if (!analyteMap) {
                if (token == "-") token = "---------";
                s_.SchemeGrid.SetCell(c, r, token.empty() ? token : token.substr(1));
                s_.MWGrid.SetCell(c, r, ContainsVoid(s_.SchemeGrid.Cell(c, r)) ? "---------" : "1");
            } else {
                std::string value = version_ >= kTabSeparatedVersion || token.empty() ? token : token.substr(1);
                // The writer shortens a void cell to "-"; it comes back void.
                if (value == "-") value = "---------";
                // An analyte number, or nothing: a damaged file's line read
                // here as a cell ("Input data:", say) would be saved as a
                // line of the grid and read back as the section it names.
                // What the run reads of it is kept: the number, or 0.
                if (!value.empty() && !ContainsVoid(value))
                    value = std::to_string(CellInteger(value, 0));
                if (everyCell || !ContainsVoid(s_.SchemeGrid.Cell(c, r))) s_.MWGrid.SetCell(c, r, value);
            }
        }
    }
}

void MethodReader::ReadAnalytes(int n) {
    s_.NumCompoundBox = std::to_string(n);
    s_.CompoundUpDown = n;
    s_.CompoundGrid.SetRowCount(n + 1);
    s_.KmGrid.SetRowCount(n + 1);
    s_.OffrateGrid.SetRowCount(n + 1);
    int mode = 0;
    std::string line;
    for (int i = 1; i <= n; ++i) {
        if (!lines_->Next(line)) break;
        size_t end = 0;
        LeadingInt(line, 0, &end);
        size_t p = end;
        while (p < line.size() && line[p] == ' ') ++p;
        size_t q = p;
        while (q < line.size() && line[q] != ' ' && line[q] != '\t') ++q;
        std::string mw = line.substr(p, q - p);
        while (q < line.size() && line[q] == ' ') ++q;
        std::string rest = line.substr(std::min(q, line.size()));
        std::string name = rest, colour = "1";
        size_t tab = rest.find('\t');
        if (tab != std::string::npos) {
            name = rest.substr(0, tab);
            int number = LeadingInt(rest.substr(tab + 1), 1);
            colour = std::to_string(number & 15);
            mode = number & 0xF0;
        } else {
            mode = 0;
        }
        s_.CompoundGrid.SetCell(0, i, std::to_string(i));
        s_.CompoundGrid.SetCell(1, i, name);
        s_.CompoundGrid.SetCell(2, i, ShortestNumber(ParseNumber(mw, 0)));
        s_.CompoundGrid.SetCell(3, i, colour);
        s_.KmGrid.SetCell(0, i, name);
        s_.OffrateGrid.SetCell(0, i, name);
    }
    s_.AnalyteColorButton = mode == 16 ? 1 : mode == 32 ? 2 : 0;
    s_.LigandColorButton = mode == 48 ? 1 : 0;
    ws_.analyteList.assign(1, "All analytes");
    for (int i = 1; i <= n; ++i) ws_.analyteList.push_back(s_.CompoundGrid.Cell(1, i));
    ws_.analyteIndex = 0;
    ReadGridValues(true);
}

void MethodReader::ReadPointTable() {
    std::string line;
    bool first = true;
    while (lines_->Next(line)) {
        if (line.empty()) return;
        // A bound section written without its table goes straight on to the
        // next keyed line: hand that line back rather than swallow it.
        if (first && line.compare(0, 5, "Point") != 0) {
            pending_ = line;
            havePending_ = true;
            return;
        }
        first = false;
        if (line.back() != 'X') continue;
        std::istringstream ls(line);
        int point = 0, inj = 0, fc = 0;
        if (!ReadIndex(ls, point) || !ReadIndex(ls, inj) || !ReadIndex(ls, fc)) continue;
        CurveSet* raw = ws_.data.Stage(kRawStage);
        for (int c = 0; raw && c < raw->Count(); ++c) {
            size_t k = static_cast<size_t>(c);
            if (k < ws_.data.raw.flowCell.size() && ws_.data.raw.flowCell[k] == fc &&
                ws_.data.raw.injection[k] == inj) {
                raw->Flags(c) |= flag::HiddenBound;
                break;
            }
        }
    }
}

void MethodReader::ReadFitBlock(int f, const std::string& value) {
    ws_.tabCaptions[PageFit] = "FIT";
    Settings::FlowCellFit scratch;
    auto& cell = f >= 1 && f <= 4 ? s_.flowCellFit[static_cast<size_t>(f)] : scratch;
    cell.fit = true;
    // A line without its Rmax value keeps the flow cell's Rmax.
    auto head = Words(value);
    if (head.size() >= 2) cell.rmax = ParseNumber(head[1], 0);
    cell.rmaxFitted = value.find('F') != std::string::npos ||
                      (value.find('R') != std::string::npos && value.find('K') != std::string::npos);
    bool anyLocal = false;
    for (const std::string& word : head)
        if (word == "local") cell.allowLocal = true;
    cell.analyteFit.clear();
    std::string line;
    lines_->Next(line); // the empty line after the Rmax line
    const int analytes = s_.CompoundGrid.RowCount() - 1;
    for (int a = 1; a <= analytes; ++a) {
        std::string name, points, kd1;
        if (!lines_->Next(name) || !lines_->Next(points) || !lines_->Next(kd1)) return;
        int options = 0x04;
        double held1 = 0, held2 = 0;
        auto w = Words(kd1);
        if (w.size() >= 4) held1 = ParseNumber(w[3], 0);
        if (kd1.find('L') != std::string::npos) options |= 0x40, anyLocal = true;
        if (kd1.find('F') != std::string::npos) options |= 0x10;
        std::string err, next;
        if (!lines_->Next(err) || !lines_->Next(next)) return;
        if (next.find("KD2") != std::string::npos) {
            auto w2 = Words(next);
            if (w2.size() >= 4) held2 = ParseNumber(w2[3], 0);
            options |= 0x08;
            if (next.find('L') != std::string::npos) options |= 0x80, anyLocal = true;
            if (next.find('F') != std::string::npos) options |= 0x20;
            if (!lines_->Next(err) || !lines_->Next(next)) return;
        }
        if (anyLocal) cell.allowLocal = true;
        // The settings keep them; the curves take them once the file is read.
        cell.analyteFit[a] = {options, held1, held2};
    }
}

void MethodReader::ReadPercent() {
    std::string line;
    while (lines_->Next(line) && !line.empty()) {
        auto w = Words(line);
        int f = LeadingInt(line, 0);
        if (f < 1 || f > 4) continue;
        auto& fc = s_.flowCellFit[static_cast<size_t>(f)];
        fc.percentBound = true;
        if (w.size() >= 3) fc.drug = w[2];
        if (w.size() >= 5) fc.protein = w[4];
    }
}

} // namespace

bool ReadMethodFile(Workspace& ws, const std::string& path, const MethodReadHooks& hooks) {
    MethodReader reader(ws, hooks);
    return reader.Run(path);
}

} // namespace corvella
