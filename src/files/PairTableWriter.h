// Writes a curve set as a flow-cell pair table, the layout in which a method
// file carries its raw data and which the pair-table reader reads back.
#pragma once

#include <ostream>
#include <string>

#include "data/RunData.h"

namespace corvella {

// Today's date as "yymmdd".
std::string DateStamp();

// One column pair per curve titled "<date>a Fc=<fc> - <inj>_X/_Y", then one
// line per point index with "0.000" values and ":code" after a non-zero hide
// code, and a closing empty line. Flow cell and injection come from each
// curve's source curve.
void WriteFlowCellPairTable(std::ostream& out, const RunData& data, int stage,
                            const std::string& date);

} // namespace corvella
