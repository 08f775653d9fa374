// What a Windows metafile (WMF) or enhanced metafile (EMF) draws, as a
// neutral display list: filled, stroked and clipped paths, text runs with
// their font and alignment, and bitmaps as decoded pixels or as the JPEG
// or PNG bytes a bitmap record carries. Every coordinate is in the
// picture's device space (the mapping modes, window, viewport and world
// transforms already applied), y growing downwards; `bounds` is the
// rectangle of that space the picture stands for (the placeable header's
// box of a WMF, the frame of an EMF), which a caller maps onto its frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavlo::metafile {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// 8-bit straight colour.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

enum class SegmentKind : std::uint8_t { Move, Line, Cubic, Close };

// A cubic holds its two control points, then its end point; Move and Line
// hold their point in p[0].
struct Segment {
  SegmentKind kind = SegmentKind::Move;
  Point p[3];
  bool operator==(const Segment&) const = default;
};

struct Shape {
  std::vector<Segment> segments;
  bool even_odd = false;
  bool operator==(const Shape&) const = default;
};

// Pixels as straight RGBA rows, top row first.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Pixels&) const = default;
};

// A bitmap's content: pixels, or the JPEG or PNG file a bitmap record
// embeds ("image/jpeg", "image/png").
struct EncodedImage {
  std::string content_type;
  std::string bytes;
  bool operator==(const EncodedImage&) const = default;
};

using Bitmap = std::variant<Pixels, EncodedImage>;

// GDI hatch styles: 0 horizontal, 1 vertical, 2 forward diagonal (\),
// 3 backward diagonal (/), 4 cross, 5 diagonal cross.
struct Hatch {
  std::uint8_t style = 0;
  std::optional<Color> background;  // opaque background mode: its colour
  bool operator==(const Hatch&) const = default;
};

// A linear blend from `from` at `start` to `to` at `end`, held beyond them.
struct Gradient {
  Point start, end;
  Color from, to;
  bool operator==(const Gradient&) const = default;
};

struct Fill {
  Color color;
  std::optional<Hatch> hatch;
  // A pattern brush: the tile, one pixel a device unit, from the origin.
  std::optional<Pixels> pattern;
  std::optional<Gradient> gradient;
  bool operator==(const Fill&) const = default;
};

enum class Dash : std::uint8_t { Solid, Dash, Dot, DashDot, DashDotDot };

struct Stroke {
  Color color;
  double width = 0;  // device units; 0 for a cosmetic pen (one device pixel)
  Dash dash = Dash::Solid;
  std::uint8_t cap = 1;   // 0 butt, 1 round, 2 square
  std::uint8_t join = 1;  // 0 miter, 1 round, 2 bevel
  bool operator==(const Stroke&) const = default;
};

// Items name their clip by its place in `Picture::clips` plus one; 0 is
// unclipped. A clip is the intersection of its shapes.
struct PathItem {
  Shape shape;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  std::uint32_t clip = 0;
  bool operator==(const PathItem&) const = default;
};

// Horizontal placement of a text run about its reference point, and the
// vertical one.
enum class TextAnchorX : std::uint8_t { Left, Center, Right };
enum class TextAnchorY : std::uint8_t { Top, Baseline, Bottom };

struct TextItem {
  std::string text;  // UTF-8, as the font's character set reads it
  std::string face;  // the font's face name
  Point reference;
  double height = 0;  // em size in device units
  double width = 0;   // average character width in device units; 0 default
  double escapement = 0;  // degrees counterclockwise as seen
  // The advance the record gives the whole run in device units, when it
  // gives one per character; 0 when not.
  double advance = 0;
  std::uint16_t weight = 400;
  std::uint8_t charset = 0;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  TextAnchorX anchor_x = TextAnchorX::Left;
  TextAnchorY anchor_y = TextAnchorY::Top;
  Color color;
  std::optional<Color> background;  // opaque background mode
  std::uint32_t clip = 0;
  bool operator==(const TextItem&) const = default;
};

// A bitmap drawn onto the parallelogram whose corners are `origin` (the
// bitmap's top-left), `x_end` (top-right) and `y_end` (bottom-left).
struct BitmapItem {
  Bitmap bitmap;
  Point origin;
  Point x_end;
  Point y_end;
  std::uint32_t clip = 0;
  bool operator==(const BitmapItem&) const = default;
};

using Item = std::variant<PathItem, TextItem, BitmapItem>;

struct Picture {
  Rect bounds;
  // Device units of one pixel of a 96 dpi screen: the width of a cosmetic
  // pen and the step of hatches.
  double pixel = 1;
  std::vector<Item> items;  // paint order
  std::vector<std::vector<Shape>> clips;
  // What could not be drawn: at most one per damaged picture, plus one
  // naming the kinds of record skipped.
  std::vector<std::string> diagnostics;
  bool operator==(const Picture&) const = default;
};

}  // namespace kavlo::metafile
