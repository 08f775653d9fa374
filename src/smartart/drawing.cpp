#include "smartart/drawing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "base/limits.h"
#include "base/number_text.h"
#include "smartart/names.h"
#include "smartart/part_walk.h"
#include "xml/writer.h"

namespace kavlo::smartart {

namespace {

using xml::CursorElement;
using xml::Event;
using xml::EventKind;

// Non-visual records that PresentationML gives a p:nvPr as their last child.
bool takes_app_properties(std::string_view local) {
  return local == "nvSpPr" || local == "nvGrpSpPr" || local == "nvCxnSpPr" || local == "nvPicPr" ||
         local == "nvGraphicFramePr";
}

SmartArtResult<std::string> renamed_tag(const CursorElement& element, const std::function<std::uint32_t()>& next_id) {
  std::string out = "<p:";
  out += element.local;
  if (element.local == "cNvPr") {
    auto attributes = xml::collect_attributes(element.tag);
    if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
    out += " id=\"" + std::to_string(next_id()) + "\"";
    for (const auto& [name, value] : *attributes) {
      if (name == "id") continue;
      out += ' ';
      out += name;
      out += "=\"";
      xml::append_attribute_escaped(out, value);
      out += '"';
    }
  } else {
    out += element.tag.attribute_area();
  }
  return out;
}

// An a:scrgbClr (linear RGB in thousandths of a percent) as the a:srgbClr
// of the same colour, under the same prefix: the style references of a
// cached drawing carry their colours so, and the shape styles read sRGB.
SmartArtResult<std::string> srgb_tag(const CursorElement& element) {
  auto attributes = xml::collect_attributes(element.tag);
  if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
  double channels[3] = {0, 0, 0};
  static constexpr std::string_view kNames[3] = {"r", "g", "b"};
  for (const auto& [name, value] : *attributes)
    for (int i = 0; i < 3; ++i)
      if (name == kNames[i]) {
        // Percentages may carry a trailing "%" (strict documents).
        channels[i] = std::clamp(base::parse_percentage(value).value_or(0), 0.0, 1.0);
      }
  std::string hex;
  for (double linear : channels) {
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    const int byte = static_cast<int>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  const std::string_view prefix = xml::prefix_of(element.tag.name);
  std::string out = "<" + std::string(prefix) + (prefix.empty() ? "" : ":") + "srgbClr val=\"" + hex + "\"";
  for (const auto& [name, value] : *attributes) {
    if (name == "r" || name == "g" || name == "b") continue;
    out += ' ' + name + "=\"";
    xml::append_attribute_escaped(out, value);
    out += '"';
  }
  return out;
}

// A dsp:txXfrm (the rectangle the shape's text is laid out in): its own
// rotation (relative to the shape's) and its rectangle in drawing space.
struct TextTransform {
  std::int64_t rot = 0;
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
};

std::optional<std::int64_t> integer_value(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  std::string_view digits = *value;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t parsed = 0;
  auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (ec != std::errc() || at != digits.data() + digits.size()) return std::nullopt;
  return parsed;
}

// None when the text lacks a readable offset or extent.
std::optional<TextTransform> read_text_transform(std::string_view text) {
  xml::Reader reader(text);
  std::optional<std::int64_t> rot, x, y, cx, cy;
  bool first = true;
  while (true) {
    auto event = reader.next();
    if (!event || event->kind == EventKind::Eof) break;
    if (!event->is_element()) continue;
    const std::string_view local = xml::local_name_of(event->name);
    if (first) {
      rot = integer_value(xml::get_attribute_value(*event, "rot"));
      first = false;
    } else if (local == "off") {
      x = integer_value(xml::get_attribute_value(*event, "x"));
      y = integer_value(xml::get_attribute_value(*event, "y"));
    } else if (local == "ext") {
      cx = integer_value(xml::get_attribute_value(*event, "cx"));
      cy = integer_value(xml::get_attribute_value(*event, "cy"));
    }
  }
  if (!x || !y || !cx || !cy) return std::nullopt;
  return TextTransform{rot.value_or(0), *x, *y, *cx, *cy};
}

// The text rectangle as an a:xfrm: the text turns with its shape and then by
// its own rotation, which is relative to the shape's.
std::string text_transform_xml(const TextTransform& text, std::int64_t shape_rot) {
  constexpr std::int64_t kFullTurn = 21600000;
  const std::int64_t rot = ((shape_rot % kFullTurn + text.rot % kFullTurn) % kFullTurn + kFullTurn) % kFullTurn;
  return "<a:xfrm" + (rot != 0 ? " rot=\"" + std::to_string(rot) + "\"" : std::string()) + "><a:off x=\"" +
         std::to_string(text.x) + "\" y=\"" + std::to_string(text.y) + "\"/><a:ext cx=\"" + std::to_string(text.cx) +
         "\" cy=\"" + std::to_string(text.cy) + "\"/></a:xfrm>";
}

// A DrawingML start tag written again with its attributes, `replace` giving
// a new value for an attribute (none keeps it) and `extra` appended.
SmartArtResult<std::string> rewritten_tag(
    const CursorElement& element,
    const std::function<std::optional<std::string>(std::string_view name, std::string_view value)>& replace,
    std::string_view extra) {
  auto attributes = xml::collect_attributes(element.tag);
  if (!attributes) return std::unexpected(xml_error(std::move(attributes.error())));
  std::string out = "<" + std::string(element.tag.name);
  for (const auto& [name, value] : *attributes) {
    std::optional<std::string> replaced = replace(name, value);
    out += ' ' + name + "=\"";
    xml::append_attribute_escaped(out, replaced ? *replaced : value);
    out += '"';
  }
  out += extra;
  return out;
}

// Ends the shape whose output runs to the end of `xml` without its text, and
// adds the text as a shape of its own, without fill or line, on the text
// rectangle the drawing gives it: the text stands where its author saw it,
// whatever text rectangle the shape's geometry has.
void split_text_shape(std::string& xml, std::size_t style_start, std::size_t style_end, std::size_t body_start,
                      std::size_t body_end, const std::string& text_transform,
                      const std::function<std::uint32_t()>& next_id) {
  const std::string body = xml.substr(body_start, body_end - body_start);
  const std::string style = style_start == std::string::npos ? std::string()
                                                             : xml.substr(style_start, style_end - style_start);
  xml.erase(body_start, body_end - body_start);
  xml += "</p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(next_id()) +
         "\" name=\"\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr xmlns:a=\"" +
         std::string(kDrawingMlNamespace) + "\">" + text_transform +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>" + style +
         body + "</p:sp>";
}

}  // namespace

SmartArtResult<ConvertedDrawing> convert_cached_drawing(std::string_view bytes,
                                                        const std::function<std::uint32_t()>& next_id,
                                                        std::string_view relationship_prefix) {
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader);
  KAVLO_TRY_ASSIGN(const CursorElement* root, open_part_root(cursor, kDiagramDrawingNamespace, "drawing"));
  const CursorElement top = *root;
  ConvertedDrawing out;
  bool found = false;
  std::size_t elements = 0;
  KAVLO_TRY(for_each_child(cursor, top, [&](const CursorElement& tree) -> SmartArtResult<void> {
    if (found || !tree.is(kDiagramDrawingNamespace, "spTree")) return {};
    found = true;
    // The declarations the converted children rely on.
    const xml::NamespaceFrame& scope = tree.scope;
    for (const auto& [prefix, uri] : scope.prefix_bindings()) {
      if (prefix == "p") {
        if (uri != kPresentationMlNamespace)
          return std::unexpected(xml_error(xml::PartXmlError::invalid_value(
              "the cached drawing binds the prefix p to another namespace")));
        continue;
      }
      out.declarations += " xmlns:" + prefix + "=\"";
      xml::append_attribute_escaped(out.declarations, uri);
      out.declarations += '"';
    }
    out.declarations = " xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\"" + out.declarations;
    if (auto fallback = scope.default_namespace()) {
      out.declarations += " xmlns=\"";
      xml::append_attribute_escaped(out.declarations, *fallback);
      out.declarations += '"';
    }
    if (tree.is_empty()) return {};
    // Walk every event inside the tree; `renamed` says, per open element,
    // whether its tags were written under a new name.
    struct Open {
      std::string end_tag;  // empty: the end tag as written
      bool app_properties = false;
      std::string local;       // of a renamed element
      std::size_t start = 0;   // where its start tag stands in the output
      // A shape's p:style and p:txBody as written out, and its dsp:txXfrm
      // as an a:xfrm.
      std::size_t style_start = std::string::npos, style_end = std::string::npos;
      std::size_t body_start = std::string::npos, body_end = std::string::npos;
      std::optional<TextTransform> text_transform;
      // A shape's own rotation and extent, from its a:xfrm.
      std::int64_t shape_rot = 0;
      std::optional<std::pair<std::int64_t, std::int64_t>> shape_ext;
    };
    std::vector<Open> open;
    // The shape (sp, cxnSp or pic) innermost around the walk, or none.
    auto enclosing_shape = [&open]() -> Open* {
      for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (it->local == "sp" || it->local == "cxnSp" || it->local == "pic") return &*it;
      return nullptr;
    };
    // Whether the innermost open elements are, from the inside out, `names`.
    auto open_chain = [&open](std::initializer_list<std::string_view> names) {
      if (open.size() < names.size()) return false;
      std::size_t at = open.size();
      for (std::string_view name : names)
        if (open[--at].local != name) return false;
      return true;
    };
    const std::size_t tree_depth = cursor.depth();
    while (true) {
      auto event = cursor.next_event();
      if (!event) return std::unexpected(xml_error(std::move(event.error())));
      if (event->kind == EventKind::Eof)
        return std::unexpected(xml_error(xml::PartXmlError::missing_element("end of dsp:spTree")));
      if (event->kind == EventKind::EndTag) {
        if (open.empty()) return {};  // the tree's own end tag
        Open closing = std::move(open.back());
        open.pop_back();
        if (closing.app_properties) out.children_xml += "<p:nvPr/>";
        if (closing.local == "sp" && closing.text_transform && closing.body_start != std::string::npos) {
          split_text_shape(out.children_xml, closing.style_start, closing.style_end, closing.body_start,
                           closing.body_end, text_transform_xml(*closing.text_transform, closing.shape_rot),
                           next_id);
          continue;
        }
        out.children_xml += closing.end_tag.empty() ? event->raw : std::string_view(closing.end_tag);
        if (!open.empty() && open.back().local == "sp") {
          if (closing.local == "style") {
            open.back().style_start = closing.start;
            open.back().style_end = out.children_xml.size();
          } else if (closing.local == "txBody") {
            open.back().body_start = closing.start;
            open.back().body_end = out.children_xml.size();
          }
        }
        continue;
      }
      if (!event->is_element()) {
        out.children_xml += event->raw;
        continue;
      }
      const CursorElement& element = cursor.current();
      if (++elements > base::kMaxSmartArtDrawingShapes)
        return std::unexpected(SmartArtError::Bound{"cached drawing", "element", base::kMaxSmartArtDrawingShapes});
      const bool own_header = cursor.depth() <= tree_depth + 1 && open.empty() &&
                              element.in(kDiagramDrawingNamespace) &&
                              (element.local == "nvGrpSpPr" || element.local == "grpSpPr");
      if (element.is(kDiagramDrawingNamespace, "txXfrm")) {
        auto text = cursor.capture();
        if (!text) return std::unexpected(xml_error(std::move(text.error())));
        if (!open.empty() && open.back().local == "sp") open.back().text_transform = read_text_transform(*text);
        continue;
      }
      if (own_header) {
        auto skipped = cursor.skip();
        if (!skipped) return std::unexpected(xml_error(std::move(skipped.error())));
        continue;
      }
      if (element.is(kDrawingMlNamespace, "scrgbClr")) {
        KAVLO_TRY_ASSIGN(std::string tag, srgb_tag(element));
        const bool empty = event->kind == EventKind::EmptyTag;
        out.children_xml += tag + (empty ? "/>" : ">");
        const std::string_view prefix = xml::prefix_of(element.tag.name);
        if (!empty) {
          Open color;
          color.end_tag = "</" + std::string(prefix) + (prefix.empty() ? "" : ":") + "srgbClr>";
          open.push_back(std::move(color));
        }
        continue;
      }
      if (!element.in(kDiagramDrawingNamespace)) {
        Open* shape = enclosing_shape();
        std::string tag;
        if (element.is(kDrawingMlNamespace, "xfrm") && open_chain({"spPr"}) && shape == &open[open.size() - 2]) {
          shape->shape_rot = integer_value(xml::get_attribute_value(element.tag, "rot")).value_or(0);
        } else if (element.is(kDrawingMlNamespace, "ext") && open_chain({"a:xfrm", "spPr"}) && shape &&
                   shape == &open[open.size() - 3]) {
          auto cx = integer_value(xml::get_attribute_value(element.tag, "cx"));
          auto cy = integer_value(xml::get_attribute_value(element.tag, "cy"));
          if (cx && cy) shape->shape_ext = {*cx, *cy};
        } else if (element.is(kDrawingMlNamespace, "path") && open_chain({"a:pathLst", "a:custGeom"}) && shape &&
                   shape->shape_ext) {
          // A path without its own size is drawn in the shape's extents, in
          // EMU, as the drawing's author wrote its coordinates.
          std::string extra;
          if (!xml::get_attribute_value(element.tag, "w")) extra += " w=\"" + std::to_string(shape->shape_ext->first) + "\"";
          if (!xml::get_attribute_value(element.tag, "h")) extra += " h=\"" + std::to_string(shape->shape_ext->second) + "\"";
          if (!extra.empty()) {
            KAVLO_TRY_ASSIGN(tag, rewritten_tag(element, [](std::string_view, std::string_view) {
                               return std::optional<std::string>();
                             }, extra));
          }
        } else if (element.is(kDrawingMlNamespace, "blip")) {
          // The drawing's pictures are related through the drawing part: each
          // id takes the caller's prefix, which the caller resolves so.
          KAVLO_TRY_ASSIGN(tag, rewritten_tag(element, [&](std::string_view name, std::string_view value) {
                             std::optional<std::string> replaced;
                             if (xml::local_name_of(name) != "embed" || xml::prefix_of(name).empty()) return replaced;
                             auto uri = element.scope.lookup(xml::prefix_of(name));
                             if (!uri || *uri != xml::kRelationshipsNamespace) return replaced;
                             out.relationship_ids.emplace_back(value);
                             replaced = std::string(relationship_prefix) + std::string(value);
                             return replaced;
                           }, ""));
        }
        if (tag.empty()) {
          out.children_xml += event->raw;
        } else {
          out.children_xml += tag + (event->kind == EventKind::EmptyTag ? "/>" : ">");
        }
        if (event->kind == EventKind::StartTag) {
          Open foreign;
          if (element.in(kDrawingMlNamespace)) foreign.local = "a:" + std::string(element.local);
          open.push_back(std::move(foreign));
        }
        continue;
      }
      KAVLO_TRY_ASSIGN(std::string tag, renamed_tag(element, next_id));
      const std::string local(element.local);
      if (event->kind == EventKind::EmptyTag) {
        if (takes_app_properties(local)) {
          out.children_xml += tag + "><p:nvPr/></p:" + local + ">";
        } else {
          out.children_xml += tag + "/>";
        }
        continue;
      }
      Open opened;
      opened.end_tag = "</p:" + local + ">";
      opened.app_properties = takes_app_properties(local);
      opened.local = local;
      opened.start = out.children_xml.size();
      out.children_xml += tag + ">";
      open.push_back(std::move(opened));
    }
  }));
  if (!found) return std::unexpected(xml_error(xml::PartXmlError::missing_element("dsp:spTree")));
  return out;
}

}  // namespace kavlo::smartart
