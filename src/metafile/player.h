// The device context the WMF and EMF records play against, and the drawing
// it gives: mapping, saved states, objects, the path bracket, clips, and the
// display list items of every primitive. The two record readers decode
// their records' fields and call it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "metafile/display_list.h"

namespace kavlo::metafile::detail {

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Xform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};
// `first` applied, then `second`.
Xform then(const Xform& first, const Xform& second);

struct PenObject {
  std::uint32_t style = 0;
  double width = 0;  // logical units
  Color color;
  bool cosmetic = true;
};
struct BrushObject {
  std::uint32_t style = 0;  // 0 solid, 1 null, 2 hatched, 3/5/6 pattern
  Color color{255, 255, 255, 255};
  std::uint32_t hatch = 0;
  std::optional<Pixels> pattern;
};
struct FontObject {
  double height = 0;  // logical units: negative the em size, positive the cell height
  double width = 0;
  double escapement = 0;  // tenths of a degree
  std::uint32_t weight = 400;
  std::uint8_t charset = 0;
  bool italic = false, underline = false, strike = false;
  std::string face;
};
struct PaletteObject {
  std::vector<Color> colors;
};
struct RegionObject {
  std::vector<Rect> rects;  // logical units (WMF)
};
using Object = std::variant<std::monostate, PenObject, BrushObject, FontObject, PaletteObject, RegionObject>;

// GDI constants the players share.
inline constexpr std::uint32_t kPenNull = 5;
inline constexpr std::uint32_t kBrushNull = 1;
inline constexpr std::uint32_t kBrushHatched = 2;

struct DcState {
  std::uint32_t map_mode = 1;
  Point window_org, window_ext{1, 1}, viewport_org, viewport_ext{1, 1};
  bool viewport_ext_set = false, viewport_org_set = false;
  Xform world;
  PenObject pen{0, 0, Color{0, 0, 0, 255}, true};
  BrushObject brush;
  FontObject font;
  Color text_color{0, 0, 0, 255};
  Color background{255, 255, 255, 255};
  bool opaque_background = true;
  std::uint32_t text_align = 0;
  bool winding = false;
  bool clockwise_arcs = false;
  Point current;  // logical
  std::optional<std::vector<Shape>> clip;  // device units; none: unclipped
  std::uint32_t clip_index = 0;            // its place in the picture's clips plus one, once stored
  std::vector<Color> palette;
};

// Raster operations that bitmaps and pattern blits use.
inline constexpr std::uint32_t kSrcCopy = 0x00CC0020;
inline constexpr std::uint32_t kSrcPaint = 0x00EE0086;
inline constexpr std::uint32_t kSrcAnd = 0x008800C6;
inline constexpr std::uint32_t kSrcInvert = 0x00660046;
inline constexpr std::uint32_t kNotSrcCopy = 0x00330008;
inline constexpr std::uint32_t kPatCopy = 0x00F00021;
inline constexpr std::uint32_t kBlackness = 0x00000042;
inline constexpr std::uint32_t kWhiteness = 0x00FF0062;

// Thrown nowhere: a damaged record makes the reader stop and report.
struct Stop {
  std::string reason;
};

class Player {
 public:
  explicit Player(Picture& picture) : picture_(picture) {}

  DcState state;
  // The device-space frame; the default viewport of a window mapped
  // without one.
  Rect frame;
  bool frame_known = false;
  // Whether a viewport origin never set is the frame's top-left corner (a
  // WMF, whose device space is its frame), rather than the device's origin.
  bool frame_origin_viewport = false;
  // Device units per millimetre, for the fixed mapping modes.
  double device_per_mm_x = 96 / 25.4, device_per_mm_y = 96 / 25.4;

  // Objects.
  void reserve_objects(std::size_t count);
  // WMF: the first free slot; false when the table is full.
  bool create_object(Object object);
  // EMF: at `index`; false when outside the table.
  bool place_object(std::size_t index, Object object);
  void select_object(std::size_t index);
  void select_stock_object(std::uint32_t stock);
  void delete_object(std::size_t index);
  const Object* object(std::size_t index) const;

