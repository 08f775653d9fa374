// Unicode segmentation and character properties for text layout, over ICU:
// extended grapheme clusters, line break opportunities (with the
// dictionaries of Thai, Lao, Khmer and Burmese), the properties layout
// tests, and full case mappings. Text is UTF-8; positions are byte offsets.
// Invalid UTF-8 is read as U+FFFD per bad sequence.
#pragma once

#include <cstddef>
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
std::vector<std::size_t> line_break_positions(std::string_view text, LayoutWorkspace& workspace);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_lowercase(char32_t c);
// Bidirectional class R or AL.
bool is_strong_right_to_left(char32_t c);

// Full Unicode case mappings (language-neutral).
std::string unicode_upper(std::string_view text);

// Number of Unicode scalar values in `text`.
std::size_t count_characters(std::string_view text);

// Decodes the character at `pos` and moves `pos` past it.
char32_t next_character(std::string_view text, std::size_t& pos);

}  // namespace kavlo::text
