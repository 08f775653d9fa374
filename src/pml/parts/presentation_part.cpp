// Reading the presentation part.
#include "pml/parts/presentation_part.h"

#include <algorithm>

#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// Callers pass the value as written in the source, not the decoded one, so the message shows what
// the document really contains.
XmlModelError malformed(std::string_view element, std::string_view attribute, std::string_view value) {
  return XmlModelError::invalid_value(std::string(element) + " has malformed @" + std::string(attribute) + ": " +
                                      std::string(value));
}

// A missing attribute is reported as a missing element error, unlike a malformed or non-positive
// value, which is an invalid value.
XmlModelError requires_attribute(std::string_view element, std::string_view attribute) {
  return XmlModelError::missing_element(std::string(element) + " requires @" + std::string(attribute));
}

XmlModelError not_positive(std::string_view element, std::string_view attribute) {
  return XmlModelError::invalid_value(std::string(element) + " @" + std::string(attribute) +
                                      " must be a positive EMU value");
}

// Appends, at slot 0, every child element up to the end tag of the element
// whose start tag `r` has just returned; other content is passed over.
XmlResult<void> read_retained_child_elements(xml::Reader& r, std::vector<RetainedFragment>& out) {
  // The children are only copied as text, so the cursor starts from an empty scope and leaves
  // prefixes unchecked. Both callers come here only for a start tag; an empty tag has no content
  // to consume.
  xml::ElementCursor cursor(r, {}, xml::ScopeRule::Unchecked);
  return xml::read_captured_children(cursor, cursor.depth(),
                                     [&](const xml::CursorElement&, std::string_view bytes) -> XmlResult<void> {
                                       out.push_back(RetainedFragment{std::string(bytes), 0, {}});
                                       return {};
                                     });
}

// One attribute of a tag: its name, its value as written and decoded.
struct TagAttribute {
  std::string_view name;
  std::string_view raw_value;
  std::string value;
};

// Stops at the first attribute that cannot be read or decoded, so callers get the full list or an
// error. The name and raw value are views, so the entries must not outlive the text the tag was
// read from.
XmlResult<std::vector<TagAttribute>> tag_attributes(const Event& tag) {
  std::vector<TagAttribute> out;
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return out;
    if (auto bad = base::validate_utf8((*a)->name)) return std::unexpected(XmlModelError::from_utf8(*bad));
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Normalize10, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    out.push_back(TagAttribute{(*a)->name, (*a)->value, std::move(*value)});
  }
}

// A value whose decoded form is its raw text: printable ASCII without
// references (white space other than the space is normalised on decoding).
bool reads_as_written(std::string_view raw) {
  // Bytes from 0x80 up are refused whether char is signed or not: as negative numbers they fall
  // below 0x20, as positive ones they exceed 0x7E. A tab (0x09) is refused too, because decoding
  // would turn it into a space.
  for (char c : raw)
    if (c == '&' || c < 0x20 || c > 0x7E) return false;
  return true;
}

// The entry of an empty tag holding only plain ASCII attributes and no
// namespace declarations, read straight from the tag event with the list's
// scope: what read_id_list_entry gives for such a tag, without a second
// reader, scope or attribute list. Nothing for any other tag, and for one
// that would fail: the general reading then gives the entry or the error.
std::optional<IdListEntry> read_plain_id_list_entry(const Event& tag, const NamespaceFrame& list_frame,
                                                    std::string_view entry_name) {
  // A start tag may hold children, which only the general reader collects.
  if (tag.kind != EventKind::EmptyTag) return std::nullopt;
  IdListEntry entry;
  bool have_rel_id = false;
  auto cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::nullopt;
    if (!*a) break;
    const std::string_view name = (*a)->name;
    const std::string_view value = (*a)->value;
    // Refusing namespace declarations is what allows the list's scope to stand in for the entry's
    // own when the prefix is resolved below.
    if (xml::is_namespace_declaration(name) || !reads_as_written(name) || !reads_as_written(value))
      return std::nullopt;
    if (name == "id") {
      auto id = xml::parse_uint32(value);
      // A repeated or unparsable id is not reported here. Returning nothing sends the tag to
      // read_id_list_entry, which produces the exact error.
      if (entry.id || !id) return std::nullopt;
      entry.id = *id;
      continue;
    }
    // The prefix is resolved rather than compared with "r", so any prefix bound to the
    // relationships namespace counts. An "id" with another or an unbound prefix is kept as an
    // ordinary attribute.
    if (xml::local_name_after_last_colon(name) == "id") {
      auto ns = xml::resolve_prefix(list_frame, name);
      if (ns && *ns == xml::kRelationshipsNamespace) {
        if (have_rel_id) return std::nullopt;
        entry.rel_id = std::string(value);
        have_rel_id = true;
        continue;
      }
    }
    entry.attributes.push_back(RetainedAttribute{std::string(name), std::string(value)});
  }
  // The numeric id is required for sldId only; a sldMasterId without one is accepted. With
  // id="256" and r:id="rId2", the entry holds 256 and "rId2" and no further attributes.
  if (!have_rel_id || (entry_name == "sldId" && !entry.id)) return std::nullopt;
  return entry;
}

