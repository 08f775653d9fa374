#include "pml/properties/embedded_fonts.h"

#include "pml/parts/sections.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/retained.h"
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
      if (xml::is_namespace_declaration(name)) continue;
      auto ans = xml::resolve_prefix(e.scope, name);
      out.emplace_back(ans ? std::optional<std::string>(std::string(*ans)) : std::nullopt);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

XmlResult<EmbeddedFontElementParts> locate_embedded_font_element(std::string_view bytes) {
  xml::Reader r(bytes);
  auto tag = read_part_event(r);
  KAVLO_TRY(tag);
  EmbeddedFontElementParts out;
  if (tag->kind == EventKind::EmptyTag) {
    out.start_tag = std::string(tag->raw.substr(0, tag->raw.size() - 2));
    out.start_tag.push_back('>');
    out.end_tag = "</" + std::string(tag->name) + ">";
    return out;
  }
  if (tag->kind != EventKind::StartTag)
    return std::unexpected(XmlModelError::invalid_value("missing font element start"));
  out.start_tag = std::string(tag->raw);
  const std::size_t depth = r.depth();
  xml::ElementCursor cursor(r, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto child = cursor.next_child(depth);
    KAVLO_TRY(child);
    if (*child == nullptr) {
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
  auto tag = read_part_event(r);
  KAVLO_TRY(tag);
  if (!tag->is_element()) return std::optional<EmbeddedFontFragment>{};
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

XmlResult<EmbeddedFontEntry> read_embedded_font_entry(std::string_view bytes, const NamespaceFrame& frame) {
  auto root = parse_embedded_font_fragment(bytes, frame);
  KAVLO_TRY(root);
  if (!*root) return std::unexpected(XmlModelError::invalid_value("foreign embedded font entry"));
  if ((*root)->local_name != "embeddedFont")
    return std::unexpected(XmlModelError::invalid_value("not an embedded font entry"));
  auto parts = locate_embedded_font_element(bytes);
  KAVLO_TRY(parts);

  std::optional<std::string> typeface;
  bool seen_face = false;
  for (const auto& child : parts->children) {
    auto f = parse_embedded_font_fragment(child, (*root)->frame);
    KAVLO_TRY(f);
    if (!*f) continue;
    if ((*f)->local_name == "font") {
      if (typeface || seen_face)
        return std::unexpected(XmlModelError::invalid_value("duplicate PresentationML embedded font description"));
      xml::Reader r(child);
      auto tag = read_part_event(r);
      KAVLO_TRY(tag);
      auto value = find_decoded_attribute(*tag, "typeface");
      KAVLO_TRY(value);
      if (!*value) return std::unexpected(XmlModelError::missing_element("embedded font requires @typeface"));
      if (base::trim_unicode_whitespace(**value).empty())
        return std::unexpected(XmlModelError::invalid_value("embedded font typeface is empty"));
      typeface = std::move(**value);
    } else if (parse_embedded_font_style((*f)->local_name)) {
      seen_face = true;
    }
  }
  if (!typeface) return std::unexpected(XmlModelError::missing_element("embedded font requires p:font"));
  EmbeddedFontEntry entry;
  entry.typeface = std::move(*typeface);
  entry.source = std::string(bytes);
  entry.namespaces = used_namespace_bindings(capture_namespace_scope((*root)->frame), bytes);
  return entry;
}

XmlResult<EmbeddedFontEntry> transfer_embedded_font_entry(EmbeddedFontEntry entry,
                                                               const NamespaceFrame& target) {
  const NamespaceFrame entry_scope = xml::build_namespace_map(entry.namespaces);
  auto before = name_bindings(entry.source, entry_scope);
  KAVLO_TRY(before);

  xml::Reader r(entry.source);
  auto tag = read_part_event(r);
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
  if (!has_default) needed.emplace_back("", "");

  std::string text = entry.source;
  for (const auto& [prefix, uri] : needed) {
    std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    if (has_attribute(declaration)) continue;
    auto bound = prefix.empty() ? target.default_namespace() : target.lookup(prefix);
    if (bound ? *bound == uri : (prefix.empty() && uri.empty())) continue;
    auto set = xml::set_start_tag_attribute(text, declaration, std::string_view(uri));
    KAVLO_TRY(set);
  }

  auto after = name_bindings(text, target);
  KAVLO_TRY(after);
  if (*after != *before)
    return std::unexpected(XmlModelError::invalid_value("embedded font transfer would change opaque namespace ownership"));
  return read_embedded_font_entry(text, target);
}

// ---------------------------------------------------------------------------
// The list

std::string_view embedded_font_item_text(const EmbeddedFontItem& item) {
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
    auto entry = read_embedded_font_entry(child, (*root)->frame);
    if (entry) list.items.emplace_back(std::move(*entry));
    else list.items.emplace_back(std::move(child));
  }
  list.namespaces = used_namespace_bindings(capture_namespace_scope((*root)->frame), bytes);
  return list;
}

std::string embedded_font_list_text(const EmbeddedFontList& list) {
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
