// Reading the section list and the retained attribute text of its elements.
#include "pml/parts/sections.h"

#include <algorithm>

#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

bool is_candidate_prefix(std::string_view prefix) {
  return std::find(kSectionPrefixCandidates.begin(), kSectionPrefixCandidates.end(), prefix) !=
         kSectionPrefixCandidates.end();
}

// The prefix of a declaration attribute name ("xmlns:x" gives "x"), or
// nothing for other names.
std::optional<std::string_view> declared_prefix(std::string_view name) {
  // "xmlns:p14" gives "p14". A bare "xmlns" has no colon and gives nothing, so a default namespace
  // declaration never counts as a candidate and stays in the retained text.
  if (!name.starts_with("xmlns:")) return std::nullopt;
  return name.substr(6);
}

// The bytes of an element's source after its start tag (empty for a
// self-closing element).
std::string_view content_after_start_tag(std::string_view source) {
  // Reads `source` from its first byte, so the tag's offsets index `source` directly. The view
  // returned still ends with the element's own closing tag, which is why content_uses_prefix
  // allows an unmatched end tag.
  xml::Reader r(source);
  xml::ElementCursor cursor(r, {}, xml::ScopeRule::Unchecked);
  auto element = cursor.next_element();
  if (!element || *element == nullptr || (*element)->is_empty()) return {};
  return source.substr((*element)->tag.end);
}

bool element_uses_prefix(const Event& tag, std::string_view source, std::string_view prefix) {
  // The element's own name is not tested, only its attributes and what follows its start tag. The
  // attributes come first, so a hit there saves tokenizing the content.
  return attributes_use_prefix(tag, prefix) || content_uses_prefix(content_after_start_tag(source), prefix);
}

bool is_character_data(const Event& ev) {
  return ev.kind == EventKind::Text || ev.kind == EventKind::EntityRef || ev.kind == EventKind::CharRef;
}

// Character data, references and the like collected into one fragment per
// run, so that a text node with references stays one piece.
class TextRun {
 public:
  // The reader's next event that is not character data; the character data
  // before it joins the run.
  XmlResult<Event> next_other(xml::ElementCursor& cursor) {
    for (;;) {
      auto ev = cursor.next_event();
      // A read error is handed back the same way as an event. The run stays open in both cases
      // until the caller flushes it.
      if (!ev || !is_character_data(*ev)) return ev;
      add(*ev);
    }
  }
  void add(const Event& ev) {
    // Only the first event sets the start; later ones just move the end. For "a&amp;b" the text,
    // the reference and the second text become one range covering all seven bytes.
    if (!open_) start_ = ev.start;
    open_ = true;
    end_ = ev.end;
  }
  void flush(std::string_view input, std::vector<SectionFragment>& out, std::size_t slot) {
    if (!open_) return;
    // The offsets come from the reader's events, so `input` must be the very bytes that reader was
    // built on. The fragment owns a copy.
    out.push_back(SectionFragment{std::string(input.substr(start_, end_ - start_)), slot});
    open_ = false;
  }

 private:
  bool open_ = false;
  std::size_t start_ = 0, end_ = 0;
};

