/*
 * Turns the font list XML into typed entries, edits those entries through their own source text,
 * and gives the list back as text. parse_embedded_font_list splits the list into children and
 * hands each to read_embedded_font_entry, whose refusal leaves that child as a raw string item.
 * Setting or removing a face cuts the entry's source into items, changes one item, joins the text
 * and passes it through the same reader, so text and typed fields are replaced together. Namespace
 * scope travels beside the text: an entry stores the bindings its source uses, and later calls
 * rebuild a frame from them. Code that changes a list's items must also set its modified flag,
 * since embedded_font_list_text otherwise returns the old source.
 */
#include "pml/properties/embedded_fonts.h"

#include <algorithm>
#include <iterator>

#include "pml/parts/sections.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/names.h"
#include "xml/retained.h"
#include "xml/writer.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::pml {

namespace {

using xml::Event;
using xml::EventKind;
using xml::NamespaceFrame;

// The namespace of every element and attribute name of `bytes`, in document
// order, as read in `frame`; declarations are not names.
XmlResult<std::vector<std::optional<std::string>>> name_bindings(std::string_view bytes,
                                                                      const NamespaceFrame& frame) {
  // The result is compared by position in transfer_embedded_font_entry: one slot per element
  // followed by one per attribute, with nullopt for a name that has no binding.
  std::vector<std::optional<std::string>> out;
  xml::Reader r(bytes);
  xml::ElementCursor cursor(r, frame);
  for (;;) {
    auto element = cursor.next_element();
    KAVLO_TRY(element);
    if (*element == nullptr) return out;
    const xml::CursorElement& e = **element;
    out.emplace_back(e.namespace_uri ? std::optional<std::string>(std::string(*e.namespace_uri)) : std::nullopt);
    auto attrs = xml::collect_attributes(e.tag);
    KAVLO_TRY(attrs);
    for (const auto& [name, value] : *attrs) {
      // A transfer adds declarations to the start tag. Counting them here would lengthen the
      // second list and make every such transfer look like a changed binding.
      if (xml::is_namespace_declaration(name)) continue;
      auto ans = xml::resolve_prefix(e.scope, name);
      out.emplace_back(ans ? std::optional<std::string>(std::string(*ans)) : std::nullopt);
    }
  }
}

// The pointer refers into `attrs`, so the list must outlive it. Null means the attribute is
// absent, while an empty value gives a pointer to an empty string.
const std::string* find_attribute(const xml::AttributeList& attrs, std::string_view name) {
  for (const auto& [n, v] : attrs)
    if (n == name) return &v;
  return nullptr;
}

bool is_namespace_declaration_name(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// Whether an attribute names a face's relationship: a prefixed name whose
// local part is "id" and whose prefix is bound to the relationships
// namespace in the face element's own scope.
bool is_relationship_id_attribute(std::string_view name, const NamespaceFrame& scope) {
  // An unprefixed "id" is refused even where the default namespace is the relationships one,
  // because XML does not apply a default namespace to attributes. The prefix itself is free:
  // "rel:id" counts when rel is bound to that namespace.
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || xml::local_name_after_last_colon(name) != "id") return false;
  auto ns = xml::resolve_prefix(scope, name);
  return ns && *ns == xml::kRelationshipsNamespace;
}

// The views point at the values inside `attrs`, which must stay alive while they are used. More
// than one can come back, since two prefixes may be bound to the same namespace; the entry reader
// insists on exactly one.
std::vector<std::string_view> relationship_id_attributes(const xml::AttributeList& attrs, const NamespaceFrame& scope) {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : attrs)
    if (is_relationship_id_attribute(n, scope)) out.push_back(v);
  return out;
}

// Takes an optional sign and then at least one digit, so "", "+" and "-" fail, while "+7" and
// "007" both give 7.
XmlResult<std::int8_t> parse_signed_byte(std::string_view text, std::string_view message) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::unexpected(XmlModelError::invalid_value(std::string(message)));
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::unexpected(XmlModelError::invalid_value(std::string(message)));
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the accumulator small however long the input is: it is at most 128
    // before a digit is added, so it never passes 1289. The limit is 128 and not 127 because the
    // sign has not been applied yet and "-128" must get through.
    if (value > 128) return std::unexpected(XmlModelError::invalid_value(std::string(message)));
  }
  if (negative) value = -value;
  // Separates the two readings of 128 that the loop lets pass: "-128" has become -128 and is
  // accepted, "128" is refused.
  if (value < -128 || value > 127) return std::unexpected(XmlModelError::invalid_value(std::string(message)));
  return static_cast<std::int8_t>(value);
}

