// The page model: what the renderer produces and the PDF writer and the
// rasteriser read. One render call gives a RenderedDocument of pages, each a
// list of page items in paint order (glyph runs, positioned glyphs, lines,
// solid rectangles, images, link areas, paths and groups of further items),
// plus the document font table. Items are plain values: copying one copies
// everything it owns, through its groups; nothing refers back to the
// presentation.
//
// Units: points, origin at the top-left corner, y growing downwards; colours
// RGBA in 0..1, not premultiplied; glyph advances already scaled by the size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "dml/geometry/paths.h"
#include "media/picture_recolor.h"
#include "scene/paint.h"
#include "text/fonts/font_database.h"
#include "text/glyph_run.h"
#include "text/text_run.h"

namespace kavlo::scene {

// One entry of the document font table: the face's name, variation
// coordinates, shared file bytes, FontId, collection index and style flags.
using PageFont = text::PageFont;

// Glyphs [glyph_start, glyph_end) show characters [char_start, char_end).
using Cluster = text::GlyphCluster;

// MoveTo, LineTo, CubicTo (two control points, then the end point), Close.
using PathSegment = dml::geometry::PathSegment;
using PathSegmentKind = dml::geometry::SegmentKind;

struct PagePoint {
  double x = 0, y = 0;
  bool operator==(const PagePoint&) const = default;
};

struct PageRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PageRect&) const = default;
};

// Fill rules: 0 nonzero winding, 1 even-odd.
inline constexpr std::uint8_t kFillNonZero = 0;
inline constexpr std::uint8_t kFillEvenOdd = 1;

// A path in the coordinates of the item that uses it (clips, scene items).
struct GeometryPath {
  std::vector<PathSegment> segments;
  std::uint8_t fill_rule = kFillNonZero;
  bool operator==(const GeometryPath&) const = default;
};

// cap 0 butt, 1 round, 2 projecting square; join 0 miter, 1 round, 2 bevel.
struct Stroke {
  std::optional<std::vector<double>> dash;  // absent: a solid line
  Paint paint;
  double width = 1;
  std::uint8_t cap = 0;
  std::uint8_t join = 0;
  bool operator==(const Stroke&) const = default;
};

// The alpha silhouette of a group's children, blurred, tinted and offset,
// painted before them; in the group's own coordinates.
struct Shadow {
  ColorRgba color;
  double offset_x = 0;
  double offset_y = 0;
  double blur_radius = 0;
  bool operator==(const Shadow&) const = default;
};

// Where a run's text sits in its source: span id (0 none), start, end.
struct SourceSpan {
  std::uint32_t id = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const SourceSpan&) const = default;
};

// Glyphs of unshaped text running left to right along the baseline.
struct PositionedGlyphs {
  std::vector<std::uint16_t> glyph_ids;
  std::vector<double> x_advances;
  std::string text;
  PagePoint origin;  // pen start; y is the baseline
  double font_size = 0;
  ColorRgba color;
  text::FontId font_id = 0;
  SourceSpan source_span;
  // As for a glyph run.
  std::optional<text::TextOutline> outline;
  bool filled = true;
  bool operator==(const PositionedGlyphs&) const = default;
};

// Shaped text of one face, size and colour. Glyph i is drawn at (pen_x +
// x_offsets[i], pen_y - y_offsets[i]); then pen_x += x_advances[i] and
// pen_y -= y_advances[i]. Glyphs are in visual order, text in logical order.
struct GlyphRun {
  std::vector<std::uint16_t> glyph_ids;
  std::vector<double> x_advances;
  std::vector<double> y_advances;
  std::vector<double> x_offsets;
  std::vector<double> y_offsets;
  std::vector<Cluster> clusters;  // in glyph order
  std::string text;
  PagePoint origin;
  double font_size = 0;
  std::uint64_t logical_index = 0;
  ColorRgba color;
  text::FontId font_id = 0;
  SourceSpan source_span;
  std::uint8_t bidi_level = 0;  // odd: right to left
  // A stroke along the glyph outlines, over their fill; without `filled`
  // the glyphs show only it (hollow text).
  std::optional<text::TextOutline> outline;
  bool filled = true;
  bool operator==(const GlyphRun&) const = default;
};

// A straight segment drawn with butt caps; dash is (on, off).
struct Line {
  std::optional<std::pair<double, double>> dash;
  PagePoint start;
  PagePoint end;
  double width = 0;
  ColorRgba color;
  bool operator==(const Line&) const = default;
};

struct SolidRect {
  PageRect rect;
  ColorRgba color;
  bool operator==(const SolidRect&) const = default;
};

// A picture repeated over an area: `cell` is one tile, the image drawn at
// the item's `rect` and clipped to it; copies step by the cell's width and
// height in both directions until they cover `area`. With `mirror_x`
// (`mirror_y`) every other column (row) is mirrored about its own centre,
// the columns next to `cell` first. Outputs paint it as one repeating
// pattern, so its cost does not grow with the number of tiles.
struct ImageTiling {
  PageRect cell;
  PageRect area;
  bool mirror_x = false;
  bool mirror_y = false;
  bool operator==(const ImageTiling&) const = default;
};

