#include "opc/content_types.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "opc/package.h"
#include "opc/xml_chars.h"
#include "xml/element_cursor.h"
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

// Values go out escaped as xml::append_attribute escapes them: tab, line
// feed and carriage return as character references, so that a reader
// applying attribute-value normalisation gets them back unchanged.

std::string generate_content_types_xml(const ContentTypes& table) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"";
  out.append(kContentTypesNamespace);
  out.append("\">");
  // Most overrides share a handful of content types.
  std::string_view plain_type;
  for (const auto* d : table.defaults.sorted()) {
    out.append("\n  <Default");
    append_xml_attribute(out, "Extension", d->key);
    append_xml_attribute(out, "ContentType", d->value, &plain_type);
    out.append("/>");
  }
  for (const auto* o : table.overrides.sorted()) {
    out.append("\n  <Override");
    append_xml_attribute(out, "PartName", o->key);
    append_xml_attribute(out, "ContentType", o->value, &plain_type);
    out.append("/>");
  }
  out.append("\n</Types>");
  return out;
}

namespace {

// The last entry this thread generated. A table read from it (or taken as
// the table it was generated from) is known to give it again, so a table
// that only adds overrides to that one is written by inserting their lines.
thread_local base::SharedBytes last_generated;

// generate_content_types_xml(table), made from `as_read.source` by inserting
// the lines of the overrides `table` adds to `as_read.entries`, when the
// source is this thread's last generated entry and the table changes nothing
// else. Nothing otherwise.
std::optional<std::string> insert_added_overrides(const ContentTypesAsRead& as_read, const ContentTypes& table) {
  constexpr std::size_t kMostAdded = 8;
  const std::string_view source = as_read.source.view();
  constexpr std::string_view kEnd = "\n</Types>";
  if (!last_generated.same_buffer(as_read.source) || !source.ends_with(kEnd)) return std::nullopt;
  const ContentTypes& before = as_read.entries;
  if (!(before.defaults == table.defaults) || table.overrides.size() <= before.overrides.size() ||
      table.overrides.size() - before.overrides.size() > kMostAdded)
    return std::nullopt;
  // Only groups of chunks the two tables do not share can differ: each must
  // be equal in both, or new with new keys alone.
  std::vector<const ContentTypes::Map::Entry*> added;
  bool only_added = true;
  const bool aligned = ContentTypes::Map::visit_unshared_groups(
      before.overrides, table.overrides, [&](const std::string&, const auto* old_group, const auto* new_group) {
        if (!only_added) return;
        if (old_group != nullptr) {
          only_added = new_group != nullptr && old_group->size() == new_group->size();
          for (std::size_t k = 0; only_added && k < old_group->size(); ++k)
            only_added = (*old_group)[k].key == (*new_group)[k].key && (*old_group)[k].value == (*new_group)[k].value;
          return;
        }
        for (const auto& e : *new_group) added.push_back(&e);
      });
  if (!aligned || !only_added || added.empty() || added.size() > kMostAdded ||
      before.overrides.size() + added.size() != table.overrides.size())
    return std::nullopt;
  std::sort(added.begin(), added.end(), [](const auto* a, const auto* b) { return a->key < b->key; });

  // Each new line goes in front of the line of the smallest key above its
  // own, or before the end tag. A key's line is found by its start, which
  // no other text of the entry can hold (values are escaped).
  std::vector<std::size_t> at(added.size(), source.size() - kEnd.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    const std::string* next = nullptr;
    before.overrides.for_each([&](const ContentTypes::Map::Entry& e) {
      if (added[i]->key < e.key && (next == nullptr || e.key < *next)) next = &e.key;
    });
    if (next == nullptr) continue;
    std::string line = "\n  <Override";
    append_xml_attribute(line, "PartName", *next);
    const std::size_t found = source.find(line);
    if (found == std::string_view::npos) return std::nullopt;
    at[i] = found;
  }
  std::string out;
  out.reserve(source.size() + 160 * added.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (at[i] < copied) return std::nullopt;  // not laid out in key order
    out.append(source.substr(copied, at[i] - copied));
    copied = at[i];
    out.append("\n  <Override");
    append_xml_attribute(out, "PartName", added[i]->key);
    append_xml_attribute(out, "ContentType", added[i]->value);
    out.append("/>");
  }
  out.append(source.substr(copied));
  return out;
}

}  // namespace

std::expected<base::SharedBytes, OpcError> write_content_types_xml(const Package& package) {
  const ContentTypes& table = package.content_types;
  if (table.defaults.first_folded_duplicate() || table.overrides.first_folded_duplicate())
    return std::unexpected(OpcError::invalid_content_types());
  const auto& as_read = package.content_types_as_read;
  if (as_read && as_read->entries == table) return as_read->source;
  std::optional<std::string> inserted;
  if (as_read) inserted = insert_added_overrides(*as_read, table);
  base::SharedBytes out(inserted ? std::move(*inserted) : generate_content_types_xml(table));
  last_generated = out;
  return out;
}

// --- Reading

namespace {

// A reader error, always the Xml variant.
OpcError xml_error(xml::XmlError e) { return OpcError::Xml{std::move(e)}; }

OpcError xml_attr_error(xml::XmlError e) { return OpcError::XmlAttr{std::move(e)}; }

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

// A cursor error here is always the reader's: lenient scopes never fail.
OpcError cursor_error(const xml::PartXmlError& e) {
  const xml::XmlError* reader = e.reader_error();
  return reader != nullptr ? xml_error(*reader) : OpcError::invalid_content_types();
}

}  // namespace

// Declarations are taken leniently: the walk over a tag stops at the first
// attribute that cannot be read, and a value whose references cannot be
// resolved binds as written. Only the elements this reader looks at are held
// to their attributes.
std::expected<ContentTypes, OpcError> read_content_types(std::string_view bytes) {
  ContentTypes table;
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  for (;;) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(cursor_error(std::move(element.error())));
    if (*element == nullptr) return table;
    const xml::CursorElement& e = **element;
    const bool ours = e.in(kContentTypesNamespace) && (e.local == "Default" || e.local == "Override");
    if (!ours) continue;
    if (auto r = read_entry(e.tag, e.local == "Default", table); !r) return std::unexpected(std::move(r.error()));
    // Nothing nested inside an entry is read.
    if (e.is_empty()) continue;
    auto skipped = cursor.skip();
    if (!skipped) return std::unexpected(cursor_error(std::move(skipped.error())));
    if (cursor.at_end())
      return std::unexpected(xml_error(xml::make_error(
          xml::XmlErrorCode::MismatchedEndTag, bytes.size(),
          "</" + std::string(e.tag.name) + "> missing before the end of input")));
  }
}

}  // namespace kavlo::opc
