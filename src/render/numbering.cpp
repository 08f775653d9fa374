/*
 * Writes a count as letters, found from the last to the first, or as roman numerals, found from
 * the largest value down.
 */
#include "render/numbering.h"

#include <algorithm>

namespace kavlo::render {

std::string format_letter_number(std::uint32_t n, bool upper) {
  // 28 gives B, then A, reversed to AB. Taking 1 off each round makes the digits run from A, with
  // no zero.
  std::uint64_t value = n == 0 ? 1 : n;
  std::string out;
  const char base = upper ? 'A' : 'a';
  while (true) {
    const std::uint64_t d = value - 1;
    out.push_back(char(base + char(d % 26)));
    value = d / 26;
    // Stops before value, now 0, would wrap around.
    if (d < 26) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string format_roman_number(std::uint32_t n, bool upper) {
  struct Row {
    std::uint32_t value;
    const char* upper;
    const char* lower;
  };
  // Must stay in falling order with the subtractive pairs included: 1994 takes M, CM, XC, IV.
  static constexpr Row kRows[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"},
                                  {100, "C", "c"},  {90, "XC", "xc"},  {50, "L", "l"},  {40, "XL", "xl"},
                                  {10, "X", "x"},   {9, "IX", "ix"},   {5, "V", "v"},   {4, "IV", "iv"},
                                  {1, "I", "i"}};
  std::uint32_t value = n == 0 ? 1 : n;
  std::string out;
  for (const Row& row : kRows) {
    // Large values repeat M: reserve once rather than grow per letter.
    if (row.value == 1000 && value >= 1000) out.reserve(value / 1000 + 16);
    while (value >= row.value) {
      out += upper ? row.upper : row.lower;
      value -= row.value;
    }
  }
  return out;
}

}  // namespace kavlo::render
