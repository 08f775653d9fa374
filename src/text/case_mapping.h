// Case mapping of whole texts, for names compared without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace kavlo::text {

// `utf8` in lower case by the full Unicode mapping of the root locale
// (final sigma included; characters without a lower-case form unchanged).
// Invalid UTF-8 sequences become U+FFFD.
std::string lower_case_full(std::string_view utf8);

}  // namespace kavlo::text
