// Theme colour schemes: a:clrScheme with its twelve colour slots in fixed
// order (dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink), each holding one
// colour element (srgbClr, sysClr, schemeClr or prstClr) read into the typed
// DrawingML colour with its transforms; a:scrgbClr and a:hslClr are not
// slot colours and stay retained items.
//
// Slots of a scheme's items: 0 before dk1, k after the slot of index k - 1.
// Slots of a colour slot's items: 0 before the colour element, 1 after it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/color.h"
#include "dml/color_map.h"
#include "dml/theme/conventions.h"

namespace kavlo::dml::theme {

using dml::kThemeColorSlots;

// The slot index of a colour slot element's local name, if it is one.
std::optional<std::size_t> theme_slot_index(std::string_view name);
std::string_view theme_slot_name(std::size_t index);
// srgbClr, sysClr, schemeClr and prstClr; scrgbClr and hslClr are not.
bool is_color_element_name(std::string_view local_name);

struct ThemeColorSlot {
  ColorChoice color;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const ThemeColorSlot&) const = default;
};

struct ColorScheme {
  std::string name;
  std::array<ThemeColorSlot, kThemeColorSlots> slots;
  // The slots a read for drawing could not read: they resolve as if the
  // scheme had no such colour. Always clear in a strict read.
  std::array<bool, kThemeColorSlots> unreadable{};
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const ColorScheme&) const = default;
};

// `reader` stands just after `start`, the start tag of a:clrScheme.
ThemeResult<ColorScheme> read_color_scheme(ThemeReader& reader, const xml::Event& start);
// The same into `out`, a default-constructed scheme in its final place; on
// failure `out` holds whatever was read before it.
ThemeResult<void> read_color_scheme_into(ThemeReader& reader, const xml::Event& start, ColorScheme& out);
// Appends a:clrScheme; items at slots the writer cannot place are an internal
// error, and a colour the colour writer refuses is a Color error. On failure
// `out` is left as it was.
ThemeResult<void> write_color_scheme(const ColorScheme& scheme, std::string& out);

}  // namespace kavlo::dml::theme
