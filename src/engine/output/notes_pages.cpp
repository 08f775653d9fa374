/*
 * Draws one notes page for each slide by laying its notes slide over the notes master. The slide
 * run comes first and supplies the slide pictures, the themes, the default text style and a font
 * database shared by the pages. Master and notes relationships are renamed and joined under one
 * export part in a working copy of the package, so that a single part name resolves both. Master
 * placeholders are then filled from the notes slide, its other shapes appended and the page
 * filtered. One slide-image placeholder must remain, and an error on one page ends the whole run.
 */
#include "engine/output/notes_pages.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/propagate.h"
#include "dml/names.h"
#include "dml/shape_properties_merge.h"
#include "dml/theme/theme.h"
#include "engine/output/auxiliary_pages.h"
#include "engine/document/load.h"
#include "engine/document/presentation.h"
#include "engine/output/render_pipeline.h"
#include "pml/names.h"
#include "pml/parts/notes_master_flag.h"
#include "pml/parts/presentation_part.h"
#include "pml/shape_tree/placeholder_match.h"
#include "pml/shape_tree/shape_builders.h"
#include "pml/shape_tree/ids/shape_id_alloc.h"
#include "pml/shape_tree/shape_tree_text.h"
#include "xml/namespace.h"

namespace kavlo::engine {

namespace {

using pml::PlaceholderType;

// The neutral notes master as read, before its placeholders are put in.
std::string neutral_notes_master_xml() {
  // The namespace macros are joined as adjacent literals, so they must expand to string literals.
  // The shape tree here only makes the part readable and is replaced later; the colour map is what
  // the pages go on using.
  return "<p:notesMaster xmlns:p=\"" KAVLO_PRESENTATIONML_NAMESPACE "\" xmlns:a=\"" KAVLO_DRAWINGML_NAMESPACE
         "\"><p:cSld><p:spTree><p:nvGrpSpPr>"
         "<p:cNvPr id=\"0\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld>"
         "<p:clrMap accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
         "accent5=\"accent5\" accent6=\"accent6\" bg1=\"lt1\" bg2=\"lt2\" folHlink=\"folHlink\" hlink=\"hlink\" "
         "tx1=\"dk1\" tx2=\"dk2\"/></p:notesMaster>";
}

// One placeholder of the neutral master: the type and idx that notes placeholders are matched
// against, and its box on the page.
struct NeutralPlaceholder {
  std::uint32_t id;
  PlaceholderType type;
  std::optional<std::uint32_t> idx;
  std::int64_t x, y, cx, cy;  // EMU
};

// The slide image must stay the third entry, because default_slide_image takes it by position. The
// boxes belong to a page of 6858000 by 9144000 EMU: the bottom row starts at 8685213 and, being
// 458787 high, ends exactly at 9144000.
constexpr NeutralPlaceholder kNeutralPlaceholders[] = {
    {1, PlaceholderType::Header, std::nullopt, 0, 0, 2971800, 458788},
    {2, PlaceholderType::DateTime, 1, 3884613, 0, 2971800, 458788},
    {3, PlaceholderType::SlideImage, 2, 685800, 1143000, 5486400, 3086100},
    {4, PlaceholderType::Body, 3, 685800, 4400550, 5486400, 3600450},
    {5, PlaceholderType::Footer, 4, 0, 8685213, 2971800, 458787},
    {6, PlaceholderType::SlideNumber, 5, 3884613, 8685213, 2971800, 458787},
};

// The names the debug text of a placeholder key gives the known types.
constexpr std::string_view kTypeDebugNames[] = {
    "Title",   "Body",    "CenteredTitle", "Subtitle",   "DateTime",      "SlideNumber",  "Footer",
    "Header",  "Object",  "Chart",         "Table",      "ClipArt",       "Diagram",      "Media",
    "SlideImage", "Picture", "VerticalTitle", "VerticalBody", "VerticalObject"};

// The kinds of a known type that stand for each other.
int type_family(PlaceholderType type) {
  // Zero means no family, so such a type matches only itself. A subtitle on the notes slide can
  // therefore fill a body of the master, while a footer can fill nothing but a footer.
  switch (type) {
    case PlaceholderType::Title:
    case PlaceholderType::CenteredTitle: return 1;
    case PlaceholderType::Body:
    case PlaceholderType::Subtitle:
    case PlaceholderType::Object: return 2;
    default: return 0;
  }
}

KavloError render_failure(std::string message) { return KavloError::Render{std::move(message)}; }

// The notes slide of a slide part, if it has one.
std::expected<std::optional<std::string>, KavloError> find_notes_slide(const opc::Package& package,
                                                                      std::string_view slide_part) {
  const opc::RelationshipSet* set = package.relationship_set(slide_part);
  // A slide without relationships, or with none of this type, simply has no notes; that is a
  // normal result and not an error.
  if (set == nullptr) return std::optional<std::string>();
  const auto found = opc::relationships_of_type(set->relationships, pml::rel::kNotesSlide);
  if (found.empty()) return std::optional<std::string>();
  // With several notes slides there is no rule for choosing one, so the run fails and reports the
  // count.
  if (found.size() > 1) return std::unexpected(KavloError::DuplicateNotesSlides{std::string(slide_part), found.size()});
  // Called for its failure alone; the part name is worked out on the next line.
  KAVLO_TRY(resolve_internal_target(slide_part, *found.front()));
  return std::optional<std::string>(opc::resolve_relationship_target(slide_part, found.front()->target));
}

// A notes-family part written back with its relationship Ids renamed by
// `ids`, and read again.
std::expected<pml::NotesPart, KavloError> reidentify(const pml::NotesPart& part, std::string_view part_name,
                                                     const opc::RelationshipIdMap& ids) {
  // An empty map means the part has no relationships, so the round trip through XML can be spared.
  if (ids.empty()) return part;
  auto written = pml::write_notes_family_part(part);
  if (!written) return std::unexpected(malformed_part_error(std::string(part_name), written.error()));
  // Ids are renamed in the written XML and not in the model, so that references are reached
  // wherever they sit in the part. Writing, renaming and reading again all report failure as a
  // malformed part under the original name.
  auto remapped = xml::remap_payload_relationship_ids(*written, ids, false);
  if (!remapped) return std::unexpected(malformed_part_error(std::string(part_name), remapped.error()));
  // The kind is carried over so that the same round trip serves masters and notes slides.
  auto read = pml::read_notes_family_part(*remapped, part.part_kind);
  if (!read) return std::unexpected(malformed_part_error(std::string(part_name), read.error()));
  return std::move(*read);
}

// The notes master a run draws every page over.
struct NotesMaster {
  std::string part_name;
  pml::NotesPart part;  // with its relationships renamed
  std::shared_ptr<const dml::theme::Theme> theme;
  std::vector<opc::Relationship> relationships;  // renamed
  // False for the neutral master. It then has no relationships, its header and footer flags are
  // not consulted, and a notes slide does not have to name a master.
  bool real = false;
};

std::expected<NotesMaster, KavloError> read_notes_master(const opc::Package& package, std::string_view main_part,
                                                         const std::shared_ptr<const dml::theme::Theme>& first) {
  const opc::RelationshipSet* set = package.relationship_set(main_part);
  // Only the absence of a link leads to the neutral master. A link that is there but duplicated or
  // broken fails in read_aux_master.
  if (set == nullptr || opc::find_relationship_by_type(set->relationships, pml::rel::kNotesMaster) == nullptr) {
    auto neutral = build_neutral_notes_master();
    KAVLO_TRY(neutral);
    // The neutral master has no theme of its own and shares that of the first slide.
    return NotesMaster{std::string(kNeutralNotesMasterPart), std::move(*neutral), first, {}, false};
  }
  auto master = read_aux_master(package, main_part, pml::rel::kNotesMaster, pml::kNotesMasterContentType,
                                &pml::read_notes_master_part);
  KAVLO_TRY(master);
  // The prefix must differ from the one used for notes slides. Both lists end up in one part,
  // where kavloMaster1 and kavloNotes1 can stand side by side while two ids of rId1 could not.
  auto renamed = reassign_relationship_ids(package, master->part_name, "kavloMaster");
  KAVLO_TRY(renamed);
  auto reread = reidentify(master->part, master->part_name, renamed->ids);
  KAVLO_TRY(reread);
  return NotesMaster{std::move(master->part_name), std::move(*reread),
                     std::make_shared<const dml::theme::Theme>(std::move(master->theme)),
                     std::move(renamed->relationships), true};
}

// True only for real shapes. A picture or other element may carry a placeholder too, but it has no
// text or style to fill from, so collecting and matching pass it by.
bool is_plain_placeholder_shape(const pml::ShapeTreeChild& child) {
  const auto* shape = child.get<pml::ShapeElement>();
  return shape != nullptr && shape->non_visual.app_properties.placeholder;
}

// The entries point into the tree they were collected from, so that tree must neither be changed
// nor destroyed while they are in use.
std::expected<void, KavloError> collect_placeholders_into(const std::vector<pml::ShapeTreeChild>& children,
                                                          std::vector<NotesPlaceholder>& out, std::size_t depth) {
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* group = child.get<pml::GroupShape>()) {
      // Nesting is followed only to the fixed limit, which bounds the recursion; deeper groups are
      // not looked into.
      if (depth < pml::kMaxShapeTreeNesting) KAVLO_TRY(collect_placeholders_into(group->children, out, depth + 1));
      continue;
    }
    if (!is_plain_placeholder_shape(child)) continue;
    const auto* shape = child.get<pml::ShapeElement>();
    const pml::PlaceholderKey key = pml::placeholder_key_of(*shape->non_visual.app_properties.placeholder);
    // The list is shared by all depths, so a placeholder inside a group also clashes with one
    // outside it. An idx that is left out clashes with any: body without idx against body 3 is
    // ambiguous, body 1 against body 3 is not.
    for (const NotesPlaceholder& earlier : out) {
      if (notes_placeholder_keys_match(earlier.key, key))
        return std::unexpected(render_failure("notes slide has ambiguous placeholder " + placeholder_key_debug_text(key)));
    }
    out.push_back(NotesPlaceholder{key, shape, false});
  }
  return {};
}

