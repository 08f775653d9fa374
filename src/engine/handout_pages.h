// The pieces handout pages are composed of: the grid of slide cells on a
// page of the notes size, a rendered slide page drawn scaled into a box of
// another page, and one framed, numbered thumbnail with its writing lines.
// Notes pages use the same embedding for their slide picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "engine/error.h"
#include "scene/page_model.h"
#include "text/font_database.h"

namespace kavlo::engine {

// Slides per handout page, in layout order: 1, 2, 3, 4, 6, 9.
inline constexpr std::size_t kHandoutLayoutCount = 6;
inline constexpr std::uint8_t kHandoutSlidesPerPage[kHandoutLayoutCount] = {1, 2, 3, 4, 6, 9};

// The layout index of `slides_per_page`, or none for a count not offered.
std::optional<std::size_t> handout_layout_index(std::uint64_t slides_per_page);

// The cells of a handout page, in points.
struct HandoutGeometry {
  std::size_t slides_per_page = 1;
  std::size_t columns = 1;
  double cell_width = 0;
  double cell_height = 0;
  double box_width = 0;
  double right_limit = 0;  // where writing lines end
  bool writing_lines = false;  // three slides a page
};

// The geometry of layout `layout_index` (below kHandoutLayoutCount) on a
// page of `page_width` by `page_height` points: a usable area of the page
// less 72 points across and 108 down (at least 1 each way), cut into halves
// or thirds with 18-point gutters.
HandoutGeometry handout_geometry(double page_width, double page_height, std::size_t layout_index);

// The thumbnail box of cell `cell` (across, then down): 14 points shorter
// than the cell (at least 1 high) to leave room for the slide number.
scene::PageRect handout_thumbnail_box(const HandoutGeometry& geometry, std::size_t cell);

// A rendered page drawn into a box: a group that paints the page on white
// (its background paint next, then its items), clipped to the page and
// scaled uniformly to fit the box, centred in it; and where it lands.
struct EmbeddedPage {
  scene::PageItem group;
  scene::PageRect placed;
};
EmbeddedPage embed_page_in_box(const scene::PageModel& page, const scene::PageRect& box);

// Appends to `handout` the thumbnail of `slide` in cell `cell`: the embedded
// slide, a 0.75-point black frame around where it landed, its slide number
// in Carlito at 9 points 11 points below the frame, and with three slides a
// page five writing lines beside it. A face or shaping failure is Render
// "handout slide number font: {}" or "handout slide number shaping: {}".
std::expected<void, KavloError> append_handout_thumbnail(scene::PageModel& handout, const scene::PageModel& slide,
                                                         std::uint64_t slide_number, const HandoutGeometry& geometry,
                                                         std::size_t cell, text::FontDatabase& fonts);

}  // namespace kavlo::engine
