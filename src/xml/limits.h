// Bounds on untrusted XML input, kept in one place.
#pragma once

#include <cstddef>

namespace kavlo::xml {

// Deepest element nesting the reader accepts. Real decks stay far below it;
// readers above the tokenizer recurse per element, so it also bounds their stack.
inline constexpr std::size_t kMaxDepth = 512;

// Longest single token (tag, text run, comment, CDATA section, reference,
// attribute value) the reader accepts.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{64} << 20;

}  // namespace kavlo::xml