// The type is either a known kind or a text for an unknown one; an unknown type is never a slide
// number.
bool is_slide_number(const pml::ShapeElement& shape) {
  const auto& ph = shape.non_visual.app_properties.placeholder;
  if (!ph) return false;
  const pml::PlaceholderTypeValue type = pml::placeholder_type_of(*ph);
  const auto* known = std::get_if<PlaceholderType>(&type);
  return known != nullptr && *known == PlaceholderType::SlideNumber;
}

// The master placeholder `shape` filled from the notes placeholder `notes`.
std::expected<void, KavloError> fill_from_notes(pml::ShapeElement& shape, const pml::ShapeElement& notes) {
  // The notes slide's properties go first as its own and the master's second as the inherited
  // ones, so the result has to replace the master's and not be added to them.
  auto merged = dml::merge_inherited_shape_properties(notes.shape_properties, shape.shape_properties);
  if (!merged) return std::unexpected(render_failure(dml::format_shape_properties_error(merged.error())));
  shape.shape_properties = std::move(*merged);
  if (notes.style) {
    shape.non_visual = notes.non_visual;
    shape.style = notes.style;
  }
  // A slide-number placeholder without text of its own (as a notes slide
  // may carry it) keeps the master's, whose number field shows the page.
  if (notes.text_body || !is_slide_number(shape)) shape.text_body = notes.text_body;
  return {};
}

