#include "opc/content_types.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "opc/generated_text.h"
#include "opc/package.h"
#include "opc/xml_chars.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"
#include "xml/reader.h"
#include "xml/writer.h"
#include "base/ascii.h"
#include "base/propagate.h"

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

namespace {

constexpr std::string_view kTypesHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"";
constexpr std::string_view kTypesTail = "\n</Types>";
constexpr std::string_view kDefaultLine = "\n  <Default";
constexpr std::string_view kOverrideLine = "\n  <Override";

// One Default or Override line of the generated form. `plain_type`, when
// given, is a content type already found to need no escaping.
void append_entry_line(std::string& out, bool is_default, std::string_view key, std::string_view value,
                       std::string_view* plain_type) {
  out.append(is_default ? kDefaultLine : kOverrideLine);
  append_xml_attribute(out, is_default ? "Extension" : "PartName", key);
  append_xml_attribute(out, "ContentType", value, plain_type);
  out.append("/>");
}

// The length of the line append_entry_line writes; `scratch` is reused.
std::size_t entry_line_size(bool is_default, const ContentTypes::Map::Entry& entry, std::string& scratch) {
  scratch.clear();
  append_entry_line(scratch, is_default, entry.key, entry.value, nullptr);
  return scratch.size();
}

// What turns the generated form of `before` into that of `after` for one
// map: the lines of the entries that differ are appended to `lines` and
// their lengths counted in `added`, those of the entries they replace in
// `removed`. False when a group holds keys that fold alike.
bool collect_changed_lines(const ContentTypes::Map& before, const ContentTypes::Map& after, bool is_default,
                           std::string& lines, std::size_t& added, std::size_t& removed) {
  bool ok = true;
  std::string scratch;
  ContentTypes::Map::visit_unshared_groups(
      before, after, [&](const std::string&, const ContentTypes::Map::Group* old_group,
                         const ContentTypes::Map::Group* new_group) {
        if (!ok) return;
        if ((old_group && old_group->size() != 1) || (new_group && new_group->size() != 1)) {
          ok = false;
          return;
        }
        const auto* old_entry = old_group ? &old_group->front() : nullptr;
        const auto* new_entry = new_group ? &new_group->front() : nullptr;
        if (old_entry && new_entry && old_entry->key == new_entry->key && old_entry->value == new_entry->value)
          return;
        if (old_entry) removed += entry_line_size(is_default, *old_entry, scratch);
        if (new_entry) {
          const std::size_t start = lines.size();
          append_entry_line(lines, is_default, new_entry->key, new_entry->value, nullptr);
          added += lines.size() - start;
        }
      });
  return ok;
}

using GeneratedTypes = detail::GeneratedText<ContentTypes, generate_content_types_xml>;

// The generated form of `table`, given `before`, the generated form of
// `before_table`, made when first read; its size is that of `before` with
// the lines of the entries that differ exchanged, and `written` gets those
// lines. Null when a group of either table holds keys that fold alike.
std::optional<base::SharedBytes> regenerated_form(const base::SharedBytes& before, const ContentTypes& before_table,
                                                  const ContentTypes& table, WrittenRuns& written) {
  std::size_t added = 0, removed = 0;
  if (!collect_changed_lines(before_table.defaults, table.defaults, true, written.lines, added, removed) ||
      !collect_changed_lines(before_table.overrides, table.overrides, false, written.lines, added, removed))
    return std::nullopt;
  const std::size_t size = before.size_bound();
  if (removed > size) return std::nullopt;
  written.from = before;
  written.edited = true;
  return GeneratedTypes::bytes(table, size - removed + added);
}

}  // namespace

