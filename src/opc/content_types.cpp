#include "opc/content_types.h"

#include <vector>

#include "opc/package.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/ascii.h"

namespace kavlo::opc {

std::string AsciiLowerFold::operator()(std::string_view text) const { return base::ascii_lower(text); }

// --- Table operations

std::optional<std::string_view> ContentTypes::content_type_of(std::string_view name) const {
  if (const auto* o = overrides.find(name)) return std::string_view(o->value);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (const auto* d = defaults.find(name.substr(dot + 1))) return std::string_view(d->value);
  return std::nullopt;
}

void ContentTypes::ensure_default_content_type(std::string_view extension, std::string_view content_type) {
  defaults.find_or_insert(extension, std::string(content_type));
}

void ContentTypes::set_content_type_override(std::string_view name, std::string_view content_type) {
  auto removed = overrides.take_all(name);
  std::string key = removed.empty() ? std::string(name) : std::move(removed.front().key);
  overrides.insert_exact(std::move(key), std::string(content_type));
}

std::optional<std::string> ContentTypes::remove_content_type_override(std::string_view name) {
  auto removed = overrides.take_all(name);
  if (removed.empty()) return std::nullopt;
  return std::move(removed.front().value);
}

// --- Writing

namespace {

// Tab, line feed and carriage return go out as character references so that
// a reader applying attribute-value normalisation gets them back unchanged.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  xml::append_attribute_escaped(out, value);
  out.push_back('"');
}

}  // namespace

std::string generate_content_types_xml(const ContentTypes& table) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"";
  out.append(kContentTypesNamespace);
  out.append("\">");
  for (const auto* d : table.defaults.sorted()) {
    out.append("\n  <Default");
    append_attribute(out, "Extension", d->key);
    append_attribute(out, "ContentType", d->value);
    out.append("/>");
  }
  for (const auto* o : table.overrides.sorted()) {
    out.append("\n  <Override");
    append_attribute(out, "PartName", o->key);
    append_attribute(out, "ContentType", o->value);
    out.append("/>");
  }
  out.append("\n</Types>");
  return out;
}

std::expected<base::SharedBytes, OpcError> write_content_types_xml(const Package& package) {
  const ContentTypes& table = package.content_types;
  if (table.defaults.first_folded_duplicate() || table.overrides.first_folded_duplicate())
    return std::unexpected(OpcError::invalid_content_types());
  if (const auto& as_read = package.content_types_as_read; as_read && as_read->entries == table)
    return as_read->source;
  return base::SharedBytes(generate_content_types_xml(table));
}

// --- Reading

namespace {

// A reader error, always the Xml variant.
OpcError xml_error(xml::XmlError e) {
  OpcError r = OpcError::from_xml(std::move(e));
  r.kind = OpcError::Kind::Xml;
  return r;
}

OpcError xml_attr_error(xml::XmlError e) {
  OpcError r = OpcError::from_xml(std::move(e));
  r.kind = OpcError::Kind::XmlAttr;
  return r;
}

// The element's namespace scope. Declarations are taken leniently: the walk
// stops at the first attribute that cannot be read, and a value whose
// references cannot be resolved binds as written. Only the elements this
// reader looks at are held to their attributes.
xml::NamespaceFrame open_scope(const xml::NamespaceFrame& parent, const xml::Event& tag) {
  xml::NamespaceFrame frame = parent;
  xml::AttributeCursor cursor = tag.attributes(false);
  for (;;) {
    auto a = cursor.next();
    if (!a || !*a) break;
    std::string_view name = (*a)->name;
    const bool is_default = name == "xmlns";
    if (!is_default && !name.starts_with("xmlns:")) continue;
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape);
    std::string uri = value ? std::move(*value) : std::string((*a)->value);
    if (is_default) frame.set_default(uri);
    else frame.bind(name.substr(6), uri);
  }
  return frame;
}

// Reads one Default or Override element into the table.
std::expected<void, OpcError> read_entry(const xml::Event& tag, bool is_default, ContentTypes& table) {
  const std::string_view key_name = is_default ? "Extension" : "PartName";
  std::optional<std::string> key, content_type;
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_attr_error(std::move(a.error())));
    if (!*a) break;
    const std::string_view name = (*a)->name;
    std::optional<std::string>* slot = name == key_name ? &key : name == "ContentType" ? &content_type : nullptr;
    if (slot == nullptr) continue;
    auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(std::move(value.error())));
    *slot = std::move(*value);
  }
  if (!key || !content_type) return std::unexpected(OpcError::invalid_content_types());
  ContentTypes::Map& map = is_default ? table.defaults : table.overrides;
  if (map.find(*key) != nullptr) return std::unexpected(OpcError::invalid_content_types());
  map.insert_exact(std::move(*key), std::move(*content_type));
  return {};
}

}  // namespace

std::expected<ContentTypes, OpcError> read_content_types(std::string_view bytes) {
  ContentTypes table;
  xml::Reader reader(bytes);
  std::vector<xml::NamespaceFrame> scopes(1);
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::unexpected(xml_error(std::move(ev.error())));
    switch (ev->kind) {
      case xml::EventKind::Eof:
        return table;
      case xml::EventKind::EndTag:
        if (scopes.size() > 1) scopes.pop_back();
        break;
      case xml::EventKind::StartTag:
      case xml::EventKind::EmptyTag: {
        xml::NamespaceFrame scope = open_scope(scopes.back(), *ev);
        auto ns = xml::resolve_element_namespace(scope, ev->name);
        const std::string_view local = xml::local_name_of(ev->name);
        const bool ours = ns && *ns == kContentTypesNamespace && (local == "Default" || local == "Override");
        if (ours) {
          if (auto r = read_entry(*ev, local == "Default", table); !r) return std::unexpected(std::move(r.error()));
        }
        if (ev->kind == xml::EventKind::EmptyTag) break;
        if (!ours) {
          scopes.push_back(std::move(scope));
          break;
        }
        // Nothing nested inside an entry is read.
        auto end = reader.skip_to_end();
        if (!end) return std::unexpected(xml_error(std::move(end.error())));
        if (end->kind == xml::EventKind::Eof)
          return std::unexpected(xml_error(xml::make_error(
              xml::XmlErrorCode::MismatchedEndTag, bytes.size(),
              "</" + std::string(ev->name) + "> missing before the end of input")));
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace kavlo::opc
