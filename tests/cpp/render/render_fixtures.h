// Small scenes and pieces of scenes made by the renderer's tests: plain
// items, image headers, a drawing context whose text drawer the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/draw_context.h"
#include "scene/dump.h"
#include "scene/page_model.h"
#include "scene/scene.h"
#include "text/fonts/font_database.h"

namespace kavlo::render::testing {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The header of a PNG image of `width` by `height` pixels, optionally with
// its resolution in pixels per metre; the pixels are never read.
inline std::string png_header(std::uint32_t width, std::uint32_t height, std::uint32_t pixels_per_metre = 0) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out += be32(13) + "IHDR" + be32(width) + be32(height);
  out += std::string("\x08\x02\x00\x00\x00", 5);
  out += be32(0);  // checksum, not checked
  if (pixels_per_metre) {
    out += be32(9) + "pHYs" + be32(pixels_per_metre) + be32(pixels_per_metre) + std::string("\x01", 1) + be32(0);
  }
  out += be32(0) + "IEND" + be32(0);
  return out;
}

inline scene::PictureFill picture(std::string bytes, std::string part = "/ppt/media/image1.png") {
  scene::PictureFill fill;
  fill.image.part_name = std::move(part);
  fill.image.content_type = "image/png";
  fill.image.bytes = base::SharedBytes(std::move(bytes));
  return fill;
}

inline scene::SceneItem box_item(double width, double height,
                                 scene::SceneGeometry::Kind kind = scene::SceneGeometry::Kind::Rectangle) {
  scene::SceneItem item;
  item.geometry.kind = kind;
  item.width = width;
  item.height = height;
  return item;
}

inline scene::PathSegment seg(scene::PathSegmentKind kind, double x = 0, double y = 0) {
  scene::PathSegment s;
  s.kind = kind;
  s.points[0] = {x, y};
  return s;
}

inline scene::PathSegment cubic(double x1, double y1, double x2, double y2, double x, double y) {
  scene::PathSegment s;
  s.kind = scene::PathSegmentKind::Cubic;
  s.points = {dml::geometry::Point{x1, y1}, dml::geometry::Point{x2, y2}, dml::geometry::Point{x, y}};
  return s;
}

inline scene::Paint solid(double r, double g, double b, double a = 1) { return scene::SolidPaint{r, g, b, a}; }

inline scene::SceneLine line(double width, scene::Paint paint = solid(0, 0, 0)) {
  scene::SceneLine l;
  l.width = width;
  l.paint = std::move(paint);
  return l;
}

// A context over its own fonts, diagnostics and media keys.
struct ContextFixture {
  text::FontDatabase fonts;
  std::vector<std::string> diagnostics;
  MediaKeys keys;
  text::LayoutWorkspace workspace;
  DrawContext context;
  ContextFixture() {
    context.fonts = &fonts;
    context.workspace = &workspace;
    context.diagnostics = &diagnostics;
    context.media_keys = &keys;
  }
};

// The dump of a list of drawn items, one line per item.
inline std::string items_dump(const std::vector<scene::PageItem>& items) {
  std::string out;
  scene::append_page_items_dump(out, items);
  return out;
}

}  // namespace kavlo::render::testing
