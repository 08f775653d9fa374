/*
 * Writes a built scene or a finished page model as plain text, one line for an item, with nested
 * content indented below it. dump_scene covers the scene before it is laid out into page items,
 * and dump_page_model covers those items through append_page_items_dump, which calls itself for
 * groups. Optional properties are written only when they are set or differ from their default, so
 * a property missing from a line has its default value. The helpers return strings and share no
 * state, and items keep their order, so equal input gives equal text.
 */
#include "scene/dump.h"

#include "scene/prepared_dump.h"

#include <type_traits>
#include <variant>

namespace kavlo::scene {

namespace {

// Numbers in this half of the code go through here to dump_number, so a change of format has to be
// made in one place only.
std::string number(double v) { return dump_number(v); }

std::string rgba(double r, double g, double b, double a) {
  return number(r) + "," + number(g) + "," + number(b) + "," + number(a);
}

// A path is described by the number of its subpaths and not by their points, so a change of
// outline alone does not show in this line.
std::string describe_geometry(const SceneGeometry& g) {
  switch (g.kind) {
    case SceneGeometry::Kind::Path: return "path " + std::to_string(g.subpaths.size());
    case SceneGeometry::Kind::PathWithTextBox:
      return "path " + std::to_string(g.subpaths.size()) + " text box (" + number(g.text_box.x) + " " +
             number(g.text_box.y) + " " + number(g.text_box.width) + " " + number(g.text_box.height) + ")";
    case SceneGeometry::Kind::Rectangle: return "rectangle";
    case SceneGeometry::Kind::Bounds: return "bounds";
  }
  // Reached only by a value outside the enumeration, as the cases above all return.
  return "?";
}

std::string describe_content(const SceneContent& content) {
  if (std::holds_alternative<PlainContent>(content)) return "plain";
  if (std::holds_alternative<TextContent>(content)) return "text";
  if (std::holds_alternative<TableContent>(content)) return "table";
  if (const auto* p = std::get_if<PictureContent>(&content)) return "picture " + p->picture->image.part_name;
  // The last alternative is taken without a test, and std::get throws if the content is something
  // else. A new kind of content therefore needs its own line above this one.
  return "drawing " + std::to_string(std::get<DrawingContent>(content).group->children.size());
}

}  // namespace

// The page size and background come first, then the items in drawing order with their index, then
// the diagnostics.
std::string dump_scene(const SlideScene& scene) {
  std::string out = "page " + number(scene.page_width) + " x " + number(scene.page_height) + "\n";
  if (const auto* paint = std::get_if<Paint>(&scene.background))
    out += "background " + dump_paint(*paint) + "\n";
  else if (const auto* picture = std::get_if<PictureFill>(&scene.background))
    out += "background picture " + picture->image.part_name + "\n";
  else
    out += "background none\n";
  for (std::size_t i = 0; i < scene.items.size(); ++i) {
    const SceneItem& item = scene.items[i];
    out += "item " + std::to_string(i) + ": " + describe_geometry(item.geometry) + " at (" + number(item.x) + " " +
           number(item.y) + ") size (" + number(item.width) + " " + number(item.height) + ")";
    // The comparison with 0 is exact, so even a tiny rotation left over from arithmetic is
    // written.
    if (item.rotation != 0) out += " rotation " + number(item.rotation);
    if (item.flip_h) out += " flip h";
    if (item.flip_v) out += " flip v";
    const auto& g = item.group_transform;
    // The group part is left out when the axes are (1, 0) and (0, 1) and the offset is zero, again
    // compared exactly.
    if (g.axis_x != std::array<double, 2>{1, 0} || g.axis_y != std::array<double, 2>{0, 1} ||
        g.offset != std::array<double, 2>{0, 0})
      out += " group (" + number(g.axis_x[0]) + " " + number(g.axis_x[1]) + " " + number(g.axis_y[0]) + " " +
             number(g.axis_y[1]) + " " + number(g.offset[0]) + " " + number(g.offset[1]) + ")";
    out += "; content " + describe_content(item.content);
    if (item.fill) out += "; fill " + dump_paint(*item.fill);
    if (item.picture_fill) out += "; picture fill " + item.picture_fill->image.part_name;
    if (item.line) {
      out += "; line " + number(item.line->width) + " " + dump_paint(item.line->paint);
      if (item.line->dash) out += " dashed";
    }
    if (item.shadow)
      out += "; shadow (" +
             rgba(item.shadow->color.red, item.shadow->color.green, item.shadow->color.blue, item.shadow->color.alpha) + ")" +
             " blur " + number(item.shadow->blur_radius) + " offset (" + number(item.shadow->dx) + " " +
             number(item.shadow->dy) + ")";
    if (!item.label.empty()) out += "; label \"" + item.label + "\"";
    out += "\n";
    // Text and table bodies follow on lines of their own, indented by 2, so the item's line has to
    // be ended first.
    if (const auto* text = std::get_if<TextContent>(&item.content)) append_prepared_text_dump(out, text->body, 2);
    if (const auto* table = std::get_if<TableContent>(&item.content)) append_table_content_dump(out, *table, 2);
  }
  for (const auto& d : scene.diagnostics) out += "diagnostic: " + d + "\n";
  if (scene.unresolved_shape_count) out += "unresolved shapes: " + std::to_string(scene.unresolved_shape_count) + "\n";
  return out;
}

}  // namespace kavlo::scene