// Reads the children of a p14:sldIdLst written with content.
XmlResult<void> read_slide_list(std::string_view bytes, const NamespaceFrame& section_frame,
                                     PresentationSection& section) {
  xml::Reader r(bytes);
  // `bytes` begins at the list's own start tag, so the tag is read again here and its declarations
  // are added to `section_frame`, the scope of the parent.
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  if (tag->kind != EventKind::StartTag) return std::unexpected(XmlModelError::missing_element("closing p14:sldIdLst"));
  auto list_frame = xml::open_element_scope(section_frame, *tag);
  KAVLO_TRY(list_frame);
  // No names are modelled on the list, so all its attributes are retained apart from declarations
  // of candidate prefixes, which follow their own rules.
  auto attrs = section_attribute_text(*tag, *list_frame, bytes, {});
  KAVLO_TRY(attrs);
  section.slide_list_attributes = std::move(*attrs);

  xml::ElementCursor cursor(r, *list_frame);
  TextRun run;
  for (;;) {
    auto ev = run.next_other(cursor);
    KAVLO_TRY(ev);
    // Must come before the switch: the slot is the number of entries already read, and handling
    // the child may add one. White space between the first and second p14:sldId gets slot 1.
    run.flush(bytes, section.slide_list_fragments, section.slide_ids.size());
    switch (ev->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        const xml::CursorElement& child = cursor.current();
        // Matched by local name and namespace, so the entry is recognized under whatever prefix
        // the source binds to p14. An sldId of another namespace is kept as a fragment.
        bool is_entry = xml::local_name_after_last_colon(child.tag.name) == "sldId" && child.in(kP14Namespace);
        auto cap = cursor.capture();
        KAVLO_TRY(cap);
        if (!is_entry) {
          section.slide_list_fragments.push_back(SectionFragment{std::string(*cap), section.slide_ids.size()});
          break;
        }
        // Having run to the end of the input after capturing the child means that the entry was
        // never closed.
        if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element("closing p14:sldId"));
        auto id = read_section_slide_id(child.tag);
        KAVLO_TRY(id);
        auto entry_attrs = section_attribute_text(child.tag, child.scope, *cap, {"id"});
        KAVLO_TRY(entry_attrs);
        SectionSlideEntry entry;
        entry.id = *id;
        entry.attributes = std::move(*entry_attrs);
        if (!child.is_empty()) {
          // The tag offsets count from the start of the list, but `cap` starts at the entry. With
          // a tag at 40 to 60 and the closing tag at 75, the content is cap->substr(20, 15).
          const std::size_t content_start = child.tag.end - child.tag.start;
          entry.content = std::string(cap->substr(content_start, cursor.closing().start - child.tag.end));
        }
        // Both vectors grow together, so after reading, slide_ids[i] and slide_entries[i] describe
        // the same element. Repeated ids are kept as separate entries.
        section.slide_ids.push_back(*id);
        section.slide_entries.push_back(std::move(entry));
        break;
      }
      // Capturing consumes each child together with its end tag, so an end tag seen here is the
      // list's own.
      case EventKind::EndTag: return {};
      case EventKind::Eof: return std::unexpected(XmlModelError::missing_element("closing p14:sldIdLst"));
      default:
        section.slide_list_fragments.push_back(SectionFragment{std::string(ev->raw), section.slide_ids.size()});
        break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Prefix tests and retained attribute text

bool declares_prefix(std::string_view text, std::string_view prefix) {
  std::string needle = "xmlns:";
  needle.append(prefix);
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    std::size_t after = at + needle.size();
    // A match that ends the text has neither white space nor "=" after it and does not count.
    if (after >= text.size()) continue;
    char c = text[after];
    // The character after the match keeps longer prefixes apart: looking for "p14" in
    // "xmlns:p14m=" finds "m" here and goes on searching.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') return true;
  }
  return false;
}

bool attributes_use_prefix(const Event& tag, std::string_view prefix) {
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    // An attribute error ends the scan like the end of the list does. In section_attribute_text
    // and content_uses_prefix the same attributes have already been walked and an error there
    // dealt with.
    if (!a || !*a) return false;
    std::string_view name = (*a)->name;
    // The size test comes first so that the index is in range. For prefix "p14", the name "p14:x"
    // matches, while "p14m:x" has "m" at index 3 and does not.
    if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == ':') return true;
  }
}