// Reads the first tag of a font-list element. A start tag is returned with
// its text in `start_tag`; a self-closing tag fills `start_tag` ("/>" turned
// into ">") and `end_tag` and gives nothing; anything else is refused.
XmlResult<std::optional<Event>> open_font_element(xml::ElementCursor& walk, std::string& start_tag,
                                                  std::string& end_tag) {
  auto tag = read_part_event(walk);
  KAVLO_TRY(tag);
  if (tag->kind == EventKind::EmptyTag) {
    // Drops the two characters "/>" and closes the tag normally, so <p:bold r:id="x"/> becomes
    // <p:bold r:id="x"> with the end tag </p:bold>. Children can then be placed between the two.
    start_tag = std::string(tag->raw.substr(0, tag->raw.size() - 2)) + ">";
    end_tag = "</" + std::string(tag->name) + ">";
    return std::nullopt;
  }
  if (tag->kind != EventKind::StartTag)
    return std::unexpected(XmlModelError::invalid_value("missing font element start"));
  start_tag = std::string(tag->raw);
  return std::optional<Event>(std::move(*tag));
}

// An element's text in pieces that join back to it byte for byte: its start
// tag, one item per event inside it (a child element whole), and its end
// tag. A self-closing element gets a start tag and an end tag.
struct ItemSplit {
  std::string start_tag;
  std::vector<std::string> items;
  std::string end_tag;

  std::string joined() const {
    std::string out = start_tag;
    for (const auto& item : items) out += item;
    return out + end_tag;
  }
};

// Walks the direct content of one element. Child elements are skipped whole, so the first end tag
// met belongs to the element itself. Unlike locate_embedded_font_element it keeps text and
// comments as items, which is why edits to an entry use it. Namespace scope plays no part here;
// callers resolve each item afterwards.
XmlResult<ItemSplit> split_items(std::string_view text) {
  xml::Reader r(text);
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  ItemSplit out;
  auto first = open_font_element(walk, out.start_tag, out.end_tag);
  KAVLO_TRY(first);
  if (!*first) return out;
  // `at` is the end of the text already handed out. Each item starts exactly there, so no byte
  // between the start and end tags is lost or repeated.
  std::size_t at = (*first)->end;
  for (;;) {
    auto ev = read_part_event(walk);
    KAVLO_TRY(ev);
    if (ev->kind == EventKind::Eof) return std::unexpected(XmlModelError::invalid_value("missing font element end"));
    if (ev->kind == EventKind::EndTag) {
      // Takes everything from the end tag to the end of `text`, so that joined() also gives back
      // whatever follows the element.
      out.end_tag = std::string(text.substr(at));
      return out;
    }
    std::size_t end = ev->end;
    // A start tag is only the beginning of its item. Skipping on `r`, the reader the cursor walks
    // on, moves past the matching end tag, and the next event read is the child's following
    // sibling. A self-closing child needs no skip, as its event already covers it.
    if (ev->kind == EventKind::StartTag) {
      auto closed = r.skip_to_end();
      if (!closed) return std::unexpected(XmlModelError::from_xml(std::move(closed.error())));
      end = r.position();
    }
    out.items.emplace_back(text.substr(at, end - at));
    at = end;
  }
}

// Tests the raw text, and an empty string passes. A no-break space or a reference such as &#32;
// counts as content, so a face holding one is treated as opaque.
bool is_ascii_space_only(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f") == std::string_view::npos;
}

// The face rank of a PresentationML face element item in `scope`, with the
// element's own scope; nothing for other items.
XmlResult<std::optional<std::pair<std::uint8_t, NamespaceFrame>>> face_item(std::string_view item,
                                                                              const NamespaceFrame& scope) {
  // The returned frame includes declarations made on the face element itself. Callers need it to
  // recognise the id attribute when its prefix is declared right there.
  auto f = parse_embedded_font_fragment(item, scope);
  KAVLO_TRY(f);
  if (!*f) return std::nullopt;
  auto rank = parse_embedded_font_style((*f)->local_name);
  if (!rank) return std::nullopt;
  return std::optional<std::pair<std::uint8_t, NamespaceFrame>>(std::in_place, *rank, std::move((*f)->frame));
}

