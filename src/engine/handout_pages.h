// The pieces handout pages are composed of: the grid of slide cells on a
// page of the notes size, a rendered slide page drawn scaled into a box of
// another page, and one framed, numbered thumbnail with its writing lines.
// Notes pages use the same embedding for their slide picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "engine/presentation_fwd.h"
#include "opc/package.h"
#include "pml/parts/common_slide_data.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/page_model.h"
#include "text/font_database.h"
#include "text/font_directories.h"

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

// The one relationship of `type` of `source`, to a part of `content_type`.
// Render errors: "{source}: found {n} relationships of type {type}, expected
// exactly one"; "{source}: relationship {id} targets {target} with content
// type {None | Some("...")}, expected {content_type}". An external target
// is ExternalRelationship, a target not in the package MissingPart.
std::expected<std::string, KavloError> resolve_single_relationship(const opc::Package& package,
                                                                   std::string_view source, std::string_view type,
                                                                   std::string_view content_type);

// The placeholders of a handout page's master shapes, filtered in place
// (groups are entered and stay): body placeholders go; date, slide-number,
// footer and header placeholders go when the master's p:hf sets their flag
// to false; a slide-number shape stays as a shape of its own type showing
// the page number. Everything else stays.
void filter_handout_placeholders(pml::GroupShape& tree, const std::optional<pml::HeaderFooterFlags>& flags,
                                 std::uint64_t page_number);

// The handout pages of the deck read from `package` (the document written
// back): `slides_per_page` slides a page (one of kHandoutSlidesPerPage),
// each page the deck's handout master (or a blank one when it has none) on
// the notes size with the slide thumbnails laid over it. The diagnostics
// are the slide run's, then each page's.
std::expected<scene::RenderedDocument, KavloError> render_handout_pages(const Presentation& document,
                                                                        const opc::Package& package,
                                                                        std::size_t layout_index,
                                                                        std::vector<text::CallerFont> caller_fonts);

}  // namespace kavlo::engine