bool content_uses_prefix(std::string_view content, std::string_view prefix) {
  std::string colon_form(prefix);
  colon_form.push_back(':');
  std::string declaration = "xmlns:" + std::string(prefix);
  // A name using the prefix must contain these bytes, so their absence settles the answer without
  // tokenizing. Past the next line `anywhere` is true, and the error paths that return it answer
  // "used".
  const bool anywhere = content.find(colon_form) != std::string_view::npos;
  if (!anywhere) return false;
  xml::ReaderOptions options;
  // The content may end with the closing tag of an element whose start tag was cut off.
  options.allow_unmatched_end = true;
  xml::Reader r(content, options);
  xml::ElementCursor elements(r, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = elements.next_element();
    if (!element) return anywhere;
    if (*element == nullptr) return false;
    const Event& tag = (*element)->tag;
    // All attributes are looked at before any use is judged, because a declaration applies to its
    // whole tag, even to the tag's name and to attributes written before it.
    bool declares = false;
    auto cursor = tag.attributes(true);
    for (;;) {
      auto a = cursor.next();
      if (!a) return anywhere;
      if (!*a) break;
      if ((*a)->name == declaration) declares = true;
    }
    if (declares) {
      // Inside this element the prefix means what the element itself declares, so nothing in it
      // depends on an outer binding. If its end cannot be found, the prefix counts as used.
      if (!elements.skip()) return anywhere;
      continue;
    }
    if (tag.name.starts_with(colon_form) || attributes_use_prefix(tag, prefix)) return true;
  }
}

// Hands each attribute of the tag to `keep(attribute)`, which returns
// XmlResult<bool>, and collects the source text of those it keeps: each
// with the white space before it.
template <class Keep>
XmlResult<std::string> attribute_pieces(const Event& tag, Keep&& keep) {
  std::string out;
  std::string_view area = tag.attribute_area();
  // End of the last attribute seen, as an offset into the attribute area.
  std::size_t previous = 0;
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return out;
    // The attribute's raw text is a view into the area, so the pointer difference is its offset.
    // In ` a="1" b="2"` the pieces are bytes 0 to 6 and 6 to 12, each with its leading space.
    std::size_t raw_end = static_cast<std::size_t>((*a)->raw.data() - area.data()) + (*a)->raw.size();
    std::string_view piece = area.substr(previous, raw_end - previous);
    // Moved on before `keep` decides, so that a dropped attribute takes its white space with it
    // instead of leaving it to the next piece.
    previous = raw_end;
    auto kept = keep(**a);
    KAVLO_TRY(kept);
    if (*kept) out.append(piece);
  }
}

XmlResult<std::string> retained_attribute_text(const Event& tag, std::initializer_list<std::string_view> modelled) {
  return attribute_pieces(tag, [&](const xml::Attribute& a) -> XmlResult<bool> {
    bool is_modelled = a.name.find(':') == std::string_view::npos &&
                       std::find(modelled.begin(), modelled.end(), a.name) != modelled.end();
    auto declared = declared_prefix(a.name);
    // Candidate declarations are dropped here whatever they are bound to. The ones still needed
    // are added back by shadowing_declarations, so none appears twice.
    return !(is_modelled || (declared && is_candidate_prefix(*declared)));
  });
}

XmlResult<std::string> shadowing_declarations(const Event& tag, std::string_view element_source) {
  return attribute_pieces(tag, [&](const xml::Attribute& a) -> XmlResult<bool> {
    auto declared = declared_prefix(a.name);
    if (!declared || !is_candidate_prefix(*declared)) return false;
    // The value is decoded before it is compared, so a namespace written with character references
    // still equals p14.
    auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Normalize10, tag.offset_of(a.value));
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    // The namespace comparison comes first, so the element's content is scanned only for a prefix
    // bound elsewhere.
    return *value != kP14Namespace && element_uses_prefix(tag, element_source, *declared);
  });
}

XmlResult<std::string> inherited_shadow_declarations(const NamespaceFrame& frame, const Event& tag,
                                                          std::string_view element_source,
                                                          std::string_view text_so_far) {
  std::string out;
  for (const auto& [prefix, uri] : frame.flatten()) {
    if (!is_candidate_prefix(prefix) || uri == kP14Namespace) continue;
    // `frame` includes the tag's own declarations, which shadowing_declarations may already have
    // written. Declaring a prefix twice on one tag would make the XML ill-formed.
    if (declares_prefix(text_so_far, prefix) || declares_prefix(out, prefix)) continue;
    if (!element_uses_prefix(tag, element_source, prefix)) continue;
    append_attribute(out, "xmlns:" + prefix, uri);
  }
  return out;
}