// Expects text that begins with an element's tag. Callers first establish that with
// parse_embedded_font_fragment or face_item.
XmlResult<xml::AttributeList> first_tag_attributes(std::string_view text) {
  xml::Reader r(text);
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  auto tag = read_part_event(walk);
  KAVLO_TRY(tag);
  return xml::collect_attributes(*tag);
}

// Reads `text` as the entry and replaces `entry` with it.
XmlResult<void> replace_entry(EmbeddedFontEntry& entry, const std::string& text) {
  // The assignment comes after the reader has succeeded, so a text that breaks a reader rule
  // leaves `entry` as it was. The stored bindings stand in for the parent scope, and the reader
  // then collects them anew for the new text.
  auto again = read_embedded_font_entry(text, xml::build_namespace_map(entry.namespaces));
  KAVLO_TRY(again);
  entry = std::move(*again);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

std::string_view embedded_face_element_name(std::uint8_t rank) {
  // The position in this table is the rank, the index into EmbeddedFontEntry::faces. It must agree
  // with parse_embedded_font_style, which maps the names back. A rank of 4 or more gives an empty
  // view.
  static constexpr std::string_view kNames[kEmbeddedFaceCount] = {"regular", "bold", "italic", "boldItalic"};
  return rank < kEmbeddedFaceCount ? kNames[rank] : std::string_view();
}

XmlResult<void> check_font_relationship_id(std::string_view id) {
  bool ok = !id.empty() && base::is_valid_utf8(id);
  // Validity is tested first because the loop decodes code points. decode_utf8_at moves `i` past
  // the one it read, and `ok` ends the loop at the first white space.
  for (std::size_t i = 0; ok && i < id.size();) ok = !base::is_unicode_whitespace(base::decode_utf8_at(id, i));
  if (!ok)
    return std::unexpected(
        XmlModelError::invalid_value("embedded font relationship id must be nonempty and contain no whitespace"));
  return {};
}

XmlResult<std::int8_t> parse_pitch_family(std::string_view text) {
  return parse_signed_byte(text, "invalid font pitchFamily");
}

XmlResult<std::int8_t> parse_font_charset(std::string_view text) { return parse_signed_byte(text, "invalid font charset"); }

// Builds the text and lets the reader produce the entry, so a new entry meets the same rules as
// one read from a document. The frame passed is empty, which works because the text binds p on its
// own start tag.
XmlResult<EmbeddedFontEntry> new_embedded_font_entry(std::string_view typeface) {
  KAVLO_TRY(xml::check_xml_chars("embedded font typeface", typeface));
  std::string text = "<p:embeddedFont";
  xml::append_attribute(text, "xmlns:p", kPresentationMlNamespace);
  text += "><p:font";
  xml::append_attribute(text, "typeface", typeface);
  text += "/></p:embeddedFont>";
  return read_embedded_font_entry(text, NamespaceFrame{});
}

XmlResult<std::optional<std::string>> set_embedded_font_face(EmbeddedFontEntry& entry, std::uint8_t rank,
                                                             std::string_view id) {
  if (rank >= kEmbeddedFaceCount) return std::unexpected(XmlModelError::invalid_value("unknown embedded font face"));
  KAVLO_TRY(xml::check_xml_chars("embedded font relationship id", id));
  KAVLO_TRY(check_font_relationship_id(id));
  // A copy, since replace_entry overwrites the entry before this value is returned.
  std::optional<std::string> previous = entry.faces[rank];
  // Setting the id a face already has returns before any parsing and leaves the source text alone.
  if (previous && *previous == id) return previous;

  const NamespaceFrame scope = xml::build_namespace_map(entry.namespaces);
  auto root = parse_embedded_font_fragment(entry.source, scope);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(XmlModelError::invalid_value("foreign embedded font entry"));
  auto split = split_items(entry.source);
  KAVLO_TRY(split);
  std::optional<std::size_t> found;
  // Starts as "no higher face found", which also means appending after the last item. With items
  // font, regular, boldItalic and rank 1, the loop stops at boldItalic's index 2 and bold goes
  // between the two faces. The position matters because the reader refuses faces that are out of
  // rank order.
  std::size_t insert_at = split->items.size();
  for (std::size_t i = 0; i < split->items.size(); ++i) {
    auto face = face_item(split->items[i], (*root)->frame);
    KAVLO_TRY(face);
    if (!*face) continue;
    if ((*face)->first == rank && !found) found = i;
    if ((*face)->first > rank && insert_at == split->items.size()) insert_at = i;
  }
  if (found) {
    std::string& item = split->items[*found];
    auto face = face_item(item, (*root)->frame);
    KAVLO_TRY(face);
    auto attrs = first_tag_attributes(item);
    KAVLO_TRY(attrs);
    // The attribute is changed under the name it has in the source, prefix included, so the rest
    // of the face's tag keeps its spelling. `item` refers into the split, and joined() below picks
    // up the change.
    std::optional<std::string> qname;
    for (const auto& [n, v] : *attrs)
      if (!qname && is_relationship_id_attribute(n, (*face)->second)) qname = n;
    if (!qname) return std::unexpected(XmlModelError::missing_element("embedded font face requires @r:id"));
    KAVLO_TRY(xml::set_start_tag_attribute(item, *qname, id));
  } else {
    // The new element declares both p and r itself. It therefore resolves properly even if the
    // entry uses other prefixes, or binds these two to something else.
    std::string element = "<p:" + std::string(embedded_face_element_name(rank));
    xml::append_attribute(element, "xmlns:p", kPresentationMlNamespace);
    xml::append_attribute(element, "xmlns:r", xml::kRelationshipsNamespace);
    xml::append_attribute(element, "r:id", id);
    element += "/>";
    split->items.insert(split->items.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(element));
  }
  KAVLO_TRY(replace_entry(entry, split->joined()));
  return previous;
}

XmlResult<std::optional<std::string>> remove_embedded_font_face(EmbeddedFontEntry& entry, std::uint8_t rank) {
  // An unknown rank is treated like an unset face here and gives an empty result, whereas
  // set_embedded_font_face reports it as an error.
  if (rank >= kEmbeddedFaceCount || !entry.faces[rank]) return std::optional<std::string>();
  const std::optional<std::string> removed = entry.faces[rank];
  const NamespaceFrame scope = xml::build_namespace_map(entry.namespaces);
  auto root = parse_embedded_font_fragment(entry.source, scope);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(XmlModelError::invalid_value("foreign embedded font entry"));
  auto split = split_items(entry.source);
  KAVLO_TRY(split);
  for (std::size_t i = 0; i < split->items.size(); ++i) {
    auto face = face_item(split->items[i], (*root)->frame);
    KAVLO_TRY(face);
    if (!*face || (*face)->first != rank) continue;
    auto attrs = first_tag_attributes(split->items[i]);
    KAVLO_TRY(attrs);
    // A face may be dropped only if its id says everything about it. Any other attribute, or any
    // content but ASCII white space, such as a comment or a child element, blocks the removal and
    // leaves the entry unchanged.
    bool opaque = false;
    for (const auto& [n, v] : *attrs)
      opaque = opaque || !(is_namespace_declaration_name(n) || is_relationship_id_attribute(n, (*face)->second));
    auto inner = split_items(split->items[i]);
    KAVLO_TRY(inner);
    for (const auto& piece : inner->items) opaque = opaque || !is_ascii_space_only(piece);
    if (opaque)
      return std::unexpected(XmlModelError::invalid_value("removing embedded font face would discard opaque source"));
    // Only the element goes. White space before and after it consists of separate items and stays
    // in the source.
    split->items.erase(split->items.begin() + static_cast<std::ptrdiff_t>(i));
    KAVLO_TRY(replace_entry(entry, split->joined()));
    return removed;
  }
  // Reached when `faces` holds an id but the source has no element of that rank, meaning the typed
  // fields were changed apart from the text.
  return std::unexpected(XmlModelError::invalid_value("embedded font face projection is inconsistent"));
}

// Answers true at the first thing the typed fields cannot express. White space between children
// does not count. A comment or other text does: it yields no fragment below, just as a foreign
// element does.
XmlResult<bool> entry_has_opaque_content(const EmbeddedFontEntry& entry) {
  const NamespaceFrame scope = xml::build_namespace_map(entry.namespaces);
  auto root = parse_embedded_font_fragment(entry.source, scope);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(XmlModelError::invalid_value("foreign embedded font entry"));
  auto split = split_items(entry.source);
  KAVLO_TRY(split);
  auto own = first_tag_attributes(entry.source);
  KAVLO_TRY(own);
  for (const auto& [n, v] : *own)
    if (!is_namespace_declaration_name(n)) return true;
  static constexpr std::string_view kFontAttributes[] = {"typeface", "panose", "pitchFamily", "charset"};
  for (const std::string& item : split->items) {
    if (is_ascii_space_only(item)) continue;
    auto f = parse_embedded_font_fragment(item, (*root)->frame);
    KAVLO_TRY(f);
    if (!*f) return true;
    const bool is_font = (*f)->local_name == "font";
    if (!is_font && !parse_embedded_font_style((*f)->local_name)) return true;
    auto attrs = first_tag_attributes(item);
    KAVLO_TRY(attrs);
    for (const auto& [n, v] : *attrs) {
      if (is_namespace_declaration_name(n)) continue;
      // Attributes of p:font are compared by their full name, so a prefixed x:typeface counts as
      // unmodelled. For a face only the relationship id is known, and its prefix is resolved in
      // the face's own scope.
      const bool known = is_font ? std::find(std::begin(kFontAttributes), std::end(kFontAttributes), n) !=
                                       std::end(kFontAttributes)
                                 : is_relationship_id_attribute(n, (*f)->frame);
      if (!known) return true;
    }
    auto inner = split_items(item);
    KAVLO_TRY(inner);
    for (const auto& piece : inner->items)
      if (!is_ascii_space_only(piece)) return true;
  }
  return false;
}

XmlResult<EmbeddedFontElementParts> locate_embedded_font_element(std::string_view bytes) {
  xml::Reader r(bytes);
  xml::ElementCursor cursor(r, {}, xml::ScopeRule::Unchecked);
  EmbeddedFontElementParts out;
  auto tag = open_font_element(cursor, out.start_tag, out.end_tag);
  KAVLO_TRY(tag);
  if (!*tag) return out;
  // Taken just after the start tag was read, this is the depth whose direct children next_child
  // reports; deeper elements stay inside their child's bytes.
  const std::size_t depth = r.depth();
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    if (*child == nullptr) {
      // next_child gives null both at the element's end tag and when the input runs out. Only the
      // first is a complete element.
      if (cursor.at_end()) return std::unexpected(XmlModelError::invalid_value("missing font element end"));
      out.end_tag = std::string(cursor.closing().raw);
      return out;
    }
    auto cap = capture_element_parts(r, (*child)->tag);
    KAVLO_TRY(cap);
    if (!cap->closed) return std::unexpected(XmlModelError::invalid_value("missing font element end"));
    out.children.emplace_back(cap->bytes);
  }
}

