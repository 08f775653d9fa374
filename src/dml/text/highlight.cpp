/*
 * Reads a highlight element by finding the one colour among its direct children, and keeps the
 * whole source text with the byte range of that colour. The writer uses the range to swap in a
 * changed colour and leaves everything around it as it was read. With an unchanged colour the
 * source goes out verbatim, and without any source a new element is built.
 */
#include "dml/text/highlight.h"

#include "dml/text/read_support.h"
#include "xml/helpers.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::dml::text {

namespace {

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
  // The search runs from the back, so the later of two bindings with the same prefix wins.
  for (auto it = outer.rbegin(); it != outer.rend(); ++it)
    if (it->prefix == prefix) return std::optional<std::string>(it->uri);
  if (auto uri = lookup_binding(scope, prefix)) return std::optional<std::string>(std::string(*uri));
  if (prefix == "a") return std::optional<std::string>(std::string(kDrawingMlNamespace));
  // An unbound prefix is no failure: the empty result compares unequal to the DrawingML namespace,
  // so the caller passes over the element as foreign.
  return std::optional<std::string>{};
}

}  // namespace

TextResult<std::optional<HighlightSourceRecord>> read_highlight(std::string_view text, const Bindings& scope) {
  xml::Reader reader(text);
  auto root = first_element(reader, "highlight");
  KAVLO_TRY(root);
  auto missing = [] { return std::unexpected(invalid_text_attribute("highlight", "colour", "missing qualified colour")); };
  if (root->kind == xml::EventKind::EmptyTag) return missing();
  auto own = resolve_start_tag_namespaces(*root, Bindings{});
  KAVLO_TRY(own);
  const std::vector<NamespaceBinding>& outer = own->list();
  std::optional<std::size_t> start, end;
  std::string_view colour_local;
  for (;;) {
    auto e = next_event(reader);
    KAVLO_TRY(e);
    if (e->kind == xml::EventKind::Eof) return std::unexpected(missing_element("closing DrawingML highlight"));
    if (e->kind == xml::EventKind::EndTag) break;
    if (!e->is_element()) continue;
    auto uri = resolve(*e, outer, scope);
    KAVLO_TRY(uri);
    bool colour = *uri == kDrawingMlNamespace && is_highlight_colour_name(xml::local_name_of(e->name));
    // Foreign siblings are tolerated, but a second colour of any listed kind is a duplicate, even
    // if it equals the first.
    if (colour && start) return std::unexpected(duplicate_text_element_error("highlight colour"));
    std::size_t child_end = e->end;
    if (e->kind == xml::EventKind::StartTag) {
      // Skipping the subtree keeps the loop on direct children: a colour nested deeper is not
      // seen, and the next end tag met is that of the highlight itself.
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
  // These two kinds take part in the duplicate check above but get no record: the call succeeds
  // with an empty optional, which is distinct from the missing-colour error.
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

TextResult<void> write_highlight(std::string& out, const RunProperties& properties) {
  const auto& source = properties.rare->highlight_source;
  const auto& colour = properties.rare->highlight;
  if (!colour) return {};  // absent, or removed from a highlight read from XML
  if (!source) {
    out.append("<a:highlight");
    xml::append_attribute(out, "xmlns:a", kDrawingMlNamespace);
    out.push_back('>');
    if (auto ok = write_colour(out, *colour); !ok) return ok;
    xml::append_end_tag(out, "a:highlight");
    return {};
  }
  if (*colour == source->colour) {
    out.append(source->source);
    return {};
  }
  // Only the colour's bytes are replaced. For a source opening with a 13-byte start tag and a
  // colour at 13 to 38, bytes 0 to 12 are copied, the new colour is written, and copying resumes
  // at byte 38.
  out.append(source->source, 0, source->colour_start);
  if (auto ok = write_colour(out, *colour); !ok) return ok;
  out.append(source->source, source->colour_end);
  return {};
}

}  // namespace kavlo::dml::text
