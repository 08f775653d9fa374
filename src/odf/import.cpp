/*
 * Turns the bytes of an ODP archive into a presentation in two passes. The first walks content.xml
 * and collects each draw:page into an OdpPage, a plain list of typed objects with their bounds,
 * text and references. The second clones the default template, has Builder add a slide per page
 * and place the page's objects on it, and publishes the clone once. Content that cannot be carried
 * over ends as a diagnostic under the object's path, while malformed geometry, repeated cells and
 * exceeded limits stop the import. One TextBudget runs through the whole first pass, and the
 * object indexes set there are the ones the second pass reports.
 */
#include "odf/odp.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <type_traits>

#include "base/number_text.h"
#include "base/limits.h"
#include "base/propagate.h"
#include "base/utf8.h"
#include "engine/document/load.h"
#include "engine/document/publish.h"
#include "engine/shapes/add.h"
#include "engine/shapes/picture.h"
#include "engine/slides/add_slide.h"
#include "engine/slides/notes_slides.h"
#include "engine/tables/table_cells.h"
#include "engine/tables/tables.h"
#include "engine/text/text_set.h"
#include "export/names.h"
#include "odf/archive.h"
#include "odf/names.h"
#include "odf/xml_tree.h"
#include "media/image_format.h"
#include "dml/geometry/presets.h"

