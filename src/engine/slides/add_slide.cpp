/*
 * Builds a slide from a layout, gives it a part name, relationships and a slide id, and enters it
 * in a Presentation. The slide starts as a parsed copy of a fixed skeleton; empty content
 * placeholders go in first, then the footer copies that footer_policy_copies returns, both drawing
 * shape ids from one shared set. The finished model is written to text and read back before
 * anything in the document changes. add_slide appends to the document it is handed, while
 * add_slide_at runs it on a clone, moves the new slide into place and publishes the clone.
 */
#include "engine/slides/add_slide.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/document/field_ids.h"
#include "engine/slides/footer_templates.h"
#include "engine/document/load.h"
#include "engine/document/part_numbering.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "engine/slides/slide_ops.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/ids/shape_ids.h"
#include "pml/parts/slide_part.h"
#include "base/propagate.h"

namespace kavlo::engine {

namespace {

using pml::PlaceholderType;

constexpr std::string_view kLabel = "add slide";
using pml::kSlideContentType;

// A slide with an empty shape tree that follows its master's colour map.
constexpr std::string_view kSkeleton =
    "<p:sld xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE "\" "
    "xmlns:r=\"" KAVLO_RELATIONSHIPS_NAMESPACE "\" "
    "xmlns:p=\"" KAVLO_PRESENTATIONML_NAMESPACE "\"><p:cSld><p:spTree><p:nvGrpSpPr>"
    "<p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>"
    "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

KavloError slide_error(std::string message) {
  return KavloError::InvalidSlideMutation{std::string(kLabel), std::move(message)};
}

// --- Content placeholders

// The base name of a new slide's placeholder and whether its type is one
// of the recognised ones.
std::pair<std::string_view, bool> base_name_of(const pml::Placeholder& ph) {
  // A placeholder without a type is treated as a general content placeholder, so it shares its
  // name with the Object type.
  if (!ph.ph_type) return {"Content Placeholder", true};
  const auto* known = std::get_if<PlaceholderType>(&*ph.ph_type);
  // The type is held as something other than a known PlaceholderType. The false sent back makes
  // placeholder_name number from the shape id itself instead of the id minus one.
  if (known == nullptr) return {"Placeholder", false};
  switch (*known) {
    case PlaceholderType::Title:
    case PlaceholderType::CenteredTitle: return {"Title", true};
    case PlaceholderType::Body: return {"Text Placeholder", true};
    case PlaceholderType::Subtitle: return {"Subtitle", true};
    case PlaceholderType::Header: return {"Header Placeholder", true};
    case PlaceholderType::Object: return {"Content Placeholder", true};
    case PlaceholderType::Chart: return {"Chart Placeholder", true};
    case PlaceholderType::Table: return {"Table Placeholder", true};
    case PlaceholderType::ClipArt: return {"ClipArt Placeholder", true};
    case PlaceholderType::Diagram: return {"SmartArt Placeholder", true};
    case PlaceholderType::Media: return {"Media Placeholder", true};
    case PlaceholderType::SlideImage: return {"Slide Image Placeholder", true};
    case PlaceholderType::Picture: return {"Picture Placeholder", true};
    case PlaceholderType::VerticalTitle: return {"Vertical Title", true};
    case PlaceholderType::VerticalBody: return {"Vertical Text Placeholder", true};
    case PlaceholderType::VerticalObject: return {"Vertical Content Placeholder", true};
    // These three get the neutral name. add_content_placeholders does not reach this case, because
    // content_placeholders has already filtered them out.
    case PlaceholderType::DateTime:
    case PlaceholderType::SlideNumber:
    case PlaceholderType::Footer: break;
  }
  return {"Placeholder", true};
}

bool is_footer_class(const pml::Placeholder& ph) {
  if (!ph.ph_type) return false;
  const auto* known = std::get_if<PlaceholderType>(&*ph.ph_type);
  return known != nullptr &&
         (*known == PlaceholderType::DateTime || *known == PlaceholderType::SlideNumber ||
          *known == PlaceholderType::Footer);
}

// The first attribute named "orient" decides; without one the placeholder counts as horizontal.
bool is_vertical(const pml::Placeholder& ph) {
  for (const pml::RetainedAttribute& a : ph.attributes)
    if (a.name == "orient") return a.value == "vert";
  return false;
}

// The p:ph records of the layout's top-level p:sp placeholders other than
// date, footer and slide number, in document order.
std::vector<const pml::Placeholder*> content_placeholders(const pml::GroupShape& layout_tree) {
  // The pointers refer into layout_tree, so they are valid only while that tree lives and its
  // children stay unchanged. Placeholders inside groups are not visited.
  std::vector<const pml::Placeholder*> out;
  for (const pml::ShapeTreeChild& child : layout_tree.children) {
    const auto* shape = std::get_if<pml::Boxed<pml::ShapeElement>>(&child.value);
    if (shape == nullptr) continue;
    const auto& ph = (*shape)->non_visual.app_properties.placeholder;
    if (ph && !is_footer_class(*ph)) out.push_back(&*ph);
  }
  return out;
}

// Builds a name that is not yet in `taken`, counting upwards from a number derived from the shape
// id. With id 4, a body with orient "vert" becomes "Vertical Text Placeholder 3", and a
// placeholder of an unrecognised type becomes "Placeholder 4". A base that already starts with
// "Vertical " does not get the prefix twice.
std::expected<std::string, KavloError> placeholder_name(const pml::Placeholder& ph, std::uint32_t id,
                                                        const std::unordered_set<std::string>& taken) {
  const auto [base, recognised] = base_name_of(ph);
  const bool prefix = is_vertical(ph) && !base.starts_with("Vertical ");
  std::uint32_t number = recognised ? id - 1 : id;
  for (;;) {
    std::string name = (prefix ? std::string("Vertical ") : std::string()) + std::string(base) + " " +
                       std::to_string(number);
    if (!taken.contains(name)) return name;
    // Tested before the increment, because the unsigned number would otherwise wrap to 0 and the
    // search could go on without end.
    if (number == 4294967295U) return std::unexpected(slide_error("placeholder name space exhausted"));
    ++number;
  }
}

// Fills `tree` with one new shape per content placeholder of the layout, in layout order. It may
// fail after some shapes were added, so the caller has to drop the tree on an error.
std::expected<void, KavloError> add_content_placeholders(const pml::GroupShape& layout_tree, pml::GroupShape& tree,
                                                         pml::UsedShapeIds& used) {
  // Grows with each shape added below, so two placeholders with the same base name cannot end up
  // with the same full name.
  std::unordered_set<std::string> names;
  for (const pml::ShapeTreeChild& child : tree.children)
    if (auto name = pml::shape_name(child)) names.insert(*name);
  for (const pml::Placeholder* ph : content_placeholders(layout_tree)) {
    const std::uint32_t id = pml::take_free_shape_id(used);
    auto name = placeholder_name(*ph, id, names);
    KAVLO_TRY(name);
    auto shape = pml::build_placeholder_shape(id, *ph);
    if (!shape) return std::unexpected(malformed_part_error("new slide", shape.error()));
    auto& element = *std::get<pml::Boxed<pml::ShapeElement>>(shape->value);
    if (auto renamed = pml::set_shape_name(element.non_visual, *name); !renamed)
      return std::unexpected(slide_error(renamed.error().message()));
    // The name is moved from here, so this has to follow set_shape_name, which still reads it.
    names.insert(std::move(*name));
    tree.children.push_back(std::move(*shape));
  }
  return {};
}

// --- Title-slide visibility

std::expected<bool, KavloError> footers_shown(const Presentation& document, const pml::SlidePart& layout) {
  // Only a layout whose type is "title" can hide the footers, and only when the presentation root
  // says so. For other layouts the presentation attribute is not even read, so an unreadable value
  // there fails title layouts alone. A missing attribute means shown.
  bool title_layout = false;
  for (const pml::RetainedAttribute& a : layout.root_attributes)
    if (a.name == "type") title_layout = a.value == "title";
  if (!title_layout) return true;
  for (const pml::RetainedAttribute& a : document.presentation->root_attributes) {
    if (a.name != "showSpecialPlsOnTitleSld") continue;
    if (a.value == "0" || a.value == "off" || a.value == "false") return false;
    if (a.value == "1" || a.value == "on" || a.value == "true") return true;
    return std::unexpected(slide_error("invalid title-placeholder visibility"));
  }
  return true;
}

// --- Registration

std::expected<std::uint32_t, KavloError> next_slide_id(const Presentation& document) {
  // Takes one more than the largest id in use, but at least kMinSlideId; gaps are not filled. With
  // a minimum of 256, a largest id of 300 gives 301, and a largest id of 5 gives 256.
  const auto& entries = document.presentation->slides.entries;
  if (entries.empty()) return static_cast<std::uint32_t>(kMinSlideId);
  // Each chunk of entries keeps its largest id: a deck that only grows
  // finds it in the one chunk its last slide changed.
  const std::uint32_t largest = pml::largest_entry_id(entries);
  // Guards the addition below against wrapping to 0. Ids above the signed range still pass here
  // and are refused later by check_slide_id_range.
  if (largest == 4294967295U) return std::unexpected(KavloError::SlideIdExhausted{});
  return std::max<std::uint32_t>(largest + 1, static_cast<std::uint32_t>(kMinSlideId));
}

}  // namespace

xml::XmlResult<pml::IdListEntry> check_slide_id_range(std::int32_t id, std::string_view rel_id) {
  // One comparison covers both ends of the range: 2147483648 arrives as a negative number and so
  // falls below the minimum. The message casts it back to unsigned to show the id as the caller
  // knew it.
  if (id < kMinSlideId)
    return std::unexpected(xml::PartXmlError::invalid_value(
        "PowerPoint slide id " + std::to_string(static_cast<std::uint32_t>(id)) + " is outside " +
        std::to_string(kMinSlideId) + "..=" + std::to_string(kMaxSlideId)));
  pml::IdListEntry entry;
  entry.id = static_cast<std::uint32_t>(id);
  entry.rel_id = std::string(rel_id);
  return entry;
}

std::expected<std::size_t, KavloError> add_slide(Presentation& document, std::size_t layout_index) {
  if (layout_index >= document.layouts.size())
    return std::unexpected(KavloError::UnknownLayoutIndex{layout_index, document.layouts.size()});
  const LayoutEntry& layout = document.layouts[layout_index];
  const pml::GroupShape& layout_tree = layout.layout->common_data.shape_tree;

  // The skeleton is read once; every new slide starts from a copy.
  static const xml::XmlResult<pml::SlidePart>& skeleton = *new xml::XmlResult<pml::SlidePart>(pml::read_slide_part(kSkeleton));
  // The parse result is kept for the life of the process, error included, so a failure here would
  // repeat on each later call.
  if (!skeleton) return std::unexpected(malformed_part_error("new slide", skeleton.error()));
  pml::SlidePart slide = *skeleton;
  pml::GroupShape& tree = slide.common_data.shape_tree;
  // This set passes through both the content placeholders and the footer copies. Separate sets
  // could hand the same shape id out twice within the slide.
  pml::UsedShapeIds used = pml::collect_used_shape_ids(tree);
  KAVLO_TRY(add_content_placeholders(layout_tree, tree, used));

  auto shown = footers_shown(document, layout.layout.get());
  KAVLO_TRY(shown);
  if (*shown) {
    auto copies = footer_policy_copies(document, layout_index, used);
    KAVLO_TRY(copies);
    for (pml::ShapeTreeChild& copy : *copies) tree.children.push_back(std::move(copy));
  }

  const std::string part_name = next_part_name_after_highest(document.package, "/ppt/slides", "slide", "xml");
  // The record's model is read from the very bytes stored in the package, so the two agree, and a
  // slide that cannot be read back fails before it is registered.
  auto text = pml::write_slide_part(slide);
  if (!text) return std::unexpected(malformed_part_error(part_name, text.error()));
  base::SharedBytes payload(std::move(*text));
  auto model = pml::read_slide_family_payload(payload, pml::SlidePartKind::Slide);
  if (!model) return std::unexpected(malformed_part_error(part_name, model.error()));

  auto slide_id = next_slide_id(document);
  KAVLO_TRY(slide_id);

  opc::RelationshipSet slide_rels = opc::RelationshipSet::fresh();
  opc::add_relationship(slide_rels, pml::rel::kSlideLayout, relative_target(part_name, layout.part_name));
  // Edited as a copy and stored further down, so a failed slide id check leaves the package's own
  // set alone. A main part without relationships starts from a fresh set.
  opc::RelationshipSet main_rels = opc::RelationshipSet::fresh();
  if (const opc::RelationshipSet* existing = document.package.relationship_set(document.main_part_name))
    main_rels = *existing;
  const std::string rel_id =
      opc::add_relationship(main_rels, pml::rel::kSlide, relative_target(document.main_part_name, part_name));

  auto entry = check_slide_id_range(static_cast<std::int32_t>(*slide_id), rel_id);
  if (!entry) return std::unexpected(malformed_part_error(document.main_part_name, entry.error()));

  // The document changes from here on, and none of the remaining steps returns an error.
  document.package.set_part_bytes(part_name, payload);
  document.package.set_relationship_set(part_name, std::move(slide_rels));
  document.package.set_relationship_set(document.main_part_name, std::move(main_rels));
  document.package.content_types.set_content_type_override(part_name, kSlideContentType);
  pml::PresentationPart& part = document.presentation.mut();
  // Must come before the next statement, which moves the entry and its rel_id away.
  pml::keep_ids_as_read_in_step(part, [&](pml::SlideRelIds& ids) { ids.push_back(entry->rel_id); });
  part.slides.entries.push_back(std::move(*entry));
  SlideEntry record;
  record.part_name = part_name;
  record.slide = SharedModel<pml::SlidePart>(std::move(*model), payload);
  record.slide_id = *slide_id;
  // Both the slide list and the records grow at the end, which keeps equal indices pointing at the
  // same slide.
  document.slides.push_back(std::move(record));
  return document.slides.size() - 1;
}

std::expected<std::size_t, KavloError> add_slide_at(Presentation& document, std::size_t layout_index,
                                                    std::size_t position, const PublishOptions& options) {
  if (layout_index >= document.layouts.size())
    return std::unexpected(KavloError::UnknownLayoutIndex{layout_index, document.layouts.size()});
  const std::size_t n = document.slides.size();
  // A deck of 3 slides accepts positions 0 to 3, so the error reports a count of 4.
  if (position > n) return std::unexpected(KavloError::UnknownSlideIndex{position, n + 1});
  Presentation staged = clone_document(document);
  auto added = add_slide(staged, layout_index);
  KAVLO_TRY(added);
  // The new slide sits at index n after add_slide. Asking for position n makes both indices equal,
  // and the move then changes nothing.
  KAVLO_TRY(move_slide(staged, *added, position));
  KAVLO_TRY(publish_staged_document(document, std::move(staged), options));
  return position;
}

}  // namespace kavlo::engine
