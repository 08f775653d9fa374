// Bidirectional text around itemisation and line layout: paragraph levels
// (given or detected direction), levels of runs with an explicit direction,
// the whitespace rule at line ends, one level per line item, the visual
// order of a line's items, and glyph runs rebuilt to run in the direction
// of their resolved level. Levels are one byte per byte of UTF-8 text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"
#include "text/text_run.h"

namespace kavlo::text {

// The levels of a run whose style asks for direction `direction` (2 right
// to left, anything else left to right), resolved with that paragraph
// direction and then raised onto the lowest level of the run's parity that
// is not below `base_level`. A level above kMaxBidiLevel fails.
std::expected<std::vector<std::uint8_t>, LayoutError> embed_run_levels(std::string_view text, std::uint8_t direction,
                                                                       std::uint8_t base_level,
                                                                       LayoutWorkspace& workspace);

// What line item levels are resolved from, one record per item of a line
// in logical order.
struct LineLevelRecord {
  std::uint64_t index = 0;  // position in the line
  std::uint64_t start = 0;  // byte range in the line text
  std::uint64_t end = 0;
  std::uint8_t whitespace_only = 0;  // empty or only White_Space
  std::uint8_t direction = kDirectionNone;  // the item style's explicit direction
  std::uint8_t has_own_level = 0;  // glyph runs carry their level
  std::uint8_t own_level = 0;
  bool operator==(const LineLevelRecord&) const = default;
};

// One level per record: whitespace-only items take the line level at their
// start, glyph runs their own level, items with an explicit direction the
// first level of embed_run_levels over their text, others the line level at
// their start. `line_levels` are the line's levels after the whitespace
// rule; `base_level` its paragraph level.
std::expected<std::vector<std::uint8_t>, LayoutError> resolve_line_item_levels(
    std::span<const LineLevelRecord> records, std::span<const std::uint8_t> line_levels, std::string_view line_text,
    std::uint8_t base_level, LayoutWorkspace& workspace);

// The resolved levels of a paragraph.
struct ParagraphLevels {
  std::vector<std::uint8_t> levels;  // one per byte of the text
  std::uint8_t paragraph_level = 0;  // of the first bidi paragraph
  std::size_t paragraph_count = 0;   // bidi paragraphs in the text (0 for empty text)
};

// Whether every character of `text` is of a bidirectional class that leaves
// it at level 0 without right-to-left text around it: left to right, a
// European number with its separators and terminators, a common separator,
// a non-spacing mark, a boundary neutral, a segment separator, whitespace or
// another neutral. Such text (no paragraph separator among it) resolves to
// one paragraph of level 0 with every level 0 unless the paragraph
// direction is right to left, so callers need not resolve it.
bool left_to_right_only(std::string_view text);

// Resolves the levels of `text` with the paragraph direction `direction`:
// 0 detects it from the first strong character (left to right when there
// is none), 1 is left to right, 2 right to left. Trailing whitespace of the
// paragraph and whitespace before tabs sit at the paragraph level.
std::expected<ParagraphLevels, LayoutError> resolve_paragraph_levels(std::string_view text, std::uint8_t direction,
                                                                     LayoutWorkspace& workspace);

// Puts the whitespace at the end of one line, and before tabs and segment
// separators, back on the paragraph level; explicit formatting characters
// take the level of the character before them. `line_levels` holds the
// levels of `line_text` and is changed in place.
void apply_line_whitespace_levels(std::string_view line_text, std::span<std::uint8_t> line_levels,
                                  std::uint8_t paragraph_level);

// The visual order of a line's items from their levels: position k of the
// result is the logical index of the item drawn k-th from the left. Levels
// above kMaxBidiLevel fail.
std::expected<std::vector<std::size_t>, LayoutError> visual_item_order(std::span<const std::uint8_t> item_levels);

// The glyph run drawn at `level`: its clusters reversed when the parity of
// `level` differs from that of its own level (glyphs inside a cluster keep
// their order, character ranges stay), with direction and level set from
// `level`, and checked as build_glyph_run checks.
std::expected<GlyphRun, LayoutError> glyph_run_at_level(const GlyphRun& run, std::uint8_t level);

// The items of a line in visual order: item `order[k]` drawn at level
// `levels[k]`, for k up to the shorter of the two lists. `glyph_run_of`
// returns the glyph run inside an item (null for items that are not glyph
// runs, which are copied unchanged). The walk stops at the first failure,
// which is left in `error`; the items made before it are returned.
template <typename Item, typename GlyphRunOf>
std::vector<Item> emit_visual_glyph_runs(std::span<const std::size_t> order, std::span<const std::uint8_t> levels,
                                         std::span<const Item> items, std::optional<LayoutError>& error,
                                         GlyphRunOf glyph_run_of) {
  std::vector<Item> out;
  const std::size_t n = std::min(order.size(), levels.size());
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (order[k] >= items.size()) {
      error = LayoutError{LayoutErrorKind::Layout, "visual order names an item beyond the line"};
      break;
    }
    Item item = items[order[k]];
    if (GlyphRun* run = glyph_run_of(item)) {
      auto rebuilt = glyph_run_at_level(*run, levels[k]);
      if (!rebuilt) {
        error = std::move(rebuilt.error());
        break;
      }
      *run = std::move(*rebuilt);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// The same for a line made of glyph runs only.
std::vector<GlyphRun> emit_visual_glyph_runs(std::span<const std::size_t> order, std::span<const std::uint8_t> levels,
                                             std::span<const GlyphRun> items, std::optional<LayoutError>& error);

// The advance width in points of the first `byte_length` bytes of the head's
// text: the sum of that many characters' advances when the head has one
// advance per character, else the width the measuring shaper gives them
// (the head's whole width when shaping fails).
double prefix_advance(const TextRun& head, std::size_t byte_length, const FontDatabase& db);

}  // namespace kavlo::text
