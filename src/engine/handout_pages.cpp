/*
 * Renders the handout pages of a deck by laying scaled slide pictures over its handout master.
 * render_handout_pages first renders the slides as ordinary pages, then reads the master, its
 * theme and the page size. For each handout page it copies the master, filters the placeholders,
 * renders the copy as if it were a slide and appends the thumbnails on top. The grid arithmetic
 * sits in two functions that work from their arguments and the constants alone. The font database
 * of the slide run is reused for master pages and number labels, so font notices and uses gather
 * in one place.
 */
#include "engine/handout_pages.h"

#include <algorithm>
#include <set>
#include <cmath>
#include <string>
#include <utility>

#include "base/propagate.h"
#include "dml/names.h"
#include "dml/text/edit.h"
#include "dml/theme/error.h"
#include "dml/theme/theme.h"
#include "engine/load.h"
#include "engine/presentation.h"
#include "engine/render_pipeline.h"
#include "engine/shape_text.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/notes_part.h"
#include "pml/parts/presentation_part.h"
#include "render/render.h"
#include "scene/build.h"
#include "scene/error.h"
#include "scene/paint.h"
#include "scene/picture_fill.h"
#include "scene/prepared_text.h"
#include "scene/sources.h"
#include "text/coverage.h"
#include "text/error.h"
#include "text/shaping.h"

