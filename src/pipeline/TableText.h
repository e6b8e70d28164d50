// Cell-text rules of the table commands that do not need a window.
#pragma once

#include <string>

#include "workspace/StringGrid.h"

namespace corvella {

// The choices of the Units command, in the order of its dialog.
enum class ConcentrationUnit : int { None = 0, Pico, Nano, Micro, Milli, Molar };

// "p", "n", "u" or "m"; empty for None and Molar.
std::string UnitLetter(ConcentrationUnit unit);

// A cell text in the chosen unit. The old unit goes first: the text is cut
// before the first "p" it holds, or else the first "n", "u" or "m" (in that
// order of letters, whatever their positions; either case). Molar then adds
// ".0" to a text without ".", "e" or "E", so that a plain integer is not read
// as a dilution step; the other units add their letter.
std::string ConvertUnits(const std::string& text, ConcentrationUnit unit);

// A grid as the Copy command writes it: the rows from 1 on, the columns
// from `firstCol` on, a TAB between cells and a line feed after every row;
// a void cell (one holding "---") as "---".
std::string GridText(const StringGrid& g, int firstCol);

} // namespace corvella
