#include "TextReaders.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FileBytes.h"
#include "Numbers.h"
#include "ReadWarnings.h"
#include "TextDecoding.h"

namespace corvella {

namespace {

constexpr const char* kUnreadable = "Unreadable format";
constexpr const char* kPoorly = "Poorly formated file";
constexpr const char* kFileRead = "File Read Error";
constexpr const char* kLoadError = "Load Error";
// A cell holds at most this many characters before its terminator.
constexpr size_t kMaxCell = 78;

// Position in the file's bytes; every read is bounds-checked against end.
struct Cursor {
    const char* p;
    const char* end;
    bool AtEnd() const { return p >= end; }
};

// Strips the carriage return of every CR LF pair, as a text-mode read does.
std::string_view TextMode(std::string_view in, std::string& storage) {
    const char* p = in.data();
    const char* const end = p + in.size();
    const char* cr =
        in.empty() ? nullptr : static_cast<const char*>(std::memchr(p, '\r', in.size()));
    if (!cr) return in;
    storage.clear();
    storage.reserve(in.size());
    // Whole runs between the carriage returns at a time: a method file that
    // carries its data has one before every line feed.
    while (cr) {
        const bool dropped = cr + 1 < end && cr[1] == '\n';
        storage.append(p, static_cast<size_t>(cr - p) + (dropped ? 0 : 1));
        p = cr + 1;
        cr = p < end ? static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)))
                     : nullptr;
    }
    storage.append(p, static_cast<size_t>(end - p));
    return storage;
}

// Skips past the next line feed; false when the bytes end first.
bool SkipLine(Cursor& c) {
    const void* lf = std::memchr(c.p, '\n', static_cast<size_t>(c.end - c.p));
    if (!lf) {
        c.p = c.end;
        return false;
    }
    c.p = static_cast<const char*>(lf) + 1;
    return true;
}

// Rows of a table: its line feeds, plus a last line that has text but no
// line feed (counting only line feeds would silently drop that last row).
long CountLineFeeds(const char* p, const char* end) {
    long n = 0;
    if (p < end && end[-1] != '\n') ++n;
    while (p < end) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!lf) break;
        ++n;
        p = static_cast<const char*>(lf) + 1;
    }
    return n;
}

// Reads "[-]digits[.digits]" exactly as the general conversion would, for
// the plain decimals that make up nearly every data file. With at most 15
// significant digits both the digits and the power of ten are exact doubles,
// so one division gives the correctly rounded value. Anything else (an
// exponent, a comma, more digits) returns false and takes the general path.
inline bool FastDecimal(const char*& pos, const char* end, double& out) {
    static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = pos;
    bool neg = false;
    if (p < end && *p == '-') {
        neg = true;
        ++p;
    }
    uint64_t m = 0;
    const char* intStart = p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    long digits = p - intStart, decimals = 0;
    if (p < end && *p == '.') {
        const char* fracStart = ++p;
        while (p < end && static_cast<unsigned>(*p - '0') < 10)
            m = m * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = p - fracStart;
        digits += decimals;
    }
    if (digits == 0 || digits > 15) return false;
    if (p < end && *p != '\t' && *p != ' ' && *p != '\n') return false;
    double v = static_cast<double>(m) / kPow10[decimals];
    out = neg ? -v : v;
    pos = p;
    return true;
}

// Writes the points of the pair rows into the freshly allocated raw stage.
// A row gives every curve one point; written straight into its curve each
// point would land on another memory page than the one before, so the
// points are gathered per curve a few at a time and written out together.
// The curves get their points in the order they were read, as Append gives
// them, and like Append a full curve takes no more.
class PointWriter {
  public:
    // Points go from slot `base` of every curve on.
    void Start(CurveSet* set, int base = 0) {
        set_ = set;
        const size_t n = static_cast<size_t>(set->Count());
        count_.assign(n, base);
        written_.assign(n, base);
        staged_.assign(n, Staged{});
        wroteCodes_ = false;
    }

    void Add(int k, double t, double r, int code) {
        int& n = count_[static_cast<size_t>(k)];
        if (n >= set_->Capacity()) return;
        Staged& s = staged_[static_cast<size_t>(k)];
        s.t[s.used] = t;
        s.r[s.used] = r;
        // A fresh stage holds code 0 everywhere already.
        if (code != 0) {
            set_->HideCodes(k)[n] = code;
            wroteCodes_ = true;
        }
        ++n;
        if (++s.used == kBlock) Flush(k);
    }

    // Everything staged into the stage, with the point counts.
    void FlushAll() {
        if (!set_) return;
        for (int k = 0; k < set_->Count(); ++k) {
            Flush(k);
            set_->Points(k) = written_[static_cast<size_t>(k)];
        }
        Fence();
    }

    // The streamed stores are complete before anyone reads the points (or
    // another thread takes them over).
    static void Fence() {
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }

    // Whether every curve has exactly n points.
    bool AllAt(int n) const {
        for (int c : count_)
            if (c != n) return false;
        return true;
    }
    bool WroteCodes() const { return wroteCodes_; }

  private:
    static constexpr int kBlock = 8;
    struct Staged {
        double t[kBlock], r[kBlock];
        int used = 0;
    };

    void Flush(int k) {
        Staged& s = staged_[static_cast<size_t>(k)];
        int& at = written_[static_cast<size_t>(k)];
        if (s.used > 0) {
            double* t = set_->Times(k) + at;
            double* r = set_->Responses(k) + at;
            if (s.used == kBlock && Whole(t) && Whole(r)) {
                Stream(t, s.t);
                Stream(r, s.r);
            } else {
                std::memcpy(t, s.t, sizeof(double) * static_cast<size_t>(s.used));
                std::memcpy(r, s.r, sizeof(double) * static_cast<size_t>(s.used));
            }
            at += s.used;
            s.used = 0;
        }
    }

