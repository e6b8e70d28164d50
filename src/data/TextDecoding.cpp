/*
 * Turns a file's bytes into UTF-8 text with line feeds, and checks or repairs UTF-8 in single
 * strings. Decode is the path behind both public readers: a compound document passes untouched;
 * otherwise a UTF-8 mark is skipped or UTF-16 decoded, invalid UTF-8 may be taken as Latin-1, and
 * lone carriage returns become line feeds. SequenceLength is the one UTF-8 rule shared by
 * IsValidUtf8 and ValidUtf8, with AllAscii as their fast path. Returned views point into the input
 * or the caller's storage, so both must outlive them.
 */
#include "TextDecoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvella {

// One to four bytes by range: 0xE9 becomes 0xC3 0xA9 (0xC0 | 3, then 0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t SequenceLength(const unsigned char* s, size_t n, size_t i) {
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // Lead bytes 0xC0, 0xC1, 0xF5 and above, and stray continuation bytes start no sequence; only
    // the second byte's range depends on the lead, so E0 80 80 fails, E0 needing at least 0xA0
    // next.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;       // overlong
        else if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;       // overlong
        else if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed.
    if (n - i < need) return 0;
    if (s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (size_t k = 2; k < need; ++k)
        if ((s[i + k] & 0xC0) != 0x80) return 0;
    return need;
}


enum class Utf16 { No, Little, Big };

// Text files hold no zero bytes; UTF-16 holds one beside every ASCII
// character, on the odd bytes in little-endian order and on the even ones
// in big-endian order. The start of the file decides.
Utf16 ZeroBytePattern(std::string_view bytes) {
    // Only the first 1024 bytes, rounded down to an even count, are looked at. For 41 00 42 00,
    // odd is 2 and even 0 of 2 units: over half the odd bytes are zero and the even ones fewer
    // than an eighth of that, so little-endian.
    const size_t n = std::min<size_t>(bytes.size(), 1024) & ~size_t(1);
    if (n < 2) return Utf16::No;
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < n; i += 2) {
        even += bytes[i] == '\0';
        odd += bytes[i + 1] == '\0';
    }
    const size_t units = n / 2;
    if (odd * 2 > units && even * 8 < odd) return Utf16::Little;
    if (even * 2 > units && odd * 8 < even) return Utf16::Big;
    return Utf16::No;
}

void DecodeUtf16(std::string_view bytes, bool little, std::string& out) {
    out.clear();
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size() & ~size_t(1);  // a lone last byte is no unit
    auto unit = [&](size_t i) -> uint32_t {
        return little ? (s[i] | (s[i + 1] << 8)) : ((s[i] << 8) | s[i + 1]);
    };
    for (size_t i = 0; i < n; i += 2) {
        uint32_t u = unit(i);
        // A high surrogate joins the next unit only if one follows and is a low surrogate: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            uint32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone surrogate cannot be written as UTF-8, so it becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        AppendUtf8(out, u);
    }
}

bool AllAscii(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    // Most data files are plain ASCII throughout, and tens of megabytes:
    // the high bits of 64 bytes are gathered before one test.
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    while (n >= 64) {
        uint64_t any = 0;
        for (int k = 0; k < 8; ++k) {
            uint64_t w;
            std::memcpy(&w, p + 8 * k, 8);
            any |= w;
        }
        if (any & kHigh) return false;
        p += 64;
        n -= 64;
    }
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & kHigh) return false;
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        if (static_cast<unsigned char>(*p) & 0x80) return false;
        ++p;
        --n;
    }
    return true;
}

void Latin1ToUtf8(std::string_view bytes, std::string& out) {
    std::string result;
    // Each byte is its own code point, so bytes from 0x80 up take two UTF-8 bytes; out is replaced
    // only once the whole text is built.
    result.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) AppendUtf8(result, c);
    out.swap(result);
}

// Whether the first line ends with a carriage return alone.
bool CarriageReturnLines(std::string_view text) {
    // Only the first line end decides: "a\r\nb\rc" keeps its lone return.
    size_t at = text.find_first_of("\r\n");
    return at != std::string_view::npos && text[at] == '\r' &&
           (at + 1 >= text.size() || text[at + 1] != '\n');
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    if (AllAscii(text)) return true;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t len = SequenceLength(s, n, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        size_t len = SequenceLength(s, n, i);
        // Each bad byte is replaced on its own: "A", 0xFF, "B" becomes A, U+FFFD, B, and the walk
        // resumes at the next byte.
        if (len == 0) {
            AppendUtf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(text.data() + i, len);
            i += len;
        }
    }
    return out;
}

std::string OneLineName(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return out;
}

namespace {

// `guessLatin1`: text that is not UTF-8 is taken as Latin-1. UTF-16 is
// recognised either way: its zero bytes mark it as plainly as a byte-order
// mark would, and no text file holds them.
std::string_view Decode(std::string_view bytes, std::string& storage, bool guessLatin1) {
    // Checked first because the compound document is binary: its zero bytes could otherwise pass
    // for UTF-16.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kCompoundSignature, 8) == 0) return bytes;
    auto starts = [&](const char* mark, size_t len) {
        return bytes.size() >= len && std::memcmp(bytes.data(), mark, len) == 0;
    };
    std::string_view text = bytes;
    bool own = false;  // whether `text` is `storage`
    if (starts("\xEF\xBB\xBF", 3)) {
        text = bytes.substr(3);
    } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        // FF FE is little-endian, FE FF big-endian; the mark itself is not decoded.
        DecodeUtf16(bytes.substr(2), bytes[0] == '\xFF', storage);
        own = true;
    } else if (Utf16 kind = ZeroBytePattern(bytes); kind != Utf16::No) {
        DecodeUtf16(bytes, kind == Utf16::Little, storage);
        own = true;
    }
    // Skipped for text already decoded from UTF-16; a UTF-8 mark does not stop it, so invalid
    // bytes after that mark are still read as Latin-1.
    if (guessLatin1 && !own && !IsValidUtf8(text)) {
        Latin1ToUtf8(text, storage);
        own = true;
    }
    if (own) text = storage;
    if (CarriageReturnLines(text)) {
        // When text still views the input, it is copied into storage before being rewritten in
        // place.
        if (!own) storage.assign(text);
        for (size_t i = 0; i < storage.size(); ++i)
            if (storage[i] == '\r' && (i + 1 >= storage.size() || storage[i + 1] != '\n'))
                storage[i] = '\n';
        text = storage;
    }
    return text;
}

} // namespace

std::string_view DecodeText(std::string_view bytes, std::string& storage) {
    return Decode(bytes, storage, true);
}

std::string_view DecodeMarkedText(std::string_view bytes, std::string& storage) {
    return Decode(bytes, storage, false);
}

} // namespace corvella
