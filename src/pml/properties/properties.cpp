// Shared pieces of the document property parts: root declarations, trimming,
// and the splicing machinery that edits an existing part without
// regenerating it.
#include "pml/properties/properties.h"

#include <algorithm>

#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "base/utf8.h"
#include "base/propagate.h"

namespace kavlo::pml {

XmlResult<NamespaceDeclarations> collect_root_namespace_declarations(const xml::Event& root) {
  NamespaceDeclarations out;
  xml::AttributeCursor cursor = root.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(XmlModelError::from_attr(std::move(a.error())));
    if (!*a) return out;
    const xml::Attribute& attr = **a;
    KAVLO_TRY(xml::require_utf8_at(attr.name, root.offset_of(attr.name)));
    if (!attr.name.starts_with("xmlns:") || attr.name == "xmlns:vt") continue;
    std::size_t at = root.offset_of(attr.value);
    KAVLO_TRY(xml::require_utf8_at(attr.value, at));
    auto value = xml::decode_attribute_value(attr.value, xml::ValueMode::Unescape, at);
    if (!value) return std::unexpected(XmlModelError::from_xml(std::move(value.error())));
    out.emplace_back(std::string(attr.name), std::move(*value));
  }
}

XmlResult<PropertiesRootStage> enter_properties_root(const xml::Event& root,
                                                          NamespaceDeclarations& declarations) {
  if (root.kind != xml::EventKind::StartTag) return PropertiesRootStage::AfterRoot;
  auto decls = collect_root_namespace_declarations(root);
  KAVLO_TRY(decls);
  declarations = std::move(*decls);
  return PropertiesRootStage::InRoot;
}

// ---------------------------------------------------------------------------
// Splicing

namespace {

PropertyEditError properties_error(std::string message) {
  return PropertyEditError{std::string(kPropertiesOperation), std::move(message)};
}

PropertyEditError reader_failure(const xml::XmlError& e) { return properties_error(e.message()); }

// The parser's text of an attribute or namespace error met while opening a scope.
PropertyEditError scope_failure(const XmlModelError& e) { return properties_error(e.message()); }

// A failure of a walk that opens no scope: the reader's own text when the
// reader failed, the error's otherwise.
PropertyEditError walk_failure(const XmlModelError& e) {
  const xml::XmlError* reader = e.reader_error();
  return reader != nullptr ? reader_failure(*reader) : scope_failure(e);
}

bool is_root_space(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f") == std::string_view::npos;
}

}  // namespace

PropertyEditResult<std::string> rewrite_properties_part(std::string_view bytes, std::string_view namespace_uri,
                                                        std::string_view root_local_name) {
  xml::Reader reader(bytes);
  // The cursor opens no scope: only a self-closing root's is opened.
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto ev = walk.next_event();
    if (!ev) return std::unexpected(walk_failure(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::Text:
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
        if (!ns || *ns != namespace_uri || xml::local_name_after_last_colon(ev->name) != root_local_name)
          return std::string(bytes);
        std::string out;
        out.reserve(bytes.size() + ev->name.size() + 3);
        out.append(bytes.substr(0, ev->end - 2));
        out.append(">");
        xml::append_end_tag(out, ev->name);
        out.append(bytes.substr(ev->end));
        return out;
      }
    }
  }
}

PropertyEditResult<PropertyLayout> locate_root_element_span(std::string_view bytes, std::string_view namespace_uri,
                                                            std::string_view root_local_name) {
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader);
  PropertyLayout layout;
  std::optional<PropertyChild> open_child;
  bool closed = false;
  auto on_other = [&](const xml::Event& ev) {
    if (ev.kind != xml::EventKind::EndTag) return;
    // The elements open before this end tag: its own and those around it.
    const std::size_t depth = cursor.depth() + 1;
    if (depth == 2 && open_child) {
      open_child->end = ev.end;
      layout.children.push_back(std::move(*open_child));
      open_child.reset();
    } else if (depth == 1) {
      layout.root_end_tag = ev.start;
      closed = true;
    }
  };
  for (;;) {
    auto element = cursor.next_element(on_other);
    if (!element) {
      const xml::XmlError* reader_error = element.error().reader_error();
      if (cursor.reader_failed() && reader_error != nullptr) return std::unexpected(reader_failure(*reader_error));
      return std::unexpected(scope_failure(element.error()));
    }
    if (*element == nullptr) {
      if (!closed) return std::unexpected(properties_error("missing core closing owner"));
      return layout;
    }
    const xml::CursorElement& e = **element;
    const std::size_t depth = e.level;
    const bool start = !e.is_empty();
    if (depth == 0 && start) {
      if (!e.in(namespace_uri) || xml::local_name_after_last_colon(e.tag.name) != root_local_name)
        return std::unexpected(properties_error("unqualified core owner"));
    } else if (depth == 1) {
      PropertyChild child{std::string(xml::local_name_after_last_colon(e.tag.name)),
                          e.namespace_uri ? std::optional<std::string>(std::string(*e.namespace_uri)) : std::nullopt,
                          e.tag.start, e.tag.end};
      if (start) open_child = std::move(child);
      else layout.children.push_back(std::move(child));
    }
  }
}