// Rebuilds the list in its old order: groups and shapes that are not plain placeholders stay,
// placeholders stay only when the notes slide fills them. The taken marks are shared by all
// depths, so one notes placeholder cannot fill two places.
std::expected<void, KavloError> match_into(std::vector<pml::ShapeTreeChild>& children,
                                           std::vector<NotesPlaceholder>& notes, std::size_t depth) {
  std::vector<pml::ShapeTreeChild> kept;
  kept.reserve(children.size());
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      if (depth < pml::kMaxShapeTreeNesting) KAVLO_TRY(match_into(group->children, notes, depth + 1));
      // A group stays even if matching has emptied it.
      kept.push_back(std::move(child));
      continue;
    }
    if (!is_plain_placeholder_shape(child)) {
      kept.push_back(std::move(child));
      continue;
    }
    auto& shape = *child.get<pml::ShapeElement>();
    const pml::PlaceholderKey key = pml::placeholder_key_of(*shape.non_visual.app_properties.placeholder);
    // By type; when several of the type are on the notes slide, the one of
    // the same idx.
    NotesPlaceholder* match = nullptr;
    // The first candidate is remembered while counting, so with a single one the idx plays no
    // part: a lone body 1 on the notes slide fills body 3 of the master.
    std::size_t by_type = 0;
    for (NotesPlaceholder& candidate : notes) {
      if (!notes_placeholder_types_match(key, candidate.key)) continue;
      if (++by_type == 1) match = &candidate;
    }
    // Several candidates need the idx to decide. With bodies 1 and 3 on the notes slide, body 3 of
    // the master takes the second; a master body without idx, or with idx 5, is an error.
    if (by_type > 1) {
      match = nullptr;
      for (NotesPlaceholder& candidate : notes) {
        if (!notes_placeholder_types_match(key, candidate.key) || !key.idx || candidate.key.idx != key.idx) continue;
        // Collecting has already refused two entries of matching type and equal idx, so the first
        // hit is the one wanted.
        if (match != nullptr) break;
        match = &candidate;
      }
      if (match == nullptr) {
        return std::unexpected(render_failure("notes master placeholder " + placeholder_key_debug_text(key) +
                                              " matches multiple notes-slide placeholders"));
      }
    }
    if (match == nullptr) continue;  // nothing on the notes slide fills it
    // Reached when two master placeholders settle on the same notes placeholder, as when the
    // master has bodies 1 and 3 and the notes slide has one body, which matches both by type.
    if (match->taken)
      return std::unexpected(render_failure("notes master has duplicate placeholder " + placeholder_key_debug_text(key)));
    // The mark is read again later, to report placeholders left over and to decide which shapes
    // without a type are drawn as themselves.
    match->taken = true;
    KAVLO_TRY(fill_from_notes(shape, *match->shape));
    kept.push_back(std::move(child));
  }
  children = std::move(kept);
  return {};
}

