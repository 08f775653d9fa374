/*
 * Reads a colour element with its children into a ColorChoice and writes one back as XML. Reading
 * starts at a tag the reader has just returned: the prefix binding is checked, the children are
 * walked, each becoming a typed transform or an opaque source fragment, and the tag's own value
 * and attributes are set last. The entries that take only a tag share the same value and transform
 * parsing but move no reader. An opaque fragment records how many transforms came before it, and
 * the writer uses that number to interleave the two lists again.
 */
#include "dml/color.h"
#include "dml/color_read.h"

#include <algorithm>
#include <charconv>

#include "dml/attribute_table.h"
#include "dml/child_walk.h"
#include "xml/names.h"
#include "base/propagate.h"

namespace kavlo::dml {

using xml::Event;
using xml::EventKind;
using xml::PartXmlError;

namespace {

// Position is the enumerator's value: both directions of the lookup cast between index and
// ColorTransformKind, so the order here must match the enumeration.
constexpr std::array<std::string_view, kColorTransformKinds> kTransformNames = {
    "tint",   "shade",    "comp",     "inv",    "gray",    "alpha",    "alphaOff", "alphaMod", "hue",    "hueOff",
    "hueMod", "sat",      "satOff",   "satMod", "lum",     "lumOff",   "lumMod",   "red",      "redOff", "redMod",
    "green",  "greenOff", "greenMod", "blue",   "blueOff", "blueMod",  "gamma",    "invGamma"};

// Gives -1 for a character that is no digit, so a caller must test the sign before combining two
// results.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// High nibble first, so 10 becomes "0A"; a colour read in lower case is therefore written back in
// upper case.
void append_hex(std::string& out, Rgb rgb) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::uint8_t v : {rgb.red, rgb.green, rgb.blue}) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
}

std::string hex_text(Rgb rgb) {
  std::string s;
  append_hex(s, rgb);
  return s;
}

// The case numbers are the positions of the alternatives in ColorValue; reordering that variant
// would write the wrong element.
std::string_view element_name_of(const ColorValue& value) {
  switch (value.index()) {
    case 0: return "a:srgbClr";
    case 1: return "a:schemeClr";
    case 2: return "a:sysClr";
    default: return "a:prstClr";
  }
}

void write_transform(std::string& out, const ColorTransform& t) {
  open_tag(out, "a:");
  out.append(color_transform_name(t.kind));
  // The kinds without a typed value keep a stray val among their attributes, so writing one here
  // as well would put it out twice.
  if (color_transform_has_value(t.kind)) put_attribute(out, "val", static_cast<std::int64_t>(t.val));
  put_attributes(out, t.attributes);
  close_empty(out);
}

ColorResult<void> check_binding(const AttributeTable& tag) {
  if (auto ok = tag.check_drawingml_namespace_binding(); !ok)
    return std::unexpected(DrawingColorError::from_xml(std::move(ok.error())));
  return {};
}

}  // namespace

std::string_view color_transform_name(ColorTransformKind kind) {
  return kTransformNames[static_cast<std::size_t>(kind)];
}

bool color_transform_has_value(ColorTransformKind kind) {
  using K = ColorTransformKind;
  return kind != K::Comp && kind != K::Inv && kind != K::Gray && kind != K::Gamma && kind != K::InvGamma;
}

namespace {

// The transform names by length and first byte: every colour child is looked
// up, so the lookup compares at most the few names that share both.
class TransformIndex {
 public:
  // Files each name's index under its key. "hueOff" and "hueMod" share key 3 * 32 + 8 = 104 and so
  // sit in one bucket; count_ says how many of its entries are filled.
  constexpr TransformIndex() {
    for (std::size_t i = 0; i < kTransformNames.size(); ++i) {
      auto& bucket = buckets_[key(kTransformNames[i])];
      bucket[count_[key(kTransformNames[i])]++] = static_cast<std::uint8_t>(i);
    }
  }
  constexpr std::optional<ColorTransformKind> find(std::string_view local) const {
    // Must come before key(): a shorter name would wrap the unsigned subtraction or have no first
    // byte, and a longer one would index past the last bucket.
    if (local.size() < 3 || local.size() > 8) return std::nullopt;
    const std::size_t k = key(local);
    // The full comparison is needed because the key is coarse: "Tint" and "tint" share their low
    // five bits, and only the second matches.
    for (std::size_t j = 0; j < count_[k]; ++j)
      if (kTransformNames[buckets_[k][j]] == local) return static_cast<ColorTransformKind>(buckets_[k][j]);
    return std::nullopt;
  }

