// A small streaming JSON writer for the reports the command line prints
// and the constants report.
#pragma once

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "data/TextDecoding.h"

namespace corvella {

class JsonWriter {
  public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    JsonWriter& BeginObject() { Value(); out_ << '{'; first_.push_back(true); return *this; }
    JsonWriter& EndObject() { first_.pop_back(); out_ << '}'; return *this; }
    JsonWriter& BeginArray() { Value(); out_ << '['; first_.push_back(true); return *this; }
    JsonWriter& EndArray() { first_.pop_back(); out_ << ']'; return *this; }

    JsonWriter& Key(const std::string& k) {
        Separator();
        Quote(k);
        out_ << ':';
        afterKey_ = true;
        return *this;
    }
    JsonWriter& String(const std::string& s) { Value(); Quote(s); return *this; }
    JsonWriter& Bool(bool b) { Value(); out_ << (b ? "true" : "false"); return *this; }
    JsonWriter& Null() { Value(); out_ << "null"; return *this; }
    JsonWriter& Int(long long v) { Value(); out_ << v; return *this; }
    // Shortest text that reads back as the same double; non-finite values
    // have no JSON form and are written as null.
    JsonWriter& Number(double v) {
        Value();
        if (!std::isfinite(v)) {
            out_ << "null";
            return *this;
        }
        char buf[32];
        for (int precision = 15; precision <= 17; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*g", precision, v);
            if (std::strtod(buf, nullptr) == v) break;
        }
        out_ << buf;
        return *this;
    }

  private:
    void Separator() {
        if (first_.empty()) return;
        if (!first_.back()) out_ << ',';
        first_.back() = false;
    }
    void Value() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        Separator();
    }
    // JSON is UTF-8: a name or path that is not (a file name in another
    // encoding) has each stray byte written as U+FFFD.
    void Quote(const std::string& text) {
        const std::string valid = IsValidUtf8(text) ? std::string() : ValidUtf8(text);
        const std::string& s = valid.empty() ? text : valid;
        out_ << '"';
        for (unsigned char c : s) {
            switch (c) {
            case '"': out_ << "\\\""; break;
            case '\\': out_ << "\\\\"; break;
            case '\n': out_ << "\\n"; break;
            case '\r': out_ << "\\r"; break;
            case '\t': out_ << "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out_ << buf;
                } else {
                    out_ << static_cast<char>(c);
                }
            }
        }
        out_ << '"';
    }
    std::ostream& out_;
    std::vector<bool> first_;
    bool afterKey_ = false;
};

} // namespace corvella