    // A full block that fills one cache line of fresh memory goes straight
    // to memory: the line is not read first only to be overwritten.
    static bool Whole(const double* p) {
#if defined(__SSE2__)
        return (reinterpret_cast<uintptr_t>(p) & 63) == 0;
#else
        (void)p;
        return false;
#endif
    }
    static void Stream(double* to, const double* from) {
#if defined(__SSE2__)
        for (int i = 0; i < kBlock; i += 2)
            _mm_stream_pd(to + i, _mm_loadu_pd(from + i));
#else
        std::memcpy(to, from, sizeof(double) * kBlock);
#endif
    }

    CurveSet* set_ = nullptr;
    std::vector<int> count_, written_;
    std::vector<Staged> staged_;
    bool wroteCodes_ = false;
};

// Tables of this many cells and more are read on two threads.
std::atomic<long long> twoThreadCells{1 << 20};

class Reader {
  public:
    Reader(ReaderContext& ctx, std::string_view bytes) : ctx_(ctx) {
        text_ = TextMode(bytes, storage_);
        cur_ = {text_.data(), text_.data() + text_.size()};
    }
    // A reader of the rows from `cursor` on into `points`, for a second
    // thread: it shows nothing and releases nothing.
    Reader(ReaderContext& ctx, Cursor cursor, CurveSet* set, PointWriter* points)
        : ctx_(ctx), cur_(cursor), set_(set), points_(points) {}

    bool Fail(const char* text, const char* caption) {
        if (allocated_) ctx_.data.ReleaseStages(0);
        ShowMessage(ctx_.messages, text, caption);
        return false;
    }
    // Refuses the file with a read warning of its own.
    bool Refuse(const std::string& warning) {
        if (allocated_) ctx_.data.ReleaseStages(0);
        ShowReadWarning(ctx_.messages, warning);
        return false;
    }

    // Counts the tabs of the line at the cursor and moves past its line feed.
    bool CountTabs(long& tabs) {
        const char* lf = static_cast<const char*>(
            std::memchr(cur_.p, '\n', static_cast<size_t>(cur_.end - cur_.p)));
        if (!lf) return false;
        tabs = std::count(cur_.p, lf, '\t');
        cur_.p = lf + 1;
        return true;
    }

    // Releases the data set and allocates the raw stage for `curves` curves.
    bool Allocate(long curves, long rows) {
        if (curves < 1 || rows < 2) return Fail(kPoorly, kLoadError);
        // A table needs at least a few bytes per row and column; refuse a
        // request that no real file of this size could fill rather than let
        // a damaged count line ask for gigabytes.
        double slots = static_cast<double>(curves) * static_cast<double>(rows);
        double budget = std::max(64.0 * 1024 * 1024, 16.0 * static_cast<double>(text_.size()));
        if (slots > budget || curves > 0x7fffffffL || rows > 0x7fffffffL) {
            ShowMessage(ctx_.messages, "Bad allocation request", "New Sens", MessageIcon::Warning);
            return false;
        }
        ctx_.data.ReleaseStages(0);
        allocated_ = true;
        // The allocation reports through the reader's sink, so a silent
        // load stays silent.
        MessageSink* saved = ctx_.data.messages;
        ctx_.data.messages = ctx_.messages;
        bool ok = ctx_.data.AllocateStage(kRawStage, static_cast<int>(curves), static_cast<int>(rows));
        ctx_.data.messages = saved;
        if (!ok) {
            allocated_ = false;
            return false;
        }
        set_ = ctx_.data.Stage(kRawStage);
        points_->Start(set_);
        return true;
    }

    enum class End { Tab, LineFeed, EndOfFile };

    // Reads one pair cell: up to the second tab, a line feed or the end.
    // Returns false when the cell is too long.
    bool ReadPairCell(std::string_view& cell, End& end) {
        const char* start = cur_.p;
        int tabs = 0;
        const char* p = start;
        const char* limit = cur_.end;
        while (true) {
            if (p >= limit) {
                end = End::EndOfFile;
                break;
            }
            char c = *p;
            if (c == '\n') {
                end = End::LineFeed;
                break;
            }
            if (c == '\t' && ++tabs == 2) {
                end = End::Tab;
                break;
            }
            if (static_cast<size_t>(p - start) >= kMaxCell) return false;
            ++p;
        }
        if (static_cast<size_t>(p - start) > kMaxCell) return false;
        cell = std::string_view(start, static_cast<size_t>(p - start));
        cur_.p = p < limit ? p + 1 : p;
        return true;
    }

    // Reads one single-field cell: up to the first tab, a line feed or the end.
    bool ReadFieldCell(std::string_view& cell, End& end) {
        const char* start = cur_.p;
        const char* p = start;
        while (true) {
            if (p >= cur_.end) {
                end = End::EndOfFile;
                break;
            }
            if (*p == '\n') {
                end = End::LineFeed;
                break;
            }
            if (*p == '\t') {
                end = End::Tab;
                break;
            }
            if (static_cast<size_t>(p - start) >= kMaxCell) return false;
            ++p;
        }
        cell = std::string_view(start, static_cast<size_t>(p - start));
        cur_.p = p < cur_.end ? p + 1 : p;
        return true;
    }

