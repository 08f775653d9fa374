// Theme font collections: one a:majorFont or a:minorFont with its latin, ea
// and cs typefaces and its per-script fonts, everything untyped kept.
//
// Slots of a collection's items: 0 before a:latin, 1 after it, 2 after a:ea,
// 3 after a:cs, 3 + k after the k-th a:font.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dml/theme/conventions.h"

namespace kavlo::dml::theme {

// a:latin, a:ea or a:cs.
struct ThemeTextFont {
  std::string typeface;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeText> children;
  bool operator==(const ThemeTextFont&) const = default;
};

// One a:font.
struct ScriptFont {
  std::string script;
  std::string typeface;
  std::vector<ThemeAttribute> attributes;
  std::vector<ThemeText> children;
  bool operator==(const ScriptFont&) const = default;
};

struct FontCollection {
  ThemeTextFont latin;
  ThemeTextFont ea;
  ThemeTextFont cs;
  std::vector<ScriptFont> fonts;
  std::vector<ThemeRetainedItem> items;
  std::vector<ThemeAttribute> attributes;
  bool operator==(const FontCollection&) const = default;
};

// `reader` stands just after `start`, the start tag of the collection; reads
// through its end tag.
ThemeResult<FontCollection> read_font_collection(ThemeReader& reader, const xml::Event& start);
// The same into `out`, a default-constructed collection in its final place;
// on failure `out` holds whatever was read before it.
ThemeResult<void> read_font_collection_into(ThemeReader& reader, const xml::Event& start, FontCollection& out);

// Appends the collection as `qualified_name` (a:majorFont or a:minorFont). An
// item whose slot lies beyond the last a:font is an internal error, never
// dropped.
ThemeResult<void> write_font_collection(const FontCollection& collection, std::string_view qualified_name,
                                        std::string& out);

}  // namespace kavlo::dml::theme
