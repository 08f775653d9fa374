// The model of one theme part (a:theme) with its reader and writer.
//
// The reader is strict about structure (required children, schema order) and
// lenient about names (local names only); everything it does not model is
// kept as retained items and attributes and written back in place. Slots:
// theme items 0 before a:themeElements, 1 after; theme elements items 0
// before a:clrScheme, 1 after it, 2 after a:fontScheme, 3 after a:fmtScheme;
// font scheme items 0 before a:majorFont, 1 after it, 2 after a:minorFont.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dml/theme/color_scheme.h"
#include "dml/theme/font_collection.h"
#include "dml/theme/format_scheme.h"

namespace kavlo::dml::theme {

struct FontScheme {
  std::string name;
  FontCollection major;
  FontCollection minor;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const FontScheme&) const = default;
};

struct ThemeElements {
  ColorScheme color_scheme;
  FontScheme font_scheme;
  FormatScheme format_scheme;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const ThemeElements&) const = default;
};

struct Theme {
  std::optional<std::string> name;
  ThemeElements elements;
  std::vector<ThemeAttribute> attributes;  // never xmlns:a
  std::vector<ThemeRetainedItem> items;
  bool operator==(const Theme&) const = default;
};

// The model's unmodelled texts are slices of `payload`, which they keep alive.
ThemeResult<Theme> read_theme_part(const base::SharedBytes& payload);
// The same over a copy of `payload`.
ThemeResult<Theme> read_theme_part(std::string_view payload);
// The same for drawing: an entry that cannot be read (a fill, line or effect
// style, a colour slot, a font) is left out with a note in `left_out`, and
// the rest is read; the structure around the entries, and the XML itself,
// must still be sound.
ThemeResult<Theme> read_theme_part_for_drawing(const base::SharedBytes& payload, std::vector<std::string>& left_out);
// The complete part text: declaration, then a:theme declaring xmlns:a.
ThemeResult<std::string> write_theme_part(const Theme& theme);

}  // namespace kavlo::dml::theme
