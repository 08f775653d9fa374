// The laid-out text of one body: its page items in emission order, its lines
// with the range of page items each one emitted, and the figures that
// drawing, shrinking and measuring read (widest line, total height, the font
// scale used, whether the text fits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/page_model.h"

namespace kavlo::render {

// One laid-out line: its text, the paragraph it belongs to, its box (y is
// the top of the line box), its baseline (absolute y) and its font size.
struct TextLine {
  std::string text;
  std::uint64_t paragraph_index = 0;
  double x = 0, y = 0, width = 0, height = 0;
  double baseline = 0;
  double font_size = 0;
  bool operator==(const TextLine&) const = default;
};

struct TextLayoutResult {
  std::vector<scene::PageItem> items;  // emission order
  std::vector<TextLine> lines;
  // Per line: [first, end) into items.
  std::vector<std::pair<std::size_t, std::size_t>> line_item_ranges;
  // Per line of a measured layout (which draws no items): how far below
  // the page top its glyphs reach, from its baseline down (the reach the
  // line's items would have when drawn); none for a line without glyphs.
  std::vector<std::optional<double>> glyph_bottoms;
  std::vector<std::string> diagnostics;
  double widest_line_width = 0;
  double total_height = 0;
  double font_scale = 1;
  bool fits = true;
};

}  // namespace kavlo::render
