// The biolayer instrument's raw file of one sensor (*.frd): XML, read with
// pugixml (the one file of the program that includes it).
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Numbers.h"
#include "SensorExports.h"
#include "TextDecoding.h"

namespace corvella {

namespace {

// Cuts blanks, tabs and line ends from both ends; the view points into the caller's text, which
// must outlive it.
std::string_view Trimmed(const char* text) {
    std::string_view s(text);
    while (!s.empty() && std::strchr(" \t\r\n", s.front())) s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back())) s.remove_suffix(1);
    return s;
}

// A field of a step: inside its CommonData, or the step's own child.
std::string_view Field(const pugi::xml_node& step, const char* name) {
    // pugixml gives an empty node for a missing child, so the chain needs no checks, and a field
    // found in neither place reads as an empty view.
    pugi::xml_node n = step.child("CommonData").child(name);
    if (!n) n = step.child(name);
    return Trimmed(n.text().get());
}

// The standard base64 alphabet; -1 marks any other character, which DecodeBase64 refuses.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 text (line breaks and blanks anywhere, '=' padding at the end).
bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    // Each character adds six bits and a byte goes out once eight are pending, so four characters
    // give three bytes: two make 12 bits, one byte out with 4 left; the third makes 10, one out
    // with 2 left; the fourth makes 8, the last out. At most 12 bits are pending, so bits shifted
    // out of the top of acc are never needed.
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = Base64Value(c);
        // An alphabet character after any '=' fails, so padding can only end the text; leftover
        // bits short of a byte are dropped.
        if (v < 0 || padding) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// The little-endian 32-bit floats of a data element; false with `why`.
bool ReadFloats(const pugi::xml_node& step, const char* element, size_t stepNumber,
                std::vector<double>& values, std::string& why) {
    const pugi::xml_node n = step.child(element);
    const std::string where = std::string(element) + " of step " + std::to_string(stepNumber);
    if (!n) {
        why = "step " + std::to_string(stepNumber) + " has no " + element;
        return false;
    }
    std::string bytes;
    if (!DecodeBase64(n.text().get(), bytes)) {
        why = where + " is not base64 text";
        return false;
    }
    // Bytes short of a whole float are ignored: 10 decoded bytes give 2 values.
    size_t count = bytes.size() / 4;
    // Points may cut the list shorter but never claim more than the bytes hold: with 2 values,
    // Points="1" reads one, "3" fails, and "1.5" or "-1" is no count.
    if (pugi::xml_attribute points = n.attribute("Points")) {
        double stated = 0;
        if (!ReadNumber(Trimmed(points.value()), stated) || stated < 0 || stated != std::floor(stated)) {
            why = where + ": Points=\"" + ValidUtf8(points.value()) + "\" is no count";
            return false;
        }
        // Compared as doubles before the cast, so a huge stated count never reaches the size_t
        // conversion.
        if (stated > static_cast<double>(count)) {
            // The count as written: a damaged one may be far past any integer.
            why = where + " holds " + std::to_string(count) + " of its " + ValidUtf8(Trimmed(points.value())) +
                  " points";
            return false;
        }
        count = static_cast<size_t>(stated);
    }
    values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // The bytes are assembled in little-endian order by hand, so the result does not depend on
        // the host's byte order; memcpy then takes the bits as a float.
        const uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        float f;
        std::memcpy(&f, &u, 4);
        // A NaN or infinity fails the whole file instead of entering the curve.
        if (!std::isfinite(f)) {
            why = where + ": value " + std::to_string(i + 1) + " is not a number";
            return false;
        }
        values[i] = f;
    }
    return true;
}

// Molar per unit of MolarConcUnits; 0 for a unit not known.
double MolarPerUnit(std::string_view unit) {
    // Matched exactly and case-sensitively, so "mm" is not known; several byte spellings share the
    // factor 1e-6.
    static const struct {
        std::string_view text;
        double molar;
    } units[] = {{"M", 1},        {"mM", 1e-3},          {"uM", 1e-6}, {"\xC2\xB5M", 1e-6},
                 {"\xCE\xBCM", 1e-6}, {"\xB5M", 1e-6},   {"nM", 1e-9}, {"pM", 1e-12},
                 {"fM", 1e-15}};
    for (const auto& u : units)
        if (unit == u.text) return u.molar;
    return 0;
}

struct Step {
    pugi::xml_node node;
    std::string_view type;
};