namespace kavlo::odf {

namespace {

const std::string& kImportContent = *new std::string(kContentEntry);  // never destroyed

// Ties the error to content.xml, so the reading functions below need not pass an entry name along.
// An error made here stops the whole import; content that is merely unsupported becomes a
// DroppedObject instead.
std::unexpected<OdpError> content_fail(std::string message) { return odp_fail(kImportContent, std::move(message)); }

// Where an object stands, in EMU, and the rotation its transform gives it
// (60000ths of a degree, clockwise, about its centre).
struct Bounds {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  // Stays 0 unless the position came from a draw:transform. The x and y above belong to the frame
  // before turning, so a shape can be placed first and turned afterwards without moving its
  // centre.
  std::int32_t rotation = 0;
};

struct TextBoxObject {
  Bounds bounds;
  std::string text;
};
// Covers every custom shape that is kept, not just rectangles: the preset may be any DrawingML
// name that preset_of accepted.
struct RectangleObject {
  Bounds bounds;
  std::string text;
  std::string preset = "rect";
};
// Rows may differ in length. The builder sizes the table by the longest one.
struct TableObject {
  Bounds bounds;
  std::vector<std::vector<std::string>> rows;
};
struct ImageObject {
  Bounds bounds;
  std::string href;
};
// A dropped object still takes its place in the page's list. It therefore counts towards the
// object limit and keeps the indexes of the objects after it in step with the document.
struct DroppedObject {
  std::string message;
};
using OdpObject = std::variant<TextBoxObject, RectangleObject, TableObject, ImageObject, DroppedObject>;

struct OdpPage {
  std::optional<std::string> name;
  std::vector<OdpObject> objects;
  // Diagnostics found while reading the page, by object index.
  std::vector<std::pair<std::size_t, std::string>> notes_on_objects;
  // Absent when the page has no presentation:notes. Present but empty is possible too, and neither
  // case makes a notes slide.
  std::optional<std::string> notes;
  // Compared by address in collect_odp_objects to tell the page itself from a group on it. It
  // points into the parsed tree, so it is valid only while that tree lives.
  const OdpElement* element = nullptr;  // the draw:page, while the pages are collected
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The angle of a rotate() argument in radians; ODF writes radians, or an
// angle with a unit.
std::optional<double> read_angle(std::string_view text) {
  std::size_t unit = 0;
  while (unit < text.size() && !is_ascii_letter(text[unit])) ++unit;
  auto value = base::parse_plain_decimal(text.substr(0, unit));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // A bare number counts as radians. "90deg" gives 90 * pi / 180 and "100grad" gives 100 * pi /
  // 200, both a quarter turn; any other suffix makes the whole transform unreadable.
  const std::string_view suffix = text.substr(unit);
  if (suffix.empty() || suffix == "rad") return *value;
  if (suffix == "deg") return *value * std::numbers::pi / 180.0;
  if (suffix == "grad") return *value * std::numbers::pi / 200.0;
  return std::nullopt;
}

// rotate(a) and translate(x y) of a draw:transform, applied in the order
// written: p' = R p + t.
struct Transform {
  double angle = 0;  // counterclockwise on the page, radians
  std::int64_t tx = 0, ty = 0;
};

}  // namespace

// Splits the value at its first ASCII letter: "2.5cm" becomes "2.5" and "cm", and 2.5 * 360000
// gives 900000 EMU. Each way to fail has its own message. The sign is not checked here, because a
// position may lie off the page; extents add that rule in parse_odp_extent.
OdpResult<std::int64_t> parse_odp_length(std::string_view value) {
  value = base::trim_unicode_whitespace(value);
  std::size_t split = 0;
  while (split < value.size() && !is_ascii_letter(value[split])) ++split;
  const std::string_view number = value.substr(0, split);
  const std::string_view unit = value.substr(split);
  auto parsed = base::parse_plain_decimal(number);
  if (!parsed) return content_fail("invalid ODP length");
  if (!std::isfinite(*parsed)) return content_fail("non-finite ODP length");
  auto per = base::emu_per_length_unit(unit);
  if (!per) return content_fail("unsupported ODP length unit");
  // Rounded to the nearest EMU, so that a length written from EMU comes back
  // as it was (truncation would turn 0.35cm into 125999 EMU).
  const auto rounded = base::nearest_emu(*parsed * *per);
  if (!rounded) return content_fail("ODP length exceeds the supported range");
  return *rounded;
}

// The check runs on the rounded value, so a tiny positive extent can fail as well: "0.000001cm" is
// 0.36 EMU, rounds to 0 and is refused.
OdpResult<std::int64_t> parse_odp_extent(std::string_view value) {
  auto length = parse_odp_length(value);
  if (!length) return length;
  if (*length <= 0) return content_fail("ODP extent must be positive");
  return length;
}

namespace {

// The returned view points into the element's own attribute string, so it must not outlive the
// element.
OdpResult<std::string_view> find_svg_attribute(const OdpElement& element, std::string_view local) {
  const std::string* value = element.attribute(kSvgNamespace, local);
  if (!value) return content_fail("ODP geometry is missing svg:" + std::string(local));
  return std::string_view(*value);
}

// rotate and translate of a draw:transform; nothing for any other form
// (skew, scale, matrix), which the import does not place.
std::optional<Transform> read_transform(std::string_view text) {
  // Each turn of the loop consumes one "name(arguments)" group. "rotate (1.57) translate (2cm
  // 3cm)" first sets the angle to 1.57, then adds 720000 and 1080000 to the offsets. One
  // unreadable group rejects the whole transform, since placing the object by only part of it
  // would put it somewhere else.
  Transform out;
  bool any = false;
  while (true) {
    text = base::trim_unicode_whitespace(text);
    if (text.empty()) break;
    const std::size_t open = text.find('(');
    const std::size_t close = text.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const std::string_view name = base::trim_unicode_whitespace(text.substr(0, open));
    std::string_view arguments = text.substr(open + 1, close - open - 1);
    text.remove_prefix(close + 1);
    std::vector<std::string_view> values;
    // Splits the arguments at spaces and commas, and a run of separators after a value counts as
    // one. The count of values matters: rotate takes exactly one, and translate takes one or two,
    // with y being 0 when it is left out.
    while (true) {
      arguments = base::trim_unicode_whitespace(arguments);
      if (arguments.empty()) break;
      std::size_t end = 0;
      while (end < arguments.size() && arguments[end] != ' ' && arguments[end] != ',') ++end;
      values.push_back(arguments.substr(0, end));
      arguments.remove_prefix(end);
      while (!arguments.empty() && (arguments.front() == ' ' || arguments.front() == ',')) arguments.remove_prefix(1);
    }
    if (name == "rotate" && values.size() == 1) {
      auto angle = read_angle(values[0]);
      if (!angle) return std::nullopt;
      out.angle += *angle;
    } else if (name == "translate" && (values.size() == 1 || values.size() == 2)) {
      auto x = parse_odp_length(values[0]);
      auto y = values.size() == 2 ? parse_odp_length(values[1]) : OdpResult<std::int64_t>(0);
      if (!x || !y) return std::nullopt;
      out.tx += *x;
      out.ty += *y;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  // An empty or blank attribute holds no transform at all. It is reported as unreadable rather
  // than as a turn of zero at the origin, which would invent a position.
  if (!any) return std::nullopt;
  return out;
}

// The OOXML rotation (clockwise, 60000ths of a degree, 0 to 21600000) of a
// counterclockwise angle in radians.
std::int32_t ooxml_rotation(double angle) {
  // The minus sign turns counterclockwise into clockwise. fmod keeps the sign of its operand, so a
  // negative result is lifted by a full turn: an angle of pi / 2 becomes -90, then 270 degrees,
  // and returns 16200000.
  double degrees = std::fmod(-angle * 180.0 / std::numbers::pi, 360.0);
  if (degrees < 0) degrees += 360.0;
  auto units = static_cast<std::int64_t>(std::llround(degrees * 60000.0));
  // Rounding can reach a full turn even though degrees is below 360: 359.999999 * 60000 rounds to
  // 21600000, which has to wrap to 0 to stay in range.
  if (units >= 21'600'000) units -= 21'600'000;
  return static_cast<std::int32_t>(units);
}

// svg:x, svg:y, svg:width, svg:height, or, for a shape LibreOffice wrote
// rotated (draw:transform and no svg:x/svg:y), the unrotated frame whose
// centre the transform puts where it is, with the rotation.
OdpResult<std::optional<Bounds>> read_odp_bounds(const OdpElement& element) {
  Bounds bounds;
  const std::string* transform = element.attribute(kDrawNamespace, "transform");
  // Either coordinate is enough to choose the plain path at the end, which then requires both. The
  // transform is read only when neither is given.
  const bool placed = element.attribute(kSvgNamespace, "x") || element.attribute(kSvgNamespace, "y");
  if (transform && !placed) {
    KAVLO_TRY_ASSIGN(auto width, find_svg_attribute(element, "width"));
    KAVLO_TRY_ASSIGN(bounds.width, parse_odp_extent(width));
    KAVLO_TRY_ASSIGN(auto height, find_svg_attribute(element, "height"));
    KAVLO_TRY_ASSIGN(bounds.height, parse_odp_extent(height));
    auto read = read_transform(*transform);
    // An empty optional differs from an error: the callers turn it into a DroppedObject and carry
    // on, while a missing or invalid width or height stops the import.
    if (!read) return std::optional<Bounds>();
    // Half extents, so (w, h) is the centre before the transform. For a 200 by 100 frame turned by
    // pi / 2 and moved by (500, 500), w is 100 and h is 50, which puts the centre at (550, 400).
    // The unrotated frame then starts at (450, 350), with a rotation of 16200000.
    const double w = static_cast<double>(bounds.width) / 2.0;
    const double h = static_cast<double>(bounds.height) / 2.0;
    const double c = std::cos(read->angle);
    const double s = std::sin(read->angle);
    // The centre of the frame after rotate(a) then translate(t), in
    // page coordinates (y down, so a counterclockwise turn is x' = x cos a
    // + y sin a, y' = -x sin a + y cos a).
    const double cx = w * c + h * s + static_cast<double>(read->tx);
    const double cy = -w * s + h * c + static_cast<double>(read->ty);
    // The limit sits a little under the largest 64-bit integer, about 9.22e18. A centre beyond it
    // is handled like an unreadable transform, so the object is dropped and the import goes on.
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::fabs(cx) > 9e18 || std::fabs(cy) > 9e18)
      return std::optional<Bounds>();
    bounds.x = static_cast<std::int64_t>(std::llround(cx - w));
    bounds.y = static_cast<std::int64_t>(std::llround(cy - h));
    bounds.rotation = ooxml_rotation(read->angle);
    return std::optional<Bounds>(bounds);
  }
  KAVLO_TRY_ASSIGN(auto x, find_svg_attribute(element, "x"));
  KAVLO_TRY_ASSIGN(bounds.x, parse_odp_length(x));
  KAVLO_TRY_ASSIGN(auto y, find_svg_attribute(element, "y"));
  KAVLO_TRY_ASSIGN(bounds.y, parse_odp_length(y));
  KAVLO_TRY_ASSIGN(auto width, find_svg_attribute(element, "width"));
  KAVLO_TRY_ASSIGN(bounds.width, parse_odp_extent(width));
  KAVLO_TRY_ASSIGN(auto height, find_svg_attribute(element, "height"));
  KAVLO_TRY_ASSIGN(bounds.height, parse_odp_extent(height));
  return std::optional<Bounds>(bounds);
}

// The count of a text:s: an unsigned decimal with an optional "+"; absent or
// unreadable counts 1; capped.
std::uint64_t space_count(const OdpElement& element) {
  const std::string* value = element.attribute(kTextNamespace, "c");
  if (!value) return 1;
  std::string_view text = *value;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole text must be digits, so "3x" and a lone "+" count 1, while "0" is taken as written
  // and adds no space. This test comes before the range test because from_chars also consumes all
  // digits of a number that is too large; such a number gets the cap, not 1.
  if (text.empty() || end != text.data() + text.size()) return 1;
  if (ec == std::errc::result_out_of_range) return base::kMaxOdpSpaceRun;
  if (ec != std::errc()) return 1;
  return std::min(count, base::kMaxOdpSpaceRun);
}

// The text of the import: text:s expansions count against one budget for
// the whole import, as the text of the parts does, so spaces cannot turn a
// small file into gigabytes.
class TextBudget {
 public:
  OdpResult<void> spend(std::uint64_t bytes) {
    // The sum cannot wrap in practice: space_count caps each amount, and the first overrun ends
    // the import.
    spent_ += bytes;
    if (spent_ > base::kMaxOdpXmlTextBytes) return content_fail("ODP XML exceeds the text limit");
    return {};
  }

 private:
  std::uint64_t spent_ = 0;
};

OdpResult<void> append_odp_text(const OdpElement& element, std::string& out, TextBudget& budget) {
  // Depth-first over an explicit stack: (element, next child index).
  struct Frame {
    const OdpElement* element;
    std::size_t next;
  };
  // The stack lives on the heap, so deeply nested markup does not use up call stack here. An
  // element is popped only once its children are done, which is the moment its closing newline is
  // due.
  std::vector<Frame> stack{{&element, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.element->children.size()) {
      const OdpElement* done = frame.element;
      stack.pop_back();
      // Every paragraph ends its line, an empty one too: "a", "", "b" is
      // "a\n\nb" (the lines at the very start and end are trimmed below).
      if (done->is(kTextNamespace, "p") || done->is(kTextNamespace, "h")) out += '\n';
      continue;
    }
    // The index moves on before any push. push_back may reallocate the stack and leave the frame
    // reference dangling, so it must not be used after the push below.
    const OdpNode& node = frame.element->children[frame.next++];
    if (const auto* text = std::get_if<std::string>(&node)) {
      out += *text;
      continue;
    }
    const auto& child = std::get<OdpElement>(node);
    if (child.is(kTextNamespace, "tab")) {
      out += '\t';
    } else if (child.is(kTextNamespace, "line-break")) {
      // A vertical tab keeps a break inside a paragraph apart from the newline that ends one.
      out += '\v';
    } else if (child.is(kTextNamespace, "s")) {
      const std::uint64_t count = space_count(child);
      // Charged before the spaces are appended, so an expansion over the budget fails without
      // allocating them.
      KAVLO_TRY(budget.spend(count));
      out.append(count, ' ');
    } else {
      stack.push_back({&child, 0});
    }
  }
  return {};
}

OdpResult<std::string> odp_text(const OdpElement& element, TextBudget& budget) {
  std::string out;
  KAVLO_TRY(append_odp_text(element, out, budget));
  // Only newlines are trimmed; spaces, tabs and vertical tabs at the ends stay. Paragraphs "",
  // "a", "", "b" build "\na\n\nb\n" and come back as "a\n\nb". Text made up of nothing but
  // newlines becomes empty, which the callers treat as having no text.
  std::size_t begin = out.find_first_not_of('\n');
  if (begin == std::string::npos) return std::string();
  std::size_t end = out.find_last_not_of('\n');
  return out.substr(begin, end - begin + 1);
}

// Drops the text between elements and keeps document order. The pointers lead into the tree and
// hold only while it is alive and unchanged.
std::vector<const OdpElement*> element_children(const OdpElement& element) {
  std::vector<const OdpElement*> out;
  for (const OdpNode& node : element.children)
    if (const auto* child = std::get_if<OdpElement>(&node)) out.push_back(child);
  return out;
}

OdpResult<const OdpElement*> find_office_child(const OdpElement& parent, std::string_view local) {
  // The search goes on after a match so that a second one is seen: the element must occur exactly
  // once among the direct children.
  const OdpElement* found = nullptr;
  for (const OdpElement* child : element_children(parent)) {
    if (!child->is(kOfficeNamespace, local)) continue;
    if (found) return content_fail("ODP " + std::string(local) + " element is duplicated");
    found = child;
  }
  if (!found) return content_fail("required ODP " + std::string(local) + " element is missing");
  return found;
}

OdpResult<std::vector<std::string>> collect_odp_row_cells(const OdpElement& row, TextBudget& budget) {
  std::vector<std::string> cells;
  for (const OdpElement* child : element_children(row)) {
    // A covered cell, hidden by a neighbour's span, still yields an entry. Without it the cells
    // after it would move into the wrong column.
    if (!child->is(kTableNamespace, "table-cell") && !child->is(kTableNamespace, "covered-table-cell")) continue;
    if (child->attribute(kTableNamespace, "number-columns-repeated"))
      return content_fail("repeated ODP table cells are unsupported");
    KAVLO_TRY_ASSIGN(auto text, odp_text(*child, budget));
    cells.push_back(std::move(text));
  }
  return cells;
}

OdpResult<std::vector<std::vector<std::string>>> collect_odp_table_rows(const OdpElement& table, TextBudget& budget) {
  std::vector<std::vector<std::string>> rows;
  std::size_t cells = 0;
  for (const OdpElement* child : element_children(table)) {
    if (!child->is(kTableNamespace, "table-row")) continue;
    if (child->attribute(kTableNamespace, "number-rows-repeated"))
      return content_fail("repeated ODP table rows are unsupported");
    KAVLO_TRY_ASSIGN(auto row, collect_odp_row_cells(*child, budget));
    // Counted over the whole table after each row, so reading stops at the first row that passes
    // the limit.
    cells += row.size();
    if (cells > base::kMaxOdpTableCells) return content_fail("ODP table exceeds the cell limit");
    rows.push_back(std::move(row));
  }
  return rows;
}

bool is_embedded_object(const OdpElement& e) {
  return e.is(kDrawNamespace, "object") || e.is(kDrawNamespace, "object-ole") || e.is(kDrawNamespace, "plugin");
}

// A frame's payload. A frame may hold several images (LibreOffice writes an
// SVG picture as an SVG image and a PNG image): the first one the import can
// draw is taken, the others are diagnosed.
OdpResult<OdpObject> collect_frame(const OdpElement& frame, const OdpEntries& entries, OdpPage& page,
                                   TextBudget& budget) {
  KAVLO_TRY_ASSIGN(auto placed, read_odp_bounds(frame));
  std::size_t tables = 0, boxes = 0, objects = 0;
  std::vector<const OdpElement*> images;
  const OdpElement* table = nullptr;
  for (const OdpElement* child : element_children(frame)) {
    if (child->is(kTableNamespace, "table")) ++tables, table = child;
    else if (child->is(kDrawNamespace, "text-box")) ++boxes;
    else if (child->is(kDrawNamespace, "image")) images.push_back(child);
    else if (is_embedded_object(*child)) ++objects;
  }
  // Images are left out of the count, because one may accompany another payload. What is used is
  // decided by the order below: a table first, then an embedded object, which is dropped, then an
  // image, then a text box. Conflicting payloads fail the import even when the frame has no usable
  // position.
  const int kinds = (tables > 0) + (boxes > 0) + (objects > 0);
  if (kinds >= 2 || tables > 1 || boxes > 1 || objects > 1) return content_fail("ODP frame has multiple payloads");
  if (!placed) return DroppedObject{"rotated ODP frame without a readable transform was dropped"};
  const Bounds bounds = *placed;
  if (table) {
    KAVLO_TRY_ASSIGN(auto rows, collect_odp_table_rows(*table, budget));
    return TableObject{bounds, std::move(rows)};
  }
  if (objects) return DroppedObject{"unsupported ODP embedded object was dropped"};
  if (!images.empty()) {
    const OdpElement* chosen = nullptr;
    for (const OdpElement* image : images) {
      const std::string* href = image->attribute(kXlinkNamespace, "href");
      if (!href) continue;
      std::string_view name = *href;
      if (name.size() > 1 && name.starts_with("./")) name.remove_prefix(2);
      auto entry = entries.find(name);
      if (entry != entries.end() && media::sniff_image_format(entry->second.view())) {
        chosen = image;
        break;
      }
    }
    // With no drawable candidate the first image is kept anyway, so that the builder can report
    // why it cannot be used, for example that it is linked from the web.
    if (!chosen) chosen = images.front();
    // The frame's object is not in the list yet, so the current size is the index it will get.
    // This holds because each collect function returns one object, which the caller appends at
    // once.
    if (images.size() > 1)
      page.notes_on_objects.emplace_back(page.objects.size(), "additional ODP frame image was dropped");
    const std::string* href = chosen->attribute(kXlinkNamespace, "href");
    if (!href) return DroppedObject{"ODP image without an href was dropped"};
    return ImageObject{bounds, *href};
  }
  if (boxes) {
    KAVLO_TRY_ASSIGN(auto text, odp_text(frame, budget));
    return TextBoxObject{bounds, std::move(text)};
  }
  return DroppedObject{"unsupported ODP frame was dropped"};
}

bool is_rectangle_type(std::string_view type) { return type == "rectangle" || type == "ooxml-rect"; }

// The preset a custom shape is drawn with: a rectangle, or the DrawingML
// preset LibreOffice names when it wrote a shape that came from one
// ("ooxml-roundRect"); nothing for any other geometry.
std::optional<std::string> preset_of(std::string_view type) {
  if (is_rectangle_type(type)) return std::string("rect");
  constexpr std::string_view prefix = "ooxml-";
  // "ooxml-roundRect" yields "roundRect" if the preset table knows it. An unknown name returns
  // nothing, and the shape is then handled like any other foreign geometry.
  if (type.starts_with(prefix)) {
    auto known = dml::geometry::preset_definition(type.substr(prefix.size()));
    if (known && *known) return std::string(type.substr(prefix.size()));
  }
  return std::nullopt;
}

OdpResult<OdpObject> collect_custom_shape(const OdpElement& shape, OdpPage& page, TextBudget& budget) {
  const OdpElement* geometry = nullptr;
  std::size_t count = 0;
  for (const OdpElement* child : element_children(shape))
    if (child->is(kDrawNamespace, "enhanced-geometry")) ++count, geometry = child;
  const std::string* type = geometry ? geometry->attribute(kDrawNamespace, "type") : nullptr;
  // Decided before the bounds are read, so a shape that is dropped here cannot fail the import
  // over missing svg attributes.
  if (count != 1 || !type) return DroppedObject{"unsupported ODP custom shape was dropped"};
  std::optional<std::string> preset = preset_of(*type);
  std::string text;
  if (!preset) {
    // A geometry of its own: its text is kept in a rectangle at its place
    // rather than lost with it; one without text is dropped.
    KAVLO_TRY_ASSIGN(text, odp_text(shape, budget));
    if (text.empty()) return DroppedObject{"unsupported ODP custom shape was dropped"};
    page.notes_on_objects.emplace_back(page.objects.size(),
                                       "ODP custom shape geometry was not projected: its text was kept in a rectangle");
    preset = "rect";
  }
  KAVLO_TRY_ASSIGN(auto placed, read_odp_bounds(shape));
  if (!placed) return DroppedObject{"rotated ODP custom shape without a readable transform was dropped"};
  // Text is still empty only when the preset was known, since the branch above returns if it finds
  // none. The shape is therefore read once, and its spaces are charged to the budget once.
  if (text.empty()) {
    KAVLO_TRY_ASSIGN(text, odp_text(shape, budget));
  }
  return RectangleObject{*placed, std::move(text), std::move(*preset)};
}

// The objects of a page or of a group on it, in document order. A group's
// members stand at their own page positions, so they are collected as the
// page's own objects (the group itself is not kept).
OdpResult<void> collect_odp_objects(const OdpElement& parent, const OdpEntries& entries, OdpPage& page,
                                    TextBudget& budget, bool& notes_seen) {
  for (const OdpElement* child : element_children(parent)) {
    // Decides what happens to elements that no branch handles: drawing and presentation content
    // leaves a DroppedObject, while elements of other namespaces, or of none, are passed over
    // without a diagnostic.
    const bool drawing = child->namespace_uri && *child->namespace_uri == kDrawNamespace;
    const bool presentation = child->namespace_uri && *child->namespace_uri == kPresentationNamespace;
    if (child->is(kDrawNamespace, "frame")) {
      KAVLO_TRY_ASSIGN(auto object, collect_frame(*child, entries, page, budget));
      page.objects.push_back(std::move(object));
    } else if (child->is(kDrawNamespace, "custom-shape")) {
      KAVLO_TRY_ASSIGN(auto object, collect_custom_shape(*child, page, budget));
      page.objects.push_back(std::move(object));
    } else if (child->is(kDrawNamespace, "g")) {
      // The recursion fills the same page, so members of nested groups share its indexes, its
      // object limit and its notes flag. The parent is then the group and not the page, so notes
      // inside a group fall through to the dropped content.
      KAVLO_TRY(collect_odp_objects(*child, entries, page, budget, notes_seen));
    } else if (child->is(kDrawNamespace, "connector") || child->is(kPresentationNamespace, "animations")) {
      page.objects.push_back(DroppedObject{"unsupported ODP presentation content was dropped"});
    } else if (child->is(kPresentationNamespace, "notes") && &parent == page.element) {
      // The flag is kept apart from page.notes and set before the text is read, so a second notes
      // element is refused even if the first one was empty.
      if (notes_seen) return content_fail("ODP page has duplicate notes");
      notes_seen = true;
      KAVLO_TRY_ASSIGN(auto text, odp_text(*child, budget));
      page.notes = std::move(text);
    } else if (drawing || presentation) {
      page.objects.push_back(DroppedObject{"unsupported ODP " + child->local_name + " content was dropped"});
    }
    if (page.objects.size() > base::kMaxOdpPageObjects) return content_fail("ODP page exceeds the object limit");
  }
  return {};
}

OdpResult<OdpPage> collect_odp_page(const OdpElement& page_element, const OdpEntries& entries, TextBudget& budget) {
  OdpPage page;
  page.element = &page_element;
  if (const std::string* name = page_element.attribute(kDrawNamespace, "name")) page.name = *name;
  bool notes_seen = false;
  KAVLO_TRY(collect_odp_objects(page_element, entries, page, budget, notes_seen));
  return page;
}

// Both indexes start at 0, so the third object of the first page is "slides/0/objects/2". The
// object index counts what was collected from the page, dropped objects included, and not the
// shapes that end up on the slide.
std::string object_path(std::size_t page, std::size_t object) {
  return "slides/" + std::to_string(page) + "/objects/" + std::to_string(object);
}

// Engine failures pass through as they are.
// The engine's own error is kept in `failure`; the conversion stops on the
// placeholder error that comes back.
template <class T>
OdpResult<T> engine_step(std::expected<T, engine::KavloError> result, std::optional<engine::KavloError>& failure) {
  if (result) {
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
  }
  // The empty message does not reach the user: import_odp looks at Builder::failure first and
  // returns the engine's error in its place.
  failure = std::move(result.error());
  return odp_fail(std::nullopt, "");
}

engine::shapes::Placement placement_of(const Bounds& b) { return {b.x, b.y, b.width, b.height}; }

// An absolute web address: one of the export's link schemes that names a
// host ("http://", "https://").
bool is_web_link(std::string_view href) {
  for (std::string_view scheme : semantic::kSafeLinkSchemes) {
    if (!scheme.ends_with("//") || href.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(href[i])) != scheme[i]) same = false;
    if (same) return true;
  }
  return false;
}

// Turns the new child (a shape, picture or frame) by the bounds' rotation.
void apply_rotation(pml::ShapeTreeChild& child, std::int32_t rotation) {
  // Most objects are not turned, and their transform stays as the engine made it.
  if (rotation == 0) return;
  if (auto* shape = child.get<pml::ShapeElement>()) {
    auto& content = shape->shape_properties.edit();
    if (content.transform) content.transform->rot = rotation;
  } else if (auto* picture = child.get<pml::Picture>()) {
    auto& content = picture->shape_properties.edit();
    if (content.transform) content.transform->rot = rotation;
  } else if (auto* frame = child.get<pml::GraphicFrame>()) {
    frame->transform.edit().rot = rotation;
  }
}

class Builder {
 public:
  // Holds references only, so the staged deck, the archive entries and the diagnostics must
  // outlive the builder.
  Builder(engine::Presentation& staged, const OdpEntries& entries, std::vector<Diagnostic>& diagnostics)
      : staged_(staged), entries_(entries), diagnostics_(diagnostics) {}