XmlResult<std::optional<EmbeddedFontFragment>> parse_embedded_font_fragment(std::string_view bytes,
                                                                                 const NamespaceFrame& frame) {
  xml::Reader r(bytes);
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  auto tag = read_part_event(walk);
  KAVLO_TRY(tag);
  // Only the first event is looked at. Text that begins with white space or a comment gives
  // nothing even if an element follows, so callers pass bytes that start at the element.
  if (!tag->is_element()) return std::optional<EmbeddedFontFragment>{};
  // The element's own declarations are applied before its name is resolved, so a p:embeddedFont
  // that binds p itself is recognised under an empty frame.
  auto own = xml::open_element_scope(frame, *tag);
  KAVLO_TRY(own);
  auto ns = xml::resolve_element_namespace(*own, tag->name);
  if (!ns || *ns != kPresentationMlNamespace) return std::optional<EmbeddedFontFragment>{};
  return std::optional<EmbeddedFontFragment>(
      EmbeddedFontFragment{std::string(xml::local_name_after_last_colon(tag->name)), *own});
}

XmlResult<std::optional<std::string>> find_decoded_attribute(const Event& tag, std::string_view name) {
  auto attrs = xml::collect_attributes(tag);
  KAVLO_TRY(attrs);
  for (auto& [n, v] : *attrs)
    if (n == name) return std::optional<std::string>(std::move(v));
  return std::optional<std::string>{};
}

