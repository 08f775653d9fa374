// The scene of one page: the background and, in paint order, one item for
// every drawable shape of the master, the layout and the page, with every
// inherited property resolved, plus the diagnostics of what is not drawn as
// the document asks. Lengths are points, angles degrees, colours 0..1.
//
// Placement of an item: a point (u, v) of its box (0..width, 0..height) is
// mirrored about the box centre by the flips, rotated about the centre by
// `rotation` (clockwise on the y-down page), moved by `position`, and mapped
// by the group transform: offset + x * axis_x + y * axis_y.
//
// The scene owns everything except the image bytes, which it shares with the
// document; it is used while the document is held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/box.h"
#include "dml/geometry/paths.h"
#include "scene/page_model.h"
#include "scene/paint.h"
#include "scene/picture_fill.h"
#include "scene/placement.h"
#include "scene/prepared_text.h"

namespace kavlo::pml {
struct ShapeTreeChild;
}

namespace kavlo::scene {

struct SceneShadow {
  ColorRgba color{0, 0, 0, 1};
  double blur_radius = 0;
  double dx = 0, dy = 0;
  bool operator==(const SceneShadow&) const = default;
};

// One subpath in the item box; segments are moves, lines, cubics and closes.
struct SceneSubpath {
  std::vector<dml::geometry::PathSegment> segments;
  bool flag = false;
  bool operator==(const SceneSubpath&) const = default;
};

struct SceneTextBox {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SceneTextBox&) const = default;
};

struct SceneGeometry {
  enum class Kind : std::uint64_t {
    Path = 0,
    PathWithTextBox = 1,
    Rectangle = 2,  // the item rectangle (0, 0, width, height)
    Bounds = 4,     // the same rectangle, marking a fallback
  };
  Kind kind = Kind::Rectangle;
  std::vector<SceneSubpath> subpaths;  // Path and PathWithTextBox
  SceneTextBox text_box;               // PathWithTextBox
  bool operator==(const SceneGeometry&) const = default;
};

// An outline as the scene resolves it is the stroke the renderer draws:
// dash lengths (none for a solid line), paint, width, cap 0 flat, 1 round,
// 2 square, join 0 miter, 1 round, 2 bevel.
using SceneLine = Stroke;

// Width class 0 sm, 1 med, 2 lg, 255 no decoration (the other two bytes then
// carry nothing); length class 0 sm, 1 med, 2 lg; shape 0 triangle, 1 stealth,
// 2 diamond, 3 oval, 4 arrow.
struct LineEnd {
  static constexpr std::uint8_t kNone = 255;
  std::uint8_t width_class = kNone;
  std::uint8_t length_class = 0;
  std::uint8_t shape = 0;
  bool operator==(const LineEnd&) const = default;
};

// Nothing besides fill and line.
struct PlainContent {};
// A picture placed in the item box.
struct PictureContent {
  base::Box<PictureFill> picture;  // boxed, as are the other large members: items stay small
};
// A shape's text, prepared for layout.
struct TextContent {
  PreparedTextBody body;
  bool operator==(const TextContent&) const = default;
};

// One border of a table cell with the step of the style cascade that set
// it (1 the whole table, then one more per region that applied to the
// cell; 0 for a border only the cell itself states). A border without a
// line is an explicit "no line" (a:noFill): it takes part in deciding a
// segment shared with a neighbour like any other border, and where it wins
// nothing is drawn there. A side the cell says nothing about has no
// CellBorder at all.
struct CellBorder {
  std::optional<SceneLine> line;
  std::uint8_t order = 0;
  bool operator==(const CellBorder&) const = default;
};

// One cell of a table: fill, borders, margins (points), its text, and its
// span and merge attributes as the table states them.
struct PreparedTableCell {
  std::optional<Paint> fill;
  std::optional<CellBorder> left, right, top, bottom;
  double margin_left = 7.2, margin_top = 3.6, margin_right = 7.2, margin_bottom = 3.6;
  std::optional<PreparedTextBody> text;
  std::uint32_t row_span = 1;
  std::uint32_t grid_span = 1;
  bool h_merge = false;
  bool v_merge = false;
  bool operator==(const PreparedTableCell&) const = default;
};

struct TableRowContent {
  std::vector<PreparedTableCell> cells;
  double height = 0;  // points
  bool operator==(const TableRowContent&) const = default;
};

// Column widths in grid order, rows of cells, the table background and the
// direction: right to left lays the columns out from the right edge.
struct TableContent {
  std::vector<double> column_widths;  // points
  std::vector<TableRowContent> rows;
  base::Box<Paint> background;  // boxed: a table's item stays no larger than a text item
  bool right_to_left = false;
  bool operator==(const TableContent&) const = default;
};
// A picture fill a drawing paints over `rect` (in the drawing's
// coordinates), beneath the group's child `before` (a chart's background
// picture under its plot).
struct DrawingPicture {
  PictureFill fill;
  PageRect rect;
  std::size_t before = 0;
  bool operator==(const DrawingPicture& other) const {
    return rect == other.rect && before == other.before && fill.image.part_name == other.fill.image.part_name &&
           fill.alpha == other.fill.alpha;
  }
};

// A ready group of page items with its transform (charts, labelled
// placeholders, a notes page's slide image), copied into the page as it is,
// with the pictures it paints among them (in ascending `before`; boxed, as
// few drawings have one).
struct DrawingContent {
  base::Box<TransformGroup> group{TransformGroup{}};
  base::Box<std::vector<DrawingPicture>> pictures;
  bool operator==(const DrawingContent&) const = default;
};

using SceneContent = std::variant<PlainContent, TextContent, PictureContent, TableContent, DrawingContent>;

struct SceneItem {
  base::Box<SceneShadow> shadow;  // boxed, as are the other optional members most items lack
  base::Box<PictureFill> picture_fill;  // clipped to the geometry; boxed as rare
  SceneGeometry geometry;
  std::optional<SceneLine> line;
  SceneContent content;
  std::optional<Paint> fill;
  GroupTransform group_transform;  // scales already applied (both 1)
  double x = 0, y = 0;           // position, group scale applied
  double width = 0, height = 0;  // size, group scale applied
  double rotation = 0;           // degrees as the document gives them
  std::string label;             // what a fallback stands in for; empty otherwise
  bool flip_h = false;
  bool flip_v = false;
  LineEnd head_end;
  LineEnd tail_end;
};

// Where a scene item comes from.
struct ItemSource {
  SourceTree tree = SourceTree::Slide;
  const pml::ShapeTreeChild* child = nullptr;
};

// none, a picture or a paint.
using SceneBackground = std::variant<std::monostate, PictureFill, Paint>;

struct SlideScene {
  SceneBackground background;
  std::vector<SceneItem> items;  // paint order
  std::vector<std::string> diagnostics;
  double page_width = 0;
  double page_height = 0;
  std::uint64_t unresolved_shape_count = 0;
  // Per item: per text body it draws, one direction byte per paragraph
  // (0 unspecified, 1 left to right, 2 right to left).
  std::vector<std::vector<std::vector<std::uint8_t>>> paragraph_directions;
  // Per item: the tree its shape comes from and the shape-tree child (which
  // lives in the page's parts, as long as the caller keeps them).
  std::vector<ItemSource> item_sources;
};

}  // namespace kavlo::scene