XmlResult<std::string> section_attribute_text(const Event& tag, const NamespaceFrame& frame,
                                                   std::string_view element_source,
                                                   std::initializer_list<std::string_view> modelled) {
  auto text = retained_attribute_text(tag, modelled);
  if (!text) return text;
  auto shadowing = shadowing_declarations(tag, element_source);
  if (!shadowing) return shadowing;
  text->append(*shadowing);
  // Must run last and be given the text with the shadowing part already appended, since that text
  // tells it which prefixes are declared.
  auto inherited = inherited_shadow_declarations(frame, tag, element_source, *text);
  if (!inherited) return inherited;
  text->append(*inherited);
  return text;
}

// ---------------------------------------------------------------------------
// Reading

NamespaceBindings used_namespace_bindings(const NamespaceBindings& snapshot, std::string_view bytes) {
  // Unset until the first default binding is met, then remembered, so the element is tokenized at
  // most once, and not at all when the snapshot has no default binding.
  std::optional<bool> unprefixed_tag;
  auto has_unprefixed_tag = [&] {
    if (!unprefixed_tag) {
      unprefixed_tag = false;
      xml::Reader r(bytes);
      xml::ElementCursor cursor(r, {}, xml::ScopeRule::Unchecked);
      for (;;) {
        auto element = cursor.next_element();
        if (!element) {
          unprefixed_tag = true;  // cannot tell: keep the binding
          break;
        }
        if (*element == nullptr) break;
        if ((*element)->tag.name.find(':') == std::string_view::npos) {
          unprefixed_tag = true;
          break;
        }
      }
    }
    return *unprefixed_tag;
  };
  NamespaceBindings out;
  for (const auto& [prefix, uri] : snapshot) {
    // The test for prefixes is a plain byte search, so it errs towards keeping a binding: "p:"
    // inside character data is enough.
    bool used = prefix.empty() ? has_unprefixed_tag() : bytes.find(prefix + ":") != std::string_view::npos;
    if (used) out.emplace_back(prefix, uri);
  }
  return out;
}

