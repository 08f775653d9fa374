/*
 * Turns doubles into text and text into doubles, drawing lengths and unsigned integers.
 * read_decimal_literal does the shared reading: it strips the sign, accepts the words or checks
 * the shape, then converts. The xsd, plain decimal and percentage readers call it and narrow what
 * they accept, and length_in_emu builds on the plain decimal reader. parse_unsigned_decimal works
 * apart from it, in integers, so 64-bit values lose no digits. Text that doesn't fit comes back as
 * nullopt, and no state is kept between calls.
 */
#include "base/number_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/ascii.h"

namespace kavlo::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return lower_ascii(c) >= 'a' && lower_ascii(c) <= 'z'; }

// Whether `s` (sign already removed) is digits, one optional point (a digit
// on at least one side) and an optional exponent.
bool is_digit_body(std::string_view s) {
  // `digits` counts both sides of the point together, so "5." and ".5" pass while "." alone fails.
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    // An exponent mark needs digits after it: "1e" and "1e+" are refused.
    if (exponent_digits == 0) return false;
  }
  // Anything left over, such as a second point or a trailing blank, makes the whole text invalid.
  return i == s.size();
}

}  // namespace

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The fewest significant digits that read back (scientific form), then
  // written out positionally: 1e300 is a 1 and 300 zeros, not the exact
  // binary value's 301 digits.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (result.ec != std::errc()) return std::to_string(value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string out;
  // The significant digits without point or sign: 72.5 arrives as 7.25e+01 and leaves "725" here,
  // with exponent 1.
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c == '-') out += '-';
    else if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a '+' after the 'e' is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // digits[0] stands at 10^exponent.
  const int point = exponent + 1;  // digits before the decimal point
  // Below one: 1e-7 has point -6, so six zeros go between "0." and the digit 1.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number: 600 is digit "6" with point 3, so two zeros follow. Zero also comes here,
    // with point 1 and nothing to pad.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // The point falls inside the digits: "725" with point 2 becomes 72.5.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::optional<DecimalLiteral> read_decimal_literal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  DecimalLiteral out;
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    out.word = true;
    out.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return out;
  }
  if (ascii_iequals(body, "nan")) {
    out.word = true;
    out.value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return out;
  }
  // from_chars takes a minus of its own, so without this check "--5" would lose one sign above and
  // read as 5.
  if (!is_digit_body(body)) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow alike; strtod gives the
    // infinity or the zero the literal stands for.
    const std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
    out.out_of_range = true;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // The sign goes on last, so it also reaches a result from strtod, and "-0" gives negative zero.
  out.value = negative ? -value : value;
  return out;
}

std::optional<double> parse_xsd_double(std::string_view text) {
  const auto literal = read_decimal_literal(text);
  if (!literal) return std::nullopt;
  return literal->value;
}

double at_fifteen_digits(double value) {
  if (!std::isfinite(value)) return value;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  const double shown = std::strtod(buffer, nullptr);
  // Rounding to fifteen digits can pass the largest double: 1.7976931348623157e308 prints as
  // 1.79769313486232e+308, which reads back as infinity. The value itself is returned then.
  return std::isfinite(shown) ? shown : value;
}

std::optional<double> parse_plain_decimal(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  // The exponent has to be refused here because read_decimal_literal accepts one; the words are
  // refused below through `word`.
  if (body.find_first_of("eE") != std::string_view::npos) return std::nullopt;
  const auto literal = read_decimal_literal(text);
  if (!literal || literal->word) return std::nullopt;
  return literal->value;
}

std::optional<double> parse_percentage(std::string_view text) {
  double divisor = 100000;
  if (text.ends_with('%')) {
    text.remove_suffix(1);
    divisor = 100;
  }
  const auto literal = read_decimal_literal(text);
  // Refuses the words as well as numbers too large for a double; one too small still passes as
  // zero.
  if (!literal || !std::isfinite(literal->value)) return std::nullopt;
  return literal->value / divisor;
}

// The factors agree with each other: 914400 per inch is 72 points of 12700 or 25.4 mm of 36000,
// and a pica is 12 points. Units match in lowercase only.
std::optional<double> emu_per_length_unit(std::string_view unit) {
  if (unit == "mm") return 36000.0;
  if (unit == "cm") return 360000.0;
  if (unit == "in") return 914400.0;
  if (unit == "pt") return 12700.0;
  if (unit == "pc" || unit == "pi") return 152400.0;
  return std::nullopt;
}

std::optional<double> length_in_emu(std::string_view text) {
  // Splits before the trailing letters: "0.35cm" gives "0.35" and "cm", so 0.35 * 360000 = 126000.
  // A bare number leaves an empty unit, which is refused.
  std::size_t split = text.size();
  while (split > 0 && is_letter(text[split - 1])) --split;
  const auto per = emu_per_length_unit(text.substr(split));
  if (!per) return std::nullopt;
  const auto number = parse_plain_decimal(text.substr(0, split));
  if (!number) return std::nullopt;
  const double emu = *number * *per;
  // Catches both an infinite number and a finite one that overflows when multiplied.
  if (!std::isfinite(emu)) return std::nullopt;
  return emu;
}

std::optional<std::int64_t> nearest_emu(double emu) {
  const double rounded = std::round(emu);
  // 2^63 itself is out of range; every double below it converts exactly.
  if (!(rounded < 9223372036854775808.0 && rounded >= -9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, unsigned bits) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Also refuses a lone "+". A second sign fails the digit test in the loop.
  if (text.empty()) return std::nullopt;
  // Shifting a 64-bit value by 64 is undefined, so full width is a case of its own; 8 bits give
  // 255.
  const std::uint64_t max = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace kavlo::base
