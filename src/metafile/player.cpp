/*
 * Turns drawing calls in logical coordinates into the items of a display list. Selecting an object
 * copies it into `state`; a drawing call maps its points with the transform of that moment, builds
 * a device-space Shape and passes it on, mostly through emit_shape, which adds it to an open path
 * or paints it with the current brush and pen. Clips are kept in device space and written to the
 * picture when an item first needs them. A path runs from begin_path to fill_path or
 * select_clip_path, which consume it. A bitmap ANDed onto the picture is remembered so that the
 * next one can be merged with it.
 */
#include "metafile/player.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/limits.h"
#include "base/utf8.h"

namespace kavlo::metafile::detail {

namespace {

constexpr std::uint32_t kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5,
                        kMmTwips = 6, kMmIsotropic = 7;

// Control point distance of a quarter ellipse drawn as one cubic.
constexpr double kKappa = 0.5522847498307936;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The points a kind does not use stay zero, so the finiteness test in emit_shape can look at all
// three.
Segment move(Point p) { return Segment{SegmentKind::Move, {p, {}, {}}}; }
Segment line(Point p) { return Segment{SegmentKind::Line, {p, {}, {}}}; }
Segment cubic(Point a, Point b, Point c) { return Segment{SegmentKind::Cubic, {a, b, c}}; }

// No mapping is applied: the rectangle must already be in device units.
Shape rect_shape(const Rect& r) {
  Shape s;
  s.segments = {move({r.left, r.top}), line({r.right, r.top}), line({r.right, r.bottom}), line({r.left, r.bottom}),
                Segment{SegmentKind::Close, {}}};
  return s;
}

// Indexed by the byte less 0x80, for bytes 0x80 to 0x9F only; 0xFFFD marks bytes without a
// character.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

}  // namespace

// The order matters: scaling by 2 and then moving by 5 takes 3 to 11, the other way round it takes
// 3 to 16.
Xform then(const Xform& m, const Xform& n) {
  // n applied to m's result.
  return Xform{n.a * m.a + n.c * m.b,       n.b * m.a + n.d * m.b,       n.a * m.c + n.c * m.d,
               n.b * m.c + n.d * m.d,       n.a * m.e + n.c * m.f + n.e, n.b * m.e + n.d * m.f + n.f};
}

std::string decode_8bit_text(std::string_view bytes, std::uint8_t charset) {
  std::string out;
  for (unsigned char c : bytes) {
    // Character set 2 passes each byte through as its own code, zero included. In the others zeros
    // are dropped and 0x80 to 0x9F go through the table, so 0x93 becomes 0x201C.
    if (c == 0 && charset != 2) continue;
    char32_t code = c;
    if (charset != 2 && c >= 0x80 && c < 0xA0) code = kCp1252High[c - 0x80];
    base::append_utf8(out, code);
  }
  return out;
}

std::string decode_utf16_text(std::string_view bytes) {
  std::string out;
  // An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips
        // the low half, which would otherwise be read again as a stray one.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // Only the high half is replaced; i is not moved on, so the unit after it is read in its
        // own turn.
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    if (u == 0) continue;
    base::append_utf8(out, u);
  }
  return out;
}

// ---- objects and states --------------------------------------------------

void Player::reserve_objects(std::size_t count) {
  // Drops the objects held so far, and caps a count taken from a file before memory is set aside
  // for it.
  objects_.assign(std::min<std::size_t>(count, base::kMaxMetafileObjects), Object{});
}

bool Player::create_object(Object object) {
  // The lowest free slot is taken, because later records name an object by that number: after slot
  // 1 of three is deleted, the next object created becomes number 1 again.
  for (auto& slot : objects_)
    if (std::holds_alternative<std::monostate>(slot)) {
      slot = std::move(object);
      return true;
    }
  // A table the header sized too small grows, within the bound.
  if (objects_.size() >= base::kMaxMetafileObjects) return false;
  objects_.push_back(std::move(object));
  return true;
}

bool Player::place_object(std::size_t index, Object object) {
  // Here the caller names the slot. The table grows up to it, with empty slots between, and an
  // object already there is replaced.
  if (index >= base::kMaxMetafileObjects) return false;
  if (index >= objects_.size()) objects_.resize(index + 1);
  objects_[index] = std::move(object);
  return true;
}

const Object* Player::object(std::size_t index) const { return index < objects_.size() ? &objects_[index] : nullptr; }

void Player::select_object(std::size_t index) {
  // Selecting copies the object, so deleting or replacing its slot later does not change what is
  // drawn with it.
  const Object* o = object(index);
  if (!o) return;
  if (const auto* pen = std::get_if<PenObject>(o)) state.pen = *pen;
  else if (const auto* brush = std::get_if<BrushObject>(o)) state.brush = *brush;
  else if (const auto* font = std::get_if<FontObject>(o)) state.font = *font;
  else if (const auto* palette = std::get_if<PaletteObject>(o)) state.palette = palette->colors;
  else if (const auto* region = std::get_if<RegionObject>(o)) {
    // A region selected into the context is its clip (WMF).
    reset_clip();
    std::vector<Shape> shapes;
    // All rectangles go into one shape, which makes the clip their union; as separate shapes they
    // would be intersected.
    Shape s;
    for (const Rect& r : region->rects) {
      const Point corners[4] = {to_device({r.left, r.top}), to_device({r.right, r.top}), to_device({r.right, r.bottom}),
                                to_device({r.left, r.bottom})};
      s.segments.push_back(move(corners[0]));
      for (int i = 1; i < 4; ++i) s.segments.push_back(line(corners[i]));
      s.segments.push_back(Segment{SegmentKind::Close, {}});
    }
    if (!s.segments.empty()) state.clip = std::vector<Shape>{std::move(s)};
  }
}

