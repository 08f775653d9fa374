/*
 * Cuts a table-style list part into byte-exact fragments and splices fragments back in without
 * rewriting the rest. One pass over the bytes records the root tag's offsets along with copies of
 * its children. The insertion uses those offsets, so the fragments given to it must come from the
 * very bytes being edited. The root merge therefore changes the root tag first and reads the
 * result again before it inserts children, since added attributes shift everything behind them. A
 * child that moves to another list first gets the namespaces it inherited declared on its own tag.
 */
#include "engine/import/table_style_list.h"

#include <algorithm>
#include <unordered_set>

#include "base/propagate.h"
#include "dml/names.h"
#include "xml/element_cursor.h"
#include "xml/namespace.h"
#include "xml/reader.h"

namespace kavlo::engine {

namespace {

// Makes ids comparable without regard to ASCII case: "{ab1c}" and "{AB1C}" both give "{AB1C}".
// Bytes outside a to z pass through unchanged, so UTF-8 sequences stay intact.
std::string upper_list_id(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return out;
}

std::string declaration_name(std::string_view prefix) {
  return prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
}

xml::XmlResult<std::string> decoded_list_value(const xml::Attribute& a) {
  auto value = xml::decode_attribute_value(a.value, xml::ValueMode::Unescape);
  if (!value) return std::unexpected(xml::PartXmlError::from_attr(value.error()));
  return std::move(*value);
}

xml::PartXmlError missing_list() { return xml::PartXmlError::missing_element("a:tblStyleLst"); }

}  // namespace

xml::XmlResult<std::string> redeclare_inherited_namespaces(std::string_view fragment,
                                                           const NamespaceBindingList& bindings) {
  xml::Reader reader(fragment);
  auto ev = reader.next();
  if (!ev) return std::unexpected(xml::PartXmlError::from_xml(ev.error()));
  // The fragment has to begin with its element; leading text or a comment is refused.
  if (!ev->is_element()) return std::unexpected(xml::PartXmlError::missing_element("a:tblStyle"));
  std::unordered_set<std::string> own;
  xml::AttributeCursor attributes(ev->attribute_area(), ev->base, false);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
    if (!*a) break;
    own.insert(std::string((*a)->name));
  }
  std::string added;
  bool default_bound = false;
  for (const auto& [prefix, uri] : bindings) {
    if (prefix.empty()) default_bound = true;
    const std::string name = declaration_name(prefix);
    // The tag's own declaration wins over the inherited one. Declaring the same name twice on a
    // tag would make the XML malformed.
    if (own.contains(name)) continue;
    added += " " + name + "=\"" + xml::escape_xml_special(uri) + "\"";
  }
  // With no default namespace in scope, the fragment's unprefixed names belong to no namespace.
  // The empty declaration keeps it that way when the new parent has a default namespace.
  if (!default_bound && !own.contains("xmlns")) added += " xmlns=\"\"";
  std::string out = "<";
  out.append(ev->content);
  out += added;
  out += ev->kind == xml::EventKind::EmptyTag ? "/>" : ">";
  out.append(fragment.substr(ev->end));
  return out;
}

namespace {

// The list root's attributes: its default style, its namespace
// declarations and the others it keeps as written.
xml::XmlResult<void> read_list_root_attributes(const xml::CursorElement& e, TableStyleListFragments& out) {
  xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, true);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
    if (!*a) break;
    auto value = decoded_list_value(**a);
    KAVLO_TRY(value);
    const std::string_view name = (*a)->name;
    if (name == "def") {
      out.default_id = std::move(*value);
    } else if (name == "xmlns") {
      out.bindings.emplace_back("", std::move(*value));
    } else if (name.starts_with("xmlns:")) {
      out.bindings.emplace_back(std::string(name.substr(6)), std::move(*value));
    } else {
      TableStyleRootAttribute attribute;
      // The namespace is kept instead of the prefix, so two lists that use different prefixes for
      // one namespace still match in the merge. An unprefixed attribute has no namespace, even
      // under a default one.
      if (name.find(':') != std::string_view::npos)
        if (auto uri = xml::resolve_prefix(e.scope, name)) attribute.namespace_uri = std::string(*uri);
      attribute.local = std::string(xml::local_name_of(name));
      attribute.value = std::move(*value);
      // Kept as written, still escaped, because the merge pastes this text into another root tag.
      attribute.text = std::string((*a)->raw);
      out.root_attributes.push_back(std::move(attribute));
    }
  }
  return {};
}

