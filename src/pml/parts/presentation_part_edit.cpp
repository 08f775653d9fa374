// Edits of the presentation part: the notes master list, custom-show slide
// references, sections, the embedded font list and the root flags.
#include <unordered_set>
#include <utility>

#include "pml/parts/presentation_part.h"
#include "xml/element_cursor.h"
#include "base/propagate.h"
#include "xml/helpers.h"
#include "xml/writer.h"
#include "pml/names.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// Items of the list whose p:font names `typeface`, typed or raw.
XmlResult<std::size_t> count_typeface_items(const EmbeddedFontList& list, std::string_view typeface) {
  // Typed and raw items are both searched through their text, so a font the model keeps only as
  // raw bytes still counts. The text of an item may use prefixes declared further out, which is
  // why the list's own bindings form the starting scope.
  const NamespaceFrame frame = xml::build_namespace_map(list.namespaces);
  std::size_t count = 0;
  for (const auto& item : list.items) {
    std::string_view text = embedded_font_item_text(item);
    auto root = parse_embedded_font_fragment(text, frame);
    KAVLO_TRY(root);
    if (!*root || (*root)->local_name != "embeddedFont") continue;
    auto parts = locate_embedded_font_element(text);
    KAVLO_TRY(parts);
    for (const auto& child : parts->children) {
      // The item's own scope is passed on here, not the list's, because the item may declare the
      // prefix its children use.
      auto f = parse_embedded_font_fragment(child, (*root)->frame);
      KAVLO_TRY(f);
      if (!*f || (*f)->local_name != "font") continue;
      xml::Reader r(child);
      xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
      auto tag = read_part_event(walk);
      KAVLO_TRY(tag);
      auto value = find_decoded_attribute(*tag, "typeface");
      KAVLO_TRY(value);
      // The match is exact, on the decoded value. Each matching p:font adds one, so a single item
      // holding two of them gives 2 and already counts as ambiguous in
      // find_embedded_font_for_edit.
      if (*value && **value == typeface) ++count;
    }
  }
  return count;
}

XmlModelError ambiguous_lists() {
  return XmlModelError::invalid_value("ambiguous embedded font lists cannot be edited safely");
}