PropertyEditResult<std::string> check_property_value_replaceable(std::string_view element,
                                                                 const std::optional<std::string>& new_value) {
  const std::string value = new_value ? escape_property_text(*new_value) : std::string();
  xml::Reader reader(element);
  std::string out;
  out.reserve(element.size() + value.size());
  bool started = false;
  bool value_written = false;
  const auto opaque = [] {
    return std::unexpected(properties_error("opaque nested property value cannot be changed safely"));
  };
  xml::ElementCursor walk(reader, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto ev = walk.next_event();
    if (!ev) return std::unexpected(walk_failure(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::Eof: return out;
      case xml::EventKind::StartTag:
        if (started) return opaque();
        started = true;
        out.append(ev->raw);
        break;
      case xml::EventKind::EmptyTag:
        if (started) return opaque();
        started = true;
        out.append(ev->raw.substr(0, ev->raw.size() - 2));
        out.append(">");
        out.append(value);
        xml::append_end_tag(out, ev->name);
        value_written = true;
        break;
      case xml::EventKind::Declaration:
      case xml::EventKind::DocType: return opaque();
      case xml::EventKind::Text:
      case xml::EventKind::CData:
      case xml::EventKind::EntityRef:
      case xml::EventKind::CharRef:
        if (!value_written) {
          out.append(value);
          value_written = true;
        }
        break;
      case xml::EventKind::Comment:
      case xml::EventKind::ProcessingInstruction: out.append(ev->raw); break;
      case xml::EventKind::EndTag:
        if (!value_written) {
          out.append(value);
          value_written = true;
        }
        out.append(ev->raw);
        break;
    }
  }
}

PropertyEditResult<std::string> rewrite_property_values(std::string_view bytes, std::string_view namespace_uri,
                                                        std::string_view root_local_name,
                                                        const std::vector<PropertyRow>& rows,
                                                        const PropertyElementText& new_element_text,
                                                        const PropertyRowCheck& row_check) {
  auto normalized = rewrite_properties_part(bytes, namespace_uri, root_local_name);
  KAVLO_TRY(normalized);
  auto layout = locate_root_element_span(*normalized, namespace_uri, root_local_name);
  KAVLO_TRY(layout);

  std::vector<xml::ByteRangeEdit> edits;
  std::string insertion;
  for (const PropertyRow& row : rows) {
    if (row.old_value == row.new_value) continue;
    const PropertyChild* match = nullptr;
    std::size_t matches = 0;
    for (const PropertyChild& child : layout->children) {
      if (child.namespace_uri && *child.namespace_uri == row.namespace_uri && child.local_name == row.local_name) {
        if (!match) match = &child;
        ++matches;
      }
    }
    if (row_check) {
      KAVLO_TRY(row_check(row, *layout, matches));
    }
    if (match) {
      std::string_view span = std::string_view(*normalized).substr(match->start, match->end - match->start);
      auto replaced = check_property_value_replaceable(span, row.new_value);
      KAVLO_TRY(replaced);
      edits.push_back(xml::ByteRangeEdit{std::move(*replaced), match->start, match->end});
    } else if (row.new_value) {
      insertion += new_element_text(row, escape_property_text(*row.new_value));
    }
  }
  if (!insertion.empty())
    edits.push_back(xml::ByteRangeEdit{std::move(insertion), layout->root_end_tag, layout->root_end_tag});
  std::stable_sort(edits.begin(), edits.end(),
                   [](const xml::ByteRangeEdit& a, const xml::ByteRangeEdit& b) { return a.start < b.start; });

  std::string out;
  out.reserve(normalized->size() + 64);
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
