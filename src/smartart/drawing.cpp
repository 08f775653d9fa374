#include "smartart/drawing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/limits.h"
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
        const std::string_view digits = std::string_view(value).substr(0, value.find('%'));
        double parsed = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        if (value.find('%') != std::string::npos) parsed *= 1000;
        channels[i] = std::clamp(parsed / 100000.0, 0.0, 1.0);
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

}  // namespace

SmartArtResult<ConvertedDrawing> convert_cached_drawing(std::string_view bytes,
                                                        const std::function<std::uint32_t()>& next_id) {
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
    };
    std::vector<Open> open;
    const std::size_t tree_depth = cursor.depth();
    while (true) {
      auto event = cursor.next_event();
      if (!event) return std::unexpected(xml_error(std::move(event.error())));
      if (event->kind == EventKind::Eof)
        return std::unexpected(xml_error(xml::PartXmlError::missing_element("end of dsp:spTree")));
      if (event->kind == EventKind::EndTag) {
        if (open.empty()) return {};  // the tree's own end tag
        const Open closing = std::move(open.back());
        open.pop_back();
        if (closing.app_properties) out.children_xml += "<p:nvPr/>";
        out.children_xml += closing.end_tag.empty() ? event->raw : std::string_view(closing.end_tag);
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
      if (own_header || element.is(kDiagramDrawingNamespace, "txXfrm")) {
        auto skipped = cursor.skip();
        if (!skipped) return std::unexpected(xml_error(std::move(skipped.error())));
        continue;
      }
      if (element.is(kDrawingMlNamespace, "scrgbClr")) {
        KAVLO_TRY_ASSIGN(std::string tag, srgb_tag(element));
        const bool empty = event->kind == EventKind::EmptyTag;
        out.children_xml += tag + (empty ? "/>" : ">");
        const std::string_view prefix = xml::prefix_of(element.tag.name);
        if (!empty) open.push_back({"</" + std::string(prefix) + (prefix.empty() ? "" : ":") + "srgbClr>", false});
        continue;
      }
      if (!element.in(kDiagramDrawingNamespace)) {
        out.children_xml += event->raw;
        if (event->kind == EventKind::StartTag) open.push_back({});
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
      out.children_xml += tag + ">";
      open.push_back({"</p:" + local + ">", takes_app_properties(local)});
    }
  }));
  if (!found) return std::unexpected(xml_error(xml::PartXmlError::missing_element("dsp:spTree")));
  return out;
}

}  // namespace kavlo::smartart
