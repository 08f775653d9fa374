// Decimal numbers of geometry formulas and attributes: the shortest
// positional text that reads back as the same double.
#pragma once

#include <string>
#include <string_view>

namespace kavlo::dml::geometry {

// 21600 for 21600.0, 0.5, 0.0000001 for 1e-7, -0 for negative zero.
std::string format_decimal(double value);

}  // namespace kavlo::dml::geometry
