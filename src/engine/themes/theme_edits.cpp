/*
 * Carries out theme edits as locate, splice, verify: the element is found by its path, a new
 * string is assembled around the changed bytes, and `finish` parses the result before it is
 * returned. Located offsets belong to the payload they were taken from, so a second step on a
 * changed payload has to search again, as the removal of colour transforms does. A colour edit is
 * the most involved: an sRGB element keeps its place and gets a new value, while another colour
 * kind is replaced whole if nothing unknown would be lost. It also hands `finish` a check of the
 * parsed slot.
 */
#include "engine/themes/theme_edits.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "dml/theme/theme.h"
#include "xml/helpers.h"
#include "dml/names.h"
#include "xml/namespace.h"
#include "xml/retained.h"
#include "xml/writer.h"
#include "base/utf8.h"

namespace kavlo::engine {
namespace {

using Path = std::vector<std::string_view>;

KavloError mutation(std::string_view label, std::string message) {
  return KavloError::InvalidShapeMutation{std::string(label), std::move(message)};
}

// The order is significant: the position of a name here is the index used to pick the slot from
// the parsed colour scheme, so moving one would make the read-back check look at another colour.
constexpr std::array<std::string_view, 12> kSlots{"dk1", "lt1", "dk2", "lt2", "accent1", "accent2",
                                                  "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
// The element names a slot is searched for; a slot that holds none of them cannot be edited.
constexpr std::array<std::string_view, 6> kColorKinds{"srgbClr", "scrgbClr", "hslClr", "sysClr", "schemeClr", "prstClr"};
// Local names of the children that may be cut from an sRGB colour. A child with any other name is
// left in place.
constexpr std::array<std::string_view, 28> kTransforms{
    "tint",   "shade",    "comp",     "inv",  "gray",     "alpha",    "alphaOff", "alphaMod", "hue",    "hueOff",
    "hueMod", "sat",      "satOff",   "satMod", "lum",    "lumOff",   "lumMod",   "red",      "redOff", "redMod",
    "green",  "greenOff", "greenMod", "blue", "blueOff",  "blueMod",  "gamma",    "invGamma"};

template <class List>
bool contains(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Inspects the theme read back from an edited payload; fails with its own error.
using ThemeCheck = std::function<std::expected<void, KavloError>(const dml::theme::Theme&)>;

// The edited payload checked by the theme reader (and by `check`, when
// given); unchanged bytes need no check.
std::expected<std::string, KavloError> finish(std::string_view part_name, std::string_view before, std::string after,
                                              const ThemeCheck& check = {}) {
  // An edit that changes nothing succeeds even if the theme reader would refuse the payload, since
  // no new damage can have been done.
  if (after == before) return after;
  auto theme = dml::theme::read_theme_part(after);
  if (!theme) {
    return std::unexpected(
        KavloError::MalformedPart{std::string(part_name), dml::theme::format_theme_error(theme.error())});
  }
  // Runs on the parsed theme, after the syntax has been accepted, and is skipped for the name and
  // font edits, which pass no check.
  if (check) {
    if (auto ok = check(*theme); !ok) return std::unexpected(ok.error());
  }
  return after;
}

// Two upper-case digits per channel: red 31, green 73, blue 125 give 1F497D. Six digits and the
// terminator fit in the eight bytes.
std::string rgb_text(const dml::Rgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.red, c.green, c.blue);
  return buf;
}

// The offset of ">" or "/>" that closes the start tag beginning at `start`.
std::expected<std::size_t, KavloError> start_tag_close(std::string_view payload, std::size_t start) {
  // Uses the reader instead of a search for the closing bracket, because an attribute value may
  // contain that character. Event offsets count from `start`: for a tag of 9 bytes at offset 55
  // the bracket is at 55 + 9 - 1 = 63.
  xml::Reader reader(payload.substr(start));
  auto event = reader.next();
  if (!event || !event->is_element()) return std::unexpected(mutation("edit theme", "theme root is absent"));
  return start + event->end - (event->kind == xml::EventKind::EmptyTag ? 2 : 1);
}

}  // namespace

std::expected<std::string, KavloError> replace_located_attribute_value(std::string_view payload,
                                                                       const std::vector<LocatedAttribute>& attributes,
                                                                       std::string_view name, std::string_view value) {
  // Names are compared as written, so a prefixed attribute does not match a bare name. A missing
  // attribute is an error here; adding one is left to the caller.
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.name == name; });
  if (it == attributes.end()) return std::unexpected(mutation("edit theme", "selected schema attribute is absent"));
  // Returning the same bytes lets `finish` recognise an edit to the present value.
  if (it->value == value) return std::string(payload);
  std::string out(payload.substr(0, it->value_start));
  // Tab, line feed and carriage return go in as character references: a
  // reader turns literal ones into spaces.
  xml::append_attribute_escaped(out, value);
  out += payload.substr(it->value_end);
  return out;
}

