/*
 * Builds single notes or handout pages and supplies the steps around them: finding a master with
 * its theme, filtering placeholders and fitting a slide into a box. A master is reached through
 * relationships that must each occur exactly once and lead to a part of the expected content type.
 * The page's shape tree is drawn through the slide pipeline under an empty layout and master, and
 * on a notes page the slide-image item is then replaced by the embedded slide. Filtering changes
 * the shape tree itself, so it has to come before the render to have an effect.
 */
#include "engine/output/auxiliary_pages.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/propagate.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "dml/text/edit.h"
#include "dml/theme/error.h"
#include "engine/document/load.h"
#include "engine/output/render_pipeline.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "scene/scene.h"
#include "scene/sources.h"

namespace kavlo::engine {

namespace {

// The smaller ratio; when one is not a number, the other.
double fit_scale(double a, double b) {
  // A ratio is not a number when a zero extent is divided by zero. std::min would then give a
  // result that depends on the order of its arguments, hence the tests first. If both are not
  // numbers, so is the result.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

// The type a placeholder states, when it is one of the known ones.
const pml::PlaceholderType* stated_type(const pml::Placeholder& placeholder) {
  // Null covers both a placeholder without a type and one whose type is some other text; the
  // filter keeps either.
  if (!placeholder.ph_type) return nullptr;
  return std::get_if<pml::PlaceholderType>(&*placeholder.ph_type);
}

bool is_slide_image(const pml::ShapeTreeChild& child) {
  const pml::Placeholder* placeholder = pml::placeholder_of(child);
  if (placeholder == nullptr) return false;
  const pml::PlaceholderTypeValue type = pml::placeholder_type_of(*placeholder);
  const auto* known = std::get_if<pml::PlaceholderType>(&type);
  return known != nullptr && *known == pml::PlaceholderType::SlideImage;
}

// Both extents must be above zero, so a line-thin or collapsed placeholder doesn't count as a
// slide image.
bool has_area(const dml::Transform2D* transform) {
  return transform != nullptr && transform->ext && transform->ext->first > 0 && transform->ext->second > 0;
}

// A slide-image placeholder source that covers an area of the page: a
// shape with a positive effective extent, or such a picture that is not
// hidden.
bool bounded_slide_image(const scene::SceneContext& context, const scene::ShapeSource& source) {
  // Children other than shapes and pictures never qualify, even when they carry a slide-image
  // placeholder.
  const scene::ShapeEntry* entry = source.shape();
  if (entry == nullptr || entry->child == nullptr || !is_slide_image(*entry->child)) return false;
  if (const auto* shape = entry->child->get<pml::ShapeElement>())
    return has_area(scene::effective_shape_transform(context, *shape));
  if (const auto* picture = entry->child->get<pml::Picture>()) {
    if (pml::is_picture_hidden(picture->non_visual)) return false;
    return has_area(scene::effective_element_transform(context, *picture));
  }
  return false;
}

// Whether a footer-class placeholder is switched off by the master's p:hf.
bool switched_off(pml::PlaceholderType type, const std::optional<pml::HeaderFooterFlags>& flags) {
  // Without flags nothing is switched off.
  if (!flags) return false;
  pml::OptionalBool flag;
  switch (type) {
    case pml::PlaceholderType::DateTime: flag = flags->date_time; break;
    case pml::PlaceholderType::SlideNumber: flag = flags->slide_number; break;
    case pml::PlaceholderType::Footer: flag = flags->footer; break;
    case pml::PlaceholderType::Header: flag = flags->header; break;
    default: return false;
  }
  // Only a flag that equals false removes the placeholder. Types outside the four above have
  // already returned false.
  return flag == false;
}

// White space alone is not visible text, and neither is a missing text body.
bool has_visible_text(const pml::ShapeElement& shape) {
  if (!shape.text_body) return false;
  const std::string text = dml::text::join_paragraph_texts(shape.text_body->get().paragraphs);
  return !base::trim_unicode_whitespace(text).empty();
}

// A slide-number shape made to show `page_number` as its own text.
void show_page_number(pml::ShapeElement& shape, bool has_notes_slide, std::uint64_t page_number) {
  // Retyped so that the scene builder no longer treats it as a slide-number
  // placeholder (which would number it as a slide).
  shape.non_visual.app_properties.placeholder->ph_type = std::string("exportPageNumber");
  const std::string number = std::to_string(page_number);
  // The edits are made on a copy of the body, which replaces the shape's body at the end.
  dml::text::TextBody body = shape.text_body ? shape.text_body->get() : dml::text::new_empty_text_body();
  if (has_notes_slide) {
    // With a notes slide, a shape that has no text stays without any; it has been retyped by now
    // all the same.
    if (!shape.text_body) return;
    // The fields keep their place and formatting; their stored text is
    // what gets drawn.
    for (dml::text::TextParagraph& paragraph : body.paragraphs) {
      for (dml::text::TextRunItem& item : paragraph.items) {
        auto* field = std::get_if<dml::text::FieldBox>(&item);
        // Only slide-number fields are rewritten, so other text in the paragraph, such as "Page "
        // before the field, stays.
        if (field == nullptr || !(*field)->field_type || !base::ascii_iequals(*(*field)->field_type, "slidenum"))
          continue;
        (*field)->field_type = std::string("exportPageNumber");
        // A field may have no stored text yet; it needs a content object before the number can be
        // put in.
        if (!(*field)->text) (*field)->text = dml::text::TextContent{};
        (*field)->text->text = number;
      }
    }
  } else {
    // Without a notes slide the shape comes from the master, so its whole text gives way to the
    // number.
    dml::text::set_text_body_text(body, number);
  }
  shape.text_body = pml::ShapeTextBody(std::move(body));
}

// Rebuilds the list in its old order: a child moved to `kept` stays, and one passed over by
// `continue` without a move is dropped. Groups are filtered in place and kept, even when that
// leaves them empty.
void filter_children(std::vector<pml::ShapeTreeChild>& children, const std::optional<pml::HeaderFooterFlags>& flags,
                     bool has_notes_slide, std::uint64_t page_number, std::size_t depth) {
  std::vector<pml::ShapeTreeChild> kept;
  kept.reserve(children.size());
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      // Stops the recursion at the nesting limit. A group at that depth is kept with its children
      // unfiltered.
      if (depth < pml::kMaxShapeTreeNesting)
        filter_children(group->children, flags, has_notes_slide, page_number, depth + 1);
      kept.push_back(std::move(child));
      continue;
    }
    const pml::Placeholder* placeholder = pml::placeholder_of(child);
    const pml::PlaceholderType* type = placeholder ? stated_type(*placeholder) : nullptr;
    // Ordinary shapes, and placeholders without a known stated type, pass through untouched.
    if (type == nullptr) {
      kept.push_back(std::move(child));
      continue;
    }
    // A body placeholder needs a notes slide, and if it is a shape also visible text; otherwise it
    // would show the master's prompt or an empty box.
    if (*type == pml::PlaceholderType::Body) {
      if (!has_notes_slide) continue;
      if (const auto* shape = child.get<pml::ShapeElement>(); shape && !has_visible_text(*shape)) continue;
    }
    if (switched_off(*type, flags)) continue;
    // Comes after the switched-off test, so a number that is turned off is not prepared. `type`
    // points into this child and show_page_number replaces the value behind it, so it must not be
    // read after this step.
    if (*type == pml::PlaceholderType::SlideNumber) {
      if (auto* shape = child.get<pml::ShapeElement>()) show_page_number(*shape, has_notes_slide, page_number);
    }
    kept.push_back(std::move(child));
  }
  children = std::move(kept);
}

// The renderer's slide-image item drawn as the slide picture: the embedded
// page fills the item's box and the placeholder's outline frames it (a
// placeholder without a line of its own gets the thin default frame); its
// fill, text and picture are not drawn.
void put_slide_picture(scene::SceneItem& item, const scene::PageModel& slide) {
  // The box starts at 0, 0 because the new content belongs to the item and is placed along with
  // it.
  EmbeddedPage embedded = embed_page_in_box(slide, {0, 0, item.width, item.height});
  scene::DrawingContent drawing;
  *drawing.group = std::move(*embedded.group.get<scene::TransformGroup>());
  item.content = std::move(drawing);
  // Cleared so that nothing of the placeholder is painted together with the slide. The item's line
  // is left alone, as it is the frame.
  item.fill.reset();
  item.picture_fill = std::nullopt;
  item.head_end = scene::LineEnd{};
  item.tail_end = scene::LineEnd{};
  item.label.clear();
}

}  // namespace