// Requires one p:font ahead of all faces, and the faces in rising rank without repeats. Foreign
// children and other PresentationML children are passed over without error: they remain in
// `source`, and entry_has_opaque_content reports them.
XmlResult<EmbeddedFontEntry> read_embedded_font_entry(std::string_view bytes, const NamespaceFrame& frame) {
  auto root = parse_embedded_font_fragment(bytes, frame);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(XmlModelError::invalid_value("foreign embedded font entry"));
  if ((*root)->local_name != "embeddedFont")
    return std::unexpected(XmlModelError::invalid_value("not an embedded font entry"));
  auto parts = locate_embedded_font_element(bytes);
  KAVLO_TRY(parts);

  EmbeddedFontEntry entry;
  bool have_typeface = false;
  // Rank of the last face read plus one; 0 before any face.
  std::size_t faces_read = 0;
  for (const auto& child : parts->children) {
    auto f = parse_embedded_font_fragment(child, (*root)->frame);
    KAVLO_TRY(f);
    if (!*f) continue;
    xml::Reader r(child);
    xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
    auto tag = read_part_event(walk);
    KAVLO_TRY(tag);
    auto attrs = xml::collect_attributes(*tag);
    KAVLO_TRY(attrs);
    if ((*f)->local_name == "font") {
      if (have_typeface || faces_read != 0)
        return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML embedded font description"));
      auto value = find_attribute(*attrs, "typeface");
      if (!value) return std::unexpected(XmlModelError::missing_element("embedded font requires @typeface"));
      // Trimming serves only this test. The typeface is stored with any white space around it.
      if (base::trim_unicode_whitespace(*value).empty())
        return std::unexpected(XmlModelError::invalid_value("embedded font typeface is empty"));
      entry.typeface = std::string(*value);
      if (auto pitch = find_attribute(*attrs, "pitchFamily")) {
        auto parsed = parse_pitch_family(*pitch);
        KAVLO_TRY(parsed);
        entry.pitch_family = *parsed;
      }
      if (auto charset = find_attribute(*attrs, "charset")) {
        auto parsed = parse_font_charset(*charset);
        KAVLO_TRY(parsed);
        entry.charset = *parsed;
      }
      if (auto panose = find_attribute(*attrs, "panose")) entry.panose = std::string(*panose);
      have_typeface = true;
    } else if (auto rank = parse_embedded_font_style((*f)->local_name)) {
      // One comparison covers order and repeats. After italic, rank 2, faces_read is 3: bold gives
      // 3 > 1 and a second italic 3 > 2, both refused, while boldItalic gives 3 > 3 and is
      // accepted. Skipping ranks is allowed.
      if (!have_typeface || faces_read > *rank || entry.faces[*rank])
        return std::unexpected(XmlModelError::invalid_value("ambiguous or out-of-order embedded font face"));
      auto ids = relationship_id_attributes(*attrs, (*f)->frame);
      if (ids.size() != 1)
        return std::unexpected(XmlModelError::invalid_value("missing or ambiguous embedded font face relationship"));
      KAVLO_TRY(check_font_relationship_id(ids.front()));
      entry.faces[*rank] = std::string(ids.front());
      faces_read = *rank + 1u;
    }
  }
  if (!have_typeface) return std::unexpected(XmlModelError::missing_element("embedded font requires @p:font"));
  entry.source = std::string(bytes);
  // Keeps just the bindings that `bytes` uses, taken from the root's scope and so including those
  // declared on the root. With them the entry can be parsed again away from its list.
  entry.namespaces = used_namespace_bindings(capture_namespace_scope((*root)->frame), bytes);
  return entry;
}

