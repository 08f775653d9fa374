// Style-matrix references (a:lnRef, a:fillRef, a:effectRef, a:fontRef): an
// index into the theme's format scheme or font collections, with an optional
// colour that stands in for the referenced style's placeholder colour.
// Unmodelled children keep their place before or after the colour, and
// unmodelled attributes are kept after idx.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dml/color.h"
#include "dml/error.h"
#include "dml/retained.h"

namespace kavlo::dml {

enum class StyleReferenceKind : std::uint8_t { LnRef, FillRef, EffectRef, FontRef };
enum class FontCollectionIndex : std::uint8_t { Major, Minor, None };

std::string_view style_reference_name(StyleReferenceKind kind);  // "lnRef"
std::string_view font_collection_index_name(FontCollectionIndex idx);  // "major"

struct StyleReference {
  StyleReferenceKind kind = StyleReferenceKind::FillRef;
  Fragments opaque;  // slot 0 before the colour, 1 after it
  std::optional<ColorChoice> color;
  // The number for lnRef, fillRef and effectRef; the collection for fontRef.
  std::variant<std::uint32_t, FontCollectionIndex> idx = std::uint32_t{0};
  Attributes attributes;  // every attribute but idx
  bool operator==(const StyleReference&) const = default;
};

using StyleReferenceError = DrawingError;

inline std::string format_style_reference_error(const StyleReferenceError& e) { return format_drawing_error(e); }

template <class T>
using StyleReferenceResult = std::expected<T, StyleReferenceError>;

// The text of one reference element.
StyleReferenceResult<StyleReference> read_style_reference(std::string_view text);
// Appends the reference under "a:" and its kind's name. Fails only with
// Internal for a fragment slot it does not name; `out` is then as it was.
StyleReferenceResult<void> write_style_reference(std::string& out, const StyleReference& ref);

}  // namespace kavlo::dml
