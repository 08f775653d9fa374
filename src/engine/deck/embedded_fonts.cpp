// The embedded-font inventory, embedding and removal.
#include "engine/deck/embedded_fonts.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/limits.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "engine/deck/document_properties.h"
#include "engine/document/part_numbering.h"
#include "engine/document/presentation.h"
#include "engine/document/resolve.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/parts/presentation_part.h"
#include "text/fonts/face_check.h"
#include "xml/helpers.h"

namespace kavlo::engine {

namespace {

// New font parts get names built from this folder, stem and extension; the extension is also what
// the default content type is registered for.
constexpr std::string_view kFontFolder = "/ppt/fonts";
constexpr std::string_view kFontStem = "font";
constexpr std::string_view kFontExtension = "fntdata";
constexpr std::string_view kEmbedTrueTypeFonts = "embedTrueTypeFonts";

KavloError font_error(std::string message) { return KavloError::InvalidFontEmbedding{std::move(message)}; }

// Passes an XML-layer result on with its error turned into a KavloError, so that callers can hand
// it to KAVLO_TRY. The void case is split off because there is no value to move out.
template <class T>
std::expected<T, KavloError> from_xml(xml::XmlResult<T> result) {
  if (!result) return std::unexpected(xml_error_into_core_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

// The presentation part's relationship of Id `id` that is an internal font
// relationship, with the part name its target resolves to.
std::optional<std::string> font_relationship_target(const Presentation& document, std::string_view id) {
  // A presentation part without relationships has no set, which counts the same as an unknown Id.
  const opc::RelationshipSet* set = document.package.relationship_set(document.main_part_name);
  if (set == nullptr) return std::nullopt;
  for (const opc::Relationship& r : set->relationships) {
    if (r.id != id) continue;
    // The first relationship with the Id settles the answer: one of another type, or one pointing
    // outside the package, ends the search with nothing instead of trying later ones.
    if (r.type != pml::rel::kFont || opc::is_external_target_mode(r)) return std::nullopt;
    return opc::resolve_relationship_target(document.main_part_name, r.target);
  }
  return std::nullopt;
}

// The ASCII-lower-cased part name, which the decoding cache is keyed by.
std::string folded(std::string_view name) {
  // Only A to Z are changed, so bytes of non-ASCII characters pass through:
  // "/ppt/fonts/Font1.fntdata" becomes "/ppt/fonts/font1.fntdata".
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The outcome of decoding one part. A part that yields no face is cached too, with `data` empty,
// so a broken part shared by several faces is tried once.
struct DecodedPart {
  pml::FontDataFormat format = pml::FontDataFormat::Unknown;
  std::optional<base::SharedBytes> data;
};

}  // namespace

std::expected<std::string, KavloError> resolve_embedded_font_part(const Presentation& document, std::string_view id) {
  auto target = font_relationship_target(document, id);
  if (!target) return std::unexpected(font_error("font relationship is missing, foreign or external"));
  auto type = document.package.content_types.content_type_of(*target);
  // The relationship alone proves little: the part it names must be present in the package and
  // carry the font-data content type.
  if (document.package.part_bytes(*target) == nullptr || !type || *type != pml::kFontDataContentType)
    return std::unexpected(font_error("font relationship does not target a font-data part"));
  return std::move(*target);
}

// Walks the list entry by entry and follows each face's relationship to its part. A step that
// fails leaves the later fields of the record at their defaults and the face is still listed, so
// callers must test `part_name` and `data` before using them.
std::expected<std::vector<EmbeddedTypefaceRecord>, KavloError> list_embedded_fonts(const Presentation& document) {
  std::vector<EmbeddedTypefaceRecord> out;
  const auto& list = document.presentation->embedded_fonts;
  if (!list) return out;
  std::unordered_map<std::string, DecodedPart> cache;
  std::size_t decoded_total = 0;
  for (const pml::EmbeddedFontItem& item : list->items) {
    const auto* entry = std::get_if<pml::EmbeddedFontEntry>(&item);
    if (entry == nullptr) continue;
    EmbeddedTypefaceRecord record{entry->typeface, {}, entry->panose, entry->pitch_family, entry->charset};
    // Going through the ranks in ascending order is what puts `faces` in rank order; ranks without
    // a face leave no record.
    for (std::uint8_t rank = 0; rank < pml::kEmbeddedFaceCount; ++rank) {
      if (!entry->faces[rank]) continue;
      EmbeddedFaceRecord face;
      face.kind = rank;
      face.relationship_id = *entry->faces[rank];
      face.part_name = font_relationship_target(document, face.relationship_id);
      const base::SharedBytes* payload = face.part_name ? document.package.part_bytes(*face.part_name) : nullptr;
      if (payload != nullptr) {
        face.stored_length = payload->size();
        auto type = document.package.content_types.content_type_of(*face.part_name);
        if (type && *type == pml::kFontDataContentType) {
          // Faces whose relationships lead to one part, in whatever ASCII case, share one slot.
          // The part is decoded once and counted once towards the size limit.
          auto [slot, fresh] = cache.try_emplace(folded(*face.part_name));
          if (fresh) {
            const pml::DecodedFontData decoded = pml::decode_font_data(payload->view());
            slot->second.format = decoded.format;
            if (decoded.face) {
              // The decoded face is a view into the payload, so its place is found by pointer
              // difference and kept as a slice. A face of 800 bytes starting at byte 200 of a
              // 1000-byte payload gives offset 200 and slice(200, 800).
              const auto offset = static_cast<std::size_t>(decoded.face->data() - payload->view().data());
              slot->second.data = payload->slice(offset, decoded.face->size());
              decoded_total += decoded.face->size();
              // Checked after each newly decoded part, before the next is decoded. A total exactly
              // at the limit passes.
              if (decoded_total > base::kMaxDecodedFontBytes)
                return std::unexpected(font_error("decoded fonts exceed 256 MiB"));
            }
          }
          // Taken from the slot for fresh and repeated parts alike; the format is reported even
          // when no face came out of the bytes.
          face.format = slot->second.format;
          face.data = slot->second.data;
        }
      }
      record.faces.push_back(std::move(face));
    }
    out.push_back(std::move(record));
  }
  return out;
}

namespace {

// Drops relationship `id` of the presentation part once nothing in the part
// names it, and its target part once no relationship reaches it.
std::expected<void, KavloError> remove_embedded_font_part(Presentation& staged, std::string_view id) {
  // The part name has to be resolved first: once the relationship is erased, the Id no longer
  // leads to it.
  auto part = resolve_embedded_font_part(staged, id);
  KAVLO_TRY(part);
  // Counts what the staged presentation still says, so callers take the face element out or point
  // it elsewhere before calling. Otherwise that element keeps the count above zero and nothing is
  // removed.
  auto references = from_xml(pml::count_relationship_references(staged.presentation.get(), id));
  KAVLO_TRY(references);
  if (*references != 0) return {};
  if (opc::RelationshipSet* set = staged.package.relationship_set_mut(staged.main_part_name))
    set->relationships.erase_if([&](const opc::Relationship& r) { return r.id == id; });
  remove_unreferenced_parts(staged.package, {*part});
  return {};
}

// The identity must hold something other than white space, but its length is measured untrimmed
// and in bytes. A tab, line feed or carriage return at any position refuses it.
bool identity_is_exact(std::string_view identity) {
  return !base::trim_unicode_whitespace(identity).empty() && identity.size() <= base::kMaxFontLicenseIdentityBytes &&
         identity.find_first_of("\t\n\r") == std::string_view::npos;
}

// The number of internal relationships anywhere in the package that reach `part`.
std::size_t relationships_reaching(const Presentation& document, std::string_view part) {
  // Counts relationships, not their sources: two in one set that lead to the same part count as 2.
  // Targets are resolved against their own source, since relative targets mean different parts
  // from different places.
  std::size_t count = 0;
  auto count_set = [&](std::string_view source, const opc::RelationshipSet& set) {
    for (const opc::Relationship& r : set.relationships)
      if (!opc::is_external_target_mode(r) &&
          opc::part_names_equal(opc::resolve_relationship_target(source, r.target), part))
        ++count;
  };
  count_set("/", document.package.package_relationships);
  document.package.relationship_sets.for_each(
      [&](const opc::RelationshipSetMap::Entry& e) { count_set(e.key, e.value); });
  return count;
}

}  // namespace

std::expected<void, KavloError> embed_font(Presentation& document, std::string_view name, std::uint8_t kind,
                                           std::string_view face, std::string_view license_identity,
                                           const PublishOptions& options) {
  // The arguments are all checked, and the wrapper is built, before the document is copied, so a
  // refused name, face or identity costs no copy.
  if (!identity_is_exact(license_identity))
    return std::unexpected(font_error("font embedding requires an exact nonempty license identity of at most 4096 bytes"));
  // Built even when the typeface is already listed, so the name is checked in both cases; the
  // entry itself is used only when the list has none.
  auto fresh_entry = from_xml(pml::new_embedded_font_entry(name));
  KAVLO_TRY(fresh_entry);
  auto validated = pml::validate_font_face(face);
  if (!validated) return std::unexpected(font_error(std::move(validated.error())));
  // A face the renderer cannot load would make every later render of the
  // deck fail: it is refused here, with the table at fault.
  if (auto unusable = text::unusable_face_reason(face))
    return std::unexpected(font_error("font '" + std::string(name) + "' cannot be rendered: " + *unusable));
  auto wrapper = pml::build_eot_wrapper(*validated);
  if (!wrapper) return std::unexpected(font_error(std::move(wrapper.error())));

  Presentation staged = clone_document(document);
  pml::PresentationPart& part = staged.presentation.mut();
  auto existing = from_xml(pml::find_embedded_font_for_edit(part, name));
  KAVLO_TRY(existing);

  // Stays empty unless the stored part can be overwritten in place; empty means a new part and a
  // new relationship further down.
  std::optional<std::string> chosen_id;
  std::string part_name;
  if (*existing != nullptr && (*existing)->faces[kind]) {
    const std::string id = *(*existing)->faces[kind];
    auto stored = resolve_embedded_font_part(document, id);
    KAVLO_TRY(stored);
    const base::SharedBytes* payload = document.package.part_bytes(*stored);
    // Equal bytes alone are not enough to stop here: with the flag absent or false the edit goes
    // on, so that the flag gets set.
    if (payload != nullptr && payload->view() == *wrapper) {
      auto flag = from_xml(pml::parse_font_boolean(document.presentation->root_attributes, kEmbedTrueTypeFonts));
      KAVLO_TRY(flag);
      if (*flag == std::optional<bool>(true)) return {};
    }
    auto references = from_xml(pml::count_relationship_references(document.presentation.get(), id));
    KAVLO_TRY(references);
    // The stored part is overwritten only when this face is its sole user: one mention of the Id
    // in the presentation part and one relationship in the package. If bold and italic shared a
    // part, replacing bold in place would change italic as well.
    if (*references == 1 && relationships_reaching(document, *stored) == 1) {
      chosen_id = id;
      part_name = *stored;
    }
  }
  if (!chosen_id) {
    part_name = next_part_name_after_highest(staged.package, kFontFolder, kFontStem, kFontExtension);
    chosen_id = opc::add_relationship(staged.package.relationship_set_entry(staged.main_part_name), pml::rel::kFont,
                                      relative_target(staged.main_part_name, part_name));
  }
  staged.package.set_part_bytes(part_name, std::move(*wrapper));
  auto type = staged.package.content_types.content_type_of(part_name);
  // A part without a type gets one through the default for its extension. Where the extension
  // already means something else, an override is set for this part alone, so other parts with that
  // extension keep their type.
  if (!type) staged.package.content_types.ensure_default_content_type(kFontExtension, pml::kFontDataContentType);
  else if (*type != pml::kFontDataContentType)
    staged.package.content_types.set_content_type_override(part_name, pml::kFontDataContentType);

  std::optional<std::string> previous;
  auto entry = from_xml(pml::find_embedded_font_for_edit(part, name));
  KAVLO_TRY(entry);
  if (*entry != nullptr) {
    auto replaced = from_xml(pml::set_embedded_font_face(**entry, kind, *chosen_id));
    KAVLO_TRY(replaced);
    previous = std::move(*replaced);
  } else {
    // The face is set before the insertion because the entry is moved into the list there.
    KAVLO_TRY(from_xml(pml::set_embedded_font_face(*fresh_entry, kind, *chosen_id)));
    KAVLO_TRY(from_xml(pml::insert_embedded_font(part, std::move(*fresh_entry))));
  }
  // An overwritten part keeps its Id and is skipped here. A replaced Id goes only after the entry
  // names the new one, and remains if another face still names it.
  if (previous && *previous != *chosen_id) KAVLO_TRY(remove_embedded_font_part(staged, *previous));
  auto flag = pml::parse_font_boolean(part.root_attributes, kEmbedTrueTypeFonts);
  // An absent, false or unreadable flag value is replaced by true.
  if (!flag || *flag != std::optional<bool>(true)) pml::set_presentation_flag(part, kEmbedTrueTypeFonts, true);
  return publish_edited_copy(document, std::move(staged), options);
}

std::expected<std::optional<EmbeddedTypefaceRecord>, KavloError> remove_font(Presentation& document,
                                                                             std::string_view name,
                                                                             const PublishOptions& options) {
  Presentation staged = clone_document(document);
  pml::PresentationPart& part = staged.presentation.mut();
  auto entry = from_xml(pml::find_embedded_font_for_edit(part, name));
  if (!entry) {
    // The refusal names removal rather than editing for a source it cannot type.
    const auto* refused = entry.error().get_if<KavloError::InvalidFontEmbedding>();
    // The match is on the exact message text, so rewording it where it is raised would let the
    // editing wording through here.
    if (refused && refused->text == "invalid value: unsupported embedded font source cannot be edited safely")
      return std::unexpected(font_error("invalid value: unsupported embedded font source cannot be removed safely"));
    return std::unexpected(std::move(entry.error()));
  }
  if (*entry == nullptr) return std::nullopt;
  auto opaque = from_xml(pml::entry_has_opaque_content(**entry));
  KAVLO_TRY(opaque);
  // Content the model cannot interpret would be lost with the entry, so the removal is refused.
  if (*opaque) return std::unexpected(font_error("invalid value: removing embedded font would discard opaque source"));
  // A copy, because erasing from the list below invalidates the pointer to the entry.
  const pml::EmbeddedFontEntry removed = **entry;
  auto& items = part.embedded_fonts->items;
  std::erase_if(items, [&](const pml::EmbeddedFontItem& item) {
    const auto* e = std::get_if<pml::EmbeddedFontEntry>(&item);
    return e != nullptr && e->typeface == name;
  });
  // Each face must lead to a font-data part; one broken relationship refuses the whole removal.
  for (const auto& id : removed.faces)
    if (id) KAVLO_TRY(resolve_embedded_font_part(document, *id));
  // Read from `document`, which still has the typeface, not from the staged copy it was just
  // erased from.
  auto inventory = list_embedded_fonts(document);
  KAVLO_TRY(inventory);
  std::optional<EmbeddedTypefaceRecord> result;
  for (auto& record : *inventory)
    if (!result && record.typeface == name) result = std::move(record);
  // The entry is already out of the staged list, so its own faces do not count as references; an
  // Id that another typeface names is kept.
  for (const auto& id : removed.faces)
    if (id) KAVLO_TRY(remove_embedded_font_part(staged, *id));
  KAVLO_TRY(publish_edited_copy(document, std::move(staged), options));
  return result;
}

std::expected<std::optional<EmbeddedFaceRecord>, KavloError> remove_embedded_font(Presentation& document,
                                                                                  std::string_view name,
                                                                                  std::uint8_t kind,
                                                                                  const PublishOptions& options) {
  Presentation staged = clone_document(document);
  pml::PresentationPart& part = staged.presentation.mut();
  auto entry = from_xml(pml::find_embedded_font_for_edit(part, name));
  KAVLO_TRY(entry);
  // The range test comes before the index, so a `kind` of 4 or more returns nothing instead of
  // reading past the faces.
  if (*entry == nullptr || kind >= pml::kEmbeddedFaceCount || !(*entry)->faces[kind]) return std::nullopt;
  // Copied, since the face that holds the Id is taken out before the Id is last used.
  const std::string id = *(*entry)->faces[kind];
  KAVLO_TRY(resolve_embedded_font_part(document, id));
  auto inventory = list_embedded_fonts(document);
  KAVLO_TRY(inventory);
  std::optional<EmbeddedFaceRecord> result;
  for (auto& record : *inventory) {
    if (result || record.typeface != name) continue;
    for (auto& face : record.faces)
      if (!result && face.kind == kind) result = std::move(face);
  }
  // The face element goes first, so that the reference count in the next step no longer includes
  // it.
  KAVLO_TRY(from_xml(pml::remove_embedded_font_face(**entry, kind)));
  KAVLO_TRY(remove_embedded_font_part(staged, id));
  KAVLO_TRY(publish_edited_copy(document, std::move(staged), options));
  return result;
}

}  // namespace kavlo::engine
