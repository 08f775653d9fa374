// Handout pages: the deck's slides as framed, numbered thumbnails laid out
// 1, 2, 3, 4, 6 or 9 to a page of the notes size over the handout master.
// The pieces: the grid of slide cells, one thumbnail with its frame, number
// and writing lines, and the run over the whole deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

#include "engine/output/auxiliary_pages.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"
#include "pml/parts/common_slide_data.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/page_model.h"
#include "text/fonts/font_database.h"
#include "text/fonts/font_directories.h"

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
  double lines_end_x = 0;  // where writing lines end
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

// Appends to `handout` the thumbnail of `slide` in cell `cell`: the embedded
// slide, a 0.75-point black frame around where it landed, its slide number
// in Carlito at 9 points 11 points below the frame, and with three slides a
// page five writing lines beside it. A face or shaping failure is Render
// "handout slide number font: {}" or "handout slide number shaping: {}".
std::expected<void, KavloError> append_handout_thumbnail(scene::PageModel& handout, const scene::PageModel& slide,
                                                         std::uint64_t slide_number, const HandoutGeometry& geometry,
                                                         std::size_t cell, text::FontDatabase& fonts);

// The handout pages of the deck read from `package` (the document written
// back): the slides of layout `layout_index` a page, each page the deck's
// handout master (or a blank one when it has none, with its theme taken
// from the first slide) on the notes size with the slide thumbnails laid
// over it. The diagnostics are the slide run's, then each page's with the
// font notices not listed yet. A deck without slides has no pages and no
// diagnostics. The handout master is found through the one handoutMaster
// relationship of the main part ("{main}: found {n} relationships of type
// {type}, expected exactly one" and the other errors of
// resolve_single_relationship).
std::expected<scene::RenderedDocument, KavloError> render_handout_pages(const Presentation& document,
                                                                        const opc::Package& package,
                                                                        std::size_t layout_index,
                                                                        std::vector<text::CallerFont> caller_fonts);

}  // namespace kavlo::engine
