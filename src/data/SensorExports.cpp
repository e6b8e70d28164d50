/*
 * Loads a sensor instrument's exported curves into the raw stage of a `RunData`. Two file kinds
 * are handled: tab-separated results files named by their sensor's well, such as "A2Results.txt",
 * and raw XML files ending in ".frd". `ReadSensorFolder` gathers the matching files beside a given
 * path. `ReadSensorFiles` parses them, lets at most four sensor columns become flow cells 1-4, and
 * orders the curves by injection and flow cell before storing them. A file that fails to parse is
 * listed in a warning, which is shown only after the remaining files have loaded.
 */
#include "SensorExports.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "NumberFormat.h"
#include "Numbers.h"
#include "ReadWarnings.h"
#include "RunData.h"
#include "TextDecoding.h"
#include "TextReaders.h"

namespace corvella {

namespace {

// Sensor rows A-H: a raw file's cycles are injections eight apart.
constexpr int kRows = 8;
// Well names and column lists accept only columns 1 to 12.
constexpr int kColumns = 12;

// Dropping a trailing CR, tab or space lets CRLF lines, and lines closed by a tab, match the
// header text exactly.
std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\t' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

// Only spaces and tabs are trimmed at the front; a trailing CR is trimmed at the back as well.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits at tabs; the empty cell after a line's closing tab is not a cell.
std::vector<std::string_view> Cells(std::string_view line) {
    // The result always has at least one cell, even for an empty line, so `cells[0]` can be read
    // without a check. For example, "1.5\t2\t\t" becomes "1.5" and "2", while "a\t\tb" keeps its
    // empty middle cell.
    std::vector<std::string_view> cells;
    line = StripLineEnd(line);
    size_t at = 0;
    while (at <= line.size()) {
        size_t tab = line.find('\t', at);
        if (tab == std::string_view::npos) tab = line.size();
        cells.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    return cells;
}

// The comparison folds case for ASCII letters only.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && EqualNoCase(s.substr(s.size() - tail.size()), tail);
}

std::string Line(size_t number) { return "line " + std::to_string(number); }

// Where a curve of a sensor file goes in the run.
struct Placed {
    // These pointers point into the parsed files, so the parsed vector must not change while a
    // `Placed` is in use.
    const SensorFile* file;
    const SensorCurve* curve;
    int flowCell, injection;
};

// An unknown concentration gives empty text, and zero gives "0" rather than an exponent form.
std::string SchemeText(const SensorCurve& c) {
    if (!c.concentrationKnown) return {};
    return c.concentration == 0 ? std::string("0") : FormatExponent(c.concentration, 3);
}

// Which of the columns found to load; false after the message (or when the
// user chose none).
bool ChooseColumns(const std::vector<int>& found, const SensorLoadRequest& request,
                   std::vector<int>& chosen) {
    // When nothing was asked and at most four columns were found, `asked` stays empty, and every
    // column found is chosen further down. For example, found {1,2,3,5,7} with a chooser that
    // returns {7,1,1} ends as {1,7}, and these become flow cells 1 and 2.
    std::vector<int> asked = request.columns;
    if (asked.empty() && found.size() > 4) {
        if (!request.chooseColumns) {
            ShowReadWarning(request.messages, "The sensors lie in " + std::to_string(found.size()) + " columns (" +
                            ColumnList(found) +
                            "); at most four load, as flow cells 1-4. Choose the columns to load.");
            return false;
        }
        asked = request.chooseColumns(found);
        if (asked.empty()) return false;
    }
    // Flow cells follow the columns in ascending order, whatever the order asked.
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    if (asked.empty()) {
        chosen = found;
        return true;
    }
    if (asked.size() > 4) {
        ShowReadWarning(request.messages, "At most four columns load, as flow cells 1-4; " + std::to_string(asked.size()) +
                        " were chosen (" + ColumnList(asked) + ")");
        return false;
    }
    // `binary_search` needs `found` to be sorted and unique, and the caller makes it so.
    for (int c : asked)
        if (!std::binary_search(found.begin(), found.end(), c)) {
            ShowReadWarning(request.messages, "Column " + std::to_string(c) + " holds no sensor; the sensors lie in columns " +
                            ColumnList(found));
            return false;
        }
    chosen = asked;
    return true;
}

} // namespace

// The text must begin with "Conc1", and the data header must appear within its first 20 lines.
bool LooksLikeSensorResults(std::string_view text) {
    if (text.substr(0, 5) != "Conc1") return false;
    size_t at = 0;
    for (int line = 0; line < 20 && at < text.size(); ++line) {
        size_t lf = text.find('\n', at);
        std::string_view l = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
        if (StripLineEnd(l) == "Time1\tData1\tFit1") return true;
        if (lf == std::string_view::npos) break;
        at = lf + 1;
    }
    return false;
}

bool LooksLikeSensorRawXml(std::string_view bytes) {
    // Only the prologue is looked at: a declaration, then comments, a
    // document type or processing instructions, then the root's name.
    std::string_view s = bytes.substr(0, 4096);
    // A UTF-8 byte order mark is skipped before the declaration is checked.
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    if (s.substr(0, 5) != "<?xml") return false;
    size_t at = s.find("?>");
    if (at == std::string_view::npos) return false;
    at += 2;
    while (at < s.size()) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
        std::string_view rest = s.substr(at);
        std::string_view close;
        if (rest.substr(0, 4) == "<!--")
            close = "-->";
        else if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!")
            close = rest[1] == '?' ? "?>" : ">";
        else
            break;
        // The search for the closing text starts after the two opening characters, so the '?' of
        // "<?" cannot close a processing instruction.
        size_t end = s.find(close, at + 2);
        // A comment or instruction left unclosed within the first 4096 bytes rejects the file.
        if (end == std::string_view::npos) return false;
        at = end + close.size();
    }
    constexpr std::string_view root = "<ExperimentResults";
    if (s.substr(at, root.size()) != root) return false;
    at += root.size();
    // The root name must be followed by a delimiter, so a longer name such as
    // "<ExperimentResultsX" does not match.
    return at < s.size() && (s[at] == '>' || s[at] == '/' || s[at] == ' ' || s[at] == '\t' ||
                             s[at] == '\r' || s[at] == '\n');
}

