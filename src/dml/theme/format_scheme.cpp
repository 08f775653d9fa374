#include "dml/theme/format_scheme.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <utility>

#include "dml/bindings.h"
#include "dml/retained.h"
#include "dml/write_whole.h"
#include "xml/helpers.h"
#include "base/propagate.h"

namespace kavlo::dml::theme {
namespace {

ThemeError wrapped(ThemeError::Kind kind, std::string text) { return ThemeError::make(kind, std::move(text)); }

// A reader over the same input as `reader`, standing just after `tag`, an
// event `reader` has returned.
// The walk repeats events `reader` has already returned without error, so it
// cannot fail; nothing is returned only if it somehow did.
std::optional<xml::Reader> reader_at(const xml::Reader& reader, const xml::Event& tag) {
  xml::Reader again(reader.input(), reader.options());
  xml::ElementCursor cursor(again, {}, xml::ScopeRule::Unchecked);
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) return std::nullopt;
    if ((*element)->tag.start == tag.start && (*element)->tag.kind == tag.kind) return again;
  }
}

// One typed entry, read straight from the stream by `in_stream` into `out`,
// its place in the list. A failure
// is reported as reading the entry on its own reports it: the entry is
// captured from a fork of the reader taken at its start tag and its text read
// by `from_text` as a stand-alone fragment, so capture errors, the reader's
// messages and their byte offsets are those of that reading.
template <class Entry, class InStream, class FromText, class Format>
ThemeResult<void> read_entry(ThemeReader& reader, const xml::Event& child, Entry& out, ThemeError::Kind kind,
                             InStream in_stream, FromText from_text, Format format) {
  auto entry = in_stream(reader, child, out);
  if (entry) return {};
  std::string_view text = child.raw;
  if (child.kind == xml::EventKind::StartTag) {
    // Only a failure needs the reader as it stood at the entry's start tag:
    // a fresh one over the same payload is walked there (same offsets, same
    // open elements), so success pays for no copy of the reader.
    auto at_start = reader_at(reader, child);
    if (!at_start) return std::unexpected(wrapped(kind, format(entry.error())));
    auto captured = xml::element_subtree_view(*at_start, child);
    if (!captured) return std::unexpected(ThemeError::from_xml(std::move(captured.error())));
    text = *captured;
  }
  auto alone = from_text(text);
  return std::unexpected(wrapped(kind, format(alone ? entry.error() : alone.error())));
}

ThemeResult<void> read_fill_entry(ThemeReader& reader, const xml::Event& child, FillChoice& out) {
  return read_entry(
      reader, child, out, ThemeError::Kind::Fill,
      [](xml::Reader& r, const xml::Event& e, FillChoice& o) { return read_fill_element_into(r, e, o); },
      [](std::string_view text) { return read_fill_choice(text); }, format_fill_error);
}

// The bindings an a:ln read on its own starts from: "a" bound to DrawingML.
// Handing them down as inherited reads an a:-prefixed entry exactly as with
// none, without building them again for every entry.
const NamespaceBindings& own_line_bindings(const xml::Event& tag) {
  static const NamespaceBindings& kDrawingMl = *new NamespaceBindings{{"a", std::string(kDrawingMlUri)}};
  static const NamespaceBindings& kNone = *new NamespaceBindings();
  return xml::prefix_of(tag.name) == "a" ? kDrawingMl : kNone;
}

ThemeResult<void> read_line_entry(ThemeReader& reader, const xml::Event& child, LineProperties& out) {
  return read_entry(
      reader, child, out, ThemeError::Kind::Line,
      [](xml::Reader& r, const xml::Event& e, LineProperties& o) {
        return read_line_element_into(r, e, own_line_bindings(e), o);
      },
      [](std::string_view text) { return read_line_properties(text); }, format_line_error);
}

ThemeResult<void> read_effect_entry(ThemeReader& reader, const xml::Event& child, EffectList& out) {
  return read_entry(
      reader, child, out, ThemeError::Kind::Effect,
      [](xml::Reader& r, const xml::Event& e, EffectList& o) { return read_effect_list_element_into(r, e, o); },
      [](std::string_view text) { return read_effect_list(text); }, format_effect_error);
}

