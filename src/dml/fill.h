// The DrawingML fill: a:noFill, a:solidFill, a:gradFill, a:blipFill (or a
// picture's p:blipFill) and a:pattFill. Typed fields are what editing,
// rendering and comparison need; every other child is a RetainedFragment at
// its slot among the typed children, and every attribute a typed element does
// not type is a RetainedAttribute, written after the typed ones in source
// order. Relationship ids are kept as text; resolving them and the colours
// belongs to the callers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dml/color.h"
#include "dml/error.h"
#include "dml/retained.h"

namespace kavlo::dml {

// The content of a:solidFill, a:gs, a:fgClr and a:bgClr.
struct FillColor {
  std::optional<ColorChoice> color;
  Fragments fragments;  // slot 0 before the colour, 1 after it
  Attributes attributes;
  bool operator==(const FillColor&) const = default;
};

// a:fillToRect, a:tileRect, a:srcRect, a:fillRect.
struct RelativeRect {
  std::optional<std::int32_t> l, t, r, b;
  Fragments fragments;  // slot 0
  Attributes attributes;
  bool operator==(const RelativeRect&) const = default;
};

struct NoFill {
  Fragments fragments;  // slot 0
  Attributes attributes;
  bool operator==(const NoFill&) const = default;
};

struct FillGradientStop {
  std::int32_t pos = 0;  // 0..100000
  FillColor color;       // its attributes are those of a:gs other than pos
  bool operator==(const FillGradientStop&) const = default;
};

struct LinearShade {
  std::int32_t ang = 0;
  bool ang_absent = false;  // read without ang: not written while ang stays 0
  std::optional<bool> scaled;
  Fragments fragments;  // slot 0
  Attributes attributes;
  bool operator==(const LinearShade&) const = default;
};

enum class PathShadeKind : std::uint8_t { Shape, Circle, Rect };

struct PathShade {
  PathShadeKind path = PathShadeKind::Rect;
  bool path_absent = false;  // read without path: not written while the kind stays rect
  std::optional<RelativeRect> fill_to_rect;
  Fragments fragments;  // slot 0 before a:fillToRect, 1 after it
  Attributes attributes;
  bool operator==(const PathShade&) const = default;
};

struct GradientFill {
  std::optional<std::string> flip;  // "none", "x", "y", "xy"
  std::optional<bool> rot_with_shape;
  std::vector<FillGradientStop> stops;
  Fragments stop_list_fragments;  // slot = stops before the fragment
  Attributes stop_list_attributes;  // of a:gsLst
  std::variant<std::monostate, LinearShade, PathShade> shade;
  std::optional<RelativeRect> tile_rect;
  // slot 0 before a:gsLst, 1 after it, 2 after a:lin or a:path, 3 after a:tileRect
  Fragments fragments;
  Attributes attributes;
  bool operator==(const GradientFill&) const = default;
};

struct BlipAlphaModFix {
  std::int32_t amt = 100000;  // 0..100000
  Attributes attributes;      // every attribute but the unprefixed amt
  bool operator==(const BlipAlphaModFix&) const = default;
};

struct BlipReference {
  std::optional<std::string> embed;  // r:embed, by local name
  std::optional<std::string> link;   // r:link, by local name
  std::optional<BlipAlphaModFix> alpha_mod_fix;
  Fragments fragments;  // slot 0 before the typed a:alphaModFix, 1 after it
  Attributes attributes;  // written after the ids; the writer's own xmlns:r replaces one of that name
  bool operator==(const BlipReference&) const = default;
};

struct StretchMode {
  std::optional<RelativeRect> fill_rect;
  Fragments fragments;  // slot 0 before a:fillRect, 1 after it
  Attributes attributes;
  bool operator==(const StretchMode&) const = default;
};

struct TileMode {
  std::optional<std::int64_t> tx, ty;
  std::optional<std::int32_t> sx, sy;
  std::optional<std::string> flip;  // "none", "x", "y", "xy"
  std::optional<std::string> algn;  // "tl", "t", "tr", "l", "ctr", "r", "bl", "b", "br"
  Fragments fragments;              // slot 0
  Attributes attributes;
  bool operator==(const TileMode&) const = default;
};

struct PictureFill {
  std::optional<std::uint32_t> dpi;
  std::optional<bool> rot_with_shape;
  Attributes attributes;  // every attribute but dpi and rotWithShape
  std::optional<BlipReference> blip;
  std::optional<RelativeRect> src_rect;
  std::variant<std::monostate, StretchMode, TileMode> mode;
  // slot 0 before a:blip, 1 after it, 2 after a:srcRect, 3 after a:stretch or a:tile
  Fragments fragments;
  bool operator==(const PictureFill&) const = default;
};

struct PatternFill {
  std::optional<std::string> prst;  // as written, not checked against the preset names
  std::optional<FillColor> fg, bg;
  Fragments fragments;  // slot 0 before a:fgClr, 1 after it, 2 after a:bgClr
  Attributes attributes;
  bool operator==(const PatternFill&) const = default;
};

// none, solid, gradient, picture, pattern
using FillChoice = std::variant<NoFill, FillColor, GradientFill, PictureFill, PatternFill>;
enum class FillKind : std::uint8_t { None, Solid, Gradient, Picture, Pattern };
inline FillKind fill_kind(const FillChoice& f) { return static_cast<FillKind>(f.index()); }

using DrawingFillError = DrawingError;

inline std::string format_fill_error(const DrawingFillError& e) { return format_drawing_error(e); }

template <class T>
using FillResult = std::expected<T, DrawingFillError>;

// The text of exactly one fill element (leading declarations, comments and
// white space skipped; nothing after the element examined).
FillResult<FillChoice> read_fill_choice(std::string_view text);
// A fill element met in another reader's loop: `tag` was just returned by
// `reader` (a start tag, read through its end tag, or an empty element).
FillResult<FillChoice> read_fill_element(xml::Reader& reader, const xml::Event& tag);
// The same into `out`, a fill the caller holds in its final place, which
// becomes the kind read; on failure `out` holds whatever was read before it.
FillResult<void> read_fill_element_into(xml::Reader& reader, const xml::Event& tag, FillChoice& out);
// Whether a local name is one of the five fill elements.
bool is_fill_element_name(std::string_view local);
// The text of a picture's p:blipFill (any prefix).
FillResult<PictureFill> read_picture_blip_fill(std::string_view text);

// Appends the fill. On failure `out` is left as it was.
FillResult<void> write_fill(std::string& out, const FillChoice& fill);
// A picture fill under the given element name ("a:blipFill", "p:blipFill").
FillResult<void> write_blip_fill(std::string& out, const PictureFill& fill, std::string_view element_name);
// The fill written alone.
FillResult<std::string> fill_to_xml(const FillChoice& fill);

}  // namespace kavlo::dml
