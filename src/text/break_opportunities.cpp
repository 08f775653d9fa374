#include "text/break_opportunities.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "text/segmentation.h"
#include "text/workspace_parts.h"

namespace kavlo::text {
namespace {

bool complex_context(char32_t c) {
  return u_getIntPropertyValue(UChar32(c), UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT;
}

// The character that ends just before byte `pos`.
char32_t character_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && (std::uint8_t(text[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
  std::size_t at = start;
  const char32_t c = next_character(text, at);
  // A stray continuation byte reads as a character of its own.
  if (at != pos) return char32_t(0xFFFD);
  return c;
}

char32_t character_at(std::string_view text, std::size_t pos) { return next_character(text, pos); }

// Word boundaries by ICU's word rules, whose dictionaries and models cover
// the scripts written without spaces.
std::vector<std::size_t> word_boundaries(std::string_view text, LayoutWorkspace::Parts& parts) {
  std::vector<std::size_t> out;
  icu::BreakIterator* it = parts.words();
  UText* ut = it ? parts.utf16_text(text) : nullptr;
  if (!ut) return out;
  UErrorCode status = U_ZERO_ERROR;
  it->setText(ut, status);
  if (U_FAILURE(status)) return out;
  for (std::int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
    out.push_back(parts.byte_of_unit[std::size_t(p)]);
  return out;
}

}  // namespace

bool is_opening_bracket(char32_t c) {
  switch (c) {
    case 0x0028: case 0x005B: case 0x007B: case 0x3008: case 0x300A:
    case 0x300C: case 0x300E: case 0x3010: case 0x3014: case 0x3016:
      return true;
    default:
      return false;
  }
}

bool is_closing_punctuation(char32_t c) {
  switch (c) {
    case 0x0029: case 0x005D: case 0x007D: case 0x3009: case 0x300B: case 0x300D: case 0x300F:
    case 0x3011: case 0x3015: case 0x3017: case 0x3001: case 0x3002: case 0xFF01: case 0xFF05:
    case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0x2030:
      return true;
    default:
      return false;
  }
}

std::vector<std::size_t> paragraph_break_opportunities(std::string_view text, LayoutWorkspace& workspace) {
  if (text.empty()) return {};
  // Gathered in the workspace, handed back at their number.
  std::vector<std::size_t>& out = workspace.parts().line_breaks;
  out.clear();
  // Word boundaries only count between two characters of complex context
  // (Thai, Lao, Khmer, Burmese and the like, all from U+0E00 on): text
  // without one has none to give, and is not segmented into words.
  bool complex = false;
  for (std::size_t pos = 0; pos < text.size() && !complex;) {
    const char32_t c = next_character(text, pos);
    complex = c >= 0x0E00 && complex_context(c);
  }
  if (complex && text.size() <= std::size_t(INT32_MAX)) {
    for (const std::size_t o : word_boundaries(text, workspace.parts()))
      if (o > 0 && o < text.size() && complex_context(character_before(text, o)) &&
          complex_context(character_at(text, o)))
        out.push_back(o);
  }
  std::vector<std::size_t>& lines = workspace.parts().line_breaking.ends;
  line_break_positions(text, workspace, lines);
  if (out.empty()) {
    // No word boundaries: the line breaks are already ascending and distinct.
    out.swap(lines);
  } else {
    for (const std::size_t o : lines)
      if (o > 0) out.push_back(o);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  std::erase_if(out, [&](std::size_t o) {
    return o == 0 || (o < text.size() && (is_opening_bracket(character_before(text, o)) ||
                                          is_closing_punctuation(character_at(text, o))));
  });
  if (out.empty() || out.back() != text.size()) out.push_back(text.size());
  return std::vector<std::size_t>(out.begin(), out.end());
}

std::vector<std::size_t> run_break_opportunities(std::span<const std::size_t> opportunities, std::size_t start,
                                                 std::size_t length) {
  const auto first = std::upper_bound(opportunities.begin(), opportunities.end(), start);
  auto last = first;
  while (last != opportunities.end() && *last - start <= length) ++last;
  std::vector<std::size_t> out(std::size_t(last - first));
  std::transform(first, last, out.begin(), [&](std::size_t o) { return o - start; });
  return out;
}

}  // namespace kavlo::text
