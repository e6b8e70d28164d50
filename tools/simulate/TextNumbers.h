// How the simulator's text layouts write numbers, so that every layout
// carries the same values.
#pragma once

#include <string>

namespace corvella::sim {

// Responses are written with this many decimals.
constexpr int kResponseDecimals = 3;

// Fixed-point text with "." whatever the locale.
void AppendFixed(std::string& out, double v, int decimals);
// Enough decimals to write every time of the grid exactly.
int TimeDecimals(double interval);

} // namespace corvella::sim
