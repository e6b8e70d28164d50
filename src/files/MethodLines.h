// Reading rules shared by everything that reads a method file: lines taken
// in bounded pieces, the "key: value" split, the version of the header, the
// solvent window line and the standards section that follows its counts.
//
// Every function takes any bytes: a damaged or truncated file gives fewer
// fields or a false result, never a read past the data.
#pragma once

#include <array>
#include <istream>
#include <string>
#include <vector>

#include "data/RunData.h"

namespace corvella {

// Reads a text stream line by line. Line ends ("\n", "\r\n" or a lone
// "\r") are removed. A line is always one line, however long: an analyte
// name or a path longer than the 199 characters earlier readers took at a
// time comes back whole, instead of its rest turning up as the next line
// and shifting every row read after it. Only a line beyond kMaxLineLength
// (no method line comes near it; a damaged file may) is cut there, and its
// rest is skipped up to the line end.
class MethodLineReader {
  public:
    static constexpr size_t kMaxLineLength = size_t(1) << 20;

    explicit MethodLineReader(std::istream& in) : in_(in) {}

    // Next line; false at the end of the stream (no line).
    bool Next(std::string& line);

    // The stream itself, for the sections read as tokens rather than lines.
    std::istream& Stream() { return in_; }

    // Lines read so far (for messages).
    long Pieces() const { return pieces_; }

  private:
    std::istream& in_;
    long pieces_ = 0;
};

// A keyed line: the key is the first four characters, the value starts two
// characters after the first ":". False for a line without ":".
struct KeyedLine {
    std::string key;
    std::string value;
};
bool SplitKeyedLine(const std::string& line, KeyedLine& out);

// Version of a method file from its first line: the digits at character
// positions 9, 11 and 12 (110 for "Corvella 1.10 Method File"). A position
// that holds no digit counts as 0.
int MethodVersion(const std::string& firstLine);

// Files of this version and later separate paired values with a tab.
constexpr int kTabSeparatedVersion = 110;

// The solvent line's value: average from, to and the fit word.
struct SolventLine {
    std::string from, to, mode;
    int fields = 0; // how many of the three were present, in order
    // 1 when the fit word starts with "l" ("linear"), otherwise 2.
    int Degree() const { return !mode.empty() && mode[0] == 'l' ? 1 : 2; }
};
SolventLine ParseSolventLine(const std::string& value, int version);

// The standards section: the five counts of the keyed line, then as many
// values for lists 0..4, read from the stream as tokens. A value written
// with a trailing "*" was excluded: its record gets raw curve -2.
struct StandardsSection {
    std::array<int, 5> counts{};
    std::array<std::vector<StandardRecord>, 5> lists;
    int starred = 0;
    bool countsValid = false; // five non-negative counts were found
    bool complete = false;    // every counted value was read
};

// Parses the counts of a "Standards: " value. False when five
// non-negative integers cannot be read.
bool ParseStandardCounts(const std::string& value, std::array<int, 5>& counts);

// Reads the counted values from the stream that follows the counts line.
// Leading blanks and empty lines before a value are skipped; a stream that
// ends early leaves `complete` false with the values read so far.
StandardsSection ReadStandardsSection(std::istream& in, const std::string& countsValue);

} // namespace corvella