// Records what each name resolves to in the old scope, adds the declarations the target does not
// supply, then resolves the new text in the target and compares. `entry` is a by-value copy, so
// the caller's entry is not altered when this fails.
XmlResult<EmbeddedFontEntry> transfer_embedded_font_entry(EmbeddedFontEntry entry,
                                                               const NamespaceFrame& target) {
  const NamespaceFrame entry_scope = xml::build_namespace_map(entry.namespaces);
  auto before = name_bindings(entry.source, entry_scope);
  KAVLO_TRY(before);

  xml::Reader r(entry.source);
  xml::ElementCursor walk(r, {}, xml::ScopeRule::Unchecked);
  auto tag = read_part_event(walk);
  KAVLO_TRY(tag);
  if (!tag->is_element()) return std::unexpected(XmlModelError::invalid_value("foreign embedded font entry"));
  auto own = xml::collect_attributes(*tag);
  KAVLO_TRY(own);
  auto has_attribute = [&](std::string_view name) {
    for (const auto& [n, v] : *own)
      if (n == name) return true;
    return false;
  };

  NamespaceBindings needed = entry.namespaces;
  bool has_default = false;
  for (const auto& [prefix, uri] : needed) has_default = has_default || prefix.empty();
  // An entry with no default namespace relies on that absence. If the target has a default,
  // unprefixed elements would fall into it, so the empty binding joins the list and leads to
  // xmlns="" on the start tag.
  if (!has_default) needed.emplace_back("", "");

  std::string text = entry.source;
  for (const auto& [prefix, uri] : needed) {
    std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    // A declaration already on the start tag overrides the target's binding, so it needs no second
    // one.
    if (has_attribute(declaration)) continue;
    auto bound = prefix.empty() ? target.default_namespace() : target.lookup(prefix);
    // Nothing is added when the target binds the prefix to the same URI. A missing default in the
    // target likewise matches a needed empty default. A prefix the target lacks, or binds to
    // another URI, is declared.
    if (bound ? *bound == uri : (prefix.empty() && uri.empty())) continue;
    auto set = xml::set_start_tag_attribute(text, declaration, std::string_view(uri));
    KAVLO_TRY(set);
  }

  auto after = name_bindings(text, target);
  KAVLO_TRY(after);
  // The adjustment touches only the root tag, so this comparison covers the names nested below it
  // as well, including those in content the typed fields do not model.
  if (*after != *before)
    return std::unexpected(XmlModelError::invalid_value("embedded font transfer would change opaque namespace ownership"));
  return read_embedded_font_entry(text, target);
}