// Encoded image bytes as stored in the package, stretched over `rect`. The
// bytes are shared, never copied: every picture of one image part holds the
// same buffer, so a consumer decodes (or writes) an image once per buffer
// (the same data() and size()) and colour effects. `recolor` is applied to
// the decoded pixels. With `tiling` the picture is a tiled fill.
struct Image {
  base::SharedBytes data;
  std::string content_type;
  PageRect rect;
  media::PictureRecolor recolor;
  std::optional<ImageTiling> tiling;
  bool operator==(const Image& other) const {
    return content_type == other.content_type && rect == other.rect && data.view() == other.data.view() &&
           recolor == other.recolor && tiling == other.tiling;
  }
};

// A clickable area; draws nothing.
struct Link {
  std::string target;
  PageRect rect;
  bool operator==(const Link&) const = default;
};

struct Path {
  std::vector<PathSegment> segments;
  std::uint8_t fill_rule = kFillNonZero;
  std::optional<Stroke> stroke;
  std::optional<Paint> fill;
  bool operator==(const Path&) const = default;
};

struct PageItem;

// The identity map (a, b, c, d, e, f): a child point (x, y) lands at
// (a·x + c·y + e, b·x + d·y + f) in the parent's coordinates.
using ItemTransform = std::array<double, 6>;
inline constexpr ItemTransform kIdentityTransform{1, 0, 0, 1, 0, 0};

struct TransformGroup {
  std::vector<Shadow> shadows;
  std::vector<PageItem> children;
  std::optional<GeometryPath> clip;  // in the group's own coordinates
  ItemTransform transform = kIdentityTransform;
  double opacity = 1;  // consumers clamp to 0..1
  bool operator==(const TransformGroup&) const;
};

struct Group {
  std::vector<PageItem> children;
  std::uint32_t struct_id = 0;  // 0: not tagged
  bool operator==(const Group&) const;
};

enum class PageItemKind : std::uint8_t {
  PositionedGlyphs,
  GlyphRun,
  Line,
  SolidRect,
  Image,
  Link,
  Path,
  TransformGroup,
  Group,
};

struct PageItem {
  std::variant<PositionedGlyphs, GlyphRun, Line, SolidRect, Image, Link, Path, TransformGroup, Group> value;

  PageItemKind kind() const { return static_cast<PageItemKind>(value.index()); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }
  bool operator==(const PageItem&) const = default;
};

inline bool TransformGroup::operator==(const TransformGroup& o) const {
  return shadows == o.shadows && children == o.children && clip == o.clip && transform == o.transform &&
         opacity == o.opacity;
}
inline bool Group::operator==(const Group& o) const { return children == o.children && struct_id == o.struct_id; }

struct PageModel {
  std::vector<PageItem> items;  // paint order
  std::optional<Paint> background;  // fills (0, 0, width, height) first
  std::uint64_t ordinal = 1;        // position in the render call, from 1
  std::uint64_t page_number = 1;
  double width = 0;
  double height = 0;
  bool operator==(const PageModel&) const = default;
};

struct OutlineEntry {
  std::string title;
  std::uint64_t page = 0;  // target page index, from 0
  double top = 0;
  std::uint32_t level = 0;
  bool operator==(const OutlineEntry&) const = default;
};

enum class StructureKind : std::uint8_t {
  Document,
  Paragraph,
  Heading,
  List,
  ListItem,
  Table,
  TableRow,
  TableHeaderCell,
  TableDataCell,
  Figure,
};

struct StructureNode {
  std::vector<std::uint32_t> children;  // node ids in reading order
  std::optional<std::string> alt_text;
  std::uint32_t id = 0;  // position in `nodes` plus 1
  StructureKind kind = StructureKind::Document;
  std::uint8_t heading_level = 0;
  bool operator==(const StructureNode&) const = default;
};

struct StructureTree {
  std::vector<StructureNode> nodes;
  std::uint32_t root = 0;
  bool operator==(const StructureTree&) const = default;
};

// What a written file says about the document it holds. The dates are W3C
// date-time texts as a deck's core properties hold them ("2024-05-01T09:30:00Z").
struct DocumentInfo {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
  std::optional<std::string> creator;
  std::optional<std::string> created;
  std::optional<std::string> modified;
  bool operator==(const DocumentInfo&) const = default;
};

// One render call's output. Pages are shared read-only once rendered.
struct RenderedDocument {
  std::vector<std::shared_ptr<const PageModel>> pages;
  std::vector<PageFont> font_uses;  // one per face of the call's database
  std::vector<OutlineEntry> outline;
  std::vector<std::string> diagnostics;
  // Per page, the diagnostics that page gave rise to (its scene's, those of
  // drawing it and the font notes first raised while drawing it), for the
  // calls that report one page.
  std::vector<std::vector<std::string>> page_diagnostics;
  std::optional<StructureTree> structure;
  std::optional<DocumentInfo> info;
};

// The closed outline of a rectangle: MoveTo(x, y), LineTo(x + w, y),
// LineTo(x + w, y + h), LineTo(x, y + h), Close; nonzero. No check of the
// numbers.
GeometryPath rectangle_path(double x, double y, double width, double height);

// The cluster rule of glyph runs (the text engine's): glyph ranges tile the
// glyphs in order, character ranges tile the characters ascending, or
// descending for right to left.
using text::clusters_cover_text;

// Whether consumers may use a run: position lists as long as the glyph ids,
// level at most 126, a finite sum of x advances and finite positions, and
// clusters covering the text's characters (right to left at odd levels).
bool validate_glyph_run(const GlyphRun& run);

// A deep copy: lists, texts and groups are copied; image and font bytes are
// shared, as they never change.
PageItem clone_page_item(const PageItem& item);

}  // namespace kavlo::scene
