/*
 * Collects the typefaces that carried XML parts ask for, then brings the source's embedded font
 * programs for those typefaces into the destination. Names are looked up after the same full
 * lower-casing throughout. The import first decides from the two activation flags whether to
 * carry, then handles one source entry at a time, and last stores the main part's new
 * relationships and sets the flag. The caller's `global_part_map` ties a source font part to its
 * destination part, so a program is stored once. The stage is edited on the way, so an error can
 * leave earlier entries in it.
 */
#include "engine/import/font_import.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/propagate.h"
#include "chart/names.h"
#include "dml/names.h"
#include "engine/deck/embedded_fonts.h"
#include "engine/document/resolve.h"
#include "engine/document/theme_masters.h"
#include "opc/names.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/presentation_part.h"
#include "text/case_mapping.h"
#include "xml/element_cursor.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

constexpr std::string_view kActivationFlag = "embedTrueTypeFonts";
// Indexed by face rank for messages, so the order has to stay that of the ranks: rank 1 reads as
// Bold.
constexpr std::array<std::string_view, 4> kFaceNames = {"Regular", "Bold", "Italic", "BoldItalic"};

// The namespaces an element and all its ancestors must belong to for a typeface to count; an
// element from another namespace shuts out its whole subtree.
constexpr std::array<std::string_view, 7> kContainerNamespaces = {
    dml::kDrawingMlNamespace,     dml::kChartMlNamespace,  chart::kChartExNamespace,
    chart::kChartDrawingNamespace, pml::kPresentationMlNamespace, dml::kModernCommentNamespace,
    xml::kMarkupCompatibilityNamespace,
};

bool is_container_namespace(const std::optional<std::string_view>& uri) {
  if (!uri) return false;
  for (std::string_view n : kContainerNamespaces)
    if (n == *uri) return true;
  return false;
}

bool is_xml_content_type(std::string_view type) {
  return (type.size() >= 4 && type.ends_with("+xml")) || type == opc::kXmlContentType;
}

KavloError font_failure(std::string message) { return KavloError::InvalidFontEmbedding{std::move(message)}; }
KavloError font_failure(const xml::PartXmlError& error) { return font_failure(error.message()); }

// Items of another kind in the list are passed over. The pointers refer into `part`, so they hold
// only until its font list is edited.
std::vector<const pml::EmbeddedFontEntry*> font_entries(const pml::PresentationPart& part) {
  std::vector<const pml::EmbeddedFontEntry*> out;
  if (!part.embedded_fonts) return out;
  for (const pml::EmbeddedFontItem& item : part.embedded_fonts->items)
    if (const auto* entry = std::get_if<pml::EmbeddedFontEntry>(&item)) out.push_back(entry);
  return out;
}

// A face of the source entry taken into the working entry: the face set
// when it is free, kept when it already has that id; the descriptions
// (typeface, panose, pitch family, charset) must be the same.
xml::XmlResult<void> merge_embedded_font_face(pml::EmbeddedFontEntry& working, const pml::EmbeddedFontEntry& source,
                                              std::uint8_t rank, const std::string& id) {
  // Tested first, so a differing description is refused even when the face id already matches. The
  // typeface is compared exactly, though entries are paired without regard to case: Foo and FOO
  // are paired and then refused here.
  if (working.typeface != source.typeface || working.panose != source.panose ||
      working.pitch_family != source.pitch_family || working.charset != source.charset)
    return std::unexpected(xml::PartXmlError::invalid_value("embedded font description conflicts with destination"));
  // An unset face never equals an id, so there are three outcomes: the same id is kept, another id
  // is refused, an unset face is filled. A face holding rId5 accepts rId5 and refuses rId7.
  if (working.faces[rank] == id) return {};
  if (working.faces[rank])
    return std::unexpected(xml::PartXmlError::invalid_value("embedded font face conflicts with destination"));
  auto set = pml::set_embedded_font_face(working, rank, id);
  if (!set) return std::unexpected(set.error());
  return {};
}

}  // namespace

