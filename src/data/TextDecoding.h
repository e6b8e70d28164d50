// The text of a data or method file as the readers take it: UTF-8 with line
// feeds, whatever the editor or instrument that wrote it chose.
//
// Files arrive as UTF-8 (with or without a byte-order mark), as UTF-16 from
// spreadsheet programs (with a byte-order mark, or recognisable by the zero
// byte beside every ASCII character), as Latin-1 from older tools, and with
// carriage returns alone as line ends from older systems. Read as bytes,
// each of these would load as something it is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvella {

// Appends code point `cp` (at most 0x10FFFF) in UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

// The file's text as UTF-8 with line feeds: a byte-order mark is skipped,
// UTF-16 is decoded (an unpaired surrogate becomes U+FFFD), text that is not
// valid UTF-8 is taken as Latin-1, and carriage returns alone become line
// feeds when the first line ends with one. A compound document (the run
// file) is binary and comes back untouched. Returns a view of `bytes` when
// nothing needs changing, else of `storage`.
std::string_view DecodeText(std::string_view bytes, std::string& storage);

// Only what the file marks itself: a byte-order mark (UTF-8, or UTF-16 then
// decoded), UTF-16 recognised by its zero bytes, and carriage returns alone
// as line ends; other bytes pass as they are. For the program's own method files, whose grid cells are read back
// byte by byte: taking a file as Latin-1 because of one stray byte would
// change every other character of it at each save and reopen.
std::string_view DecodeMarkedText(std::string_view bytes, std::string& storage);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The text with each byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD; valid text comes back as it is.
std::string ValidUtf8(std::string_view text);

// A name as one line: a line feed, carriage return or tab typed or pasted
// into it becomes a space, so the files that store names one per line, or
// tab-separated, read them back whole.
std::string OneLineName(std::string_view text);

} // namespace corvella
