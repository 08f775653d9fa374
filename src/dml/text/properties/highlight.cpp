/*
 * Reads a highlight element while keeping its whole source text, and writes it back with as little
 * change as possible. read_highlight records the parsed colour together with the byte range it
 * occupies in that source. write_highlight compares the current colour with the recorded one: if
 * they are equal the source is copied, if they differ the new colour is spliced into the range,
 * and if the colour is gone nothing is written. Before a splice or a removal,
 * check_retained_highlight refuses when content the model cannot express would be lost.
 */
#include "dml/text/properties/highlight.h"

#include "dml/text/read_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

// Includes scrgbClr and hslClr, so they count as the colour and as duplicates, though
// read_highlight later returns an empty result for them.
bool is_highlight_colour_name(std::string_view local) {
  return local == "sysClr" || local == "hslClr" || local == "prstClr" || local == "srgbClr" || local == "scrgbClr" ||
         local == "schemeClr";
}

// The namespace of an element name: its own declarations, then the
// enclosing ones, then the scope, then a bound to DrawingML main.
TextResult<std::optional<std::string>> resolve(const xml::Event& tag, const std::vector<NamespaceBinding>& outer,
                                               const Bindings& scope) {
  auto own = resolve_start_tag_namespaces(tag, Bindings{});
  KAVLO_TRY(own);
  std::string_view prefix = xml::prefix_of(tag.name);
  if (auto uri = lookup_binding(*own, prefix)) return std::optional<std::string>(std::string(*uri));
  // Searched from the back, so the last matching declaration wins.
  for (auto it = outer.rbegin(); it != outer.rend(); ++it)
    if (it->prefix == prefix) return std::optional<std::string>(it->uri);
  if (auto uri = lookup_binding(scope, prefix)) return std::optional<std::string>(std::string(*uri));
  if (prefix == "a") return std::optional<std::string>(std::string(kDrawingMlNamespace));
  return std::optional<std::string>{};
}

}  // namespace