// Joins the steps of a cycle in time order, the association starting at 0.
bool ReadCycle(const std::vector<Step>& steps, int baseline, int assoc, int dissoc,
               SensorCurve& curve, std::string& why) {
    struct Piece {
        std::vector<double> t, r;
    };
    std::vector<Piece> pieces;
    double shift = 0;
    // Steps are taken baseline, association, dissociation; an index below 0 means the cycle lacks
    // that step.
    for (int s : {baseline, assoc, dissoc}) {
        if (s < 0) continue;
        Piece p;
        const size_t number = static_cast<size_t>(s) + 1;
        if (!ReadFloats(steps[static_cast<size_t>(s)].node, "AssayXData", number, p.t, why) ||
            !ReadFloats(steps[static_cast<size_t>(s)].node, "AssayYData", number, p.r, why))
            return false;
        if (p.t.size() != p.r.size()) {
            why = "step " + std::to_string(number) + " holds " + std::to_string(p.t.size()) +
                  " times and " + std::to_string(p.r.size()) + " responses";
            return false;
        }
        if (s == assoc) {
            if (p.t.empty()) {
                why = "association step " + std::to_string(number) + " holds no points";
                return false;
            }
            // The association's first time becomes zero: a baseline from 0 to 60 and an
            // association from 60 end up at -60 to 0 and from 0.
            shift = p.t.front();
        }
        // Empty baseline or dissociation pieces are dropped here, since the sort below reads each
        // piece's first time.
        if (!p.t.empty()) pieces.push_back(std::move(p));
    }
    // Sorting by first time joins the pieces in time order even where steps were written out of
    // it; stable_sort keeps equal starts in step order.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.t.front() < b.t.front(); });
    for (const Piece& p : pieces) {
        for (double t : p.t) curve.times.push_back(t - shift);
        curve.responses.insert(curve.responses.end(), p.r.begin(), p.r.end());
    }
    return true;
}

} // namespace

bool ParseSensorRawXml(std::string_view bytes, SensorFile& out, std::string& why) {
    // Cleared first so curves of an earlier call never remain.
    out.curves.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        why = std::string("not well-formed XML (") + parsed.description() + " at byte " +
              std::to_string(parsed.offset) + ")";
        return false;
    }
    const pugi::xml_node root = doc.child("ExperimentResults");
    if (!root) {
        why = "no ExperimentResults element";
        return false;
    }
    // A missing ExperimentInfo or SensorName reads as empty text, which picks the first message
    // below.
    const std::string_view sensor = Trimmed(root.child("ExperimentInfo").child("SensorName").text().get());
    if (!SensorWell(sensor, out.row, out.column)) {
        why = sensor.empty() ? "no SensorName in its ExperimentInfo"
                             : "its SensorName \"" + ValidUtf8(sensor) + "\" is no sensor position";
        return false;
    }
    // Steps are kept in document order, so an index into steps is the step number less one.
    std::vector<Step> steps;
    for (pugi::xml_node s : root.child("KineticsData").children("Step"))
        steps.push_back({s, Trimmed(s.child("StepType").text().get())});

    // A cycle: the last baseline before an association, the association
    // and the dissociation after it (before the next association).
    int baseline = -1, cycle = 0;
    const int n = static_cast<int>(steps.size());
    for (int i = 0; i < n; ++i) {
        // Only the latest baseline is kept: of several before an association, the last joins its
        // cycle.
        if (steps[static_cast<size_t>(i)].type == "BASELINE") {
            baseline = i;
            continue;
        }
        if (steps[static_cast<size_t>(i)].type != "ASSOC") continue;
        // The search stops at the next association, so a cycle never takes a later one's
        // dissociation; none found leaves -1.
        int dissoc = -1;
        for (int j = i + 1; j < n && steps[static_cast<size_t>(j)].type != "ASSOC"; ++j)
            if (steps[static_cast<size_t>(j)].type == "DISASSOC") {
                dissoc = j;
                break;
            }
        SensorCurve curve;
        curve.cycle = ++cycle;
        // One damaged cycle fails the whole file, with why set by ReadCycle.
        if (!ReadCycle(steps, baseline, i, dissoc, curve, why)) return false;
        const pugi::xml_node step = steps[static_cast<size_t>(i)].node;
        double conc = 0;
        if (ReadNumber(Field(step, "MolarConcentration"), conc) && conc >= 0) {
            // Zero needs no unit and counts as known; otherwise the unit must be in the table: 50
            // with nM gives 5e-8 molar, while an unknown unit gives 0 and leaves
            // concentrationKnown false. An unreadable or negative value leaves both defaults.
            const double perUnit = conc == 0 ? 1 : MolarPerUnit(Field(step, "MolarConcUnits"));
            curve.concentrationKnown = perUnit > 0;
            curve.concentration = conc * perUnit;
        }
        curve.sample = OneLineName(ValidUtf8(Field(step, "SampleID")));
        out.curves.push_back(std::move(curve));
        // Reset so a baseline serves at most one cycle; a later association without its own
        // baseline gets none.
        baseline = -1;
    }
    if (out.curves.empty()) {
        why = "no association step (StepType ASSOC)";
        return false;
    }
    return true;
}

} // namespace corvella