  std::optional<engine::KavloError> failure;

  // Pages have to be built in order, starting from 0: the new slide is looked up as slides[i],
  // which fits only if i slides stood in the deck before. The owner is set before any object is
  // built, because the build overloads and child() find the slide through it.
  OdpResult<void> page(std::size_t i, const OdpPage& page) {
    KAVLO_TRY_ASSIGN(auto added, engine_step(engine::add_slide(staged_, 0), failure));
    (void)added;
    owner_ = engine::PartOwner::slide(i);
    {
      pml::SlidePart& slide = staged_.slides[i].slide.mut();
      // The layout's placeholders are not kept: the slide starts empty.
      slide.common_data.shape_tree.children.clear();
      if (page.name) slide.common_data.slide_name = *page.name;
    }
    // A single cursor is enough because the notes were recorded in rising object order. An
    // object's notes are pushed before it is built, so they precede any diagnostic from the build
    // itself.
    std::size_t pending_note = 0;
    for (std::size_t j = 0; j < page.objects.size(); ++j) {
      const std::string path = object_path(i, j);
      while (pending_note < page.notes_on_objects.size() && page.notes_on_objects[pending_note].first == j)
        KAVLO_TRY(push_odp_diagnostic(diagnostics_, path, page.notes_on_objects[pending_note++].second));
      KAVLO_TRY(std::visit([&](const auto& object) { return build(path, object); }, page.objects[j]));
    }
    if (page.notes && !page.notes->empty())
      KAVLO_TRY(engine_step(engine::add_notes_slide_staged(staged_, i, *page.notes), failure));
    return {};
  }

