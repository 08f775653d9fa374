#include "scene/dump.h"

#include "scene/prepared_dump.h"

#include <variant>

namespace kavlo::scene {

namespace {

std::string number(double v) { return dump_number(v); }

std::string rgba(double r, double g, double b, double a) {
  return number(r) + "," + number(g) + "," + number(b) + "," + number(a);
}

std::string describe_geometry(const SceneGeometry& g) {
  switch (g.kind) {
    case SceneGeometry::Kind::Path: return "path " + std::to_string(g.subpaths.size());
    case SceneGeometry::Kind::PathWithTextBox:
      return "path " + std::to_string(g.subpaths.size()) + " text box (" + number(g.text_box.x) + " " +
             number(g.text_box.y) + " " + number(g.text_box.width) + " " + number(g.text_box.height) + ")";
    case SceneGeometry::Kind::Rectangle: return "rectangle";
    case SceneGeometry::Kind::Bounds: return "bounds";
  }
  return "?";
}

std::string describe_content(const SceneContent& content) {
  if (std::holds_alternative<PlainContent>(content)) return "plain";
  if (std::holds_alternative<TextContent>(content)) return "text";
  if (std::holds_alternative<TableContent>(content)) return "table";
  if (const auto* p = std::get_if<PictureContent>(&content)) return "picture " + p->picture->image.part_name;
  return "drawing " + std::to_string(std::get<DrawingContent>(content).group->children.size());
}

}  // namespace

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
    if (item.rotation != 0) out += " rotation " + number(item.rotation);
    if (item.flip_h) out += " flip h";
    if (item.flip_v) out += " flip v";
    const auto& g = item.group_transform;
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
    if (const auto* text = std::get_if<TextContent>(&item.content)) append_prepared_text_dump(out, text->body, 2);
    if (const auto* table = std::get_if<TableContent>(&item.content)) append_table_content_dump(out, *table, 2);
  }
  for (const auto& d : scene.diagnostics) out += "diagnostic: " + d + "\n";
  if (scene.unresolved_shape_count) out += "unresolved shapes: " + std::to_string(scene.unresolved_shape_count) + "\n";
  return out;
}

}  // namespace kavlo::scene
