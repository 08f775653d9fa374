// The scan the reader makes of every byte it reads for characters an XML
// document may not hold, for callers that check whole documents.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavlo::xml {

// Where the first byte of bytes[from, size) lies that may start a character
// no XML document may hold: a C0 control other than tab, line feed and carriage
// return, or 0xEF, the lead byte of U+FFFE and U+FFFF (and of other,
// allowed characters); bytes.size() when there is none.
std::size_t find_suspect_byte(std::string_view bytes, std::size_t from = 0);

}  // namespace kavlo::xml
