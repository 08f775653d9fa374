// Decimal numbers of geometry formulas and attributes: strict parsing and the
// shortest positional text that reads back as the same double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavlo::dml::geometry {

// Parses the whole text: optional sign, digits with at most one point and at
// least one digit, optional exponent; or a sign and inf, infinity or nan in
// any case. Nothing else, no blanks. Overflow gives an infinity.
std::optional<double> parse_decimal(std::string_view text);

// 21600 for 21600.0, 0.5, 0.0000001 for 1e-7, -0 for negative zero.
std::string format_decimal(double value);

}  // namespace kavlo::dml::geometry