TextResult<std::optional<HighlightSourceRecord>> read_highlight(std::string_view text, const Bindings& scope) {
  xml::Reader reader(text);
  auto root = first_element(reader, "highlight");
  KAVLO_TRY(root);
  // Shared by a self-closing wrapper and by one whose children include no colour in the DrawingML
  // namespace.
  auto missing = [] { return std::unexpected(invalid_text_attribute("highlight", "colour", "missing qualified colour")); };
  if (root->kind == xml::EventKind::EmptyTag) return missing();
  auto own = resolve_start_tag_namespaces(*root, Bindings{});
  KAVLO_TRY(own);
  const std::vector<NamespaceBinding>& outer = own->list();
  std::optional<std::size_t> start, end;
  std::string_view colour_local;
  xml::ElementCursor walk = text_cursor(reader);
  for (;;) {
    auto e = next_event(walk);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML highlight"));
    // Children with content are skipped to their own end below, so the first end tag met here is
    // the wrapper's.
    if (e->kind == xml::EventKind::EndTag) break;
    if (!e->is_element()) continue;
    auto uri = resolve(*e, outer, scope);
    KAVLO_TRY(uri);
    // A child whose prefix resolves to nothing compares unequal and is not a colour. It is passed
    // over without an error and survives in the kept source.
    bool colour = *uri == kDrawingMlNamespace && is_highlight_colour_name(xml::local_name_of(e->name));
    if (colour && start) return std::unexpected(duplicate_text_element_error("highlight colour"));
    // The range runs from the start of the child to just past its end. With a 13-byte opening
    // wrapper tag and a self-closing colour of 25 bytes right after it, colour_start is 13 and
    // colour_end is 38.
    std::size_t child_end = e->end;
    if (e->kind == xml::EventKind::StartTag) {
      auto close = reader.skip_to_end();
      if (!close) return std::unexpected(reader_error(std::move(close.error())));
      if (close->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML highlight"));
      child_end = close->end;
    }
    if (colour) {
      start = e->start;
      end = child_end;
      colour_local = xml::local_name_of(e->name);
    }
  }
  if (!start) return missing();
  // Comes after the loop, so a second colour is still reported as a duplicate even when the first
  // is one that is not read.
  if (colour_local == "scrgbClr" || colour_local == "hslClr") return std::optional<HighlightSourceRecord>{};
  HighlightSourceRecord record;
  record.source = std::string(text);
  record.colour_start = *start;
  record.colour_end = *end;
  auto colour = read_color_text(text.substr(*start, *end - *start));
  if (!colour) return std::unexpected(invalid_value(format_color_error(colour.error())));
  record.colour = std::move(*colour);
  return std::optional<HighlightSourceRecord>(std::move(record));
}

namespace {

TextResult<void> write_colour(std::string& out, const ColorChoice& colour) {
  if (auto ok = write_color_choice(out, colour); !ok) return std::unexpected(invalid_value(format_color_error(ok.error())));
  return {};
}

}  // namespace

namespace {

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

// Whether every attribute is a namespace declaration, or, with
// `colour_values`, also val or lastClr.
bool only_declarations(const Attributes& attributes, bool colour_values = false) {
  for (const RetainedAttribute& a : attributes) {
    if (is_namespace_declaration(a.name)) continue;
    if (colour_values && (a.name == "val" || a.name == "lastClr")) continue;
    return false;
  }
  return true;
}

// Empty text counts as space too, which is the case when the colour directly touches the wrapper's
// tags.
bool is_xml_space(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

TextError refusal(std::string_view attribute, std::string_view value) {
  return invalid_text_attribute("highlight", attribute, value);
}

// What a highlight read from XML holds beyond its colour, which a changed
// or removed colour would lose: refused with a message naming it.
TextResult<void> check_retained_highlight(const HighlightSourceRecord& source, const std::optional<ColorChoice>& now) {
  const ColorChoice& read = source.colour;
  // Applies to replacing and clearing alike, since either one drops the transforms as they were
  // read.
  for (const ColorTransform& t : read.transforms)
    if (!only_declarations(t.attributes))
      return std::unexpected(refusal("transform", "opaque transform attributes cannot be replaced or cleared"));
  if (now) {
    // Opaque children do not block a replacement that carries the same ones along; clearing the
    // colour, further down, refuses if there are any.
    if (!read.opaque.empty() && now->opaque != read.opaque)
      return std::unexpected(refusal("colour", "opaque colour children cannot be replaced"));
    // val and lastClr are let through because they belong to the colour value being replaced.
    if (!only_declarations(read.attributes, true))
      return std::unexpected(refusal("colour", "opaque colour attributes cannot be replaced"));
    for (const RetainedAttribute& a : read.attributes)
      if (a.name == "xmlns:a" && a.value != kDrawingMlNamespace)
        return std::unexpected(refusal("colour", "rebound canonical namespace cannot be replaced"));
    return {};
  }
  if (!read.opaque.empty()) return std::unexpected(refusal("colour", "opaque colour children cannot be cleared"));
  if (!only_declarations(read.attributes, true))
    return std::unexpected(refusal("colour", "opaque colour attributes cannot be cleared"));
  // The wrapper goes with its colour: it may hold nothing else.
  xml::Reader reader(source.source);
  auto root = first_element(reader, "highlight");
  KAVLO_TRY(root);
  if (root->kind != xml::EventKind::StartTag) return std::unexpected(refusal("source", "not a wrapper"));
  // A malformed attribute is refused in the same way as one that is not a namespace declaration.
  // The error test must come first, as the result is dereferenced after it.
  for (auto cursor = root->attributes();;) {
    auto attribute = cursor.next();
    if (!attribute || (*attribute && !is_namespace_declaration((*attribute)->name)))
      return std::unexpected(refusal("source", "opaque wrapper attributes cannot be cleared"));
    if (!*attribute) break;
  }
  const std::string_view text = source.source;
  // Finds the next markup after the colour. Only if it begins an end tag was the colour the last
  // child; a further element or a comment there leads to the refusal below.
  const std::size_t close = text.find('<', source.colour_end);
  if (close == std::string_view::npos) return std::unexpected(missing_element("closing DrawingML highlight"));
  // The first test guards the subtraction after it: both offsets are unsigned, so a colour
  // starting before the end of the root tag would wrap to a huge length.
  if (root->end > source.colour_start || !is_xml_space(text.substr(root->end, source.colour_start - root->end)) ||
      !is_xml_space(text.substr(source.colour_end, close - source.colour_end)) ||
      text.substr(close, 2) != "</")
    return std::unexpected(refusal("source", "opaque wrapper children cannot be cleared"));
  return {};
}

}  // namespace

TextResult<void> write_highlight(std::string& out, const RunProperties& properties) {
  const auto& source = properties.rare->highlight_source;
  const auto& colour = properties.rare->highlight;
  // With no source to preserve, the element is built from the model and declares the a prefix
  // itself, so it does not rely on an enclosing declaration.
  if (!source) {
    if (!colour) return {};
    out.append("<a:highlight");
    xml::append_attribute(out, "xmlns:a", kDrawingMlNamespace);
    out.push_back('>');
    if (auto ok = write_colour(out, *colour); !ok) return ok;
    xml::append_end_tag(out, "a:highlight");
    return {};
  }
  // An unchanged colour returns the source byte for byte, including spacing and unknown children,
  // and skips the retention check.
  if (colour && *colour == source->colour) {
    out.append(source->source);
    return {};
  }
  KAVLO_TRY(check_retained_highlight(*source, colour));
  if (!colour) return {};  // removed: the wrapper held only its colour
  // Only the colour's range is replaced. With a range of 13 to 38, the first 13 bytes are copied,
  // then the new colour is written, then everything from byte 38 on.
  out.append(source->source, 0, source->colour_start);
  if (auto ok = write_colour(out, *colour); !ok) return ok;
  out.append(source->source, source->colour_end);
  return {};
}

}  // namespace kavlo::dml::text