// The well name is a row letter A-H in either case, followed by a column 1-12 with no leading
// zero. For example, "h12" gives row 8 and column 12, while "B07" and "A13" fail.
bool SensorWell(std::string_view name, int& row, int& column) {
    if (name.size() < 2 || name.size() > 3) return false;
    char r = name[0];
    if (r >= 'a' && r <= 'h') r = static_cast<char>(r - 'a' + 'A');
    if (r < 'A' || r > 'H') return false;
    int c = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        c = c * 10 + (name[i] - '0');
    }
    if (name[1] == '0' || c < 1 || c > kColumns) return false;
    row = r - 'A' + 1;
    column = c;
    return true;
}

bool IsSensorFileName(std::string_view fileName, SensorFileKind kind, int& row, int& column) {
    row = column = 0;
    // A raw XML name only needs the ".frd" ending, and its row and column stay 0.
    if (kind == SensorFileKind::RawXml) return fileName.size() > 4 && EndsWithNoCase(fileName, ".frd");
    constexpr std::string_view tail = "Results.txt";
    if (!EndsWithNoCase(fileName, tail)) return false;
    // For example, "C10Results.txt" gives row 3 and column 10.
    return SensorWell(fileName.substr(0, fileName.size() - tail.size()), row, column);
}

// Header lines before "Time1\tData1\tFit1" supply Conc1 and Start1 from their second cell, and
// every other header line is ignored. Each row after the header gives a time and a response, and
// any fit column is not read. Each file yields exactly one curve.
bool ParseSensorResults(std::string_view text, SensorFile& out, std::string& why) {
    out.curves.clear();
    SensorCurve curve;
    bool haveConc = false, haveStart = false, inRows = false;
    double start = 0;
    size_t at = 0, number = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        std::string_view line =
            text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
        at = lf == std::string_view::npos ? text.size() : lf + 1;
        ++number;
        // Blank lines are skipped anywhere in the file, including between data rows.
        if (StripLineEnd(line).empty()) continue;
        const std::vector<std::string_view> cells = Cells(line);
        if (!inRows) {
            const std::string_view name = Trim(cells[0]);
            if (StripLineEnd(line) == "Time1\tData1\tFit1") {
                inRows = true;
                continue;
            }
            double v = 0;
            const bool isNumber = cells.size() >= 2 && ReadNumber(Trim(cells[1]), v);
            // If Conc1 or Start1 appears more than once, the last value wins.
            if (name == "Conc1" || name == "Start1") {
                if (!isNumber) {
                    why = Line(number) + ": " + std::string(name) + " is not a number";
                    return false;
                }
                if (name == "Conc1") {
                    haveConc = true;
                    curve.concentration = v;
                    // A negative Conc1 marks the concentration as unknown, and the curve is then
                    // stored without one.
                    curve.concentrationKnown = v >= 0;
                } else {
                    haveStart = true;
                    start = v;
                }
            }
            continue;
        }
        double t = 0, r = 0;
        if (cells.size() < 2) {
            why = Line(number) + " holds no time and response";
            return false;
        }
        if (!ReadNumber(Trim(cells[0]), t) || !ReadNumber(Trim(cells[1]), r)) {
            // The first cell is read again to tell which column failed: if the time reads, the
            // response is at fault.
            why = Line(number) + ", column " + (ReadNumber(Trim(cells[0]), t) ? "2" : "1") +
                  " is not a number";
            return false;
        }
        // Times become relative to Start1: with Start1 120, a row time of 125.5 is stored as 5.5.
        curve.times.push_back(t - start);
        curve.responses.push_back(r);
    }
    // Only the first missing part, in this order, is reported.
    if (!haveConc) why = "no \"Conc1\" line";
    else if (!haveStart) why = "no \"Start1\" line";
    else if (!inRows) why = "no \"Time1\tData1\tFit1\" line";
    else if (curve.times.empty()) why = "no rows of data after the \"Time1\" line";
    if (!why.empty()) return false;
    out.curves.push_back(std::move(curve));
    return true;
}