XmlResult<void> check_braced_guid(std::string_view value) {
  // 38 is 32 digits, 4 hyphens and 2 braces. The size is tested first, so front() and back() are
  // not reached on an empty value.
  bool ok = value.size() == 38 && value.front() == '{' && value.back() == '}';
  for (std::size_t i = 1; ok && i + 1 < value.size(); ++i) {
    char c = value[i];
    // With the opening brace at 0, groups of 8, 4, 4 and 4 digits put the hyphens at 9, 14, 19 and
    // 24. The last 12 digits fill 25 to 36, in either letter case.
    if (i == 9 || i == 14 || i == 19 || i == 24) ok = c == '-';
    else ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (!ok) return std::unexpected(XmlModelError::invalid_value("section id is not a braced GUID: " + std::string(value)));
  return {};
}

XmlResult<std::uint32_t> read_section_slide_id(const Event& tag) {
  auto attrs = xml::collect_attributes(tag);
  KAVLO_TRY(attrs);
  std::size_t cursor = 0;
  auto id = next_attribute_named(*attrs, cursor, "id");
  if (!id) return std::unexpected(XmlModelError::missing_element("p14:sldId requires @id"));
  auto value = parse_id_number(id->second);
  if (!value) return std::unexpected(XmlModelError::invalid_value("p14:sldId has malformed @id"));
  return *value;
}

XmlResult<PresentationSection> read_section(std::string_view bytes, const NamespaceFrame& frame) {
  xml::Reader r(bytes);
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  if (tag->kind == EventKind::Eof) return std::unexpected(XmlModelError::missing_element("closing p14:section"));
  if (tag->kind == EventKind::EmptyTag)
    return std::unexpected(XmlModelError::missing_element("p14:section requires p14:sldIdLst"));

  PresentationSection section;
  auto attrs = xml::collect_attributes(*tag);
  KAVLO_TRY(attrs);
  for (std::string_view modelled : {"id", "name"}) {
    // Each name is searched from the beginning. The second lookup goes on from where the first
    // stopped, so a hit there is a duplicate. An absent attribute leaves its optional unset, which
    // differs from an empty value.
    std::size_t cursor = 0;
    auto first = next_attribute_named(*attrs, cursor, modelled);
    if (!first) continue;
    if (next_attribute_named(*attrs, cursor, modelled))
      return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML section attribute"));
    (modelled == "id" ? section.id : section.name) = std::string(first->second);
  }
  // The section's own declarations have to be in scope before its attribute text is built and its
  // children are matched by namespace.
  auto section_frame = xml::open_element_scope(frame, *tag);
  KAVLO_TRY(section_frame);
  auto section_attrs = section_attribute_text(*tag, *section_frame, bytes, {"id", "name"});
  KAVLO_TRY(section_attrs);
  section.section_attributes = std::move(*section_attrs);

  bool have_list = false;
  xml::ElementCursor cursor(r, *section_frame);
  TextRun run;
  for (;;) {
    auto ev = run.next_other(cursor);
    KAVLO_TRY(ev);
    // Taken before the child is handled, so text and foreign nodes in front of the slide list get
    // 0 and those behind it get 1.
    const std::size_t slot = have_list ? 1 : 0;
    run.flush(bytes, section.section_fragments, slot);
    switch (ev->kind) {
      case EventKind::StartTag:
      case EventKind::EmptyTag: {
        const xml::CursorElement& child = cursor.current();
        // Only the first p14:sldIdLst is modelled. A later one fails this test and is kept whole
        // as a fragment in slot 1.
        bool is_list = !have_list && xml::local_name_after_last_colon(child.tag.name) == "sldIdLst" &&
                       child.in(kP14Namespace);
        auto cap = cursor.capture();
        KAVLO_TRY(cap);
        if (!is_list) {
          section.section_fragments.push_back(SectionFragment{std::string(*cap), slot});
        } else if (child.is_empty()) {
          // read_slide_list accepts only a start tag, so a self-closing list is handled here. It
          // satisfies the requirement for a list and leaves the section without slides.
          auto list_attrs = section_attribute_text(child.tag, child.scope, *cap, {});
          KAVLO_TRY(list_attrs);
          section.slide_list_attributes = std::move(*list_attrs);
          have_list = true;
        } else {
          // Gets the section's scope, not the child's, because read_slide_list opens the list's
          // own scope itself.
          auto read = read_slide_list(*cap, *section_frame, section);
          KAVLO_TRY(read);
          have_list = true;
        }
        break;
      }
      case EventKind::EndTag:
        // A missing id is accepted; a present one is checked only at the closing tag, so errors in
        // the children are reported first.
        if (section.id) {
          auto guid = check_braced_guid(*section.id);
          KAVLO_TRY(guid);
        }
        if (!have_list) return std::unexpected(XmlModelError::missing_element("p14:section requires p14:sldIdLst"));
        // Copied once the list is complete, so that the order read from the source survives later
        // changes to slide_ids.
        section.source_slide_ids = section.slide_ids;
        return section;
      case EventKind::Eof: return std::unexpected(XmlModelError::missing_element("closing p14:section"));
      default: section.section_fragments.push_back(SectionFragment{std::string(ev->raw), slot}); break;
    }
  }
}

XmlResult<xml::Event> read_section_list_start(xml::Reader& r) {
  // The reader is left just behind the start tag, so the caller can continue with the children on
  // the same reader.
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  if (tag->kind == EventKind::Eof) return std::unexpected(XmlModelError::missing_element("closing p14:sectionLst"));
  if (tag->kind == EventKind::EmptyTag)
    return std::unexpected(XmlModelError::missing_element("p14:sectionLst requires p14:section"));
  return tag;
}

XmlResult<std::vector<PresentationSection>> read_section_list_element(std::string_view bytes,
                                                                           const NamespaceFrame& frame) {
  xml::Reader r(bytes);
  auto tag = read_section_list_start(r);
  KAVLO_TRY(tag);
  auto list_frame = xml::open_element_scope(frame, *tag);
  KAVLO_TRY(list_frame);

  std::vector<PresentationSection> sections;
  xml::ElementCursor cursor(r, *list_frame);
  // Taken before any child is read, this is the depth at which next_child looks for the direct
  // children.
  const std::size_t depth = cursor.depth();
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    if (*child == nullptr) {
      // A null child means either the list's closing tag or the end of the input, and only the
      // latter is an unclosed list.
      if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element("closing p14:sectionLst"));
      if (sections.empty())
        return std::unexpected(XmlModelError::missing_element("p14:sectionLst requires p14:section"));
      return sections;
    }
    const xml::CursorElement& e = **child;
    bool is_section = xml::local_name_after_last_colon(e.tag.name) == "section" && e.in(kP14Namespace);
    if (is_section && e.is_empty())
      return std::unexpected(XmlModelError::missing_element("p14:section requires p14:sldIdLst"));
    // Foreign children are captured too, which moves the cursor past them, but they do not enter
    // the result. A list holding nothing else therefore fails as having no section.
    auto cap = cursor.capture();
    KAVLO_TRY(cap);
    if (!is_section) continue;
    auto section = read_section(*cap, *list_frame);
    KAVLO_TRY(section);
    sections.push_back(std::move(*section));
  }
}

