// Unicode segmentation and character properties for text layout, over ICU:
// extended grapheme clusters, line break opportunities (with the
// dictionaries of Thai, Lao, Khmer and Burmese), the properties layout
// tests, and full case mappings. Text is UTF-8; positions are byte offsets.
// Invalid UTF-8 is read as U+FFFD per bad sequence.
#pragma once

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/layout_workspace.h"

namespace kavlo::text {

// The extended grapheme cluster boundaries of `text`, ascending, starting
// with 0 and ending with its length (just {0} for empty text); the second
// form writes them over `out`.
std::vector<std::size_t> grapheme_boundaries(std::string_view text, LayoutWorkspace& workspace);
void grapheme_boundaries(std::string_view text, LayoutWorkspace& workspace, std::vector<std::size_t>& out);

// The positions after which a line may (or must) break, ascending, each
// above 0; the text's length is always the last one (empty text: none).
// The second form writes them over `out`.
std::vector<std::size_t> line_break_positions(std::string_view text, LayoutWorkspace& workspace);
void line_break_positions(std::string_view text, LayoutWorkspace& workspace, std::vector<std::size_t>& out);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
// Bidirectional class R or AL.
bool is_strong_right_to_left(char32_t c);

// Full Unicode case mappings (language-neutral).
std::string unicode_upper(std::string_view text);

// Number of Unicode scalar values in `text`.
std::size_t count_characters(std::string_view text);

// Decodes the character at `pos` and moves `pos` past it. (Inline: layout
// decodes every character of its text several times.)
inline char32_t next_character(std::string_view text, std::size_t& pos) {
  UChar32 c = 0;
  std::int32_t i = static_cast<std::int32_t>(pos);
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
  pos = std::size_t(i);
  return c < 0 ? char32_t(0xFFFD) : char32_t(c);
}

}  // namespace kavlo::text
