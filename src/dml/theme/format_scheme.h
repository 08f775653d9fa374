// Theme format schemes: a:fmtScheme with its fill, line, effect and
// background fill style lists. The entries are held as the source text of
// each entry element (a fill, an a:ln, an a:effectLst); the typed fill, line
// and effect models belong to the shape properties and take these texts.
//
// Slots: a scheme's items 0 before a:fillStyleLst ... 4 after a:bgFillStyleLst;
// a list's items i before entry i, n after the last of n; an effect style's
// items 0 before a:effectLst, 1 after it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dml/theme/conventions.h"

namespace kavlo::dml::theme {

struct ThemeStyleList {
  std::vector<ThemeText> entries;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const ThemeStyleList&) const = default;
};

struct EffectStyle {
  std::optional<ThemeText> effect_list;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const EffectStyle&) const = default;
};

struct FormatScheme {
  std::optional<std::string> name;
  ThemeStyleList fill_styles;
  ThemeStyleList line_styles;
  std::vector<EffectStyle> effect_styles;
  std::vector<ThemeAttribute> effect_styles_attributes;
  std::vector<ThemeRetainedItem> effect_styles_items;
  ThemeStyleList background_fill_styles;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const FormatScheme&) const = default;
};

bool is_fill_element_name(std::string_view local_name);

// `reader` stands just after `start`, the start tag of a:fmtScheme.
ThemeResult<FormatScheme> read_format_scheme(ThemeReader& reader, const xml::Event& start);
ThemeResult<void> write_format_scheme(const FormatScheme& scheme, std::string& out);

}  // namespace kavlo::dml::theme
