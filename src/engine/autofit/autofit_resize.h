// Shape autofit: the offset and extent that make a shape's text fit exactly
// along its flow direction while the point its text is anchored at stays
// where it is painted.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "engine/autofit/autofit_write.h"
#include "engine/document/error.h"
#include "engine/autofit/fit_frames.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"

namespace kavlo::engine {

// (x, y, cx, cy) in EMU.
using AutofitBounds = std::array<std::int64_t, 4>;

// One page on which the owner is shown: its frame as the page paints it
// (position and size in its parent's space, rotation, flips and the parent's
// map to the page), the prepared text that lays out in it, and what the
// layout takes besides (slide index, paragraph directions).
struct ResizeContext {
  const scene::SceneItem* item = nullptr;
  const scene::PreparedTextBody* body = nullptr;
  std::uint64_t slide_index = 0;
  std::span<const std::uint8_t> directions;
};

// The painted box of a resize: position, size, rotation (degrees), flips
// and the parent's affine map (a, b, c, d, e, f) to the page.
struct PaintedBox {
  double x = 0, y = 0, width = 0, height = 0;
  double rotation = 0;
  bool flip_h = false, flip_v = false;
  scene::ItemTransform parent{1, 0, 0, 1, 0, 0};
};

PaintedBox painted_box_of(const scene::SceneItem& item);

// The page position of the anchored point of `box`: for horizontal text
// the top, middle or bottom (`anchor` 0, 0.5, 1) of the vertical centre
// line; for vertical text the matching edge of the horizontal centre line,
// mirrored by the flow factor `q` (-1 for the kinds painted turned to
// vertical, +1 for those turned to vertical-270).
std::array<double, 2> painted_anchor_point(const PaintedBox& box, double anchor, bool vertical, double q);

// `value` truncated towards zero; "unrepresentable anchored coordinate"
// outside the EMU coordinate range or when not finite.
std::expected<std::int64_t, KavloError> anchored_coordinate(const AutofitOwner& owner, double value);

// The new bounds of a shape-autofit owner whose direct bounds are
// `old_bounds`, from every context (which must all agree). The refusals are
// the owner's, see the implementation for the list.
std::expected<AutofitBounds, KavloError> plan_shape_resize(const AutofitOwner& owner, const AutofitBounds& old_bounds,
                                                           std::span<const ResizeContext> contexts,
                                                           text::FontDatabase& fonts);
// The same for a fit frame: its direct bounds and every context.
std::expected<AutofitBounds, KavloError> plan_shape_resize(const FitFrame& frame, text::FontDatabase& fonts);

}  // namespace kavlo::engine