// The styleId of a table style, which it must have.
xml::XmlResult<std::string> style_id_of(const xml::CursorElement& e) {
  xml::AttributeCursor attributes(e.tag.attribute_area(), e.tag.base, true);
  for (;;) {
    auto a = attributes.next();
    if (!a) return std::unexpected(xml::PartXmlError::from_attr(a.error()));
    if (!*a) break;
    if ((*a)->name != "styleId") continue;
    auto value = decoded_list_value(**a);
    KAVLO_TRY(value);
    return std::move(*value);
  }
  return std::unexpected(xml::PartXmlError::missing_element("a:tblStyle/@styleId"));
}

}  // namespace

xml::XmlResult<TableStyleListFragments> rewrite_table_style_xml(std::string_view bytes) {
  TableStyleListFragments out;
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader);
  bool root_seen = false, root_closed = false, extension_seen = false;
  std::unordered_set<std::string> ids;
  for (;;) {
    auto ev = cursor.next_event();
    KAVLO_TRY(ev);
    if (ev->kind == xml::EventKind::Eof) break;
    if (ev->kind == xml::EventKind::EndTag) {
      // The root's children are captured whole further down, so the end tag met at depth 0 is the
      // root's own. An a:extLst seen earlier has already fixed the insertion point, which then
      // stays.
      if (cursor.depth() == 0 && root_seen && !root_closed) {
        root_closed = true;
        out.end_tag_start = ev->start;
        if (!extension_seen) out.insertion = ev->start;
      }
      continue;
    }
    if (!ev->is_element()) continue;
    const xml::CursorElement& e = cursor.current();
    if (e.level == 0) {
      // Refuses a root of another name or namespace, and also a second element at the top level.
      if (root_seen || !e.is(dml::kDrawingMlNamespace, "tblStyleLst")) return std::unexpected(missing_list());
      root_seen = true;
      out.root_tag_start = e.tag.start;
      out.root_tag_end = e.tag.end;
      out.root_empty = e.is_empty();
      out.root_name = std::string(e.tag.name);
      if (out.root_empty) {
        // An empty-element root has no end tag to wait for, so it counts as closed here.
        root_closed = true;
        out.insertion = e.tag.end;
      }
      KAVLO_TRY(read_list_root_attributes(e, out));
      continue;
    }
    // A child of the root: kept whole.
    const bool style = e.is(dml::kDrawingMlNamespace, "tblStyle");
    std::optional<std::string> id;
    if (style) {
      // The id is read from the start tag before the capture takes the cursor past the element.
      auto found = style_id_of(e);
      KAVLO_TRY(found);
      id = std::move(*found);
      // Two ids that differ just in case count as duplicates, since a lookup by id could not tell
      // them apart.
      if (!ids.insert(upper_list_id(*id)).second)
        return std::unexpected(xml::PartXmlError::invalid_value("duplicate table style id"));
    }
    if (!extension_seen && e.is(dml::kDrawingMlNamespace, "extLst")) {
      extension_seen = true;
      out.insertion = e.tag.start;
    }
    auto whole = cursor.capture();
    KAVLO_TRY(whole);
    if (style)
      out.styles.push_back(TableStyleFragment{std::move(*id), std::string(*whole)});
    else
      out.other_children.emplace_back(*whole);
  }
  // Also refuses a list whose root is never closed, so a successful result has a usable insertion
  // point.
  if (!root_seen || !root_closed) return std::unexpected(missing_list());
  return out;
}

