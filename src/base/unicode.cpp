/*
 * Looks a character up in a sorted table of ranges by binary search.
 */
#include "base/unicode.h"

#include <algorithm>
#include <iterator>

namespace kavlo::base {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kEscapedInMessages[] = {
#include "base/unicode_tables.inc"
};

}  // namespace

bool escaped_in_messages(char32_t c) {
  const auto* end = std::end(kEscapedInMessages);
  // Finds the first range starting after `c`; the one before it is the only candidate. This needs
  // ranges sorted by `first` that do not overlap.
  const auto* it = std::upper_bound(std::begin(kEscapedInMessages), end, c,
                                    [](char32_t v, const CodePointRange& r) { return v < r.first; });
  if (it == std::begin(kEscapedInMessages)) return false;
  --it;
  return c <= it->last;
}

}  // namespace kavlo::base
