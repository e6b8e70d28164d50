// Writes a curve set as a flow-cell pair table, the layout in which a method
// file carries its raw data and which the pair-table reader reads back.
#pragma once

#include <ostream>
#include <string>

#include "data/RunData.h"

namespace corvella {

// Today's date as "yymmdd".
std::string DateStamp();

// The part of a curve's column titles after "Fc=": "<fc> - <inj>". A curve
// of no injection (0: its title named no cycle) is written without a
// number, "<fc> - ": the reader numbers the cycles it finds by first
// appearance, so a written 0 would come back as a cycle of its own and move
// every injection after it by one.
std::string CurveTitleId(int flowCell, int injection);

// One column pair per curve titled "<date>a Fc=<fc> - <inj>_X/_Y", then one
// line per point index with values written to at least three decimals and as
// many more as reading them back exactly takes, ":code" after a non-zero hide
// code, and a closing empty line. Flow cell and injection come from each
// curve's source curve.
void WriteFlowCellPairTable(std::ostream& out, const RunData& data, int stage,
                            const std::string& date);

// Bound records (stages 9 and 10) as a table: a header line
// "record, source, flags, t0..t7, r0..r7, c0..c7" (tab-separated), then one
// line per record with its index, source curve, flag word and its eight
// times, responses and codes; reals with 17 significant digits.
void WriteRecordTable(std::ostream& out, const RunData& data, int stage);

} // namespace corvella