void Player::select_stock_object(std::uint32_t stock) {
  const auto grey = [](std::uint8_t v) { return Color{v, v, v, 255}; };
  switch (stock) {
    case 0: state.brush = BrushObject{0, grey(255), 0, {}}; break;
    case 1: state.brush = BrushObject{0, grey(192), 0, {}}; break;
    case 2: state.brush = BrushObject{0, grey(128), 0, {}}; break;
    case 3: state.brush = BrushObject{0, grey(64), 0, {}}; break;
    case 4: state.brush = BrushObject{0, grey(0), 0, {}}; break;
    case 5: state.brush = BrushObject{kBrushNull, grey(0), 0, {}}; break;
    case 6: state.pen = PenObject{0, 0, grey(255), true}; break;
    case 7: state.pen = PenObject{0, 0, grey(0), true}; break;
    case 8: state.pen = PenObject{kPenNull, 0, grey(0), true}; break;
    // These stock numbers all select the same default font.
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: state.font = FontObject{}; break;
    // With an empty palette, colours given by index resolve to black.
    case 15: state.palette.clear(); break;
    default: break;
  }
}

void Player::delete_object(std::size_t index) {
  // The slot is emptied and not erased, so the numbers of the other objects hold and create_object
  // can use it again.
  if (index < objects_.size()) objects_[index] = Object{};
}

bool Player::save() {
  if (saved_.size() >= base::kMaxMetafileSavedStates) return false;
  // The copy includes the clip and its index; restoring brings both back together.
  saved_.push_back(state);
  return true;
}

void Player::restore(std::int64_t which) {
  if (saved_.empty()) return;
  // A negative number counts back from the newest state, a positive one names a level from the
  // oldest. With three saved, -1 takes the third and 1 the first. Numbers that reach too far are
  // clamped, so -9 takes the first and 9 the third; 0 does nothing.
  std::size_t keep = 0;  // states left on the stack after the restore
  if (which < 0) {
    const auto back = static_cast<std::size_t>(std::min<std::int64_t>(-which, static_cast<std::int64_t>(saved_.size())));
    keep = saved_.size() - back;
  } else if (which > 0) {
    keep = static_cast<std::size_t>(std::min<std::int64_t>(which, static_cast<std::int64_t>(saved_.size()))) - 1;
  } else {
    return;
  }
  // The state is copied out before the resize destroys it along with those saved after it.
  state = saved_[keep];
  saved_.resize(keep);
}

// ---- mapping ---------------------------------------------------------------

