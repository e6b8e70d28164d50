// The number conversions the pipeline uses for its boxes.
#pragma once

#include <string>

#if __has_include("data/Numbers.h")
#include "data/Numbers.h"
#else
namespace corvella {
double ParseNumber(const std::string& text, double def);
}
#endif

#if __has_include("data/NumberFormat.h")
#include "data/NumberFormat.h"
#else
namespace corvella {
std::string FormatNumber(const std::string& prefix, double value);
}
#endif
