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
        if (value.kind != JsonValue::Number || !error || error->kind != JsonValue::Number) continue;
        if (value.number == 0 || std::fabs(error->number) > limit * std::fabs(value.number)) return false;
    }
    return true;
}

// Compares as JsonDifference does, except inside an entry whose constants
// are not all determined on both sides (see Determined): there only the
// names, warnings and held marks must agree, and a constant may be missing
// (a failed fit) on one side.
inline std::string JsonDifferenceWhereDetermined(const JsonValue& a, const JsonValue& b,
                                                 const std::string& key = "", bool loose = false,
                                                 double limit = 0.25) {
    const std::string where = "at \"" + key + "\"";
    if (!loose && (a.kind == JsonValue::Object || a.kind == JsonValue::Array) &&
        (!Determined(a, limit) || !Determined(b, limit)))
        loose = true;
    if (loose && (a.kind == JsonValue::Null || b.kind == JsonValue::Null) &&
        (a.kind == JsonValue::Number || b.kind == JsonValue::Number))
        return {};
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
        return a.text == b.text ? std::string() : where + ": \"" + a.text + "\" against \"" + b.text + "\"";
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