// Decides whether dropping the element loses anything: each attribute must be one that the colour
// kind is known to have. A kind without a list, srgbClr among them, may carry namespace
// declarations only.
bool theme_slot_color_attributes_allowed(const std::vector<LocatedAttribute>& attributes, std::string_view kind) {
  std::vector<std::string_view> allowed;
  if (kind == "sysClr") allowed = {"val", "lastClr"};
  else if (kind == "hslClr") allowed = {"hue", "sat", "lum"};
  else if (kind == "scrgbClr") allowed = {"r", "g", "b"};
  else if (kind == "prstClr" || kind == "schemeClr") allowed = {"val"};
  return std::all_of(attributes.begin(), attributes.end(), [&](const LocatedAttribute& a) {
    return xml::is_namespace_declaration(a.name) || contains(allowed, a.name);
  });
}

// Scans the whole payload with a stack of open elements, notes the byte range of each transform
// directly inside the slot's srgbClr, then copies everything outside those ranges. A transform
// holding more than a val is refused instead of cut, so no unknown content disappears.
std::expected<std::string, KavloError> strip_slot_color_transforms(std::string_view payload, std::string_view slot) {
  constexpr std::string_view kLabel = "edit theme color";
  const Path owner{"theme", "themeElements", "clrScheme", slot, "srgbClr"};
  xml::Reader reader(payload);
  std::vector<std::pair<xml::NamespaceFrame, std::string_view>> open;  // frame, DrawingML local name or empty
  // Ranges to leave out, start inclusive and end exclusive. They are recorded in document order
  // and never overlap, which the copying at the end relies on.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  std::optional<std::size_t> transform_depth;  // depth of an open transform being checked
  // The complete stack has to equal the path, so the same names nested deeper elsewhere do not
  // match. Elements outside DrawingML sit on the stack with an empty name and can never match.
  auto in_owner = [&] {
    if (open.size() != owner.size()) return false;
    for (std::size_t i = 0; i < owner.size(); ++i)
      if (open[i].second.empty() || open[i].second != owner[i]) return false;
    return true;
  };
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(mutation(kLabel, event.error().message()));
    if (event->kind == xml::EventKind::Eof) break;
    // An open transform was not pushed on `open`, so its content is handled here and its end tag
    // must not reach the pop below. As child elements are refused, the first end tag is the
    // transform's own.
    if (transform_depth) {
      switch (event->kind) {
        case xml::EventKind::EndTag:
          // The cut so far covered just the start tag. For a start tag at 100..120 followed by a
          // 9-byte end tag, it grows to 100..129.
          cuts.back().second = event->end;
          transform_depth.reset();
          continue;
        case xml::EventKind::Text:
          if (event->raw.find_first_not_of(" \t\r\n") != std::string_view::npos) {
            return std::unexpected(mutation(kLabel, "color transform contains opaque body payload"));
          }
          continue;
        case xml::EventKind::StartTag:
        case xml::EventKind::EmptyTag:
          return std::unexpected(mutation(kLabel, "color transform contains opaque child payload"));
        default: return std::unexpected(mutation(kLabel, "color transform contains opaque body payload"));
      }
    }
    if (event->kind == xml::EventKind::EndTag) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (!event->is_element()) continue;
    // Starts from a copy of the parent's bindings, so declarations made on this element vanish
    // again when it is popped.
    xml::NamespaceFrame frame = open.empty() ? xml::NamespaceFrame{} : open.back().first;
    bool only_val = true;
    auto cursor = event->attributes(false);
    for (;;) {
      auto attribute = cursor.next();
      if (!attribute) return std::unexpected(mutation(kLabel, attribute.error().message()));
      if (!*attribute) break;
      std::string_view name = (*attribute)->name;
      if (xml::is_namespace_declaration(name)) {
        auto uri = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape, event->offset_of((*attribute)->value));
        if (!uri) return std::unexpected(mutation(kLabel, uri.error().message()));
        xml::apply_namespace_declaration(frame, name, *uri);
      } else if (name != "val") {
        // Remembered for every element, but it matters only once the element turns out to be a
        // transform, which is not known until its namespace is resolved.
        only_val = false;
      }
    }
    std::string_view prefix = xml::prefix_of(event->name);
    // Must come after the attribute loop: an element's own declarations already apply to its own
    // name.
    auto uri = prefix.empty() ? frame.default_namespace() : frame.lookup(prefix);
    const bool dml = uri && *uri == dml::kDrawingMlNamespace;
    const std::string_view local = xml::local_name_of(event->name);
    if (in_owner() && contains(kTransforms, local)) {
      // The right name in the wrong namespace is neither cut nor kept silently; the edit stops.
      if (!dml) return std::unexpected(mutation(kLabel, "foreign color transform lookalike"));
      if (!only_val) return std::unexpected(mutation(kLabel, "color transform contains opaque attributes"));
      cuts.emplace_back(event->start, event->end);
      if (event->kind == xml::EventKind::StartTag) transform_depth = open.size() + 1;
      continue;
    }
    // Self-closed elements get no end tag and therefore must not be pushed, or the stack would
    // drift from the real nesting.
    if (event->kind == xml::EventKind::StartTag) open.emplace_back(std::move(frame), dml ? local : std::string_view{});
  }
  std::string out;
  std::size_t from = 0;
  // With cuts 10..20 and 20..35 this copies 0..10, then nothing, and the tail from 35 is added
  // after the loop. Without cuts the tail is the whole payload.
  for (const auto& [start, end] : cuts) {
    out += payload.substr(from, start - from);
    from = end;
  }
  out += payload.substr(from);
  return out;
}