XmlResult<std::optional<SectionListRead>> read_section_list(std::string_view ext_lst,
                                                                 const NamespaceFrame& frame) {
  xml::Reader r(ext_lst);
  xml::ElementCursor cursor(r, frame);
  bool in_section_extension = false;
  auto on_other = [&](const Event& ev) {
    // Back at depth 1, directly inside the extension list, an extension has just closed. Without
    // this reset, a list in a later extension could be taken for the section list.
    if (ev.kind == EventKind::EndTag && cursor.depth() == 1) in_section_extension = false;
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    KAVLO_TRY(element);
    // Reaching the end without a match is not an error: the extension list simply has no section
    // list.
    if (*element == nullptr) return std::optional<SectionListRead>{};
    const xml::CursorElement& e = **element;
    const bool start = !e.is_empty();
    // Level 0 is the extension list itself, 1 its extensions and 2 their direct children, so a
    // sectionLst nested any deeper is passed over. A self-closing extension can hold nothing and
    // is ignored.
    if (e.level == 1 && start && xml::local_name_after_last_colon(e.tag.name) == "ext" &&
        e.in(kPresentationMlNamespace)) {
      auto attrs = xml::collect_attributes(e.tag);
      KAVLO_TRY(attrs);
      std::size_t at = 0;
      auto uri = next_attribute_named(*attrs, at, "uri");
      // Assigned for each extension that has content, so one with another uri, or with none, turns
      // the flag off.
      in_section_extension = uri && uri->second == kSectionExtensionUri;
    } else if (e.level == 2 && in_section_extension &&
               xml::local_name_after_last_colon(e.tag.name) == "sectionLst" && e.in(kP14Namespace)) {
      if (!start) return std::unexpected(XmlModelError::missing_element("p14:sectionLst requires p14:section"));
      SectionListRead found;
      found.span.start = e.tag.start;
      auto cap = cursor.capture();
      KAVLO_TRY(cap);
      // The captured text starts at the tag, so its length gives the exclusive end, an offset into
      // `ext_lst`.
      found.span.end = e.tag.start + cap->size();
      // Uses the scope of the list itself, its own declarations included, unlike the call below,
      // where read_section_list_element opens that scope from the tag.
      found.namespaces = used_namespace_bindings(capture_namespace_scope(e.scope), *cap);
      // Captured: the cursor's scope is the list's parent's again.
      auto sections = read_section_list_element(*cap, cursor.scope());
      KAVLO_TRY(sections);
      found.sections = std::move(*sections);
      // The first section list found ends the search; what follows it in the extension list is not
      // read.
      return std::optional<SectionListRead>(std::move(found));
    }
  }
}

}  // namespace kavlo::pml