// The first attribute of that name, compared as stored with its prefix, or null. The pointer leads
// into the vector and is good only until the vector changes.
const RetainedAttribute* first_named(const std::vector<RetainedAttribute>& attributes, std::string_view name) {
  for (const auto& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Notes master list

XmlResult<void> insert_notes_master_id(PresentationPart& part, std::string_view rel_id) {
  if (rel_id.empty()) return std::unexpected(XmlModelError::invalid_value("empty notes master relationship"));
  // The model has no field for the notes master list; it is among the retained children as text.
  // Writing the part and walking the result finds it there, and a model that cannot be written
  // fails here before anything is changed.
  auto bytes = write_presentation_part(part);
  KAVLO_TRY(bytes);

  std::size_t lists = 0;
  std::vector<std::string> ids;
  bool inside_list = false;
  xml::Reader r(*bytes);
  xml::ElementCursor cursor(r);
  // Turns the flag off again once the list is over, so that a notesMasterId under a later child of
  // the root is not taken for one of the list's.
  auto on_other = [&](const Event& ev) {
    if (ev.kind == EventKind::EndTag && cursor.depth() == 1) inside_list = false;
  };
  for (;;) {
    KAVLO_TRY_ASSIGN(const xml::CursorElement* element, cursor.next_element(on_other));
    if (element == nullptr) break;
    const xml::CursorElement& e = *element;
    const std::size_t depth = e.level + 1;  // the root is at depth 1
    const bool pml = e.in(kPresentationMlNamespace);
    if (depth == 2 && pml && xml::local_name_after_last_colon(e.tag.name) == "notesMasterIdLst") {
      ++lists;
      // An empty list tag has no content to be inside of; setting the flag for it would carry over
      // to the next child of the root.
      inside_list = !e.is_empty();
    } else if (depth == 3 && inside_list && pml && xml::local_name_after_last_colon(e.tag.name) == "notesMasterId") {
      auto attrs = xml::collect_attributes(e.tag);
      KAVLO_TRY(attrs);
      std::optional<std::string> found;
      for (auto& [name, value] : *attrs) {
        // An attribute without a prefix is in no namespace, so a plain `id` is never the
        // relationship id. The prefix is resolved rather than compared with "r", since retained
        // text may bind another one.
        if (xml::local_name_after_last_colon(name) != "id" || name.find(':') == std::string::npos) continue;
        auto ns = xml::resolve_prefix(e.scope, name);
        if (!ns || *ns != kRelationshipsNamespace) continue;
        // Two prefixes bound to the relationships namespace can each carry an `id` on one tag;
        // neither is preferred.
        if (found) return std::unexpected(XmlModelError::invalid_value("ambiguous notes master r:id"));
        found = std::move(value);
      }
      if (!found) return std::unexpected(XmlModelError::invalid_value("notes master id lacks r:id"));
      ids.push_back(std::move(*found));
    }
  }

  if (lists == 0) {
    std::string text = "<p:notesMasterIdLst><p:notesMasterId";
    append_attribute(text, "r:id", rel_id);
    text.append("/></p:notesMasterIdLst>");
    // Slot 2 is written by write_head after the master list and before the slide list. The text
    // needs no declarations of its own because the writer puts p and r on the root.
    part.retained.push_back(RetainedFragment{std::move(text), 2, {}});
    return {};
  }
  // Repeating a call with the same id succeeds and changes nothing. An empty list, a second list,
  // a second id or a different id, such as a stored rId5 against rId7, is refused.
  if (lists == 1 && ids.size() == 1 && ids.front() == rel_id) return {};
  return std::unexpected(XmlModelError::invalid_value("notes master list disagrees with its global relationship"));
}

XmlResult<std::optional<std::string>> read_slide_reference_rel_id(const Event& tag, const NamespaceFrame& frame) {
  using Out = std::optional<std::string>;
  if (!tag.is_element() || xml::local_name_after_last_colon(tag.name) != "sld" ||
      !in_namespace(frame, tag.name, kPresentationMlNamespace))
    return Out{};
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return Out{};
    std::string_view name = (*a)->name;
    // A p:sld may also have a plain `id`; only a prefixed one in the relationships namespace is
    // wanted, and the first such attribute ends the search.
    if (name.find(':') == std::string_view::npos || xml::local_name_after_last_colon(name) != "id") continue;
    auto ns = xml::resolve_prefix(frame, name);
    if (!ns || *ns != xml::kRelationshipsNamespace) continue;
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Normalize10, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    return Out(std::move(*value));
  }
}

// ---------------------------------------------------------------------------
// Sections

XmlResult<void> edit_section_list(PresentationPart& part, std::vector<PresentationSection> sections) {
  // Entries without an id add nothing here, so no section can refer to them.
  std::unordered_set<std::uint32_t> deck;
  deck.reserve(part.slides.entries.size());
  for (const auto& e : std::as_const(part.slides.entries))
    if (e.id) deck.insert(*e.id);
  // The keys are views of the strings in `sections`, which must stay untouched while the set is in
  // use; the vector is moved from only after all checks.
  std::unordered_set<std::string_view> section_ids;
  // One set serves all sections: with {256, 257} and then {257}, the second 257 is refused. An id
  // repeated within one section fails the same way.
  std::unordered_set<std::uint32_t> assigned;
  for (const auto& section : sections) {
    if (!section.id) return std::unexpected(XmlModelError::invalid_value("section mutation requires an id"));
    auto guid = check_braced_guid(*section.id);
    if (!guid) return guid;
    if (!section_ids.insert(*section.id).second)
      return std::unexpected(XmlModelError::invalid_value("duplicate section id " + *section.id));
    for (std::uint32_t id : section.slide_ids) {
      if (!deck.contains(id))
        return std::unexpected(XmlModelError::invalid_value("unknown section slide id " + std::to_string(id)));
      if (!assigned.insert(id).second)
        return std::unexpected(
            XmlModelError::invalid_value("slide id " + std::to_string(id) + " belongs to more than one section"));
    }
  }
  if (sections.empty() && part.ext_lst && part.section_list_span) {
    const auto span = *part.section_list_span;
    // Checked before the cut below: a start past the end would make the unsigned length wrap, and
    // a start past the text would make substr throw.
    if (span.start > span.end || span.end > part.ext_lst->size())
      return std::unexpected(XmlModelError::invalid_value("section list span lies outside p:extLst"));
    // The cut text lacks the declarations of the elements around it, so the bindings stored with
    // the section list are handed over too.
    auto direct = section_list_has_direct_content(
        std::string_view(*part.ext_lst).substr(span.start, span.end - span.start), part.section_namespaces);
    KAVLO_TRY(direct);
    if (*direct)
      return std::unexpected(
          XmlModelError::invalid_value("cannot clear sections while preserving direct section-list raw payload"));
  }
  part.sections = std::move(sections);
  // Set even when the new sections equal the old, and only after every check has passed, so a
  // refused edit leaves the part as it was. write_section_list receives the flag, and
  // same_but_slide_entries compares it.
  part.sections_edited = true;
  return {};
}

// ---------------------------------------------------------------------------
// Embedded font list

XmlResult<EmbeddedFontEntry*> find_embedded_font_for_edit(PresentationPart& part, std::string_view typeface) {
  // A second list is kept as retained text outside `embedded_fonts`, so a search of the typed list
  // could miss a typeface that stands there.
  if (part.extra_embedded_font_list) return std::unexpected(ambiguous_lists());
  if (!part.embedded_fonts) return nullptr;
  EmbeddedFontList& list = *part.embedded_fonts;
  auto count = count_typeface_items(list, typeface);
  KAVLO_TRY(count);
  if (*count >= 2) return std::unexpected(XmlModelError::invalid_value("ambiguous embedded font typeface"));
  for (auto& item : list.items) {
    auto* entry = std::get_if<EmbeddedFontEntry>(&item);
    if (entry && entry->typeface == typeface) {
      // Marked before the caller has changed anything, because later writes through the pointer
      // cannot be noticed. The pointer leads into the list's items; do not hold it across
      // insert_embedded_font, which appends to them.
      list.modified = true;
      return entry;
    }
  }
  if (*count == 0) return nullptr;
  // One item names the typeface, but no typed entry does: it is held in a form that offers no
  // entry to edit.
  return std::unexpected(XmlModelError::invalid_value("unsupported embedded font source cannot be edited safely"));
}

XmlResult<void> insert_embedded_font(PresentationPart& part, EmbeddedFontEntry entry) {
  if (part.extra_embedded_font_list) return std::unexpected(ambiguous_lists());
  if (part.embedded_fonts) {
    auto count = count_typeface_items(*part.embedded_fonts, entry.typeface);
    KAVLO_TRY(count);
    // Here a single match is enough to refuse, raw items included.
    if (*count != 0) return std::unexpected(XmlModelError::invalid_value("embedded font typeface already exists"));
  }
  // Only the root's start tag is read from these bytes: it shows the namespaces in force as the
  // part will be written, the fixed ones and those among the root attributes.
  auto bytes = write_presentation_part(part);
  KAVLO_TRY(bytes);
  xml::Reader r(*bytes);
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  auto root = read_part_event(walk);
  KAVLO_TRY(root);
  if (root->kind != EventKind::StartTag)
    return std::unexpected(XmlModelError::invalid_value("written presentation part does not begin with its root"));
  auto root_frame = xml::open_element_scope(NamespaceFrame{}, *root);
  KAVLO_TRY(root_frame);

  // The scope in which the entry will stand: the root's for a new list, otherwise that of the
  // existing list with its own declarations added.
  NamespaceFrame target = *root_frame;
  if (part.embedded_fonts) {
    auto list = parse_embedded_font_fragment(embedded_font_list_text(*part.embedded_fonts), *root_frame);
    KAVLO_TRY(list);
    if (!*list) return std::unexpected(XmlModelError::invalid_value("invalid embedded font list context"));
    target = (*list)->frame;
  }
  // Adapted before the part is touched, so a failure leaves the model unchanged.
  auto moved = transfer_embedded_font_entry(std::move(entry), target);
  KAVLO_TRY(moved);

  if (!part.embedded_fonts) {
    std::string text = "<p:embeddedFontLst";
    // The new list is parsed with an empty outer scope, so it has to declare p itself.
    append_attribute(text, "xmlns:p", kPresentationMlNamespace);
    text.append("/>");
    auto created = parse_embedded_font_list(text, NamespaceFrame{});
    KAVLO_TRY(created);
    part.embedded_fonts = std::move(*created);
  }
  part.embedded_fonts->items.emplace_back(std::move(*moved));
  part.embedded_fonts->modified = true;
  return {};
}

XmlResult<std::size_t> count_relationship_references(const PresentationPart& part, std::string_view rel_id) {
  // Counting in the written form also reaches references inside retained text and takes in edits
  // not yet saved.
  auto bytes = write_presentation_part(part);
  KAVLO_TRY(bytes);
  std::size_t count = 0;
  xml::Reader r(*bytes);
  xml::ElementCursor cursor(r);
  for (;;) {
    auto element = cursor.next_element();
    KAVLO_TRY(element);
    if (*element == nullptr) return count;
    auto attrs = xml::collect_attributes((*element)->tag);
    KAVLO_TRY(attrs);
    for (const auto& [name, value] : *attrs) {
      if (value != rel_id) continue;
      auto ns = xml::resolve_prefix((*element)->scope, name);
      // The local name does not matter: r:id="rId3" on one element and r:embed="rId3" on another
      // give 2.
      if (ns && *ns == kRelationshipsNamespace) ++count;
    }
  }
}

// ---------------------------------------------------------------------------
// Root flags

XmlResult<std::optional<bool>> parse_font_boolean(const std::vector<RetainedAttribute>& attributes,
                                                       std::string_view name) {
  const RetainedAttribute* a = first_named(attributes, name);
  if (!a) return std::optional<bool>{};
  std::string_view v = base::trim_unicode_whitespace(a->value);
  if (v == "true" || v == "1") return std::optional<bool>(true);
  // Other spellings, such as "True" or an empty value, are errors, and absence stays distinct from
  // false.
  if (v == "false" || v == "0") return std::optional<bool>(false);
  return std::unexpected(
      XmlModelError::invalid_value("invalid embedded font Boolean " + std::string(name) + ": " + a->value));
}

void set_presentation_flag(PresentationPart& part, std::string_view name, std::optional<bool> wanted) {
  auto current = parse_font_boolean(part.root_attributes, name);
  // A value that already means the same keeps its spelling, so "true" is not rewritten as "1". An
  // unreadable value gives an error in `current` and is replaced or removed below.
  if (current && *current == wanted) return;
  auto& attributes = part.root_attributes;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    if (it->name != name) continue;
    // Erasing invalidates the iterator; the return below keeps the loop from advancing it.
    if (!wanted) attributes.erase(it);
    else it->value.assign(1, *wanted ? '1' : '0');
    return;
  }
  if (wanted) attributes.push_back(RetainedAttribute{std::string(name), std::string(1, *wanted ? '1' : '0')});
}

XmlResult<std::optional<std::uint32_t>> read_first_slide_number(const std::vector<RetainedAttribute>& attributes) {
  const RetainedAttribute* a = first_named(attributes, "firstSlideNum");
  // Absence is reported as such, leaving the choice of a default to the caller.
  if (!a) return std::optional<std::uint32_t>{};
  auto value = parse_id_number(base::trim_unicode_whitespace(a->value));
  if (!value) return std::unexpected(XmlModelError::invalid_value("invalid firstSlideNum: " + a->value));
  return std::optional<std::uint32_t>(*value);
}

}  // namespace kavlo::pml