    // The common cell "time<TAB>response" followed by a tab, a line feed or
    // the end, read in one pass; false leaves the cursor for the general path.
    bool FastPairCell(int curve, End& end) {
        const char* p = cur_.p;
        const char* const start = p;
        double t, r;
        if (!FastDecimal(p, cur_.end, t) || p >= cur_.end || *p != '\t') return false;
        ++p;
        if (!FastDecimal(p, cur_.end, r)) return false;
        if (p - start > static_cast<long>(kMaxCell)) return false;
        if (p >= cur_.end) {
            end = End::EndOfFile;
        } else if (*p == '\t') {
            end = End::Tab;
            ++p;
        } else if (*p == '\n') {
            end = End::LineFeed;
            ++p;
        } else {
            return false;
        }
        points_->Add(curve, t, r, 0);
        cur_.p = p;
        return true;
    }

    // Reads the rows of pair cells; `hideCodes` allows the ":code" suffix.
    bool ReadPairRows(long rows, bool hideCodes) {
        bool ok = false;
        if (!ReadRowsOnTwoThreads(rows, hideCodes, ok))
            ok = ReadRows(0, rows, rows, hideCodes, nullptr);
        if (!ok) return Fail(kUnreadable, kFileRead);
        points_->FlushAll();
        return true;
    }

    // Rows `first` to `last` - 1 of `total` from the cursor; false at a
    // cell that is too long. The thread that shows the progress counts the
    // rows another thread has read (`others`) with its own.
    bool ReadRows(long first, long last, long total, bool hideCodes,
                  const std::atomic<long>* others, std::atomic<long>* done = nullptr) {
        const int curves = set_->Count();
        // A line with more cells than the titles goes on as the next row;
        // such a row, begun inside a line, does not make the file a table
        // (a listing of "Name:<tab>value" lines, say, with a few longer ones).
        bool atLineStart = true;
        for (long row = first; row < last; ++row) {
            bool pair = false;
            End end = End::LineFeed;
            for (int k = 0; k < curves; ++k) {
                if (FastPairCell(k, end)) {
                    pair = true;
                    if (end != End::Tab) break;
                    continue;
                }
                std::string_view cell;
                if (!ReadPairCell(cell, end)) return false;
                if (AddPairPoint(k, cell, hideCodes)) pair = true;
                if (end != End::Tab) break;
            }
            if (pair && atLineStart) ++pairRows_;
            atLineStart = end != End::Tab;
            if (done)
                done->store(row - first + 1, std::memory_order_relaxed);
            else
                Progress(row + 1 + (others ? others->load(std::memory_order_relaxed) : 0), total);
        }
        return true;
    }

    // A large table is read by two threads, the second from the line in the
    // middle on, on the guess that every row before it gives every curve
    // one point (a row is a line and no cell is empty). When the first half
    // proves the guess (it ends at that line with that many points in every
    // curve) the halves stand as read; otherwise the second half is read
    // again after the first, as one thread would. True when the rows were
    // read this way, with `ok` false if a cell was too long; false when
    // they are still to be read.
    bool ReadRowsOnTwoThreads(long rows, bool hideCodes, bool& ok) {
        const long long worthIt = twoThreadCells.load(std::memory_order_relaxed);
        if ((worthIt > 0 && std::thread::hardware_concurrency() < 2) ||
            static_cast<long long>(rows) * set_->Count() < worthIt || rows < 2)
            return false;
        const long half = rows / 2;
        // The start of line `half` from the cursor.
        const char* split = cur_.p;
        for (long n = 0; n < half; ++n) {
            const void* lf = std::memchr(split, '\n', static_cast<size_t>(cur_.end - split));
            if (!lf) return false;
            split = static_cast<const char*>(lf) + 1;
        }
        // A row gives a curve one point at most, so the first half's rows
        // fill no slot from `half` on: the two threads never write one place.
        PointWriter second;
        second.Start(set_, static_cast<int>(half));
        Reader worker(ctx_, Cursor{split, cur_.end}, set_, &second);
        std::atomic<long> secondDone{0};
        bool secondOk = false;
        std::thread thread;
        try {
            thread = std::thread([&] {
                secondOk = worker.ReadRows(half, rows, rows, hideCodes, nullptr, &secondDone);
                PointWriter::Fence();
            });
        } catch (const std::system_error&) {
            return false;
        }
        const bool firstOk = ReadRows(0, half, rows, hideCodes, &secondDone);
        thread.join();
        ok = false;
        if (!firstOk) return true;
        if (cur_.p == split && points_->AllAt(static_cast<int>(half))) {
            if (!secondOk) return true;
            ok = true;
            points_->FlushAll();
            second.FlushAll();
            cur_ = worker.cur_;
            // The counts are the second half's now; the caller's final
            // flush must not undo them.
            *points_ = std::move(second);
            pairRows_ += worker.pairRows_;
            notNumbers_ += worker.notNumbers_;
            if (!firstNotNumber_) firstNotNumber_ = worker.firstNotNumber_;
            return true;
        }
        // The guess failed: the second half's points go, codes included (a
        // fresh stage holds 0 where no code was read), and are read again
        // (and so is what the second thread noted of them).
        if (second.WroteCodes())
            for (int k = 0; k < set_->Count(); ++k)
                std::fill(set_->HideCodes(k) + half, set_->HideCodes(k) + set_->Capacity(), 0);
        ok = ReadRows(half, rows, rows, hideCodes, nullptr);
        return true;
    }

