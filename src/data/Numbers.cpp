#include "Numbers.h"

#include <charconv>
#include <cstring>

namespace corvella {

namespace {

inline bool PlainNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e';
}

// The whole text must be one number: [-]digits[.digits][e[-]digits].
bool ConvertWhole(const char* first, const char* last, double& out) {
    if (first == last) return false;
    // from_chars accepts exactly this grammar once '+' and letters are gone,
    // but it must consume the whole text.
    auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
    return ec == std::errc() && ptr == last;
}

} // namespace

double ParseNumber(std::string_view text, double def) {
    double v;
    return ReadNumber(text, v) ? v : def;
}

bool ReadNumber(std::string_view text, double& out) {
    // Fast path: a clean token as the readers usually see it.
    bool plain = !text.empty() && text.size() < 64;
    for (char c : text)
        if (!PlainNumberChar(c)) { plain = false; break; }
    double v;
    if (plain) {
        if (!ConvertWhole(text.data(), text.data() + text.size(), v)) return false;
        out = v;
        return true;
    }

    std::string buf(text);
    auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (size_t i = 0; i < buf.size(); ++i) {
        char& c = buf[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Spreadsheets and most languages write 1.5E+02: a plus right after
        // the e of an exponent, before its digits, is the exponent's sign.
        // A plus anywhere else is a separator like any other character.
        if (c == '+' && i >= 2 && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
            (digit(i - 2) || text[i - 2] == '.' || text[i - 2] == ',') && digit(i + 1))
            continue;
        if (c == ',') c = '.';
        else if (!PlainNumberChar(c)) c = ' ';
    }
    size_t b = buf.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    size_t e = buf.find(' ', b);
    if (e == std::string::npos) e = buf.size();
    if (!ConvertWhole(buf.data() + b, buf.data() + e, v)) return false;
    out = v;
    return true;
}

double ParseConcentration(std::string_view text) {
    std::string low(text);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (low.find("---") != std::string::npos || low.find('x') != std::string::npos) return -2;
    if (low.find('d') != std::string::npos) return -1;
    double v = ParseNumber(low, 0);
    if (low.find('p') != std::string::npos) return v * 1e-12;
    if (low.find('n') != std::string::npos) return v * 1e-9;
    if (low.find('u') != std::string::npos) return v * 1e-6;
    if (low.find('m') != std::string::npos) return v * 0.001;
    return v;
}

} // namespace corvella
