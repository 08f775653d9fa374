#include "engine/handout_pages.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "text/coverage.h"
#include "text/error.h"
#include "text/shaping.h"

namespace kavlo::engine {

namespace {

constexpr double kMarginX = 36;  // left and right
constexpr double kMarginTop = 54;
constexpr double kGutter = 18;
constexpr double kLabelRoom = 14;
constexpr double kFrameWidth = 0.75;
constexpr double kWritingLineWidth = 0.5;
constexpr double kLabelSize = 9;
constexpr double kLabelDrop = 11;
constexpr scene::ColorRgba kBlack{0, 0, 0, 1};

scene::PageItem line(double x0, double y0, double x1, double y1, double width) {
  return scene::PageItem{scene::Line{std::nullopt, {x0, y0}, {x1, y1}, width, kBlack}};
}

// The smaller ratio; when one is not a number, the other.
double fit_scale(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

}  // namespace

std::optional<std::size_t> handout_layout_index(std::uint64_t slides_per_page) {
  for (std::size_t i = 0; i < kHandoutLayoutCount; ++i)
    if (kHandoutSlidesPerPage[i] == slides_per_page) return i;
  return std::nullopt;
}

HandoutGeometry handout_geometry(double page_width, double page_height, std::size_t layout_index) {
  const double usable_x = std::max(page_width - 2 * kMarginX, 1.0);
  const double usable_y = std::max(page_height - 108, 1.0);
  const double half_x = (usable_x - kGutter) / 2, half_y = (usable_y - kGutter) / 2;
  const double third_x = (usable_x - 2 * kGutter) / 3, third_y = (usable_y - 2 * kGutter) / 3;
  HandoutGeometry g;
  g.slides_per_page = kHandoutSlidesPerPage[std::min(layout_index, kHandoutLayoutCount - 1)];
  g.right_limit = page_width - kMarginX;
  switch (g.slides_per_page) {
    case 1: g.cell_width = usable_x, g.cell_height = usable_y, g.columns = 1, g.box_width = usable_x; break;
    case 2: g.cell_width = usable_x, g.cell_height = half_y, g.columns = 1, g.box_width = usable_x; break;
    case 3:
      g.cell_width = usable_x, g.cell_height = third_y, g.columns = 1, g.box_width = 0.46 * usable_x;
      g.writing_lines = true;
      break;
    case 4: g.cell_width = half_x, g.cell_height = half_y, g.columns = 2, g.box_width = half_x; break;
    case 6: g.cell_width = half_x, g.cell_height = third_y, g.columns = 2, g.box_width = half_x; break;
    default: g.cell_width = third_x, g.cell_height = third_y, g.columns = 3, g.box_width = third_x; break;
  }
  return g;
}

scene::PageRect handout_thumbnail_box(const HandoutGeometry& geometry, std::size_t cell) {
  const std::size_t column = cell % geometry.columns;
  const std::size_t row = cell / geometry.columns;
  const double x = kMarginX + static_cast<double>(column) * (geometry.cell_width + kGutter);
  const double y = kMarginTop + static_cast<double>(row) * (geometry.cell_height + kGutter);
  return {x, y, geometry.box_width, std::max(geometry.cell_height - kLabelRoom, 1.0)};
}

EmbeddedPage embed_page_in_box(const scene::PageModel& page, const scene::PageRect& box) {
  const double scale = fit_scale(box.width / page.width, box.height / page.height);
  const double tx = box.x + (box.width - scale * page.width) / 2;
  const double ty = box.y + (box.height - scale * page.height) / 2;
  scene::TransformGroup group;
  group.children.reserve(page.items.size() + 2);
  group.children.push_back(scene::PageItem{scene::SolidRect{{0, 0, page.width, page.height}, {1, 1, 1, 1}}});
  const scene::GeometryPath area = scene::rectangle_path(0, 0, page.width, page.height);
  if (page.background)
    group.children.push_back(scene::PageItem{scene::Path{area.segments, area.fill_rule, std::nullopt, *page.background}});
  for (const scene::PageItem& item : page.items) group.children.push_back(scene::clone_page_item(item));
  group.clip = area;
  group.transform = {scale, 0, 0, scale, tx, ty};
  group.opacity = 1;
  return {scene::PageItem{std::move(group)}, {tx, ty, scale * page.width, scale * page.height}};
}

std::expected<void, KavloError> append_handout_thumbnail(scene::PageModel& handout, const scene::PageModel& slide,
                                                         std::uint64_t slide_number, const HandoutGeometry& geometry,
                                                         std::size_t cell, text::FontDatabase& fonts) {
  const scene::PageRect box = handout_thumbnail_box(geometry, cell);
  const std::string label = std::to_string(slide_number);
  auto face = text::resolve_font_for_text(fonts, std::string_view("Carlito"), false, false, label);
  if (!face) return std::unexpected(KavloError::Render{"handout slide number font: " + text::format_layout_error(face.error())});
  auto shaped = text::shape_text_run(fonts, *face, label, kLabelSize);
  if (!shaped) {
    return std::unexpected(
        KavloError::Render{"handout slide number shaping: " + text::format_layout_error(shaped.error())});
  }

  EmbeddedPage embedded = embed_page_in_box(slide, box);
  const double x0 = embedded.placed.x, y0 = embedded.placed.y;
  const double x1 = x0 + embedded.placed.width, y1 = y0 + embedded.placed.height;
  handout.items.push_back(std::move(embedded.group));
  handout.items.push_back(line(x0, y0, x1, y0, kFrameWidth));
  handout.items.push_back(line(x1, y0, x1, y1, kFrameWidth));
  handout.items.push_back(line(x1, y1, x0, y1, kFrameWidth));
  handout.items.push_back(line(x0, y1, x0, y0, kFrameWidth));

  scene::PositionedGlyphs number;
  number.glyph_ids = std::move(shaped->glyph_ids);
  number.x_advances = std::move(shaped->advances);
  number.text = label;
  number.origin = {x0, y1 + kLabelDrop};
  number.font_size = kLabelSize;
  number.color = kBlack;
  number.font_id = *face;
  handout.items.push_back(scene::PageItem{std::move(number)});

  if (geometry.writing_lines) {
    const double start = box.x + box.width + kGutter;
    if (start < geometry.right_limit) {
      for (int m = 1; m <= 5; ++m) {
        const double y = box.y + m * box.height / 6;
        handout.items.push_back(line(start, y, geometry.right_limit, y, kWritingLineWidth));
      }
    }
  }
  return {};
}

}  // namespace kavlo::engine
