/*
 * Lower-cases UTF-8 by way of an ICU UTF-16 string, with the root locale so that the system's
 * language has no influence.
 */
#include "text/case_mapping.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kavlo::text {

std::string lower_case_full(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace kavlo::text
