// The DrawingML colour: one of four colour elements (a:srgbClr, a:schemeClr,
// a:sysClr, a:prstClr) with its ordered colour transforms, its unmodelled
// children kept at their positions among the transforms, and its unmodelled
// attributes. Reading and writing one keeps every value, every child and
// every attribute; the writer normalises the prefix to "a", typed attributes
// first, hexadecimal to upper case and plain transforms to empty elements.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dml/error.h"
#include "dml/retained.h"
#include "xml/helpers.h"
#include "xml/reader.h"

namespace kavlo::dml {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct RgbColor {
  Rgb rgb;
  bool operator==(const RgbColor&) const = default;
};
struct SchemeColor {
  std::string name;  // "accent1", "tx1", "phClr": stored as read
  bool operator==(const SchemeColor&) const = default;
};
struct SystemColor {
  std::string name;
  std::optional<Rgb> last_color;
  bool operator==(const SystemColor&) const = default;
};
struct PresetColor {
  std::string name;
  bool operator==(const PresetColor&) const = default;
};
using ColorValue = std::variant<RgbColor, SchemeColor, SystemColor, PresetColor>;

// The 28 colour transforms in schema order.
enum class ColorTransformKind : std::uint8_t {
  Tint, Shade, Comp, Inv, Gray, Alpha, AlphaOff, AlphaMod, Hue, HueOff, HueMod, Sat, SatOff, SatMod,
  Lum, LumOff, LumMod, Red, RedOff, RedMod, Green, GreenOff, GreenMod, Blue, BlueOff, BlueMod, Gamma, InvGamma,
};
inline constexpr std::size_t kColorTransformKinds = 28;

// The element local name of a kind ("lumMod").
std::string_view color_transform_name(ColorTransformKind kind);
// Whether the kind carries a val (all but comp, inv, gray, gamma, invGamma).
bool color_transform_has_value(ColorTransformKind kind);
std::optional<ColorTransformKind> color_transform_kind(std::string_view local_name);

struct ColorTransform {
  ColorTransformKind kind = ColorTransformKind::Tint;
  std::int32_t val = 0;       // 0 for the kinds without a value
  Attributes attributes;      // every attribute but the typed val
  bool operator==(const ColorTransform&) const = default;
};

struct ColorChoice {
  ColorValue value;
  std::vector<ColorTransform> transforms;
  // Children that are not plain transforms; slot = transforms before them.
  Fragments opaque;
  // Attributes of the colour element other than val and lastClr.
  Attributes attributes;
  bool operator==(const ColorChoice&) const = default;
};

using DrawingColorError = DrawingError;

inline std::string format_color_error(const DrawingColorError& e) { return format_drawing_error(e); }

template <class T>
using ColorResult = std::expected<T, DrawingColorError>;

// Whether a local name is one of the four modelled colour elements.
bool is_color_element_name(std::string_view local_name);

// `start` was just returned by `reader` (a start tag or an empty element);
// reads the colour through its end tag.
ColorResult<ColorChoice> read_color_choice(xml::Reader& reader, const xml::Event& start);
// An empty colour element met in another reader's loop: namespace check, then
// the value and attributes.
ColorResult<ColorChoice> read_empty_color_choice(const xml::Event& tag);
// The value and attributes of a colour tag, taking over the two lists.
ColorResult<ColorChoice> read_color_attributes(const xml::Event& tag, std::vector<ColorTransform> transforms,
                                               Fragments opaque);
// A transform tag: the transform, nothing when its name is no transform name, or an error.
ColorResult<std::optional<ColorTransform>> read_color_transform(const xml::Event& tag);
// Exactly six hexadecimal digits.
ColorResult<Rgb> parse_rgb_hex(std::string_view text);
// A whole colour element given as text (leading declarations and comments skipped).
ColorResult<ColorChoice> read_color_text(std::string_view text);

// Appends the colour. Fails only with Internal, for an opaque item whose slot
// lies past the last transform or out of order; `out` is then as it was.
ColorResult<void> write_color_choice(std::string& out, const ColorChoice& color);

}  // namespace kavlo::dml
