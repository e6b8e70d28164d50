// The method-file reader on its own, on any bytes, with "Load associated
// data" checked so that the stored raw data and every per-curve setting are
// read too. Inputs of odd length find data already loaded, as when a user
// opens a method over a run.
//
// Then a round trip: what the reader made is written as a method file and
// read into a new workspace, and so on; once written by the program, a
// method must write the same text again after it is read. A setting that
// changes is lost or misread on the way through a file of our own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/TextReaders.h"
#include "files/MethodFile.h"

using namespace corvella;

namespace {

// A method file is a few hundred lines of short keyed values; past this
// the reader only repeats itself.
constexpr size_t kMaxInput = 8192;
constexpr int kMaxRoundTripCells = 2000;
constexpr int kMaxRoundTripAnalytes = 100;

// The run of a user who opens a method after loading data.
constexpr char kEarlierRun[] = "t Fc=1 - 1_X\tr Fc=1 - 1_Y\tt Fc=2 - 1_X\tr Fc=2 - 1_Y\n"
                               "0\t1\t0\t2\n1\t1.5\t1\t2.5\n2\t1.25\t2\t2.25:3\n";

const MethodStamp kStamp{"12:00:00", "01/01/26", "260101"};

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(sep, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, char sep) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? std::string(1, sep) : "") + parts[i];
    return text;
}

// The analyte of a cell without a sample means nothing, and two spellings
// of it are in use: a load leaves "1" there, a method read "---------"
// (written "-"). Both are written as "-" here before texts are compared.
std::string WithoutVoidAnalytes(const std::string& text) {
    std::vector<std::string> lines = Split(text, '\n');
    size_t grid = 0, map = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "Grid:" && !grid) grid = i + 1;
        if (lines[i].compare(0, 10, "Analytes: ") == 0 && grid && !map)
            map = i + 1 + static_cast<size_t>(std::max(0, std::atoi(lines[i].c_str() + 10)));
    }
    if (!grid || !map) return text;
    for (size_t r = 0; grid + r < map && map + r < lines.size(); ++r) {
        const std::vector<std::string> scheme = Split(lines[grid + r], '\t');
        std::vector<std::string> cells = Split(lines[map + r], '\t');
        if (lines[grid + r].empty()) break;
        for (size_t c = 0; c < cells.size() && c < scheme.size(); ++c)
            if (scheme[c] == "-") cells[c] = "-";
        lines[map + r] = Join(cells, '\t');
    }
    return Join(lines, '\n');
}

// Whether every text of the method can travel through a method file: a
// line that begins with "Inpu" and holds a colon starts the stored data
// wherever it stands, so an analyte cell or analyte name written at the
// start of a line must not look like one. (The reader's grid values can
// come from lines after a short grid; a user would have to type such a
// name.)
bool Carriable(const Workspace& ws) {
    auto marks = [](const std::string& text) {
        return text.compare(0, 4, "Inpu") == 0 && text.find(':') != std::string::npos;
    };
    const Settings& s = ws.settings;
    for (int r = 0; r < s.MWGrid.RowCount(); ++r)
        if (marks(s.MWGrid.Cell(1, r))) return false;
    for (int r = 0; r < s.CompoundGrid.RowCount(); ++r)
        if (marks(s.CompoundGrid.Cell(1, r))) return false;
    return true;
}

std::string Written(const Workspace& ws) {
    std::ostringstream out;
    WriteMethod(out, ws, true, kStamp);
    return out.str();
}

void Prepare(Workspace& ws, RecordingMessages& messages) {
    ws.messages = &messages;
    ws.data.messages = &messages;
    ws.loadOptions.loadAssociatedData = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const fuzz::ScratchFile file("method");
    file.Write(data, size);

    RecordingMessages messages;
    Workspace ws;
    Prepare(ws, messages);
    if (size % 2 == 1) {
        ReaderContext ctx{ws.data, nullptr, nullptr};
        FUZZ_CHECK(ReadFlowCellPairTable(ctx, kEarlierRun));
        ws.data.SetHoldsData(true);
        ws.Reset();
    }
    FUZZ_CHECK(ReadMethodFile(ws, file.path()));

    // The first write may still differ from the input's own text (a method
    // opened over a run gains its data, for one); from there on, each write
    // must read back to itself.
    // A few lines can ask for a scheme of 20 rows by 10000 columns or for
    // 9999 analytes; reading them is part of the test, writing and reading
    // them twice more would only slow every other input down.
    const Settings& s = ws.settings;
    if (s.SchemeGrid.RowCount() * s.SchemeGrid.ColCount() > kMaxRoundTripCells ||
        s.CompoundGrid.RowCount() > kMaxRoundTripAnalytes || !Carriable(ws))
        return 0;
    std::string previous = Written(ws);
    const std::string first = previous;
    for (int round = 0; round < 2; ++round) {
        file.Write(reinterpret_cast<const uint8_t*>(previous.data()), previous.size());
        RecordingMessages quiet;
        Workspace again;
        Prepare(again, quiet);
        FUZZ_CHECK(ReadMethodFile(again, file.path()));
        const std::string next = Written(again);
        if (next == previous || WithoutVoidAnalytes(next) == WithoutVoidAnalytes(previous)) break;
        if (round == 1) {
            std::fprintf(stderr,
                         "first written:\n%s\nread back and written:\n%s\n"
                         "read back and written again:\n%s\n",
                         first.c_str(), previous.c_str(), next.c_str());
            FUZZ_CHECK(next == previous);
        }
        previous = next;
    }
    return 0;
}
