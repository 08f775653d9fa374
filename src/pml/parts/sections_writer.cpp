// Writing the section list: the retained p:extLst as it was, or with its
// p14:sectionLst regenerated from the model.
#include <string>
#include <unordered_map>

#include "pml/parts/sections.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "base/propagate.h"
#include "xml/writer.h"

namespace kavlo::pml {

namespace {

using xml::EventKind;
using xml::NamespaceFrame;

// The prefix is free in the source, so the test goes by resolved namespace and local name. The
// frame must already hold the element's own declarations, as the p14 binding may sit on the
// section tag itself. A name that resolves to no namespace is not a section.
bool is_section_element(const NamespaceFrame& frame, std::string_view qname) {
  auto ns = xml::resolve_element_namespace(frame, qname);
  return xml::local_name_after_last_colon(qname) == "section" && ns && *ns == kP14Namespace;
}

// The p prefix is written undeclared, so the markup around the extension has to bind it. The
// section list goes in unescaped and must be finished markup.
void append_new_extension(std::string& out, const std::string& section_list) {
  out.append("<p:ext uri=\"");
  out.append(kSectionExtensionUri);
  out.append("\">");
  out.append(section_list);
  out.append("</p:ext>");
}

// A retained attribute text as the start tag of a throwaway element, so that
// the reader can walk its attributes.
std::string attribute_text_as_tag(std::string_view text) {
  // The text follows the element name directly, so it has to bring its own leading blank; without
  // one its first attribute name would run into the x.
  std::string tag = "<x";
  tag.append(text);
  tag.append(">");
  return tag;
}

// The scope after an element whose attributes are `text`, opened in `scope`;
// also tells whether those attributes use each candidate prefix.
struct AttributeTextScope {
  // Starts as the parent scope plus the declarations in the text. declare_unbound_candidates may
  // bind more prefixes in it, so a child's scope has to be copied from it after that call.
  NamespaceFrame frame;
  std::array<bool, kSectionPrefixCandidates.size()> uses{};
};

XmlResult<AttributeTextScope> open_attribute_text(const NamespaceFrame& scope, std::string_view text) {
  AttributeTextScope out;
  if (text.empty()) {
    out.frame = scope;
    return out;
  }
  std::string tag_text = attribute_text_as_tag(text);
  xml::Reader r(tag_text);
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  auto tag = read_part_event(walk);
  KAVLO_TRY(tag);
  // A text ending in a slash would turn the tag into an empty-element tag, and the writers, which
  // add their own closing bracket, would then produce broken markup. It is refused here.
  if (tag->kind != EventKind::StartTag)
    return std::unexpected(XmlModelError::invalid_value("retained section attribute text is not attribute markup"));
  auto frame = xml::open_element_scope(scope, *tag);
  KAVLO_TRY(frame);
  out.frame = std::move(*frame);
  for (std::size_t i = 0; i < kSectionPrefixCandidates.size(); ++i)
    out.uses[i] = attributes_use_prefix(*tag, kSectionPrefixCandidates[i]);
  return out;
}

// Declares on the element being written each candidate prefix that its
// retained fragments use but that nothing in force binds. Reading drops every
// declaration of a candidate prefix from retained attribute text and keeps
// only those bound to another namespace than p14, so a prefix left unbound
// here was bound to p14 in the source.
template <class Pieces>
void declare_unbound_candidates(std::string& out, AttributeTextScope& scope, const Pieces& pieces) {
  for (std::size_t i = 0; i < kSectionPrefixCandidates.size(); ++i) {
    std::string_view prefix = kSectionPrefixCandidates[i];
    // A bound prefix is left alone whatever its namespace is. If this same tag declares it, a
    // second declaration would be a duplicate attribute.
    if (scope.frame.lookup(prefix)) continue;
    bool used = scope.uses[i];
    for (std::string_view piece : pieces) {
      if (used) break;
      used = content_uses_prefix(piece, prefix);
    }
    if (!used) continue;
    append_attribute(out, "xmlns:" + std::string(prefix), kP14Namespace);
    // Binding the prefix in the frame too lets the child elements, whose scopes are copied from
    // it, see that it is declared and not declare it again.
    scope.frame.bind(prefix, kP14Namespace);
  }
}

// Regenerates the p14:sectionLst that lies at `span` of `ext_lst`.
XmlResult<std::string> regenerate_section_list(std::string_view ext_lst, SectionListSpan span,
                                                    const std::vector<PresentationSection>& sections,
                                                    const NamespaceBindings& section_namespaces) {
  // The span must lie inside ext_lst, which write_section_list checks before it calls. Offsets
  // from the reader below count from span.start, not from the start of ext_lst.
  std::string_view bytes = ext_lst.substr(span.start, span.end - span.start);
  // The prefixes declared on the ancestors of the list do not show in its bytes, so they come in
  // through section_namespaces. The list's own declarations are then opened on top of them.
  NamespaceFrame base = xml::build_namespace_map(section_namespaces);
  xml::Reader r(bytes);
  auto tag = read_section_list_start(r);
  KAVLO_TRY(tag);
  // The start tag is reused byte for byte, so the attributes and declarations of the list survive
  // the regeneration.
  std::string_view opening = bytes.substr(0, tag->end);
  auto list_frame = xml::open_element_scope(base, *tag);
  KAVLO_TRY(list_frame);

  std::vector<std::optional<std::string>> source_ids;  // per source section
  std::vector<SectionFragment> fragments;              // slot: source sections before it
  std::string_view closing;
  // A start of npos means that no run is open. Neighbouring text and reference events are joined
  // into one fragment, with run_end moving along.
  std::size_t run_start = std::string_view::npos, run_end = 0;
  auto flush_run = [&] {
    if (run_start == std::string_view::npos) return;
    fragments.push_back(SectionFragment{std::string(bytes.substr(run_start, run_end - run_start)), source_ids.size()});
    run_start = std::string_view::npos;
  };
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  for (bool done = false; !done;) {
    auto ev = read_part_event(walk);
    KAVLO_TRY(ev);
    if (ev->kind == EventKind::Text || ev->is_reference()) {
      if (run_start == std::string_view::npos) run_start = ev->start;
      run_end = ev->end;
      continue;
    }
    // The run is closed before the event is handled. Were a section added to source_ids first, the
    // slot would be one too high and the text would move behind that section.
    flush_run();
    switch (ev->kind) {
      case EventKind::StartTag: {
        auto child_frame = xml::open_element_scope(*list_frame, *ev);
        KAVLO_TRY(child_frame);
        bool is_section = is_section_element(*child_frame, ev->name);
        // The capture consumes the element up to its end, so an end tag that this loop sees is
        // that of the list itself.
        auto cap = capture_element_parts(r, *ev);
        KAVLO_TRY(cap);
        if (!is_section) {
          // The slot is the number of source sections met so far: with section A, an unknown
          // element and section B, the element gets slot 1.
          fragments.push_back(SectionFragment{std::string(cap->bytes), source_ids.size()});
          break;
        }
        // Just the id is used, since the model supplies the rest of the section, but a source
        // section that does not read still fails the whole write.
        auto section = read_section(cap->bytes, *list_frame);
        KAVLO_TRY(section);
        // An absent id is pushed as well. Slots count all source sections, so leaving one out
        // would shift the rows behind it.
        source_ids.push_back(std::move(section->id));
        break;
      }
      case EventKind::EndTag:
        closing = ev->raw;
        done = true;
        break;
      case EventKind::Eof: return std::unexpected(XmlModelError::missing_element("closing p14:sectionLst"));
      default: fragments.push_back(SectionFragment{std::string(ev->raw), source_ids.size()}); break;
    }
  }

  // Source sections go to the first model section with the same id, or,
  // without an id, to the first model section without one.
  std::unordered_map<std::string_view, std::size_t> by_id;
  std::optional<std::size_t> first_without_id;
  // With duplicate ids emplace keeps the first model section. The keys are views into sections,
  // which stays unchanged while the map is in use.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].id) by_id.emplace(*sections[i].id, i);
    else if (!first_without_id) first_without_id = i;
  }
  AnchorTable table;
  table.reserve(source_ids.size());
  for (const auto& id : source_ids) {
    // A row left at its default marks a source section that the model no longer has. Source ids A,
    // B, C against model ids C, A give the rows 1, none, 0.
    AnchorRow row;
    if (id) {
      auto it = by_id.find(*id);
      if (it != by_id.end()) row = AnchorRow{true, it->second};
    } else if (first_without_id) {
      row = AnchorRow{true, *first_without_id};
    }
    table.push_back(row);
  }
  AnchoredFragments placed(fragments, table, 0, sections.size());