Xform Player::logical_to_device() const {
  // Worked out anew on each call, so a change to the state takes effect at once. The world
  // transform acts first, then the page mapping from window to viewport.
  const DcState& s = state;
  double sx = 1, sy = 1;
  Point vo = s.viewport_org, wo = s.window_org;
  if (!s.viewport_org_set && frame_known && frame_origin_viewport) vo = {frame.left, frame.top};
  switch (s.map_mode) {
    case kMmText: break;
    // In these fixed scales y grows upwards, hence the minus sign. One unit is a tenth of a
    // millimetre here; the English ones use 0.254 and 0.0254 mm, and 1440 twips make 25.4 mm.
    case kMmLoMetric: sx = device_per_mm_x / 10, sy = -device_per_mm_y / 10; break;
    case kMmHiMetric: sx = device_per_mm_x / 100, sy = -device_per_mm_y / 100; break;
    case kMmLoEnglish: sx = device_per_mm_x * 0.254, sy = -device_per_mm_y * 0.254; break;
    case kMmHiEnglish: sx = device_per_mm_x * 0.0254, sy = -device_per_mm_y * 0.0254; break;
    case kMmTwips: sx = device_per_mm_x * 25.4 / 1440, sy = -device_per_mm_y * 25.4 / 1440; break;
    default: {
      // A window mapped without a viewport of its own fills the frame.
      Point ve = s.viewport_ext;
      if (!s.viewport_ext_set && frame_known) {
        ve = {frame.width(), frame.height()};
        if (!s.viewport_org_set) vo = {frame.left, frame.top};
      }
      // A window 1000 wide on a viewport 500 wide scales by 0.5. A window extent of zero gives
      // scale 1 instead of a division by zero.
      sx = s.window_ext.x != 0 ? ve.x / s.window_ext.x : 1;
      sy = s.window_ext.y != 0 ? ve.y / s.window_ext.y : 1;
      // Both axes take the smaller scale so that shapes keep their proportions, and each keeps its
      // own sign: 0.5 and -0.25 become 0.25 and -0.25.
      if (s.map_mode == kMmIsotropic) {
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
    }
  }
  // Places the window origin on the viewport origin. With scale 0.5, window origin 100 and
  // viewport origin 10 the shift is -40, and 100 maps to 50 - 40 = 10.
  const Xform page{sx, 0, 0, sy, vo.x - wo.x * sx, vo.y - wo.y * sy};
  return then(s.world, page);
}

Point Player::to_device(Point p) const { return logical_to_device().apply(p); }

double Player::device_scale_x() const {
  // The length of the mapped unit vector, so a turn or a flip does not change the scale.
  const Xform m = logical_to_device();
  return std::hypot(m.a, m.b);
}
double Player::device_scale_y() const {
  const Xform m = logical_to_device();
  return std::hypot(m.c, m.d);
}

Color Player::resolve_color(std::uint32_t ref) const {
  // A top byte of 1 makes the low 16 bits a palette index, and black answers an index past the
  // palette. Otherwise red is the lowest byte: 0x000000FF is red.
  if ((ref >> 24) == 1) {
    const std::size_t index = ref & 0xFFFF;
    if (index < state.palette.size()) return state.palette[index];
    return Color{0, 0, 0, 255};
  }
  return Color{static_cast<std::uint8_t>(ref & 0xFF), static_cast<std::uint8_t>((ref >> 8) & 0xFF),
               static_cast<std::uint8_t>((ref >> 16) & 0xFF), 255};
}

BrushObject Player::logical_brush(std::uint32_t style, std::uint32_t colorref, std::uint32_t hatch) const {
  BrushObject brush;
  // Style 3 and styles above 6 are painted as solid brushes in their colour.
  brush.style = style == 3 || style > 6 ? 0 : style;
  brush.color = resolve_color(colorref);
  brush.hatch = hatch;
  return brush;
}

// ---- pens, brushes, clips --------------------------------------------------

std::optional<Fill> Player::current_fill() const {
  const BrushObject& b = state.brush;
  if (b.style == kBrushNull) return std::nullopt;
  Fill fill{b.color, std::nullopt, std::nullopt, std::nullopt};
  if (b.style == kBrushHatched) {
    // Larger hatch numbers are held at 5, the last style Hatch knows.
    Hatch hatch{static_cast<std::uint8_t>(std::min<std::uint32_t>(b.hatch, 5)), std::nullopt};
    if (state.opaque_background) hatch.background = state.background;
    fill.hatch = hatch;
  } else if (b.pattern) {
    fill.pattern = b.pattern;
  }
  return fill;
}

std::optional<Stroke> Player::current_stroke() const {
  const PenObject& p = state.pen;
  // The style packs three fields: dash in the low four bits, cap in 0x0F00 and join in 0xF000.
  // 0x2201 is a dashed line with a butt cap and a mitred join.
  const std::uint32_t style = p.style & 0x0F;
  if (style == kPenNull) return std::nullopt;
  Stroke s;
  s.color = p.color;
  // A stroke has one width even where the axes scale differently, so the mean is used: with scales
  // 2 and 4 a pen of 5 becomes 15.
  const double scale = (device_scale_x() + device_scale_y()) / 2;
  s.width = p.cosmetic ? 0 : std::abs(p.width) * scale;
  // A width of 0 falls back to the cosmetic pen.
  if (!std::isfinite(s.width)) s.width = 0;
  switch (style) {
    case 1: s.dash = Dash::Dash; break;
    case 2: s.dash = Dash::Dot; break;
    case 3: s.dash = Dash::DashDot; break;
    case 4: s.dash = Dash::DashDotDot; break;
    default: s.dash = Dash::Solid;
  }
  const std::uint32_t cap = p.style & 0x0F00, join = p.style & 0xF000;
  // The values change their numbering here: cap bits of zero mean round, which Stroke calls 1. The
  // join goes the same way.
  s.cap = cap == 0x0100 ? 2 : cap == 0x0200 ? 0 : 1;
  s.join = join == 0x1000 ? 2 : join == 0x2000 ? 0 : 1;
  return s;
}

// The clip is written on first use, so clips nothing is drawn under leave no entry and items under
// one clip share theirs. Code that changes state.clip must set clip_index to 0, or later items
// would still name the old clip. The size after the push is the place plus one.
std::uint32_t Player::clip_index() {
  if (!state.clip) return 0;
  if (state.clip_index == 0) {
    picture_.clips.push_back(*state.clip);
    state.clip_index = static_cast<std::uint32_t>(picture_.clips.size());
  }
  return state.clip_index;
}

void Player::reset_clip() {
  state.clip.reset();
  state.clip_index = 0;
}

void Player::intersect_clip(Rect r) {
  Shape s;
  // Corners are mapped one by one, so a turned world gives a turned clip. Once mapped it stays put
  // when the transform changes later.
  const Point c[4] = {to_device({r.left, r.top}), to_device({r.right, r.top}), to_device({r.right, r.bottom}),
                      to_device({r.left, r.bottom})};
  s.segments = {move(c[0]), line(c[1]), line(c[2]), line(c[3]), Segment{SegmentKind::Close, {}}};
  if (!state.clip) state.clip.emplace();
  // A clip is the intersection of its shapes, so adding one narrows it.
  state.clip->push_back(std::move(s));
  state.clip_index = 0;
}

void Player::exclude_clip(Rect r) {
  // Everything but the rectangle: a frame far around the picture with the
  // rectangle as a hole.
  const double w = std::max({std::abs(frame.width()), std::abs(frame.height()), 1.0});
  // For a frame from 0 to 200 by 0 to 100, w is 200 and the outer box spans -20000 to 20200
  // across. The minimum of 1 keeps the box from collapsing when the frame is empty.
  const Rect far{frame.left - 100 * w, frame.top - 100 * w, frame.right + 100 * w, frame.bottom + 100 * w};
  Shape s = rect_shape(far);
  const Point c[4] = {to_device({r.left, r.top}), to_device({r.right, r.top}), to_device({r.right, r.bottom}),
                      to_device({r.left, r.bottom})};
  s.segments.insert(s.segments.end(),
                    {move(c[0]), line(c[1]), line(c[2]), line(c[3]), Segment{SegmentKind::Close, {}}});
  // Inside the inner rectangle both outlines count, which is even and so outside the clip; the
  // winding rule might fill the hole.
  s.even_odd = true;
  if (!state.clip) state.clip.emplace();
  state.clip->push_back(std::move(s));
  state.clip_index = 0;
}

void Player::select_clip_rects(std::span<const Rect> rects, std::uint32_t mode) {
  // Modes: 1 and, 2 or, 3 xor, 4 diff, 5 copy. Or and xor replace the clip
  // (the union with the old one is not kept as a region here).
  Shape s;
  // These rectangles are taken as device units already, unlike those of intersect_clip. In one
  // shape they clip to their union.
  for (const Rect& r : rects) {
    const Shape one = rect_shape(r);
    s.segments.insert(s.segments.end(), one.segments.begin(), one.segments.end());
  }
  if (mode == 5 || mode == 2 || mode == 3) {
    reset_clip();
    if (rects.empty()) return;
    state.clip = std::vector<Shape>{std::move(s)};
  } else if (mode == 1) {
    if (!state.clip) state.clip.emplace();
    state.clip->push_back(std::move(s));
    state.clip_index = 0;
  } else if (mode == 4) {
    // Each rectangle gets a box with a hole of its own, and intersecting these removes them all.
    // Put as holes into a single even-odd shape, two overlapping rectangles would let their common
    // part show again.
    for (const Rect& r : rects) {
      const double w = std::max({std::abs(frame.width()), std::abs(frame.height()), 1.0});
      Shape hole = rect_shape(Rect{frame.left - 100 * w, frame.top - 100 * w, frame.right + 100 * w,
                                   frame.bottom + 100 * w});
      const Shape one = rect_shape(r);
      hole.segments.insert(hole.segments.end(), one.segments.begin(), one.segments.end());
      hole.even_odd = true;
      if (!state.clip) state.clip.emplace();
      state.clip->push_back(std::move(hole));
    }
    state.clip_index = 0;
  }
}

void Player::offset_clip(double dx, double dy) {
  if (!state.clip) return;
  const Xform m = logical_to_device();
  // An offset is a distance and not a place, so only the linear part of the mapping applies; with
  // e and f added the clip would also jump by the origin's shift.
  const double ddx = m.a * dx + m.c * dy, ddy = m.b * dx + m.d * dy;
  for (Shape& s : *state.clip)
    for (Segment& seg : s.segments)
      for (Point& p : seg.p) p = {p.x + ddx, p.y + ddy};
  state.clip_index = 0;
}

// ---- drawing ---------------------------------------------------------------

void Player::emit_shape(Shape shape, bool fill, bool stroke) {
  if (shape.segments.empty()) return;
  // One coordinate that is not finite drops the whole shape, before it reaches a path or an item.
  for (const Segment& s : shape.segments)
    for (const Point& p : s.p)
      if (!finite(p)) return;
  add_segments(shape.segments.size());
  flush_mask();
  // Inside a path the outline is only collected. Whether it is filled or stroked is settled when
  // the path ends, so both flags go unused here.
  if (in_path_) {
    path_.segments.insert(path_.segments.end(), shape.segments.begin(), shape.segments.end());
    return;
  }
  PathItem item;
  if (fill) item.fill = current_fill();
  if (stroke) item.stroke = current_stroke();
  if (!item.fill && !item.stroke) return;
  item.shape = std::move(shape);
  item.shape.even_odd = !state.winding;
  item.clip = clip_index();
  // A line drawn on from where the last stroked line ended joins it.
  if (!item.fill && !picture_.items.empty() && item.shape.segments.size() == 2 &&
      item.shape.segments[1].kind == SegmentKind::Line) {
    // Strokes and clips must be equal and the end point must match exactly. Lines from (0,0) to
    // (10,0) and on to (10,5) then become one item of three segments, so the corner gets a join
    // instead of two caps.
    if (auto* last = std::get_if<PathItem>(&picture_.items.back());
        last && !last->fill && last->stroke == item.stroke && last->clip == item.clip && !last->shape.segments.empty()) {
      const Segment& end = last->shape.segments.back();
      // A cubic ends in its third point, a line in its first.
      const Point at = end.kind == SegmentKind::Cubic ? end.p[2] : end.p[0];
      if (end.kind != SegmentKind::Close && at == item.shape.segments[0].p[0]) {
        last->shape.segments.push_back(item.shape.segments[1]);
        return;
      }
    }
  }
  picture_.items.emplace_back(std::move(item));
}

void Player::append_logical(Shape& shape, std::span<const Point> points, bool closed, bool bezier, bool move_first) {
  if (points.empty()) return;
  const Xform m = logical_to_device();
  // With move_first the first point starts the figure and the rest follow: seven Bézier points
  // give a move and two cubics. One or two points left over at the end of a Bézier run are
  // dropped.
  std::size_t i = 0;
  if (move_first) shape.segments.push_back(move(m.apply(points[i++])));
  if (bezier) {
    for (; i + 3 <= points.size(); i += 3)
      shape.segments.push_back(cubic(m.apply(points[i]), m.apply(points[i + 1]), m.apply(points[i + 2])));
  } else {
    for (; i < points.size(); ++i) shape.segments.push_back(line(m.apply(points[i])));
  }
  if (closed) shape.segments.push_back(Segment{SegmentKind::Close, {}});
}

void Player::move_to(Point p) {
  state.current = p;
  if (in_path_) path_.segments.push_back(move(to_device(p)));
}

void Player::line_to(Point p) {
  Shape s;
  // The current position is held in logical units and mapped only here, so a mapping changed since
  // the last call moves the line's start.
  s.segments = {move(to_device(state.current)), line(to_device(p))};
  state.current = p;
  if (in_path_) {
    // Within a path a line continues the figure.
    if (path_.segments.empty()) path_.segments.push_back(s.segments[0]);
    path_.segments.push_back(s.segments[1]);
    add_segments(1);
    return;
  }
  emit_shape(std::move(s), false, true);
}

void Player::poly(std::span<const Point> points, bool closed, bool bezier, bool from_current) {
  if (points.empty()) return;
  Shape s;
  if (from_current) {
    // A run from the current position carries on the open figure. A move here would split the
    // figure in two, and its fill and joins with it.
    if (in_path_ && !path_.segments.empty()) {
      append_logical(path_, points, false, bezier, false);
      add_segments(points.size());
      state.current = points.back();
      return;
    }
    s.segments.push_back(move(to_device(state.current)));
    append_logical(s, points, false, bezier, false);
    state.current = points.back();
  } else {
    append_logical(s, points, closed, bezier, true);
  }
  // `closed` also decides about the fill: an open line is only stroked, whatever brush is
  // selected.
  emit_shape(std::move(s), closed, true);
}

void Player::poly_polygon(std::span<const Point> points, std::span<const std::uint32_t> counts, bool closed) {
  Shape s;
  std::size_t at = 0;
  // All polygons share one shape, so the fill rule can cut one out of another.
  for (std::uint32_t n : counts) {
    // A count that asks for more points than remain ends the list, and the polygons before it are
    // still drawn. As `at` never passes the size, the subtraction does not wrap.
    if (n > points.size() - at) break;
    append_logical(s, points.subspan(at, n), closed, false, true);
    at += n;
  }
  emit_shape(std::move(s), closed, true);
}

void Player::rectangle(Rect b) {
  Shape s;
  const Point corners[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
  append_logical(s, corners, true, false, true);
  emit_shape(std::move(s), true, true);
}

double Player::arc_sign() const {
  // Arcs run counterclockwise as seen on the device: in a y-down device
  // space that is the negative sense of the logical angle, unless the
  // mapping flips; a clockwise arc direction turns it round.
  const Xform m = logical_to_device();
  // The determinant is negative when exactly one axis is flipped, as in the metric modes, and the
  // sense of the angle turns with it.
  const double det = m.a * m.d - m.b * m.c;
  double sign = det > 0 ? -1 : 1;
  if (state.clockwise_arcs) sign = -sign;
  return sign;
}

void Player::arc_segments(Shape& shape, Rect b, double start, double sweep, bool move_first) {
  const Xform m = logical_to_device();
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  const double rx = std::abs(b.right - b.left) / 2, ry = std::abs(b.bottom - b.top) / 2;
  // t is the ellipse's own parameter and not the angle seen from the centre; the two differ when
  // rx and ry do.
  const auto at = [&](double t) { return Point{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
  // One piece for each quarter turn begun: 270 degrees take three. The 1e-9 keeps a rounding error
  // from splitting an exact quarter in two.
  const int pieces = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)), 1, 4);
  const double step = sweep / pieces;
  // For a quarter turn this is 4/3 * tan(22.5 degrees) = 0.5523, the value of kKappa. A negative
  // step makes k negative, so the control points follow the arc backwards too.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  if (move_first) shape.segments.push_back(move(m.apply(at(start))));
  for (int i = 0; i < pieces; ++i) {
    const double t0 = start + step * i, t1 = t0 + step;
    const Point p0 = at(t0), p3 = at(t1);
    const Point p1{p0.x - k * rx * std::sin(t0), p0.y + k * ry * std::cos(t0)};
    const Point p2{p3.x + k * rx * std::sin(t1), p3.y - k * ry * std::cos(t1)};
    shape.segments.push_back(cubic(m.apply(p1), m.apply(p2), m.apply(p3)));
  }
}

void Player::ellipse(Rect b) {
  Shape s;
  arc_segments(s, b, 0, 2 * std::numbers::pi, true);
  s.segments.push_back(Segment{SegmentKind::Close, {}});
  emit_shape(std::move(s), true, true);
}

void Player::round_rectangle(Rect b, double cw, double ch) {
  // The edges are sorted first, as the corner radii below are added inwards from the lower one and
  // subtracted from the higher.
  const double l = std::min(b.left, b.right), r = std::max(b.left, b.right);
  const double t = std::min(b.top, b.bottom), bo = std::max(b.top, b.bottom);
  // cw and ch are full widths of the corner ellipse, so they are halved, and no radius may pass
  // half a side: on a box 100 wide a cw of 300 gives 50.
  const double rx = std::min(std::abs(cw) / 2, (r - l) / 2), ry = std::min(std::abs(ch) / 2, (bo - t) / 2);
  // Without a radius there is no corner to round. Written as a negation, the test also catches a
  // radius that is not a number.
  if (!(rx > 0) || !(ry > 0)) return rectangle(b);
  const Xform m = logical_to_device();
  const double kx = rx * kKappa, ky = ry * kKappa;
  Shape s;
  const auto P = [&](double x, double y) { return m.apply({x, y}); };
  s.segments = {move(P(l + rx, t)),
                line(P(r - rx, t)),
                cubic(P(r - rx + kx, t), P(r, t + ry - ky), P(r, t + ry)),
                line(P(r, bo - ry)),
                cubic(P(r, bo - ry + ky), P(r - rx + kx, bo), P(r - rx, bo)),
                line(P(l + rx, bo)),
                cubic(P(l + rx - kx, bo), P(l, bo - ry + ky), P(l, bo - ry)),
                line(P(l, t + ry)),
                cubic(P(l, t + ry - ky), P(l + rx - kx, t), P(l + rx, t)),
                Segment{SegmentKind::Close, {}}};
  emit_shape(std::move(s), true, true);
}

void Player::arc(Rect b, Point start, Point end, int kind, bool to) {
  const double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
  const double rx = std::abs(b.right - b.left) / 2, ry = std::abs(b.bottom - b.top) / 2;
  // A box without width or height draws nothing, which also keeps zero out of the divisions below.
  if (!(rx > 0) || !(ry > 0)) return;
  // start and end only give directions from the centre and need not lie on the ellipse. Dividing
  // by the radii turns them into the parameter that arc_segments works with.
  const double a0 = std::atan2((start.y - cy) / ry, (start.x - cx) / rx);
  const double a1 = std::atan2((end.y - cy) / ry, (end.x - cx) / rx);
  const double sign = arc_sign();
  // The sweep is measured along the drawing direction and raised above zero. From 0 to a quarter
  // turn with sign -1 it starts at -90 degrees, becomes 270, and is drawn as -270. Equal start and
  // end points give the full ellipse.
  double sweep = (a1 - a0) * sign;
  while (sweep <= 1e-12) sweep += 2 * std::numbers::pi;
  sweep *= sign;
  Shape s;
  const Point first{cx + rx * std::cos(a0), cy + ry * std::sin(a0)};
  // A pie (kind 2) starts from the centre and a `to` arc from the current position. Both lead into
  // the arc with a line, so arc_segments must not add a move of its own below.
  if (kind == 2 || to) {
    s.segments.push_back(move(to_device(kind == 2 ? Point{cx, cy} : state.current)));
    s.segments.push_back(line(to_device(first)));
  }
  arc_segments(s, b, a0, sweep, kind != 2 && !to);
  // Closing leads a pie back to its centre and joins the ends of the other closed kind by a
  // straight line.
  if (kind != 0) s.segments.push_back(Segment{SegmentKind::Close, {}});
  if (to) state.current = {cx + rx * std::cos(a0 + sweep), cy + ry * std::sin(a0 + sweep)};
  emit_shape(std::move(s), kind != 0, true);
}

void Player::angle_arc(Point c, double radius, double start_deg, double sweep_deg) {
  // Angles count counterclockwise from the x axis as seen.
  const Rect box{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
  const double sign = arc_sign();
  // With sign -1 a start of 90 degrees becomes -90, and sin puts the point above the centre where
  // y grows downwards.
  const double a0 = sign * start_deg * std::numbers::pi / 180;
  const double sweep = sign * sweep_deg * std::numbers::pi / 180;
  if (!std::isfinite(a0) || !std::isfinite(sweep)) return;
  Shape s;
  s.segments.push_back(move(to_device(state.current)));
  s.segments.push_back(line(to_device({c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)})));
  arc_segments(s, box, a0, std::clamp(sweep, -4 * std::numbers::pi, 4 * std::numbers::pi), false);
  state.current = {c.x + radius * std::cos(a0 + sweep), c.y + radius * std::sin(a0 + sweep)};
  emit_shape(std::move(s), false, true);
}

// Takes a shape already in device units and paints it at once, even while a path is open. A colour
// given here stands in for the current brush; without one a null brush draws nothing.
void Player::fill_device(Shape shape, std::optional<Color> color) {
  if (shape.segments.empty()) return;
  add_segments(shape.segments.size());
  flush_mask();
  PathItem item;
  item.fill = color ? std::optional<Fill>(Fill{*color, std::nullopt, std::nullopt, std::nullopt}) : current_fill();
  if (!item.fill) return;
  item.shape = std::move(shape);
  item.clip = clip_index();
  picture_.items.emplace_back(std::move(item));
}

void Player::fill_rects_with(std::span<const Rect> rects, const BrushObject& brush, bool logical) {
  // fill_device takes its fill from state.brush, so the brush is exchanged for the call and put
  // back after it.
  const BrushObject saved = state.brush;
  state.brush = brush;
  Shape s;
  for (const Rect& r : rects) {
    if (logical) {
      const Point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
      append_logical(s, corners, true, false, true);
    } else {
      const Shape one = rect_shape(r);
      s.segments.insert(s.segments.end(), one.segments.begin(), one.segments.end());
    }
  }
  fill_device(std::move(s));
  state.brush = saved;
}

void Player::fill_logical(std::span<const Point> polygon, const Fill& fill) {
  Shape s;
  append_logical(s, polygon, true, false, true);
  if (s.segments.empty()) return;
  add_segments(s.segments.size());
  flush_mask();
  PathItem item;
  item.fill = fill;
  // The gradient's ends arrive in logical units like the polygon and have to be mapped with it, or
  // the blend would lie elsewhere than the shape.
  if (fill.gradient) {
    item.fill->gradient->start = to_device(fill.gradient->start);
    item.fill->gradient->end = to_device(fill.gradient->end);
  }
  item.shape = std::move(s);
  item.clip = clip_index();
  picture_.items.emplace_back(std::move(item));
}

void Player::text(Point reference, std::string utf8, double logical_advance, std::optional<Rect> opaque_rect,
                  std::optional<Rect> clip_rect, bool update_cp) {
  flush_mask();
  // Bit 1 of the alignment makes the text start at the current position and move it on, and the
  // given reference is then ignored.
  const bool use_cp = update_cp || (state.text_align & 1) != 0;
  if (use_cp) reference = state.current;
  if (opaque_rect) {
    // The background goes in before the text so that it lies beneath it, and it is painted even
    // when the text is empty.
    Shape s;
    const Rect& r = *opaque_rect;
    const Point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    append_logical(s, corners, true, false, true);
    fill_device(std::move(s), state.background);
  }
  const FontObject& f = state.font;
  double em = std::abs(f.height);
  if (em == 0) em = 12 / std::max(device_scale_y(), 1e-9);  // a device's default font: 12 device units
  else if (f.height > 0) em *= 0.87;  // a cell height holds the internal leading
  if (use_cp) {
    double advance = logical_advance;
    if (advance == 0) {
      // Bytes that continue a UTF-8 character are not counted. Without a given advance, half an em
      // a character is the estimate: five characters at an em of 10 move the position by 25.
      const auto characters = std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; });
      advance = em * 0.5 * static_cast<double>(characters);
    }
    // Left-aligned text moves the position right, right-aligned text moves it left, and centred
    // text leaves it in place.
    const std::uint32_t h = state.text_align & 6;
    if (h == 0) state.current.x += advance;
    else if (h == 2) state.current.x -= advance;
  }
  // Comes only now because the background and the new position apply to an empty text as well.
  if (utf8.empty()) return;
  add_segments(1 + utf8.size() / 8);
  TextItem t;
  t.text = std::move(utf8);
  t.face = f.face;
  t.reference = to_device(reference);
  t.height = em * device_scale_y();
  t.width = std::abs(f.width) * device_scale_x();
  t.advance = std::abs(logical_advance) * device_scale_x();
  // The font holds tenths of a degree.
  t.escapement = f.escapement / 10.0;
  t.weight = static_cast<std::uint16_t>(std::min<std::uint32_t>(f.weight, 1000));
  t.charset = f.charset;
  t.italic = f.italic;
  t.underline = f.underline;
  t.strike = f.strike;
  // Both fields are compared whole, since centre (6) contains the bit of right (2) and baseline
  // (24) that of bottom (8).
  const std::uint32_t h = state.text_align & 6, v = state.text_align & 24;
  t.anchor_x = h == 6 ? TextAnchorX::Center : h == 2 ? TextAnchorX::Right : TextAnchorX::Left;
  t.anchor_y = v == 24 ? TextAnchorY::Baseline : v == 8 ? TextAnchorY::Bottom : TextAnchorY::Top;
  t.color = state.text_color;
  // Where a rectangle was painted above, it already is the background.
  if (state.opaque_background && !opaque_rect) t.background = state.background;
  if (!finite(t.reference) || !std::isfinite(t.height)) return;
  if (clip_rect) {
    // The rectangle narrows the clip for this run only. The index is put back with the clip, so a
    // clip already written is not written a second time.
    const auto saved_clip = state.clip;
    const auto saved_index = state.clip_index;
    intersect_clip(*clip_rect);
    t.clip = clip_index();
    state.clip = saved_clip;
    state.clip_index = saved_index;
  } else {
    t.clip = clip_index();
  }
  picture_.items.emplace_back(std::move(t));
}

