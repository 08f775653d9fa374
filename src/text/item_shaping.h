// Shaping of one item of itemised text: one face at one size, with the
// item's script, direction and language set explicitly and, on request,
// the small-capitals feature. Unlike the measuring shaper it returns
// positions and clusters as well as advances, and it keeps the shaper's
// output of the texts it shaped (which does not depend on the size) for as
// long as it lives, so that a text shaped again is not shaped anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/text_run.h"

namespace kavlo::text {

// Glyphs in shaper output order (visual order for right-to-left text),
// positions in points, and the glyph clusters in glyph order with character
// ranges counted in characters from the start of the shaped text.
struct ShapedItem {
  GlyphIdList glyph_ids;
  GlyphLengthList x_advances;
  GlyphLengthList y_advances;
  GlyphLengthList x_offsets;
  GlyphLengthList y_offsets;
  ClusterList clusters;
  bool operator==(const ShapedItem&) const = default;
};

// What one item is shaped with besides its text.
struct ItemShaping {
  FontId font = 0;
  double size = 0;
  std::optional<std::string_view> language;
  ScriptClass script = ScriptClass::Common;
  std::uint8_t direction = kDirectionLeftToRight;
  bool small_caps = false;
};

// The shaper's output for one text, from which the items of byte ranges of
// that text are taken. Shaping a text that holds several items at once and
// taking each item's glyphs from it gives each item exactly what shaping it
// alone gives wherever the shaper reports the item's edges safe to break:
// the glyphs of a cluster starting at such an edge do not depend on the text
// across it. Holds the shaper's buffer, which the next shaping reuses, and
// the output it kept (bounded in texts and glyphs).
class ShapedText {
 public:
  ShapedText();
  ~ShapedText();
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;

  // Shapes `text` (which must outlive the use of the result) with the face
  // of `shaping.font` among `face_records`. `direction` 2 is right to left,
  // anything else left to right. A non-empty language is passed on
  // lower-cased with "_" turned into "-". With `small_caps` the feature
  // smcp is switched on over the whole text.
  std::expected<void, LayoutError> shape(const std::vector<FaceRecord>& face_records, std::string_view text,
                                         const ItemShaping& shaping);

  // Whether the glyphs of bytes [0, at) and [at, end) of the text are those
  // that shaping the two parts apart gives: a cluster starts at `at` and the
  // shaper marks its glyphs safe to break. The text's start and end always
  // are.
  bool can_cut_at(std::size_t at) const;

  // The item of bytes [start, end) of the text: the glyphs whose clusters lie
  // in it, clusters counted in characters from `start`. Both ends must be
  // places where the text can be cut.
  ShapedItem item(std::size_t start, std::size_t end) const;

  // The same item written straight into the glyph lists of `run` (its
  // head's glyph ids, advances (the x advances) and width, its four
  // position lists and its clusters, each replaced), so that a glyph run is
  // filled without an intermediate copy. Returns the number of characters
  // of the item's text.
  std::size_t item_into(std::size_t start, std::size_t end, GlyphRun& run) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Shapes `text` alone as one item: ShapedText::shape and the item of the
// whole text.
std::expected<ShapedItem, LayoutError> shape_text_item(const std::vector<FaceRecord>& face_records, FontId font_id,
                                                       std::string_view text, double size,
                                                       std::optional<std::string_view> language, ScriptClass script,
                                                       std::uint8_t direction, bool small_caps);

}  // namespace kavlo::text