  std::string out;
  out.reserve(ext_lst.size() + 256 * sections.size());
  out.append(ext_lst.substr(0, span.start));
  out.append(opening);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    placed.write(out, i);
    // The list's frame is passed so that declarations on the kept start tag count as in force for
    // the fragments inside the section.
    auto written = write_section(out, sections[i], *list_frame);
    KAVLO_TRY(written);
  }
  placed.write(out, sections.size());
  out.append(closing);
  out.append(ext_lst.substr(span.end));
  return out;
}

// Handles an extension list that has no section list yet. The empty-element form is opened up and
// given an end tag; otherwise the new extension goes in front of the last end tag, behind the
// extensions already there.
XmlResult<std::string> add_section_extension(std::string_view ext_lst,
                                                  const std::vector<PresentationSection>& sections) {
  auto list = build_section_list(sections);
  if (!list) return list;
  std::size_t trimmed = ext_lst.find_last_not_of("\t\n\r ");
  std::string_view t = trimmed == std::string_view::npos ? std::string_view{} : ext_lst.substr(0, trimmed + 1);
  std::string out;
  if (t.ends_with("/>")) {
    if (!t.starts_with('<')) return std::unexpected(malformed_empty_ext_lst());
    // In the eleven-character empty form of p:extLst the slash is at offset 9, so the name is the
    // eight characters from offset 1. Attributes behind the name are kept, because just the last
    // two characters are cut off.
    std::size_t name_end = t.find_first_of("\t\n\r />", 1);
    std::string_view name = t.substr(1, name_end - 1);
    if (name.empty()) return std::unexpected(malformed_empty_ext_lst());
    out.append(t.substr(0, t.size() - 2));
    out.push_back('>');
    append_new_extension(out, *list);
    xml::append_end_tag(out, name);
    return out;
  }
  std::size_t close = ext_lst.rfind("</");
  if (close == std::string_view::npos)
    return std::unexpected(XmlModelError::invalid_value("p:extLst has no closing tag"));
  out.append(ext_lst.substr(0, close));
  append_new_extension(out, *list);
  out.append(ext_lst.substr(close));
  return out;
}

}  // namespace

