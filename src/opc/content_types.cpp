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

// The lines of one map within the generated form `text`: from `begin` (the
// start of its first line) to `end` (the start of what follows its last).
// Every line starts with a line feed, and escaping leaves none inside one.
struct LineRegion {
  std::string_view text;
  std::size_t begin = 0, end = 0;
  std::string_view key_lead;  // what stands before the key on each line

  std::size_t line_end(std::size_t start) const {
    const std::size_t next = text.find('\n', start + 1);
    return next == std::string_view::npos || next > end ? end : next;
  }
  // The key of the line at `start`; null when it does not stand as written
  // (it holds a reference, or the line is not of this map).
  std::optional<std::string_view> key_at(std::size_t start) const {
    std::string_view line = text.substr(start, line_end(start) - start);
    if (!line.starts_with(key_lead)) return std::nullopt;
    line.remove_prefix(key_lead.size());
    const std::size_t quote = line.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, quote);
    if (key.find('&') != std::string_view::npos) return std::nullopt;
    return key;
  }
  // The start of the first line whose key is not below `key` (`end` when
  // none is); null when a key met on the way does not stand as written.
  std::optional<std::size_t> lower_bound(std::string_view key) const {
    std::size_t lo = begin, hi = end;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      std::size_t start = text.rfind('\n', mid);
      if (start == std::string_view::npos || start < lo) start = lo;
      auto found = key_at(start);
      if (!found) return std::nullopt;
      if (*found < key) lo = line_end(start);
      else hi = start;
    }
    return lo;
  }
};

struct LineEdit {
  std::size_t start = 0, end = 0;   // the bytes replaced
  bool is_default = false;
  const ContentTypes::Map::Entry* entry = nullptr;  // the line put there, if any
};

// The edits that turn the lines of `before` in `region` into those of
// `after`: false when the maps cannot be compared chunk by chunk, a group
// holds keys that fold alike, or a line is not found as expected.
bool collect_line_edits(const ContentTypes::Map& before, const ContentTypes::Map& after, const LineRegion& region,
                        bool is_default, std::vector<LineEdit>& edits) {
  bool ok = true;
  const bool comparable = ContentTypes::Map::visit_unshared_groups(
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
        if (old_entry) {
          auto at = region.lower_bound(old_entry->key);
          if (!at || *at == region.end || region.key_at(*at) != std::optional<std::string_view>(old_entry->key)) {
            ok = false;
            return;
          }
          edits.push_back(LineEdit{*at, region.line_end(*at), is_default, nullptr});
        }
        if (new_entry) {
          auto at = region.lower_bound(new_entry->key);
          if (!at) {
            ok = false;
            return;
          }
          // A line of the same key, removed above, is passed over.
          std::size_t start = *at;
          if (start != region.end && region.key_at(start) == std::optional<std::string_view>(new_entry->key))
            start = region.line_end(start);
          edits.push_back(LineEdit{start, start, is_default, new_entry});
        }
      });
  return comparable && ok;
}

// The generated form of `table` made from `before`, the generated form of
// `before_table`, by rewriting only the lines of the entries that differ:
// the same bytes generate_content_types_xml gives. Null when `before` does
// not have the expected layout or the tables cannot be told apart chunk by
// chunk.
std::optional<std::string> regenerate_changed_lines(std::string_view before, const ContentTypes& before_table,
                                                    const ContentTypes& table, WrittenRuns* written) {
  const std::size_t head = kTypesHead.size() + kContentTypesNamespace.size() + 2;
  if (before.size() < head + kTypesTail.size() || !before.starts_with(kTypesHead) ||
      before.substr(kTypesHead.size(), kContentTypesNamespace.size()) != kContentTypesNamespace ||
      before.substr(head - 2, 2) != "\">" || !before.ends_with(kTypesTail))
    return std::nullopt;
  const std::size_t tail = before.size() - kTypesTail.size();
  std::size_t overrides_at = before.find(kOverrideLine, head);
  if (overrides_at == std::string_view::npos || overrides_at > tail) overrides_at = tail;
  const LineRegion defaults{before, head, overrides_at, "\n  <Default Extension=\""};
  const LineRegion overrides{before, overrides_at, tail, "\n  <Override PartName=\""};

  std::vector<LineEdit> edits;
  if (!collect_line_edits(before_table.defaults, table.defaults, defaults, true, edits) ||
      !collect_line_edits(before_table.overrides, table.overrides, overrides, false, edits))
    return std::nullopt;
  // In text order; at one place the insertions go before the removal of
  // the line that starts there, Default lines before Override lines (the
  // end of the Default lines is the start of the Override lines), each by key.
  std::sort(edits.begin(), edits.end(), [](const LineEdit& a, const LineEdit& b) {
    if (a.start != b.start) return a.start < b.start;
    if ((a.entry == nullptr) != (b.entry == nullptr)) return a.entry != nullptr;
    if (a.entry == nullptr) return false;
    if (a.is_default != b.is_default) return a.is_default;
    return a.entry->key < b.entry->key;
  });
  std::string out;
  out.reserve(before.size() + 128 * edits.size());
  std::size_t copied = 0;
  for (const LineEdit& edit : edits) {
    if (edit.start < copied) return std::nullopt;
    out.append(before.substr(copied, edit.start - copied));
    if (edit.entry != nullptr) {
      const std::size_t start = out.size();
      append_entry_line(out, edit.is_default, edit.entry->key, edit.entry->value, nullptr);
      if (written != nullptr) written->runs.emplace_back(start, out.size() - start);
    }
    copied = edit.end;
  }
  out.append(before.substr(copied));
  return out;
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
  // entries that changed since.
  if (as_read && as_read->generated) {
    WrittenRuns runs;
    if (auto changed = regenerate_changed_lines(as_read->source.view(), as_read->entries, table, &runs)) {
      if (written != nullptr) {
        runs.from = as_read->source;
        runs.edited = true;
        *written = std::move(runs);
      }
      return base::SharedBytes(std::move(*changed));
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
