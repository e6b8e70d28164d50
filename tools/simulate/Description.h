// The run description: a small text format of "key value" lines, the same
// keys as the command-line options (--key value).
//
//   # comment
//   preset demo                       start from the demo (or bench) run
//   cells 4
//   reference 1
//   analyte CPD-1 mw=342.4 stock=20uM dilution=2 steps=10 replicates=1
//   binding CPD-1 fc=2 ka=2e5 kd=0.05 rmax=42 [ka2=.. kd2=.. rmax2=..]
//                                     [model=N kt=..]  N: 0 1:1, 1 mass
//                                     transport (kt), 2 heterogeneous ligand,
//                                     3 two state, 4 bivalent analyte (ka2, kd2)
//   solvent-levels 4.4 4.7 5.0 5.3 5.6
//
// DescribeSpec writes a description that reads back into the same spec.
#pragma once

#include <string>
#include <vector>

#include "Simulator.h"

namespace corvella::sim {

// Applies one setting; false with a reason when the key is unknown or the
// value cannot be read.
bool ApplySetting(RunSpec& spec, const std::string& key, const std::string& value,
                  std::string* error);

// Applies every line of a description; errors name the line.
bool ParseDescription(const std::string& text, RunSpec& spec, std::string* error);

std::string DescribeSpec(const RunSpec& spec);

// The setting keys, for the usage text.
const std::vector<std::string>& SettingKeys();

// A number with an optional molar unit (M, mM, uM, nM, pM): "20uM", "2e-5".
bool ParseMolar(const std::string& text, double* value);

} // namespace corvella::sim