std::expected<std::string, KavloError> edit_theme_name(std::string_view part_name, std::string_view payload,
                                                       std::string_view name) {
  // Escaping cannot help with characters that XML forbids outright, so they are turned away before
  // anything is spliced.
  if (auto bad = xml::check_xml_chars("theme name", name); !bad)
    return std::unexpected(mutation("edit theme name", bad.error().message()));
  auto root = locate_theme_element(payload, Path{"theme"});
  if (!root) return std::unexpected(root.error());
  if (!*root) return std::unexpected(mutation("edit theme name", "theme root is absent"));
  const auto& attributes = (*root)->attributes;
  if (std::any_of(attributes.begin(), attributes.end(), [](const auto& a) { return a.name == "name"; })) {
    auto out = replace_located_attribute_value(payload, attributes, "name", name);
    if (!out) return out;
    return finish(part_name, payload, std::move(*out));
  }
  // The root has no name yet, so one is added at the very end of its start tag; the leading space
  // separates it from what precedes.
  auto close = start_tag_close(payload, (*root)->start);
  if (!close) return std::unexpected(close.error());
  std::string out(payload.substr(0, *close));
  out += " name=\"";
  xml::append_attribute_escaped(out, name);
  out += '"';
  out += payload.substr(*close);
  return finish(part_name, payload, std::move(out));
}