// The text is the attribute text that the element will carry. If it declares the wanted prefix
// itself, the writer's own declaration would be a duplicate, so the first candidate it does not
// declare is taken. The result may be a view of preferred, which must then outlive it.
XmlResult<std::string_view> choose_section_prefix(std::string_view text, std::string_view preferred) {
  if (!declares_prefix(text, preferred)) return preferred;
  for (std::string_view candidate : kSectionPrefixCandidates)
    if (!declares_prefix(text, candidate)) return candidate;
  return std::unexpected(XmlModelError::invalid_value("no unshadowed section model prefix is available"));
}

// Gives one row for each source slide, in source order, with its present position. Source ids 258,
// 257, 256 against slide ids 256, 258 give the rows 1, none, 0. An id listed twice in slide_ids
// counts at its first position.
AnchorTable map_source_slide_ids(const PresentationSection& section) {
  std::unordered_map<std::uint32_t, std::size_t> first_position;
  first_position.reserve(section.slide_ids.size());
  for (std::size_t i = 0; i < section.slide_ids.size(); ++i) first_position.emplace(section.slide_ids[i], i);
  AnchorTable table;
  table.reserve(section.source_slide_ids.size());
  for (std::uint32_t id : section.source_slide_ids) {
    auto it = first_position.find(id);
    table.push_back(it == first_position.end() ? AnchorRow{} : AnchorRow{true, it->second});
  }
  return table;
}

