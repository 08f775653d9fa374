#include "dml/theme/color_scheme.h"

#include <algorithm>

#include "xml/helpers.h"

namespace kavlo::dml::theme {
namespace {

constexpr std::array<std::string_view, kThemeColorSlots> kSlotNames{
    "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
constexpr std::string_view kChoiceWords = "theme colour choice";

ThemeError xml_error(const xml::XmlError& e) { return ThemeError::from_xml(xml::wrap_reader_error(e)); }

bool is_six_hex_digits(std::string_view text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// An empty colour element must not rebind the a prefix to another namespace.
ThemeResult<void> check_namespace_binding(const ThemeTag& tag) {
  auto bound = tag.find("xmlns:a");
  if (!bound) return std::unexpected(bound.error());
  if (*bound && **bound != "http://schemas.openxmlformats.org/drawingml/2006/main") {
    return std::unexpected(ThemeError::make(ThemeError::Kind::Color,
                                            "invalid value: xmlns:a conflicts with the fixed DrawingML writer namespace"));
  }
  return {};
}

ThemeResult<ThemeColorElement> read_color_element(ThemeReader& reader, const xml::Event& tag) {
  const ThemeTag attrs(tag);
  if (auto ok = check_namespace_binding(attrs); !ok) return std::unexpected(ok.error());
  auto val = attrs.find("val");
  if (!val) return std::unexpected(val.error());
  std::string kind = theme_local_name(tag);
  if (!*val) {
    return std::unexpected(ThemeError::make(ThemeError::Kind::Color, "DrawingML " + kind + " requires @val"));
  }
  if (kind == "srgbClr" && !is_six_hex_digits(**val)) {
    return std::unexpected(
        ThemeError::make(ThemeError::Kind::Color, "DrawingML RGB colour must be exactly six hexadecimal digits: " + **val));
  }
  auto text = capture_theme_item(reader, tag);
  if (!text) return std::unexpected(text.error());
  return ThemeColorElement{std::move(kind), std::move(**val), std::move(*text)};
}

ThemeResult<ThemeColorSlot> read_slot(ThemeReader& reader, const xml::Event& start) {
  const std::string_view local = xml::local_name_of(start.name);
  ThemeColorSlot slot;
  bool have_color = false;
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(xml_error(event.error()));
    if (event->kind == xml::EventKind::Eof) return std::unexpected(ThemeError::missing_closing(local));
    if (event->kind == xml::EventKind::EndTag && xml::local_name_of(event->name) == local) break;
    if (!event->is_element()) continue;
    if (is_color_element_name(xml::local_name_of(event->name))) {
      if (have_color) return std::unexpected(ThemeError::make(ThemeError::Kind::DuplicateChild, std::string(kChoiceWords)));
      auto color = read_color_element(reader, *event);
      if (!color) return std::unexpected(color.error());
      slot.color = std::move(*color);
      have_color = true;
      continue;
    }
    auto item = capture_theme_item(reader, *event);
    if (!item) return std::unexpected(item.error());
    slot.items.push_back({std::move(*item), have_color ? 1u : 0u});
  }
  if (!have_color) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(kChoiceWords)));
  auto attributes = collect_theme_attributes(start, {});
  if (!attributes) return std::unexpected(attributes.error());
  slot.attributes = std::move(*attributes);
  return slot;
}

}  // namespace

std::optional<std::size_t> theme_slot_index(std::string_view name) {
  for (std::size_t i = 0; i < kSlotNames.size(); ++i) {
    if (kSlotNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string_view theme_slot_name(std::size_t index) { return kSlotNames[index]; }

bool is_color_element_name(std::string_view local) {
  return local == "srgbClr" || local == "sysClr" || local == "schemeClr" || local == "prstClr";
}

ThemeResult<ColorScheme> read_color_scheme(ThemeReader& reader, const xml::Event& start) {
  ColorScheme scheme;
  std::array<bool, kThemeColorSlots> seen{};
  std::size_t progress = 0;
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(xml_error(event.error()));
    if (event->kind == xml::EventKind::Eof) return std::unexpected(ThemeError::missing_closing("clrScheme"));
    if (event->kind == xml::EventKind::EndTag && xml::local_name_of(event->name) == "clrScheme") break;
    if (!event->is_element()) continue;
    const std::string_view local = xml::local_name_of(event->name);
    if (auto index = theme_slot_index(local)) {
      if (*index < progress) return std::unexpected(theme_order_error("clrScheme", local));
      if (event->kind == xml::EventKind::EmptyTag) {
        return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(local) + " colour"));
      }
      auto slot = read_slot(reader, *event);
      if (!slot) return std::unexpected(slot.error());
      scheme.slots[*index] = std::move(*slot);
      seen[*index] = true;
      progress = *index + 1;
      continue;
    }
    auto item = capture_theme_item(reader, *event);
    if (!item) return std::unexpected(item.error());
    scheme.items.push_back({std::move(*item), progress});
  }
  auto name = require_theme_attribute(start, "name");
  if (!name) return std::unexpected(name.error());
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    if (!seen[i]) return std::unexpected(ThemeError::make(ThemeError::Kind::MissingChild, std::string(kSlotNames[i])));
  }
  auto attributes = collect_theme_attributes(start, {"name"});
  if (!attributes) return std::unexpected(attributes.error());
  scheme.name = std::move(*name);
  scheme.attributes = std::move(*attributes);
  return scheme;
}

ThemeResult<void> write_color_scheme(const ColorScheme& scheme, std::string& out) {
  if (auto ok = ThemeItemWriter::check(scheme.items, kThemeColorSlots, "clrScheme"); !ok) return ok;
  for (const auto& slot : scheme.slots) {
    if (auto ok = ThemeItemWriter::check(slot.items, 1, "colour slot"); !ok) return ok;
  }
  out += "<a:clrScheme";
  append_theme_attribute(out, "name", scheme.name);
  append_theme_attributes(out, scheme.attributes);
  out += '>';
  ThemeItemWriter items(scheme.items);
  items.write(out, 0);
  for (std::size_t i = 0; i < kThemeColorSlots; ++i) {
    const ThemeColorSlot& slot = scheme.slots[i];
    out += "<a:";
    out += kSlotNames[i];
    append_theme_attributes(out, slot.attributes);
    out += '>';
    ThemeItemWriter inner(slot.items);
    inner.write(out, 0);
    out += slot.color.text.view();
    inner.write(out, 1);
    out += "</a:";
    out += kSlotNames[i];
    out += '>';
    items.write(out, i + 1);
  }
  out += "</a:clrScheme>";
  return {};
}

}  // namespace kavlo::dml::theme
