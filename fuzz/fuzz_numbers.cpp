// The number texts on any bytes, four ways:
//  - ParseNumber and ParseConcentration against a plain model of their
//    rules (lower case, every character but digits, "e", ".", "," and "-"
//    a space except the sign of an exponent, cut at the first space, the
//    whole rest one number or the default; the unit letters p, n, u, m);
//  - the display texts read back: FormatNumber, the "0.000" picture,
//    exponent forms and concentration texts give a value within their
//    rounding of the one written;
//  - the pair-table reader's cells give what ParseNumber gives for their
//    texts (the reader reads plain decimals by a faster way of its own);
//  - a raw-data table as the method file writes it reads back bit for bit,
//    times, responses, hide codes, flow cells and injections.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "data/TextReaders.h"
#include "files/PairTableWriter.h"

using namespace corvella;

namespace {

constexpr size_t kMaxInput = 512;
constexpr size_t kMaxText = 96;

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The rules of ParseNumber, written out one after the other. `ranged` is
// cleared when the text is a number beyond the range of a double, where
// the library calls may differ.
double ModelParseNumber(std::string_view text, double def, bool& ranged) {
    ranged = true;
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string t = s;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool exponentSign = c == '+' && i >= 2 && s[i - 1] == 'e' &&
                                  (Digit(s[i - 2]) || s[i - 2] == '.' || s[i - 2] == ',') &&
                                  i + 1 < s.size() && Digit(s[i + 1]);
        if (Digit(c) || c == 'e' || c == '.' || c == '-' || exponentSign)
            t[i] = c;
        else if (c == ',')
            t[i] = '.';
        else
            t[i] = ' ';
    }
    const size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) return def;
    const size_t e = t.find(' ', b);
    const std::string number = t.substr(b, e == std::string::npos ? std::string::npos : e - b);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (errno == ERANGE) ranged = false;
    if (end != number.c_str() + number.size() || number.empty()) return def;
    return v;
}

double ModelParseConcentration(std::string_view text, bool& ranged) {
    std::string low(text);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ranged = true;
    if (low.find("---") != std::string::npos || low.find('x') != std::string::npos) return -2;
    if (low.find('d') != std::string::npos) return -1;
    const double v = ModelParseNumber(low, 0, ranged);
    for (auto [unit, scale] : {std::pair{'p', 1e-12}, {'n', 1e-9}, {'u', 1e-6}, {'m', 0.001}})
        if (low.find(unit) != std::string::npos) return v * scale;
    return v;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckParsers(std::string_view text) {
    const double def = 12345.678;
    bool ranged = true;
    const double model = ModelParseNumber(text, def, ranged);
    if (ranged) FUZZ_CHECK(SameBits(ParseNumber(text, def), model));
    const double conc = ModelParseConcentration(text, ranged);
    if (ranged) FUZZ_CHECK(SameBits(ParseConcentration(text), conc));
}

// |read - v| within `relative` of |v|, and a few units in the last place
// for the conversion of the decimal text itself.
bool Near(double read, double v, double relative) {
    return std::fabs(read - v) <= std::fabs(v) * (relative + 1e-15);
}

void CheckDisplayTexts(double v, int digits) {
    if (!std::isfinite(v)) return;
    const double a = std::fabs(v);
    // Outside this range a text rounded up may no longer be a double, and
    // subnormals cannot hold their relative precision.
    if (a != 0 && (a < 1e-300 || a > 1e300)) return;
    const double sentinel = 12345.678;

    const std::string shown = FormatNumber("KD = ", v);
    FUZZ_CHECK(shown.compare(0, 5, "KD = ") == 0);
    FUZZ_CHECK(Near(ParseNumber(shown.substr(5), sentinel), v, 5e-4));

    if (a < 1e15) {
        const double fixed = ParseNumber(FormatPicture(v, "0.000"), sentinel);
        FUZZ_CHECK(std::fabs(fixed - v) <= 0.0005 + a * 1e-15);
    }
    const int significant = 1 + digits % 17;
    const std::string exp = FormatExponent(v, significant);
    FUZZ_CHECK(Near(ParseNumber(exp, sentinel), v, 0.5 * std::pow(10.0, 1 - significant)));
    FUZZ_CHECK(Near(ParseNumber(FormatPicture(v, "0.000e-0"), sentinel), v, 5e-4));

    // Concentrations shown with a unit letter read back as the value
    // (a negative value is shown as a lower bound, ">" and its size).
    const std::string conc = ConcentrationText(v);
    if (conc.size() >= 3 && conc.back() == 'M' && conc.find('e') == std::string::npos) {
        const char unit = conc[conc.size() - 2];
        if (unit == 'p' || unit == 'n' || unit == 'u' || unit == 'm')
            FUZZ_CHECK(Near(ParseConcentration(conc), a, 5e-3));
    }
}

// Cells of a bare pair table built from two texts give ParseNumber's values;
// a table whose cells are no numbers is refused.
void CheckReaderCells(std::string_view a, std::string_view b) {
    auto clean = [](std::string_view s) {
        std::string out;
        for (char c : s)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ':' && c != '\v' &&
                c != '\f')
                out += c;
        return out.substr(0, 38);
    };
    const std::string t = clean(a), r = clean(b);
    if (t.empty() || r.empty()) return;
    const std::string row = t + '\t' + r + '\n';
    RunData data;
    ReaderContext ctx{data, nullptr, nullptr};
    // Rows without a pair of numbers make no table, and the reader says so.
    double number;
    const bool pair = ReadNumber(t, number) && ReadNumber(r, number);
    FUZZ_CHECK(ReadBarePairTable(ctx, row + row + row) == pair);
    if (!pair) return;
    const CurveSet* set = data.Stage(kRawStage);
    FUZZ_CHECK(set && set->Count() == 1 && set->Points(0) == 3);
    for (int j = 0; j < 3; ++j) {
        FUZZ_CHECK(SameBits(set->Times(0)[j], ParseNumber(t, 0)));
        FUZZ_CHECK(SameBits(set->Responses(0)[j], ParseNumber(r, 0)));
    }
}

