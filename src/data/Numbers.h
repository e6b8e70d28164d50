// Tolerant conversions from the texts users type and files carry.
#pragma once

#include <string>
#include <string_view>

namespace corvella {

// Reads a number out of a text such as "1,5", " 7 nM" or "-3.2e-4"; anything
// it cannot read gives `def`. Both "." and "," are decimal points.
double ParseNumber(std::string_view text, double def);
// The same reading, saying whether the text held a number at all: false
// (and `out` untouched) where ParseNumber gives its default, such as for
// "abc", "NaN", "inf" or "1e400".
bool ReadNumber(std::string_view text, double& out);

// A concentration text in molar: "---"/"x" give -2 (no sample), "d" gives -1
// (solvent standard), a unit letter p, n, u or m scales the number.
double ParseConcentration(std::string_view text);

} // namespace corvella