std::string ColumnList(const std::vector<int>& columns) {
    std::string s;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) s += ", ";
        s += std::to_string(columns[i]);
    }
    return s;
}

// Numbers may be separated by any mix of commas, spaces and semicolons. A number is limited to
// three digits; a fourth digit, or any other character, fails the whole list, as do 0 and values
// above 12. For example, "3;1, 3" gives {1,3}, and a text with no numbers gives false.
bool ParseColumnList(std::string_view text, std::vector<int>& columns) {
    columns.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ',' || text[i] == ' ' || text[i] == ';') {
            ++i;
            continue;
        }
        int v = 0;
        size_t d = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - d < 3) v = v * 10 + (text[i++] - '0');
        if (i == d || (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != ';')) return false;
        if (v < 1 || v > kColumns) return false;
        columns.push_back(v);
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return !columns.empty();
}

bool ReadSensorFolder(const std::string& path, SensorFileKind kind, std::vector<NamedBytes>& files,
                      std::string& why) {
    namespace fs = std::filesystem;
    files.clear();
    std::error_code ec;
    // The folder searched is the one that holds `path`, or the current folder when `path` has no
    // parent.
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::vector<std::string> names;
    // Iteration stops at the first error, and the function then reports the failure rather than
    // returning a partial list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int row = 0, column = 0;
        if (IsSensorFileName(name, kind, row, column)) names.push_back(name);
    }
    if (ec) {
        why = "Unable to list the folder\n" + folder.string() + "\n" + ec.message();
        return false;
    }
    // The names are sorted byte by byte, so "A10Results.txt" comes before "A2Results.txt".
    // Placement later sorts the curves again, so this order only fixes the order of reading and of
    // the damage list.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        NamedBytes f;
        f.name = name;
        // A file that cannot be read is empty here, and named as damaged.
        if (!ReadWholeFile((folder / name).string(), f.bytes)) f.bytes.clear();
        files.push_back(std::move(f));
    }
    return true;
}

namespace {

// Step 1: every file read; the damaged ones (and a second file of a
// sensor already read) named with what is wrong.
void ParseFiles(const std::vector<NamedBytes>& files, SensorFileKind kind, ProgressSink* progress,
                std::vector<SensorFile>& parsed, std::vector<std::string>& damaged) {
    // The first file at a sensor position claims it, and any later file at the same position is
    // named as damaged.
    std::map<std::pair<int, int>, std::string> taken; // position -> file
    for (size_t i = 0; i < files.size(); ++i) {
        const NamedBytes& f = files[i];
        SensorFile sf;
        sf.name = f.name;
        std::string why;
        bool ok;
        if (kind == SensorFileKind::Results) {
            // The return value is not used here; `row` stays 0 when the name is not a well.
            IsSensorFileName(f.name, kind, sf.row, sf.column);
            std::string storage;
            ok = sf.row > 0 && ParseSensorResults(DecodeText(f.bytes, storage), sf, why);
            // A name that gives no position replaces any parse reason with this message.
            if (sf.row == 0) why = "its name gives no sensor position (as \"A2Results.txt\" does)";
        } else {
            ok = ParseSensorRawXml(f.bytes, sf, why);
        }
        if (ok) {
            auto [it, added] = taken.try_emplace({sf.row, sf.column}, f.name);
            if (!added) {
                ok = false;
                why = "its sensor's position is that of " + it->second;
            }
        }
        if (ok)
            parsed.push_back(std::move(sf));
        else
            damaged.push_back(ValidUtf8(f.name) + ": " + why);
        if (progress) {
            // Progress reaches at most 10 over this step; with three files, it goes 3, 6, 10.
            progress->SetProgress(static_cast<int>((i + 1) * 10 / files.size()));
            progress->ProcessMessages();
        }
    }
}

// Step 2: the curves of the chosen columns in run order (injection, then
// flow cell), and the capacity they need.
std::vector<Placed> PlaceCurves(const std::vector<SensorFile>& parsed, const std::vector<int>& chosen,
                                size_t& capacity) {
    std::vector<Placed> placed;
    // `capacity` starts at 1, so the stage is never allocated with zero points per curve.
    capacity = 1;
    for (const SensorFile& f : parsed) {
        // The flow cell is the column's 1-based place in `chosen`: with {2,5,9}, column 9 becomes
        // flow cell 3. Files in columns that were not chosen are skipped.
        auto at = std::find(chosen.begin(), chosen.end(), f.column);
        if (at == chosen.end()) continue;
        const int flowCell = static_cast<int>(at - chosen.begin()) + 1;
        for (const SensorCurve& c : f.curves) {
            // Injections advance by row within a cycle: cycle 2 on row C (3) gives injection
            // (2-1)*8+3 = 11.
            placed.push_back({&f, &c, flowCell, (c.cycle - 1) * kRows + f.row});
            capacity = std::max(capacity, c.times.size());
        }
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.injection != b.injection ? a.injection < b.injection : a.flowCell < b.flowCell;
    });
    return placed;
}

