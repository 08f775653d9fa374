// The hyphenation patterns compiled into the library, generated at build
// time from the TeX pattern files (cmake/hyphenation.cmake): per language,
// newline-separated Liang patterns in TeX notation and newline-separated
// exception words with their hyphens.
#pragma once

#include <string_view>

namespace kavlo::text {

struct HyphenationTable {
  std::string_view patterns;
  std::string_view exceptions;
};

// English (US), German (1996 spelling), French, Spanish.
extern const HyphenationTable kHyphenationTables[4];

}  // namespace kavlo::text
