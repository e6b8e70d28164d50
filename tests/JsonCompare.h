// Compares two JSON texts of fitted constants as the program promises they
// agree: the same shape, the same strings and literals, constants to 1e-4
// relative and their errors (keys naming an error) to 1e-2. Two runs that
// fit from different starting values agree to the fit's convergence only.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvella::test {

struct JsonToken {
    enum Kind { Punct, String, Number, Literal } kind;
    std::string text;
    double number = 0;
    std::string key; // the key the value stands under (inherited in arrays)
};

inline std::vector<JsonToken> JsonTokens(const std::string& json) {
    std::vector<JsonToken> out;
    for (size_t i = 0; i < json.size();) {
        const char c = json[i];
        if (c == '"') {
            std::string s;
            size_t k = i + 1;
            for (; k < json.size() && json[k] != '"'; ++k) {
                if (json[k] == '\\' && k + 1 < json.size()) s += json[k++];
                s += json[k];
            }
            out.push_back({JsonToken::String, s, 0, {}});
            i = k + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t k = i;
            while (k < json.size() && std::string("+-.eE0123456789").find(json[k]) != std::string::npos)
                ++k;
            const std::string t = json.substr(i, k - i);
            out.push_back({JsonToken::Number, t, std::strtod(t.c_str(), nullptr), {}});
            i = k;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t k = i;
            while (k < json.size() && std::isalpha(static_cast<unsigned char>(json[k]))) ++k;
            out.push_back({JsonToken::Literal, json.substr(i, k - i), 0, {}});
            i = k;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            out.push_back({JsonToken::Punct, std::string(1, c), 0, {}});
            ++i;
        }
    }
    for (size_t i = 2; i < out.size(); ++i)
        if (out[i - 1].kind == JsonToken::Punct && out[i - 1].text == ":") out[i].key = out[i - 2].text;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i].key.empty() && out[i].kind != JsonToken::Punct) out[i].key = out[i - 1].key;
    return out;
}

inline bool IsErrorKey(const std::string& key) {
    return key.find("Error") != std::string::npos || key.find("error") != std::string::npos;
}

// Empty when `a` and `b` agree; else the first place where they differ.
inline std::string JsonDifference(const std::string& a, const std::string& b) {
    const std::vector<JsonToken> x = JsonTokens(a), y = JsonTokens(b);
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const JsonToken &p = x[i], &q = y[i];
        const std::string where = "at \"" + p.key + "\": " + p.text + " against " + q.text;
        if (p.kind != q.kind) return where;
        if (p.kind != JsonToken::Number) {
            if (p.text != q.text) return where;
            continue;
        }
        const double tol = IsErrorKey(p.key) ? 1e-2 : 1e-4;
        const double d = std::fabs(p.number - q.number);
        if (d > tol * std::max(std::fabs(p.number), std::fabs(q.number)) && d > 1e-12) return where;
    }
    if (x.size() != y.size())
        return "one has more than the other (" + std::to_string(x.size()) + " against " +
               std::to_string(y.size()) + " tokens)";
    return {};
}

} // namespace corvella::test