std::string generate_content_types_xml(const ContentTypes& table) {
  std::string out(kTypesHead);
  // About one line of each entry, so that the text is not moved as it grows.
  out.reserve(out.size() + 128 + 96 * (table.defaults.size() + table.overrides.size()));
  out.append(kContentTypesNamespace);
  out.append("\">");
  // Most overrides share a handful of content types.
  std::string_view plain_type;
  for (const auto* d : table.defaults.sorted()) append_entry_line(out, true, d->key, d->value, &plain_type);
  for (const auto* o : table.overrides.sorted()) append_entry_line(out, false, o->key, o->value, &plain_type);
  out.append(kTypesTail);
  return out;
}

std::expected<base::SharedBytes, OpcError> write_content_types_xml(const Package& package) {
  const ContentTypes& table = package.content_types;
  if (table.defaults.first_folded_duplicate() || table.overrides.first_folded_duplicate())
    return std::unexpected(OpcError::invalid_content_types());
  return content_types_xml_of_distinct_keys(package, nullptr);
}

base::SharedBytes content_types_xml_of_distinct_keys(const Package& package, WrittenRuns* written) {
  const ContentTypes& table = package.content_types;
  const auto& as_read = package.content_types_as_read;
  if (as_read && as_read->entries == table) return as_read->source;
  // Bytes generated for a table a few edits ago need only the lines of the
  // entries that changed since looked at; the text is made when read.
  if (as_read && as_read->generated) {
    WrittenRuns runs;
    if (auto changed = regenerated_form(as_read->source, as_read->entries, table, runs)) {
      if (written != nullptr) *written = std::move(runs);
      return std::move(*changed);
    }
  }
  return base::SharedBytes(generate_content_types_xml(table));
}

// --- Reading

namespace {

// A reader error, always the Xml variant.
OpcError xml_error(xml::XmlError e) { return OpcError::Xml{std::move(e)}; }

OpcError xml_attr_error(xml::XmlError e) { return OpcError::XmlAttr{std::move(e)}; }

// Reads one Default or Override element into the table.
std::expected<void, OpcError> read_entry(const xml::Event& tag, bool is_default, ContentTypes& table) {
  const std::string_view key_name = is_default ? "Extension" : "PartName";
  std::optional<std::string> key;
  // The content type is kept as its shared constant (see
  // frequent_values.h), made from the value where it lies.
  std::optional<ContentTypeText> content_type;
  std::string decoded;  // a value that needed decoding
  xml::AttributeCursor cursor = tag.attributes(true);
  for (;;) {
    auto a = cursor.next();
    if (!a) return std::unexpected(xml_attr_error(std::move(a.error())));
    if (!*a) break;
    const std::string_view name = (*a)->name;
    const bool is_key = name == key_name;
    if (!is_key && name != "ContentType") continue;
    auto value =
        xml::decode_attribute_view((*a)->value, xml::ValueMode::Unescape, decoded, tag.offset_of((*a)->value));
    if (!value) return std::unexpected(xml_error(std::move(value.error())));
    if (is_key) key.emplace(*value);
    else content_type.emplace(*value);
  }
  if (!key || !content_type) return std::unexpected(OpcError::invalid_content_types());
  ContentTypes::Map& map = is_default ? table.defaults : table.overrides;
  if (map.insert_unmatched(std::move(*key), std::move(*content_type)) == nullptr)
    return std::unexpected(OpcError::invalid_content_types());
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
  // Every entry opens with "<": the count bounds the entries, nearly all of
  // them Overrides, so the map is spread once (up to a bound, so that
  // markup of many other elements reserves little).
  constexpr std::size_t kReservedAtMost = 4096;
  const auto opened = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '<'));
  table.overrides.reserve(std::min(opened, kReservedAtMost));
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  for (;;) {
    auto element = cursor.next_element();
    if (!element) return std::unexpected(cursor_error(std::move(element.error())));
    if (*element == nullptr) return table;
    const xml::CursorElement& e = **element;
    const bool ours = e.in(kContentTypesNamespace) && (e.local == "Default" || e.local == "Override");
    if (!ours) continue;
    KAVLO_TRY(read_entry(e.tag, e.local == "Default", table));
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
