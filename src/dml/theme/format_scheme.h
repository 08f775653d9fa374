// Theme format schemes: a:fmtScheme with its fill, line, effect and
// background fill style lists, their entries typed with the DrawingML fill,
// line and effect models. Entries are read straight from the theme's stream
// with no namespace bindings inherited from the theme; a failing entry is
// reported as its text read on its own reports it.
//
// Slots: a scheme's items 0 before a:fillStyleLst ... 4 after a:bgFillStyleLst;
// a list's items i before entry i, n after the last of n; an effect style's
// items 0 before a:effectLst, 1 after it.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"
#include "dml/theme/conventions.h"

namespace kavlo::dml::theme {

template <class Entry>
struct ThemeStyleList {
  std::vector<Entry> entries;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  // Positions of the entries a read for drawing could not read, in rising
  // order; each holds a default entry, so that later entries keep their
  // index. Always empty in a strict read.
  std::vector<std::size_t> unreadable;
  bool is_unreadable(std::size_t position) const {
    return std::binary_search(unreadable.begin(), unreadable.end(), position);
  }
  bool operator==(const ThemeStyleList&) const = default;
};

struct EffectStyle {
  std::optional<EffectList> effect_list;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const EffectStyle&) const = default;
};

struct FormatScheme {
  std::optional<std::string> name;
  ThemeStyleList<FillChoice> fill_styles;
  ThemeStyleList<LineProperties> line_styles;
  ThemeStyleList<EffectStyle> effect_styles;
  ThemeStyleList<FillChoice> background_fill_styles;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeRetainedItem> items;
  bool operator==(const FormatScheme&) const = default;
};

bool is_fill_element_name(std::string_view local_name);

// `reader` stands just after `start`, the start tag of a:fmtScheme.
ThemeResult<FormatScheme> read_format_scheme(ThemeReader& reader, const xml::Event& start);
// The same into `out`, a default-constructed scheme in its final place; on
// failure `out` holds whatever was read before it.
ThemeResult<void> read_format_scheme_into(ThemeReader& reader, const xml::Event& start, FormatScheme& out);
// Appends a:fmtScheme. A list is always written with a start and an end tag
// (the reader refuses an empty-element list). An entry its writer refuses is a
// Fill, Line or Effect error, an item the writer cannot place an internal
// error; on failure `out` is left as it was.
ThemeResult<void> write_format_scheme(const FormatScheme& scheme, std::string& out);

}  // namespace kavlo::dml::theme