namespace kavlo::scene {

namespace {

// This unnamed namespace is the same one as above, so rgba and number can be used here, and new
// helpers must not clash with those names.
std::string color(const ColorRgba& c) { return "(" + rgba(c.red, c.green, c.blue, c.alpha) + ")"; }

std::string point(double x, double y) { return dump_number(x) + " " + dump_number(y); }

std::string rect(const PageRect& r) {
  return "(" + point(r.x, r.y) + " " + dump_number(r.width) + " " + dump_number(r.height) + ")";
}

// Segments are parted by one space and named by letter: a move, a line and a close give M x y L x
// y Z. No points give an empty string.
std::string segments(const std::vector<PathSegment>& list) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += " ";
    switch (s.kind) {
      case PathSegmentKind::Move: out += "M " + point(s.points[0].x, s.points[0].y); break;
      case PathSegmentKind::Line: out += "L " + point(s.points[0].x, s.points[0].y); break;
      // The three points are written as stored, the two control points before the end point.
      case PathSegmentKind::Cubic:
        out += "C " + point(s.points[0].x, s.points[0].y) + " " + point(s.points[1].x, s.points[1].y) + " " +
               point(s.points[2].x, s.points[2].y);
        break;
      case PathSegmentKind::ClosePath: out += "Z"; break;
    }
  }
  return out;
}

// Lists go in square brackets, so the integers 3 and 7 give [3 7] and an empty list gives []. The
// branch is chosen at compile time: floating-point values take dump_number's format, where
// std::to_string would write six decimals.
template <class T>
std::string numbers(const std::vector<T>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += " ";
    if constexpr (std::is_floating_point_v<T>)
      out += dump_number(list[i]);
    else
      out += std::to_string(list[i]);
  }
  return out + "]";
}

std::string transform(const ItemTransform& t) {
  std::string out = "(";
  for (std::size_t i = 0; i < t.size(); ++i) out += (i ? " " : "") + dump_number(t[i]);
  return out + ")";
}