    void Progress(long done, long total) {
        if (!ctx_.progress) return;
        int pos = static_cast<int>((done * 10) / total);
        if (pos != lastProgress_) {
            lastProgress_ = pos;
            ctx_.progress->SetProgress(pos);
            ctx_.progress->ProcessMessages();
        }
    }

    Cursor& cursor() { return cur_; }
    CurveSet* set() { return set_; }
    ReaderContext& ctx() { return ctx_; }

    // A number read from a cell's text; a text that holds none reads as 0
    // and is counted, with where the first such cell lies.
    double CellNumber(std::string_view text) {
        double v;
        if (ReadNumber(text, v)) return v;
        if (!firstNotNumber_ || text.data() < firstNotNumber_) firstNotNumber_ = text.data();
        ++notNumbers_;
        return 0;
    }

    // The end of a read that has filled the raw stage: a table in which
    // fewer than `minPairRows` rows hold a pair of numbers is no table, and
    // cells that were not numbers are reported.
    bool Finish(long minPairRows) {
        if (pairRows_ < minPairRows) return Fail(kUnreadable, kFileRead);
        // Nor is one whose curves hold no point at all: such a run cannot
        // be processed, nor saved with a method and read back.
        bool anyPoint = false;
        for (int c = 0; c < set()->Count() && !anyPoint; ++c)
            anyPoint = set()->Points(c) > 0;
        if (!anyPoint) return Fail(kUnreadable, kFileRead);
        if (notNumbers_ > 0) {
            auto [line, column] = PlaceOf(firstNotNumber_);
            ShowReadWarning(ctx_.messages, NotNumbersMessage(notNumbers_, line, column));
        }
        return true;
    }

  private:
    // Line and tab-separated column (both from 1) of a place in the text.
    std::pair<long, long> PlaceOf(const char* at) const {
        const char* begin = text_.data();
        if (!at || at < begin || at > begin + text_.size()) return {0, 0};
        long line = 1 + static_cast<long>(std::count(begin, at, '\n'));
        const char* lineStart = at;
        while (lineStart > begin && lineStart[-1] != '\n') --lineStart;
        long column = 1 + static_cast<long>(std::count(lineStart, at, '\t'));
        return {line, column};
    }

    static bool IsTokenChar(char c) { return c != ' ' && c != '\t' && c != '\n'; }
    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    // Splits a cell with "%[^ \t\n] %[^ \t\n]" (or "%[^ \t\n] %[^:]:%d" when it
    // holds a colon) and appends the point when the pattern matches fully.
    // True when both its texts were numbers.
    bool AddPairPoint(int curve, std::string_view cell, bool hideCodes) {
        size_t n = cell.size();
        size_t i = 0;
        while (i < n && IsTokenChar(cell[i])) ++i;
        if (i == 0) return false;
        std::string_view timeText = cell.substr(0, i);
        while (i < n && IsSpace(cell[i])) ++i;
        size_t s = i;
        int code = 0;
        std::string_view respText;
        bool colon = hideCodes && cell.find(':') != std::string_view::npos;
        if (!colon) {
            while (i < n && IsTokenChar(cell[i])) ++i;
            if (i == s) return false;
            respText = cell.substr(s, i - s);
        } else {
            while (i < n && cell[i] != ':') ++i;
            if (i == s || i >= n) return false;
            respText = cell.substr(s, i - s);
            ++i; // the colon
            if (!ScanInt(cell.substr(i), code)) return false;
        }
        const long before = notNumbers_;
        double t = CellNumber(timeText);
        double r = CellNumber(respText);
        points_->Add(curve, t, r, code);
        return notNumbers_ == before;
    }

  public:
    // "%d": optional white space, sign, at least one digit; clamps on overflow.
    static bool ScanInt(std::string_view s, int& out) {
        size_t i = 0;
        while (i < s.size() && IsSpace(s[i])) ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        size_t d = i;
        long long v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (v < 10000000000LL) v = v * 10 + (s[i] - '0');
            ++i;
        }
        if (i == d) return false;
        if (neg) v = -v;
        if (v > 2147483647LL) v = 2147483647LL;
        if (v < -2147483647LL - 1) v = -2147483647LL - 1;
        out = static_cast<int>(v);
        return true;
    }

  private:
    ReaderContext& ctx_;
    std::string storage_;
    std::string_view text_;
    Cursor cur_;
    CurveSet* set_ = nullptr;
    PointWriter ownPoints_;
    PointWriter* points_ = &ownPoints_;
    bool allocated_ = false;
    int lastProgress_ = -1;
    long pairRows_ = 0;                      // rows with a cell of two numbers
    long notNumbers_ = 0;                    // cell texts that held no number
    const char* firstNotNumber_ = nullptr;   // the first of them in the text
};

// Column count and row count of a pair table whose count line is at the cursor.
bool CountPairTable(Reader& rd, long& curves, long& rows) {
    long tabs = 0;
    if (!rd.CountTabs(tabs) || (tabs + 1) % 2 != 0) return rd.Fail(kUnreadable, kFileRead);
    curves = (tabs + 1) / 2;
    rows = CountLineFeeds(rd.cursor().p, rd.cursor().end);
    return true;
}

void NumberCurves(CurveSet* set, RawAttributes& raw, int flowCell) {
    for (int k = 0; k < set->Count(); ++k) {
        raw.injection[static_cast<size_t>(k)] = k + 1;
        raw.flowCell[static_cast<size_t>(k)] = flowCell;
    }
}

