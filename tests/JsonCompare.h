// Compares two JSON texts of fitted constants as the program promises they
// agree: the same shape, the same strings and literals, constants to 1e-4
// relative and their errors (keys naming an error) to 1e-2. Two runs that
// fit from different starting values agree to the fit's convergence only.
// What says how uncertain a constant is (everything under "quality", the
// 95 % intervals "ci95" and "rmaxCi95") agrees as the errors do, the
// correlations to 1e-2 absolute.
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
    bool uncertainty = false; // inside "quality", "ci95" or "rmaxCi95"
};

inline std::vector<JsonToken> JsonTokens(const std::string& json) {
    std::vector<JsonToken> out;
    // About one token in every six characters: growing the vector a token
    // at a time moved large reports' tokens over and over.
    out.reserve(json.size() / 6 + 16);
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
            auto numeric = [](char ch) {
                return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'e' ||
                       ch == 'E';
            };
            while (k < json.size() && numeric(json[k])) ++k;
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
    // The containers each token lies in, by the keys that open them.
    std::vector<bool> inside{false};
    for (JsonToken& t : out) {
        if (t.kind == JsonToken::Punct && (t.text == "{" || t.text == "[")) {
            inside.push_back(inside.back() || t.key == "quality" || t.key == "ci95" ||
                             t.key == "rmaxCi95");
        } else if (t.kind == JsonToken::Punct && (t.text == "}" || t.text == "]")) {
            if (inside.size() > 1) inside.pop_back();
        }
        t.uncertainty = inside.back();
    }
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
        auto where = [&] { return "at \"" + p.key + "\": " + p.text + " against " + q.text; };
        if (p.kind != q.kind) return where();
        if (p.kind != JsonToken::Number) {
            if (p.text != q.text) return where();
            continue;
        }
        const double tol = IsErrorKey(p.key) || p.uncertainty ? 1e-2 : 1e-4;
        const double d = std::fabs(p.number - q.number);
        if (p.key == "correlation") {
            if (d > 1e-2) return where();
            continue;
        }
        if (d > tol * std::max(std::fabs(p.number), std::fabs(q.number)) && d > 1e-12) return where();
    }
    if (x.size() != y.size())
        return "one has more than the other (" + std::to_string(x.size()) + " against " +
               std::to_string(y.size()) + " tokens)";
    return {};
}

} // namespace corvella::test

namespace corvella::test {

// A JSON value as a tree, for comparisons that look at a whole entry.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double number = 0;
    std::string text; // a string, or a number's text
    // An object's members: keys[i] names items[i]. An array's values are
    // its items. (A vector of the type being defined, not of pairs of it:
    // only the vector may hold an incomplete type.)
    std::vector<std::string> keys;
    std::vector<JsonValue> items;

    const JsonValue* Member(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return &items[i];
        return nullptr;
    }
};

inline JsonValue ParseJsonTokens(const std::vector<JsonToken>& t, size_t& i) {
    JsonValue v;
    if (i >= t.size()) return v;
    const JsonToken& tok = t[i++];
    if (tok.kind == JsonToken::Number) {
        v.kind = JsonValue::Number;
        v.number = tok.number;
        v.text = tok.text;
    } else if (tok.kind == JsonToken::String) {
        v.kind = JsonValue::String;
        v.text = tok.text;
    } else if (tok.kind == JsonToken::Literal) {
        v.kind = tok.text == "null" ? JsonValue::Null : JsonValue::Bool;
        v.b = tok.text == "true";
    } else if (tok.text == "{") {
        v.kind = JsonValue::Object;
        while (i < t.size() && t[i].text != "}") {
            if (t[i].kind == JsonToken::Punct && t[i].text == ",") { ++i; continue; }
            const std::string key = t[i].text;
            i += 2; // the key and its colon
            v.keys.push_back(key);
            v.items.push_back(ParseJsonTokens(t, i));
        }
        ++i;
    } else if (tok.text == "[") {
        v.kind = JsonValue::Array;
        while (i < t.size() && t[i].text != "]") {
            if (t[i].kind == JsonToken::Punct && t[i].text == ",") { ++i; continue; }
            v.items.push_back(ParseJsonTokens(t, i));
        }
        ++i;
    }
    return v;
}

