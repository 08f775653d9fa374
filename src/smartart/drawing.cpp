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

// The declarations the converted children of a dsp:spTree rely on: p bound
// to PresentationML first, then the tree's other prefixes and its default.
SmartArtResult<std::string> tree_declarations(const xml::NamespaceFrame& scope) {
  std::string declarations;
  for (const auto& [prefix, uri] : scope.prefix_bindings()) {
    if (prefix == "p") {
      if (uri != kPresentationMlNamespace)
        return std::unexpected(xml_error(xml::PartXmlError::invalid_value(
            "the cached drawing binds the prefix p to another namespace")));
      continue;
    }
    declarations += " xmlns:" + prefix + "=\"";
    xml::append_attribute_escaped(declarations, uri);
    declarations += '"';
  }
  declarations = " xmlns:p=\"" + std::string(kPresentationMlNamespace) + "\"" + declarations;
  if (auto fallback = scope.default_namespace()) {
    declarations += " xmlns=\"";
    xml::append_attribute_escaped(declarations, *fallback);
    declarations += '"';
  }
  return declarations;
}

// The children of a dsp:spTree written as PresentationML shapes, one event
// at a time.
class TreeConverter {
 public:
  TreeConverter(xml::ElementCursor& cursor, ConvertedDrawing& out, const std::function<std::uint32_t()>& next_id,
                std::string_view relationship_prefix, std::size_t& elements)
      : cursor_(cursor), out_(out), next_id_(next_id), relationship_prefix_(relationship_prefix), elements_(elements) {}

  // Walks every event inside the tree up to its own end tag.
  SmartArtResult<void> convert() {
    const std::size_t tree_depth = cursor_.depth();
    while (true) {
      auto event = cursor_.next_event();
      if (!event) return std::unexpected(xml_error(std::move(event.error())));
      if (event->kind == EventKind::Eof)
        return std::unexpected(xml_error(xml::PartXmlError::missing_element("end of dsp:spTree")));
      if (event->kind == EventKind::EndTag) {
        if (open_.empty()) return {};  // the tree's own end tag
        close_element(*event);
        continue;
      }
      if (!event->is_element()) {
        out_.children_xml += event->raw;
        continue;
      }
      KAVLO_TRY(open_element(*event, tree_depth));
    }
  }

 private:
  // Per open element: how its tags were written.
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