// The tab-separated title around position `at` of the title line.
std::string_view TitleAround(std::string_view line, size_t at) {
    size_t begin = line.rfind('\t', at == 0 ? 0 : at - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t end = line.find('\t', at);
    if (end == std::string_view::npos) end = line.size();
    return line.substr(begin, end - begin);
}

// Flow cells and injections from titles such as "... Fc=2 - 7_X\t... Fc=2 - 7_Y"
// or, for a reference-subtracted pair, "Fc=2-1 - 15_X\tFc=2-1 - 15_Y". A
// flow cell past 4 (a title "Fc=12 - 3_Y") is no flow cell of the instrument:
// `refused` then gets the message that names the title, and false comes back.
bool ReadFlowCellTitles(std::string_view line, RunData& data, std::string& refused) {
    CurveSet* set = data.Stage(kRawStage);
    // Injections are numbered by first appearance of their cycle; runs of
    // a hundred thousand cycles are looked up by hash, not by search.
    std::unordered_map<long long, int> cycles;
    size_t i = 0;
    int k = 0;
    const size_t n = line.size();
    while (i < n && k < set->Count()) {
        size_t first = line.find('=', i);
        if (first == std::string_view::npos) break;
        size_t second = line.find('=', first + 1);
        if (second == std::string_view::npos) break;
        i = second + 1;
        int flowCell = 0;
        if (i < n) {
            // The whole number after the "=": taking its first digit would
            // read "Fc=12" as flow cell 1.
            size_t digitsEnd = i;
            while (digitsEnd < n && line[digitsEnd] >= '0' && line[digitsEnd] <= '9') ++digitsEnd;
            std::string_view digits = line.substr(i, digitsEnd - i);
            const size_t significant = digits.find_first_not_of('0');
            if (significant != std::string_view::npos &&
                (digits.size() - significant > 1 || digits[significant] > '4')) {
                refused = FlowCellTitleMessage(digits, TitleAround(line, i));
                return false;
            }
            int d = line[i] - '0';
            // Flow cells are 1-4; anything else would index past the
            // per-flow-cell arrays, so it counts as no flow cell.
            if (d >= 1 && d <= 4) flowCell = d;
            ++i;
        }
        i = std::min(n, i + 2);
        size_t j = i;
        auto blank = [&](size_t at) { return at < n && (line[at] == ' ' || line[at] == '\t'); };
        while (blank(j)) ++j;
        // A reference-subtracted pair is titled "Fc=2-1 - 15": the two
        // skipped characters are the "-1", and the cycle follows a dash
        // that stands alone. (A dash right before digits is a sign.)
        if (j < n && line[j] == '-' && blank(j + 1)) {
            ++j;
            while (blank(j)) ++j;
        }
        size_t digitsStart = j;
        bool neg = false;
        if (j < n && (line[j] == '-' || line[j] == '+')) neg = line[j++] == '-';
        size_t d0 = j;
        long long cycle = 0;
        while (j < n && line[j] >= '0' && line[j] <= '9') {
            if (cycle < 1000000000000LL) cycle = cycle * 10 + (line[j] - '0');
            ++j;
        }
        data.raw.flowCell[static_cast<size_t>(k)] = flowCell;
        if (j > d0) {
            if (neg) cycle = -cycle;
            auto [it, added] = cycles.try_emplace(cycle, static_cast<int>(cycles.size()) + 1);
            data.raw.injection[static_cast<size_t>(k)] = it->second;
            i = j;
        } else {
            i = digitsStart;
        }
        ++k;
    }
    return true;
}

// One title of a cycle table, without its "_X"/"_Y": "Cycle: 15  AE.A244
// 1.562", perhaps with an "Fc=2" (or "Fc=2-1") among its words.
struct CycleTitle {
    bool hasCycle = false;
    long long cycle = 0;
    int flowCell = 1;
    std::string_view flowCellText; // the digits after "Fc=", when past 4
    std::string sample;
};

bool IsTitleBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

CycleTitle ReadCycleTitle(std::string_view title) {
    CycleTitle out;
    if (title.size() >= 2 && title[title.size() - 2] == '_') title.remove_suffix(2);
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < title.size()) {
        while (i < title.size() && IsTitleBlank(title[i])) ++i;
        size_t s = i;
        while (i < title.size() && !IsTitleBlank(title[i])) ++i;
        if (i > s) words.push_back(title.substr(s, i - s));
    }
    size_t w = 0;
    if (w < words.size() && words[w] == "Cycle:") ++w;
    if (w < words.size()) {
        std::string_view c = words[w];
        size_t d = c.size() > 0 && (c[0] == '-' || c[0] == '+') ? 1 : 0;
        bool digits = c.size() > d;
        for (size_t k = d; k < c.size(); ++k) digits = digits && c[k] >= '0' && c[k] <= '9';
        if (digits) {
            for (size_t k = d; k < c.size(); ++k)
                if (out.cycle < 1000000000000LL) out.cycle = out.cycle * 10 + (c[k] - '0');
            if (c[0] == '-') out.cycle = -out.cycle;
            out.hasCycle = true;
            ++w;
        }
    }
    size_t last = words.size();
    // The closing number, whose unit is not stated, is not a concentration.
    if (last > w) {
        double v = 0;
        if (ReadNumber(words[last - 1], v) && words[last - 1].find_first_not_of("0123456789.,+-eE") ==
                                                  std::string_view::npos)
            --last;
    }
    for (; w < last; ++w) {
        std::string_view word = words[w];
        if (word.size() > 3 && (word.substr(0, 3) == "Fc=" || word.substr(0, 3) == "FC=")) {
            std::string_view digits = word.substr(3, word.find_first_not_of("0123456789", 3) - 3);
            const size_t significant = digits.find_first_not_of('0');
            if (significant != std::string_view::npos &&
                (digits.size() - significant > 1 || digits[significant] > '4')) {
                out.flowCellText = digits;
            } else if (!digits.empty() && digits.back() >= '1' && digits.back() <= '4') {
                out.flowCell = digits.back() - '0';
            } else {
                out.flowCell = 0;
            }
            continue;
        }
        if (!out.sample.empty()) out.sample += ' ';
        out.sample += word;
    }
    return out;
}