namespace kavlo::engine {

namespace {

constexpr double kMarginX = 36;  // left and right
constexpr double kMarginTop = 54;
constexpr double kGutter = 18;
// Larger than kLabelDrop on purpose of layout: in a cell at least 15 points high, a label baseline
// 11 points below the picture still falls inside the cell and not in the gutter.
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
  // A page side and a box side that are both zero divide to NaN. std::min would hand back a NaN
  // first argument, because comparisons with NaN are false, so both cases are taken out
  // beforehand.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

}  // namespace

// Turns a count into its position in the table, so 6 gives index 4 and 5 gives none.
std::optional<std::size_t> handout_layout_index(std::uint64_t slides_per_page) {
  for (std::size_t i = 0; i < kHandoutLayoutCount; ++i)
    if (kHandoutSlidesPerPage[i] == slides_per_page) return i;
  return std::nullopt;
}

HandoutGeometry handout_geometry(double page_width, double page_height, std::size_t layout_index) {
  // The floor of 1 keeps the usable area positive on pages narrower than the margins. For a page
  // of 540 by 720 points the area is 468 by 612, which gives halves of 225 by 297 and thirds of
  // 144 by 192.
  const double usable_x = std::max(page_width - 2 * kMarginX, 1.0);
  // The 108 is kMarginTop taken twice, for the top and an equal bottom margin; changing that
  // constant means changing this number too.
  const double usable_y = std::max(page_height - 108, 1.0);
  const double half_x = (usable_x - kGutter) / 2, half_y = (usable_y - kGutter) / 2;
  const double third_x = (usable_x - 2 * kGutter) / 3, third_y = (usable_y - 2 * kGutter) / 3;
  HandoutGeometry g;
  // An index past the end is clamped to the last layout, nine slides a page, so the table is not
  // read out of bounds.
  g.slides_per_page = kHandoutSlidesPerPage[std::min(layout_index, kHandoutLayoutCount - 1)];
  g.lines_end_x = page_width - kMarginX;
  switch (g.slides_per_page) {
    case 1: g.cell_width = usable_x, g.cell_height = usable_y, g.columns = 1, g.box_width = usable_x; break;
    case 2: g.cell_width = usable_x, g.cell_height = half_y, g.columns = 1, g.box_width = usable_x; break;
    case 3:
      // The box takes 46 percent of the row and leaves the rest for writing lines: with 468 usable
      // points it is 215.28 wide, so the lines can run from x = 269.28 to 504.
      g.cell_width = usable_x, g.cell_height = third_y, g.columns = 1, g.box_width = 0.46 * usable_x;
      g.writing_lines = true;
      break;
    case 4: g.cell_width = half_x, g.cell_height = half_y, g.columns = 2, g.box_width = half_x; break;
    case 6: g.cell_width = half_x, g.cell_height = third_y, g.columns = 2, g.box_width = half_x; break;
    default: g.cell_width = third_x, g.cell_height = third_y, g.columns = 3, g.box_width = third_x; break;
  }
  return g;
}

// Cells run left to right, then down. With six slides on a 540 by 720 page, cell 4 is column 0,
// row 2, so its box starts at x = 36, y = 54 + 2 * (192 + 18) = 474 and is 178 high. The cell
// itself ends at 666, exactly 54 above the page bottom. The geometry must have at least one
// column, since the index is divided by it.
scene::PageRect handout_thumbnail_box(const HandoutGeometry& geometry, std::size_t cell) {
  const std::size_t column = cell % geometry.columns;
  const std::size_t row = cell / geometry.columns;
  const double x = kMarginX + static_cast<double>(column) * (geometry.cell_width + kGutter);
  const double y = kMarginTop + static_cast<double>(row) * (geometry.cell_height + kGutter);
  return {x, y, geometry.box_width, std::max(geometry.cell_height - kLabelRoom, 1.0)};
}

EmbeddedPage embed_page_in_box(const scene::PageModel& page, const scene::PageRect& box) {
  // The smaller ratio makes both sides fit. A 960 by 540 slide in a 225 by 178 box gets min(0.234,
  // 0.330) = 0.234, so it fills the width and is about 126.6 high, with the spare height split
  // evenly above and below.
  const double scale = fit_scale(box.width / page.width, box.height / page.height);
  const double tx = box.x + (box.width - scale * page.width) / 2;
  const double ty = box.y + (box.height - scale * page.height) / 2;
  scene::TransformGroup group;
  group.children.reserve(page.items.size() + 2);
  // Children paint in order, so the white sheet comes first. It keeps the handout master from
  // showing through a slide that has no background or a translucent one.
  group.children.push_back(scene::PageItem{scene::SolidRect{{0, 0, page.width, page.height}, {1, 1, 1, 1}}});
  const scene::GeometryPath area = scene::rectangle_path(0, 0, page.width, page.height);
  if (page.background)
    group.children.push_back(scene::PageItem{scene::Path{area.segments, area.fill_rule, std::nullopt, *page.background}});
  // The items are cloned because the slide page is only borrowed as const and stays usable after
  // the embedding.
  for (const scene::PageItem& item : page.items) group.children.push_back(scene::clone_page_item(item));
  group.clip = area;
  // Children and clip are both in slide coordinates; this matrix alone scales them and then moves
  // them to the handout position, so nothing inside the group is recalculated.
  group.transform = {scale, 0, 0, scale, tx, ty};
  group.opacity = 1;
  return {scene::PageItem{std::move(group)}, {tx, ty, scale * page.width, scale * page.height}};
}

// The label's font and glyphs are settled before anything is appended, so a failure leaves the
// handout page as it was.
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
  // The frame follows the placed picture rather than the box, so a slide with other proportions
  // than its box gets a border that touches its edges. These values must be read from
  // embedded.placed, as the group is moved away just below.
  const double x0 = embedded.placed.x, y0 = embedded.placed.y;
  const double x1 = x0 + embedded.placed.width, y1 = y0 + embedded.placed.height;
  handout.items.push_back(std::move(embedded.group));
  // The four sides go clockwise from the top left and come after the picture, so the inner half of
  // the stroke is painted over the slide and not hidden by it.
  handout.items.push_back(line(x0, y0, x1, y0, kFrameWidth));
  handout.items.push_back(line(x1, y0, x1, y1, kFrameWidth));
  handout.items.push_back(line(x1, y1, x0, y1, kFrameWidth));
  handout.items.push_back(line(x0, y1, x0, y0, kFrameWidth));

  scene::PositionedGlyphs number;
  number.glyph_ids = std::move(shaped->glyph_ids);
  number.x_advances = std::move(shaped->advances);
  number.text = label;
  // The label starts at the left edge of the picture, and its offset is counted from the picture's
  // bottom, so it stays close to a wide slide that leaves part of its box empty.
  number.origin = {x0, y1 + kLabelDrop};
  number.font_size = kLabelSize;
  number.color = kBlack;
  number.font_id = *face;
  handout.items.push_back(scene::PageItem{std::move(number)});

