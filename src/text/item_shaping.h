// Shaping of one item of itemised text: one face at one size, with the
// item's script, direction and language set explicitly and, on request,
// the small-capitals feature. Unlike the measuring shaper it keeps nothing
// between calls and returns positions and clusters as well as advances.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/font_database.h"
#include "text/text_run.h"

namespace kavlo::text {

// Glyphs in shaper output order (visual order for right-to-left text),
// positions in points, and the glyph clusters in glyph order with character
// ranges counted in characters from the start of the shaped text.
struct ShapedItem {
  std::vector<std::uint16_t> glyph_ids;
  std::vector<double> x_advances;
  std::vector<double> y_advances;
  std::vector<double> x_offsets;
  std::vector<double> y_offsets;
  std::vector<GlyphCluster> clusters;
  bool operator==(const ShapedItem&) const = default;
};

// Shapes `text` with the face of `font_id` among `face_records` at `size`
// points. `direction` 2 is right to left, anything else left to right. A
// non-empty `language` is passed on lower-cased with "_" turned into "-".
// With `small_caps` the feature smcp is switched on over the whole text.
std::expected<ShapedItem, LayoutError> shape_text_item(const std::vector<FaceRecord>& face_records, FontId font_id,
                                                       std::string_view text, double size,
                                                       std::optional<std::string_view> language, ScriptClass script,
                                                       std::uint8_t direction, bool small_caps);

}  // namespace kavlo::text