// Titles come in pairs ("..._X", "..._Y"): each pair's first names its curve.
bool ReadCycleTitles(std::string_view line, ReaderContext& ctx, std::string& refused) {
    RunData& data = ctx.data;
    CurveSet* set = data.Stage(kRawStage);
    std::unordered_map<long long, int> cycles;
    std::vector<std::string> samples(1);
    size_t at = 0;
    for (int k = 0; k < set->Count(); ++k) {
        size_t tab = line.find('\t', at);
        std::string_view title = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
        at = tab == std::string_view::npos ? line.size() : tab + 1;
        tab = line.find('\t', at);
        at = tab == std::string_view::npos ? line.size() : tab + 1;
        CycleTitle t = ReadCycleTitle(title);
        if (!t.flowCellText.empty()) {
            refused = FlowCellTitleMessage(t.flowCellText, title);
            return false;
        }
        data.raw.flowCell[static_cast<size_t>(k)] = t.flowCell;
        if (!t.hasCycle) continue;
        auto [it, added] = cycles.try_emplace(t.cycle, static_cast<int>(cycles.size()) + 1);
        data.raw.injection[static_cast<size_t>(k)] = it->second;
        if (added) samples.push_back(ValidUtf8(OneLineName(t.sample)));
    }
    if (ctx.injectionSamples) *ctx.injectionSamples = std::move(samples);
    return true;
}

} // namespace

void SetTwoThreadTableCells(long long cells) {
    twoThreadCells.store(cells < 0 ? 0 : cells, std::memory_order_relaxed);
}

const char* FormatName(DataFormat f) {
    switch (f) {
    case DataFormat::MethodFile: return "method file";
    case DataFormat::Version3Table: return "version-3 table";
    case DataFormat::KeywordTable: return "keyword table";
    case DataFormat::KeywordTableMulti: return "keyword table multi-channel";
    case DataFormat::RunFile: return "run file";
    case DataFormat::FlowCellPairTable: return "flow-cell pair table";
    case DataFormat::TitledPairTable: return "titled pair table";
    case DataFormat::BarePairTable: return "bare pair table";
    case DataFormat::CycleTable: return "cycle pair table";
    case DataFormat::SensorResults: return "sensor results folder";
    case DataFormat::SensorRawData: return "sensor raw data folder";
    default: return "unknown";
    }
}

DataFormat RecogniseFormat(std::string_view line, int* channelMask) {
    auto at = [&](size_t i) { return i < line.size() ? line[i] : '\0'; };
    if (channelMask) *channelMask = 0;
    if (line.size() >= 8 && line.substr(0, 8) == "Corvella") return DataFormat::MethodFile;
    if (line.size() > 8 && at(0) == 'V' && at(8) == '3' && at(6) != '.')
        return DataFormat::Version3Table;
    if (line.size() > 7 && at(0) == 'V' && at(5) == '3' && at(7) == '2')
        return DataFormat::KeywordTable;
    if (line.size() > 7 && at(0) == 'V' && at(5) == '3' && (at(7) == '3' || at(7) == '4')) {
        if (line.size() > 8) {
            int d = at(8) - '0';
            int bits = ((d & 1) != 0) + ((d & 2) != 0) + ((d & 4) != 0);
            if (d >= 1 && d <= 7 && bits >= 2) {
                if (channelMask) *channelMask = d;
                return DataFormat::KeywordTableMulti;
            }
        }
        return DataFormat::KeywordTable;
    }
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (line.size() >= 8 && std::memcmp(line.data(), sig, 8) == 0) return DataFormat::RunFile;
    // Before the flow-cell rule: these titles may carry "Fc=" too.
    if (line.substr(0, 6) == "Cycle:") return DataFormat::CycleTable;
    if (line.find("Fc") != std::string_view::npos || line.find("FC") != std::string_view::npos)
        return DataFormat::FlowCellPairTable;
    for (char c : line)
        if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && c != 'E' && c != 'e')
            return DataFormat::TitledPairTable;
    return DataFormat::BarePairTable;
}

namespace {

// A pair table whose title line says where each curve belongs: `readTitles`
// reads it once the curves are allocated (false with the message that
// refuses the file), then at least `minRows` rows of number pairs follow.
template <typename ReadTitles>
bool ReadTitledRows(ReaderContext& ctx, std::string_view bytes, long minRows, ReadTitles readTitles) {
    Reader rd(ctx, bytes);
    const char* titleStart = rd.cursor().p;
    long curves = 0, rows = 0;
    if (!CountPairTable(rd, curves, rows)) return false;
    std::string_view titles(titleStart, static_cast<size_t>(rd.cursor().p - 1 - titleStart));
    if (!rd.Allocate(curves, rows)) return false;
    std::string refused;
    if (!readTitles(titles, refused)) return rd.Refuse(refused);
    return rd.ReadPairRows(rows, true) && rd.Finish(minRows);
}

} // namespace