  if (geometry.writing_lines) {
    const double start = box.x + box.width + kGutter;
    // On a very narrow page the lines would begin to the right of where they end. At 72 points
    // wide they would start at 54.46 and end at 36, so none are drawn.
    if (start < geometry.lines_end_x) {
      for (int m = 1; m <= 5; ++m) {
        // Five lines at sixths of the box height leave equal gaps at the top and bottom. A
        // 178-point box spaces them about 29.7 points apart, whatever the height of the picture
        // beside them.
        const double y = box.y + m * box.height / 6;
        handout.items.push_back(line(start, y, geometry.lines_end_x, y, kWritingLineWidth));
      }
    }
  }
  return {};
}

namespace {

// The blank handout master of a deck that has none: no shapes, no
// background, no p:hf.
constexpr std::string_view kNeutralHandoutPart = "/ppt/quend-neutral-handout-export.xml";

// Blank content is supplied as XML so that a deck without a master goes through the same reader,
// filter and scene building as one with a master.
std::string neutral_handout_master_xml() {
  return std::string("<p:handoutMaster xmlns:p=\"") + KAVLO_PRESENTATIONML_NAMESPACE + "\" xmlns:a=\"" +
         KAVLO_DRAWINGML_NAMESPACE +
         "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/></p:spTree></p:cSld><p:clrMap accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" "
         "accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" bg1=\"lt1\" bg2=\"lt2\" "
         "folHlink=\"folHlink\" hlink=\"hlink\" tx1=\"dk1\" tx2=\"dk2\"/></p:handoutMaster>";
}

// The result points into the child, so it holds only until the child is moved or its placeholder
// changes. Kinds other than shapes and pictures give null, which the callers treat as not a
// placeholder.
const pml::Placeholder* placeholder_of(const pml::ShapeTreeChild& child) {
  if (const auto* shape = child.get<pml::ShapeElement>()) 
    return shape->non_visual.app_properties.placeholder ? &*shape->non_visual.app_properties.placeholder : nullptr;
  if (const auto* picture = child.get<pml::Picture>())
    return picture->non_visual.app_properties.placeholder ? &*picture->non_visual.app_properties.placeholder : nullptr;
  return nullptr;
}

// Null covers both a placeholder without a type and one whose type is held as free text instead of
// an enumerator. filter_children keeps either one untouched.
const pml::PlaceholderType* known_type(const pml::Placeholder& placeholder) {
  if (!placeholder.ph_type) return nullptr;
  return std::get_if<pml::PlaceholderType>(&*placeholder.ph_type);
}

// Whether a footer-class placeholder is switched off by the master's p:hf.
bool switched_off(pml::PlaceholderType type, const std::optional<pml::HeaderFooterFlags>& flags) {
  // A master without header and footer flags switches nothing off.
  if (!flags) return false;
  pml::OptionalBool flag;
  switch (type) {
    case pml::PlaceholderType::DateTime: flag = flags->date_time; break;
    case pml::PlaceholderType::SlideNumber: flag = flags->slide_number; break;
    case pml::PlaceholderType::Footer: flag = flags->footer; break;
    case pml::PlaceholderType::Header: flag = flags->header; break;
    default: return false;
  }
  // Comparing with false, instead of negating, means a flag that was left unset does not remove
  // its placeholder.
  return flag == false;
}

// Survivors are moved into a new list in their old order, which keeps the stacking order, and the
// list replaces the original at the end. Dropped children are simply not moved across.
void filter_children(std::vector<pml::ShapeTreeChild>& children, const std::optional<pml::HeaderFooterFlags>& flags,
                     std::uint64_t page_number, std::size_t depth) {
  std::vector<pml::ShapeTreeChild> kept;
  kept.reserve(children.size());
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      // The depth check bounds the recursion. A group at the limit is kept without being entered.
      if (depth < pml::kMaxShapeTreeNesting) filter_children(group->children, flags, page_number, depth + 1);
      kept.push_back(std::move(child));
      continue;
    }
    const pml::Placeholder* placeholder = placeholder_of(child);
    const pml::PlaceholderType* type = placeholder ? known_type(*placeholder) : nullptr;
    if (type == nullptr) {
      kept.push_back(std::move(child));
      continue;
    }
    // Removal is decided before any rewriting, so a slide-number shape that is switched off goes
    // away and does not get a page number.
    if (*type == pml::PlaceholderType::Body || switched_off(*type, flags)) continue;
    if (*type == pml::PlaceholderType::SlideNumber) {
      if (auto* shape = child.get<pml::ShapeElement>()) {
        // The page number as the shape's own text, not a slide-number field.
        shape->non_visual.app_properties.placeholder->ph_type = std::string("exportPageNumber");
        if (shape->text_body) {
          // When the text body cannot be read, the shape stays with the text it had; this is not
          // treated as an error.
          if (auto body = read_shape_text_body(*shape)) {
            dml::text::set_text_body_text(*body, std::to_string(page_number));
            (void)replace_shape_text_body(*shape, *body);
          }
        }
      }
    }
    kept.push_back(std::move(child));
  }
  children = std::move(kept);
}