inline JsonValue ParseJson(const std::string& json) {
    size_t i = 0;
    return ParseJsonTokens(JsonTokens(json), i);
}

// Terms of a kinetic fit that describe each curve's baseline rather than the
// interaction (offsets, bulk steps, drifts): they sit near 0 by nature, so
// a standard error large beside the value says nothing of the fit, and two
// converged fits agree on them to a small part of that error.
inline bool IsBaselineKey(const std::string& key) {
    return key == "offset" || key == "bulk" || key == "drift";
}

// Whether every constant of an entry and of the entries inside it is
// determined by its fit: a standard error below `limit` of the value. A fit
// that leaves a constant undetermined (a flat valley, a KD run off to 0)
// ends where its start sends it, and two fits from different starts agree
// on nothing but that.
inline bool Determined(const JsonValue& v, double limit) {
    if (v.kind == JsonValue::Array) {
        for (const JsonValue& item : v.items)
            if (!Determined(item, limit)) return false;
        return true;
    }
    if (v.kind != JsonValue::Object) return true;
    for (size_t i = 0; i < v.keys.size(); ++i) {
        const std::string& key = v.keys[i];
        const JsonValue& value = v.items[i];
        if (!Determined(value, limit)) return false;
        const JsonValue* error = v.Member(key + "Error");
        if (IsBaselineKey(key) || value.kind != JsonValue::Number || !error ||
            error->kind != JsonValue::Number)
            continue;
        if (value.number == 0 || std::fabs(error->number) > limit * std::fabs(value.number)) return false;
    }
    return true;
}

// One fit's entry: an analyte's (kinetic and off-rate fits are made per
// analyte) or an affinity flow cell's (one fit for all its analytes, with
// the Rmax they share). Whether its constants are determined is judged
// over the whole entry, and over nothing wider: one flat valley leaves
// every other fit's constants to be compared in full.
inline bool IsFitEntry(const JsonValue& v) {
    if (v.kind != JsonValue::Object) return false;
    if (v.Member("analyte") && !v.Member("analytes")) return true;
    return v.Member("flowCell") && v.Member("analytes") && v.Member("rmax");
}

// The texts that show a constant as the tables do ("934nM ± 9.1", "3.51h"):
// two fits that agree to the comparison's tolerance may still round to
// neighbouring last digits. They agree when their words are the same and
// each number differs by at most one unit of its last digit shown.
inline bool IsConstantText(const std::string& key) {
    return key == "cells" || key == "koffText" || key == "halfLifeText";
}

inline bool ConstantTextsAgree(const std::string& a, const std::string& b) {
    auto number = [](const std::string& s, size_t& i, double& value, double& unit) {
        const size_t start = i;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
        if (i == start) return false;
        const std::string digits = s.substr(start, i - start);
        const size_t dot = digits.find('.');
        int exponent = 0;
        if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E') &&
            (std::isdigit(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '-' || s[i + 1] == '+')) {
            size_t end = i + 1;
            if (s[end] == '-' || s[end] == '+') ++end;
            while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
            exponent = std::atoi(s.substr(i + 1, end - i - 1).c_str());
            i = end;
        }
        const int decimals = dot == std::string::npos ? 0 : static_cast<int>(digits.size() - dot - 1);
        value = std::atof(digits.c_str()) * std::pow(10.0, exponent);
        unit = std::pow(10.0, exponent - decimals);
        return true;
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        double x, ux, y, uy;
        const size_t i0 = i, j0 = j;
        const bool nx = number(a, i, x, ux), ny = number(b, j, y, uy);
        if (nx != ny) return false;
        if (nx) {
            if (std::fabs(x - y) > std::max(ux, uy) * 1.000001) return false;
            continue;
        }
        i = i0, j = j0;
        if (a[i++] != b[j++]) return false;
    }
    return i == a.size() && j == b.size();
}

