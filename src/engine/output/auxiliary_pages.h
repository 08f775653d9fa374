// Pages that are not slides but are drawn like them: notes pages and handout
// pages. Their master (a notes master or a handout master, already filtered
// for the page) stands in for a slide with an empty layout and master above
// it, so the scene builder and the renderer draw every shape of it as the
// page's own; a notes page then gets the picture of its slide in its
// slide-image placeholder. The pieces both kinds of page share live here
// too: embedding a rendered page into a box, the placeholder filter of a
// page, the single-relationship lookup and the merging of font notices.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dml/color_map.h"
#include "dml/table/style_model.h"
#include "dml/text/model.h"
#include "dml/theme/theme.h"
#include "engine/document/error.h"
#include "opc/package.h"
#include "pml/parts/common_slide_data.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/slide_part.h"
#include "pml/shape_tree/shape_tree.h"
#include "scene/page_model.h"
#include "text/fonts/font_database.h"

namespace kavlo::engine {

// One notes or handout page to draw.
struct AuxiliaryPageInput {
  // The run's working copy of the package, in which `part_name`'s
  // relationships resolve the page's pictures, links and charts.
  const opc::Package* package = nullptr;
  std::string_view part_name;
  // The page master's shape tree, already filtered for the page, and the
  // page background.
  const pml::CommonSlideData* page = nullptr;
  dml::ColorMap color_map = dml::ColorMap::default_map();
  // Stands where a slide has the presentation's default text style.
  const dml::text::ListStyle* text_style = nullptr;
  const dml::table::TableStyleList* table_styles = nullptr;
  const dml::theme::Theme* theme = nullptr;
  double page_width = 0;  // points
  double page_height = 0;
  // The first slide's layout and master: they sit above the page emptied
  // of shapes, backgrounds and text styles.
  const pml::SlidePart* first_layout = nullptr;
  const pml::SlidePart* first_master = nullptr;
  text::FontDatabase* fonts = nullptr;
  std::uint64_t page_number = 1;
  // The picture of the slide for a notes page; null for a handout page.
  const scene::PageModel* slide_page = nullptr;
};

struct AuxiliaryPage {
  scene::PageModel page;
  std::vector<std::string> diagnostics;   // the page's own
  std::vector<std::string> font_notices;  // the font database's, to merge without repeats
};

// Draws one page. Render errors: "notes surface has multiple bounded
// slide-image placeholders"; "notes surface and slide-image placeholder do
// not correspond" (a notes page needs exactly one slide-image placeholder
// with an area, a handout page none); "{part}: {scene error}"; "notes
// slide-image placeholder was dropped during resolution"; the renderer's
// text; "export surface produced no page".
std::expected<AuxiliaryPage, KavloError> render_auxiliary_page(const AuxiliaryPageInput& input);

// A rendered page drawn into a box: a group that paints the page on white
// (its background paint next, then its items), clipped to the page and
// scaled uniformly to fit the box, centred in it; and where it lands.
struct EmbeddedPage {
  scene::PageItem group;
  scene::PageRect placed;
};
EmbeddedPage embed_page_in_box(const scene::PageModel& page, const scene::PageRect& box);

// The placeholders of a notes or handout page, filtered in place (groups
// are entered and stay; shapes that are not placeholders stay):
// - body: gone without a notes slide; with one, a shape without text or
//   with white space only goes;
// - dt, sldNum, ftr, hdr: gone when the master's p:hf sets their flag to
//   false;
// - a slide-number shape that stays shows the page number: its placeholder
//   type becomes "exportPageNumber"; with a notes slide its slide-number
//   fields keep their place but show the page number as stored text,
//   without one its whole text becomes the page number.
void filter_page_placeholders(std::vector<pml::ShapeTreeChild>& shapes,
                              const std::optional<pml::HeaderFooterFlags>& flags, bool has_notes_slide,
                              std::uint64_t page_number);

// The one relationship of `type` of `source`, to a part of `content_type`.
// Render errors: "{source}: found {n} relationships of type {type}, expected
// exactly one"; "{source}: relationship {id} targets {target} with content
// type {None | Some("...")}, expected {content_type}". An external target
// is ExternalRelationship, a target not in the package MissingPart.
std::expected<std::string, KavloError> resolve_single_relationship(const opc::Package& package,
                                                                   std::string_view source, std::string_view type,
                                                                   std::string_view content_type);

// Appends to `diagnostics` (and to `seen`) each notice `seen` lacks.
void merge_unique_names(std::vector<std::string>& diagnostics, std::set<std::string>& seen,
                        const std::vector<std::string>& notices);

// The theme of a notes or handout master: its one theme relationship,
// resolved and read. MalformedPart when the theme cannot be read.
std::expected<dml::theme::Theme, KavloError> read_aux_master_theme(const opc::Package& package,
                                                                   std::string_view master_part);

// A notes or handout master as the main part's one relationship of `type`
// names it: its part name, the part as `read` reads it, and its theme.
struct AuxMaster {
  std::string part_name;
  pml::NotesPart part;
  dml::theme::Theme theme;
};
std::expected<AuxMaster, KavloError> read_aux_master(const opc::Package& package, std::string_view main_part,
                                                     std::string_view type, std::string_view content_type,
                                                     pml::XmlResult<pml::NotesPart> (*read)(std::string_view));

}  // namespace kavlo::engine