// Appends one whole section with its slide list. The checks of slots and characters come before
// the first output; a later failure leaves a partial section in out, which regenerate_section_list
// and build_section_list drop together with their string.
XmlResult<void> write_section(std::string& out, const PresentationSection& section,
                                   const NamespaceFrame& scope) {
  // There are two places for kept children: slot 0 before the slide list and slot 1 after it.
  // Another slot would match neither loop below, and the child would vanish without an error.
  for (const auto& f : section.section_fragments)
    if (f.slot > 1)
      return std::unexpected(
          XmlModelError::invalid_value("retained p14:section child at unknown slot " + std::to_string(f.slot)));
  if (section.name) {
    auto ok = xml::check_xml_chars("section name", *section.name);
    if (!ok) return ok;
  }
  if (section.id) {
    auto ok = xml::check_xml_chars("section id", *section.id);
    if (!ok) return ok;
  }

  // The section element.
  auto p = choose_section_prefix(section.section_attributes, "p14");
  KAVLO_TRY(p);
  const std::string section_name = std::string(*p) + ":section";
  out.push_back('<');
  out.append(section_name);
  append_attribute(out, "xmlns:" + std::string(*p), kP14Namespace);
  if (section.name) append_attribute(out, "name", *section.name);
  if (section.id) append_attribute(out, "id", *section.id);
  out.append(section.section_attributes);
  NamespaceFrame section_scope = scope;
  section_scope.bind(*p, kP14Namespace);
  // Opened on top of the declaration just written, so the frame holds what is in force inside the
  // section.
  auto section_text = open_attribute_text(section_scope, section.section_attributes);
  KAVLO_TRY(section_text);
  {
    std::vector<std::string_view> pieces;
    for (const auto& f : section.section_fragments) pieces.push_back(f.bytes);
    // This appends attributes, so it has to run before the start tag is closed.
    declare_unbound_candidates(out, *section_text, pieces);
  }
  out.push_back('>');
  for (const auto& f : section.section_fragments)
    if (f.slot == 0) out.append(f.bytes);

  // Its slide list.
  auto q = choose_section_prefix(section.slide_list_attributes, *p);
  KAVLO_TRY(q);
  const std::string list_name = std::string(*q) + ":sldIdLst";
  out.push_back('<');
  out.append(list_name);
  NamespaceFrame list_scope = section_text->frame;
  // When both prefixes are the same, the section's declaration is still in force and the list's
  // attributes do not override it, as choose_section_prefix has made sure. Another prefix needs
  // its own declaration.
  if (*q != *p) append_attribute(out, "xmlns:" + std::string(*q), kP14Namespace);
  list_scope.bind(*q, kP14Namespace);
  out.append(section.slide_list_attributes);
  auto list_text = open_attribute_text(list_scope, section.slide_list_attributes);
  KAVLO_TRY(list_text);
  {
    std::vector<std::string_view> pieces;
    for (const auto& f : section.slide_list_fragments) pieces.push_back(f.bytes);
    declare_unbound_candidates(out, *list_text, pieces);
  }
  out.push_back('>');

  std::unordered_map<std::uint32_t, const SectionSlideEntry*> entries;
  entries.reserve(section.slide_entries.size());
  // For a repeated id the first entry wins. The pointers hold because slide_entries is not changed
  // during the write.
  for (const auto& e : section.slide_entries) entries.emplace(e.id, &e);
  const AnchorTable table = map_source_slide_ids(section);
  AnchoredFragments placed(section.slide_list_fragments, table, 0, section.slide_ids.size());
  for (std::size_t k = 0; k < section.slide_ids.size(); ++k) {
    placed.write(out, k);
    const std::string id_text = std::to_string(section.slide_ids[k]);
    auto it = entries.find(section.slide_ids[k]);
    // A slide without a kept entry has nothing but its id, and the list's prefix is already bound,
    // so no scope work is needed.
    if (it == entries.end()) {
      out.push_back('<');
      out.append(*q);
      out.append(":sldId");
      append_attribute(out, "id", id_text);
      out.append("/>");
      continue;
    }
    const SectionSlideEntry& entry = *it->second;
    auto r = choose_section_prefix(entry.attributes, *q);
    KAVLO_TRY(r);
    const std::string entry_name = std::string(*r) + ":sldId";
    out.push_back('<');
    out.append(entry_name);
    NamespaceFrame entry_scope = list_text->frame;
    if (*r != *q) append_attribute(out, "xmlns:" + std::string(*r), kP14Namespace);
    entry_scope.bind(*r, kP14Namespace);
    append_attribute(out, "id", id_text);
    out.append(entry.attributes);
    auto entry_text = open_attribute_text(entry_scope, entry.attributes);
    KAVLO_TRY(entry_text);
    declare_unbound_candidates(out, *entry_text, std::array<std::string_view, 1>{entry.content});
    if (entry.content.empty()) {
      out.append("/>");
    } else {
      out.push_back('>');
      out.append(entry.content);
      xml::append_end_tag(out, entry_name);
    }
  }
  // Writes the fragments placed behind the last slide. With no slides this is the one call made,
  // at position 0.
  placed.write(out, section.slide_ids.size());
  xml::append_end_tag(out, list_name);

  for (const auto& f : section.section_fragments)
    if (f.slot == 1) out.append(f.bytes);
  xml::append_end_tag(out, section_name);
  return {};
}