 private:
  // Looks the child up afresh by its index on the current slide, so no reference has to survive an
  // engine call that may change the shape tree.
  pml::ShapeTreeChild& child(std::size_t index) {
    return staged_.slides[owner_.index].slide.mut().common_data.shape_tree.children[index];
  }

  OdpResult<void> set_text(std::size_t index, const std::string& text) {
    const std::size_t path[] = {index};
    return engine_step(engine::shapes::set_shape_text_at(staged_, owner_, path, text), failure);
  }

  OdpResult<void> build(const std::string&, const TextBoxObject& box) {
    KAVLO_TRY_ASSIGN(auto index, engine_step(engine::shapes::add_textbox(staged_, owner_, {}, placement_of(box.bounds)),
                                             failure));
    apply_rotation(child(index), box.bounds.rotation);
    return set_text(index, box.text);
  }

  OdpResult<void> build(const std::string&, const RectangleObject& rectangle) {
    KAVLO_TRY_ASSIGN(auto index, engine_step(engine::shapes::add_auto_shape(staged_, owner_, {}, rectangle.preset,
                                                                            placement_of(rectangle.bounds)),
                                             failure));
    apply_rotation(child(index), rectangle.bounds.rotation);
    if (rectangle.text.empty()) return {};
    return set_text(index, rectangle.text);
  }