  // States.
  bool save();
  void restore(std::int64_t which);  // negative: relative; positive: absolute (EMF)

  // Mapping.
  Point to_device(Point logical) const;
  Xform logical_to_device() const;
  double device_scale_x() const;
  double device_scale_y() const;
  Color resolve_color(std::uint32_t colorref) const;
  // A brush of a logical brush record: style, colour and hatch; the styles
  // that need a bitmap the record does not carry paint solid.
  BrushObject logical_brush(std::uint32_t style, std::uint32_t colorref, std::uint32_t hatch) const;

  // Drawing, in logical units.
  void move_to(Point p);
  void line_to(Point p);
  void poly(std::span<const Point> points, bool closed, bool bezier, bool from_current);
  void poly_polygon(std::span<const Point> points, std::span<const std::uint32_t> counts, bool closed);
  void rectangle(Rect box);
  void round_rectangle(Rect box, double corner_w, double corner_h);
  void ellipse(Rect box);
  // 0 arc, 1 chord, 2 pie; `to` moves the current position (ArcTo).
  void arc(Rect box, Point start, Point end, int kind, bool to = false);
  void angle_arc(Point centre, double radius, double start_deg, double sweep_deg);
  // Fills a device-space shape with the current brush (or `color`).
  void fill_device(Shape shape, std::optional<Color> color = std::nullopt);
  void fill_rects_with(std::span<const Rect> rects, const BrushObject& brush, bool logical);
  // Fills a logical shape with `fill` whatever the brush, without a stroke.
  void fill_logical(std::span<const Point> polygon, const Fill& fill);
  void text(Point reference, std::string utf8, double logical_advance, std::optional<Rect> opaque_rect,
            std::optional<Rect> clip_rect, bool update_cp);
  // A bitmap onto the logical rectangle (x, y, w, h) with a raster operation.
  void bitmap(Bitmap bitmap, Rect dest_logical, std::uint32_t rop);
  void pattern_blit(Rect dest_logical, std::uint32_t rop);

  // The path bracket (EMF).
  void begin_path();
  void end_path();
  void close_figure();
  void abort_path();
  void fill_path(bool fill, bool stroke);
  void select_clip_path(std::uint32_t mode);

  // Clips.
  void intersect_clip(Rect logical);
  void exclude_clip(Rect logical);
  void select_clip_rects(std::span<const Rect> device_rects, std::uint32_t mode);
  void reset_clip();
  void offset_clip(double dx_logical, double dy_logical);

  // The segments drawn so far; the reader stops past the bound.
  bool over_budget() const { return budget_used_ > budget_; }

 private:
  std::optional<Fill> current_fill() const;
  std::optional<Stroke> current_stroke() const;
  std::uint32_t clip_index();
  void emit_shape(Shape shape, bool fill, bool stroke);
  void add_segments(std::size_t n) { budget_used_ += n; }
  void append_logical(Shape& shape, std::span<const Point> points, bool closed, bool bezier, bool move_first);
  void arc_segments(Shape& shape, Rect box, double start, double sweep, bool move_first);
  double arc_sign() const;
  void flush_mask();

  Picture& picture_;
  std::vector<Object> objects_;
  std::vector<DcState> saved_;
  bool in_path_ = false;
  Shape path_;
  std::size_t budget_used_ = 0;
  std::size_t budget_ = 0;
  // The last AND-mask bitmap, kept until the bitmap it masks comes.
  struct Mask {
    std::size_t item = 0;
    Pixels pixels;
    Point origin, x_end, y_end;
  };
  std::optional<Mask> mask_;

 public:
  void set_budget(std::size_t budget) { budget_ = budget; }
};

// Text of 8-bit records in the font's character set, as UTF-8: Windows-1252
// for most; the symbol character set keeps each byte's code.
std::string decode_8bit_text(std::string_view bytes, std::uint8_t charset);
// UTF-16LE code units as UTF-8 (lone surrogates as U+FFFD).
std::string decode_utf16_text(std::string_view bytes);

}  // namespace kavlo::metafile::detail