// Scales the page evenly to fit the box and centres it. A 960 by 540 page in a 480 by 300 box at
// 10, 20 gets scale 0.5, the smaller of 0.5 and 0.556. It fills the width, so x stays 10, while y
// is 20 + (300 - 270) / 2 = 35. The second value returned is the rectangle really covered, here
// 10, 35, 480, 270, and not the box.
EmbeddedPage embed_page_in_box(const scene::PageModel& page, const scene::PageRect& box) {
  const double scale = fit_scale(box.width / page.width, box.height / page.height);
  const double tx = box.x + (box.width - scale * page.width) / 2;
  const double ty = box.y + (box.height - scale * page.height) / 2;
  scene::TransformGroup group;
  // Two more than the items, for the white sheet and the background.
  group.children.reserve(page.items.size() + 2);
  // An opaque white sheet goes in first, so a page with no background, or a translucent one,
  // doesn't let what lies behind the box show through.
  group.children.push_back(scene::PageItem{scene::SolidRect{{0, 0, page.width, page.height}, {1, 1, 1, 1}}});
  const scene::GeometryPath area = scene::rectangle_path(0, 0, page.width, page.height);
  if (page.background)
    group.children.push_back(scene::PageItem{scene::Path{area.segments, area.fill_rule, std::nullopt, *page.background}});
  // Items are cloned because the page is only borrowed and may be embedded again. They follow the
  // background and so are drawn over it.
  for (const scene::PageItem& item : page.items) group.children.push_back(scene::clone_page_item(item));
  // The clip is in page units, like the items, and cuts off whatever reaches past the slide's
  // edge.
  group.clip = area;
  // A point x, y of the page lands at scale * x + tx, scale * y + ty.
  group.transform = {scale, 0, 0, scale, tx, ty};
  group.opacity = 1;
  return {scene::PageItem{std::move(group)}, {tx, ty, scale * page.width, scale * page.height}};
}

