// The DrawingML effect list (a:effectLst). Only the first outer shadow is
// typed; every other effect stays verbatim before or after it. The list's
// attributes, and the attributes of the shadow other than its typed ones,
// are kept in source order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "dml/color.h"
#include "dml/error.h"
#include "dml/retained.h"

namespace kavlo::dml {

enum class RectAlignment : std::uint8_t { Tl, T, Tr, L, Ctr, R, Bl, B, Br };

std::optional<RectAlignment> parse_rect_alignment(std::string_view text);
std::string_view rect_alignment_name(RectAlignment a);

struct OuterShadow {
  std::optional<std::int64_t> blur_rad;  // 0 to 27273042316900 EMU
  std::optional<std::int64_t> dist;      // 0 to 27273042316900 EMU
  std::optional<std::int32_t> dir;       // 0 up to, not including, 21600000
  std::optional<std::int32_t> sx, sy;
  std::optional<std::int32_t> kx, ky;    // -5400000 up to, not including, 5400000
  std::optional<RectAlignment> algn;
  std::optional<bool> rot_with_shape;
  std::optional<ColorChoice> color;
  Fragments opaque;       // slot 0 before the colour, 1 after it
  Attributes attributes;  // every attribute the shadow does not type
  bool operator==(const OuterShadow&) const = default;
};

struct EffectList {
  Attributes attributes;  // every attribute of a:effectLst, declarations included
  std::optional<OuterShadow> outer_shadow;
  Fragments opaque;  // slot 0 before the outer shadow, 1 after it
  bool operator==(const EffectList&) const = default;
};

using DrawingEffectError = DrawingError;

inline std::string format_effect_error(const DrawingEffectError& e) { return format_drawing_error(e); }

template <class T>
using EffectResult = std::expected<T, DrawingEffectError>;

EffectResult<EffectList> read_effect_list(std::string_view text);
// The same for an element `reader` has just returned (read through its end tag).
EffectResult<EffectList> read_effect_list_element(xml::Reader& reader, const xml::Event& root);
// The same into `out`, a default list the caller holds in its final place;
// on failure `out` holds whatever was read before it.
EffectResult<void> read_effect_list_element_into(xml::Reader& reader, const xml::Event& root, EffectList& out);
// The range checks of the shadow's attributes.
EffectResult<void> validate_outer_shadow(const OuterShadow& shadow);
// Appends a:effectLst. On failure `out` is left as it was.
EffectResult<void> write_effect_list(std::string& out, const EffectList& list);

// Whether a fragment starts with a colour element (any of the six).
bool raw_fragment_is_color(std::string_view bytes);
// Whether an opaque child of a shadow is a colour (an a:scrgbClr or a:hslClr held opaque).
bool shadow_has_opaque_color(const Fragments& opaque);

}  // namespace kavlo::dml