std::expected<std::string, KavloError> edit_theme_font(std::string_view part_name, std::string_view payload, bool major,
                                                       std::string_view slot, std::string_view typeface) {
  constexpr std::string_view kLabel = "edit theme font";
  if (auto bad = xml::check_xml_chars("theme typeface", typeface); !bad) {
    return std::unexpected(mutation(kLabel, bad.error().message()));
  }
  // Has to precede the loop below, which decodes code point by code point and needs well-formed
  // input.
  if (!base::is_valid_utf8(typeface)) return std::unexpected(mutation(kLabel, "typeface is not UTF-8"));
  std::size_t pos = 0;
  while (pos < typeface.size()) {
    char32_t c = base::decode_utf8_at(typeface, pos);
    // Stricter than XML itself, which permits tab, line feed and carriage return. The second range
    // is DEL and the C1 controls, 0x7F to 0x9F.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::unexpected(mutation(kLabel, "typeface contains a control character"));
  }
  // Translates the caller's script name into the element name; the empty string marks an unknown
  // one.
  std::string_view element = slot == "latin" ? "latin" : slot == "east_asian" ? "ea" : slot == "complex_script" ? "cs" : "";
  if (element.empty()) return std::unexpected(mutation(kLabel, "unknown font script slot"));
  auto found = locate_theme_element(
      payload, Path{"theme", "themeElements", "fontScheme", major ? "majorFont" : "minorFont", element});
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(mutation(kLabel, "qualified typeface owner is absent"));
  auto out = replace_located_attribute_value(payload, (*found)->attributes, "typeface", typeface);
  if (!out) return out;
  return finish(part_name, payload, std::move(*out));
}

std::expected<std::string, KavloError> edit_theme_color(std::string_view part_name, std::string_view payload,
                                                        std::string_view slot, std::uint8_t red, std::uint8_t green,
                                                        std::uint8_t blue) {
  return edit_theme_color(part_name, payload, slot, dml::Rgb{red, green, blue});
}

std::expected<std::string, KavloError> edit_theme_color(std::string_view part_name, std::string_view payload,
                                                        std::string_view slot, const dml::Rgb& rgb) {
  constexpr std::string_view kLabel = "edit theme color";
  if (!contains(kSlots, slot)) return std::unexpected(mutation(kLabel, "unknown theme color slot"));
  std::optional<LocatedElement> color;
  std::string_view kind;
  // Goes on after a match on purpose: a second colour kind in the same slot leaves no way to tell
  // which one counts, and is refused.
  for (std::string_view candidate : kColorKinds) {
    auto found = locate_theme_element(payload, Path{"theme", "themeElements", "clrScheme", slot, candidate});
    if (!found) return std::unexpected(found.error());
    if (!*found) continue;
    if (color) return std::unexpected(mutation(kLabel, "ambiguous theme color choice"));
    color = std::move(**found);
    kind = candidate;
  }
  if (!color) return std::unexpected(mutation(kLabel, "qualified color owner is absent"));
  const std::string text = rgb_text(rgb);
  // The slot as the theme reader types it must hold the new colour, plain.
  const auto index = static_cast<std::size_t>(std::find(kSlots.begin(), kSlots.end(), slot) - kSlots.begin());
  // Captures by reference, which holds because `finish` calls it before this function returns.
  // Comparing the typed value also catches a leftover transform that would tint the new colour.
  const ThemeCheck holds_new_color = [&](const dml::theme::Theme& theme) -> std::expected<void, KavloError> {
    const dml::ColorChoice& now = theme.elements.color_scheme.slots[index].color;
    if (now.value == dml::ColorValue(dml::RgbColor{rgb}) && now.transforms.empty()) return {};
    return std::unexpected(mutation(kLabel, "the edited slot does not read back as the new colour"));
  };
  if (kind == "srgbClr") {
    // The value goes first, since `color` holds offsets into the original payload that stripping
    // would shift. Stripping follows even when the value was already right, because transforms
    // alone make the slot a different colour.
    auto replaced = replace_located_attribute_value(payload, color->attributes, "val", text);
    if (!replaced) return replaced;
    auto stripped = strip_slot_color_transforms(*replaced, slot);
    if (!stripped) return stripped;
    return finish(part_name, payload, std::move(*stripped), holds_new_color);
  }
  // Here the element is thrown away with all it contains, so one with content, such as a schemeClr
  // with a lumMod child, is refused, as is one with an unexpected attribute.
  if (!color->empty || !theme_slot_color_attributes_allowed(color->attributes, kind)) {
    return std::unexpected(mutation(kLabel, "changing the color type would discard opaque source"));
  }
  std::string out(payload.substr(0, color->start));
  // Brings its own declaration of the prefix a, as the theme may bind DrawingML to another prefix.
  out += "<a:srgbClr xmlns:a=\"";
  out += dml::kDrawingMlNamespace;
  out += "\" val=\"" + text + "\"/>";
  out += payload.substr(color->end);
  return finish(part_name, payload, std::move(out), holds_new_color);
}

}  // namespace kavlo::engine