// Reads one captured list element. `frame` is the scope around the list, to which the list's own
// declarations are added before its children are read.
XmlResult<IdList> read_id_list(std::string_view bytes, const NamespaceFrame& frame, std::string_view list_name,
                                    std::string_view entry_name) {
  const std::string missing_end = "closing p:" + std::string(list_name);
  xml::Reader r(bytes);
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  if (tag->kind == EventKind::Eof) return std::unexpected(XmlModelError::missing_element(missing_end));
  IdList list;
  auto attrs = collect_retained_attributes(*tag, {});
  KAVLO_TRY(attrs);
  list.attributes = std::move(*attrs);
  // An empty list tag is valid and gives a list with attributes but no entries.
  if (tag->kind == EventKind::EmptyTag) return list;
  auto list_frame = xml::open_element_scope(frame, *tag);
  KAVLO_TRY(list_frame);
  xml::ElementCursor cursor(r, *list_frame);
  // Inside the callback, `bytes` is the text of one child and hides the parameter that holds the
  // whole list.
  auto read = xml::read_captured_children(
      cursor, cursor.depth(), [&](const xml::CursorElement& child, std::string_view bytes) -> XmlResult<void> {
        if (xml::local_name_after_last_colon(child.tag.name) == entry_name && child.in(kPresentationMlNamespace)) {
          auto fixed = check_fixed_prefix(child.scope, {"p", "a", "r"});
          KAVLO_TRY(fixed);
          // The quick reading is tried first, and its empty result means "use the general reader",
          // not "no entry".
          if (auto plain = read_plain_id_list_entry(child.tag, *list_frame, entry_name)) {
            list.entries.push_back(std::move(*plain));
            return {};
          }
          // Takes the list's scope and not child.scope, because read_id_list_entry opens the
          // entry's own declarations itself.
          auto entry = read_id_list_entry(bytes, entry_name, *list_frame);
          KAVLO_TRY(entry);
          list.entries.push_back(std::move(*entry));
        } else {
          // The slot is the number of entries read so far. An unknown element between the second
          // and third entries gets slot 2, which places it before the entry at index 2.
          list.retained.push_back(RetainedFragment{std::string(bytes), list.entries.size(), {}});
        }
        return {};
      });
  KAVLO_TRY(read);
  if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element(missing_end));
  return list;
}

// Fields of the part being read and the schema position reached.
struct RootState {
  PresentationPart part;
  // notes_size is a plain value with no absent state, so its presence has to be tracked
  // separately; slide_size is optional and needs no flag.
  bool have_notes_size = false;
  bool have_default_text_style = false;
  bool have_ext_lst = false;
  // The highest schema position met so far, from 0 before any known child to 15 after extLst.
  // Content without a place of its own is retained at this slot.
  std::size_t position = 0;
};