std::string insert_into_table_style_list(std::string_view bytes, const TableStyleListFragments& fragments,
                                         std::string_view insert) {
  std::string out;
  if (fragments.root_empty) {
    // Up to the "/>" of the root tag, then a start tag, the content and an end tag.
    const std::size_t close = fragments.root_tag_end - 2;
    out.append(bytes.substr(0, close));
    out += ">";
    out.append(insert);
    out += "</" + fragments.root_name + ">";
    out.append(bytes.substr(fragments.root_tag_end));
    return out;
  }
  out.append(bytes.substr(0, fragments.insertion));
  out.append(insert);
  out.append(bytes.substr(fragments.insertion));
  return out;
}

xml::XmlResult<std::string> merge_table_style_list_root(std::string_view destination,
                                                        const TableStyleListFragments& source) {
  auto target = rewrite_table_style_xml(destination);
  KAVLO_TRY(target);
  std::vector<std::string> declarations, attributes;
  for (const TableStyleRootAttribute& a : source.root_attributes) {
    // Attributes are the same when namespace and local name agree. Equal values need no work;
    // different ones are an error, because the root can hold just one of them.
    const auto same = std::find_if(target->root_attributes.begin(), target->root_attributes.end(),
                                   [&](const TableStyleRootAttribute& b) {
                                     return b.namespace_uri == a.namespace_uri && b.local == a.local;
                                   });
    if (same != target->root_attributes.end()) {
      if (same->value != a.value)
        return std::unexpected(xml::PartXmlError::invalid_value("conflicting table style root metadata"));
      continue;
    }
    // The attribute's text uses the source's prefixes, so the source declarations come along with
    // it. A prefix the destination binds to another URI would silently change what the text means,
    // hence the error.
    for (const auto& [prefix, uri] : source.bindings) {
      const auto bound = std::find_if(target->bindings.begin(), target->bindings.end(),
                                      [&](const auto& b) { return b.first == prefix; });
      if (bound != target->bindings.end()) {
        if (bound->second != uri)
          return std::unexpected(xml::PartXmlError::invalid_value("conflicting table style root namespace context"));
        continue;
      }
      const std::string declaration = declaration_name(prefix) + "=\"" + xml::escape_xml_special(uri) + "\"";
      // This loop runs again for every attribute that is added, so a declaration collected earlier
      // must not be added twice.
      if (std::find(declarations.begin(), declarations.end(), declaration) == declarations.end())
        declarations.push_back(declaration);
    }
    attributes.push_back(a.text);
  }
  std::string text(destination);
  if (!declarations.empty() || !attributes.empty()) {
    // The additions go just before the tag's closing characters, two for an empty-element root and
    // one for a start tag.
    const std::size_t close = target->root_tag_end - (target->root_empty ? 2 : 1);
    std::string added;
    for (const std::string& d : declarations) added += " " + d;
    for (const std::string& a : attributes) added += " " + a;
    text.insert(close, added);
  }
  // The inserted text has moved the end tag and the insertion point, so the offsets in target no
  // longer fit.
  auto merged = rewrite_table_style_xml(text);
  KAVLO_TRY(merged);
  std::string buffer;
  for (const std::string& child : source.other_children) {
    auto moved = redeclare_inherited_namespaces(child, source.bindings);
    KAVLO_TRY(moved);
    // The comparison uses the form with declarations, which is also the form that gets inserted. A
    // child brought over by an earlier merge with the same source bindings is therefore recognised
    // and not added again.
    if (std::find(merged->other_children.begin(), merged->other_children.end(), *moved) ==
        merged->other_children.end())
      buffer += *moved;
  }
  if (buffer.empty()) return text;
  return insert_into_table_style_list(text, *merged, buffer);
}

}  // namespace kavlo::engine