// Used when the notes slide hides the master's shapes. Placeholders must survive because the notes
// text and the slide picture go into them.
void strip_into(std::vector<pml::ShapeTreeChild>& children, std::size_t depth) {
  std::vector<pml::ShapeTreeChild> kept;
  kept.reserve(children.size());
  for (pml::ShapeTreeChild& child : children) {
    if (auto* group = child.get<pml::GroupShape>()) {
      if (depth < pml::kMaxShapeTreeNesting) strip_into(group->children, depth + 1);
      // A group is worth keeping only while something is left in it.
      if (!group->children.empty()) kept.push_back(std::move(child));
      continue;
    }
    // Wider than the test used for matching: any element that carries a placeholder stays,
    // pictures included.
    if (pml::placeholder_of(child) != nullptr) kept.push_back(std::move(child));
  }
  children = std::move(kept);
}

// Looks into groups and counts any kind of element whose placeholder is a slide image, not only
// plain shapes.
std::size_t count_into(const std::vector<pml::ShapeTreeChild>& children, std::size_t depth) {
  std::size_t count = 0;
  for (const pml::ShapeTreeChild& child : children) {
    if (const auto* group = child.get<pml::GroupShape>()) {
      if (depth < pml::kMaxShapeTreeNesting) count += count_into(group->children, depth + 1);
      continue;
    }
    const pml::Placeholder* placeholder = pml::placeholder_of(child);
    if (placeholder == nullptr) continue;
    const pml::PlaceholderTypeValue type = pml::placeholder_type_of(*placeholder);
    const auto* known = std::get_if<PlaceholderType>(&type);
    if (known != nullptr && *known == PlaceholderType::SlideImage) ++count;
  }
  return count;
}

// Whether a top-level notes-slide child is drawn after the master's shapes:
// everything but placeholders with a type (shape placeholders reach the
// page through the master's, picture placeholders not at all). A shape
// whose placeholder states no type is drawn as itself unless a master
// placeholder took it.
bool appended_from_notes(const pml::ShapeTreeChild& child, const std::vector<NotesPlaceholder>& notes) {
  const pml::Placeholder* placeholder = pml::placeholder_of(child);
  // Ordinary shapes, pictures and groups have no counterpart on the master and are drawn as they
  // are.
  if (placeholder == nullptr) return true;
  if (placeholder->ph_type) return false;
  if (const auto* shape = child.get<pml::ShapeElement>()) {
    // Entries are recognised by address, so the child must come from the very tree that was
    // collected; a copy of that tree would match none.
    for (const NotesPlaceholder& entry : notes)
      if (entry.shape == shape) return !entry.taken;
  }
  return true;
}

std::string show_target(std::string_view source, const opc::Relationship& relationship) {
  return opc::resolve_relationship_target(source, relationship.target);
}

