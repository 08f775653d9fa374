/*
 * Turns one captured a:r, a:br or a:fld element into a model item and writes such an item back as
 * XML. Reading starts at read_run_item, which picks the reader by local name; run properties,
 * paragraph properties and a:t go to nested readers working on the same reader, while other
 * content is kept as raw fragments. Each fragment carries a slot number saying after which typed
 * child it stood, and the writers must use the same numbering to put it back there. A text also
 * remembers its source bytes, or that they can be rebuilt exactly, so that write_text_content can
 * repeat an unchanged a:t as it was read and build a changed one afresh.
 */
#include "dml/text/runs.h"

#include <algorithm>

#include "dml/text/child_readers.h"
#include "dml/text/properties/paragraph_properties.h"
#include "dml/text/properties/run_properties.h"
#include "dml/text/write_support.h"
#include "base/propagate.h"
#include "xml/helpers.h"
#include "base/utf8.h"
#include "xml/writer.h"

namespace kavlo::dml::text {

// Tells whether the first or last character is white space, by code point and not by byte. Empty
// text and text that is not valid UTF-8 give false; the backward step to the last character relies
// on that validity check having come first.
bool edge_whitespace(std::string_view text) {
  if (text.empty() || !base::is_valid_utf8(text)) return false;
  std::size_t pos = 0;
  char32_t first = base::decode_utf8_at(text, pos);
  // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character. For "ab"
  // followed by a three-byte character the size is 5, so last_start goes from 4 to 2. For a single
  // character it ends at 0, and first and last are the same.
  std::size_t last_start = text.size() - 1;
  while (last_start > 0 && (static_cast<unsigned char>(text[last_start]) & 0xC0) == 0x80) --last_start;
  char32_t last = base::decode_utf8_at(text, last_start);
  return base::is_unicode_whitespace(first) || base::is_unicode_whitespace(last);
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The start tag of a:t: xml:space, retained attributes, tokens, name, bindings.
TextResult<TextContent> text_start_tag(const xml::Event& tag, const ElementScope& owner) {
  TextContent t;
  auto space = find_attribute_value(tag, "xml:space");
  KAVLO_TRY(space);
  // An absent xml:space passes and leaves preserve_space false; a present one must be exactly one
  // of the two values, so an empty value is refused too.
  if (*space && **space != "preserve" && **space != "default")
    return std::unexpected(invalid_text_attribute("t", "xml:space", **space));
  t.preserve_space = *space == "preserve";
  auto kept = collect_untyped_attributes(tag, {"xml:space"});
  KAVLO_TRY(kept);
  t.retained_attributes = std::move(*kept);
  // The tokens keep the attributes as written, xml:space and declarations included.
  // write_text_content prefers them to the retained name and value pairs and drops xml:space from
  // them itself.
  auto tokens = tokenize_start_tag_attributes(tag);
  KAVLO_TRY(tokens);
  t.start_tag_tokens = std::move(*tokens);
  auto name = element_name_of(tag);
  KAVLO_TRY(name);
  t.element_name = std::move(*name);
  // Resolved against the owner, so the bindings kept here include declarations on the a:t itself.
  // The writer later looks up the element's prefix in them.
  auto scope = read_element_attributes(tag, owner);
  KAVLO_TRY(scope);
  t.namespace_declarations = scope->source_bindings;
  return t;
}

// Root of an item: the first element, its local name and the namespace check.
TextResult<xml::Event> item_root(xml::Reader& reader, std::string_view local) {
  // `local` serves twice: as the name reported when the input holds no element, and as the local
  // name the root must have. The prefix is free at this point; the namespace check that follows
  // judges what the tag itself binds it to.
  auto root = first_element(reader, local);
  if (!root) return root;
  if (xml::local_name_of(root->name) != local) return std::unexpected(unexpected_element(root->name));
  KAVLO_TRY(check_text_element_namespace(*root));
  return root;
}

// The tag's kind decides the reader, because read_run_properties reads on through an end tag,
// which a self-closing tag does not have. Either way the reader then stands just after the
// element, as read_text_children expects of its callback.
TextResult<RunProperties> read_nested_run_properties(xml::Reader& reader, const xml::Event& tag,
                                                     const ElementScope& scope) {
  return tag.kind == xml::EventKind::StartTag ? read_run_properties(reader, tag, scope)
                                              : read_empty_run_properties(tag, scope);
}

TextResult<TextContent> read_nested_text(xml::Reader& reader, const xml::Event& tag, const ElementScope& scope) {
  return tag.kind == xml::EventKind::StartTag ? read_text_content(reader, tag, scope)
                                              : read_empty_text_content(tag, scope);
}

// Reads an a:br, which may be self-closing. Its one typed child is rPr; an a:t inside it is not
// refused but kept as a fragment like other elements.
TextResult<TextLineBreak> read_line_break(std::string_view text, const ElementScope& parent) {
  xml::Reader reader(text);
  auto root = item_root(reader, "br");
  KAVLO_TRY(root);
  TextLineBreak br;
  // The head is read with the parent's scope, not the element's own, because it adds declarations
  // for the used bindings that the tag does not declare itself. The children are classified under
  // the element's own scope below.
  KAVLO_TRY(read_item_head(reader, *root, parent, br));
  if (root->kind == xml::EventKind::StartTag) {
    auto scope = read_element_attributes(*root, parent);
    KAVLO_TRY(scope);
    // Slot 0 holds fragments met before rPr, slot 1 those after it. write_line_break writes them
    // back around the run properties by these numbers.
    std::size_t slot = 0;
    auto on_element = [&](const xml::Event& e) -> TextResult<void> {
      auto child = classify_drawingml_child(e, *scope);
      KAVLO_TRY(child);
      if (*child == "rPr") {
        if (br.run_properties) return std::unexpected(duplicate_text_element_error("rPr"));
        auto rp = read_nested_run_properties(reader, e, *scope);
        KAVLO_TRY(rp);
        br.run_properties = std::move(*rp);
        slot = 1;
        return {};
      }
      auto bytes = capture_child(reader, e);
      KAVLO_TRY(bytes);
      // The captured child is a view into the reader's input, so the bytes are copied for the
      // model, which may outlive that input.
      br.fragments.push_back({std::string(*bytes), slot});
      return {};
    };
    auto on_other = [&](const xml::Event& e) {
      if (is_node_fragment(e)) br.fragments.push_back({std::string(e.raw), slot});
    };
    KAVLO_TRY(read_text_children(reader, "br", on_element, on_other));
  }
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return br;
}

}  // namespace

// Accepts a GUID in braces, with hex digits in either case: 2 braces, 32 digits and 4 dashes make
// the 38 characters. In groups of 8-4-4-4-12 after the opening brace, the dashes fall on indexes
// 9, 14, 19 and 24. The length test comes first so that the fixed indexes are in range.
bool is_braced_guid(std::string_view id) {
  if (id.size() != 38 || id[0] != '{' || id[37] != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

// Captures the whole a:t first, which moves `reader` past it, then decodes it with a second reader
// over the captured bytes. The capture is what may be kept as the text's source. Character data,
// CDATA and references are joined into one string; a child element is an error.
TextResult<TextContent> read_text_content(xml::Reader& reader, const xml::Event& start_tag, const ElementScope& owner) {
  auto capture = capture_child(reader, start_tag);
  KAVLO_TRY(capture);
  xml::Reader inner(*capture);
  auto root = item_root(inner, "t");
  KAVLO_TRY(root);
  auto t = text_start_tag(*root, owner);
  if (!t) return t;
  xml::ElementCursor walk = text_cursor(inner);
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    // Offsets count from the start of the text token: the part as a whole
    // was checked for forbidden characters when it was read, so what can
    // fail here is the encoding, reported as an index into the text.
    switch (e->kind) {
      case xml::EventKind::Text:
        if (auto ok = xml::append_character_data(t->text, e->raw, 0); !ok)
          return std::unexpected(xml_error(std::move(ok.error())));
        continue;
      // The content without the CDATA delimiters is appended, so <![CDATA[x]]> and x give the same
      // text. The difference survives only in the kept source.
      case xml::EventKind::CData:
        if (auto ok = xml::append_character_data(t->text, e->content, 0); !ok)
          return std::unexpected(xml_error(std::move(ok.error())));
        continue;
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef: t->text.append(xml::resolve_entity_reference(*e)); continue;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: return std::unexpected(unexpected_element(e->name));
      case xml::EventKind::Eof: return std::unexpected(missing_element("closing DrawingML t"));
      case xml::EventKind::EndTag:
        // This break leaves just the switch; the one after the switch ends the loop. The other
        // cases use continue to pass over it.
        if (xml::local_name_of(e->name) != "t") continue;
        break;
      default: continue;
    }
    break;
  }
  const AttributeTokens& tokens = t->start_tag_tokens;
  bool has_space_attribute = std::any_of(tokens.begin(), tokens.end(),
                                         [](const AttributeToken& k) { return k.name == "xml:space"; });
  // White space at an edge counts as preserved even without the attribute, so that writing the
  // text again marks it with xml:space. This needs the complete text and so comes after the loop.
  if (!t->preserve_space && edge_whitespace(t->text)) t->preserve_space = true;
  KAVLO_TRY(ensure_no_trailing_xml(inner));
  // Taken after the adjustment above, so that an untouched text compares equal in
  // write_text_content and a flag changed later shows up as a difference.
  t->read_preserve_space = t->preserve_space;
  // A text whose flag was only inferred keeps no source: <a:t> x</a:t> is to be written again with
  // xml:space="preserve", not repeated as it stood. With the attribute present, even as "default",
  // the source is kept.
  if (has_space_attribute || !t->preserve_space) keep_text_source(*t, *capture);
  return t;
}

// Records how the source of `t` can be had again: as a copy, or as bare_source when writing afresh
// gives the same bytes, which saves the copy for the common plain text. The text, name, tokens and
// flag of `t` must be filled in beforehand. Both outcomes set both fields, so nothing is left over
// from an earlier call.
void keep_text_source(TextContent& t, std::string_view source) {
  // The writer gives "<a:t>" + the escaped text + "</a:t>" for a text read
  // under that name without attributes: a source of that form whose content
  // needs no reference and has no white space at its edges is those bytes.
  constexpr std::string_view kOpen = "<a:t>";
  constexpr std::string_view kClose = "</a:t>";
  const bool plain_element = t.element_name == "a:t" && t.start_tag_tokens.empty() &&
                             t.retained_attributes.empty() && !t.preserve_space;
  // The size must exceed 5 + 6 = 11, which leaves out <a:t></a:t>: the writer gives an empty text
  // as a self-closing tag, so those bytes would not come back and need the copy.
  if (plain_element && source.size() > kOpen.size() + kClose.size() && source.starts_with(kOpen) &&
      source.ends_with(kClose)) {
    const std::string_view content = source.substr(kOpen.size(), source.size() - kOpen.size() - kClose.size());
    // Equality with the decoded text is not enough. A literal quote reads as itself but is written
    // as a reference, so a source holding one is copied instead.
    if (content == t.text && content.find_first_of("&<>\"'\r") == std::string_view::npos && !edge_whitespace(content)) {
      t.source.reset();
      t.bare_source = true;
      return;
    }
  }
  t.source = std::string(source);
  t.bare_source = false;
}

// Tells whether decoding `source` gives exactly `text`, that is, whether the source still stands
// for the model's value. Any read error or child element gives false, which makes
// write_text_content build the element from the model.
bool source_holds_text(std::string_view source, std::string_view text) {
  if (is_bare_source_element(source, "a:t")) {
    // The content between the tags; one without a reference or a carriage
    // return reads as itself.
    const std::size_t open = source.find('>');
    if (source[open - 1] == '/') return text.empty();
    // The content lies between the first ">" and the last "<". In <a:t>hi</a:t> these are at 4 and
    // 7, so 7 - 4 - 1 = 2 characters are taken from index 5.
    const std::string_view content = source.substr(open + 1, source.rfind('<') - open - 1);
    if (content.find_first_of("&\r") == std::string_view::npos) return content == text;
  }
  // The general path decodes in the same way as read_text_content, and the two must stay alike: if
  // they differed, an unchanged text would no longer match its own source.
  xml::Reader reader(source);
  xml::ElementCursor walk = text_cursor(reader);
  auto root = next_event(walk);
  if (!root || !root->is_element()) return false;
  if (root->kind == xml::EventKind::EmptyTag) return text.empty();
  std::string decoded;
  for (;;) {
    auto e = next_event(walk);
    if (!e) return false;
    switch (e->kind) {
      case xml::EventKind::Text:
        if (!xml::append_character_data(decoded, e->raw, 0)) return false;
        continue;
      case xml::EventKind::CData:
        if (!xml::append_character_data(decoded, e->content, 0)) return false;
        continue;
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef: decoded.append(xml::resolve_entity_reference(*e)); continue;
      // Nested start tags have already returned false, so the first end tag met is that of the
      // element itself and no name check is needed.
      case xml::EventKind::EndTag: return decoded == text;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag:
      case xml::EventKind::Eof: return false;
      default: continue;
    }
  }
}

// The counterpart for a self-closing a:t: the text stays empty, and the source is made from the
// tag since there is no content to capture.
TextResult<TextContent> read_empty_text_content(const xml::Event& tag, const ElementScope& owner) {
  auto t = text_start_tag(tag, owner);
  if (!t) return t;
  t->read_preserve_space = t->preserve_space;
  t->source = xml::write_empty_element(tag);
  return t;
}

// Reads an a:r, which must contain exactly one a:t and at most one rPr. A self-closing run is
// refused at once, as it cannot hold the text.
TextResult<TextRun> read_text_run(std::string_view text, const ElementScope& parent) {
  xml::Reader reader(text);
  auto root = item_root(reader, "r");
  KAVLO_TRY(root);
  if (root->kind == xml::EventKind::EmptyTag) return std::unexpected(unexpected_element("r"));
  auto scope = read_element_attributes(*root, parent);
  KAVLO_TRY(scope);
  TextRun run;
  KAVLO_TRY(read_item_head(reader, *root, parent, run));
  std::size_t slot = 0;
  bool have_text = false;
  auto on_element = [&](const xml::Event& e) -> TextResult<void> {
    auto child = classify_drawingml_child(e, *scope);
    KAVLO_TRY(child);
    if (*child == "rPr") {
      if (run.run_properties) return std::unexpected(duplicate_text_element_error("rPr"));
      auto rp = read_nested_run_properties(reader, e, *scope);
      KAVLO_TRY(rp);
      run.run_properties = std::move(*rp);
      // The slot never goes back: an rPr met after a:t leaves it at 2, so fragments that follow
      // still count as standing after the text. The writer itself puts rPr before a:t whatever
      // order was read.
      slot = std::max<std::size_t>(slot, 1);
    } else if (*child == "t") {
      if (have_text) return std::unexpected(duplicate_text_element_error("t"));
      auto t = read_nested_text(reader, e, *scope);
      KAVLO_TRY(t);
      run.text = std::move(*t);
      have_text = true;
      slot = 2;
    } else {
      auto bytes = capture_child(reader, e);
      KAVLO_TRY(bytes);
      run.fragments.push_back({std::string(*bytes), slot});
    }
    return {};
  };
  auto on_other = [&](const xml::Event& e) {
    if (is_node_fragment(e)) run.fragments.push_back({std::string(e.raw), slot});
  };
  KAVLO_TRY(read_text_children(reader, "r", on_element, on_other));
  if (!have_text) return std::unexpected(missing_element("DrawingML run text"));
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return run;
}

// Reads an a:fld. The id is required and must be a braced GUID, the type is optional, and each of
// rPr, pPr and t may occur once or be absent.
TextResult<TextField> read_text_field(std::string_view text, const ElementScope& parent) {
  xml::Reader reader(text);
  auto root = item_root(reader, "fld");
  KAVLO_TRY(root);
  auto scope = read_element_attributes(*root, parent);
  KAVLO_TRY(scope);
  TextField field;
  auto id = required_attribute_value(*root, "id");
  KAVLO_TRY(id);
  if (!is_braced_guid(*id)) return std::unexpected(invalid_text_attribute("fld", "id", *id));
  field.id = std::move(*id);
  auto type = find_attribute_value(*root, "type");
  KAVLO_TRY(type);
  field.field_type = std::move(*type);
  // The retained attributes, then declarations of only the bindings the
  // field's own source uses (never every binding in scope).
  auto tokens = tokenize_start_tag_attributes(*root);
  KAVLO_TRY(tokens);
  auto whole = rest_from_root(reader, *root);
  KAVLO_TRY(whole);
  auto texts = collect_standalone_attribute_texts(*root, parent, *whole);
  KAVLO_TRY(texts);
  for (std::size_t i = 0; i < texts->size(); ++i) {
    // The texts begin with the tag's own attributes in token order, so an index below
    // tokens->size() can be checked by name; later ones are added declarations. With tokens id and
    // type and one added declaration, indexes 0 and 1 are dropped and 2 is kept. The id and type
    // live in their own fields and write_text_field adds them itself, so keeping them here would
    // write them twice.
    if (i < tokens->size() && ((*tokens)[i].name == "id" || (*tokens)[i].name == "type")) continue;
    field.attribute_texts.push_back(std::move((*texts)[i]));
  }
  auto name = element_name_of(*root);
  KAVLO_TRY(name);
  field.element_name = std::move(*name);
  if (root->kind == xml::EventKind::StartTag) {
    // Slots count the typed children in writing order: 0 before rPr, 1 after it, 2 after pPr, 3
    // after t. An rPr met after pPr leaves the slot at 2.
    std::size_t slot = 0;
    auto on_element = [&](const xml::Event& e) -> TextResult<void> {
      auto child = classify_drawingml_child(e, *scope);
      KAVLO_TRY(child);
      if (*child == "rPr") {
        if (field.run_properties) return std::unexpected(duplicate_text_element_error("rPr"));
        auto rp = read_nested_run_properties(reader, e, *scope);
        KAVLO_TRY(rp);
        field.run_properties = std::move(*rp);
        slot = std::max<std::size_t>(slot, 1);
      } else if (*child == "pPr") {
        if (field.paragraph_properties) return std::unexpected(duplicate_text_element_error("pPr"));
        // Captured even when empty, so that an unchanged a:pPr comes back as written.
        auto bytes = capture_child(reader, e);
        KAVLO_TRY(bytes);
        auto pp = read_paragraph_properties(*bytes, *scope);
        KAVLO_TRY(pp);
        field.paragraph_properties = std::move(*pp);
        slot = std::max<std::size_t>(slot, 2);
      } else if (*child == "t") {
        if (field.text) return std::unexpected(duplicate_text_element_error("t"));
        auto t = read_nested_text(reader, e, *scope);
        KAVLO_TRY(t);
        field.text = std::move(*t);
        slot = 3;
      } else {
        auto bytes = capture_child(reader, e);
        KAVLO_TRY(bytes);
        field.fragments.push_back({std::string(*bytes), slot});
      }
      return {};
    };
    auto on_other = [&](const xml::Event& e) {
      if (is_node_fragment(e)) field.fragments.push_back({std::string(e.raw), slot});
    };
    KAVLO_TRY(read_text_children(reader, "fld", on_element, on_other));
  }
  KAVLO_TRY(ensure_no_trailing_xml(reader));
  return field;
}

// Reads one paragraph item from its captured text. `local` picks the reader, and each reader
// checks again that the root has that name and that nothing but trailing white space, comments or
// processing instructions follows it. A field is stored in a FieldBox, which write_run_item has to
// dereference. A new kind of item needs a branch in both functions.
TextResult<TextRunItem> read_run_item(std::string_view text, std::string_view local, const ElementScope& paragraph) {
  TextResult<TextRunItem> item{std::in_place};
  if (local == "r") {
    auto run = read_text_run(text, paragraph);
    KAVLO_TRY(run);
    item->emplace<TextRun>(std::move(*run));
  } else if (local == "br") {
    auto br = read_line_break(text, paragraph);
    KAVLO_TRY(br);
    item->emplace<TextLineBreak>(std::move(*br));
  } else if (local == "fld") {
    auto field = read_text_field(text, paragraph);
    KAVLO_TRY(field);
    item->emplace<FieldBox>(std::move(*field));
  } else {
    return std::unexpected(unexpected_element(local));
  }
  return item;
}

// ---------------------------------------------------------------------------
// Writers

TextResult<ElementHead> element_head(std::string_view default_name, std::string_view source_name,
                                     std::span<const std::string> attribute_texts) {
  ElementHead head;
  // Without attributes the element declares nothing: no tag to read.
  if (attribute_texts.empty()) {
    head.name = select_namespace_prefix(default_name, source_name, head.own);
    return head;
  }
  // The texts are joined with nothing between them, so each must bring its own leading white
  // space.
  for (const std::string& t : attribute_texts) head.attributes.append(t);
  // The attributes are put on a throwaway tag so that the XML reader can find the declarations
  // among them. The default name will do for it, as the tag is read just for its attributes; the
  // name to write is chosen afterwards from what they declare.
  std::string probe = "<" + std::string(default_name) + head.attributes + "/>";
  xml::Reader reader(probe);
  xml::ElementCursor walk = text_cursor(reader);
  auto tag = next_event(walk);
  KAVLO_TRY(tag);
  if (!tag->is_element()) return std::unexpected(invalid_text_attribute("text source", "root", "missing owner"));
  // Starting from no bindings leaves just what this element declares itself, without anything
  // inherited.
  auto own = resolve_start_tag_namespaces(*tag, Bindings{});
  KAVLO_TRY(own);
  head.own = std::move(*own);
  head.name = select_namespace_prefix(default_name, source_name, head.own);
  return head;
}

namespace {

// Leaves the tag unclosed, so that the caller can still add attributes, as write_text_field does,
// and then choose between ">" and "/>".
void open(std::string& out, const ElementHead& head) {
  out.push_back('<');
  out.append(head.name);
  out.append(head.attributes);
}

template <class Write>
TextResult<void> nested(std::string& out, const Bindings& own, Write&& write) {
  return write_rebound(out, own, write);
}

}  // namespace

TextResult<void> write_text_content(std::string& out, const TextContent& t, WriteContext context) {
  // The source is repeated only while both the flag and the decoded text still match what was
  // read. A text with bare_source has no source here and takes the path below, which gives the
  // same bytes when nothing changed.
  if (t.source && t.preserve_space == t.read_preserve_space && source_holds_text(*t.source, t.text)) {
    auto uri = lookup_binding(t.namespace_declarations, xml::prefix_of(t.element_name));
    if (uri && *uri == kDrawingMlNamespace) {
      return append_element_from_source(out, *t.source, "a:t", t.namespace_declarations, context);
    }
  }
  // Judged again from the current text: one edited from "x" to "x " needs the attribute although
  // the flag is still false.
  bool preserve = t.preserve_space || edge_whitespace(t.text);
  std::string name = select_namespace_prefix("a:t", t.element_name, t.namespace_declarations);
  std::string tag = "<" + name;
  if (preserve) add_attribute(tag, "xml:space", "preserve");
  if (!t.start_tag_tokens.empty()) {
    // The token texts carry their own white space and are appended as written. xml:space is left
    // out because it was decided above; repeating it would give the tag two of them.
    for (const AttributeToken& k : t.start_tag_tokens)
      if (k.name != "xml:space") tag.append(k.text);
  } else {
    for (const AttributePair& a : t.retained_attributes) add_attribute(tag, a.first, a.second);
  }
  // A text changed since it was read: the declarations its element needs
  // are those its source used, and a bare source (the usual <a:t>text</a:t>)
  // uses none, which needs no scan.
  auto needed = t.bare_source || (t.source && is_bare_source_element(*t.source, "a:t"))
                    ? TextResult<Bindings>(Bindings{})
                    : collect_source_namespace_declarations(
                          t.source ? std::string_view(*t.source) : std::string_view(tag + "/>"),
                          t.namespace_declarations);
  KAVLO_TRY(needed);
  // The declarations are added to the tag without its "<", so name.size() marks where the element
  // name ends and the attributes begin.
  std::string content = tag.substr(1);
  if (auto ok = append_needed_declarations(content, name.size(), *needed); !ok) return ok;
  out.push_back('<');
  out.append(content);
  if (t.text.empty()) {
    out.append("/>");
    return {};
  }
  out.push_back('>');
  // A carriage return is written as a reference: a reader would turn a
  // literal one into a line feed.
  xml::append_escaped(out, t.text, xml::kEscapeQuotes | xml::kEscapeCarriageReturn);
  xml::append_end_tag(out, name);
  return {};
}

TextResult<void> write_text_run(std::string& out, const TextRun& run, WriteContext context) {
  auto head = element_head("a:r", run.element_name, run.attribute_texts);
  KAVLO_TRY(head);
  // The 2 is the highest slot read_text_run hands out, and it must change along with that reader's
  // numbering. The check comes before anything is appended to `out`.
  SlotWriter slots(run.fragments, head->name, 2);
  if (auto ok = slots.check(); !ok) return ok;
  // Covers the output from here on. Error returns leave without commit, so a new successful return
  // must call it first, as the self-closing branches of the other writers do.
  OutputGuard guard(out);
  open(out, *head);
  out.push_back('>');
  slots.write(out, 0);
  if (run.run_properties)
    if (auto ok = nested(out, head->own, [&](std::string& s) { return write_text_run_properties(s, *run.run_properties, "a:rPr", context); });
        !ok)
      return ok;
  slots.write(out, 1);
  if (auto ok = write_text_content(out, run.text, context); !ok) return ok;
  // Slot 2, what followed a:t, has no write call of its own and is left to finish.
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, head->name);
  guard.commit();
  return {};
}

TextResult<void> write_line_break(std::string& out, const TextLineBreak& br, WriteContext context) {
  auto head = element_head("a:br", br.element_name, br.attribute_texts);
  KAVLO_TRY(head);
  SlotWriter slots(br.fragments, head->name, 1);
  if (auto ok = slots.check(); !ok) return ok;
  OutputGuard guard(out);
  open(out, *head);
  // A break with neither properties nor fragments is written self-closing, so one read from
  // <a:br></a:br> comes out as <a:br/>.
  if (!br.run_properties && br.fragments.empty()) {
    out.append("/>");
    guard.commit();
    return {};
  }
  out.push_back('>');
  slots.write(out, 0);
  if (br.run_properties)
    if (auto ok = nested(out, head->own, [&](std::string& s) { return write_text_run_properties(s, *br.run_properties, "a:rPr", context); });
        !ok)
      return ok;
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, head->name);
  guard.commit();
  return {};
}