std::expected<std::unordered_set<std::string>, KavloError> collect_used_typefaces(const opc::Package& source_package,
                                                                                  const PartNameSet& carried) {
  std::unordered_set<std::string> out;
  for (const std::string& part : carried) {
    const base::SharedBytes* bytes = source_package.part_bytes(part);
    if (bytes == nullptr) continue;
    const auto type = source_package.content_types.content_type_of(part);
    if (!type || !is_xml_content_type(*type)) continue;
    // One open element: `context` tells that it and all its ancestors are in accepted namespaces
    // and outside an extension list, `drawing` that it is itself a DrawingML element.
    struct Open {
      bool context;
      bool drawing;
      std::string local;
    };
    std::vector<Open> path;
    xml::Reader reader(bytes->view());
    xml::ElementCursor cursor(reader);
    for (;;) {
      auto ev = cursor.next_event();
      if (!ev) return std::unexpected(malformed_part_error(part, ev.error()));
      if (ev->kind == xml::EventKind::Eof) break;
      if (!ev->is_element()) continue;
      const xml::CursorElement& e = cursor.current();
      // Cuts the path back to the ancestors of this element: at level 2 the first two entries stay
      // and those of closed elements go.
      path.resize(std::min(path.size(), e.level));
      const Open* parent = path.empty() ? nullptr : &path.back();
      const bool context =
          (parent == nullptr || parent->context) && is_container_namespace(e.namespace_uri) && e.local != "extLst";
      const bool drawing = e.in(dml::kDrawingMlNamespace);
      // Counted are typefaces directly below run properties or below a theme's major or minor
      // font. A typeface attribute elsewhere adds no name.
      if (context && drawing && parent != nullptr && parent->drawing &&
          (e.local == "latin" || e.local == "ea" || e.local == "cs" || e.local == "font") &&
          (parent->local == "rPr" || parent->local == "defRPr" || parent->local == "endParaRPr" ||
           parent->local == "majorFont" || parent->local == "minorFont")) {
        xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, false);
        for (;;) {
          auto a = attributes.next();
          if (!a) return std::unexpected(malformed_part_error(part, xml::PartXmlError::from_attr(a.error())));
          if (!*a) break;
          if ((*a)->name != "typeface") continue;
          auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape);
          if (!value) return std::unexpected(malformed_part_error(part, xml::PartXmlError::from_attr(value.error())));
          // Folded here because the later lookups use folded entry names. A theme reference such
          // as +mn-lt goes in as it stands.
          if (!value->empty()) out.insert(text::lower_case_full(*value));
          break;
        }
      }
      if (!e.is_empty()) path.push_back(Open{context, drawing, std::string(e.local)});
    }
  }
  return out;
}

