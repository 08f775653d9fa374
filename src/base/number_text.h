// Decimal numbers as text: the shortest positional text of a double that
// reads back as the same double, and the reading of a decimal literal (the
// lexical form of xsd:double, with the words inf, infinity and nan in any
// letter case) that every XML reader of numbers shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavlo::base {

// The fewest significant digits that read back, written out without an
// exponent: 600, 72.5, 0.0000001 for 1e-7, a 1 and 300 zeros for 1e300, -0
// for negative zero; NaN, inf and -inf for the values that have no digits.
std::string shortest_decimal(double value);

// A decimal literal read whole: an optional sign, then digits with at most
// one point and at least one digit, and an optional exponent; or an
// optional sign and inf, infinity or nan in any letter case. No blanks.
struct DecimalLiteral {
  double value = 0;
  // Spelled as one of the words rather than with digits.
  bool word = false;
  // Beyond the range of a double: `value` is the infinity (too large) or
  // the zero (too small) of its sign that it stands for.
  bool out_of_range = false;
};
std::optional<DecimalLiteral> read_decimal_literal(std::string_view text);

// The value of a decimal literal, whatever it spells (nullopt when the text
// is not one).
std::optional<double> parse_xsd_double(std::string_view text);

}  // namespace kavlo::base