// The slide-image placeholder of the neutral master, scaled from its notes
// page (6858000 × 9144000 EMU) to `size`, with an id the page's shapes do
// not use.
std::expected<pml::ShapeTreeChild, KavloError> default_slide_image(const std::vector<pml::ShapeTreeChild>& shapes,
                                                                   const pml::SizeElement& size) {
  // Position 2 in the table is the slide image.
  const NeutralPlaceholder& entry = kNeutralPlaceholders[2];
  // Ids are collected from a group, so the shapes are copied into a temporary one.
  pml::GroupShape tree = pml::new_group_skeleton_xml();
  tree.children = shapes;
  pml::UsedShapeIds used = pml::collect_used_shape_ids(tree);
  pml::Placeholder placeholder;
  placeholder.ph_type = entry.type;
  placeholder.idx = entry.idx;
  auto child = pml::build_placeholder_shape(pml::take_free_shape_id(used), placeholder);
  if (!child) return std::unexpected(malformed_part_error(std::string(kNotesExportPart), child.error()));
  // A size of zero or less leaves that axis unscaled. A page 5143500 wide gives a factor of 0.75,
  // which moves the left edge from 685800 to 514350 and narrows the box from 5486400 to 4114800.
  // The two axes scale independently.
  const double sx = size.cx > 0 ? static_cast<double>(size.cx) / 6858000.0 : 1.0;
  const double sy = size.cy > 0 ? static_cast<double>(size.cy) / 9144000.0 : 1.0;
  // The cast drops the fraction, so a scaled length may be less than one EMU short.
  auto scaled = [](std::int64_t v, double f) { return static_cast<std::int64_t>(static_cast<double>(v) * f); };
  dml::Transform2D transform;
  transform.off = dml::TransformPair{scaled(entry.x, sx), scaled(entry.y, sy), {}};
  transform.ext = dml::TransformPair{scaled(entry.cx, sx), scaled(entry.cy, sy), {}};
  child->get<pml::ShapeElement>()->shape_properties.edit().transform = std::move(transform);
  return std::move(*child);
}

}  // namespace

// Reads the bare master for its colour map and root, then gives it a new tree holding the
// placeholders of the table.
std::expected<pml::NotesPart, KavloError> build_neutral_notes_master() {
  auto part = pml::read_notes_master_part(neutral_notes_master_xml());
  if (!part) return std::unexpected(malformed_part_error(std::string(kNeutralNotesMasterPart), part.error()));
  pml::GroupShape tree = pml::new_group_skeleton_xml();
  for (const NeutralPlaceholder& entry : kNeutralPlaceholders) {
    pml::Placeholder placeholder;
    placeholder.ph_type = entry.type;
    placeholder.idx = entry.idx;
    auto child = pml::build_placeholder_shape(entry.id, placeholder);
    if (!child) return std::unexpected(malformed_part_error(std::string(kNeutralNotesMasterPart), child.error()));
    dml::Transform2D transform;
    transform.off = dml::TransformPair{entry.x, entry.y, {}};
    transform.ext = dml::TransformPair{entry.cx, entry.cy, {}};
    child->get<pml::ShapeElement>()->shape_properties.edit().transform = std::move(transform);
    tree.children.push_back(std::move(*child));
  }
  // Replaces the tree that was read, so shapes added to the XML text would never reach a page.
  part->common_data.shape_tree = std::move(tree);
  return std::move(*part);
}

bool notes_placeholder_types_match(const pml::PlaceholderKey& a, const pml::PlaceholderKey& b) {
  const auto* known_a = std::get_if<PlaceholderType>(&a.type);
  const auto* known_b = std::get_if<PlaceholderType>(&b.type);
  // A known and an unknown type never match; two unknown ones match when their texts are equal.
  if (known_a == nullptr || known_b == nullptr) {
    if (known_a != nullptr || known_b != nullptr) return false;
    return std::get<std::string>(a.type) == std::get<std::string>(b.type);
  }
  // Equal types match before families are consulted, so types without a family can still match
  // themselves.
  if (*known_a == *known_b) return true;
  const int family = type_family(*known_a);
  return family != 0 && family == type_family(*known_b);
}

bool notes_placeholder_keys_match(const pml::PlaceholderKey& a, const pml::PlaceholderKey& b) {
  if (!notes_placeholder_types_match(a, b)) return false;
  // An idx tells two keys apart only when both state one and the values differ.
  return !(a.idx && b.idx && *a.idx != *b.idx);
}