namespace {

// 1. Whether the two decks' embedded fonts are active, and so whether
// there is anything to carry; a mix that cannot hold is refused.
std::expected<bool, KavloError> fonts_to_carry(const Presentation& stage, const Presentation& source,
                                               const std::unordered_set<std::string>& typefaces) {
  auto source_flag = pml::parse_font_boolean(source.presentation->root_attributes, kActivationFlag);
  if (!source_flag) return std::unexpected(font_failure(source_flag.error()));
  auto destination_flag = pml::parse_font_boolean(stage.presentation->root_attributes, kActivationFlag);
  if (!destination_flag) return std::unexpected(font_failure(destination_flag.error()));
  const std::vector<const pml::EmbeddedFontEntry*> present = font_entries(stage.presentation.get());
  const bool source_active = *source_flag == true;
  // An unset flag counts as inactive, like false. Turning it on would activate all the embedded
  // fonts the destination holds, so an active source is accepted only when there are none.
  if (*destination_flag != true) {
    if (!source_active) return false;
    if (!present.empty())
      return std::unexpected(font_failure("activating imported fonts would activate unrelated inactive destination programs"));
  } else if (!source_active) {
    // The source shows these typefaces without its embedded programs, while the destination would
    // apply its own to them. That is refused just for typefaces the carried parts use; otherwise
    // there is nothing to carry.
    for (const pml::EmbeddedFontEntry* entry : present)
      if (typefaces.contains(text::lower_case_full(entry->typeface)))
        return std::unexpected(font_failure("inactive source font appearance conflicts with destination active stored program"));
    return false;
  }
  // Left are an active source with an active destination, or with an inactive one that has no font
  // entries.
  return true;
}

// The destination entry of the same typeface, as a copy: the stage's model
// is replaced when it is edited.
std::expected<std::optional<pml::EmbeddedFontEntry>, KavloError> destination_entry_like(
    const Presentation& stage, const pml::EmbeddedFontEntry& entry) {
  const std::string folded = text::lower_case_full(entry.typeface);
  std::optional<pml::EmbeddedFontEntry> matched;
  for (const pml::EmbeddedFontEntry* there : font_entries(stage.presentation.get())) {
    if (text::lower_case_full(there->typeface) != folded) continue;
    // Two entries that fold to the same name, such as Foo and FOO, leave no single one to merge
    // into.
    if (matched) return std::unexpected(font_failure("ambiguous destination imported font " + entry.typeface));
    matched = *there;
  }
  return matched;
}

// A face id given to an entry new to the destination, checked as a
// relationship id first.
std::expected<void, KavloError> set_new_entry_face(pml::EmbeddedFontEntry& working_entry, std::uint8_t rank,
                                                   const std::string& id) {
  if (auto checked = xml::check_xml_chars("embedded font relationship id", id); !checked)
    return std::unexpected(font_failure(checked.error()));
  if (auto checked = pml::check_font_relationship_id(id); !checked)
    return std::unexpected(font_failure(checked.error()));
  if (auto set = pml::set_embedded_font_face(working_entry, rank, id); !set)
    return std::unexpected(font_failure(set.error()));
  return {};
}

// One source face of a font part, with its payload and relationships.
struct SourceFace {
  // A reference into the source entry, so a SourceFace must not outlive that entry. Payload and
  // relationships are likewise borrowed from the source package.
  const std::string& id;  // the source relationship id
  std::string part;
  const base::SharedBytes* payload = nullptr;
  const opc::RelationshipSet* relationships = nullptr;
};

// The carrying of the selected entries' faces into the stage.
struct FontCarry {
  Presentation& stage;
  const Presentation& source;
  const opc::Package& source_package;
  PartNameMap& global_part_map;
  const opc::RelationshipSet& source_rels;
  // The destination main part's relationships as they were before the import, against which stored
  // faces are compared; `working` starts equal and gathers the additions.
  const opc::RelationshipSet& baseline;
  opc::RelationshipSet working;
  std::unordered_map<std::string, std::string> face_ids;
  std::size_t added = 0;
  // Set for faces kept as well as for faces copied, while `added` counts new relationships. When
  // stored faces were merely kept, `added` is 0 and `carried` is true.
  bool carried = false;

  std::expected<SourceFace, KavloError> source_face(const std::string& r) const {
    auto font_part = resolve_embedded_font_part(source, r);
    KAVLO_TRY(font_part);
    SourceFace face{r, std::move(*font_part)};
    face.payload = source_package.part_bytes(face.part);
    if (face.payload == nullptr) return std::unexpected(KavloError::MissingPart{face.part});
    face.relationships = source_package.relationship_set(face.part);
    // A font part may own external relationships; an internal one would reach a further part,
    // which this copy does not bring.
    if (face.relationships != nullptr)
      for (const opc::Relationship& rel : face.relationships->relationships)
        if (!opc::is_external_target_mode(rel))
          return std::unexpected(
              font_failure(face.part + " has unsupported font-data relationship " + std::string(rel.type)));
    return face;
  }