// Forgets the pending AND mask. Whatever is drawn in between calls this, so only two bitmaps drawn
// one directly after the other are merged.
void Player::flush_mask() { mask_.reset(); }

void Player::bitmap(Bitmap bmp, Rect d, std::uint32_t rop) {
  BitmapItem item;
  item.origin = to_device({d.left, d.top});
  item.x_end = to_device({d.right, d.top});
  item.y_end = to_device({d.left, d.bottom});
  if (!finite(item.origin) || !finite(item.x_end) || !finite(item.y_end)) return;
  add_segments(4);
  // Null for an embedded JPEG or PNG file, whose pixels are not at hand; it is placed as it is,
  // whatever the raster operation.
  auto* px = std::get_if<Pixels>(&bmp);
  // Less than half a device unit apart counts as the same place.
  const auto near = [](Point a, Point b) { return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5; };
  if (px && (rop == kSrcPaint || rop == kSrcInvert) && mask_ && near(mask_->origin, item.origin) &&
      near(mask_->x_end, item.x_end) && near(mask_->y_end, item.y_end)) {
    // The AND mask before this bitmap: white where the picture shows
    // through. The pair becomes one bitmap with those pixels transparent.
    const Pixels& m = mask_->pixels;
    for (std::uint32_t y = 0; y < px->height; ++y)
      for (std::uint32_t x = 0; x < px->width; ++x) {
        // The nearest mask pixel is taken, as the two sizes may differ: with a mask 16 wide under
        // a bitmap 32 wide, column 31 reads column 15.
        const std::size_t mx = std::size_t{x} * m.width / px->width, my = std::size_t{y} * m.height / px->height;
        const std::uint8_t* mp = m.rgba.data() + (my * m.width + mx) * 4;
        std::uint8_t* p = px->rgba.data() + (std::size_t{y} * px->width + x) * 4;
        // Light mask pixels, with a mean above 128, let the picture show through; so do those the
        // mask already had transparent.
        if (mp[3] == 0 || (mp[0] + mp[1] + mp[2]) > 3 * 128) p[3] = 0;
      }
    item.bitmap = std::move(bmp);
    item.clip = clip_index();
    // Takes the mask's own place in the list, so the mask is no longer drawn and the paint order
    // holds.
    picture_.items[mask_->item] = std::move(item);
    mask_.reset();
    return;
  }
  mask_.reset();
  if (px) {
    const auto each = [&](auto&& f) {
      for (std::size_t i = 0; i + 3 < px->rgba.size(); i += 4) f(px->rgba.data() + i);
    };
    if (rop == kSrcAnd) {
      // Copied before white is made transparent below, because the merge needs the mask as it
      // came.
      Pixels original = *px;
      // Alone, ANDing leaves the device as it is under white.
      each([](std::uint8_t* p) {
        if (p[0] == 255 && p[1] == 255 && p[2] == 255) p[3] = 0;
      });
      item.bitmap = std::move(bmp);
      item.clip = clip_index();
      picture_.items.emplace_back(std::move(item));
      const BitmapItem& kept = std::get<BitmapItem>(picture_.items.back());
      // The bitmap is in the list by now and shows by itself if no partner follows. The mask only
      // remembers its index, pixels and corners.
      mask_ = Mask{picture_.items.size() - 1, std::move(original), kept.origin, kept.x_end, kept.y_end};
      return;
    }
    if (rop == kSrcPaint || rop == kSrcInvert) {
      // ORing (or XORing) leaves the device as it is under black.
      each([](std::uint8_t* p) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) p[3] = 0;
      });
    } else if (rop == kNotSrcCopy) {
      each([](std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(255 - p[0]);
        p[1] = static_cast<std::uint8_t>(255 - p[1]);
        p[2] = static_cast<std::uint8_t>(255 - p[2]);
      });
    }
  }
  // An operation not handled above is painted as a plain copy.
  item.bitmap = std::move(bmp);
  item.clip = clip_index();
  picture_.items.emplace_back(std::move(item));
}

