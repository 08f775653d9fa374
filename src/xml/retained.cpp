#include "xml/retained.h"

#include <utility>

#include "xml/writer.h"
#include "base/propagate.h"

namespace kavlo::xml {

namespace {

// Retained texts may start with a stray end tag; reading it as an event
// (rather than failing in the reader) lets callers report a missing element.
ReaderOptions fragment_options() {
  ReaderOptions options;
  options.allow_unmatched_end = true;
  return options;
}

// The first start or self-closing tag of `reader`'s input; absent at the end
// of input. Events before it are passed over.
XmlResult<std::optional<Event>> first_element(Reader& reader) {
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(wrap_reader_error(std::move(ev.error())));
    if (ev->is_element()) return std::optional<Event>(*ev);
    if (ev->kind == EventKind::Eof) return std::optional<Event>();
  }
}

// White space of the hand scan of a start tag.
constexpr bool is_tag_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

// ---------------------------------------------------------------------------
// Splitting and joining

XmlResult<SplitElement> split_element_text(std::string_view text) {
  Reader reader(text, fragment_options());
  auto first = reader.next();
  if (!first) return std::unexpected(wrap_reader_error(std::move(first.error())));
  if (!first->is_element()) return std::unexpected(PartXmlError::missing_element("accessibility element"));

  SplitElement split;
  if (first->kind == EventKind::EmptyTag) {
    // Opened up so that children can be added: "<name attrs/>" becomes
    // "<name attrs>" and a made "</name>".
    split.start_tag.assign(text.substr(0, first->end - 2));
    split.start_tag.push_back('>');
    split.end_tag = "</";
    split.end_tag += first->name;
    split.end_tag.push_back('>');
    split.end_tag += text.substr(first->end);
    return split;
  }

  split.start_tag.assign(text.substr(0, reader.position()));
  for (;;) {
    const std::size_t before = reader.position();
    auto ev = reader.next();
    if (!ev) return std::unexpected(wrap_reader_error(std::move(ev.error())));
    switch (ev->kind) {
      case EventKind::Eof:
        return std::unexpected(PartXmlError::missing_element("accessibility end tag"));
      case EventKind::EndTag:
        // Children are skipped whole, so every end tag met here closes the element.
        split.end_tag.assign(text.substr(before));
        return split;
      case EventKind::StartTag: {
        auto end = reader.skip_to_end();
        if (!end) return std::unexpected(wrap_reader_error(std::move(end.error())));
        if (end->kind == EventKind::Eof)
          return std::unexpected(PartXmlError::missing_element("accessibility end tag"));
        break;
      }
      default:
        break;
    }
    split.children.emplace_back(text.substr(before, reader.position() - before));
  }
}

std::string join_element_text(std::string_view start_tag, const std::vector<std::string>& children,
                              std::string_view end_tag) {
  std::size_t size = start_tag.size() + end_tag.size();
  for (const auto& c : children) size += c.size();
  std::string out;
  out.reserve(size);
  out.append(start_tag);
  for (const auto& c : children) out.append(c);
  out.append(end_tag);
  return out;
}

std::string join_element_text(const SplitElement& split) {
  return join_element_text(split.start_tag, split.children, split.end_tag);
}

// ---------------------------------------------------------------------------
// Fragment services

XmlResult<NamespaceFrame> fragment_scope(const NamespaceFrame& parent, std::string_view piece) {
  Reader reader(piece, fragment_options());
  auto el = first_element(reader);
  KAVLO_TRY(el);
  if (!*el) return std::unexpected(PartXmlError::missing_element("element"));
  return open_element_scope(parent, **el);
}

XmlResult<bool> fragment_is_element(std::string_view piece, const NamespaceFrame& frame,
                                    std::string_view namespace_uri, std::string_view local_name) {
  Reader reader(piece, fragment_options());
  auto ev = reader.next();
  if (!ev) return std::unexpected(wrap_reader_error(std::move(ev.error())));
  if (!ev->is_element() || local_name_of(ev->name) != local_name) return false;
  // Only a candidate by name has its declarations read.
  auto scope = open_element_scope(frame, *ev);
  KAVLO_TRY(scope);
  auto ns = resolve_element_namespace(*scope, ev->name);
  return ns && *ns == namespace_uri;
}

XmlResult<std::optional<std::string>> scan_start_tag_attributes(std::string_view piece,
                                                                std::string_view qualified_name) {
  Reader reader(piece, fragment_options());
  auto el = first_element(reader);
  KAVLO_TRY(el);
  if (!*el) return std::optional<std::string>();
  auto attrs = collect_attributes(**el);
  KAVLO_TRY(attrs);
  for (auto& [name, value] : *attrs)
    if (name == qualified_name) return std::optional<std::string>(std::move(value));
  return std::optional<std::string>();
}

// ---------------------------------------------------------------------------
// Start-tag attributes

XmlResult<void> set_start_tag_attribute(std::string& text, std::string_view qname,
                                        std::optional<std::string_view> value) {
  if (value) {
    auto ok = check_xml_chars("shape accessibility text", *value);
    if (!ok) return ok;
  }
  Reader reader(text, fragment_options());
  auto tag = reader.next();
  if (!tag) return std::unexpected(wrap_reader_error(std::move(tag.error())));
  if (!tag->is_element()) return std::unexpected(PartXmlError::missing_element("p:cNvPr"));
  // Validates the attributes, so the scan below only meets well-formed ones.
  auto attrs = collect_attributes(*tag);
  KAVLO_TRY(attrs);

  // Scan the start tag by hand for the byte range of the attribute, leading
  // white space included, so it can be spliced without touching its neighbours.
  const std::string_view src = text;
  const std::size_t end = tag->end;
  std::size_t pos = tag->start + 1;
  while (pos < end && !is_tag_space(src[pos]) && src[pos] != '/' && src[pos] != '>') ++pos;
  std::optional<std::pair<std::size_t, std::size_t>> range;
  for (;;) {
    const std::size_t attr_start = pos;
    while (pos < end && is_tag_space(src[pos])) ++pos;
    if (pos >= end || src[pos] == '/' || src[pos] == '>') break;
    const std::size_t name_start = pos;
    while (pos < end && !is_tag_space(src[pos]) && src[pos] != '=') ++pos;
    const std::string_view name = src.substr(name_start, pos - name_start);
    while (pos < end && is_tag_space(src[pos])) ++pos;
    if (pos >= end || src[pos] != '=')
      return std::unexpected(PartXmlError::invalid_value("invalid drawing-property attribute"));
    ++pos;
    while (pos < end && is_tag_space(src[pos])) ++pos;
    if (pos >= end || (src[pos] != '"' && src[pos] != '\''))
      return std::unexpected(PartXmlError::invalid_value("missing attribute quote"));
    const std::size_t close = src.find(src[pos], pos + 1);
    if (close == std::string_view::npos || close >= end)
      return std::unexpected(PartXmlError::invalid_value("unterminated attribute"));
    pos = close + 1;
    if (name == qname) range = std::pair(attr_start, pos);  // the last one wins
  }

  std::string attribute;
  if (value) {
    attribute.reserve(qname.size() + value->size() + 4);
    attribute.push_back(' ');
    attribute.append(qname);
    attribute.append("=\"");
    append_attribute_escaped(attribute, *value);
    attribute.push_back('"');
  }
  std::size_t cut_from, cut_to;
  if (range) {
    cut_from = range->first;
    cut_to = range->second;
  } else {
    if (!value) return {};
    cut_from = cut_to = src[end - 2] == '/' ? end - 2 : end - 1;
  }
  std::string out;
  out.reserve(src.size() - (cut_to - cut_from) + attribute.size());
  out.append(src.substr(0, cut_from));
  out.append(attribute);
  out.append(src.substr(cut_to));
  text = std::move(out);
  return {};
}

XmlResult<void> write_shape_name_attribute(std::string& text, std::string_view name) {
  auto ok = check_xml_chars("shape name", name);
  if (!ok) return ok;
  Reader reader(text, fragment_options());
  auto el = first_element(reader);
  KAVLO_TRY(el);
  if (!*el) return std::unexpected(PartXmlError::missing_element("non-visual drawing properties"));
  const Event& tag = **el;
  if (auto bad = base::validate_utf8(tag.name)) return std::unexpected(PartXmlError::from_utf8(*bad));

  std::string out;
  out.reserve(text.size() - tag.start + name.size() + 16);
  out.push_back('<');
  out.append(tag.name);
  bool had_name = false;
  auto write_name = [&] {
    out.append(" name=\"");
    // Tab, line feed and carriage return as references, so a reload gives the same name.
    append_attribute_escaped(out, name);
    out.push_back('"');
  };
  AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(PartXmlError::from_attr(std::move(a.error())));
    if (!*a) break;
    if ((*a)->name == "name") {
      write_name();
      had_name = true;
      continue;
    }
    out.push_back(' ');
    out.append((*a)->name);
    out.append("=\"");
    // The raw value is already escaped for its own quote; only a double
    // quote inside an apostrophe-quoted value needs escaping for ours.
    for (char c : (*a)->value) {
      if (c == '"') out.append("&quot;");
      else out.push_back(c);
    }
    out.push_back('"');
  }
  if (!had_name) write_name();
  if (tag.kind == EventKind::EmptyTag) {
    out.append("/>");
  } else {
    out.push_back('>');
    out.append(std::string_view(text).substr(tag.end));
  }
  text = std::move(out);
  return {};
}

bool fragment_is_text_box(std::string_view text) {
  Reader reader(text, fragment_options());
  auto el = first_element(reader);
  if (!el || !*el) return false;
  auto attrs = collect_attributes(**el);
  if (!attrs) return false;
  for (const auto& [name, value] : *attrs)
    if (name == "txBox") return value == "1" || value == "true";
  return false;
}

}  // namespace kavlo::xml