// `root_frame` is the source's own root scope, which the id lists are read
// in; `writer_root_frame` is that scope with the fixed prefixes bound as the
// writer declares them, which everything else is read in.
XmlResult<void> read_child(RootState& s, const Event& tag, std::string_view bytes, const NamespaceFrame& frame,
                                const NamespaceFrame& root_frame, const NamespaceFrame& writer_root_frame) {
  PresentationPart& part = s.part;
  const std::string_view local = xml::local_name_after_last_colon(tag.name);
  auto retain = [&](std::size_t slot) {
    part.retained.push_back(RetainedFragment{std::string(bytes), slot, {}});
  };
  // Foreign elements take the current position and do not advance it, so they stay behind the
  // known child they followed.
  if (!in_namespace(frame, tag.name, kPresentationMlNamespace)) {
    retain(s.position);
    return {};
  }
  // The position never moves back, and children out of schema order are accepted. If
  // sldMasterIdLst (1) comes after sldIdLst (4), the position stays 4 and an unknown element after
  // it is kept at slot 4.
  auto reach = [&](std::size_t position) { s.position = std::max(s.position, position); };
  // Runs before the child is parsed, so a repeated element is reported as a duplicate even when
  // its content is malformed as well.
  auto fixed_and_unique = [&](bool already) -> XmlResult<void> {
    auto fixed = check_fixed_prefix(frame, {"p", "a", "r"});
    if (!fixed) return fixed;
    if (already) return std::unexpected(duplicate_element_error(local));
    return {};
  };

  // The had_ flags are set even for a list without entries, so an empty list can be told from an
  // absent one.
  if (local == "sldMasterIdLst" || local == "sldIdLst") {
    const bool masters = local == "sldMasterIdLst";
    auto ok = fixed_and_unique(masters ? part.had_slide_master_list : part.had_slide_list);
    if (!ok) return ok;
    auto list = masters ? read_slide_master_id_list(bytes, root_frame) : read_slide_id_list(bytes, root_frame);
    KAVLO_TRY(list);
    (masters ? part.slide_masters : part.slides) = std::move(*list);
    (masters ? part.had_slide_master_list : part.had_slide_list) = true;
    reach(masters ? 1 : 4);
  } else if (local == "sldSz" || local == "notesSz") {
    const bool slide = local == "sldSz";
    auto ok = fixed_and_unique(slide ? part.slide_size.has_value() : s.have_notes_size);
    if (!ok) return ok;
    auto size = read_slide_size(bytes, local);
    KAVLO_TRY(size);
    if (slide) {
      part.slide_size = std::move(*size);
    } else {
      part.notes_size = std::move(*size);
      s.have_notes_size = true;
    }
    reach(slide ? 5 : 6);
  } else if (local == "embeddedFontLst") {
    // A second embedded font list is not an error, unlike a second size or text style. Its text is
    // retained at slot 8 and the part is flagged, while the typed field keeps the first list.
    if (!part.embedded_fonts) {
      auto list = parse_embedded_font_list(bytes, frame);
      KAVLO_TRY(list);
      part.embedded_fonts = std::move(*list);
    } else {
      retain(8);
      part.extra_embedded_font_list = true;
    }
    reach(8);
  } else if (local == "defaultTextStyle") {
    auto ok = fixed_and_unique(s.have_default_text_style);
    if (!ok) return ok;
    auto style = read_list_style_element(bytes, frame);
    KAVLO_TRY(style);
    part.default_text_style = std::move(*style);
    s.have_default_text_style = true;
    reach(13);
  } else if (local == "extLst") {
    if (s.have_ext_lst) return std::unexpected(duplicate_element_error(local));
    auto found = read_section_list(bytes, writer_root_frame);
    KAVLO_TRY(found);
    // An extension list without a section list leaves the section fields as they were; its full
    // text is stored below in either case.
    if (*found) {
      part.sections = std::move((*found)->sections);
      // The span was found in the same `bytes` that ext_lst stores, so the two belong together and
      // must not be updated separately.
      part.section_list_span = (*found)->span;
      part.section_namespaces = std::move((*found)->namespaces);
    }
    part.ext_lst = std::string(bytes);
    s.have_ext_lst = true;
    reach(15);
  } else {
    // These are the schema positions without a typed field; 1, 4, 5, 6, 8, 13 and 15 are handled
    // by the branches above. A new typed child has to leave this table and call reach with the
    // same number.
    static constexpr std::pair<std::string_view, std::size_t> kRetainedPositions[] = {
        {"notesMasterIdLst", 2}, {"handoutMasterIdLst", 3}, {"smartTags", 7}, {"custShowLst", 9},
        {"photoAlbum", 10},      {"custDataLst", 11},       {"kinsoku", 12},  {"modifyVerifier", 14},
    };
    for (const auto& [name, position] : kRetainedPositions) {
      if (local == name) {
        // Uses the element's fixed position and not the current one, so a notesMasterIdLst that
        // comes late is still filed at slot 2. Repeated elements of these names are all retained.
        retain(position);
        reach(position);
        return {};
      }
    }
    retain(s.position);
  }
  return {};
}