// How many fit entries the comparisons below have met, and how many of them
// were compared in full: a property test that compares only names proves
// little, so it checks this share.
struct ComparedEntries {
    long full = 0, loose = 0;
};
inline ComparedEntries& comparedEntries() {
    static ComparedEntries counts;
    return counts;
}

// Compares as JsonDifference does, except inside a fit's entry whose
// constants are not all determined on both sides (see Determined): there
// only the names, warnings and held marks must agree, and a constant may be
// missing (a failed fit) on one side. Baseline terms agree when they differ
// by less than a thousandth of their standard error.
inline std::string JsonDifferenceWhereDetermined(const JsonValue& a, const JsonValue& b,
                                                 const std::string& key = "", bool loose = false,
                                                 double limit = 0.25) {
    const std::string where = "at \"" + key + "\"";
    if (!loose && (IsFitEntry(a) || IsFitEntry(b))) {
        loose = !Determined(a, limit) || !Determined(b, limit);
        ++(loose ? comparedEntries().loose : comparedEntries().full);
    }
    // A fit in a flat valley may fail from one start and end somewhere from
    // another: whatever it gives is as good as nothing.
    if (loose && (a.kind == JsonValue::Null || b.kind == JsonValue::Null)) return {};
    // The quality flags judge the constants: of a fit that does not
    // determine them, the borderline ones (a correlation near its limit)
    // follow where it ended.
    if (loose && key == "flags") return {};
    if (a.kind != b.kind) return where + ": a value of another kind";
    switch (a.kind) {
    case JsonValue::Null: return {};
    case JsonValue::Bool: return a.b == b.b ? std::string() : where + ": " + (a.b ? "true" : "false");
    case JsonValue::Number: {
        if (loose) return {};
        const double tol = IsErrorKey(key) ? 1e-2 : 1e-4;
        const double d = std::fabs(a.number - b.number);
        if (d > tol * std::max(std::fabs(a.number), std::fabs(b.number)) && d > 1e-12)
            return where + ": " + a.text + " against " + b.text;
        return {};
    }
    case JsonValue::String:
        if (loose && key != "name" && key != "ligand" && key != "warning" && key != "text" &&
            key != "page")
            return {};
        if (a.text == b.text || (IsConstantText(key) && ConstantTextsAgree(a.text, b.text))) return {};
        return where + ": \"" + a.text + "\" against \"" + b.text + "\"";
    case JsonValue::Array:
        if (a.items.size() != b.items.size())
            return where + ": " + std::to_string(a.items.size()) + " against " +
                   std::to_string(b.items.size()) + " items";
        for (size_t i = 0; i < a.items.size(); ++i) {
            const std::string d = JsonDifferenceWhereDetermined(a.items[i], b.items[i], key, loose, limit);
            if (!d.empty()) return d;
        }
        return {};
    case JsonValue::Object:
        if (a.keys.size() != b.keys.size()) return where + ": objects of different size";
        for (size_t i = 0; i < a.keys.size(); ++i) {
            if (a.keys[i] != b.keys[i])
                return where + ": \"" + a.keys[i] + "\" against \"" + b.keys[i] + "\"";
            const JsonValue* errorA = a.Member(a.keys[i] + "Error");
            const JsonValue* errorB = b.Member(a.keys[i] + "Error");
            if (!loose && IsBaselineKey(a.keys[i]) && a.items[i].kind == JsonValue::Number &&
                b.items[i].kind == JsonValue::Number && errorA && errorB &&
                errorA->kind == JsonValue::Number && errorB->kind == JsonValue::Number &&
                std::fabs(a.items[i].number - b.items[i].number) <=
                    1e-3 * std::max(std::fabs(errorA->number), std::fabs(errorB->number)))
                continue;
            const std::string d =
                JsonDifferenceWhereDetermined(a.items[i], b.items[i], a.keys[i], loose, limit);
            if (!d.empty()) return d;
        }
        return {};
    }
    return {};
}

inline std::string JsonDifferenceWhereDetermined(const std::string& a, const std::string& b) {
    return JsonDifferenceWhereDetermined(ParseJson(a), ParseJson(b));
}

} // namespace corvella::test
