// Decimal numbers as text: the shortest positional text of a double that
// reads back as the same double, and the reading of a decimal literal (the
// lexical form of xsd:double, with the words inf, infinity and nan in any
// letter case) that every XML reader of numbers shares.
#pragma once

#include <cstdint>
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

// `value` as its fifteen significant digits read back (0.6 for
// 0.6000000000000001): the precision a spreadsheet keeps and shows. A value
// with no digits is returned as it is.
double at_fifteen_digits(double value);

// A decimal number without exponent or words (the lexical form of
// xsd:decimal): an optional sign, digits with at most one point and at
// least one digit. Beyond the range of a double: the infinity of its sign.
std::optional<double> parse_plain_decimal(std::string_view text);

// A percentage as the drawing markup stores one: "12.5%" (a decimal with a
// percent sign) is 0.125, a bare decimal literal counts thousandths of a
// percent (12500 is 0.125). Nullopt unless finite.
std::optional<double> parse_percentage(std::string_view text);

// EMU per unit of length: mm, cm, in, pt, and pc or pi (the pica); nullopt
// for anything else.
std::optional<double> emu_per_length_unit(std::string_view unit);

// A length as a plain decimal and a unit ("0.35cm", "-2.5pt"), in EMU and
// not rounded; nullopt unless the number is finite and the unit known.
std::optional<double> length_in_emu(std::string_view text);

// The one rounding of a length to whole EMU: to the nearest, halves away
// from zero; nullopt when not finite or beyond the range of int64.
std::optional<std::int64_t> nearest_emu(double emu);

// An unsigned decimal of `bits` bits (at most 64): an optional single
// leading "+", then ASCII digits only; nothing for anything else or on
// overflow.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, unsigned bits = 64);

}  // namespace kavlo::base
