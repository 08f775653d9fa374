/*
 * Pulls shape boxes, picture references and slide controls out of VML drawings and the controls
 * markup of a slide. Each reader makes one forward pass over the elements and tells from an
 * element's level when it has left the one it was gathering for. Reading is best effort: malformed
 * values count as absent, and an error in the text ends the pass with what was found so far. The
 * two VML readers key their results by shape id, and the first usable entry for an id wins.
 */
#include "pml/parts/legacy_drawing.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <tuple>

#include "base/utf8.h"
#include "base/number_text.h"

#include "pml/names.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/namespace.h"

namespace kavlo::pml {

namespace {

// The value of the attribute with this local name in this namespace.
std::optional<std::string> attribute_in(const xml::CursorElement& e, std::string_view uri, std::string_view local) {
  // A tag whose attributes cannot be collected is treated as having none.
  auto all = xml::collect_attributes(e.tag);
  if (!all) return std::nullopt;
  for (auto& [qname, value] : *all) {
    if (xml::local_name_of(qname) != local) continue;
    const bool unprefixed = qname.find(':') == std::string_view::npos;
    // An empty `uri` asks for an unprefixed attribute. Otherwise a prefix is required, because in
    // XML an unprefixed attribute belongs to no namespace.
    if (uri.empty() ? unprefixed : (!unprefixed && xml::resolve_prefix(e.scope, qname) == uri)) return value;
  }
  return std::nullopt;
}

// A CSS length of a VML style in points; none unless it is finite.
std::optional<double> style_length(std::string_view text) {
  text = base::trim_unicode_whitespace(text);
  struct Unit {
    std::string_view suffix;
    double points;
  };
  static constexpr Unit kUnits[] = {{"pt", 1}, {"in", 72}, {"cm", 72 / 2.54}, {"mm", 72 / 25.4}, {"px", 0.75}};
  // A number without a known unit counts as pixels, at 0.75 points each: "96" and "96px" both give
  // 72, as does "1in". Units match in lower case only.
  double factor = 0.75;
  for (const Unit& unit : kUnits)
    if (text.ends_with(unit.suffix)) {
      factor = unit.points;
      text.remove_suffix(unit.suffix.size());
      break;
    }
  const std::optional<double> number = base::parse_xsd_double(base::trim_unicode_whitespace(text));
  // Checks the product, not just the number, so that a value overflowing in the conversion is
  // refused along with infinities and NaN.
  if (!number || !std::isfinite(*number * factor)) return std::nullopt;
  return *number * factor;
}

// The box a VML style gives, when its width and height are above zero.
std::optional<LegacyShapeBox> style_box(std::string_view style) {
  LegacyShapeBox box;
  bool sized_x = false, sized_y = false;
  while (!style.empty()) {
    // The last declaration may lack its semicolon: the search then yields npos, which is cut to
    // the remaining length, and the removal below is clamped likewise.
    const std::size_t end = std::min(style.find(';'), style.size());
    const std::string_view declaration = style.substr(0, end);
    style.remove_prefix(std::min(end + 1, style.size()));
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = base::trim_unicode_whitespace(declaration.substr(0, colon));
    const std::optional<double> value = style_length(declaration.substr(colon + 1));
    if (!value) continue;
    // Each pair of names writes the same field, so the later declaration replaces the earlier one;
    // the two are not added.
    if (name == "left" || name == "margin-left") box.x = *value;
    if (name == "top" || name == "margin-top") box.y = *value;
    if (name == "width") std::tie(box.width, sized_x) = std::pair{*value, true};
    if (name == "height") std::tie(box.height, sized_y) = std::pair{*value, true};
  }
  // Both sizes must have been given and be positive, whereas a position is optional and may be
  // negative.
  if (!sized_x || !sized_y || !(box.width > 0) || !(box.height > 0)) return std::nullopt;
  return box;
}

std::optional<std::int64_t> integer_attribute(const xml::CursorElement& e, std::string_view local) {
  const std::optional<std::string> text = attribute_in(e, "", local);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be one decimal integer: "12.5", " 12" and values beyond 64 bits are
  // refused, while "-12" is accepted.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

std::map<std::string, LegacyShapeBox, std::less<>> read_legacy_drawing_boxes(std::string_view vml) {
  std::map<std::string, LegacyShapeBox, std::less<>> boxes;
  xml::Reader reader(vml);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  for (;;) {
    auto element = cursor.next_element();
    // An error and the end of the text both end the loop, and the boxes already read are kept.
    if (!element || *element == nullptr) break;
    const xml::CursorElement& e = **element;
    if (!e.is(kVmlNamespace, "shape")) continue;
    auto id = attribute_in(e, "", "id");
    auto style = attribute_in(e, "", "style");
    if (!id || !style) continue;
    // A shape without a usable box does not claim its id, so a later shape with the same id can
    // still supply one.
    if (auto box = style_box(*style)) boxes.try_emplace(std::move(*id), *box);
  }
  return boxes;
}

std::vector<SlideControl> read_slide_controls(std::string_view controls,
                                              const std::vector<std::pair<std::string, std::string>>& namespaces) {
  std::vector<SlideControl> out;
  xml::Reader reader(controls);
  // The part writers' fixed prefixes stand under the bindings recorded with
  // the element, which may be none.
  std::vector<std::pair<std::string, std::string>> bindings = {
      {"p", std::string(kPresentationMlNamespace)},
      {"a", std::string(kDrawingMlNamespace)},
      {"r", std::string(kRelationshipsNamespace)},
      {"mc", std::string(kMarkupCompatibilityNamespace)}};
  bindings.insert(bindings.end(), namespaces.begin(), namespaces.end());
  xml::ElementCursor cursor(reader, xml::build_namespace_map(bindings), xml::ScopeRule::Lenient);
  // The control being read, and the level of the element that holds it
  // whole (its mc:AlternateContent, or the p:control itself).
  std::optional<SlideControl> open;
  std::size_t open_level = 0;
  bool in_picture = false;
  std::size_t picture_level = 0;
  // Keeps a control that has a shape id or a picture; a frame alone is not enough.
  const auto close = [&] {
    if (open && (open->shape_id || open->picture)) out.push_back(std::move(*open));
    open.reset();
  };
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) break;
    const xml::CursorElement& e = **element;
    // An element at the same level or higher up means the open control has ended. This must come
    // before the tests below: a p:control directly after its sibling first closes that one, then
    // opens its own.
    if (open && e.level <= open_level) close();
    if (in_picture && e.level <= picture_level) in_picture = false;
    // The alternatives inside describe one control, so the wrapper opens it and a p:control found
    // within adds to it instead of starting another. The first shape id and the first picture
    // found are kept.
    if (e.is(kMarkupCompatibilityNamespace, "AlternateContent") && !open) {
      open.emplace();
      open_level = e.level;
    } else if (e.is(kPresentationMlNamespace, "control")) {
      if (!open) {
        open.emplace();
        open_level = e.level;
      }
      if (!open->shape_id) open->shape_id = attribute_in(e, "", "spid");
    } else if (open && e.is(kPresentationMlNamespace, "pic")) {
      in_picture = true;
      picture_level = e.level;
    } else if (open && in_picture && e.is(kDrawingMlNamespace, "blip")) {
      if (!open->picture) open->picture = attribute_in(e, kRelationshipsNamespace, "embed");
    } else if (open && in_picture && (e.is(kDrawingMlNamespace, "off") || e.is(kDrawingMlNamespace, "ext"))) {
      // The frame holds x, y, cx, cy. An offset of 100, 200 and then an extent of 300, 400 give
      // 100, 200, 300, 400; with the offset alone the last two stay 0.
      std::array<std::int64_t, 4> frame = open->frame.value_or(std::array<std::int64_t, 4>{0, 0, 0, 0});
      const bool offset = e.local == "off";
      const auto first = integer_attribute(e, offset ? "x" : "cx");
      const auto second = integer_attribute(e, offset ? "y" : "cy");
      // Both numbers must read, or the frame is left as it was. This also passes over a:ext
      // elements of an extension list, which carry no cx and cy.
      if (first && second) {
        frame[offset ? 0 : 2] = *first;
        frame[offset ? 1 : 3] = *second;
        open->frame = frame;
      }
    }
  }
  // No element follows the last control to close it, so it is closed here.
  close();
  return out;
}

std::map<std::string, std::string, std::less<>> read_legacy_drawing_pictures(std::string_view vml) {
  std::map<std::string, std::string, std::less<>> pictures;
  xml::Reader reader(vml);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
  std::optional<std::string> shape;  // the id of the open v:shape
  std::size_t shape_level = 0;
  for (;;) {
    auto element = cursor.next_element();
    if (!element || *element == nullptr) break;
    const xml::CursorElement& e = **element;
    // Leaving the shape forgets its id, so an image outside it is not credited to it.
    if (shape && e.level <= shape_level) shape.reset();
    if (e.is(kVmlNamespace, "shape")) {
      // A shape without an id leaves this unset, and its images are then skipped.
      shape = attribute_in(e, "", "id");
      shape_level = e.level;
    } else if (shape && e.is(kVmlNamespace, "imagedata")) {
      // The first image of a shape that carries a relationship id is the one kept.
      if (auto relid = attribute_in(e, kVmlOfficeNamespace, "relid")) pictures.try_emplace(*shape, std::move(*relid));
    }
  }
  return pictures;
}

}  // namespace kavlo::pml