XmlResult<std::string> build_section_list(const std::vector<PresentationSection>& sections) {
  std::string out = "<p14:sectionLst";
  append_attribute(out, "xmlns:p14", kP14Namespace);
  out.push_back('>');
  // The start tag written above binds p14 and nothing else. Other candidate prefixes that kept
  // fragments use are declared by write_section where they are needed.
  NamespaceFrame scope;
  scope.bind("p14", kP14Namespace);
  for (const auto& section : sections) {
    auto written = write_section(out, section, scope);
    KAVLO_TRY(written);
  }
  out.append("</p14:sectionLst>");
  return out;
}

// Tells whether removing the list would lose something besides sections: an attribute, a
// declaration of a namespace other than p14, or a child or text that is not a section. What lies
// inside the sections is not looked at.
XmlResult<bool> section_list_has_direct_content(std::string_view bytes,
                                                     const NamespaceBindings& section_namespaces) {
  NamespaceFrame base = xml::build_namespace_map(section_namespaces);
  xml::Reader r(bytes);
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  if (tag->kind == EventKind::Eof) return false;
  auto cursor = tag->attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) break;
    std::string_view name = (*a)->name;
    if (!xml::is_namespace_declaration(name)) return true;
    // The value is decoded before the comparison, so a namespace spelled with character references
    // still matches.
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Normalize10, tag->offset_of((*a)->value));
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    if (*value != kP14Namespace) return true;
  }
  if (tag->kind == EventKind::EmptyTag) return false;
  auto list_frame = xml::open_element_scope(base, *tag);
  KAVLO_TRY(list_frame);
  const std::size_t depth = r.depth();
  xml::ElementCursor children(r, std::move(*list_frame));
  // Blank text only between the sections: references, CDATA, comments and
  // processing instructions are content of another kind.
  bool other = false;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != EventKind::Text || !xml::is_xml_blank(ev.raw)) other = true;
  };
  for (;;) {
    auto child = children.next_child(depth, on_other);
    // Tested before the child's own result, so stray content met ahead of a read error still
    // answers true.
    if (other) return true;
    KAVLO_TRY(child);
    if (*child == nullptr) return false;
    if (!is_section_element((*child)->scope, (*child)->tag.name)) return true;
    KAVLO_TRY(children.skip());
  }
}

// An empty result means that there is no p:extLst to write. The cases are tried from the least
// existing markup to the most: no extension list, one without a section list, an unedited list, a
// cleared list, and last a regenerated one.
XmlResult<std::optional<std::string>> write_section_list(std::optional<std::string_view> ext_lst,
                                                              std::optional<SectionListSpan> span,
                                                              const std::vector<PresentationSection>& sections,
                                                              bool sections_edited,
                                                              const NamespaceBindings& section_namespaces) {
  using Out = std::optional<std::string>;
  if (!ext_lst) {
    if (sections.empty()) return Out{};
    auto list = build_section_list(sections);
    KAVLO_TRY(list);
    std::string out = "<p:extLst>";
    append_new_extension(out, *list);
    out.append("</p:extLst>");
    return Out(std::move(out));
  }
  if (!span) {
    if (sections.empty()) return Out(std::string(*ext_lst));
    auto added = add_section_extension(*ext_lst, sections);
    KAVLO_TRY(added);
    return Out(std::move(*added));
  }
  // An unedited list goes back byte for byte, without being parsed and before the span is looked
  // at.
  if (!sections_edited) return Out(std::string(*ext_lst));
  // The substr calls below depend on this, as a start beyond the end of the text would make them
  // throw.
  if (span->start > span->end || span->end > ext_lst->size())
    return std::unexpected(XmlModelError::invalid_value("section list span lies outside p:extLst"));
  if (sections.empty()) {
    auto direct =
        section_list_has_direct_content(ext_lst->substr(span->start, span->end - span->start), section_namespaces);
    KAVLO_TRY(direct);
    if (*direct)
      return std::unexpected(
          XmlModelError::invalid_value("cannot clear sections while preserving direct section-list raw payload"));
    // Just the bytes of the span are cut, so the markup that encloses the list stays in place.
    std::string out(ext_lst->substr(0, span->start));
    out.append(ext_lst->substr(span->end));
    return Out(std::move(out));
  }
  auto regenerated = regenerate_section_list(*ext_lst, *span, sections, section_namespaces);
  KAVLO_TRY(regenerated);
  return Out(std::move(*regenerated));
}

}  // namespace kavlo::pml