// A raw stage made of the input's doubles, written as the method file
// writes its data and read back by the pair-table reader.
void CheckRawDataTable(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const int curves = 1 + data[0] % 3;
    std::vector<double> values((size - 1) / 8);
    for (size_t i = 0; i < values.size(); ++i) {
        std::memcpy(&values[i], data + 1 + 8 * i, 8);
        if (!std::isfinite(values[i])) values[i] = 0; // no reader makes them
    }
    const int points = static_cast<int>(values.size() / 2 / static_cast<size_t>(curves));
    RunData run;
    FUZZ_CHECK(run.AllocateStage(kRawStage, curves, std::max(points, 1)));
    CurveSet* set = run.Stage(kRawStage);
    for (int c = 0; c < curves; ++c) {
        run.raw.flowCell[static_cast<size_t>(c)] = 1 + data[size - 1 - c % size] % 4;
        run.raw.injection[static_cast<size_t>(c)] = 1 + data[(1 + c) % size] % 5;
        // Ragged curves: any of them may be shorter than the others.
        const int n = points - data[c % size] / 3 % (points + 1);
        for (int j = 0; j < n; ++j) {
            const size_t k = 2 * (static_cast<size_t>(c) * static_cast<size_t>(points) + j);
            int code = 0;
            if (size >= 4 && data[k % size] % 4 == 0) {
                int32_t word;
                std::memcpy(&word, data + (k * 4) % (size - 3), sizeof word);
                code = word;
            }
            set->Append(c, values[k], values[k + 1], code);
        }
    }
    int longest = 0;
    for (int c = 0; c < curves; ++c)
        longest = std::max(longest, set->Points(c));
    // A table without a single row is refused by the reader ("Poorly
    // formated file"), as it always was.
    if (longest == 0) return;
    std::ostringstream out;
    WriteFlowCellPairTable(out, run, kRawStage, "260101");
    RunData back;
    ReaderContext ctx{back, nullptr, nullptr};
    const std::string text = out.str();
    if (!ReadFlowCellPairTable(ctx, text)) {
        std::fprintf(stderr, "written table does not read back:\n%s\n", text.c_str());
        FUZZ_CHECK(false);
    }
    const CurveSet* read = back.Stage(kRawStage);
    FUZZ_CHECK(read && read->Count() == curves);
    // Injections are numbered by first appearance of their cycle.
    std::vector<int> order;
    for (int c = 0; c < curves; ++c) {
        const int inj = run.raw.injection[static_cast<size_t>(c)];
        size_t pos = std::find(order.begin(), order.end(), inj) - order.begin();
        if (pos == order.size()) order.push_back(inj);
        FUZZ_CHECK(back.raw.injection[static_cast<size_t>(c)] == static_cast<int>(pos) + 1);
        FUZZ_CHECK(back.raw.flowCell[static_cast<size_t>(c)] ==
                   run.raw.flowCell[static_cast<size_t>(c)]);
        FUZZ_CHECK(read->Points(c) == set->Points(c));
        for (int j = 0; j < set->Points(c); ++j) {
            FUZZ_CHECK(SameBits(read->Times(c)[j], set->Times(c)[j]));
            FUZZ_CHECK(SameBits(read->Responses(c)[j], set->Responses(c)[j]));
            FUZZ_CHECK(read->HideCodes(c)[j] == set->HideCodes(c)[j]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const bool cLocale = std::setlocale(LC_ALL, "C") != nullptr;
    (void)cLocale;
    const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, kMaxText));
    CheckParsers(text);
    const size_t nl = text.find('\n');
    if (nl != std::string_view::npos) {
        CheckParsers(text.substr(0, nl));
        CheckReaderCells(text.substr(0, nl), text.substr(nl + 1));
    }
    for (size_t i = 0; i + 8 <= size && i < 96; i += 8) {
        double v;
        std::memcpy(&v, data + i, sizeof v);
        CheckDisplayTexts(v, data[i]);
    }
    CheckRawDataTable(data, size);
    return 0;
}