// Step 3: the raw stage, and per injection the first concentration and
// sample text a curve gives.
bool StoreCurves(RunData& data, const std::vector<Placed>& placed, size_t capacity,
                 SensorSamples& samples) {
    data.ReleaseStages(0);
    // A request too large is refused with the allocation's own message.
    if (!data.AllocateStage(0, static_cast<int>(placed.size()), static_cast<int>(capacity)))
        return false;
    CurveSet& set = *data.Stage(0);
    int injections = 0;
    for (const Placed& p : placed) injections = std::max(injections, p.injection);
    // The lists are indexed directly by injection number, so they hold one entry more than the
    // highest injection.
    samples.concentration.assign(static_cast<size_t>(injections) + 1, {});
    samples.sample.assign(static_cast<size_t>(injections) + 1, {});
    for (size_t k = 0; k < placed.size(); ++k) {
        const Placed& p = placed[k];
        const int c = static_cast<int>(k);
        std::copy(p.curve->times.begin(), p.curve->times.end(), set.Times(c));
        std::copy(p.curve->responses.begin(), p.curve->responses.end(), set.Responses(c));
        set.Points(c) = static_cast<int>(p.curve->times.size());
        // Curve `k` of the stage and entry `k` of the `raw` arrays describe the same placed curve.
        data.raw.flowCell[k] = p.flowCell;
        data.raw.injection[k] = p.injection;
        // A zero or unknown concentration leaves the curve's file concentration unset.
        if (p.curve->concentrationKnown && p.curve->concentration > 0)
            data.raw.fileConcentration[k] = p.curve->concentration;
        const size_t inj = static_cast<size_t>(p.injection);
        // Within an injection, the first curve in run order that has non-empty text supplies that
        // injection's text.
        if (samples.concentration[inj].empty()) samples.concentration[inj] = SchemeText(*p.curve);
        if (samples.sample[inj].empty()) samples.sample[inj] = p.curve->sample;
    }
    return true;
}

} // namespace

bool ReadSensorFiles(RunData& data, const std::vector<NamedBytes>& files, SensorFileKind kind,
                     const SensorLoadRequest& request, SensorSamples& samples) {
    std::vector<SensorFile> parsed;
    std::vector<std::string> damaged;
    ParseFiles(files, kind, request.progress, parsed, damaged);
    // When no file parses, the warning lists every file with its reason, and `data` is left
    // untouched.
    if (parsed.empty()) {
        std::string text = "Unreadable format";
        for (const std::string& d : damaged) text += "\n" + d;
        ShowReadWarning(request.messages, text);
        return false;
    }
    std::vector<int> found;
    // `found` is sorted and made unique here, as `ChooseColumns` requires.
    for (const SensorFile& f : parsed) found.push_back(f.column);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<int> chosen;
    // A refused or failed choice of columns returns before `data` is changed.
    if (!ChooseColumns(found, request, chosen)) return false;
    size_t capacity = 1;
    const std::vector<Placed> placed = PlaceCurves(parsed, chosen, capacity);
    if (!StoreCurves(data, placed, capacity, samples)) return false;
    // Damaged files are reported only after the others are stored, together with the count of
    // damaged files out of all files.
    if (!damaged.empty()) {
        std::string text;
        for (const std::string& d : damaged) text += d + "\n";
        ShowReadWarning(request.messages,
                        text + DamagedSensorFilesMessage(static_cast<int>(damaged.size()),
                                                         static_cast<int>(files.size())));
    }
    return true;
}

} // namespace corvella