  OdpResult<void> build(const std::string& path, const TableObject& table) {
    // Shorter rows are not padded: rows of 3 and 2 cells make a table of 2 by 3, and the last cell
    // of the second row stays as the engine created it. A table without rows or without cells has
    // no size to create, so it is only reported.
    std::size_t columns = 0;
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    if (table.rows.empty() || columns == 0) return push_odp_diagnostic(diagnostics_, path, "empty ODP table was dropped");
    KAVLO_TRY_ASSIGN(auto index, engine_step(engine::add_table(staged_, owner_, {}, table.rows.size(), columns,
                                                                placement_of(table.bounds)),
                                             failure));
    apply_rotation(child(index), table.bounds.rotation);
    for (std::size_t r = 0; r < table.rows.size(); ++r)
      for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
        dml::table::TableCell* cell = engine::find_table_cell_mut(staged_, engine::CellAddress{owner_, {index}, r, c});
        if (cell) engine::set_cell_text(*cell, table.rows[r][c]);
      }
    return {};
  }

  OdpResult<void> build(const std::string& path, const ImageObject& image) {
    std::string_view reference = image.href;
    if (reference.size() > 1 && reference.starts_with("./")) reference.remove_prefix(2);
    // A picture linked from the web is never fetched: it is dropped, and
    // the rest of the page is imported.
    if (is_web_link(reference)) return push_odp_diagnostic(diagnostics_, path, "linked ODP image was dropped");
    // Nor is one linked to a file outside the package ("../photo.png",
    // "file:///..."), as other applications write linked pictures.
    if (!check_odp_entry_name(reference))
      return push_odp_diagnostic(diagnostics_, path, "ODP image linked outside the package was dropped");
    // Looked up under the name without its leading "./", just as collect_frame did when it chose
    // the image.
    auto entry = entries_.find(reference);
    if (entry == entries_.end()) return push_odp_diagnostic(diagnostics_, path, "unresolved ODP image was dropped");
    // The picture takes the last segment of its path as file name, "Pictures/a.png" giving
    // "a.png". This default serves when the path ends in a slash or the segment is not valid
    // UTF-8.
    std::string file = "image.png";
    const std::size_t slash = reference.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? reference : reference.substr(slash + 1);
    if (!last.empty() && base::is_valid_utf8(last)) file = std::string(last);
    KAVLO_TRY_ASSIGN(auto index, engine_step(engine::shapes::add_picture(staged_, owner_, {}, entry->second.view(), file,
                                                                         image.bounds.x, image.bounds.y,
                                                                         image.bounds.width, image.bounds.height),
                                             failure));
    apply_rotation(child(index), image.bounds.rotation);
    return {};
  }

