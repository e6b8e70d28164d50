// What a read says about a file that loaded, but not as it should have: a
// damaged run file, cells that are not numbers, a scheme with negative
// concentrations. Each is an OK box captioned "File Read Error" with the
// warning icon; the command line also lists them among its warnings (and a
// damaged file makes it fail unless told to take what loaded).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Messages.h"

namespace corvella {

inline constexpr const char* kReadWarningCaption = "File Read Error";

// Shows a read warning through a sink that may be absent.
void ShowReadWarning(MessageSink* sink, const std::string& text);
// Whether a message shown is a read warning.
bool IsReadWarning(const std::string& caption, MessageIcon icon);

// "3 of 40 curves are incomplete: the file is damaged".
std::string DamagedCurvesMessage(int incomplete, int total);
// "A3Results.txt: line 9 holds no time and response" lines, then "1 of 32
// files could not be read: they are damaged" (a folder of sensor files).
std::string DamagedSensorFilesMessage(int damaged, int total);
bool IsDamagedFileMessage(std::string_view text);

// How many cells were not numbers (read as 0), and where the first is (line
// and column of the file, both from 1).
std::string NotNumbersMessage(long cells, long line, long column);

// A column title whose flow cell is past the four an instrument has.
std::string FlowCellTitleMessage(std::string_view flowCell, std::string_view title);

// A scheme cell that holds a number below zero: neither "---"/"x" (no
// sample) nor "d" (a solvent standard), which read as negative on purpose.
bool IsNegativeConcentration(std::string_view cell);
// One message for all such cells (injection number and cell text), in the
// order given; after the tenth the rest are counted.
std::string NegativeConcentrationMessage(const std::vector<std::pair<int, std::string>>& cells);

} // namespace corvella