// ---------------------------------------------------------------------------
// The list

std::string_view embedded_font_item_text(const EmbeddedFontItem& item) {
  // The view points into `item` and is valid only while that item is neither changed nor moved.
  if (const auto* entry = std::get_if<EmbeddedFontEntry>(&item)) return entry->source;
  return std::get<std::string>(item);
}

XmlResult<EmbeddedFontList> parse_embedded_font_list(std::string_view bytes, const NamespaceFrame& frame) {
  auto root = parse_embedded_font_fragment(bytes, frame);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(XmlModelError::invalid_value("foreign embedded font list"));
  if ((*root)->local_name != "embeddedFontLst")
    return std::unexpected(XmlModelError::invalid_value("not an embedded font list"));
  auto parts = locate_embedded_font_element(bytes);
  KAVLO_TRY(parts);

  EmbeddedFontList list;
  list.source = std::string(bytes);
  list.start_tag = std::move(parts->start_tag);
  list.end_tag = std::move(parts->end_tag);
  list.items.reserve(parts->children.size());
  for (auto& child : parts->children) {
    // A refused child is not an error for the list. Its bytes become a string item in the same
    // position, so it is still written out when the list is rebuilt. Errors in the list element
    // itself do fail the call.
    auto entry = read_embedded_font_entry(child, (*root)->frame);
    if (entry) list.items.emplace_back(std::move(*entry));
    else list.items.emplace_back(std::move(child));
  }
  list.namespaces = used_namespace_bindings(capture_namespace_scope((*root)->frame), bytes);
  return list;
}

std::string embedded_font_list_text(const EmbeddedFontList& list) {
  // The source also holds white space and comments between the children, which the items do not
  // carry. Returning it is what keeps an untouched list identical.
  if (!list.modified) return list.source;
  std::size_t size = list.start_tag.size() + list.end_tag.size();
  for (const auto& item : list.items) size += embedded_font_item_text(item).size();
  std::string out;
  out.reserve(size);
  out.append(list.start_tag);
  for (const auto& item : list.items) out.append(embedded_font_item_text(item));
  out.append(list.end_tag);
  return out;
}

std::optional<std::uint8_t> parse_embedded_font_style(std::string_view local_name) {
  if (local_name == "regular") return 0;
  if (local_name == "bold") return 1;
  if (local_name == "italic") return 2;
  if (local_name == "boldItalic") return 3;
  return std::nullopt;
}

// Items after `index` move down by one, so indices held by the caller beyond it must be adjusted.
XmlResult<EmbeddedFontItem> remove_embedded_font_item(std::vector<EmbeddedFontItem>& items, std::size_t index) {
  if (index >= items.size())
    return std::unexpected(XmlModelError::invalid_value("embedded font item index " + std::to_string(index) +
                                                        " is out of range for " + std::to_string(items.size()) +
                                                        " items"));
  EmbeddedFontItem removed = std::move(items[index]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  return removed;
}

}  // namespace kavlo::pml