  // A face the destination already stores under `d`: it must be the very
  // same program, and is then kept.
  std::expected<void, KavloError> keep_stored_face(const SourceFace& face, const std::string& d,
                                                   const pml::EmbeddedFontEntry& entry,
                                                   pml::EmbeddedFontEntry& working_entry, std::uint8_t rank) {
    auto there = resolve_embedded_font_part(stage, d);
    KAVLO_TRY(there);
    // Four things must agree: the relationship to the part, the part's bytes, whether it has a
    // relationship set, and what that set holds. The last is compared as written XML, and a failed
    // write counts as a difference.
    auto same_relationship = opc::retained_relationship_content_equal(source_rels, face.id, baseline, d);
    if (!same_relationship) return std::unexpected(KavloError(same_relationship.error()));
    const base::SharedBytes* there_bytes = stage.package.part_bytes(*there);
    bool same = *same_relationship && there_bytes != nullptr && there_bytes->view() == face.payload->view();
    const opc::RelationshipSet* there_rels = stage.package.relationship_set(*there);
    // After this, if `same` still holds, both sets are null or neither is, which lets the block
    // below dereference `there_rels`.
    if (same && (face.relationships == nullptr) != (there_rels == nullptr)) same = false;
    if (same && face.relationships != nullptr) {
      auto a = opc::write_relationships_xml(*face.relationships);
      auto b = opc::write_relationships_xml(*there_rels);
      same = a && b && a->view() == b->view();
    }
    if (!same)
      return std::unexpected(font_failure("imported font " + entry.typeface + " face " +
                                          std::string(kFaceNames[rank]) + " conflicts with destination stored program"));
    global_part_map.insert_or_assign(face.part, *there);
    // The working entry already holds `d` at this rank, so the call changes nothing and serves to
    // refuse differing descriptions.
    if (auto merged = merge_embedded_font_face(working_entry, entry, rank, d); !merged)
      return std::unexpected(font_failure(merged.error()));
    carried = true;
    return {};
  }

  // The id of the main part's relationship to a face's copy: the copy
  // stored once per source part, the relationship added once per source id.
  std::string stored_face_id(const SourceFace& face) {
    // Faces that share a source id get the same destination id, while two ids that lead to one
    // part get a relationship each but share the copy.
    if (auto known = face_ids.find(face.id); known != face_ids.end()) return known->second;
    std::string target;
    if (auto placed = global_part_map.find(face.part); placed != global_part_map.end()) {
      target = placed->second;
    } else {
      target = allocate_part_name_like(stage.package, face.part);
      stage.package.set_part_bytes(target, *face.payload);
      stage.package.content_types.set_content_type_override(target, pml::kFontDataContentType);
      if (face.relationships != nullptr) stage.package.set_relationship_set(target, *face.relationships);
      global_part_map.insert_or_assign(face.part, target);
    }
    if (working.next_id == 0) working.next_id = 1;
    // Goes to `working`, not to the stage, which receives the new relationships once all entries
    // are done.
    std::string id = opc::add_relationship(working, pml::rel::kFont, relative_target(stage.main_part_name, target));
    ++added;
    face_ids.emplace(face.id, id);
    return id;
  }

