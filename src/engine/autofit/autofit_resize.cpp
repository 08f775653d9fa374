/*
 * Works out new direct bounds for a shape whose height, or width for vertical text, follows its
 * text. Each context is laid out at the old bounds, the measured extent is turned from painted
 * points into EMU, and the offset is then shifted so that the anchored point lands where it was on
 * the page. The FitFrame overload only gathers contexts for the span overload, which does the
 * work. Nothing is written here: the result is a proposal that every context must reach
 * identically, or a refusal.
 */
#include "engine/autofit/autofit_resize.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "base/limits.h"
#include "engine/autofit/fit_measure.h"
#include "render/error.h"
#include "render/frame_layout.h"
#include "render/item_drawing.h"

namespace kavlo::engine {

namespace {

constexpr double kEmuPerPoint = 12700.0;
using base::kMaxAutofitCoordinate;
using base::kMinAutofitCoordinate;
// A determinant no larger than this counts as zero, so the division that solves for the offset
// move is never made with it.
constexpr double kDeterminantFloor = std::numeric_limits<double>::epsilon();

// The flow factor of a vertical kind (scene codes): -1 for vert, eaVert and
// wordArtVert, which are painted turned to vertical; +1 for the others.
double flow_factor(std::uint8_t vertical_mode) {
  switch (vertical_mode) {
    case 1:  // vert
    case 3:  // eaVert
    case 5:  // wordArtVert
      return -1.0;
    // Kind 0, horizontal text, also lands here; painted_anchor_point does not read q for it.
    default: return 1.0;
  }
}

// Top 0, centre 0.5, bottom 1; none for justified and distributed.
std::optional<double> anchor_factor(std::uint8_t anchor) {
  switch (anchor) {
    case 0: return 0.0;
    case 1: return 0.5;
    case 2: return 1.0;
    default: return std::nullopt;
  }
}

// Goes through the renderer's own item transform, so rotation and flips of a proposed box are
// composed as they are for a painted item.
scene::ItemTransform box_transform(const PaintedBox& box) {
  scene::SceneItem item;
  item.x = box.x;
  item.y = box.y;
  item.width = box.width;
  item.height = box.height;
  item.rotation = box.rotation;
  item.flip_h = box.flip_h;
  item.flip_v = box.flip_v;
  // The parent map goes in as the group transform with unit scales, which
  // the item transform composes exactly as given.
  item.group_transform.x_scale = 1;
  item.group_transform.y_scale = 1;
  item.group_transform.axis_x = {box.parent[0], box.parent[1]};
  item.group_transform.axis_y = {box.parent[2], box.parent[3]};
  item.group_transform.offset = {box.parent[4], box.parent[5]};
  return render::item_transform(item);
}

}  // namespace

PaintedBox painted_box_of(const scene::SceneItem& item) {
  const scene::GroupTransform& g = item.group_transform;
  PaintedBox box;
  box.x = item.x;
  box.y = item.y;
  box.width = item.width;
  box.height = item.height;
  box.rotation = item.rotation;
  box.flip_h = item.flip_h;
  box.flip_v = item.flip_v;
  // The group scales are folded into the axes here, which is why box_transform can set both scales
  // to 1; applying them in both places would scale twice.
  box.parent = {g.axis_x[0] * g.x_scale, g.axis_x[1] * g.x_scale, g.axis_y[0] * g.y_scale,
                g.axis_y[1] * g.y_scale, g.offset[0],           g.offset[1]};
  return box;
}

std::array<double, 2> painted_anchor_point(const PaintedBox& box, double anchor, bool vertical, double q) {
  double u = 0, v = 0;
  if (!vertical) {
    u = 0.5 * box.width;
    v = anchor * box.height;
  } else {
    // With q = -1, anchor 0 gives u = width, the right edge, and anchor 1 gives u = 0, the left
    // edge; q = +1 swaps them, and anchor 0.5 is the middle either way.
    u = ((anchor - 0.5) * q + 0.5) * box.width;
    v = 0.5 * box.height;
  }
  const scene::ItemTransform t = box_transform(box);
  return {t[0] * u + t[2] * v + t[4], t[1] * u + t[3] * v + t[5]};
}

std::expected<std::int64_t, KavloError> anchored_coordinate(const AutofitOwner& owner, double value) {
  // The range is tested before the cast because converting a NaN or an out-of-range double to an
  // integer is undefined.
  if (!std::isfinite(value) || value < kMinAutofitCoordinate || value > kMaxAutofitCoordinate)
    return std::unexpected(autofit_owner_error(owner, "unrepresentable anchored coordinate"));
  return static_cast<std::int64_t>(std::trunc(value));
}

std::expected<AutofitBounds, KavloError> plan_shape_resize(const AutofitOwner& owner, const AutofitBounds& old_bounds,
                                                           std::span<const ResizeContext> contexts,
                                                           text::FontDatabase& fonts) {
  const auto [x, y, cx, cy] = old_bounds;
  auto refuse = [&](std::string_view message) { return std::unexpected(autofit_owner_error(owner, message)); };
  std::optional<AutofitBounds> proposal;
  const AutofitValue resize_value = autofit_resize(x, y, cx, cy);
  text::LayoutWorkspace workspace;
  for (const ResizeContext& context : contexts) {
    // The text at its own sizes: shape autofit never scales it.
    const scene::PreparedTextBody input = apply_autofit_value(*context.body, resize_value);
    auto trial =
        render::layout_text_frame(*context.item, input, fonts, workspace, context.slide_index + 1, context.directions);
    if (!trial) return refuse(render::format_render_error(trial.error()));
    // Only the extent along the flow is recomputed, so a line too wide for the other axis cannot
    // be cured by resizing.
    if (!trial->lines_fit) return refuse("shape text exceeds its fixed usable width");

    const bool vertical = input.vertical_mode != 0;
    const scene::SceneItem& item = *context.item;
    // Vertical text flows across the width, so its painted size, direct extent and insets are
    // taken from the horizontal axis. The negated test below also turns away a NaN size.
    const double painted = vertical ? item.width : item.height;
    const std::int64_t direct = vertical ? cx : cy;
    const double insets = vertical ? input.inset_left + input.inset_right : input.inset_top + input.inset_bottom;
    if (!(painted > 0) || direct <= 0) return refuse("missing direct shape extent");

    // Painted points per direct point. A direct height of 1270000 EMU is 100 points; painted at
    // 50, the scale is 0.5, and text of 30 plus insets of 10 needs 40 / 0.5 = 80 points, or
    // 1016000 EMU.
    const double scale = painted / (static_cast<double>(direct) / kEmuPerPoint);
    const double needed = (trial->extent + insets) / scale * kEmuPerPoint;
    if (!std::isfinite(needed) || needed < 0 || needed > kMaxAutofitCoordinate) return refuse("unrepresentable measured extent");
    const auto extent = static_cast<std::int64_t>(std::trunc(needed));
    // Truncation can bring a positive need below one EMU down to 0, which is refused as well.
    if (extent <= 0) return refuse("nonpositive resized extent");
    const std::int64_t new_cx = vertical ? extent : cx;
    const std::int64_t new_cy = vertical ? cy : extent;

    const std::optional<double> anchor = anchor_factor(input.anchor);
    if (!anchor) return refuse("distributed or justified shape anchor has no single preserved anchor");
    const double q = flow_factor(input.vertical_mode);

    // The painted scale of each axis, from the old extents.
    const double sx = item.width / (static_cast<double>(cx) / kEmuPerPoint);
    // Only the flow extent was checked above. If the other one is zero, its scale becomes infinite
    // or NaN and the finite test below refuses the shape.
    const double sy = item.height / (static_cast<double>(cy) / kEmuPerPoint);
    const PaintedBox before = painted_box_of(item);
    // The new box keeps the old offset, rotation, flips and parent, so the gap between the two
    // anchor points is exactly what the offset has to make up. It uses the truncated extent, the
    // one that will be returned.
    PaintedBox after = before;
    after.width = static_cast<double>(new_cx) / kEmuPerPoint * sx;
    after.height = static_cast<double>(new_cy) / kEmuPerPoint * sy;
    const auto p_old = painted_anchor_point(before, *anchor, vertical, q);
    const auto p_new = painted_anchor_point(after, *anchor, vertical, q);

    // A move (u, v) of the direct offset, in points, moves the painted box
    // by M (u, v).
    const double m00 = sx * before.parent[0], m01 = sy * before.parent[2];
    const double m10 = sx * before.parent[1], m11 = sy * before.parent[3];
    const double det = m00 * m11 - m10 * m01;
    const bool finite = std::isfinite(m00) && std::isfinite(m01) && std::isfinite(m10) && std::isfinite(m11) &&
                        std::isfinite(det) && std::isfinite(p_old[0]) && std::isfinite(p_old[1]) &&
                        std::isfinite(p_new[0]) && std::isfinite(p_new[1]);
    if (!finite || std::abs(det) <= kDeterminantFloor) return refuse("noninvertible painted anchor mapping");
    const double dx = p_old[0] - p_new[0];
    const double dy = p_old[1] - p_new[1];
    // Solves M (u, v) = (dx, dy) by Cramer's rule. For an unrotated shape at unit scale, shrinking
    // from 100 to 80 points with a centre anchor moves the middle from 50 to 40, so v = 10 and y
    // grows by 127000 EMU; with a top anchor y stays.
    const double u = (m11 * dx - m01 * dy) / det;
    const double v = (m00 * dy - m10 * dx) / det;
    auto new_x = anchored_coordinate(owner, static_cast<double>(x) + u * kEmuPerPoint);
    if (!new_x) return std::unexpected(new_x.error());
    auto new_y = anchored_coordinate(owner, static_cast<double>(y) + v * kEmuPerPoint);
    if (!new_y) return std::unexpected(new_y.error());

    const AutofitBounds bounds{*new_x, *new_y, new_cx, new_cy};
    // The owner has a single set of direct bounds for all pages showing it, so the first context
    // sets the proposal and a later one differing by even one EMU refuses the resize.
    if (!proposal) proposal = bounds;
    else if (*proposal != bounds) return refuse("shared contexts require different local bounds");
  }
  // Reached with no proposal only when the span of contexts is empty.
  if (!proposal) return refuse("shared flagged owner has no measured context");
  return *proposal;
}

std::expected<AutofitBounds, KavloError> plan_shape_resize(const FitFrame& frame, text::FontDatabase& fonts) {
  std::vector<ResizeContext> contexts;
  contexts.reserve(frame.contexts.size());
  // The entries point into the frame's own contexts without copying them, so the frame must stay
  // unchanged until the call below returns.
  for (const FitContext& context : frame.contexts)
    contexts.push_back(ResizeContext{&context.item, &context.body, context.slide_index, context.directions});
  return plan_shape_resize(autofit_owner_of(frame), frame.old_bounds, contexts, fonts);
}

}  // namespace kavlo::engine