 private:
  // Lengths 3 to 8 and the first byte's low five bits.
  static constexpr std::size_t key(std::string_view name) {
    // "tint" has length 4 and first byte 0x74, whose low bits are 20, so its key is 1 * 32 + 20 =
    // 52.
    return (name.size() - 3) * 32 + (static_cast<unsigned char>(name[0]) & 31);
  }
  // Six lengths by 32 bit patterns; the largest key is 5 * 32 + 31 = 191.
  static constexpr std::size_t kKeys = 6 * 32;
  // Each bucket has room for every kind, so filling cannot overflow. Unused entries are 0, the
  // index of "tint", and must not be read past the count.
  std::array<std::array<std::uint8_t, kColorTransformKinds>, kKeys> buckets_{};
  std::array<std::uint8_t, kKeys> count_{};
};

constexpr TransformIndex kTransformIndex{};

}  // namespace

std::optional<ColorTransformKind> color_transform_kind(std::string_view local) { return kTransformIndex.find(local); }

// Keep in step with the branches of color_value_into, which fails on any other name.
bool is_color_element_name(std::string_view local) {
  return local == "srgbClr" || local == "schemeClr" || local == "prstClr" || local == "sysClr";
}

ColorResult<Rgb> parse_rgb_hex(std::string_view text) {
  // The length is settled first so that the indexing below stays in range. "1F497D" gives 31, 73,
  // 125; a leading "#" makes seven characters and fails.
  if (text.size() != 6) return std::unexpected(DrawingColorError::make(DrawingColorError::Kind::InvalidRgb, std::string(text)));
  std::uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hex_digit(text[2 * i]);
    int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::unexpected(DrawingColorError::make(DrawingColorError::Kind::InvalidRgb, std::string(text)));
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

namespace {

// Matches on the local name alone and leaves the namespace check to the caller. An unknown name is
// an empty result, not an error; a known one with a missing or unparsable val is an error.
ColorResult<std::optional<ColorTransform>> transform_of(const AttributeTable& table) {
  std::string_view local = xml::local_name_of(table.tag().name);
  auto kind = color_transform_kind(local);
  if (!kind) return std::optional<ColorTransform>{};
  ColorTransform t;
  t.kind = *kind;
  if (color_transform_has_value(*kind)) {
    std::string scratch;
    auto val = table.typed_view("val", scratch);
    if (!val) return std::unexpected(DrawingColorError::from_xml(std::move(val.error())));
    if (!*val) return std::unexpected(DrawingColorError::missing_attribute(local, "val"));
    auto parsed = parse_i32((*val)->value);
    if (!parsed)
      return std::unexpected(
          DrawingColorError::invalid_attribute(local, "val", std::string((*val)->raw)));
    t.val = *parsed;
  }
  // val is left out only where it was typed above; on a kind such as inv it stays with the
  // attributes and is not lost.
  auto attrs = color_transform_has_value(*kind) ? table.retained({"val"}) : table.retained({});
  if (!attrs) return std::unexpected(DrawingColorError::from_xml(std::move(attrs.error())));
  t.attributes = std::move(*attrs);
  return std::optional<ColorTransform>{std::move(t)};
}

// The value and the attributes of the colour tag, set into `color`.
ColorResult<void> color_value_into(const AttributeTable& table, ColorChoice& color) {
  // Sets only value and attributes, never the two child lists. A failure can leave the value
  // already replaced.
  const Event& tag = table.tag();
  std::string_view local = xml::local_name_of(tag.name);
  std::string scratch;
  auto val = table.typed_view("val", scratch);
  if (!val) return std::unexpected(DrawingColorError::from_xml(std::move(val.error())));
  // Tested before the element name, so an unknown element without val reports the missing
  // attribute, not the unexpected element.
  if (!*val) return std::unexpected(DrawingColorError::missing_attribute(local, "val"));
  bool system = false;
  if (local == "srgbClr") {
    auto rgb = parse_rgb_hex((*val)->value);
    // The error is rebuilt to quote the attribute's raw text instead of the value that was parsed.
    if (!rgb) return std::unexpected(DrawingColorError::make(DrawingColorError::Kind::InvalidRgb, std::string((*val)->raw)));
    color.value = RgbColor{*rgb};
  } else if (local == "schemeClr") {
    color.value = SchemeColor{std::string((*val)->value)};
  } else if (local == "prstClr") {
    color.value = PresetColor{std::string((*val)->value)};
  } else if (local == "sysClr") {
    system = true;
    SystemColor sys{std::string((*val)->value), std::nullopt};
    std::string last_scratch;
    auto last = table.typed_view("lastClr", last_scratch);
    if (!last) return std::unexpected(DrawingColorError::from_xml(std::move(last.error())));
    // lastClr is optional, but one that is present and malformed fails the whole colour.
    if (*last) {
      auto rgb = parse_rgb_hex((*last)->value);
      if (!rgb) return std::unexpected(DrawingColorError::make(DrawingColorError::Kind::InvalidRgb, std::string((*last)->raw)));
      sys.last_color = *rgb;
    }
    color.value = std::move(sys);
  } else {
    return std::unexpected(DrawingColorError::unexpected_element(DrawingColorError::Context::Color, std::string(tag.name)));
  }
  // lastClr is typed on sysClr only; on the other three elements it is kept as an ordinary
  // attribute.
  auto attrs = system ? table.retained({"val", "lastClr"}) : table.retained({"val"});
  if (!attrs) return std::unexpected(DrawingColorError::from_xml(std::move(attrs.error())));
  color.attributes = std::move(*attrs);
  return {};
}

ColorResult<ColorChoice> color_of(const AttributeTable& table, std::vector<ColorTransform> transforms,
                                  Fragments opaque) {
  ColorChoice color;
  KAVLO_TRY(color_value_into(table, color));
  color.transforms = std::move(transforms);
  color.opaque = std::move(opaque);
  return color;
}

// One child of a colour element: a plain transform (an empty element, or one
// holding nothing but white space, comments and the like) is typed; anything
// else is kept as its source text. The source is copied only when kept.
ColorResult<void> read_color_child(xml::Reader& reader, const Event& child, std::vector<ColorTransform>& transforms,
                                   Fragments& opaque) {
  AttributeTable table(child);
  auto transform = transform_of(table);
  // Fails before the content is looked at, so a transform name with a bad val is an error even
  // when the child would have been kept as text.
  KAVLO_TRY(transform);
  auto text = child_text(reader, child);
  if (!text) return std::unexpected(DrawingColorError::from_xml(std::move(text.error())));
  const std::string_view bytes = *text;
  bool plain = *transform && (child.kind == EventKind::EmptyTag || is_simple_element(bytes));
  if (!plain) {
    // The slot is the count of transforms so far: between a lumMod and a lumOff it is 1, which
    // puts the fragment back after the first.
    opaque.push_back({std::string(bytes), transforms.size()});
    return {};
  }
  // Only typed children need this check, since they are written again with the fixed prefix "a";
  // an opaque child keeps its own source text.
  KAVLO_TRY(check_binding(table));
  if (transforms.empty()) transforms.reserve(4);  // colours carry a few: one allocation for all
  transforms.push_back(std::move(**transform));
  return {};
}

}  // namespace

// Does not check the namespace binding; a caller that needs the check makes it itself.
ColorResult<std::optional<ColorTransform>> read_color_transform(const Event& tag) {
  return transform_of(AttributeTable(tag));
}

ColorResult<ColorChoice> read_color_attributes(const Event& tag, std::vector<ColorTransform> transforms,
                                               Fragments opaque) {
  return color_of(AttributeTable(tag), std::move(transforms), std::move(opaque));
}

ColorResult<ColorChoice> read_empty_color_choice(const Event& tag) {
  AttributeTable table(tag);
  KAVLO_TRY(check_binding(table));
  return color_of(table, {}, {});
}

namespace {

// The children of the colour element `start` into `out`, through its end tag.
ColorResult<void> read_color_children(xml::Reader& reader, const Event& start, ColorChoice& out) {
  // Text, comments and the like between children are not kept.
  return read_child_elements<DrawingColorError>(
      reader, [&](const Event& child) { return read_color_child(reader, child, out.transforms, out.opaque); },
      [](PartXmlError e) { return DrawingColorError::from_xml(std::move(e)); },
      [&] {
        return DrawingColorError::from_xml(PartXmlError::missing_element(
            "closing " + std::string(xml::local_name_of(start.name)) + " colour element"));
      });
}

}  // namespace

// The table made from `start` is used again after the children, so `start` must stay valid while
// the reader moves on. Both lists are cleared at once, so after a failure `out` may be partly
// replaced.
ColorResult<void> read_color_choice_into(xml::Reader& reader, const Event& start, ColorChoice& out) {
  AttributeTable table(start);
  KAVLO_TRY(check_binding(table));
  out.transforms.clear();
  out.opaque.clear();
  // An empty element has no end tag for the child walk to stop at.
  if (start.kind == EventKind::EmptyTag) return color_value_into(table, out);
  // Children come first, so a bad child is reported ahead of a bad val on the colour's own tag.
  if (auto ok = read_color_children(reader, start, out); !ok) return ok;
  return color_value_into(table, out);
}

ColorResult<ColorChoice> read_color_choice(xml::Reader& reader, const Event& start) {
  ColorChoice color;
  KAVLO_TRY(read_color_choice_into(reader, start, color));
  return color;
}

// Reading stops at the colour's end tag; whatever follows it in `text` is not examined.
ColorResult<ColorChoice> read_color_text(std::string_view text) {
  xml::Reader reader(text);
  auto first = first_element_of(reader);
  if (!first) return std::unexpected(DrawingColorError::from_xml(std::move(first.error())));
  if (!*first) return std::unexpected(DrawingColorError::from_xml(PartXmlError::missing_element("DrawingML colour")));
  return read_color_choice(reader, **first);
}

ColorResult<void> write_color_choice(std::string& out, const ColorChoice& color) {
  // Remembers the length so that a failure can take back everything appended from here on.
  const std::size_t mark = out.size();
  std::string_view name = element_name_of(color.value);
  open_tag(out, name);
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RgbColor>) {
          put_attribute(out, "val", hex_text(v.rgb));
        } else if constexpr (std::is_same_v<V, SystemColor>) {
          put_attribute(out, "val", v.name);
          if (v.last_color) put_attribute(out, "lastClr", hex_text(*v.last_color));
        } else {
          // Scheme and preset colours share this branch, as both hold just a name.
          put_attribute(out, "val", v.name);
        }
      },
      color.value);
  put_attributes(out, color.attributes);
  if (color.transforms.empty() && color.opaque.empty()) {
    close_empty(out);
    return {};
  }
  close_start(out);
  FragmentCursor cursor(color.opaque);
  // Runs one step past the last transform so that trailing fragments get their turn. With two
  // transforms and slots 0 and 2 the output is fragment, transform, transform, fragment.
  for (std::size_t k = 0; k <= color.transforms.size(); ++k) {
    if (!cursor.emit(out, k)) break;
    if (k < color.transforms.size()) write_transform(out, color.transforms[k]);
  }
  // Fragments left over have a slot that the loop could not serve, so the half-written element is
  // removed.
  if (!cursor.done()) {
    out.resize(mark);
    // substr(2) drops the "a:" prefix for the message.
    return std::unexpected(DrawingColorError::internal(fragment_slot_error(name.substr(2))));
  }
  end_tag(out, name);
  return {};
}

}  // namespace kavlo::dml
