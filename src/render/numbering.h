// The letter and roman forms of automatic paragraph numbers.
#pragma once

#include <cstdint>
#include <string>

namespace kavlo::render {

// A bijective base-26 numeral: 1 A, 26 Z, 27 AA, 703 AAA (lower case
// unless `upper`). 0 counts as 1.
std::string format_letter_number(std::uint32_t n, bool upper);

// Roman numerals without an upper limit (4000 is MMMM). 0 counts as 1.
std::string format_roman_number(std::uint32_t n, bool upper);

}  // namespace kavlo::render
