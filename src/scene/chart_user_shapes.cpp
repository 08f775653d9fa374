/*
 * Turns a chart's drawing part into scene items that lie over the chart just added to the scene.
 * append_chart_user_shapes finds the part through the chart's relationship and passes its bytes to
 * read_chart_user_shapes, which walks the anchors with one cursor. An anchor's shape is rewritten
 * as PresentationML text, parsed by the shape-tree reader and framed in EMU of the chart space,
 * then mapped onto the page and built as a slide shape is. Broken XML or too many elements end the
 * whole part, while an unusable anchor costs only itself and leaves a message.
 */
#include "scene/chart_user_shapes.h"

#include <cmath>
#include <optional>
#include <utility>

#include "base/limits.h"
#include "base/number_text.h"
#include "chart/look.h"
#include "chart/names.h"
#include "opc/package.h"
#include "opc/relationships.h"
#include "pml/names.h"
#include "pml/shape_tree/read/shape_tree_reader.h"
#include "scene/chart_drawing.h"
#include "xml/element_cursor.h"
#include "xml/helpers.h"
#include "xml/writer.h"

namespace kavlo::scene {

namespace {

using xml::CursorElement;
using xml::EventKind;

using ReadFailure = std::unexpected<std::string>;

// An anchor's rectangle in EMU of the chart space.
struct AnchorRect {
  std::int64_t x = 0, y = 0, cx = 0, cy = 0;
};

// What one anchor says, as read: its corners as fractions of the chart
// space, its size in EMU, its shape as PresentationML text.
struct AnchorRead {
  // Left empty when a value is missing or unreadable, so anchor_rect can tell a missing corner
  // from one at 0. The to fields are filled for a relative anchor only, the ext fields for an
  // absolute one.
  std::optional<double> from_x, from_y, to_x, to_y;
  std::optional<std::int64_t> ext_cx, ext_cy;
  // The text may use prefixes it does not declare itself, so it can only be parsed together with
  // the declarations from shape_declarations.
  std::string shape;
  // Keeps the first problem found; later ones do not replace it. It is stored instead of returned
  // so that the walk over the anchor goes on, and anchor_rect turns it into the message.
  std::string bad;  // why a value of the anchor cannot be used
};

// Compares the local name alone, so the caller has to check the namespace first, as read_anchor
// does.
bool is_anchor_shape(std::string_view local) {
  return local == "sp" || local == "grpSp" || local == "pic" || local == "cxnSp" || local == "graphicFrame";
}

// Non-visual records that PresentationML closes with a p:nvPr, which the
// chart drawing's records lack.
bool takes_app_properties(std::string_view local) {
  // One record name for each shape kind that is_anchor_shape accepts; a kind added there needs its
  // record here, or the converted shape lacks its p:nvPr.
  return local == "nvSpPr" || local == "nvGrpSpPr" || local == "nvCxnSpPr" || local == "nvPicPr" ||
         local == "nvGraphicFramePr";
}

std::string xml_failure(const xml::PartXmlError& error) { return error.message(); }

// The text of the element the cursor has just entered, references resolved.
std::expected<std::string, std::string> element_text(xml::ElementCursor& cursor, const CursorElement& element) {
  if (element.is_empty()) return std::string();
  // The capture takes the whole element off the cursor, and a second reader goes over that text.
  // Its first token is the element's own start tag, which has to be passed before the content is
  // collected.
  auto whole = cursor.capture();
  if (!whole) return ReadFailure(xml_failure(whole.error()));
  xml::Reader inner(*whole);
  auto start = inner.next();
  if (!start) return ReadFailure(xml_failure(xml::wrap_reader_error(std::move(start.error()))));
  auto text = xml::collect_element_text(inner);
  if (!text) return ReadFailure(xml_failure(text.error()));
  return std::move(*text);
}

// A corner (cdr:from or cdr:to): its cdr:x and cdr:y.
std::expected<void, std::string> read_corner(xml::ElementCursor& cursor, const CursorElement& corner,
                                             std::optional<double>& x, std::optional<double>& y, std::string& bad) {
  // A corner without content is no error here: x and y stay unset and anchor_rect reports them.
  if (corner.is_empty()) return {};
  const std::size_t depth = cursor.depth();
  for (;;) {
    auto next = cursor.next_child(depth);
    if (!next) return ReadFailure(xml_failure(next.error()));
    if (!*next) return {};
    const CursorElement value = **next;
    if (!value.in(chart::kChartDrawingNamespace) || (value.local != "x" && value.local != "y")) continue;
    auto text = element_text(cursor, value);
    if (!text) return ReadFailure(std::move(text.error()));
    const std::optional<double> number = base::parse_xsd_double(*text);
    const std::string name = "cdr:" + std::string(corner.local) + "/cdr:" + std::string(value.local);
    // INF and NaN are valid xsd:double text, so a successful parse is not enough. The problem is
    // noted and the loop goes on, because the XML itself is sound and only this anchor is to be
    // left out.
    if (!number || !std::isfinite(*number)) {
      if (bad.empty()) bad = name + " is not a finite number: " + *text;
      continue;
    }
    (value.local == "x" ? x : y) = *number;
  }
}

// A missing attribute and one that is not a 64-bit integer both give nullopt, and anchor_rect has
// one message for the two. The range is checked there as well.
std::optional<std::int64_t> size_attribute(const CursorElement& element, std::string_view name) {
  const auto raw = xml::get_attribute_value(element.tag, name);
  if (!raw) return std::nullopt;
  auto value = xml::parse_int64(*raw);
  if (!value) return std::nullopt;
  return *value;
}

// The shape element the cursor has just entered written with every element
// of the chart-drawing namespace under its PresentationML name (and the
// p:nvPr its non-visual record takes), everything else as it stands.
std::expected<std::string, std::string> shape_as_presentation(xml::ElementCursor& cursor, const CursorElement& shape,
                                                              std::size_t& elements) {
  // An element whose end tag is still to come. The stack of these tells which end tag to write,
  // since a renamed start tag needs a renamed end tag.
  struct Open {
    std::string end_tag;  // empty: the end tag as written
    bool app_properties = false;
  };
  std::string out;
  std::vector<Open> open;
  auto write_tag = [&](const CursorElement& element) -> std::expected<void, std::string> {
    // The counter belongs to the caller and runs on across the anchors, so the limit holds for the
    // whole part and not for one shape. Exactly the limit is still accepted.
    if (++elements > base::kMaxChartUserShapeElements)
      return ReadFailure("the drawing holds more than " + std::to_string(base::kMaxChartUserShapeElements) +
                         " elements");
    // Elements of other namespaces, such as DrawingML text and fills, are copied as written. Their
    // entry has an empty end_tag, which makes the loop below copy the end tag too.
    if (!element.in(chart::kChartDrawingNamespace)) {
      out += element.tag.raw;
      if (!element.is_empty()) open.push_back({});
      return {};
    }
    const std::string local(element.local);
    out += "<p:" + local;
    // The attributes go over unchanged, including any namespace declarations among them.
    out += element.tag.attribute_area();
    const bool app = takes_app_properties(local);
    // An empty tag gets no entry on the stack because no end tag will follow. A record that needs
    // p:nvPr is opened up to hold it: an empty cdr:nvSpPr becomes a p:nvSpPr with p:nvPr inside,
    // while an empty cdr:spPr becomes an empty p:spPr.
    if (element.is_empty()) {
      out += app ? "><p:nvPr/></p:" + local + ">" : std::string("/>");
      return {};
    }
    out += '>';
    open.push_back({"</p:" + local + ">", app});
    return {};
  };
  if (auto written = write_tag(shape); !written) return ReadFailure(std::move(written.error()));
  // Runs until the shape's own end tag has been taken off the stack, which leaves the cursor just
  // behind the shape. For an empty shape the stack is empty from the start and nothing more is
  // read.
  while (!open.empty()) {
    auto event = cursor.next_event();
    if (!event) return ReadFailure(xml_failure(event.error()));
    switch (event->kind) {
      case EventKind::Eof: return ReadFailure("the drawing ends inside " + std::string(shape.tag.name));
      case EventKind::StartTag:
      case EventKind::EmptyTag:
        if (auto written = write_tag(cursor.current()); !written) return ReadFailure(std::move(written.error()));
        break;
      case EventKind::EndTag: {
        const Open closing = std::move(open.back());
        open.pop_back();
        // p:nvPr is the last child of its record, so it is written when the record closes, after
        // the children already copied.
        if (closing.app_properties) out += "<p:nvPr/>";
        out += closing.end_tag.empty() ? event->raw : std::string_view(closing.end_tag);
        break;
      }
      // Text, comments and the like are copied raw, so references in them stay escaped and the
      // output can be parsed again.
      default: out += event->raw; break;
    }
  }
  return out;
}

// The declarations the converted shape relies on: p bound to
// PresentationML, then the other bindings in force at the shape.
std::expected<std::string, std::string> shape_declarations(const xml::NamespaceFrame& scope) {
  // p is bound here even if the drawing never declares it, because the converted tags and the
  // wrapping group use it.
  std::string out = " xmlns:p=\"" + std::string(pml::kPresentationMlNamespace) + "\"";
  for (const auto& [prefix, uri] : scope.prefix_bindings()) {
    // The same binding is skipped, as a second xmlns:p on one element would be malformed XML. With
    // another namespace under p, elements copied as written would change their meaning, so the
    // shape is refused.
    if (prefix == "p") {
      if (uri != pml::kPresentationMlNamespace) return ReadFailure("the drawing binds the prefix p to another namespace");
      continue;
    }
    out += " xmlns:" + prefix + "=\"";
    // The namespace name is put back into an attribute value, so characters such as an ampersand
    // or a quote have to be escaped again.
    xml::append_attribute_escaped(out, uri);
    out += '"';
  }
  // Copied elements without a prefix take their namespace from this one.
  if (auto fallback = scope.default_namespace()) {
    out += " xmlns=\"";
    xml::append_attribute_escaped(out, *fallback);
    out += '"';
  }
  return out;
}

// The shape, read by the shape-tree reader inside a bare group.
std::expected<pml::ShapeTreeChild, std::string> read_converted_shape(std::string_view declarations,
                                                                     std::string_view shape) {
  // The group is only a carrier: it holds the declarations on its start tag and gives the reader a
  // complete root. Its id and empty name are dropped with it, since only the child is returned.
  std::string text = "<p:grpSp";
  text += declarations;
  text += "><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  text += shape;
  text += "</p:grpSp>";
  auto read = pml::read_shape_fragment_root(text, {});
  if (!read) return ReadFailure(read.error().message());
  if (!*read || !(*read)->get<pml::GroupShape>()) return ReadFailure("the shape did not read as a shape");
  auto& children = (*read)->get<pml::GroupShape>()->children;
  // The move below takes the first child, so there must be exactly one; an empty list would have
  // no front.
  if (children.size() != 1) return ReadFailure("the shape did not read as one shape");
  return std::move(children.front());
}

// The rectangle of a read anchor, or why it has none.
std::expected<AnchorRect, std::string> anchor_rect(const AnchorRead& read, bool relative, std::int64_t chart_cx,
                                                   std::int64_t chart_cy) {
  // Comes first because a value noted as bad was also left unset, and the checks below would
  // report it as missing instead of saying what was wrong with it.
  if (!read.bad.empty()) return ReadFailure(read.bad);
  if (!read.from_x || !read.from_y) return ReadFailure("cdr:from has no cdr:x or cdr:y");
  // Both ends count as inside, so 0 and 1 are accepted. The limit also keeps the rounded products
  // below within the chart's own size.
  auto fraction = [](double v) { return v >= 0 && v <= 1; };
  if (!fraction(*read.from_x) || !fraction(*read.from_y))
    return ReadFailure("cdr:from lies outside the chart space (" + base::shortest_decimal(*read.from_x) + ", " +
                       base::shortest_decimal(*read.from_y) + ")");
  const double width = static_cast<double>(chart_cx), height = static_cast<double>(chart_cy);
  AnchorRect rect;
  rect.x = std::llround(*read.from_x * width);
  rect.y = std::llround(*read.from_y * height);
  if (relative) {
    if (!read.to_x || !read.to_y) return ReadFailure("cdr:to has no cdr:x or cdr:y");
    if (!fraction(*read.to_x) || !fraction(*read.to_y))
      return ReadFailure("cdr:to lies outside the chart space (" + base::shortest_decimal(*read.to_x) + ", " +
                         base::shortest_decimal(*read.to_y) + ")");
    if (*read.to_x < *read.from_x || *read.to_y < *read.from_y)
      return ReadFailure("cdr:to stands before cdr:from");
    // The far corner is rounded by itself and the size taken as the difference, so the edge falls
    // where that corner rounds to. With a width of 9, from 0.5 and to 1 give x 5 and cx 4, ending
    // at 9; rounding the size 4.5 to 5 would end at 10.
    rect.cx = std::llround(*read.to_x * width) - rect.x;
    rect.cy = std::llround(*read.to_y * height) - rect.y;
    return rect;
  }
  // Only the near corner of an absolute anchor is held to the chart space. Its size may reach
  // beyond the chart's edge.
  if (!read.ext_cx || !read.ext_cy) return ReadFailure("cdr:ext has no readable cx or cy");
  // An absolute size is bounded as a shape's extent is.
  if (*read.ext_cx < 0 || *read.ext_cy < 0 || *read.ext_cx > base::kMaxCoordinate ||
      *read.ext_cy > base::kMaxCoordinate)
    return ReadFailure("cdr:ext has a negative or too large size (" + std::to_string(*read.ext_cx) + ", " +
                       std::to_string(*read.ext_cy) + ")");
  rect.cx = *read.ext_cx;
  rect.cy = *read.ext_cy;
  return rect;
}

// Gives the shape its anchor as its frame; a group keeps its child space,
// its own frame standing for it where it states none.
void place_on_anchor(pml::ShapeTreeChild& child, const AnchorRect& rect) {
  // Sets the offset and extent and leaves the transform's other fields as the shape states them.
  auto place = [&rect](dml::Transform2D& t) {
    t.off = dml::TransformPair{rect.x, rect.y, {}};
    t.ext = dml::TransformPair{rect.cx, rect.cy, {}};
  };
  auto place_properties = [&place](dml::ShapeProperties& properties) {
    auto& content = properties.edit();
    if (!content.transform) content.transform.emplace();
    place(*content.transform);
  };
  switch (child.kind()) {
    case pml::ShapeTreeChildKind::Shape: place_properties(child.get<pml::ShapeElement>()->shape_properties); break;
    case pml::ShapeTreeChildKind::Picture: place_properties(child.get<pml::Picture>()->shape_properties); break;
    case pml::ShapeTreeChildKind::Connector: place_properties(child.get<pml::Connector>()->shape_properties); break;
    case pml::ShapeTreeChildKind::GraphicFrame: place(child.get<pml::GraphicFrame>()->transform.edit()); break;
    case pml::ShapeTreeChildKind::Group: {
      auto& properties = child.get<pml::GroupShape>()->properties;
      dml::Transform2D t = properties.transform ? properties.transform->get() : dml::Transform2D{};
      // Has to run before place, which overwrites the offset and extent that may stand in for the
      // child space. A group at (100, 100) sized 200 by 100, anchored to 400 by 200 at (0, 0),
      // keeps (100, 100) and 200 by 100 as its child space, so its children are drawn at twice
      // their size.
      if (!t.ch_off || !t.ch_ext) {
        t.ch_off = t.off ? *t.off : dml::TransformPair{rect.x, rect.y, {}};
        t.ch_ext = t.ext ? *t.ext : dml::TransformPair{rect.cx, rect.cy, {}};
      }
      place(t);
      properties.transform = dml::Preserved<dml::Transform2D>(std::move(t));
      break;
    }
    case pml::ShapeTreeChildKind::AlternateContent: break;
  }
}

// One anchor: its corners, size and shape read, the shape placed on it, or
// a message why it is left out. The error is the part's own (its XML).
std::expected<void, std::string> read_anchor(xml::ElementCursor& cursor, const CursorElement& anchor,
                                             std::size_t number, std::int64_t chart_cx, std::int64_t chart_cy,
                                             std::size_t& elements, ChartUserShapes& out) {
  const bool relative = anchor.local == "relSizeAnchor";
  AnchorRead read;
  std::string declarations;
  bool has_shape = false;
  if (!anchor.is_empty()) {
    const std::size_t depth = cursor.depth();
    for (;;) {
      auto next = cursor.next_child(depth);
      if (!next) return ReadFailure(xml_failure(next.error()));
      if (!*next) break;
      const CursorElement child = **next;
      if (!child.in(chart::kChartDrawingNamespace)) continue;
      // cdr:to counts for a relative anchor only and cdr:ext for an absolute one; where they do
      // not belong they are passed over without a message.
      if (child.local == "from" || (relative && child.local == "to")) {
        const bool from = child.local == "from";
        KAVLO_TRY(read_corner(cursor, child, from ? read.from_x : read.to_x, from ? read.from_y : read.to_y, read.bad));
      } else if (!relative && child.local == "ext") {
        read.ext_cx = size_attribute(child, "cx");
        read.ext_cy = size_attribute(child, "cy");
      } else if (is_anchor_shape(child.local) && !has_shape) {
        // Set before the conversion, so the first shape is the one used and further shapes in the
        // same anchor are passed over.
        has_shape = true;
        auto bound = shape_declarations(child.scope);
        // A refused prefix does not stop the walk. The shape is still converted, which counts its
        // elements and finds broken XML, and anchor_rect then leaves the anchor out before the
        // text is parsed without its declarations.
        if (!bound && read.bad.empty()) read.bad = bound.error();
        if (bound) declarations = std::move(*bound);
        auto shape = shape_as_presentation(cursor, child, elements);
        if (!shape) return ReadFailure(std::move(shape.error()));
        read.shape = std::move(*shape);
      }
    }
  }
  // The number is the anchor's place among the part's anchors, starting at 1, and counts those
  // left out too.
  const std::string label = "chart user shape " + std::to_string(number) + " left out: ";
  if (!has_shape) {
    out.diagnostics.push_back(label + "its anchor holds no shape");
    return {};
  }
  auto rect = anchor_rect(read, relative, chart_cx, chart_cy);
  if (!rect) {
    out.diagnostics.push_back(label + rect.error());
    return {};
  }
  // Parsed only once the rectangle is known, so an unusable anchor does not cost a parse. A
  // failure here concerns this shape and becomes a message, not an error of the part.
  auto shape = read_converted_shape(declarations, read.shape);
  if (!shape) {
    out.diagnostics.push_back(label + shape.error());
    return {};
  }
  place_on_anchor(*shape, *rect);
  out.shapes.push_back(std::move(*shape));
  return {};
}

// The matrix a scene source's group map stands for.
dml::AffineMatrix source_matrix(const GroupTransform& g) {
  // The scales are folded into the axes: axes (1, 0) and (0, 1) with scales 2 and 3 and offset
  // (10, 20) give 2, 0, 0, 3, 10, 20.
  return {g.axis_x[0] * g.x_scale, g.axis_x[1] * g.x_scale, g.axis_y[0] * g.y_scale,
          g.axis_y[1] * g.y_scale, g.offset[0],             g.offset[1]};
}

// The chart frame of a source (a graphic frame, or the choice of alternate
// content), or null.
const pml::GraphicFrame* chart_frame(const pml::ShapeTreeChild& child) {
  const pml::GraphicFrame* frame = child.get<pml::GraphicFrame>();
  if (const auto* alternate = child.get<pml::AlternateContent>(); alternate && alternate->choice_frame)
    frame = &**alternate->choice_frame;
  // Frames that hold something other than a chart are turned away here, so a caller needs only the
  // null check.
  if (!frame || !std::holds_alternative<pml::ChartPayload>(frame->graphic.graphic_data.payload)) return nullptr;
  return frame;
}

// The relationship id of a chart's c:userShapes, or none.
std::optional<std::string> user_shapes_id(const chart::ChartSpace& chart) {
  for (const chart::Fragment& fragment : chart.fragments) {
    // A cheap search that saves parsing most fragments. The word may also occur inside another
    // element, so the root's name is checked after parsing.
    if (fragment.bytes.find("userShapes") == std::string::npos) continue;
    xml::Reader reader(fragment.bytes);
    xml::ElementCursor cursor(reader, {}, xml::ScopeRule::Lenient);
    auto root = cursor.next_element();
    if (!root || !*root || (*root)->local != "userShapes") continue;
    // The chart part binds r to the relationships namespace at its root.
    auto attributes = (*root)->tag.attributes(false);
    for (;;) {
      auto a = attributes.next();
      if (!a || !*a) break;
      const std::string_view name = (*a)->name;
      if (xml::local_name_of(name) != "id" || xml::prefix_of(name).empty()) continue;
      const auto uri = (*root)->scope.lookup(xml::prefix_of(name));
      // A prefix bound in the fragment must mean the relationships namespace, whatever its
      // spelling. An unbound prefix is accepted only if it is r, which is why the cursor above has
      // to be lenient.
      if (uri ? *uri != xml::kRelationshipsNamespace : xml::prefix_of(name) != "r") continue;
      auto value = xml::decode_attribute_value((*a)->value, xml::ValueMode::Unescape, 0);
      if (value) return std::string(*value);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<ChartUserShapes, std::string> read_chart_user_shapes(std::string_view bytes, std::int64_t chart_cx,
                                                                   std::int64_t chart_cy) {
  // Checked before any parsing, so the work done on an oversized part stays small.
  if (bytes.size() > base::kMaxChartPartBytes)
    return ReadFailure("the drawing of " + std::to_string(bytes.size()) + " bytes exceeds the limit of " +
                       std::to_string(base::kMaxChartPartBytes));
  xml::Reader reader(bytes);
  xml::ElementCursor cursor(reader);
  auto root = cursor.next_element();
  if (!root) return ReadFailure(xml_failure(root.error()));
  if (!*root || !(*root)->is(chart::kChartMlNamespace, "userShapes"))
    return ReadFailure("the drawing's root is not c:userShapes");
  ChartUserShapes out;
  if ((*root)->is_empty()) return out;
  const std::size_t depth = cursor.depth();
  // elements counts anchors and the elements of converted shapes against the limit; number counts
  // anchors alone, for the messages.
  std::size_t elements = 0, number = 0;
  for (;;) {
    auto next = cursor.next_child(depth);
    if (!next) return ReadFailure(xml_failure(next.error()));
    if (!*next) {
      // No further child can mean that the root closed or that the text ran out. The second is a
      // cut-off part and fails, even if earlier anchors were read well.
      if (cursor.at_end()) return ReadFailure("the drawing ends inside c:userShapes");
      break;
    }
    const CursorElement anchor = **next;
    if (!anchor.in(chart::kChartDrawingNamespace) ||
        (anchor.local != "relSizeAnchor" && anchor.local != "absSizeAnchor"))
      continue;
    if (++elements > base::kMaxChartUserShapeElements)
      return ReadFailure("the drawing holds more than " + std::to_string(base::kMaxChartUserShapeElements) +
                         " elements");
    KAVLO_TRY(read_anchor(cursor, anchor, ++number, chart_cx, chart_cy, elements, out));
  }
  return out;
}

void append_chart_user_shapes(const SceneContext& context, const ShapeEntry& chart_entry, const FrameInputs& inputs,
                              SlideScene& scene) {
  // The chart's own item must already be the last of the scene, because it is looked up from the
  // back of the list below.
  if (!inputs.charts || !inputs.charts->package || !inputs.charts->memo || scene.items.empty()) return;
  // Only a chart drawn natively: a cached picture shows its shapes already.
  const SceneItem& chart_item = scene.items.back();
  if (!std::holds_alternative<DrawingContent>(chart_item.content) || !chart_item.label.empty()) return;
  const pml::GraphicFrame* frame = chart_frame(*chart_entry.child);
  if (!frame) return;
  const dml::Transform2D& frame_transform = frame->transform.get();
  // The extent becomes the size of the chart space that fractions are multiplied by, so an empty
  // or negative one gives nothing to place shapes on.
  if (!frame_transform.ext || frame_transform.ext->first <= 0 || frame_transform.ext->second <= 0) return;
  const InternalChart* internal = find_internal_chart(*frame, chart_entry.tree, *inputs.charts);
  if (!internal) return;
  const opc::Package& package = *inputs.charts->package;
  const InternalChart& read = inputs.charts->memo->read(package, internal->part_name);
  if (!read.chart) return;
  // A chart without user shapes is the usual case and leaves no message. From here on the chart
  // does name a drawing, so a failure to reach or read it is reported.
  const std::optional<std::string> id = user_shapes_id(*read.chart);
  if (!id) return;

  const std::string& chart_part = internal->part_name;
  const std::string prefix = "chart user shapes of `" + chart_part + "` not drawn: ";
  const opc::RelationshipSet* set = package.relationship_set(chart_part);
  const opc::Relationship* relationship = set ? opc::find_relationship_by_id(set->relationships, *id) : nullptr;
  if (!relationship || opc::is_external_target_mode(*relationship) || relationship->type != pml::rel::kChartUserShapes) {
    scene.diagnostics.push_back(prefix + "no internal drawing relationship `" + *id + "`");
    return;
  }
  // The target is resolved against the chart part's name, as the relationship belongs to that part
  // and not to the slide.
  const std::string drawing_part = opc::resolve_relationship_target(chart_part, relationship->target);
  const base::SharedBytes* bytes = package.part_bytes(drawing_part);
  if (!bytes) {
    scene.diagnostics.push_back(prefix + "missing drawing part `" + drawing_part + "`");
    return;
  }
  auto shapes = read_chart_user_shapes(bytes->view(), frame_transform.ext->first, frame_transform.ext->second);
  if (!shapes) {
    scene.diagnostics.push_back(prefix + drawing_part + ": " + shapes.error());
    return;
  }
  for (std::string& note : shapes->diagnostics) scene.diagnostics.push_back(std::move(note));
  if (shapes->shapes.empty()) return;

  // The chart space onto the frame, inside the groups around the frame.
  dml::Transform2D space;
  // Child and outer extents are equal, so this only shifts. For a frame at (1000, 500) sized 4000
  // by 2000, the chart space's (0, 0) goes to (1000, 500) and its far corner to (5000, 2500).
  space.off = frame_transform.off ? *frame_transform.off : dml::TransformPair{};
  space.ext = *frame_transform.ext;
  space.ch_off = dml::TransformPair{};
  space.ch_ext = *frame_transform.ext;
  auto map = nested_group_transform(source_matrix(chart_entry.transform), space);
  if (!map) return;
  pml::GroupShape tree;
  // The collected entries reach their shapes through pointers, so the shapes are moved into the
  // tree before collecting, and the tree has to live until the loop below is done.
  tree.children = std::move(shapes->shapes);
  std::vector<ShapeSource> sources;
  collect_tree_shapes(tree, true, chart_entry.tree, sources, map->matrix);

  // The drawing's pictures are related through the drawing part.
  PartContentTypes parts;
  auto targets = part_relationship_targets(package, drawing_part);
  // The targets go into the table of the tree the chart came from, because the collected shapes
  // carry that same tree and their pictures are looked up by it.
  switch (chart_entry.tree) {
    case SourceTree::Slide: parts.slide = std::move(targets); break;
    case SourceTree::Layout: parts.layout = std::move(targets); break;
    case SourceTree::Master: parts.master = std::move(targets); break;
    case SourceTree::Background: break;
  }
  // The shapes are the chart's: its own theme and colour map, where it
  // states them, stand in for the page's, as for its other items.
  SceneContext own = context;
  own.picture_failures = nullptr;  // those of the page's own relationships
  // own.theme points into resources, so resources must outlive the loop that builds the items.
  const ChartPartResources resources = read_chart_part_resources(package, chart_part, context.theme);
  if (resources.theme) own.theme = &*resources.theme;
  // If several fragments hold a readable override, the last one counts; without one the page's
  // colour map stays.
  for (const chart::Fragment& fragment : read.chart->fragments)
    if (fragment.bytes.find("clrMapOvr") != std::string::npos)
      if (auto map = chart::read_color_map_override(fragment.bytes)) own.color_map = *map;
  const FrameInputs shape_inputs{&parts, nullptr, nullptr, inputs.fonts, inputs.page_background};
  std::vector<std::string> diagnostics;
  ParagraphDirections directions;
  for (const ShapeSource& source : sources) {
    const ShapeEntry* entry = source.shape();
    if (!entry) continue;
    record_group_transform_diagnostics(entry->flags, scene.diagnostics);
    diagnostics.clear();
    directions.clear();
    FrameOutcome outcome =
        build_frame_items(own, FramePlacement{entry->tree, entry->transform}, *entry->child, shape_inputs, diagnostics,
                          directions);
    for (std::string& note : diagnostics) scene.diagnostics.push_back(std::move(note));
    // One shape that cannot be built does not end the drawing; the following shapes are still
    // tried.
    if (!outcome) {
      scene.diagnostics.push_back(prefix + describe_style_reference_error(outcome.error()));
      continue;
    }
    if (!*outcome) continue;
    // The three lists grow together, one entry each for an item, so that an index means the same
    // item in all of them. A shape that gave no item must add to none.
    scene.items.push_back(std::move(**outcome));
    scene.paragraph_directions.push_back(std::move(directions));
    scene.item_sources.push_back(ItemSource{chart_entry.tree, chart_entry.child});
    directions = {};
  }
}

}  // namespace kavlo::scene
