/*
 * Implements the reading rules every method-file reader shares. MethodLineReader returns bounded
 * lines, SplitKeyedLine and MethodVersion interpret single lines, and ParseSolventLine and
 * ReadStandardsSection decode the two structured values. ReadStandardsSection takes its values
 * straight from the same stream buffer the line reader uses, so it runs right after the counts
 * line, and line reading resumes after the last value it consumed. Damaged input gives a lower
 * field count or a false flag.
 */
#include "MethodLines.h"

#include <cctype>
#include <limits>

#include "data/Numbers.h"

namespace corvella {

// Characters beyond kMaxLineLength are still consumed but dropped, so the next call starts after
// this line's end. An empty line returns true with an empty string, because its "\n" sets `any`.
bool MethodLineReader::Next(std::string& line) {
    line.clear();
    std::streambuf* sb = in_.rdbuf();
    if (!sb || !in_.good()) return false;
    using Traits = std::char_traits<char>;
    bool any = false;
    while (true) {
        const int c = sb->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            // With eofbit set, good() is false, so every later call returns false at once.
            in_.setstate(std::ios::eofbit);
            if (!any) return false;
            break;
        }
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            // "\r\n" and a lone "\r" both end the line.
            if (sb->sgetc() == '\n') sb->sbumpc();
            break;
        }
        if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
    }
    // Counts every line returned, empty ones included.
    ++pieces_;
    return true;
}

bool SplitKeyedLine(const std::string& line, KeyedLine& out) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    // The key is the first four characters wherever the colon is: "Standards: 3 0 0 0 0" gives key
    // "Stan" and value "3 0 0 0 0".
    out.key = line.substr(0, 4);
    // Skips the colon and the character after it, whatever that character is. "Key:" yields an
    // empty value.
    const size_t at = colon + 2;
    out.value = at < line.size() ? line.substr(at) : std::string();
    return true;
}

int MethodVersion(const std::string& firstLine) {
    auto digit = [&](size_t i) {
        if (i >= firstLine.size()) return 0;
        const unsigned char c = static_cast<unsigned char>(firstLine[i]);
        return std::isdigit(c) ? c - '0' : 0;
    };
    // For "Corvella 1.10 Method File", positions 9, 11 and 12 hold '1', '1' and '0', which gives
    // 110.
    return digit(9) * 100 + digit(11) * 10 + digit(12);
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One field: the characters up to `stop` (or the end); empty fields do not
// count, as with a scan set that must match at least one character.
bool TakeField(const std::string& s, size_t& pos, char stop, std::string& field) {
    size_t end = pos;
    while (end < s.size() && s[end] != stop && s[end] != '\n') ++end;
    if (end == pos) return false;
    field = s.substr(pos, end - pos);
    pos = end;
    return true;
}

} // namespace

SolventLine ParseSolventLine(const std::string& value, int version) {
    SolventLine out;
    const bool tabs = version >= kTabSeparatedVersion;
    const char sep = tabs ? '\t' : ',';
    size_t pos = 0;
    std::string* fields[3] = {&out.from, &out.to, &out.mode};
    for (int k = 0; k < 3; ++k) {
        // The last field runs to the end of the line.
        const char stop = k == 2 ? '\n' : sep;
        // The first missing field ends the parse. "0.5,2.0" gives fields == 2 and an empty mode,
        // so Degree() is 2.
        if (!TakeField(value, pos, stop, *fields[k])) return out;
        out.fields = k + 1;
        if (k == 2) break;
        // An empty middle field also stops the parse: "1,,linear" gives fields == 1.
        if (pos >= value.size() || value[pos] != sep) return out;
        ++pos;
        // Blanks after a separator belong to no field.
        while (pos < value.size() && IsSpace(value[pos])) ++pos;
    }
    return out;
}

bool ParseStandardCounts(const std::string& value, std::array<int, 5>& counts) {
    size_t pos = 0;
    for (int k = 0; k < 5; ++k) {
        while (pos < value.size() && IsSpace(value[pos])) ++pos;
        bool negative = false;
        if (pos < value.size() && (value[pos] == '+' || value[pos] == '-')) {
            negative = value[pos] == '-';
            ++pos;
        }
        if (pos >= value.size() || !std::isdigit(static_cast<unsigned char>(value[pos])))
            return false;
        long long n = 0;
        while (pos < value.size() && std::isdigit(static_cast<unsigned char>(value[pos]))) {
            // Accumulation stops once n passes INT_MAX, so n cannot overflow. The remaining digits
            // are still consumed, and the check below rejects the value.
            if (n <= std::numeric_limits<int>::max()) n = n * 10 + (value[pos] - '0');
            ++pos;
        }
        // "-0" is accepted as 0. Any other negative count fails the parse.
        if (negative && n != 0) return false;
        if (n > std::numeric_limits<int>::max()) return false;
        counts[static_cast<size_t>(k)] = static_cast<int>(n);
    }
    return true;
}

StandardsSection ReadStandardsSection(std::istream& in, const std::string& countsValue) {
    StandardsSection out;
    out.countsValid = ParseStandardCounts(countsValue, out.counts);
    if (!out.countsValid) return out;
    std::streambuf* sb = in.rdbuf();
    using Traits = std::char_traits<char>;
    auto eof = [](int c) { return Traits::eq_int_type(c, Traits::eof()); };
    for (size_t list = 0; list < 5; ++list) {
        for (int k = 0; k < out.counts[list]; ++k) {
            if (!sb) return out;
            int c = sb->sgetc();
            while (!eof(c) && IsSpace(static_cast<char>(c))) c = sb->snextc();
            if (eof(c)) {
                in.setstate(std::ios::eofbit);
                return out;
            }
            std::string token;
            while (!eof(c) && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '*') {
                // A value is a short number; a run this long is not one.
                if (token.size() < 64) token.push_back(static_cast<char>(c));
                c = sb->snextc();
            }
            StandardRecord rec;
            if (c == '*') {
                rec.curve = -2;
                ++out.starred;
                c = sb->snextc();
            }
            // One separator follows the value ("\r\n" counts as one).
            if (c == '\r') {
                c = sb->snextc();
                if (c == '\n') sb->sbumpc();
            } else if (!eof(c)) {
                sb->sbumpc();
            }
            rec.response = ParseNumber(token, 0);
            out.lists[list].push_back(rec);
        }
    }
    out.complete = true;
    return out;
}

} // namespace corvella