ThemeResult<void> read_effect_style(ThemeReader& reader, const xml::Event& start, EffectStyle& style) {
  if (start.kind != xml::EventKind::EmptyTag) {
    auto done = for_each_theme_child(reader, "effectStyle", [&](const xml::Event& child) -> ThemeResult<void> {
      if (xml::local_name_of(child.name) == "effectLst") {
        if (style.effect_list) return std::unexpected(duplicate_theme_child("effectLst"));
        return read_effect_entry(reader, child, style.effect_list.emplace());
      }
      auto text = capture_theme_item(reader, child);
      if (!text) return std::unexpected(text.error());
      style.items.push_back({std::move(*text), style.effect_list ? 1u : 0u});
      return {};
    });
    if (!done) return std::unexpected(done.error());
  }
  // The attributes come from the start tag, collected after the children.
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  style.attributes = std::move(*attributes);
  return {};
}

// A style list whose entries are the children `is_entry` accepts, each read
// by `read_entry`; its attributes are collected before any child is read.
template <class Entry, class IsEntry, class ReadEntry>
ThemeResult<void> read_style_list(ThemeReader& reader, const xml::Event& start, ThemeStyleList<Entry>& list,
                                  IsEntry is_entry, ReadEntry read_entry) {
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  list.attributes = std::move(*attributes);
  auto done = for_each_theme_child(reader, xml::local_name_of(start.name), [&](const xml::Event& child) -> ThemeResult<void> {
    if (is_entry(xml::local_name_of(child.name))) {
      // Lists hold three entries as a rule: one allocation, and no moves of
      // entries already read.
      if (list.entries.empty()) list.entries.reserve(4);
      auto read = read_entry(reader, child, list.entries.emplace_back());
      if (read) return read;
      const std::size_t position = list.entries.size() - 1;
      KAVLO_TRY(reader.left_out_or(std::move(read),
                                   std::string(xml::local_name_of(start.name)) + " entry " + std::to_string(position + 1)));
      list.entries.back() = Entry{};
      list.unreadable.push_back(position);
      return {};
    }
    auto text = capture_theme_item(reader, child);
    if (!text) return std::unexpected(text.error());
    list.items.push_back({std::move(*text), list.entries.size()});
    return {};
  });
  return done;
}

// Reads the list at `position` (1 to 4) into its place in `scheme`.
ThemeResult<void> read_list_at(ThemeReader& reader, const xml::Event& child, std::size_t position, FormatScheme& scheme) {
  switch (position) {
    case 2:
      return read_style_list(reader, child, scheme.line_styles, [](std::string_view n) { return n == "ln"; },
                             read_line_entry);
    case 3:
      return read_style_list(reader, child, scheme.effect_styles, [](std::string_view n) { return n == "effectStyle"; },
                             read_effect_style);
    default:
      return read_style_list(reader, child, position == 1 ? scheme.fill_styles : scheme.background_fill_styles,
                             is_fill_element_name, read_fill_entry);
  }
}

constexpr std::array<std::string_view, 4> kLists{"fillStyleLst", "lnStyleLst", "effectStyleLst", "bgFillStyleLst"};

// The typed entry writers, their failures wrapped as the theme's.
ThemeResult<void> write_entry(std::string& out, const FillChoice& fill) {
  if (auto ok = write_fill(out, fill); !ok) return std::unexpected(wrapped(ThemeError::Kind::Fill, format_fill_error(ok.error())));
  return {};
}

ThemeResult<void> write_entry(std::string& out, const LineProperties& line) {
  if (auto ok = write_line_properties(out, line); !ok) {
    return std::unexpected(wrapped(ThemeError::Kind::Line, format_line_error(ok.error())));
  }
  return {};
}

ThemeResult<void> write_entry(std::string& out, const EffectStyle& style) {
  if (auto ok = ThemeItemWriter::check(style.items, 1, "effectStyle"); !ok) return ok;
  out += "<a:effectStyle";
  append_theme_attributes(out, style.attributes);
  out += '>';
  ThemeItemWriter inner(style.items);
  inner.write(out, 0);
  if (style.effect_list) {
    if (auto ok = write_effect_list(out, *style.effect_list); !ok) {
      return std::unexpected(wrapped(ThemeError::Kind::Effect, format_effect_error(ok.error())));
    }
  }
  inner.write(out, 1);
  out += "</a:effectStyle>";
  return {};
}