// `r` must have just returned the root's start tag, as the cursor goes on from there to the
// matching end tag.
XmlResult<PresentationPart> read_presentation_root(xml::Reader& r, const Event& root,
                                                        const NamespaceFrame& root_frame) {
  RootState s;
  auto attrs = collect_retained_attributes(root, {"p", "a", "r"});
  KAVLO_TRY(attrs);
  s.part.root_attributes = std::move(*attrs);
  // The children are read in the scope the writer gives them: it declares
  // p, a and r on the root, so a fixed prefix that the source leaves unbound
  // reads here as it will read from the written part (a text style under an
  // unbound "a" is DrawingML on both readings). The id lists keep the
  // source's own root scope: an entry whose "r" is unbound has no
  // relationship id.
  const NamespaceFrame writer_root_frame = bind_fixed_writer_prefixes(root_frame);
  xml::ElementCursor cursor(r, writer_root_frame);
  auto read = xml::read_captured_children(
      cursor, cursor.depth(), [&](const xml::CursorElement& child, std::string_view bytes) {
        return read_child(s, child.tag, bytes, child.scope, root_frame, writer_root_frame);
      });
  KAVLO_TRY(read);
  // Tested before p:notesSz, so a truncated document is reported as unclosed and not as lacking a
  // size.
  if (cursor.at_end()) return std::unexpected(XmlModelError::missing_element("closing p:presentation"));
  if (!s.have_notes_size) return std::unexpected(XmlModelError::missing_element("p:notesSz"));
  PresentationPart& part = s.part;
  part.loaded_slide_rel_ids.reserve(part.slides.entries.size());
  // Copies the relationship ids in list order, so later changes to part.slides leave this record
  // of the loaded state intact.
  for (const auto& e : part.slides.entries) part.loaded_slide_rel_ids.push_back(e.rel_id);
  part.sections_edited = false;
  auto sizes = check_slide_sizes(part);
  KAVLO_TRY(sizes);
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return; without it the whole part would be copied.
  return std::move(s.part);
}

}  // namespace

XmlResult<IdList> read_slide_master_id_list(std::string_view bytes, const NamespaceFrame& frame) {
  return read_id_list(bytes, frame, "sldMasterIdLst", "sldMasterId");
}

XmlResult<IdList> read_slide_id_list(std::string_view bytes, const NamespaceFrame& frame) {
  return read_id_list(bytes, frame, "sldIdLst", "sldId");
}

// The general reader, which handles entities, the entry's own namespace declarations and child
// elements. Empty input has no error of its own and ends at the missing r:id check.
XmlResult<IdListEntry> read_id_list_entry(std::string_view bytes, std::string_view entry_name,
                                               const NamespaceFrame& frame) {
  xml::Reader r(bytes);
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  IdListEntry entry;
  bool have_rel_id = false;
  if (tag->kind != EventKind::Eof) {
    auto entry_frame = xml::open_element_scope(frame, *tag);
    KAVLO_TRY(entry_frame);
    auto attrs = tag_attributes(*tag);
    KAVLO_TRY(attrs);
    for (auto& a : *attrs) {
      // Has to come before the test on the local name, because a plain "id" also has the local
      // name "id" and would be looked up as a relationship id.
      if (a.name == "id") {
        if (entry.id) return std::unexpected(duplicate_element_error("id attribute"));
        auto id = xml::parse_uint32(a.value);
        if (!id) return std::unexpected(malformed(entry_name, "id", a.raw_value));
        entry.id = *id;
        continue;
      }
      if (xml::local_name_after_last_colon(a.name) == "id") {
        auto ns = xml::resolve_prefix(*entry_frame, a.name);
        // An unbound prefix makes the attribute an ordinary one, so such an entry then fails with
        // "requires @r:id".
        if (ns && *ns == xml::kRelationshipsNamespace) {
          if (have_rel_id) return std::unexpected(duplicate_element_error("relationship id attribute"));
          entry.rel_id = std::move(a.value);
          have_rel_id = true;
          continue;
        }
      }
      entry.attributes.push_back(RetainedAttribute{std::string(a.name), std::move(a.value)});
    }
    if (tag->kind == EventKind::StartTag)
      KAVLO_TRY(read_retained_child_elements(r, entry.children));
  }
  if (!have_rel_id) return std::unexpected(requires_attribute(entry_name, "r:id"));
  if (entry_name == "sldId" && !entry.id) return std::unexpected(requires_attribute("sldId", "id"));
  return entry;
}