// Whether a source is a slide-image placeholder with an area on the page.
bool bounded_slide_image(const scene::SceneContext& context, const scene::ShapeSource& source) {
  // Works on the effective transform, so a size that the shape does not state itself can still
  // count. A missing or zero extent means there is no area to fill, and the answer is false.
  const scene::ShapeEntry* entry = source.shape();
  if (entry == nullptr || entry->child == nullptr) return false;
  const pml::Placeholder* placeholder = placeholder_of(*entry->child);
  const pml::PlaceholderType* type = placeholder ? known_type(*placeholder) : nullptr;
  if (type == nullptr || *type != pml::PlaceholderType::SlideImage) return false;
  const dml::Transform2D* transform = nullptr;
  if (const auto* shape = entry->child->get<pml::ShapeElement>()) transform = scene::effective_shape_transform(context, *shape);
  if (const auto* picture = entry->child->get<pml::Picture>())
    transform = scene::effective_element_transform(context, *picture);
  return transform && transform->ext && transform->ext->first > 0 && transform->ext->second > 0;
}

// Appends every notice not listed yet.
void merge_unique_names(std::vector<std::string>& diagnostics, std::set<std::string>& seen,
                        const std::vector<std::string>& notices) {
  // The insert reports whether the text was new, so the set and the list grow together and the
  // notices keep the order in which they first appeared.
  for (const std::string& notice : notices)
    if (seen.insert(notice).second) diagnostics.push_back(notice);
}

// The theme is shared rather than owned, because a blank master borrows the theme of the first
// slide input while a real one brings its own.
struct HandoutMaster {
  std::string part_name;
  pml::NotesPart part;
  std::shared_ptr<const dml::theme::Theme> theme;
};

std::expected<HandoutMaster, KavloError> read_handout_master(const opc::Package& package, std::string_view main_part,
                                                             const std::shared_ptr<const dml::theme::Theme>& first) {
  const opc::RelationshipSet* set = package.relationship_set(main_part);
  // Only the absence of a master relationship leads to the blank master. Once one exists, a broken
  // target, wrong content type or unreadable part is returned as an error and is not papered over
  // with a blank page.
  if (set == nullptr || opc::find_relationship_by_type(set->relationships, pml::rel::kHandoutMaster) == nullptr) {
    auto neutral = pml::read_handout_master_part(neutral_handout_master_xml());
    if (!neutral) return std::unexpected(malformed_part_error(std::string(kNeutralHandoutPart), neutral.error()));
    return HandoutMaster{std::string(kNeutralHandoutPart), std::move(*neutral), first};
  }
  auto part_name =
      resolve_single_relationship(package, main_part, pml::rel::kHandoutMaster, pml::kHandoutMasterContentType);
  KAVLO_TRY(part_name);
  auto bytes = part_bytes_or_missing(package, *part_name);
  KAVLO_TRY(bytes);
  auto part = pml::read_handout_master_part(bytes->view());
  if (!part) return std::unexpected(malformed_part_error(*part_name, part.error()));
  // The theme is looked up from the master part, not the main part, and it is required: a master
  // with no theme relationship, or with two, fails here.
  auto theme_name = resolve_single_relationship(package, *part_name, pml::rel::kTheme, pml::kThemeContentType);
  KAVLO_TRY(theme_name);
  auto theme_bytes = part_bytes_or_missing(package, *theme_name);
  KAVLO_TRY(theme_bytes);
  auto theme = dml::theme::read_theme_part(*theme_bytes);
  if (!theme) return std::unexpected(KavloError::MalformedPart{*theme_name, dml::theme::format_theme_error(theme.error())});
  return HandoutMaster{std::move(*part_name), std::move(*part),
                       std::make_shared<const dml::theme::Theme>(std::move(*theme))};
}

}  // namespace