TextResult<void> write_text_field(std::string& out, const TextField& field, WriteContext context) {
  auto head = element_head("a:fld", field.element_name, field.attribute_texts);
  KAVLO_TRY(head);
  // The reader checks the id too, but the model may have been filled or changed since, so it is
  // checked again before any output.
  if (!is_braced_guid(field.id)) return std::unexpected(invalid_text_attribute("fld", "id", field.id));
  SlotWriter slots(field.fragments, head->name, 3);
  if (auto ok = slots.check(); !ok) return ok;
  OutputGuard guard(out);
  open(out, *head);
  // The id and type follow the retained attributes and declarations, wherever they stood in the
  // source tag.
  add_attribute(out, "id", field.id);
  if (field.field_type) add_attribute(out, "type", *field.field_type);
  if (!field.run_properties && !field.paragraph_properties && !field.text && field.fragments.empty()) {
    out.append("/>");
    guard.commit();
    return {};
  }
  out.push_back('>');
  slots.write(out, 0);
  if (field.run_properties)
    if (auto ok = nested(out, head->own, [&](std::string& s) { return write_text_run_properties(s, *field.run_properties, "a:rPr", context); });
        !ok)
      return ok;
  slots.write(out, 1);
  if (field.paragraph_properties)
    if (auto ok = nested(out, head->own,
                         [&](std::string& s) { return write_paragraph_properties(s, *field.paragraph_properties, "a:pPr", context); });
        !ok)
      return ok;
  slots.write(out, 2);
  if (field.text)
    if (auto ok = write_text_content(out, *field.text, context); !ok) return ok;
  if (auto ok = slots.finish(out); !ok) return ok;
  xml::append_end_tag(out, head->name);
  guard.commit();
  return {};
}

TextResult<void> write_run_item(std::string& out, const TextRunItem& item, WriteContext context) {
  if (const auto* run = std::get_if<TextRun>(&item)) return write_text_run(out, *run, context);
  if (const auto* br = std::get_if<TextLineBreak>(&item)) return write_line_break(out, *br, context);
  // Whatever is neither a run nor a break is taken as a field; std::get throws
  // std::bad_variant_access if the item holds something else.
  return write_text_field(out, *std::get<FieldBox>(item), context);
}

}  // namespace kavlo::dml::text