void Player::pattern_blit(Rect d, std::uint32_t rop) {
  Shape s;
  const Point corners[4] = {{d.left, d.top}, {d.right, d.top}, {d.right, d.bottom}, {d.left, d.bottom}};
  append_logical(s, corners, true, false, true);
  // Black and white ignore the brush, the two copy operations use it, and other operations draw
  // nothing.
  if (rop == kBlackness) fill_device(std::move(s), Color{0, 0, 0, 255});
  else if (rop == kWhiteness) fill_device(std::move(s), Color{255, 255, 255, 255});
  else if (rop == kPatCopy || rop == kSrcCopy) fill_device(std::move(s));
}

// ---- paths -----------------------------------------------------------------

void Player::begin_path() {
  // Starts afresh, dropping a path that was begun but never used.
  in_path_ = true;
  path_ = Shape{};
}

// The outline stays in path_ for fill_path or select_clip_path to take.
void Player::end_path() { in_path_ = false; }

void Player::close_figure() {
  if (in_path_ && !path_.segments.empty()) path_.segments.push_back(Segment{SegmentKind::Close, {}});
}

void Player::abort_path() {
  in_path_ = false;
  path_ = Shape{};
}

void Player::fill_path(bool fill, bool stroke) {
  // The path is taken and cleared first, so it is used up even when neither brush nor pen draws
  // anything.
  in_path_ = false;
  Shape s = std::move(path_);
  path_ = Shape{};
  if (s.segments.empty()) return;
  // An outline has to open with a move, so one is put in at the first segment's first point if it
  // lacks it.
  if (s.segments.front().kind != SegmentKind::Move) s.segments.insert(s.segments.begin(), move(s.segments.front().p[0]));
  PathItem item;
  if (fill) item.fill = current_fill();
  if (stroke) item.stroke = current_stroke();
  if (!item.fill && !item.stroke) return;
  flush_mask();
  item.shape = std::move(s);
  // The fill rule in force now counts, not the one at begin_path.
  item.shape.even_odd = !state.winding;
  item.clip = clip_index();
  picture_.items.emplace_back(std::move(item));
}

void Player::select_clip_path(std::uint32_t mode) {
  in_path_ = false;
  Shape s = std::move(path_);
  path_ = Shape{};
  s.even_odd = !state.winding;
  // An empty path leaves the clip as it was.
  if (s.segments.empty()) return;
  if (s.segments.front().kind != SegmentKind::Move) s.segments.insert(s.segments.begin(), move(s.segments.front().p[0]));
  // The mode numbers are those of select_clip_rects. The path was mapped while it was built, so it
  // serves as a device-space clip without further mapping.
  if (mode == 5 || mode == 2 || mode == 3) {
    reset_clip();
    state.clip = std::vector<Shape>{std::move(s)};
  } else if (mode == 1) {
    if (!state.clip) state.clip.emplace();
    state.clip->push_back(std::move(s));
    state.clip_index = 0;
  }
}

}  // namespace kavlo::metafile::detail