bool ReadFlowCellPairTable(ReaderContext& ctx, std::string_view bytes) {
    // The program writes tables of curves with a single point: one row of
    // numbers is a table here.
    return ReadTitledRows(ctx, bytes, 1, [&](std::string_view titles, std::string& refused) {
        return ReadFlowCellTitles(titles, ctx.data, refused);
    });
}

bool ReadTitledPairTable(ReaderContext& ctx, std::string_view bytes) {
    Reader rd(ctx, bytes);
    long curves = 0, rows = 0;
    if (!CountPairTable(rd, curves, rows)) return false;
    if (!rd.Allocate(curves, rows)) return false;
    NumberCurves(rd.set(), ctx.data.raw, 0);
    // A log file or a listing is taken for a titled table by its first
    // line; two rows of number pairs tell a table from such text.
    return rd.ReadPairRows(rows, true) && rd.Finish(2);
}

bool ReadCycleTable(ReaderContext& ctx, std::string_view bytes) {
    return ReadTitledRows(ctx, bytes, 2, [&](std::string_view titles, std::string& refused) {
        return ReadCycleTitles(titles, ctx, refused);
    });
}

bool ReadBarePairTable(ReaderContext& ctx, std::string_view bytes) {
    Reader rd(ctx, bytes);
    const char* start = rd.cursor().p;
    long curves = 0, rows = 0;
    if (!CountPairTable(rd, curves, rows)) return false;
    // The first line is a data row too.
    if (curves < 1 || rows < 2) return rd.Fail(kPoorly, kLoadError);
    rd.cursor().p = start;
    if (!rd.Allocate(curves, rows + 1)) return false;
    NumberCurves(rd.set(), ctx.data.raw, 0);
    return rd.ReadPairRows(rows + 1, true) && rd.Finish(2);
}

bool ReadVersion3Table(ReaderContext& ctx, std::string_view bytes) {
    Reader rd(ctx, bytes);
    Cursor& c = rd.cursor();
    for (int line = 0; line < 3; ++line)
        if (!SkipLine(c)) return rd.Fail(kUnreadable, kFileRead);
    // The count line's first character is not a column.
    if (c.AtEnd()) return rd.Fail(kUnreadable, kFileRead);
    if (*c.p != '\n') ++c.p;
    long tabs = 0;
    if (!rd.CountTabs(tabs) || (tabs + 1) % 2 != 0) return rd.Fail(kUnreadable, kFileRead);
    long curves = (tabs + 1) / 2;
    long rows = CountLineFeeds(c.p, c.end);
    if (!rd.Allocate(curves, rows)) return false;
    CurveSet* set = rd.set();
    NumberCurves(set, ctx.data.raw, 1);
    // One label and one concentration per curve, separated by white space.
    auto isSpace = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
    };
    auto isToken = [](char ch) { return ch != ' ' && ch != '\t' && ch != '\n'; };
    for (int k = 0; k < set->Count(); ++k) {
        std::string_view tokens[2];
        for (auto& tok : tokens) {
            while (!c.AtEnd() && isSpace(*c.p)) ++c.p;
            const char* s = c.p;
            while (!c.AtEnd() && isToken(*c.p)) ++c.p;
            if (c.p == s) return rd.Fail(kUnreadable, kFileRead);
            tok = std::string_view(s, static_cast<size_t>(c.p - s));
        }
        ctx.data.raw.fileConcentration[static_cast<size_t>(k)] = ParseNumber(tokens[1], 0);
    }
    return rd.ReadPairRows(rows, false) && rd.Finish(0);
}

