// The text body of a scene item placed inside the item and laid out: the
// text box (the geometry's text rectangle or the item box, minus the body
// insets), turned for vertical text, and the body's autofit applied (a given
// scale and spacing reduction, or shrinking in steps until the text fits).
// Shapes and table cells draw through it; frame measurement reuses it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/error.h"
#include "render/paragraph_items.h"
#include "render/text_layout.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/error.h"
#include "text/fonts/font_database.h"
#include "text/layout_workspace.h"

namespace kavlo::render {

// The item's paragraph direction lists (one list per text body the item
// draws, one byte per paragraph: 0 unspecified, 1 left to right, 2 right to
// left); text drawing reads the first list.
using ParagraphDirectionLists = std::vector<std::vector<std::uint8_t>>;

struct TextItemDrawing {
  bool rotated = false;
  scene::ItemTransform rotation{1, 0, 0, 1, 0, 0};  // meaningful when rotated
  scene::PageRect box;                              // the box that was laid out
  TextLayoutResult layout;
};

// Appends the drawn text's page items to `out`: as they are, or, for turned
// text, as one transform group with the rotation (no shadows, no clip,
// opacity 1).
void append_text_items(std::vector<scene::PageItem>& out, TextItemDrawing&& drawing);

// Lays the body out inside `item`. `width_factor` is 1 when drawing and
// another value when a caller measures at a changed width. Layout errors
// come back as TextLayoutFailed "text layout failed: {}". `workspace` is
// the layout call's (a render call's, a fit measurement's).
std::expected<TextItemDrawing, RenderError> draw_text_body_item(const scene::SceneItem& item,
                                                               const scene::PreparedTextBody& body,
                                                               text::FontDatabase& fonts,
                                                               text::LayoutWorkspace& workspace,
                                                               std::uint64_t slide_number,
                                                               const ParagraphDirectionLists* directions,
                                                               double width_factor);

// A font scale and line-spacing reduction laid out in place of the body's
// own autofit: a fit trial lays a stored body out at its pair without a
// changed copy of the body.
struct FixedAutofit {
  double font_scale = 1;
  std::optional<double> line_spacing_reduction;
};

// How a measurement lays a body out without changing it: with a fixed
// scale in place of the body's autofit, and from the top of the box
// whatever the body's anchor.
// With `until_missed` (and a fixed scale from the top), a measurement asks
// only whether the text fits when it does not: lines after the first that
// shows it does not (a line wider than the box, or a baseline of drawn
// glyphs below it) are broken but not drawn.
// With `measured`, the lines are measured instead of drawn
// (LineDetail::Measured): the layout then has no page items.
struct BodyLayoutOverrides {
  std::optional<FixedAutofit> autofit;
  bool from_top = false;
  bool until_missed = false;
  bool measured = false;
};

// The paragraphs of one body made ready for line layout (fonts resolved,
// text shaped at the body's own sizes, bullets and numbers built) with the
// diagnostics of preparing them. Nothing here depends on the scale the body
// is laid out at, so a measurement that lays one body out at several scales
// prepares it once.
struct PreparedBodyText {
  std::vector<PreparedParagraph> paragraphs;
  std::vector<std::string> diagnostics;
};

// Prepares every paragraph of the body once, in order (numbering runs on
// through the body and starts afresh for each body). `directions` holds one
// byte per paragraph (missing ones read 0). `workspace` is the layout call's.
std::expected<PreparedBodyText, text::LayoutError> prepare_text_body(text::FontDatabase& fonts,
                                                                     text::LayoutWorkspace& workspace,
                                                                     const scene::PreparedTextBody& body,
                                                                     std::uint64_t slide_number,
                                                                     std::span<const std::uint8_t> directions);

// Lays the prepared text of `body` out in `box` by the body's autofit (or
// the overrides' fixed scale); the diagnostics of preparation come back in
// the result.
std::expected<TextLayoutResult, text::LayoutError> layout_prepared_body(text::FontDatabase& fonts,
                                                                        text::LayoutWorkspace& workspace,
                                                                        const scene::PageRect& box,
                                                                        const scene::PreparedTextBody& body,
                                                                        const PreparedBodyText& prepared,
                                                                        const BodyLayoutOverrides& overrides = {});

// Lays the body out in `box`: prepare_text_body, then layout_prepared_body.
std::expected<TextLayoutResult, text::LayoutError> layout_text_body(text::FontDatabase& fonts,
                                                                    text::LayoutWorkspace& workspace,
                                                                    const scene::PageRect& box,
                                                                    const scene::PreparedTextBody& body,
                                                                    std::uint64_t slide_number,
                                                                    std::span<const std::uint8_t> directions,
                                                                    const BodyLayoutOverrides& overrides = {});

// One layout of the prepared text at a font scale and an optional
// line-spacing reduction.
using TextLayoutAttempt =
    std::function<std::expected<TextLayoutResult, text::LayoutError>(double scale, std::optional<double> reduction)>;

// Whether the body's lines can only grow with the scale it is laid out at,
// from 1 down to a quarter, and shrink with a line-spacing reduction: every
// run and field is at least 8 pt (a line whose largest size is below 1 pt is
// as high as an empty one, and a quarter of a small-caps fallback of an 8 pt
// run keeps above that), and no paragraph has spacing before or after that
// is a negative share of its size. Its lines then break no wider and its
// height comes no larger at a smaller scale or a larger reduction, so the
// scales at which it fits run from some largest one down.
bool text_grows_with_scale(const scene::PreparedTextBody& body);

// Whether a layout of the body fits its box.
using TextFitCheck = std::function<std::expected<bool, text::LayoutError>(const TextLayoutResult& layout)>;

// The body's autofit over `attempt`: a single layout unless the body shrinks
// text on overflow without a given scale or reduction; then scale 1, 0.975,
// 0.95 ... 0.25 until a layout fits (the 0.25 layout when none does): by
// `fits` when given, else when its lines fit their widths and its height
// the box. With `probe` (the same layout giving what `fits` reads, or
// without `fits` only its width fit and height, or any height past the
// box's once it is past it), the steps after the first are decided by the
// probe, and only the step taken is laid out by `attempt`; for a text that
// grows with the scale, the probes halve the steps instead of taking them
// one by one.
std::expected<TextLayoutResult, text::LayoutError> apply_text_autofit(const scene::PreparedTextBody& body,
                                                                      double box_height,
                                                                      const TextLayoutAttempt& attempt,
                                                                      const TextLayoutAttempt* probe = nullptr,
                                                                      const TextFitCheck* fits = nullptr);

// Whether the item's placement mirrors it (one of its flips, or of its
// groups' maps, without the other): its text is then laid out mirrored
// across the box width and turned back, so that it reads upright.
bool mirrors_text(const scene::SceneItem& item);

// The layout box of the body inside the item before turning: the text
// rectangle of the geometry (mirrored across the box width when the text is
// turned back, so that on the page it lies in the flipped geometry's text
// rectangle), or the item box, less the insets.
scene::PageRect inner_text_box(const scene::SceneItem& item, const scene::PreparedTextBody& body);

}  // namespace kavlo::render