  // 3. One selected entry, each of its faces in rank order, then the entry
  // put in the destination's list.
  std::expected<void, KavloError> carry_entry(const pml::EmbeddedFontEntry& entry, pml::PresentationPart& scratch) {
    // The call needs an editable part, so it runs on the scratch copy. Its result is used for the
    // error alone, which stops this entry before it touches the stage.
    if (auto editable = pml::find_embedded_font_for_edit(scratch, entry.typeface); !editable)
      return std::unexpected(font_failure(editable.error()));
    auto matched = destination_entry_like(stage, entry);
    KAVLO_TRY(matched);
    // Points into the local copy, so it stays valid when the stage's model is edited below.
    const pml::EmbeddedFontEntry* match = *matched ? &**matched : nullptr;
    // A new entry starts as a copy of the source's, with source ids in its faces. The loop visits
    // every set face and puts a destination id over it, so none is left when it completes: a Bold
    // of rId3 becomes, say, rId12.
    pml::EmbeddedFontEntry working_entry = match != nullptr ? *match : entry;
    for (std::uint8_t rank = 0; rank < pml::kEmbeddedFaceCount; ++rank) {
      // A face the source lacks is skipped, so one that the destination alone has stays in the
      // merged entry.
      if (!entry.faces[rank]) continue;
      auto face = source_face(*entry.faces[rank]);
      KAVLO_TRY(face);
      if (match != nullptr && match->faces[rank]) {
        KAVLO_TRY(keep_stored_face(*face, *match->faces[rank], entry, working_entry, rank));
        continue;
      }
      const std::string id = stored_face_id(*face);
      if (match != nullptr) {
        if (auto merged = merge_embedded_font_face(working_entry, entry, rank, id); !merged)
          return std::unexpected(font_failure(merged.error()));
      } else {
        KAVLO_TRY(set_new_entry_face(working_entry, rank, id));
      }
      carried = true;
    }
    pml::PresentationPart& part = stage.presentation.mut();
    if (match == nullptr) {
      if (auto inserted = pml::insert_embedded_font(part, std::move(working_entry)); !inserted)
        return std::unexpected(font_failure(inserted.error()));
    } else if (!(working_entry == *match)) {
      // Reached when the merge changed something. The entry is looked up again because `match` is
      // a copy, and writing to it would not reach the stage.
      auto editable = pml::find_embedded_font_for_edit(part, match->typeface);
      if (!editable) return std::unexpected(font_failure(editable.error()));
      if (*editable != nullptr) **editable = std::move(working_entry);
    }
    return {};
  }
};

}  // namespace

std::expected<void, KavloError> import_embedded_fonts(Presentation& stage, const Presentation& source,
                                                      const opc::Package& source_package,
                                                      const std::unordered_set<std::string>& typefaces,
                                                      PartNameMap& global_part_map) {
  auto go_on = fonts_to_carry(stage, source, typefaces);
  KAVLO_TRY(go_on);
  if (!*go_on) return {};

  // 2. The source entries the carried parts use.
  std::vector<pml::EmbeddedFontEntry> selected;
  for (const pml::EmbeddedFontEntry* entry : font_entries(source.presentation.get()))
    if (typefaces.contains(text::lower_case_full(entry->typeface))) selected.push_back(*entry);
  if (selected.empty()) return {};
  // Used when the source main part has no relationship set. `source_rels` may refer to it, so it
  // has to live as long as `carry`.
  const opc::RelationshipSet empty = opc::RelationshipSet::fresh();
  const opc::RelationshipSet* source_main = source_package.relationship_set(source.main_part_name);
  const opc::RelationshipSet& source_rels = source_main != nullptr ? *source_main : empty;
  const opc::RelationshipSet* stage_main = stage.package.relationship_set(stage.main_part_name);
  const opc::RelationshipSet baseline = stage_main != nullptr ? *stage_main : opc::RelationshipSet::fresh();
  // Filled by position, so the order must follow the fields; `baseline` is given twice, first for
  // the reference, then for the copy that becomes `working`.
  FontCarry carry{stage, source, source_package, global_part_map, source_rels, baseline, baseline, {}, 0, false};
  pml::PresentationPart scratch = source.presentation.get();

  // 3. Each selected entry.
  for (const pml::EmbeddedFontEntry& entry : selected) KAVLO_TRY(carry.carry_entry(entry, scratch));

  // 4-5. The new font relationships, and the fonts made active.
  if (carry.added != 0) stage.package.set_relationship_set(stage.main_part_name, std::move(carry.working));
  // Selected entries without any face carry nothing, and the flag is then left alone.
  if (!carry.carried) return {};
  auto now = pml::parse_font_boolean(stage.presentation->root_attributes, kActivationFlag);
  if (!now) return std::unexpected(font_failure(now.error()));
  // An explicit false is refused, where an unset flag is turned on below; the check at the start
  // treated the two alike.
  if (*now == false) return std::unexpected(font_failure("destination disables retaining imported embedded fonts"));
  if (*now != true) pml::set_presentation_flag(stage.presentation.mut(), kActivationFlag, true);
  return {};
}

}  // namespace kavlo::engine