void filter_page_placeholders(std::vector<pml::ShapeTreeChild>& shapes,
                              const std::optional<pml::HeaderFooterFlags>& flags, bool has_notes_slide,
                              std::uint64_t page_number) {
  // The top level counts as depth 1, and each group adds one.
  filter_children(shapes, flags, has_notes_slide, page_number, 1);
}

// Returns the resolved name of the target part. A source without a relationship set is handled
// like one with no match: `found` stays empty and the count test reports 0.
std::expected<std::string, KavloError> resolve_single_relationship(const opc::Package& package,
                                                                   std::string_view source, std::string_view type,
                                                                   std::string_view content_type) {
  std::vector<const opc::Relationship*> found;
  if (const opc::RelationshipSet* set = package.relationship_set(source))
    found = opc::relationships_of_type(set->relationships, type);
  if (found.size() != 1) {
    return std::unexpected(KavloError::Render{std::string(source) + ": found " + std::to_string(found.size()) +
                                              " relationships of type " + std::string(type) +
                                              ", expected exactly one"});
  }
  // The target must be an internal one before its name is resolved against the source and looked
  // up in the package.
  KAVLO_TRY(resolve_internal_target(source, *found[0]));
  std::string target = opc::resolve_relationship_target(source, found[0]->target);
  // Existence is tested before the content type, so an absent part is reported as missing and not
  // as one of the wrong type.
  if (package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
  const std::optional<std::string_view> actual = package.content_types.content_type_of(target);
  // A part with no content type at all fails this comparison too, and is shown as None in the
  // message.
  if (actual != content_type) {
    const std::string shown = actual ? "Some(\"" + std::string(*actual) + "\")" : std::string("None");
    return std::unexpected(KavloError::Render{std::string(source) + ": relationship " + found[0]->id + " targets " +
                                              target + " with content type " + shown + ", expected " +
                                              std::string(content_type)});
  }
  return target;
}

// `seen` carries over from call to call, so a notice is added once per set, in order of first
// appearance. With "A" already seen, the notices A, B, B add just one B.
void merge_unique_names(std::vector<std::string>& diagnostics, std::set<std::string>& seen,
                        const std::vector<std::string>& notices) {
  for (const std::string& notice : notices)
    if (seen.insert(notice).second) diagnostics.push_back(notice);
}

// The theme is found from the master part's own relationships, not from those of the main part.
std::expected<dml::theme::Theme, KavloError> read_aux_master_theme(const opc::Package& package,
                                                                   std::string_view master_part) {
  auto theme_name = resolve_single_relationship(package, master_part, pml::rel::kTheme, pml::kThemeContentType);
  KAVLO_TRY(theme_name);
  // Entries left out are reported by the render of the slides.
  std::vector<std::string> left_out;
  return read_drawing_theme(package, *theme_name, left_out);
}

// `read` parses the part's bytes, which lets one function serve every kind of master that parses
// into a NotesPart. A parse failure is reported under the part's name.
std::expected<AuxMaster, KavloError> read_aux_master(const opc::Package& package, std::string_view main_part,
                                                     std::string_view type, std::string_view content_type,
                                                     pml::XmlResult<pml::NotesPart> (*read)(std::string_view)) {
  auto part_name = resolve_single_relationship(package, main_part, type, content_type);
  KAVLO_TRY(part_name);
  auto bytes = part_bytes_or_missing(package, *part_name);
  KAVLO_TRY(bytes);
  auto part = read(bytes->view());
  if (!part) return std::unexpected(malformed_part_error(*part_name, part.error()));
  auto theme = read_aux_master_theme(package, *part_name);
  KAVLO_TRY(theme);
  // The name is moved out only here, since the error and the theme lookup above still need it.
  return AuxMaster{std::move(*part_name), std::move(*part), std::move(*theme)};
}

// Renders one page in four steps: set up the context, find the slide image, build the scene and
// put the slide in, then render that scene alone and set the page's number and size. `input` holds
// pointers that must stay valid for the whole call; `first_layout` and `slide_page` may be null.
std::expected<AuxiliaryPage, KavloError> render_auxiliary_page(const AuxiliaryPageInput& input) {
  // The levels above the page: the first slide's layout and master with
  // nothing of their own left to draw or inherit (no shapes, no background,
  // no text styles), so every shape of the page master is drawn as the
  // page's own, placeholders included.
  pml::CommonSlideData empty_level;
  // The context keeps pointers to this local, for the layout and the master alike, so it must
  // outlive every use of the context below.
  empty_level.shape_tree = pml::new_group_skeleton_xml();
  scene::SceneContext context;
  context.theme = input.theme;
  context.color_map = input.color_map;
  context.slide = scene::SourcePage{input.page, {}, nullptr};
  context.layout = scene::SourcePage{&empty_level, input.first_layout ? input.first_layout->show_master_shapes
                                                                      : pml::OptionalBool{},
                                     nullptr};
  context.master = scene::SourcePage{&empty_level, {}, nullptr};
  context.default_text_style = input.text_style;
  context.table_styles = input.table_styles;

  // The slide image: a notes page needs exactly one placeholder for it
  // that covers an area, a handout page none.
  const pml::ShapeTreeChild* slide_image = nullptr;
  // Looks through all sources instead of stopping at the first match, because a second slide image
  // is an error. The child's address is kept to find its item again once the scene is built.
  for (const scene::ShapeSource& source : scene::collect_shape_sources(context)) {
    if (!bounded_slide_image(context, source)) continue;
    if (slide_image)
      return std::unexpected(KavloError::Render{"notes surface has multiple bounded slide-image placeholders"});
    slide_image = source.shape()->child;
  }
  // Refuses both mismatches: a slide to show but no place for it, and a slide-image placeholder
  // with no slide given.
  if ((slide_image != nullptr) != (input.slide_page != nullptr))
    return std::unexpected(KavloError::Render{"notes surface and slide-image placeholder do not correspond"});

  auto built = build_page_scene(*input.package, {input.part_name, "", ""}, context, *input.fonts, input.page_width,
                                input.page_height);
  KAVLO_TRY(built);
  if (input.slide_page != nullptr) {
    // item_sources runs parallel to items, so the position found here is also the index of the
    // item to replace. A placeholder that has no item in the built scene ends in the error below.
    const auto at = std::ranges::find(built->item_sources, slide_image, &scene::ItemSource::child);
    if (at == built->item_sources.end())
      return std::unexpected(KavloError::Render{"notes slide-image placeholder was dropped during resolution"});
    // Has to be done before the scene is moved into the list for rendering.
    put_slide_picture(built->items[static_cast<std::size_t>(at - built->item_sources.begin())], *input.slide_page);
  }

  std::vector<scene::SlideScene> scenes;
  scenes.push_back(std::move(*built));
  auto rendered = render_page_scenes(std::move(scenes), *input.fonts, 1);
  KAVLO_TRY(rendered);
  // Guards the front() below, which must not be called on an empty list.
  if (rendered->pages.empty()) return std::unexpected(KavloError::Render{"export surface produced no page"});

  AuxiliaryPage out;
  out.page = *rendered->pages.front();
  // Each call renders a list of one scene, so the page's place in the whole output can't come from
  // the renderer and is set from the input.
  out.page.ordinal = input.page_number;
  out.page.page_number = input.page_number;
  out.page.width = input.page_width;
  out.page.height = input.page_height;
  // The renderer ends its diagnostics with the font database's notices;
  // they come back apart so the run lists each once.
  out.diagnostics = std::move(rendered->diagnostics);
  out.font_notices = input.fonts->font_notes;
  // Cuts the notices off the end: with 5 diagnostics and 2 notices the first 3 remain. The test
  // keeps the unsigned subtraction from wrapping round when there are fewer diagnostics than
  // notices; the list is then left whole.
  if (out.diagnostics.size() >= out.font_notices.size())
    out.diagnostics.resize(out.diagnostics.size() - out.font_notices.size());
  return out;
}

}  // namespace kavlo::engine
