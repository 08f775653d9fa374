#include "dml/theme/format_scheme.h"

#include <algorithm>
#include <array>

#include "xml/helpers.h"

namespace kavlo::dml::theme {
namespace {

// A style list whose entries are the children `is_entry` accepts.
template <class IsEntry>
ThemeResult<ThemeStyleList> read_style_list(ThemeReader& reader, const xml::Event& start, IsEntry is_entry) {
  ThemeStyleList list;
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  list.attributes = std::move(*attributes);
  auto done = for_each_theme_child(reader, xml::local_name_of(start.name), [&](const xml::Event& child) -> ThemeResult<void> {
    auto text = capture_theme_item(reader, child);
    if (!text) return std::unexpected(text.error());
    if (is_entry(xml::local_name_of(child.name))) {
      list.entries.push_back(std::move(*text));
    } else {
      list.items.push_back({std::move(*text), list.entries.size()});
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return list;
}

ThemeResult<EffectStyle> read_effect_style(ThemeReader& reader, const xml::Event& start) {
  EffectStyle style;
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  style.attributes = std::move(*attributes);
  if (start.kind == xml::EventKind::EmptyTag) return style;
  auto done = for_each_theme_child(reader, "effectStyle", [&](const xml::Event& child) -> ThemeResult<void> {
    const bool is_list = xml::local_name_of(child.name) == "effectLst";
    if (is_list && style.effect_list) return std::unexpected(ThemeError::make(ThemeError::Kind::DuplicateChild, "effectLst"));
    auto text = capture_theme_item(reader, child);
    if (!text) return std::unexpected(text.error());
    if (is_list) {
      style.effect_list = std::move(*text);
    } else {
      style.items.push_back({std::move(*text), style.effect_list ? 1u : 0u});
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return style;
}

ThemeResult<void> read_effect_style_list(ThemeReader& reader, const xml::Event& start, FormatScheme& scheme) {
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  scheme.effect_styles_attributes = std::move(*attributes);
  return for_each_theme_child(reader, "effectStyleLst", [&](const xml::Event& child) -> ThemeResult<void> {
    if (xml::local_name_of(child.name) == "effectStyle") {
      auto style = read_effect_style(reader, child);
      if (!style) return std::unexpected(style.error());
      scheme.effect_styles.push_back(std::move(*style));
      return {};
    }
    auto text = capture_theme_item(reader, child);
    if (!text) return std::unexpected(text.error());
    scheme.effect_styles_items.push_back({std::move(*text), scheme.effect_styles.size()});
    return {};
  });
}

constexpr std::array<std::string_view, 4> kLists{"fillStyleLst", "lnStyleLst", "effectStyleLst", "bgFillStyleLst"};

ThemeResult<void> write_style_list(std::string& out, std::string_view name, const ThemeStyleList& list) {
  if (auto ok = ThemeItemWriter::check(list.items, list.entries.size(), name); !ok) return ok;
  out += "<a:";
  out += name;
  append_theme_attributes(out, list.attributes);
  out += '>';
  ThemeItemWriter items(list.items);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    items.write(out, i);
    out += list.entries[i].view();
  }
  items.write(out, list.entries.size());
  out += "</a:";
  out += name;
  out += '>';
  return {};
}

ThemeResult<void> write_effect_styles(std::string& out, const FormatScheme& scheme) {
  if (auto ok = ThemeItemWriter::check(scheme.effect_styles_items, scheme.effect_styles.size(), "effectStyleLst"); !ok) {
    return ok;
  }
  out += "<a:effectStyleLst";
  append_theme_attributes(out, scheme.effect_styles_attributes);
  out += '>';
  ThemeItemWriter items(scheme.effect_styles_items);
  for (std::size_t i = 0; i < scheme.effect_styles.size(); ++i) {
    items.write(out, i);
    const EffectStyle& style = scheme.effect_styles[i];
    if (auto ok = ThemeItemWriter::check(style.items, 1, "effectStyle"); !ok) return ok;
    out += "<a:effectStyle";
    append_theme_attributes(out, style.attributes);
    out += '>';
    ThemeItemWriter inner(style.items);
    inner.write(out, 0);
    if (style.effect_list) out += style.effect_list->view();
    inner.write(out, 1);
    out += "</a:effectStyle>";
  }
  items.write(out, scheme.effect_styles.size());
  out += "</a:effectStyleLst>";
  return {};
}

}  // namespace

bool is_fill_element_name(std::string_view local) {
  return local == "noFill" || local == "solidFill" || local == "gradFill" || local == "blipFill" || local == "pattFill";
}

ThemeResult<FormatScheme> read_format_scheme(ThemeReader& reader, const xml::Event& start) {
  FormatScheme scheme;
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
    if (position == 3) return read_effect_style_list(reader, child, scheme);
    if (position == 2) {
      auto list = read_style_list(reader, child, [](std::string_view n) { return n == "ln"; });
      if (!list) return std::unexpected(list.error());
      scheme.line_styles = std::move(*list);
      return {};
    }
    auto list = read_style_list(reader, child, is_fill_element_name);
    if (!list) return std::unexpected(list.error());
    (position == 1 ? scheme.fill_styles : scheme.background_fill_styles) = std::move(*list);
    return {};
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
  return scheme;
}

ThemeResult<void> write_format_scheme(const FormatScheme& scheme, std::string& out) {
  if (auto ok = ThemeItemWriter::check(scheme.items, 4, "fmtScheme"); !ok) return ok;
  out += "<a:fmtScheme";
  if (scheme.name) append_theme_attribute(out, "name", *scheme.name);
  append_theme_attributes(out, scheme.attributes);
  out += '>';
  ThemeItemWriter items(scheme.items);
  items.write(out, 0);
  if (auto ok = write_style_list(out, "fillStyleLst", scheme.fill_styles); !ok) return ok;
  items.write(out, 1);
  if (auto ok = write_style_list(out, "lnStyleLst", scheme.line_styles); !ok) return ok;
  items.write(out, 2);
  if (auto ok = write_effect_styles(out, scheme); !ok) return ok;
  items.write(out, 3);
  if (auto ok = write_style_list(out, "bgFillStyleLst", scheme.background_fill_styles); !ok) return ok;
  items.write(out, 4);
  out += "</a:fmtScheme>";
  return {};
}

}  // namespace kavlo::dml::theme