// The visitor for a page item's value. std::visit needs a matching overload for each alternative,
// so a new kind of item fails to compile until it has one here.
struct ItemLine {
  std::string operator()(const PositionedGlyphs& g) const {
    return "glyphs font " + std::to_string(g.font_id) + " size " + dump_number(g.font_size) + " at " +
           point(g.origin.x, g.origin.y) + " color " + color(g.color) + " text \"" + g.text + "\" ids " +
           numbers(g.glyph_ids) + " advances " + numbers(g.x_advances);
  }
  std::string operator()(const GlyphRun& g) const {
    std::string out = "glyph run font " + std::to_string(g.font_id) + " size " + dump_number(g.font_size) + " at " +
                      point(g.origin.x, g.origin.y) + " level " + std::to_string(g.bidi_level) + " index " +
                      std::to_string(g.logical_index) + " color " + color(g.color) + " text \"" + g.text + "\" ids " +
                      numbers(g.glyph_ids) + " advances " + numbers(g.x_advances);
    // An id of 0 stands for no span and is not written.
    if (g.source_span.id) out += " span " + std::to_string(g.source_span.id);
    return out;
  }
  std::string operator()(const Line& l) const {
    std::string out = "line " + point(l.start.x, l.start.y) + " -> " + point(l.end.x, l.end.y) + " width " +
                      dump_number(l.width) + " color " + color(l.color);
    if (l.dash) out += " dash " + dump_number(l.dash->first) + "," + dump_number(l.dash->second);
    return out;
  }
  std::string operator()(const SolidRect& r) const { return "rect " + rect(r.rect) + " color " + color(r.color); }
  std::string operator()(const Image& i) const {
    // Gives the size of the image data and not the data, so two images of the same type, size and
    // place read alike.
    std::string out = "image " + i.content_type + " " + std::to_string(i.data.size()) + " bytes at " + rect(i.rect);
    if (i.tiling) {
      out += " tiled " + rect(i.tiling->cell) + " over " + rect(i.tiling->area);
      if (i.tiling->mirror_x) out += " mirror-x";
      if (i.tiling->mirror_y) out += " mirror-y";
    }
    return out;
  }
  std::string operator()(const Link& l) const { return "link " + l.target + " at " + rect(l.rect); }
  std::string operator()(const Path& p) const {
    std::string out = "path " + segments(p.segments);
    if (p.fill_rule == kFillEvenOdd) out += " even-odd";
    if (p.fill) out += " fill " + dump_paint(*p.fill);
    if (p.stroke) {
      out += " stroke " + dump_number(p.stroke->width) + " " + dump_paint(p.stroke->paint) + " cap " +
             std::to_string(p.stroke->cap) + " join " + std::to_string(p.stroke->join);
      if (p.stroke->dash) out += " dash " + numbers(*p.stroke->dash);
    }
    return out;
  }
  // Describes the group alone. Its children are written by append_page_items_dump, which knows the
  // indent.
  std::string operator()(const TransformGroup& g) const {
    std::string out = "group " + transform(g.transform);
    if (g.opacity != 1) out += " opacity " + dump_number(g.opacity);
    if (g.clip) out += std::string(" clip") + (g.clip->fill_rule == kFillEvenOdd ? " even-odd" : "") + " [" +
                       segments(g.clip->segments) + "]";
    for (const auto& s : g.shadows)
      out += " shadow " + color(s.color) + " offset " + point(s.offset_x, s.offset_y) + " blur " +
             dump_number(s.blur_radius);
    return out;
  }
  std::string operator()(const Group& g) const { return "tagged group " + std::to_string(g.struct_id); }
};

}  // namespace

// The indent must not be negative: cast to size_t it would become a huge length.
void append_page_items_dump(std::string& out, const std::vector<PageItem>& items, int indent) {
  for (const auto& item : items) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += std::visit(ItemLine{}, item.value);
    out += "\n";
    // A value holds one kind of item, so at most one of these two calls runs. Children are
    // indented two further than their group, and the recursion goes as deep as the groups are
    // nested.
    if (const auto* g = item.get<TransformGroup>()) append_page_items_dump(out, g->children, indent + 2);
    if (const auto* g = item.get<Group>()) append_page_items_dump(out, g->children, indent + 2);
  }
}

std::string dump_page_model(const PageModel& page) {
  std::string out = "page " + std::to_string(page.ordinal) + " number " + std::to_string(page.page_number) + " size " +
                    dump_number(page.width) + " x " + dump_number(page.height) + "\n";
  // A page without a background gets no such line, unlike in dump_scene, which writes background
  // none.
  if (page.background) out += "background " + dump_paint(*page.background) + "\n";
  append_page_items_dump(out, page.items);
  return out;
}

}  // namespace kavlo::scene