std::expected<std::string, KavloError> resolve_single_relationship(const opc::Package& package,
                                                                   std::string_view source, std::string_view type,
                                                                   std::string_view content_type) {
  std::vector<const opc::Relationship*> found;
  // A source without a relationship set leaves the list empty, so it is reported as zero
  // relationships found by the same check that catches duplicates.
  if (const opc::RelationshipSet* set = package.relationship_set(source))
    found = opc::relationships_of_type(set->relationships, type);
  if (found.size() != 1) {
    return std::unexpected(KavloError::Render{std::string(source) + ": found " + std::to_string(found.size()) +
                                              " relationships of type " + std::string(type) +
                                              ", expected exactly one"});
  }
  // External targets are refused before the target is resolved to a part name, and existence is
  // checked before content type, so the caller gets the most basic error first.
  KAVLO_TRY(resolve_internal_target(source, *found[0]));
  std::string target = opc::resolve_relationship_target(source, found[0]->target);
  if (package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
  const std::optional<std::string_view> actual = package.content_types.content_type_of(target);
  // A part with no registered content type compares unequal to any expected one, so it is refused
  // and shown as None in the message.
  if (actual != content_type) {
    const std::string shown = actual ? "Some(\"" + std::string(*actual) + "\")" : std::string("None");
    return std::unexpected(KavloError::Render{std::string(source) + ": relationship " + found[0]->id + " targets " +
                                              target + " with content type " + shown + ", expected " +
                                              std::string(content_type)});
  }
  return target;
}

void filter_handout_placeholders(pml::GroupShape& tree, const std::optional<pml::HeaderFooterFlags>& flags,
                                 std::uint64_t page_number) {
  // The children of the root tree count as depth 1, and each nested group adds one.
  filter_children(tree.children, flags, page_number, 1);
}

std::expected<scene::RenderedDocument, KavloError> render_handout_pages(const Presentation& document,
                                                                        const opc::Package& package,
                                                                        std::size_t layout_index,
                                                                        std::vector<text::CallerFont> caller_fonts) {
  auto run = render_presentation_pages(document, package, std::move(caller_fonts));
  KAVLO_TRY(run);
  scene::RenderedDocument out;
  out.diagnostics = std::move(run->pages.diagnostics);
  const std::size_t slide_count = run->pages.pages.size();
  // An empty deck gives no pages, and the handout master is not read, so a damaged master goes
  // unreported here. The return also protects the later read of the first slide input.
  if (slide_count == 0) {
    out.font_uses = text::collect_page_fonts(run->fonts);
    return out;
  }

  // The page size is the notes size; the run has read the main part already.
  const std::string main_part = *opc::main_document_part_name(package.package_relationships.relationships);
  auto main_bytes = part_bytes_or_missing(package, main_part);
  KAVLO_TRY(main_bytes);
  auto presentation = pml::read_presentation_part(main_bytes->view());
  if (!presentation) return std::unexpected(malformed_part_error(main_part, presentation.error()));
  // The notes size is in EMU, 12700 to the point: 6858000 becomes 540.
  const double page_width = static_cast<double>(presentation->notes_size.cx) / 12700.0;
  const double page_height = static_cast<double>(presentation->notes_size.cy) / 12700.0;

  auto master = read_handout_master(package, main_part, run->inputs.front().theme);
  KAVLO_TRY(master);
  const HandoutGeometry geometry = handout_geometry(page_width, page_height, layout_index);
  const std::size_t per_page = geometry.slides_per_page;
  // Rounds up so that a partly filled last page counts: 13 slides at 6 a page give (13 + 5) / 6 =
  // 3 pages.
  const std::size_t page_count = (slide_count + per_page - 1) / per_page;

  const scene::PartContentTypes parts = scene::build_part_content_types(package, master->part_name, "", "");
  const scene::HyperlinkTargets hyperlinks =
      scene::collect_hyperlink_targets(package.relationship_set(master->part_name), nullptr, nullptr);
  const scene::ChartRelationshipTables charts = scene::build_chart_relationship_tables(package, master->part_name, "", "");
  // Starts with the notices gathered by the slide run, so the handout pages add only ones that are
  // new since then.
  std::set<std::string> seen(run->fonts.font_notes.begin(), run->fonts.font_notes.end());

  out.pages.reserve(page_count);
  for (std::size_t p = 0; p < page_count; ++p) {
    const std::uint64_t page_number = p + 1;
    // Filtering edits the tree in place and writes the page number into it, so each page needs its
    // own fresh copy. The copy must also outlive the context below, which keeps a pointer into it.
    pml::NotesPart page_master = master->part;
    filter_handout_placeholders(page_master.common_data.shape_tree, master->part.header_footer, page_number);

    scene::SceneContext context;
    context.theme = master->theme.get();
    if (page_master.color_map) context.color_map = page_master.color_map->resolution_map();
    context.slide.data = &page_master.common_data;
    context.default_text_style = &run->default_text_style;
    context.table_styles = run->table_styles ? &*run->table_styles : nullptr;
    // Runs after filtering, on what will actually be drawn. A master that still has a slide-image
    // placeholder with an area stops the whole export, because handout slides are placed by the
    // grid and not by placeholders.
    for (const scene::ShapeSource& source : scene::collect_shape_sources(context)) {
      if (bounded_slide_image(context, source))
        return std::unexpected(KavloError::Render{"notes surface and slide-image placeholder do not correspond"});
    }
    auto built = scene::build_slide_scene(context, &parts, &hyperlinks, &charts, &run->fonts, page_width, page_height);
    if (!built) {
      return std::unexpected(
          KavloError::Render{master->part_name + ": " + scene::describe_style_reference_error(built.error())});
    }
    // The directions have to be moved out first, since the next statement moves the whole scene
    // into the render input.
    std::vector<render::PageDirectionLists> directions{std::move(built->paragraph_directions)};
    render::RenderInput input{{std::move(*built)}, std::nullopt};
    auto rendered = render::render_document(std::move(input), run->fonts, &directions, 1);
    if (!rendered) return std::unexpected(render_error_to_core(rendered.error()));
    if (rendered->pages.empty()) return std::unexpected(KavloError::Render{"export surface produced no page"});

    // The rendered page is const, so it is copied here in order to set its numbers and size and to
    // append thumbnails.
    scene::PageModel page = *rendered->pages.front();
    page.ordinal = page_number;
    page.page_number = page_number;
    page.width = page_width;
    page.height = page_height;
    // The upper bound stops at the last slide. With 13 slides at 6 a page, the third page covers
    // only s = 12, which goes into cell 0 and is labelled 13.
    for (std::size_t s = p * per_page; s < std::min((p + 1) * per_page, slide_count); ++s) {
      KAVLO_TRY(append_handout_thumbnail(page, *run->pages.pages[s], s + 1, geometry, s - p * per_page, run->fonts));
    }
    out.pages.push_back(std::make_shared<const scene::PageModel>(std::move(page)));

    // The page's own diagnostics, then the font notices not listed yet.
    std::vector<std::string>& page_diagnostics = rendered->diagnostics;
    const std::size_t notices = run->fonts.font_notes.size();
    // Cuts as many entries off the end as there are font notices, so 5 entries with 2 notices keep
    // the first 3; the merge below then adds notices without repeats.
    if (page_diagnostics.size() >= notices) page_diagnostics.resize(page_diagnostics.size() - notices);
    for (std::string& text : page_diagnostics) out.diagnostics.push_back(std::move(text));
    merge_unique_names(out.diagnostics, seen, run->fonts.font_notes);
  }
  // Collected after the loop so that fonts used by master text and number labels are counted along
  // with those of the slides.
  out.font_uses = text::collect_page_fonts(run->fonts);
  return out;
}

}  // namespace kavlo::engine
