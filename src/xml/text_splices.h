// Replacements of byte ranges of one XML text, applied in one pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavlo::xml {

// The bytes [start, end) of a text are replaced by `text`; start == end
// inserts.
struct TextSplice {
  std::size_t start = 0, end = 0;
  std::string text;
};

// Sorts the splices by (start, end), keeping the given order of equal ones.
// Returns false when two of them overlap.
inline bool sort_text_splices(std::vector<TextSplice>& splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const TextSplice& a, const TextSplice& b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
  for (std::size_t k = 1; k < splices.size(); ++k)
    if (splices[k].start < splices[k - 1].end) return false;
  return true;
}

// `text` with edits applied that are sorted, do not overlap and lie within
// it; each edit has `start`, `end` and its new bytes in the member
// `replacement` names. The text is copied front to back into one buffer
// sized once, so the cost is linear in the text and the edits however many
// there are (replacing in place would move the rest of the text once per
// edit).
template <class Edit>
std::string apply_sorted_text_edits(std::string_view text, const std::vector<Edit>& edits,
                                    std::string Edit::* replacement) {
  std::size_t size = text.size();
  for (const Edit& e : edits) size += (e.*replacement).size();
  std::string out;
  out.reserve(size);
  std::size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.start - at));
    out += e.*replacement;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

inline std::string apply_sorted_text_splices(std::string_view text, const std::vector<TextSplice>& splices) {
  return apply_sorted_text_edits(text, splices, &TextSplice::text);
}

}  // namespace kavlo::xml
