/*
 * Formats doubles without an exponent; 512 bytes hold even the tiniest value's shortest fixed
 * text, under 400 characters.
 */
#include "dml/geometry/number.h"

#include <charconv>

namespace kavlo::dml::geometry {

std::string format_decimal(double value) {
  char buffer[512];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, ptr);
}

}  // namespace kavlo::dml::geometry