// Serves error and diagnostic texts. Body with idx 3 reads PlaceholderKey { ph_type: Body, idx:
// Some(3) }.
std::string placeholder_key_debug_text(const pml::PlaceholderKey& key) {
  std::string out = "PlaceholderKey { ph_type: ";
  if (const auto* known = std::get_if<PlaceholderType>(&key.type)) {
    // The enumerator's value is the index, so the name table must keep the order of the
    // enumeration and have a name for each of its values.
    out += kTypeDebugNames[static_cast<std::size_t>(*known)];
  } else {
    out += "Other(\"";
    for (const char c : std::get<std::string>(key.type)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\")";
  }
  out += ", idx: ";
  out += key.idx ? "Some(" + std::to_string(*key.idx) + ")" : std::string("None");
  out += " }";
  return out;
}

// Checks, in this order, that the part is a notes slide, that it belongs to the master in use, and
// that its link back names the slide it was found from. A later check assumes nothing about the
// page beyond what the earlier ones passed.
std::expected<void, KavloError> validate_notes_slide_links(const opc::Package& package, std::string_view slide_part,
                                                           std::string_view notes_part, std::string_view master_part,
                                                           bool real_master) {
  const std::string notes(notes_part);
  if (package.content_types.content_type_of(notes_part) != pml::kNotesSlideContentType)
    return std::unexpected(render_failure(notes + ": expected notes-slide content type"));

  const opc::RelationshipSet* set = package.relationship_set(notes_part);
  // An empty list stands in for a part without relationships, so the lookups below need no null
  // test.
  const opc::RelationshipList none;
  const opc::RelationshipList& relationships = set ? set->relationships : none;
  // With a master from the deck the link is required. With the neutral one it may be absent, but a
  // link that is there is still resolved and compared, and so must name the neutral part.
  if (real_master || opc::find_relationship_by_type(relationships, pml::rel::kNotesMaster) != nullptr) {
    auto named = resolve_single_relationship(package, notes_part, pml::rel::kNotesMaster, pml::kNotesMasterContentType);
    KAVLO_TRY(named);
    if (!opc::part_names_equal(*named, master_part)) {
      return std::unexpected(render_failure(notes + ": notes master " + *named + " differs from presentation master " +
                                            std::string(master_part)));
    }
  }

  const auto slides = opc::relationships_of_type(relationships, pml::rel::kSlide);
  // The link back is optional, since the slide has already led to this part; only a link that
  // contradicts its owner is refused.
  if (slides.empty()) return {};
  if (slides.size() > 1) {
    return std::unexpected(render_failure(notes + ": found " + std::to_string(slides.size()) +
                                          " relationships of type " + std::string(pml::rel::kSlide) +
                                          ", expected at most one"));
  }
  const opc::Relationship& link = *slides.front();
  KAVLO_TRY(resolve_internal_target(notes_part, link));
  const std::string target = show_target(notes_part, link);
  if (package.part_bytes(target) == nullptr) return std::unexpected(KavloError::MissingPart{target});
  const std::optional<std::string_view> actual = package.content_types.content_type_of(target);
  // A target without a content type differs from the expected one too, and is shown as None.
  if (actual != pml::kSlideContentType) {
    const std::string shown = actual ? "Some(\"" + std::string(*actual) + "\")" : std::string("None");
    return std::unexpected(render_failure(notes + ": relationship " + link.id + " targets " + target +
                                          " with content type " + shown + ", expected " +
                                          std::string(pml::kSlideContentType)));
  }
  if (!opc::part_names_equal(target, slide_part)) {
    return std::unexpected(render_failure(notes + ": source slide " + target + " differs from owner " +
                                          std::string(slide_part)));
  }
  return {};
}

// Ids are numbered from 1 in list order: rId7 followed by rId2 becomes prefix 1 and prefix 2. The
// map from old to new ids and the renamed list must be used together, or references in the part
// would point nowhere.
std::expected<ReassignedRelationships, KavloError> reassign_relationship_ids(const opc::Package& package,
                                                                             std::string_view part,
                                                                             std::string_view prefix) {
  ReassignedRelationships out;
  const opc::RelationshipSet* set = package.relationship_set(part);
  if (set == nullptr) return out;
  out.relationships.reserve(set->relationships.size());
  std::size_t number = 0;
  for (const opc::Relationship& relationship : set->relationships) {
    std::string id = std::string(prefix) + std::to_string(++number);
    // With an id used twice, a reference to it could not be mapped to one new id.
    if (!out.ids.emplace(relationship.id, id).second) {
      return std::unexpected(
          render_failure(std::string(part) + ": duplicate relationship id " + relationship.id));
    }
    opc::Relationship renamed = relationship;
    renamed.id = std::move(id);
    // Every target must resolve from the export part as it did from its own.
    if (!opc::is_external_target_mode(relationship))
      renamed.target = opc::resolve_relationship_target(part, relationship.target);
    out.relationships.push_back(std::move(renamed));
  }
  return out;
}

// The tree itself counts as depth 1, so its children are scanned at that depth.
std::expected<std::vector<NotesPlaceholder>, KavloError> collect_notes_placeholders(const pml::GroupShape& tree) {
  std::vector<NotesPlaceholder> out;
  KAVLO_TRY(collect_placeholders_into(tree.children, out, 1));
  return out;
}

std::expected<void, KavloError> match_notes_master_placeholders(std::vector<pml::ShapeTreeChild>& master_shapes,
                                                                std::vector<NotesPlaceholder>& notes) {
  return match_into(master_shapes, notes, 1);
}

void strip_non_placeholder_shapes(std::vector<pml::ShapeTreeChild>& shapes) { strip_into(shapes, 1); }

std::size_t count_slide_image_placeholders(const std::vector<pml::ShapeTreeChild>& shapes) {
  return count_into(shapes, 1);
}

std::expected<scene::RenderedDocument, KavloError> render_notes_pages(const Presentation& document,
                                                                      const opc::Package& package,
                                                                      std::vector<text::CallerFont> caller_fonts) {
  auto run = render_presentation_pages(document, package, std::move(caller_fonts));
  KAVLO_TRY(run);
  scene::RenderedDocument out;
  out.font_uses = text::collect_page_fonts(run->fonts);
  const std::size_t slide_count = run->pages.pages.size();
  // Leaves before the main part and the notes master are read, so problems there do not stop an
  // empty deck.
  if (slide_count == 0) return out;
  out.diagnostics = std::move(run->pages.diagnostics);

  const std::optional<std::string> main = opc::main_document_part_name(package.package_relationships.relationships);
  if (!main) return std::unexpected(KavloError::MissingMainDocument{false});
  auto main_bytes = part_bytes_or_missing(package, *main);
  KAVLO_TRY(main_bytes);
  auto presentation = pml::read_presentation_part(main_bytes->view());
  if (!presentation) return std::unexpected(malformed_part_error(*main, presentation.error()));
  // 12700 EMU make a point, so a notes page 6858000 wide is 540 points wide.
  const double page_width = static_cast<double>(presentation->notes_size.cx) / 12700.0;
  const double page_height = static_cast<double>(presentation->notes_size.cy) / 12700.0;

  auto master = read_notes_master(package, *main, run->inputs.front().theme);
  KAVLO_TRY(master);
  const dml::ColorMap color_map =
      master->part.color_map ? master->part.color_map->resolution_map() : dml::ColorMap::default_map();
  // The notes master's own text style wins; without one the pages fall back on the default style
  // of the slide run.
  const dml::text::ListStyle& text_style =
      master->part.notes_style ? *master->part.notes_style : run->default_text_style;
  const std::optional<pml::HeaderFooterFlags> no_flags;
  const std::optional<pml::HeaderFooterFlags>& flags = master->real ? master->part.header_footer : no_flags;

  // A master without a slide image gets one where the neutral master has it.
  const bool master_has_slide_image = count_slide_image_placeholders(master->part.common_data.shape_tree.children) > 0;

  // The export part lives only in this copy of the package.
  opc::Package working = package;
  // Starts with the font notices of the slide run, so the pages add only new ones.
  std::set<std::string> seen(run->fonts.font_notes.begin(), run->fonts.font_notes.end());
  out.pages.reserve(slide_count);
  for (std::size_t i = 0; i < slide_count; ++i) {
    const std::uint64_t page_number = i + 1;
    const std::string& slide_part = run->inputs[i].slide_part;
    auto notes_part = find_notes_slide(working, slide_part);
    KAVLO_TRY(notes_part);

    std::optional<pml::NotesPart> notes;
    opc::RelationshipSet export_relationships = opc::RelationshipSet::fresh();
    // Copied and not moved, as the next page needs the master's relationships again.
    export_relationships.relationships = master->relationships;
    if (*notes_part) {
      const std::string& notes_name = **notes_part;
      // Links are checked under the original part name, before the ids are renamed and the content
      // merged.
      KAVLO_TRY(validate_notes_slide_links(working, slide_part, notes_name, master->part_name, master->real));
      auto bytes = part_bytes_or_missing(working, notes_name);
      KAVLO_TRY(bytes);
      auto read = pml::read_notes_slide_part(bytes->view());
      if (!read) return std::unexpected(malformed_part_error(notes_name, read.error()));
      auto renamed = reassign_relationship_ids(working, notes_name, "kavloNotes");
      KAVLO_TRY(renamed);
      auto reread = reidentify(*read, notes_name, renamed->ids);
      KAVLO_TRY(reread);
      notes = std::move(*reread);
      for (opc::Relationship& relationship : renamed->relationships)
        export_relationships.relationships.push_back(std::move(relationship));
    }
    // Counts on from the joined list: two master and three notes relationships give 6.
    export_relationships.next_id = static_cast<std::uint32_t>(export_relationships.relationships.size() + 1);
    // Replaces the set of the page before. This is done for slides without notes as well, so that
    // such a page sees only the master's relationships.
    working.set_relationship_set(kNotesExportPart, std::move(export_relationships));

    pml::CommonSlideData page = master->part.common_data;
    std::vector<pml::ShapeTreeChild>& shapes = page.shape_tree.children;
    if (notes) {
      // A background on the notes slide replaces the master's; without one the master's remains.
      if (notes->common_data.background) page.background = notes->common_data.background;
      auto shows_master = pml::read_show_master_shapes(pml::AttributeList(notes->root_attributes));
      if (!shows_master) return std::unexpected(render_failure("invalid notes showMasterSp Boolean"));
      // An attribute that is left out means the master's shapes are shown. They are stripped
      // before matching and before the notes shapes are added, so the notes slide's own shapes are
      // not affected.
      if (shows_master->value_or(true) == false) strip_non_placeholder_shapes(shapes);

      auto placeholders = collect_notes_placeholders(notes->common_data.shape_tree);
      KAVLO_TRY(placeholders);
      // Must come before the notes shapes are appended: matching drops placeholders that nothing
      // fills, and would look at appended ones too.
      KAVLO_TRY(match_notes_master_placeholders(shapes, *placeholders));
      for (const NotesPlaceholder& entry : *placeholders) {
        if (entry.taken) continue;
        out.diagnostics.push_back("notes slide placeholder " + placeholder_key_debug_text(entry.key) +
                                  " has no matching notes-master placeholder and was skipped");
      }
      // The children are copied, so the tree that the collected entries point into stays intact.
      for (const pml::ShapeTreeChild& child : notes->common_data.shape_tree.children)
        if (appended_from_notes(child, *placeholders)) shapes.push_back(child);
    }
    // Runs after filling because the filter judges a body by the text it now holds, and a slide
    // number by what the notes slide or the master left in it.
    filter_page_placeholders(shapes, flags, notes.has_value(), page_number);
    // Added last, when its id can be chosen against all shapes of the page; added earlier,
    // matching would have dropped it whenever the notes slide had no slide image to fill it.
    if (!master_has_slide_image) {
      auto image = default_slide_image(shapes, presentation->notes_size);
      KAVLO_TRY(image);
      shapes.push_back(std::move(*image));
    }
    // Counted on the finished page, since matching and the appended shapes can both change the
    // number. Zero fails just as two do.
    if (const std::size_t images = count_slide_image_placeholders(shapes); images != 1) {
      return std::unexpected(render_failure("notes master has " + std::to_string(images) +
                                            " visible slide-image placeholders, expected exactly one"));
    }

    AuxiliaryPageInput input;
    input.package = &working;
    // The export part resolves renamed ids of both the master and the notes slide.
    input.part_name = kNotesExportPart;
    input.page = &page;
    input.color_map = color_map;
    input.text_style = &text_style;
    input.table_styles = run->table_styles ? &*run->table_styles : nullptr;
    input.theme = master->theme.get();
    input.page_width = page_width;
    input.page_height = page_height;
    input.first_layout = run->inputs.front().layout.get();
    input.first_master = run->inputs.front().master.get();
    input.fonts = &run->fonts;
    input.page_number = page_number;
    // Slide pictures and slide inputs share one order, so the same index gives the picture of the
    // slide whose notes were read above.
    input.slide_page = run->pages.pages[i].get();
    auto drawn = render_auxiliary_page(input);
    KAVLO_TRY(drawn);
    out.pages.push_back(std::make_shared<const scene::PageModel>(std::move(drawn->page)));
    for (std::string& text : drawn->diagnostics) out.diagnostics.push_back(std::move(text));
    merge_unique_names(out.diagnostics, seen, drawn->font_notices);
  }
  // Collected again after the last page, so that fonts used only by notes text are included.
  out.font_uses = text::collect_page_fonts(run->fonts);
  return out;
}

}  // namespace kavlo::engine
