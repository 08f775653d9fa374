// Where the lines of a paragraph may break: the line-break opportunities of
// the Unicode line breaking algorithm, the word boundaries inside text of
// scripts written without spaces (Thai, Lao, Khmer, Burmese), minus the
// positions after an opening bracket and before a closing one.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "text/layout_workspace.h"

namespace kavlo::text {

// Characters no line may end after: ( [ { and the CJK opening brackets.
bool is_opening_bracket(char32_t c);
// Characters no line may begin with: ) ] }, the CJK closing brackets, the
// ideographic comma and full stop, fullwidth ! % , . : ; ? and the per
// mille sign.
bool is_closing_punctuation(char32_t c);

// The byte offsets before which a line of `text` may break, ascending,
// never 0; the end of a non-empty text is always one.
std::vector<std::size_t> paragraph_break_opportunities(std::string_view text, LayoutWorkspace& workspace);

// The opportunities of the run at bytes [start, start + length) of the
// paragraph, relative to the run: those above `start` up to and including
// its end (so an opportunity at the boundary of two runs belongs to the
// first). `opportunities` is ascending.
std::vector<std::size_t> run_break_opportunities(std::span<const std::size_t> opportunities, std::size_t start,
                                                 std::size_t length);

}  // namespace kavlo::text
