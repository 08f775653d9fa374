#include "render/text_item.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "base/propagate.h"
#include "render/bullets.h"
#include "render/frame_layout.h"
#include "render/line_layout.h"
#include "render/paragraph_preparation.h"
#include "render/run_fonts.h"

namespace kavlo::render {

namespace {

constexpr double kFitTolerance = 0.01;
constexpr double kShrinkStep = 0.025;
constexpr int kShrinkSteps = 30;

constexpr double kSmallestGrowingSize = 8.0;

bool shrinks_text(const scene::PreparedTextBody& body) {
  return body.autofit_mode == scene::AutofitMode::NormalWithScale ||
         body.autofit_mode == scene::AutofitMode::NormalWithoutScale;
}

bool negative_share(const scene::SpacingValue& spacing) {
  return spacing.kind == scene::SpacingValue::Kind::Percentage && !(spacing.value >= 0);
}

double shrink_scale(int step) { return 1.0 - kShrinkStep * step; }

// The first shrinking step after the first whose probe accepts the layout,
// `kShrinkSteps` when none before the last does, for a text that grows with
// the scale: once a step fits, every later one does, so the steps are
// halved. The step-by-step walk probes only steps before the one found, at
// larger scales than a probe here that did not fail. Nothing when a probe
// or its check failed: the walk then meets what it meets.
template <class Accepted>
std::optional<int> first_accepted_step(const TextLayoutAttempt& probe, Accepted accepted) {
  int low = 1, high = kShrinkSteps;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    auto probed = probe(shrink_scale(middle), std::nullopt);
    if (!probed) return std::nullopt;
    const std::expected<bool, text::LayoutError> taken = accepted(*probed);
    if (!taken) return std::nullopt;
    if (*taken)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// How far the body's anchor moved the first line of a layout down from
// where a layout from the top puts it (negative: up), as line layout
// anchors the lines in the room the box leaves below them.
double anchor_shift(const TextLayoutResult& layout, const scene::PreparedTextBody& body, const scene::PageRect& box,
                    const BodyLayoutOverrides& overrides) {
  if (overrides.from_top) return 0;
  const double room = box.height - layout.total_height;
  const double lines = static_cast<double>(layout.lines.size());
  switch (body.anchor) {
    case 1: return room * 0.5;
    case 2: return room;
    case 3: return room > 0 && lines < 2 ? room * 0.5 : 0.0;
    case 4: return room > 0 ? (lines >= 2 ? 0.5 * room / lines : room * 0.5) : 0.0;
    default: return 0;
  }
}

}  // namespace

bool text_grows_with_scale(const scene::PreparedTextBody& body) {
  for (const scene::PreparedParagraph& paragraph : body.paragraphs) {
    if (negative_share(paragraph.space_before) || negative_share(paragraph.space_after)) return false;
    for (const scene::PreparedTextItem& item : paragraph.items) {
      const scene::RunStyle* style = nullptr;
      if (const auto* run = std::get_if<scene::PreparedRun>(&item)) style = &run->style;
      if (const auto* field = std::get_if<scene::PreparedField>(&item)) style = &field->style;
      if (style && !(style->size.value_or(kDefaultRunSize) >= kSmallestGrowingSize)) return false;
    }
  }
  return true;
}

bool mirrors_text(const scene::SceneItem& item) {
  const auto& g = item.group_transform;
  const double groups = (g.axis_x[0] * g.axis_y[1] - g.axis_x[1] * g.axis_y[0]) * g.x_scale * g.y_scale;
  return item.flip_h != item.flip_v ? groups > 0 : groups < 0;
}

scene::PageRect inner_text_box(const scene::SceneItem& item, const scene::PreparedTextBody& body) {
  scene::PageRect box{0, 0, item.width, item.height};
  if (item.geometry.kind == scene::SceneGeometry::Kind::PathWithTextBox) {
    const scene::SceneTextBox& t = item.geometry.text_box;
    box = scene::PageRect{t.x, t.y, t.width, t.height};
    // Text that is turned back to read upright is laid out across the box
    // from the other side: the rectangle is mirrored too, so that on the
    // page it stays where the flipped geometry puts it.
    if (mirrors_text(item)) box.x = item.width - t.x - t.width;
  }
  return scene::PageRect{box.x + body.inset_left, box.y + body.inset_top,
                         std::max(box.width - body.inset_left - body.inset_right, 0.0),
                         std::max(box.height - body.inset_top - body.inset_bottom, 0.0)};
}

std::expected<TextLayoutResult, text::LayoutError> apply_text_autofit(const scene::PreparedTextBody& body,
                                                                      double box_height,
                                                                      const TextLayoutAttempt& attempt,
                                                                      const TextLayoutAttempt* probe,
                                                                      const TextFitCheck* fits) {
  if (!shrinks_text(body)) return attempt(1.0, std::nullopt);
  if (body.autofit_mode == scene::AutofitMode::NormalWithScale)
    return attempt(body.font_scale, body.line_spacing_reduction);
  if (body.line_spacing_reduction) return attempt(1.0, body.line_spacing_reduction);
  const auto accepted = [&](const TextLayoutResult& r) -> std::expected<bool, text::LayoutError> {
    if (fits) return (*fits)(r);
    return r.fits && r.total_height <= box_height + kFitTolerance;
  };
  KAVLO_TRY_ASSIGN(TextLayoutResult result, attempt(1.0, std::nullopt));
  KAVLO_TRY_ASSIGN(const bool whole, accepted(result));
  if (whole) return result;
  if (probe && text_grows_with_scale(body))
    if (const std::optional<int> step = first_accepted_step(*probe, accepted)) return attempt(shrink_scale(*step), std::nullopt);
  for (int k = 1; k <= kShrinkSteps; ++k) {
    const double scale = shrink_scale(k);
    if (probe && k < kShrinkSteps) {
      KAVLO_TRY_ASSIGN(const TextLayoutResult probed, (*probe)(scale, std::nullopt));
      KAVLO_TRY_ASSIGN(const bool taken, accepted(probed));
      if (taken) return attempt(scale, std::nullopt);
      continue;
    }
    KAVLO_TRY_ASSIGN(result, attempt(scale, std::nullopt));
    KAVLO_TRY_ASSIGN(const bool taken, accepted(result));
    if (taken) return result;
  }
  return result;
}

std::expected<PreparedBodyText, text::LayoutError> prepare_text_body(text::FontDatabase& fonts,
                                                                     text::LayoutWorkspace& workspace,
                                                                     const scene::PreparedTextBody& body,
                                                                     std::uint64_t slide_number,
                                                                     std::span<const std::uint8_t> directions) {
  NumberingState numbering;
  RunFontCache cache;
  PreparedBodyText out;
  ParagraphPreparationContext context{directions, numbering, fonts, cache, slide_number, out.diagnostics, workspace};
  out.paragraphs.reserve(body.paragraphs.size());
  for (std::size_t i = 0; i < body.paragraphs.size(); ++i) {
    KAVLO_TRY_ASSIGN(PreparedParagraph paragraph, prepare_paragraph_runs(context, i, body.paragraphs[i]));
    out.paragraphs.push_back(std::move(paragraph));
  }
  return out;
}

std::expected<TextLayoutResult, text::LayoutError> layout_prepared_body(text::FontDatabase& fonts,
                                                                        text::LayoutWorkspace& workspace,
                                                                        const scene::PageRect& box,
                                                                        const scene::PreparedTextBody& body,
                                                                        const PreparedBodyText& prepared,
                                                                        const BodyLayoutOverrides& overrides) {
  const auto lay_out = [&](double scale, std::optional<double> reduction, LineDetail detail, double stop_above) {
    return layout_paragraph_lines(fonts, box, body, prepared.paragraphs, scale, reduction, workspace,
                                  overrides.from_top, detail, stop_above);
  };
  const LineDetail laid = overrides.measured ? LineDetail::Measured : LineDetail::Drawn;
  const TextLayoutAttempt attempt = [&](double scale, std::optional<double> reduction) {
    return lay_out(scale, reduction, laid, std::numeric_limits<double>::infinity());
  };
  // Shrinking steps are decided without drawing the lines they break, by
  // the measure a fit report takes: how far the glyphs reach below the top
  // of the box, and whether every line fits its width.
  const TextLayoutAttempt probe = [&](double scale, std::optional<double> reduction) {
    return lay_out(scale, reduction, LineDetail::Measured, std::numeric_limits<double>::infinity());
  };
  const TextFitCheck fits = [&](const TextLayoutResult& layout) -> std::expected<bool, text::LayoutError> {
    KAVLO_TRY_ASSIGN(const auto extent,
                     measure_text_extent(layout, fonts, body, box.y + anchor_shift(layout, body, box, overrides),
                                         box.height));
    return extent.second;
  };
  const auto fixed = [&](const FixedAutofit& autofit) {
    const double stop_drawing = overrides.until_missed && overrides.from_top ? box.height + kFitTolerance
                                                                             : std::numeric_limits<double>::infinity();
    return lay_out(autofit.font_scale, autofit.line_spacing_reduction, laid, stop_drawing);
  };
  std::expected<TextLayoutResult, text::LayoutError> laid_out =
      overrides.autofit ? fixed(*overrides.autofit) : apply_text_autofit(body, box.height, attempt, &probe, &fits);
  KAVLO_TRY_ASSIGN(TextLayoutResult result, std::move(laid_out));
  result.diagnostics = prepared.diagnostics;
  return result;
}

std::expected<TextLayoutResult, text::LayoutError> layout_text_body(text::FontDatabase& fonts,
                                                                    text::LayoutWorkspace& workspace,
                                                                    const scene::PageRect& box,
                                                                    const scene::PreparedTextBody& body,
                                                                    std::uint64_t slide_number,
                                                                    std::span<const std::uint8_t> directions,
                                                                    const BodyLayoutOverrides& overrides) {
  KAVLO_TRY_ASSIGN(const PreparedBodyText prepared, prepare_text_body(fonts, workspace, body, slide_number, directions));
  return layout_prepared_body(fonts, workspace, box, body, prepared, overrides);
}

void append_text_items(std::vector<scene::PageItem>& out, TextItemDrawing&& drawing) {
  if (drawing.rotated) {
    scene::TransformGroup turned;
    turned.children = std::move(drawing.layout.items);
    turned.transform = drawing.rotation;
    out.push_back(scene::PageItem{std::move(turned)});
    return;
  }
  // A page keeps its item lists for the whole call. The layout's list is
  // taken over whole, with the few items already in `out` moved in front of
  // its own, when it wastes at most a quarter of its room and has room for
  // them (line layout sizes it for the items it expects): that spares a
  // second copy of a long text's items. Otherwise the items are moved into
  // a list sized once.
  std::vector<scene::PageItem>& items = drawing.layout.items;
  const std::size_t total = out.size() + items.size();
  if (total <= items.capacity() && items.capacity() - total <= total / 4 && out.size() <= items.size()) {
    items.insert(items.begin(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    out = std::move(items);
    return;
  }
  out.reserve(out.size() + drawing.layout.items.size());
  for (auto& item : drawing.layout.items) out.push_back(std::move(item));
}

std::expected<TextItemDrawing, RenderError> draw_text_body_item(const scene::SceneItem& item,
                                                               const scene::PreparedTextBody& body,
                                                               text::FontDatabase& fonts,
                                                               text::LayoutWorkspace& workspace,
                                                               std::uint64_t slide_number,
                                                               const ParagraphDirectionLists* directions,
                                                               double width_factor) {
  const scene::PageRect inner = inner_text_box(item, body);
  TextItemDrawing drawing;
  const std::uint8_t vertical = body.vertical_mode;
  if (vertical == 0) {
    drawing.box = scene::PageRect{inner.x, inner.y, inner.width * width_factor, inner.height};
  } else {
    const double theta = vertical % 2 == 1 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    const double cx = inner.x + inner.width / 2;
    const double cy = inner.y + inner.height / 2;
    drawing.box =
        scene::PageRect{cx - inner.height / 2, cy - inner.width / 2, inner.height * width_factor, inner.width};
    // Exact quarter turns: cos is 0 and sin is +1 or -1.
    const double c = 0.0;
    const double s = theta > 0 ? 1.0 : -1.0;
    drawing.rotated = true;
    drawing.rotation = scene::ItemTransform{c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c};
  }
  std::span<const std::uint8_t> flags;
  if (directions && !directions->empty()) flags = directions->front();
  // A box stored 0 high stands for one that grows to its text: the text
  // starts at its top, at its own size.
  BodyLayoutOverrides overrides;
  if (!(item.height > 0)) {
    overrides.from_top = true;
    overrides.autofit = body.autofit_mode == scene::AutofitMode::NormalWithScale
                            ? FixedAutofit{body.font_scale, body.line_spacing_reduction}
                            : FixedAutofit{1.0, std::nullopt};
  }
  auto laid_out = layout_text_body(fonts, workspace, drawing.box, body, slide_number, flags, overrides);
  if (!laid_out) return std::unexpected(TextLayoutFailed{text::format_layout_error(laid_out.error())});
  drawing.layout = std::move(*laid_out);
  return drawing;
}

}  // namespace kavlo::render