bool ReadKeywordTable(ReaderContext& ctx, std::string_view bytes, int channelMask) {
    Reader rd(ctx, bytes);
    Cursor& c = rd.cursor();
    if (!SkipLine(c)) return rd.Fail(kUnreadable, kFileRead);
    const char* line2 = c.p;
    // Find "Time": a "T" followed by "ime"; the search never backs up.
    bool found = false;
    while (!c.AtEnd()) {
        if (*c.p++ != 'T') continue;
        if (c.end - c.p < 3) {
            c.p = c.end;
            break;
        }
        bool ime = c.p[0] == 'i' && c.p[1] == 'm' && c.p[2] == 'e';
        c.p += 3;
        if (ime) {
            found = true;
            break;
        }
    }
    if (!found) return rd.Fail(kUnreadable, kFileRead);
    long curves = 0;
    {
        const char* lf = static_cast<const char*>(
            std::memchr(c.p, '\n', static_cast<size_t>(c.end - c.p)));
        if (!lf) return rd.Fail(kUnreadable, kFileRead);
        if (channelMask == 0) {
            long tabs = std::count(c.p, lf, '\t');
            if (tabs % 2 == 0) return rd.Fail(kUnreadable, kFileRead);
            curves = (tabs + 1) / 2;
        } else {
            curves = 1;
            for (const char* q = c.p; q + 1 < lf; ++q)
                if (q[0] == '\t' && q[1] == 'T') ++curves;
        }
        c.p = lf + 1;
    }
    long rows = CountLineFeeds(c.p, c.end);
    if (!rd.Allocate(curves, rows)) return false;
    CurveSet* set = rd.set();
    NumberCurves(set, ctx.data.raw, 1);

    // Keyword lines, from line 2 on.
    c.p = line2;
    while (true) {
        if (c.end - c.p < 4) return rd.Fail(kUnreadable, kFileRead);
        const char* lineStart = c.p;
        std::string_view key(c.p, 4);
        c.p += 4;
        if (key == "Time") break;
        struct Keyword {
            const char* name;
            const char* error;
            bool perCurve;
        };
        static const Keyword keywords[] = {{"Conc", "Error in concs", true},
                                           {"Star", "Error in start time", true},
                                           {"Stop", "Error in stop time", true},
                                           {"RInd", "Error in ref ind", true},
                                           {"Flow", "Error in flow", false}};
        const Keyword* kw = nullptr;
        for (const auto& k : keywords)
            if (key == k.name) kw = &k;
        if (kw) {
            // Skip to the first tab; no tab on the line means no values.
            while (!c.AtEnd() && *c.p != '\t' && *c.p != '\n') ++c.p;
            if (!c.AtEnd() && *c.p == '\t') {
                ++c.p;
                int wanted = kw->perCurve ? set->Count() : 1;
                for (int v = 0; v < wanted; ++v) {
                    const char* s = c.p;
                    while (!c.AtEnd() && *c.p != ' ' && *c.p != '\t' && *c.p != '\n') ++c.p;
                    if (c.p == s) return rd.Fail(kw->error, kFileRead);
                    double x = ParseNumber(std::string_view(s, static_cast<size_t>(c.p - s)), 0);
                    if (x != 0) {
                        if (key == "Conc") ctx.data.raw.fileConcentration[static_cast<size_t>(v)] = x;
                        if (key == "Flow") ctx.data.flowRate = x;
                    }
                    if (!kw->perCurve) {
                        // The flow line must end with a line feed.
                        while (!c.AtEnd() && *c.p != '\n') ++c.p;
                        if (c.AtEnd()) return rd.Fail(kw->error, kFileRead);
                        break;
                    }
                    while (!c.AtEnd() && *c.p != '\t' && *c.p != '\n') ++c.p;
                    if (c.AtEnd() || *c.p == '\n') break;
                    ++c.p; // the tab
                }
            }
        }
        // Each keyword line is consumed whole, whatever its values did.
        c.p = lineStart;
        if (!SkipLine(c)) return rd.Finish(0); // the file ended before the data rows
    }
    // The rest of the "Time" line is the count line.
    if (!SkipLine(c)) return rd.Finish(0);
    if (channelMask == 0) return rd.ReadPairRows(rows, false) && rd.Finish(0);

    int selected = channelMask & 1 ? 1 : (channelMask & 2 ? 2 : 4);
    auto token = [](std::string_view cell) {
        size_t i = 0;
        while (i < cell.size() && cell[i] != ' ' && cell[i] != '\t' && cell[i] != '\n') ++i;
        return cell.substr(0, i);
    };
    for (long row = 0; row < rows; ++row) {
        bool rowEnded = false;
        for (int k = 0; k < set->Count() && !rowEnded; ++k) {
            std::string_view cell;
            Reader::End end;
            if (!rd.ReadFieldCell(cell, end)) return rd.Fail(kUnreadable, kFileRead);
            if (end != Reader::End::Tab) break;
            std::string_view t = token(cell);
            bool haveTime = !t.empty();
            double time = haveTime ? rd.CellNumber(t) : 0;
            for (int bit : {1, 2, 4}) {
                if (!(channelMask & bit)) continue;
                std::string_view col;
                if (!rd.ReadFieldCell(col, end)) return rd.Fail(kUnreadable, kFileRead);
                if (haveTime && bit == selected) {
                    std::string_view r = token(col);
                    if (!r.empty()) set->Append(k, time, rd.CellNumber(r));
                }
                if (end != Reader::End::Tab) {
                    rowEnded = true;
                    break;
                }
            }
        }
        rd.Progress(row + 1, rows);
    }
    return rd.Finish(0);
}

bool ReadTextData(ReaderContext& ctx, DataFormat format, std::string_view bytes,
                  int channelMask) {
    switch (format) {
    case DataFormat::FlowCellPairTable: return ReadFlowCellPairTable(ctx, bytes);
    case DataFormat::TitledPairTable: return ReadTitledPairTable(ctx, bytes);
    case DataFormat::CycleTable: return ReadCycleTable(ctx, bytes);
    case DataFormat::BarePairTable: return ReadBarePairTable(ctx, bytes);
    case DataFormat::Version3Table: return ReadVersion3Table(ctx, bytes);
    case DataFormat::KeywordTable: return ReadKeywordTable(ctx, bytes, 0);
    case DataFormat::KeywordTableMulti: return ReadKeywordTable(ctx, bytes, channelMask);
    default: return false;
    }
}

namespace {

// A file of many megabytes read into fresh memory would otherwise take a
// page fault every 4 KB as it is filled; large pages take one per 2 MB. Only
// a hint: the whole pages inside the buffer are advised, nothing else.
void AdviseLargePages(void* p, size_t bytes) {
    constexpr size_t kWorthIt = size_t(4) << 20;
    if (bytes < kWorthIt) return;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    auto begin = reinterpret_cast<uintptr_t>(p);
    uintptr_t first = (begin + static_cast<uintptr_t>(page) - 1) & ~(static_cast<uintptr_t>(page) - 1);
    uintptr_t last = (begin + bytes) & ~(static_cast<uintptr_t>(page) - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = OpenRegularFile(path);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    out.clear();
    // Read straight into the result when the size is known; keep reading
    // after it in case the file grew meanwhile.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
    }
    size_t have = 0;
    if (size > 0) {
        out.reserve(static_cast<size_t>(size));
        AdviseLargePages(out.data(), out.capacity());
        out.resize(static_cast<size_t>(size));
        have = std::fread(out.data(), 1, out.size(), f);
        out.resize(have);
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace corvella
