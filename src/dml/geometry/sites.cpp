// Reading the connection sites of a definition text: the a:pos elements of
// its a:cxnLst, matched by DrawingML namespace and local name.
#include <algorithm>
#include <vector>

#include "dml/geometry/read_support.h"
#include "dml/names.h"
#include "xml/namespace.h"
#include "xml/retained.h"

namespace kavlo::dml::geometry {

using SiteOperands = std::vector<std::pair<GuideOperand, GuideOperand>>;

namespace {

using Err = DrawingGeometryError;

// The tag's frame: the parent's with the tag's own declarations applied.
GeometryResult<xml::NamespaceFrame> frame_of(const xml::Event& tag, const xml::NamespaceFrame& parent) {
  // Works on a copy, so that declarations of this tag do not reach its siblings through the
  // parent's frame.
  xml::NamespaceFrame frame = parent;
  auto cursor = tag.attributes(false);
  for (;;) {
    auto attribute = cursor.next();
    if (!attribute) return std::unexpected(detail::xml_failure(xml::PartXmlError::from_attr(attribute.error())));
    if (!*attribute) return frame;
    // Ordinary attributes have no effect on the frame.
    if (!xml::is_namespace_declaration((*attribute)->name)) continue;
    auto uri = xml::decode_attribute_value((*attribute)->value, xml::ValueMode::Unescape,
                                           tag.offset_of((*attribute)->value));
    if (!uri) return std::unexpected(detail::xml_failure(uri.error()));
    xml::apply_namespace_declaration(frame, (*attribute)->name, *uri);
  }
}

// An unprefixed tag takes the default namespace. A prefix without a binding makes the tag a
// foreign one and is not an error.
bool is_drawingml(const xml::Event& tag, const xml::NamespaceFrame& frame) {
  std::string_view prefix = xml::prefix_of(tag.name);
  auto uri = prefix.empty() ? frame.default_namespace() : frame.lookup(prefix);
  return uri && *uri == dml::kDrawingMlNamespace;
}

// Scans for a single name, which is why the index is 0. The caller scans the tag once for each
// coordinate.
GeometryResult<GuideOperand> coordinate(const xml::Event& tag, std::string_view name) {
  auto attrs = detail::scan_tag(tag, {name});
  if (!attrs) return std::unexpected(attrs.error());
  auto text = detail::required(tag, *attrs, 0, name);
  if (!text) return std::unexpected(text.error());
  return parse_guide_operand(*text);
}

}  // namespace

GeometryResult<SiteOperands> read_connection_sites(std::string_view text) {
  xml::ReaderOptions options;
  options.allow_unmatched_end = true;
  xml::Reader reader(text, options);
  xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Unchecked);
  // [k]: the frame inside the open element at level k - 1 ([0]: none open).
  std::vector<xml::NamespaceFrame> frames{xml::NamespaceFrame{}};
  bool inside = false;
  SiteOperands sites;
  for (;;) {
    auto event = cursor.next_event();
    if (!event) return std::unexpected(detail::xml_failure(event.error()));
    // A text that ends first is not a failure: it gives the sites found so far, or an empty list
    // if there was no cxnLst.
    if (event->kind == xml::EventKind::Eof) return sites;
    if (event->kind == xml::EventKind::EndTag) {
      // Needs the frame of the closing element, which is still the last one, so this must come
      // before the frames are cut back.
      bool closes_list = inside && xml::local_name_of(event->name) == "cxnLst" && is_drawingml(*event, frames.back());
      if (closes_list) return sites;
      // Drops the frames of closed elements. With one element still open, two frames remain: the
      // base and that element's. The minimum keeps a stray end tag from adding frames.
      frames.resize(std::min(frames.size(), reader.depth() + 1));
      continue;
    }
    if (!event->is_element()) continue;
    auto frame = frame_of(*event, frames.back());
    if (!frame) return std::unexpected(frame.error());
    std::string_view local = xml::local_name_of(event->name);
    // Uses the tag's own frame, since a tag may declare the prefix it uses. It must be evaluated
    // before the frame is moved away below.
    bool dml = is_drawingml(*event, *frame);
    if (event->kind == xml::EventKind::StartTag) {
      frames.push_back(std::move(*frame));
      if (dml && local == "cxnLst") inside = true;
      continue;
    }
    if (inside && dml && local == "pos") {
      auto x = coordinate(*event, "x");
      if (!x) return std::unexpected(x.error());
      auto y = coordinate(*event, "y");
      if (!y) return std::unexpected(y.error());
      sites.emplace_back(std::move(*x), std::move(*y));
    }
  }
}

}  // namespace kavlo::dml::geometry