template <class Entry>
ThemeResult<void> write_style_list(std::string& out, std::string_view name, const ThemeStyleList<Entry>& list) {
  if (auto ok = ThemeItemWriter::check(list.items, list.entries.size(), name); !ok) return ok;
  out += "<a:";
  out += name;
  append_theme_attributes(out, list.attributes);
  out += '>';
  ThemeItemWriter items(list.items);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    items.write(out, i);
    if (auto ok = write_entry(out, list.entries[i]); !ok) return ok;
  }
  items.write(out, list.entries.size());
  out += "</a:";
  out += name;
  out += '>';
  return {};
}

ThemeResult<void> write_lists(const FormatScheme& scheme, std::string& out) {
  ThemeItemWriter items(scheme.items);
  items.write(out, 0);
  if (auto ok = write_style_list(out, "fillStyleLst", scheme.fill_styles); !ok) return ok;
  items.write(out, 1);
  if (auto ok = write_style_list(out, "lnStyleLst", scheme.line_styles); !ok) return ok;
  items.write(out, 2);
  if (auto ok = write_style_list(out, "effectStyleLst", scheme.effect_styles); !ok) return ok;
  items.write(out, 3);
  if (auto ok = write_style_list(out, "bgFillStyleLst", scheme.background_fill_styles); !ok) return ok;
  items.write(out, 4);
  return {};
}

}  // namespace

bool is_fill_element_name(std::string_view local) {
  return local == "noFill" || local == "solidFill" || local == "gradFill" || local == "blipFill" || local == "pattFill";
}

ThemeResult<FormatScheme> read_format_scheme(ThemeReader& reader, const xml::Event& start) {
  FormatScheme scheme;
  KAVLO_TRY(read_format_scheme_into(reader, start, scheme));
  return scheme;
}

ThemeResult<void> read_format_scheme_into(ThemeReader& reader, const xml::Event& start, FormatScheme& scheme) {
  std::size_t progress = 0;
  std::array<bool, 4> seen{};
  auto done = for_each_theme_child(reader, "fmtScheme", [&](const xml::Event& child) -> ThemeResult<void> {
    const std::string_view local = xml::local_name_of(child.name);
    const auto found = std::find(kLists.begin(), kLists.end(), local);
    if (found == kLists.end()) {
      auto text = capture_theme_item(reader, child);
      if (!text) return std::unexpected(text.error());
      scheme.items.push_back({std::move(*text), progress});
      return {};
    }
    const std::size_t position = static_cast<std::size_t>(found - kLists.begin()) + 1;
    if (progress >= position) return std::unexpected(theme_order_error("fmtScheme", local));
    if (child.kind == xml::EventKind::EmptyTag) {
      return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(local) + " entries"));
    }
    progress = position;
    seen[position - 1] = true;
    return read_list_at(reader, child, position, scheme);
  });
  if (!done) return std::unexpected(done.error());
  auto name = find_theme_attribute(start, "name");
  if (!name) return std::unexpected(name.error());
  for (std::size_t i = 0; i < kLists.size(); ++i) {
    if (!seen[i]) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(kLists[i])));
  }
  auto attributes = collect_theme_attributes(start, {"name"});
  if (!attributes) return std::unexpected(attributes.error());
  scheme.name = std::move(*name);
  scheme.attributes = std::move(*attributes);
  return {};
}

ThemeResult<void> write_format_scheme(const FormatScheme& scheme, std::string& out) {
  if (auto ok = ThemeItemWriter::check(scheme.items, 4, "fmtScheme"); !ok) return ok;
  return write_whole(out, [&](std::string& o) -> ThemeResult<void> {
    o += "<a:fmtScheme";
    if (scheme.name) append_theme_attribute(o, "name", *scheme.name);
    append_theme_attributes(o, scheme.attributes);
    o += '>';
    if (auto ok = write_lists(scheme, o); !ok) return ok;
    o += "</a:fmtScheme>";
    return {};
  });
}

}  // namespace kavlo::dml::theme