// `local_name` is used only in messages; the tag's own name is not compared with it, so the caller
// must pass the right element.
XmlResult<SizeElement> read_slide_size(std::string_view bytes, std::string_view local_name) {
  xml::Reader r(bytes);
  auto tag = read_part_element(r);
  KAVLO_TRY(tag);
  SizeElement size;
  bool have_cx = false, have_cy = false;
  if (tag->kind != EventKind::Eof) {
    auto attrs = tag_attributes(*tag);
    KAVLO_TRY(attrs);
    for (auto& a : *attrs) {
      if (a.name == "cx" || a.name == "cy") {
        // Separate flags record whether each dimension was seen, so the checks do not depend on
        // the initial values of cx and cy. A cx of "0" fails as not positive, and "abc" fails as
        // malformed.
        bool& have = a.name == "cx" ? have_cx : have_cy;
        if (have) return std::unexpected(duplicate_element_error(std::string(local_name) + " @" + std::string(a.name)));
        auto value = xml::parse_int64(a.value);
        if (!value) return std::unexpected(malformed(local_name, a.name, a.raw_value));
        if (*value <= 0) return std::unexpected(not_positive(local_name, a.name));
        (a.name == "cx" ? size.cx : size.cy) = *value;
        have = true;
      } else if (a.name == "type") {
        if (size.type) return std::unexpected(duplicate_element_error(std::string(local_name) + " @type"));
        // The type is stored as decoded text without comparing it with known values.
        size.type = std::move(a.value);
      } else {
        size.attributes.push_back(RetainedAttribute{std::string(a.name), std::move(a.value)});
      }
    }
    if (tag->kind == EventKind::StartTag)
      KAVLO_TRY(read_retained_child_elements(r, size.children));
  }
  if (!have_cx) return std::unexpected(requires_attribute(local_name, "cx"));
  if (!have_cy) return std::unexpected(requires_attribute(local_name, "cy"));
  return size;
}

// Works on a whole part, wherever its sizes came from. A missing sldSz is accepted, but notesSz is
// checked in every case.
XmlResult<void> check_slide_sizes(const PresentationPart& part) {
  auto check = [](const SizeElement& size, std::string_view name) -> XmlResult<void> {
    if (size.cx <= 0) return std::unexpected(not_positive(name, "cx"));
    if (size.cy <= 0) return std::unexpected(not_positive(name, "cy"));
    return {};
  };
  if (part.slide_size) {
    auto ok = check(*part.slide_size, "sldSz");
    if (!ok) return ok;
  }
  return check(part.notes_size, "notesSz");
}

XmlResult<PresentationPart> read_presentation_part(std::string_view bytes) {
  xml::Reader r(bytes);
  auto root = read_part_element(r);
  KAVLO_TRY(root);
  if (root->kind == EventKind::Eof)
    return std::unexpected(XmlModelError::missing_element("PresentationML presentation"));
  auto root_frame = xml::open_element_scope(NamespaceFrame{}, *root);
  KAVLO_TRY(root_frame);
  // The root is matched by local name and namespace, so the test does not depend on the prefix the
  // source uses.
  if (xml::local_name_after_last_colon(root->name) != "presentation" ||
      !in_namespace(*root_frame, root->name, kPresentationMlNamespace))
    return std::unexpected(XmlModelError::unexpected_element(std::string(root->name)));
  auto fixed = check_fixed_prefix(*root_frame, {"p", "a", "r"});
  KAVLO_TRY(fixed);
  // An empty root cannot contain the required notes size, and read_presentation_root expects a
  // start tag with content to follow, so the missing element is reported here.
  if (root->kind == EventKind::EmptyTag) return std::unexpected(XmlModelError::missing_element("p:notesSz"));
  return read_presentation_root(r, *root, *root_frame);
}

}  // namespace kavlo::pml
