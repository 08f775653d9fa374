// Shared pieces of the document property parts: element text, root
// declarations, quoting and trimming for messages, and the splicing machinery
// that edits an existing part without regenerating it.
#include "pml/properties.h"

#include <algorithm>

#include "xml/namespace.h"
#include "xml/utf8.h"

namespace kavlo::pml {

namespace {

// Fails with Utf8 when `piece` is not UTF-8; the error's position is
// absolute (`offset` is where the piece starts in the input).
XmlModelResult<void> require_utf8(std::string_view piece, std::size_t offset) {
  if (auto bad = xml::validate_utf8(piece)) {
    xml::Utf8Error e = *bad;
    e.valid_up_to += offset;
    return std::unexpected(XmlModelError::from_utf8(e));
  }
  return {};
}

// The range ending at U+200A leaves out the zero-width space U+200B, which therefore counts as
// text and is not trimmed.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

// Call this right after the reader has returned the element's start tag: the depth at entry is
// taken as that of the open element, and reading stops past its end tag. Text inside nested
// elements is joined in and their tags are dropped, so <a>x<b>y</b>z</a> gives "xyz". At depth 0
// nothing is open, and the result is empty without reading on.
XmlModelResult<std::string> collect_element_text(xml::Reader& reader) {
  std::string out;
  const std::size_t depth = reader.depth();
  if (depth == 0) return out;
  for (;;) {
    auto ev = reader.next();
    // A syntax error ends the text; the reader keeps it for its caller.
    if (!ev) return out;
    switch (ev->kind) {
      case xml::EventKind::Eof: return out;
      case xml::EventKind::EndTag:
        // The depth has already dropped when an end tag is returned. A nested element closing
        // brings it back to the entry depth, and only the element's own end tag goes below that.
        if (reader.depth() < depth) return out;
        break;
      case xml::EventKind::Text:
        if (auto ok = require_utf8(ev->raw, ev->start); !ok) return std::unexpected(std::move(ok.error()));
        out.append(ev->raw);
        break;
      case xml::EventKind::CData:
        if (auto ok = require_utf8(ev->content, ev->offset_of(ev->content)); !ok)
          return std::unexpected(std::move(ok.error()));
        out.append(ev->content);
        break;
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef:
        if (auto ok = require_utf8(ev->name, ev->offset_of(ev->name)); !ok)
          return std::unexpected(std::move(ok.error()));
        out.append(xml::resolve_entity_reference(*ev));
        break;
      default: break;
    }
  }
}

XmlModelResult<NamespaceDeclarations> collect_root_namespace_declarations(const xml::Event& root) {
  NamespaceDeclarations out;
  xml::AttributeCursor cursor = root.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return out;
    const xml::Attribute& attr = **a;
    if (auto ok = require_utf8(attr.name, root.offset_of(attr.name)); !ok)
      return std::unexpected(std::move(ok.error()));
    // The default namespace and xmlns:vt are left out because the application properties writer
    // states both itself; keeping them here would put the same attribute on the root twice.
    if (!attr.name.starts_with("xmlns:") || attr.name == "xmlns:vt") continue;
    std::size_t at = root.offset_of(attr.value);
    if (auto ok = require_utf8(attr.value, at); !ok) return std::unexpected(std::move(ok.error()));
    auto value = xml::decode_attribute_value(attr.value, xml::ValueMode::Unescape, at);
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    out.emplace_back(std::string(attr.name), std::move(*value));
  }
}

// Returns a view into `text`, so the result lives no longer than the argument's buffer. Text that
// is not UTF-8 comes back untouched, because the steps below rely on whole, well-formed
// characters.
std::string_view trim_unicode_whitespace(std::string_view text) {
  if (!xml::is_valid_utf8(text)) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Decoding moves `next` past the character, and `begin` follows only when that character is
    // whitespace.
    std::size_t next = begin;
    if (!is_unicode_whitespace(xml::decode_utf8_at(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    // For a trailing U+2003, bytes E2 80 83, `lead` has moved back two bytes to E2. The character
    // is decoded from there, and `end` then drops all three bytes at once.
    std::size_t pos = lead;
    if (!is_unicode_whitespace(xml::decode_utf8_at(text, pos))) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

// Works byte by byte: quotes, backslashes and control characters are escaped, and other bytes pass
// through, so characters beyond the C1 range keep their UTF-8 form.
std::string quoted_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  auto unicode_escape = [&](unsigned cp) {
    out += "\\u{";
    if (cp >= 0x10) out.push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
    out.push_back('}');
  };
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      unicode_escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls.
      unicode_escape(static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string escape_property_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Start of the stretch not yet copied. Plain characters are appended in whole runs: for "a<b"
  // the "a" is copied when "<" is met, `run` becomes 2, and the final append adds "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '\'': rep = "&apos;"; break;
      case '"': rep = "&quot;"; break;
      // A parser turns a literal carriage return into a line feed, so only a character reference
      // brings it back unchanged.
      case '\r': rep = "&#13;"; break;
      default: continue;
    }
    out.append(text.substr(run, i - run));
    out.append(rep);
    run = i + 1;
  }
  out.append(text.substr(run));
  return out;
}

// ---------------------------------------------------------------------------
// Splicing

namespace {

PropertyEditError properties_error(std::string message) {
  return PropertyEditError{std::string(kPropertiesOperation), std::move(message)};
}

PropertyEditError reader_failure(const xml::XmlError& e) { return properties_error(e.message()); }

// The parser's text of an attribute or namespace error met while opening a scope.
PropertyEditError scope_failure(const XmlModelError& e) { return properties_error(xml::fmt_xml_error(e)); }

// With more than one colon the part after the last one counts: "a:b:c" gives "c".
std::string_view local_after_last_colon(std::string_view qname) {
  std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Empty text passes too, and a form feed is accepted besides the four XML whitespace characters.
bool is_root_space(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f") == std::string_view::npos;
}

}  // namespace

// Gives an empty root such as <P/> an end tag, so that there is a place to put new children. Only
// the prolog and the first tag are looked at. A root that already has a start tag, or an empty one
// with another name or namespace, is returned as it stands and left for locate_root_element_span
// to judge.
PropertyEditResult<std::string> rewrite_properties_part(std::string_view bytes, std::string_view namespace_uri,
                                                        std::string_view root_local_name) {
  xml::Reader reader(bytes);
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(reader_failure(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::Text:
        // Whitespace may stand before the root; other text falls through to the error.
        if (is_root_space(ev->raw)) continue;
        [[fallthrough]];
      case xml::EventKind::EndTag:
      case xml::EventKind::CData:
      case xml::EventKind::DocType:
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef:
        return std::unexpected(properties_error("unsupported property root at " + std::to_string(ev->start)));
      case xml::EventKind::Comment:
      case xml::EventKind::Declaration:
      case xml::EventKind::ProcessingInstruction: continue;
      case xml::EventKind::StartTag:
      case xml::EventKind::Eof: return std::string(bytes);
      case xml::EventKind::EmptyTag: {
        auto scope = xml::open_element_scope(xml::NamespaceFrame{}, *ev);
        if (!scope) return std::unexpected(scope_failure(scope.error()));
        auto ns = xml::resolve_element_namespace(*scope, ev->name);
        if (!ns || *ns != namespace_uri || local_after_last_colon(ev->name) != root_local_name)
          return std::string(bytes);
        std::string out;
        out.reserve(bytes.size() + ev->name.size() + 3);
        // Cuts the two bytes "/>" and keeps the rest of the tag, attributes included. For <P/> the
        // end is 4, so "<P" is kept and the result is <P></P>.
        out.append(bytes.substr(0, ev->end - 2));
        out.append(">");
        out.append("</");
        out.append(ev->name);
        out.append(">");
        out.append(bytes.substr(ev->end));
        return out;
      }
    }
  }
}

// Records the byte span of each direct child of the root and where the root's end tag starts. The
// offsets hold only for exactly these bytes, so edits based on them must be applied to the same
// text. Call it after rewrite_properties_part: an empty root has no end tag to record and ends in
// the missing closing owner error.
PropertyEditResult<PropertyLayout> locate_root_element_span(std::string_view bytes, std::string_view namespace_uri,
                                                            std::string_view root_local_name) {
  xml::Reader reader(bytes);
  // The bottom frame stands for the scope outside the root. It is never popped, so back() is valid
  // at any depth.
  std::vector<xml::NamespaceFrame> frames{xml::NamespaceFrame{}};
  PropertyLayout layout;
  std::optional<PropertyChild> open_child;
  // Number of open elements. On a start tag it is tested before being raised and on an end tag
  // before being lowered, so a direct child opens at depth 1 and closes at depth 2.
  std::size_t depth = 0;
  bool closed = false;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(reader_failure(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        auto scope = xml::open_element_scope(frames.back(), *ev);
        if (!scope) return std::unexpected(scope_failure(scope.error()));
        auto ns = xml::resolve_element_namespace(*scope, ev->name);
        const bool start = ev->kind == xml::EventKind::StartTag;
        if (depth == 0 && start) {
          if (!ns || *ns != namespace_uri || local_after_last_colon(ev->name) != root_local_name)
            return std::unexpected(properties_error("unqualified core owner"));
        } else if (depth == 1) {
          // For an empty tag this end is final. For a start tag it is only the end of the tag, and
          // it is replaced when the matching end tag arrives.
          PropertyChild child{std::string(local_after_last_colon(ev->name)),
                              ns ? std::optional<std::string>(std::string(*ns)) : std::nullopt, ev->start, ev->end};
          if (start) open_child = std::move(child);
          else layout.children.push_back(std::move(child));
        }
        if (start) {
          frames.push_back(std::move(*scope));
          ++depth;
        }
        break;
      }
      case xml::EventKind::EndTag:
        if (depth == 0) break;
        if (frames.size() > 1) frames.pop_back();
        // End tags deeper than this belong to content inside a child and only lower the depth.
        if (depth == 2 && open_child) {
          open_child->end = ev->end;
          layout.children.push_back(std::move(*open_child));
          open_child.reset();
        } else if (depth == 1) {
          layout.root_end_tag = ev->start;
          closed = true;
        }
        --depth;
        break;
      case xml::EventKind::Eof:
        if (!closed) return std::unexpected(properties_error("missing core closing owner"));
        return layout;
      default: break;
    }
  }
}

// Returns `element` with its text replaced by the escaped new value. The start tag's attributes,
// comments and processing instructions are kept byte for byte: <a>x<!--c-->y</a> with "z" becomes
// <a>z<!--c--></a>. Without a new value the element stays but is emptied. An element holding
// another element is refused, since its content cannot be treated as one plain value.
PropertyEditResult<std::string> check_property_value_replaceable(std::string_view element,
                                                                 const std::optional<std::string>& new_value) {
  const std::string value = new_value ? escape_property_text(*new_value) : std::string();
  xml::Reader reader(element);
  std::string out;
  out.reserve(element.size() + value.size());
  bool started = false;
  // Guards against writing the value twice, as the old text may arrive in several pieces split by
  // references, CDATA or comments.
  bool value_written = false;
  const auto opaque = [] {
    return std::unexpected(properties_error("opaque nested property value cannot be changed safely"));
  };
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(reader_failure(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::Eof: return out;
      case xml::EventKind::StartTag:
        // `started` is set by the outer element, so a further tag is a nested one.
        if (started) return opaque();
        started = true;
        out.append(ev->raw);
        break;
      case xml::EventKind::EmptyTag:
        if (started) return opaque();
        started = true;
        // An empty tag has no room for text, so its "/>" is dropped and it is written out as a
        // start and end tag around the value.
        out.append(ev->raw.substr(0, ev->raw.size() - 2));
        out.append(">");
        out.append(value);
        out.append("</");
        out.append(ev->name);
        out.append(">");
        value_written = true;
        break;
      case xml::EventKind::Declaration:
      case xml::EventKind::DocType: return opaque();
      case xml::EventKind::Text:
      case xml::EventKind::CData:
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef:
        // The first piece of old text is where the new value goes; this piece and the later ones
        // are dropped.
        if (!value_written) {
          out.append(value);
          value_written = true;
        }
        break;
      case xml::EventKind::Comment:
      case xml::EventKind::ProcessingInstruction: out.append(ev->raw); break;
      case xml::EventKind::EndTag:
        // Reached without a value when the element had no text, as in <a></a>.
        if (!value_written) {
          out.append(value);
          value_written = true;
        }
        out.append(ev->raw);
        break;
    }
  }
}

// Applies the changed rows to the part and leaves the bytes around them alone. The root is
// normalized first, then located, and the edits are collected against that normalized text before
// any is applied, so the recorded offsets stay valid throughout. A failure in any row returns an
// error and no partial text.
PropertyEditResult<std::string> rewrite_property_values(std::string_view bytes, std::string_view namespace_uri,
                                                        std::string_view root_local_name,
                                                        const std::vector<PropertyRow>& rows,
                                                        const PropertyElementText& new_element_text,
                                                        const PropertyRowCheck& row_check) {
  auto normalized = rewrite_properties_part(bytes, namespace_uri, root_local_name);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  auto layout = locate_root_element_span(*normalized, namespace_uri, root_local_name);
  if (!layout) return std::unexpected(std::move(layout.error()));

  std::vector<xml::ByteRangeEdit> edits;
  std::string insertion;
  for (const PropertyRow& row : rows) {
    // Unchanged rows are skipped before the row check runs, so a duplicate or oddly spelled
    // property does not block a change to another one.
    if (row.old_value == row.new_value) continue;
    const PropertyChild* match = nullptr;
    std::size_t matches = 0;
    for (const PropertyChild& child : layout->children) {
      if (child.namespace_uri && *child.namespace_uri == row.namespace_uri && child.local_name == row.local_name) {
        // The first match is the one edited. The count goes to the row check, which can refuse
        // duplicates; without a check the later ones stay as they are.
        if (!match) match = &child;
        ++matches;
      }
    }
    if (row_check) {
      if (auto ok = row_check(row, *layout, matches); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (match) {
      std::string_view span = std::string_view(*normalized).substr(match->start, match->end - match->start);
      auto replaced = check_property_value_replaceable(span, row.new_value);
      if (!replaced) return std::unexpected(std::move(replaced.error()));
      edits.push_back(xml::ByteRangeEdit{std::move(*replaced), match->start, match->end});
    } else if (row.new_value) {
      // New elements are gathered in row order into one string.
      insertion += new_element_text(row, escape_property_text(*row.new_value));
    }
  }
  // Start and end are equal, so this edit inserts before the root's end tag and removes nothing.
  if (!insertion.empty())
    edits.push_back(xml::ByteRangeEdit{std::move(insertion), layout->root_end_tag, layout->root_end_tag});
  // Edits were collected in row order, but the copy below moves forward only and needs them in
  // document order.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const xml::ByteRangeEdit& a, const xml::ByteRangeEdit& b) { return a.start < b.start; });

  std::string out;
  out.reserve(normalized->size() + 64);
  // End of the source already dealt with. For one edit over bytes 4 to 7 of a 10-byte text, bytes
  // 0 to 4 are copied, then the replacement, then bytes 7 to 10.
  std::size_t at = 0;
  for (const auto& edit : edits) {
    out.append(std::string_view(*normalized).substr(at, edit.start - at));
    out.append(edit.replacement);
    at = edit.end;
  }
  out.append(std::string_view(*normalized).substr(at));
  return out;
}

}  // namespace kavlo::pml