  // The shape (sp, cxnSp or pic) innermost around the walk, or none.
  Open* enclosing_shape() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      if (it->local == "sp" || it->local == "cxnSp" || it->local == "pic") return &*it;
    return nullptr;
  }

  // Whether the innermost open elements are, from the inside out, `names`.
  bool open_chain(std::initializer_list<std::string_view> names) const {
    if (open_.size() < names.size()) return false;
    std::size_t at = open_.size();
    for (std::string_view name : names)
      if (open_[--at].local != name) return false;
    return true;
  }

  void close_element(const Event& event) {
    Open closing = std::move(open_.back());
    open_.pop_back();
    if (closing.app_properties) out_.children_xml += "<p:nvPr/>";
    if (closing.local == "sp" && closing.text_transform && closing.body_start != std::string::npos) {
      split_text_shape(out_.children_xml, closing.style_start, closing.style_end, closing.body_start,
                       closing.body_end, text_transform_xml(*closing.text_transform, closing.shape_rot), next_id_);
      return;
    }
    out_.children_xml += closing.end_tag.empty() ? event.raw : std::string_view(closing.end_tag);
    if (!open_.empty() && open_.back().local == "sp") {
      if (closing.local == "style") {
        open_.back().style_start = closing.start;
        open_.back().style_end = out_.children_xml.size();
      } else if (closing.local == "txBody") {
        open_.back().body_start = closing.start;
        open_.back().body_end = out_.children_xml.size();
      }
    }
  }

  SmartArtResult<void> open_element(const Event& event, std::size_t tree_depth) {
    const CursorElement& element = cursor_.current();
    if (++elements_ > base::kMaxSmartArtDrawingShapes)
      return std::unexpected(SmartArtError::Bound{"cached drawing", "element", base::kMaxSmartArtDrawingShapes});
    const bool own_header = cursor_.depth() <= tree_depth + 1 && open_.empty() &&
                            element.in(kDiagramDrawingNamespace) &&
                            (element.local == "nvGrpSpPr" || element.local == "grpSpPr");
    if (element.is(kDiagramDrawingNamespace, "txXfrm")) {
      auto text = cursor_.capture();
      if (!text) return std::unexpected(xml_error(std::move(text.error())));
      if (!open_.empty() && open_.back().local == "sp") open_.back().text_transform = read_text_transform(*text);
      return {};
    }
    if (own_header) {
      auto skipped = cursor_.skip();
      if (!skipped) return std::unexpected(xml_error(std::move(skipped.error())));
      return {};
    }
    if (element.is(kDrawingMlNamespace, "scrgbClr")) return write_srgb_colour(event, element);
    if (!element.in(kDiagramDrawingNamespace)) return write_foreign_element(event, element);
    return write_renamed_element(event, element);
  }

  // An scRGB colour, written as the sRGB colour it is.
  SmartArtResult<void> write_srgb_colour(const Event& event, const CursorElement& element) {
    KAVLO_TRY_ASSIGN(std::string tag, srgb_tag(element));
    const bool empty = event.kind == EventKind::EmptyTag;
    out_.children_xml += tag + (empty ? "/>" : ">");
    const std::string_view prefix = xml::prefix_of(element.tag.name);
    if (!empty) {
      Open color;
      color.end_tag = "</" + std::string(prefix) + (prefix.empty() ? "" : ":") + "srgbClr>";
      open_.push_back(std::move(color));
    }
    return {};
  }

  // The start tag of an element outside the drawing namespace, rewritten
  // where it must be (a path without its own size, a picture's relationship
  // id), else as written; a shape's rotation and extent are noted.
  SmartArtResult<std::string> foreign_tag(const CursorElement& element) {
    Open* shape = enclosing_shape();
    std::string tag;
    if (element.is(kDrawingMlNamespace, "xfrm") && open_chain({"spPr"}) && shape == &open_[open_.size() - 2]) {
      shape->shape_rot = integer_value(xml::get_attribute_value(element.tag, "rot")).value_or(0);
    } else if (element.is(kDrawingMlNamespace, "ext") && open_chain({"a:xfrm", "spPr"}) && shape &&
               shape == &open_[open_.size() - 3]) {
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
                         out_.relationship_ids.emplace_back(value);
                         replaced = std::string(relationship_prefix_) + std::string(value);
                         return replaced;
                       }, ""));
    }
    return tag;
  }

  SmartArtResult<void> write_foreign_element(const Event& event, const CursorElement& element) {
    KAVLO_TRY_ASSIGN(std::string tag, foreign_tag(element));
    if (tag.empty()) {
      out_.children_xml += event.raw;
    } else {
      out_.children_xml += tag + (event.kind == EventKind::EmptyTag ? "/>" : ">");
    }
    if (event.kind == EventKind::StartTag) {
      Open foreign;
      if (element.in(kDrawingMlNamespace)) foreign.local = "a:" + std::string(element.local);
      open_.push_back(std::move(foreign));
    }
    return {};
  }

  // A drawing element, written under its PresentationML name.
  SmartArtResult<void> write_renamed_element(const Event& event, const CursorElement& element) {
    KAVLO_TRY_ASSIGN(std::string tag, renamed_tag(element, next_id_));
    const std::string local(element.local);
    if (event.kind == EventKind::EmptyTag) {
      if (takes_app_properties(local)) {
        out_.children_xml += tag + "><p:nvPr/></p:" + local + ">";
      } else {
        out_.children_xml += tag + "/>";
      }
      return {};
    }
    Open opened;
    opened.end_tag = "</p:" + local + ">";
    opened.app_properties = takes_app_properties(local);
    opened.local = local;
    opened.start = out_.children_xml.size();
    out_.children_xml += tag + ">";
    open_.push_back(std::move(opened));
    return {};
  }

  xml::ElementCursor& cursor_;
  ConvertedDrawing& out_;
  const std::function<std::uint32_t()>& next_id_;
  std::string_view relationship_prefix_;
  std::size_t& elements_;
  std::vector<Open> open_;
};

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
    KAVLO_TRY_ASSIGN(out.declarations, tree_declarations(tree.scope));
    if (tree.is_empty()) return {};
    return TreeConverter(cursor, out, next_id, relationship_prefix, elements).convert();
  }));
  if (!found) return std::unexpected(xml_error(xml::PartXmlError::missing_element("dsp:spTree")));
  return out;
}

}  // namespace kavlo::smartart