  OdpResult<void> build(const std::string& path, const DroppedObject& dropped) {
    return push_odp_diagnostic(diagnostics_, path, dropped.message);
  }

  engine::Presentation& staged_;
  const OdpEntries& entries_;
  std::vector<Diagnostic>& diagnostics_;
  engine::PartOwner owner_ = engine::PartOwner::slide(0);
};

}  // namespace

std::expected<OdpImport, OdpFailure> import_odp(base::SharedBytes bytes) {
  auto fail = [](OdpError error) { return std::unexpected(OdpFailure(std::move(error))); };
  auto entries = read_odp_archive(std::move(bytes));
  if (!entries) return fail(std::move(entries.error()));
  auto root = parse_odp_xml(kImportContent, entries->at(std::string(kContentEntry)).view());
  if (!root) return fail(std::move(root.error()));
  if (!root->is(kOfficeNamespace, "document-content")) return fail(odp_error(kImportContent, 0, "invalid ODP content root"));
  auto body = find_office_child(*root, "body");
  if (!body) return fail(std::move(body.error()));
  auto presentation = find_office_child(**body, "presentation");
  if (!presentation) return fail(std::move(presentation.error()));

  // Every page is read before the deck is touched.
  TextBudget budget;
  // The pages point into the tree held by root, which must stay alive while they are used. An
  // input error in any page returns before the template is even opened.
  std::vector<OdpPage> pages;
  for (const OdpElement* child : element_children(**presentation)) {
    if (!child->is(kDrawNamespace, "page")) continue;
    auto page = collect_odp_page(*child, *entries, budget);
    if (!page) return fail(std::move(page.error()));
    pages.push_back(std::move(*page));
    if (pages.size() > base::kMaxOdpPages) return fail(odp_error(kImportContent, 0, "ODP exceeds the slide limit"));
  }

  auto live = engine::open_default_template();
  if (!live) return std::unexpected(std::move(live.error()));
  OdpImport result;
  // These notes concern the whole document, so their path names an entry or a section. They are
  // pushed before any page is built and therefore come first in the list.
  auto document_note = [&](std::string path, std::string message) -> OdpResult<void> {
    return push_odp_diagnostic(result.diagnostics, std::move(path), std::move(message));
  };
  if (entries->contains(kStylesEntry))
    if (auto pushed = document_note(std::string(kStylesEntry), "ODP document styles were not projected"); !pushed)
      return fail(std::move(pushed.error()));
  for (const OdpElement* child : element_children(*root))
    if (child->is(kOfficeNamespace, "automatic-styles")) {
      if (auto pushed = document_note("content.xml/automatic-styles", "ODP automatic styles were not projected"); !pushed)
        return fail(std::move(pushed.error()));
      // One diagnostic is enough, however many such elements there are.
      break;
    }

  // All slides are built on a copy. The builder keeps a reference to it, so it may be moved into
  // the publication only after the last page is done.
  engine::Presentation staged = engine::clone_document(*live);
  Builder builder(staged, *entries, result.diagnostics);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (auto built = builder.page(i, pages[i]); !built) {
      // Tested before the returned error, which is only a placeholder when the engine failed.
      // Without a stored failure the error is a real one from the import itself, such as a
      // diagnostic that could not be added.
      if (builder.failure) return std::unexpected(std::move(*builder.failure));
      return fail(std::move(built.error()));
    }
  }
  // One publication for the whole deck: every slide part is written once.
  if (auto published = engine::publish_staged_document(*live, std::move(staged)); !published)
    return std::unexpected(std::move(published.error()));
  result.document = std::move(*live);
  return result;
}

}  // namespace kavlo::odf
