/*
 * Turns a metafile's display list into page items for a destination rectangle. prepare_metafile
 * reads the bytes and encodes the images ahead of drawing, and MetafileMemo keeps the result by
 * buffer; both metafile_page_items overloads meet in draw_items. That builds one Map from the
 * picture's bounds to the rectangle, walks the items in order and has a Drawer append each one to
 * the current run, which is wrapped in its clip when the clip changes. The Drawer finds prepared
 * images by item index, so at_item must be called before each draw.
 */
#include "render/metafile_drawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "media/names.h"
#include "metafile/dib.h"
#include "metafile/reader.h"
#include "render/bullets.h"
#include "render/text_item.h"
#include "text/segmentation.h"

namespace kavlo::render {

namespace {

using metafile::Color;
using metafile::Point;
using scene::PageItem;


// The picture's device space onto the page.
struct Map {
  // Scale comes first, then offset: with sx 0.5 and ox 10, a point at x 40 lands at 30.
  double sx = 1, sy = 1, ox = 0, oy = 0;
  scene::PagePoint operator()(Point p) const { return {ox + p.x * sx, oy + p.y * sy}; }
  // Lengths without a direction, such as pen widths, take the geometric mean of the two scales: sx
  // 2 and sy 8 give 4. The absolute value keeps the root defined when one axis is mirrored.
  double scale() const { return std::sqrt(std::abs(sx * sy)); }
};

// Keeps one output segment per input segment, in order, so a path's meaning carries over
// unchanged. Only the points a kind uses are read from the source.
std::vector<scene::PathSegment> segments(const metafile::Shape& shape, const Map& map) {
  std::vector<scene::PathSegment> out;
  out.reserve(shape.segments.size());
  for (const auto& s : shape.segments) {
    scene::PathSegment seg;
    const auto at = [&](int i) {
      const auto p = map(s.p[i]);
      return dml::geometry::Point{p.x, p.y};
    };
    switch (s.kind) {
      case metafile::SegmentKind::Move: seg.kind = scene::PathSegmentKind::Move, seg.points[0] = at(0); break;
      case metafile::SegmentKind::Line: seg.kind = scene::PathSegmentKind::Line, seg.points[0] = at(0); break;
      case metafile::SegmentKind::Cubic:
        seg.kind = scene::PathSegmentKind::Cubic, seg.points = {at(0), at(1), at(2)};
        break;
      // A close carries no point of its own; seg.points stays at its defaults.
      case metafile::SegmentKind::Close: seg.kind = scene::PathSegmentKind::ClosePath; break;
    }
    out.push_back(seg);
  }
  return out;
}

scene::GeometryPath geometry(const metafile::Shape& shape, const Map& map) {
  return scene::GeometryPath{segments(shape, map), shape.even_odd ? scene::kFillEvenOdd : scene::kFillNonZero};
}

// Takes the children over by value, so callers move their lists in. Callers here give either a
// clip or a transform of their own, not both, so they don't depend on which of the two applies
// first.
PageItem group(std::vector<PageItem> children, std::optional<scene::GeometryPath> clip,
               scene::ItemTransform transform = scene::kIdentityTransform) {
  scene::TransformGroup g;
  g.children = std::move(children);
  g.clip = std::move(clip);
  g.transform = transform;
  return PageItem{std::move(g)};
}

// Holds the drawing state for one pass over one picture. Apart from the map, which is copied, it
// refers to its caller's objects, so it must not outlive the draw_items call that makes it.
class Drawer {
 public:
  Drawer(const metafile::Picture& picture, const std::vector<base::SharedBytes>* images, const Map& map,
         text::FontDatabase& fonts, text::LayoutWorkspace& workspace, std::vector<std::string>& diagnostics,
         const media::PictureRecolor& recolor)
      : picture_(picture),
        images_(images),
        map_(map),
        fonts_(fonts),
        workspace_(workspace),
        diagnostics_(diagnostics),
        recolor_(recolor) {}

  // The overload is picked by std::visit from the item's type. Each appends to `out` in painting
  // order, and may append nothing.
  void draw(const metafile::PathItem& item, std::vector<PageItem>& out);
  void draw(const metafile::TextItem& item, std::vector<PageItem>& out);
  void draw(const metafile::BitmapItem& item, std::vector<PageItem>& out);
  // The position of the item drawn next in the picture's items.
  void at_item(std::size_t index) { index_ = index; }

 private:
  // The encoded image of the item drawn now: prepared, or made now.
  base::SharedBytes image_of(const metafile::Pixels& pixels) const {
    // A prepared image counts only if there is a list, the index is inside it and the entry has
    // bytes. Otherwise the pixels are encoded on the spot, which gives the same picture but not a
    // shared buffer.
    if (images_ && index_ < images_->size() && !(*images_)[index_].view().empty()) return (*images_)[index_];
    std::string png = metafile::encode_png(pixels);
    // A failed encoding comes back as empty bytes, which both callers test for before drawing.
    return png.empty() ? base::SharedBytes() : base::SharedBytes(std::move(png));
  }
  // One picture pixel in page units. The floor of 0.05 keeps hairlines visible and keeps the hatch
  // step, which is divided by and added in loops, above zero.
  double pixel() const { return std::max(picture_.pixel * map_.scale(), 0.05); }
  // A colour with the blip's effects applied.
  scene::ColorRgba rgba(Color c) const {
    // Runs the colour as a one-pixel row through the recolouring for image rows, so it is worked
    // out in bytes before the division to the 0 to 1 range.
    if (!recolor_.empty()) {
      std::uint8_t px[4] = {c.r, c.g, c.b, c.a};
      media::recolor_rgba_row(recolor_, px, 1);
      c = Color{px[0], px[1], px[2], px[3]};
    }
    return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  }
  scene::Paint solid(Color c) const {
    const auto v = rgba(c);
    return scene::SolidPaint{v.red, v.green, v.blue, v.alpha};
  }
  void hatch(const metafile::Shape& shape, const metafile::Fill& fill, std::vector<PageItem>& out);
  void pattern(const metafile::Shape& shape, const metafile::Fill& fill, std::vector<PageItem>& out);

  const metafile::Picture& picture_;
  const std::vector<base::SharedBytes>* images_;
  std::size_t index_ = 0;
  Map map_;
  text::FontDatabase& fonts_;
  text::LayoutWorkspace& workspace_;
  std::vector<std::string>& diagnostics_;
  const media::PictureRecolor& recolor_;
  // Set at the first layout failure, so one drawing of a picture reports it once, not per text
  // item.
  bool text_failed_ = false;
};

void Drawer::hatch(const metafile::Shape& shape, const metafile::Fill& fill, std::vector<PageItem>& out) {
  // The shape's box on the page, crossed by lines a few pixels apart.
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  // A cubic counts all three of its points, a close none, the other kinds one. A Bézier curve
  // stays within the hull of its points, so the box may be too large but not too small, and the
  // clip cuts the rest.
  for (const auto& s : shape.segments)
    for (int i = 0; i < (s.kind == metafile::SegmentKind::Cubic ? 3 : s.kind == metafile::SegmentKind::Close ? 0 : 1);
         ++i) {
      const auto p = map_(s.p[i]);
      l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    }
  // A shape without points leaves the box inverted at its starting values and fails here too, as
  // does a flat one.
  if (!(r > l) || !(b > t)) return;
  std::vector<PageItem> lines;
  if (fill.hatch->background)
    lines.push_back(PageItem{scene::SolidRect{{l, t, r - l, b - t}, rgba(*fill.hatch->background)}});
  const double step = 8 * pixel();
  // Bounds the number of lines built for a large shape with a fine step. A box of 40 by 20 at step
  // 4 scores 15; above 20000 the hatch is left out whole, background included.
  if ((r - l) / step + (b - t) / step > 20000) return;
  const auto add = [&](double x0, double y0, double x1, double y1) {
    lines.push_back(PageItem{scene::Line{std::nullopt, {x0, y0}, {x1, y1}, pixel(), rgba(fill.color)}});
  };
  // Styles 0 to 3 each draw one direction; 4 joins horizontal and vertical, 5 joins both
  // diagonals.
  const std::uint8_t style = fill.hatch->style;
  if (style == 0 || style == 4)
    for (double y = t + step / 2; y < b; y += step) add(l, y, r, y);
  if (style == 1 || style == 4)
    for (double x = l + step / 2; x < r; x += step) add(x, t, x, b);
  // A diagonal drops by the full box height and moves sideways by the same amount. Its start must
  // therefore travel the width plus the height to sweep from one corner to the opposite one: 60
  // for a box of 40 by 20.
  const double span = (r - l) + (b - t);
  if (style == 2 || style == 5)
    for (double d = 0; d < span; d += step) add(l + d - (b - t), t, l + d, b);
  if (style == 3 || style == 5)
    for (double d = 0; d < span; d += step) add(l + d, t, l + d - (b - t), b);
  // The lines fill the whole box, and diagonals run past it, so the shape itself has to be the
  // clip.
  out.push_back(group(std::move(lines), geometry(shape, map_)));
}

void Drawer::pattern(const metafile::Shape& shape, const metafile::Fill& fill, std::vector<PageItem>& out) {
  const metafile::Pixels& tile = *fill.pattern;
  const base::SharedBytes png = image_of(tile);
  if (png.view().empty() || tile.width == 0 || tile.height == 0) return;
  // Tiles are counted from the picture's own origin, not from the shape's corner, so neighbouring
  // shapes with the same brush line up.
  const auto origin = map_(Point{0, 0});
  // A brush 8 pixels wide, with sx 0.5 and a picture pixel of 1, repeats every 4 page units.
  // Mirroring changes the sign of a scale, not the tile's size.
  const double w = tile.width * std::abs(map_.sx) * picture_.pixel, h = tile.height * std::abs(map_.sy) * picture_.pixel;
  const scene::PageRect cell{origin.x, origin.y, w, h};
  const auto path = geometry(shape, map_);
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  for (const auto& s : path.segments)
    for (const auto& p : s.points) l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  if (!(r > l) || !(b > t) || !(w > 0) || !(h > 0)) return;
  scene::Image image{png, std::string(media::kPngContentType), cell, recolor_,
                     scene::ImageTiling{cell, {l, t, r - l, b - t}}};
  std::vector<PageItem> children;
  children.push_back(PageItem{std::move(image)});
  out.push_back(group(std::move(children), path));
}

void Drawer::draw(const metafile::PathItem& item, std::vector<PageItem>& out) {
  // Hatch or pattern goes out before the path, so the outline is painted over it. A hatch wins
  // when a fill has both, a choice prepare_metafile mirrors when it picks what to encode.
  if (item.fill && item.fill->hatch) hatch(item.shape, *item.fill, out);
  else if (item.fill && item.fill->pattern) pattern(item.shape, *item.fill, out);
  scene::Path path;
  path.segments = segments(item.shape, map_);
  path.fill_rule = item.shape.even_odd ? scene::kFillEvenOdd : scene::kFillNonZero;
  if (item.fill && item.fill->gradient) {
    const metafile::Gradient& g = *item.fill->gradient;
    scene::LinearGradientPaint paint;
    const auto a = map_(g.start), b = map_(g.end);
    paint.start = {a.x, a.y};
    paint.end = {b.x, b.y};
    const auto from = rgba(g.from), to = rgba(g.to);
    paint.stops = {{from.red, from.green, from.blue, from.alpha, 0}, {to.red, to.green, to.blue, to.alpha, 1}};
    path.fill = std::move(paint);
  } else if (item.fill && !item.fill->hatch && !item.fill->pattern) {
    path.fill = solid(item.fill->color);
  }
  if (item.stroke) {
    scene::Stroke stroke;
    stroke.paint = solid(item.stroke->color);
    // A stated width is scaled but kept to at least half a pixel; zero or less means one pixel. At
    // scale 0.5 a width of 4 becomes 2.
    stroke.width = item.stroke->width > 0 ? std::max(item.stroke->width * map_.scale(), pixel() * 0.5) : pixel();
    // Values other than 0 and 2 fall to 1, so unexpected ones still give a cap in range; the join
    // below works alike.
    stroke.cap = item.stroke->cap == 0 ? 0 : item.stroke->cap == 2 ? 2 : 1;
    stroke.join = item.stroke->join == 0 ? 0 : item.stroke->join == 2 ? 2 : 1;
    // Dashes are measured in pen widths, but at least in pixels, so thin pens keep visible gaps.
    // For u of 2 a Dash is 12 on and 4 off.
    const double u = std::max(stroke.width, pixel());
    switch (item.stroke->dash) {
      case metafile::Dash::Solid: break;
      case metafile::Dash::Dash: stroke.dash = std::vector<double>{6 * u, 2 * u}; break;
      case metafile::Dash::Dot: stroke.dash = std::vector<double>{u, u}; break;
      case metafile::Dash::DashDot: stroke.dash = std::vector<double>{6 * u, 2 * u, u, 2 * u}; break;
      case metafile::Dash::DashDotDot: stroke.dash = std::vector<double>{6 * u, 2 * u, u, 2 * u, u, 2 * u}; break;
    }
    if (stroke.dash) stroke.cap = 0;
    path.stroke = std::move(stroke);
  }
  // An item with no plain or gradient fill and no stroke adds no path, though its hatch or pattern
  // may already be out.
  if (path.fill || path.stroke) out.push_back(PageItem{std::move(path)});
}

void Drawer::draw(const metafile::TextItem& item, std::vector<PageItem>& out) {
  const double size = item.height * std::abs(map_.sy);
  // Written as a negated test so that NaN is turned away as well as sizes too small to see.
  if (!(size > 0.1) || !std::isfinite(size) || size > 4000) return;
  // Symbol faces show their signs through the mapping text runs use.
  std::string shown;
  // next_character moves `pos` on, which is why the loop has no step of its own.
  for (std::size_t pos = 0; pos < item.text.size();) {
    const char32_t c = text::next_character(item.text, pos);
    base::append_utf8(shown, map_symbol_bullet_char(item.face, c));
  }
  scene::RunStyle style;
  style.size = size;
  // The face is set for all three script slots, so mixed text asks for the same one; an empty name
  // keeps the defaults.
  if (!item.face.empty()) style.latin = item.face, style.east_asian = item.face, style.complex_script = item.face;
  style.bold = item.weight >= 600;
  style.italic = item.italic;
  style.underline = item.underline;
  style.strike = item.strike;
  style.paint = solid(item.color);
  scene::PreparedParagraph paragraph;
  paragraph.end_style = style;
  paragraph.items.push_back(scene::PreparedRun{style, shown});
  scene::PreparedTextBody body;
  // Wrapping is off and the box is far larger than the text, because anchoring below works from
  // the first line alone.
  body.wrap = false;
  body.paragraphs.push_back(std::move(paragraph));
  const scene::PageRect box{0, 0, 100000, 100000};
  auto laid = layout_text_body(fonts_, workspace_, box, body, 1, {});
  if (!laid) {
    if (!text_failed_) diagnostics_.push_back("metafile text could not be laid out: " + item.text);
    text_failed_ = true;
    return;
  }
  if (laid->lines.empty() || laid->items.empty()) return;
  const TextLine& line = laid->lines.front();
  const double width = std::max(laid->widest_line_width, 0.0);
  // The run keeps the width the metafile gives it, within reason, where the
  // face drawn is wider or narrower than the one it names.
  double squeeze = 1;
  const double wanted = item.advance * std::abs(map_.sx);
  // Asking for 100 where layout gave 120 squeezes to about 0.83. Asking for 300 against 100 stops
  // at 1.5, so a bad advance cannot distort the glyphs without limit.
  if (wanted > 0 && width > 0) squeeze = std::clamp(wanted / width, 0.5, 1.5);
  const double shown_width = width * squeeze;
  double dx = 0, dy = 0;
  // The offsets use the squeezed width, since that is what appears; a right anchor on 150 units
  // starts at -150.
  switch (item.anchor_x) {
    case metafile::TextAnchorX::Left: dx = 0; break;
    case metafile::TextAnchorX::Center: dx = -shown_width / 2; break;
    case metafile::TextAnchorX::Right: dx = -shown_width; break;
  }
  // Each case moves the chosen height of the line to y 0, so the later rotation turns the text
  // about its reference point.
  switch (item.anchor_y) {
    case metafile::TextAnchorY::Top: dy = -line.y; break;
    case metafile::TextAnchorY::Baseline: dy = -line.baseline; break;
    case metafile::TextAnchorY::Bottom: dy = -(line.y + line.height); break;
  }
  std::vector<PageItem> children;
  // Pushed first to lie under the glyphs. Its rectangle is already anchored and squeezed, so it
  // stays outside the group that places the glyphs.
  if (item.background)
    children.push_back(PageItem{scene::SolidRect{{dx, line.y + dy, shown_width, line.height}, rgba(*item.background)}});
  std::vector<PageItem> glyphs = std::move(laid->items);
  // Laid out from the box's corner: the line's own x is taken off.
  const scene::ItemTransform place{squeeze, 0, 0, 1, dx - line.x * squeeze, dy};
  children.push_back(group(std::move(glyphs), std::nullopt, place));
  const auto ref = map_(item.reference);
  // Escapement is in degrees. With y running down the page, 90 sends the direction (1, 0) to (0,
  // -1), so the text climbs.
  const double angle = item.escapement * std::numbers::pi / 180;
  const double c = std::cos(angle), s = std::sin(angle);
  out.push_back(group(std::move(children), std::nullopt, scene::ItemTransform{c, -s, s, c, ref.x, ref.y}));
}

void Drawer::draw(const metafile::BitmapItem& item, std::vector<PageItem>& out) {
  scene::Image image;
  image.recolor = recolor_;
  if (const auto* px = std::get_if<metafile::Pixels>(&item.bitmap)) {
    if (px->width == 0 || px->height == 0) return;
    image.data = image_of(*px);
    if (image.data.view().empty()) return;
    image.content_type = std::string(media::kPngContentType);
  } else {
    const auto& encoded = std::get<metafile::EncodedImage>(item.bitmap);
    image.data = images_ && index_ < images_->size() && !(*images_)[index_].view().empty()
                     ? (*images_)[index_]
                     : base::SharedBytes(encoded.bytes);
    image.content_type = encoded.content_type;
  }
  // Three mapped corners fix the image's placement: a, b is the vector along its width and c, d
  // the one along its height.
  const auto o = map_(item.origin), x = map_(item.x_end), y = map_(item.y_end);
  const double a = x.x - o.x, b = x.y - o.y, c = y.x - o.x, d = y.y - o.y;
  // An upright, unmirrored image needs only a rectangle, so no group is made for it.
  if (b == 0 && c == 0 && a > 0 && d > 0) {
    image.rect = {o.x, o.y, a, d};
    out.push_back(PageItem{std::move(image)});
    return;
  }
  // Collinear corners leave no area to draw on. A mirrored image passes: a -10 and d 5 give -50,
  // and the sign is ignored.
  if (!(std::abs(a * d - b * c) > 1e-12)) return;
  // The unit square is stretched by the two vectors, so (1, 0) lands on x_end and (0, 1) on y_end.
  image.rect = {0, 0, 1, 1};
  std::vector<PageItem> children;
  children.push_back(PageItem{std::move(image)});
  out.push_back(group(std::move(children), std::nullopt, scene::ItemTransform{a, b, c, d, o.x, o.y}));
}

}  // namespace

namespace {

std::vector<scene::PageItem> draw_items(const metafile::Picture& picture, const std::vector<base::SharedBytes>* images,
                                        const scene::PageRect& dest, text::FontDatabase& fonts,
                                        text::LayoutWorkspace& workspace, std::vector<std::string>& diagnostics,
                                        const media::PictureRecolor& recolor) {
  const metafile::Rect& b = picture.bounds;
  std::vector<PageItem> out;
  if (!(b.width() > 0) || !(b.height() > 0) || !(dest.width > 0) || !(dest.height > 0)) return out;
  Map map;
  map.sx = dest.width / b.width();
  map.sy = dest.height / b.height();
  // The offset undoes the scaled bounds: left 100 at scale 0.5 with dest.x 50 gives ox 0, and x
  // 100 lands on 50.
  map.ox = dest.x - b.left * map.sx;
  map.oy = dest.y - b.top * map.sy;
  // Tiny bounds can overflow the division even though both sizes are above zero.
  if (!std::isfinite(map.sx) || !std::isfinite(map.sy) || !std::isfinite(map.ox) || !std::isfinite(map.oy)) return out;
  Drawer drawer(picture, images, map, fonts, workspace, diagnostics, recolor);
  // Items of one clip share one group; a clip of several shapes nests.
  std::vector<PageItem> run;
  std::uint32_t run_clip = 0;
  const auto flush = [&] {
    if (run.empty()) return;
    // Clip numbers count from 1. Zero, or a number past the list, leaves the items unclipped.
    if (run_clip == 0 || run_clip > picture.clips.size()) {
      for (auto& item : run) out.push_back(std::move(item));
    } else {
      PageItem inner = group(std::move(run), std::nullopt);
      const auto& shapes = picture.clips[run_clip - 1];
      // Wrapping from the last shape to the first leaves the first outermost. Nested clips
      // intersect, so only what lies inside all the shapes shows.
      for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        std::vector<PageItem> one;
        one.push_back(std::move(inner));
        inner = group(std::move(one), geometry(*it, map));
      }
      out.push_back(std::move(inner));
    }
    // The vector may have been moved from; clearing makes it surely empty for the next run.
    run.clear();
  };
  for (std::size_t index = 0; index < picture.items.size(); ++index) {
    const auto& item = picture.items[index];
    drawer.at_item(index);
    const std::uint32_t clip = std::visit([](const auto& i) { return i.clip; }, item);
    // The flush must come before the change, as it reads run_clip for the items already gathered.
    // Clips 1, 2, 1 give three groups, which keeps the painting order.
    if (clip != run_clip) {
      flush();
      run_clip = clip;
    }
    std::visit([&](const auto& i) { drawer.draw(i, run); }, item);
  }
  // The last run has no later clip change to end it.
  flush();
  for (const auto& d : picture.diagnostics) diagnostics.push_back(d);
  std::vector<PageItem> framed;
  framed.push_back(group(std::move(out), scene::rectangle_path(dest.x, dest.y, dest.width, dest.height)));
  return framed;
}

}  // namespace

std::vector<scene::PageItem> metafile_page_items(const metafile::Picture& picture, const scene::PageRect& dest,
                                                 text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                 std::vector<std::string>& diagnostics,
                                                 const media::PictureRecolor& recolor) {
  return draw_items(picture, nullptr, dest, fonts, workspace, diagnostics, recolor);
}

std::vector<scene::PageItem> metafile_page_items(const PreparedMetafile& prepared, const scene::PageRect& dest,
                                                 text::FontDatabase& fonts, text::LayoutWorkspace& workspace,
                                                 std::vector<std::string>& diagnostics,
                                                 const media::PictureRecolor& recolor) {
  return draw_items(prepared.picture, &prepared.images, dest, fonts, workspace, diagnostics, recolor);
}

PreparedMetafile prepare_metafile(std::string_view bytes, media::ImageFormat format) {
  PreparedMetafile prepared{metafile::read_metafile(bytes, format), {}};
  const auto& items = prepared.picture.items;
  // Sized to the items so that a position in one list is the same position in the other; entries
  // not filled below stay empty.
  prepared.images.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const metafile::Pixels* pixels = nullptr;
    if (const auto* bitmap = std::get_if<metafile::BitmapItem>(&items[i])) {
      // An encoded image keeps its own bytes and content type, so it skips the PNG step.
      if (const auto* encoded = std::get_if<metafile::EncodedImage>(&bitmap->bitmap)) {
        prepared.images[i] = base::SharedBytes(encoded->bytes);
        continue;
      }
      pixels = std::get_if<metafile::Pixels>(&bitmap->bitmap);
    } else if (const auto* path = std::get_if<metafile::PathItem>(&items[i]);
               path && path->fill && path->fill->pattern && !path->fill->hatch) {
      pixels = &*path->fill->pattern;
    }
    if (!pixels || pixels->width == 0 || pixels->height == 0) continue;
    std::string png = metafile::encode_png(*pixels);
    if (!png.empty()) prepared.images[i] = base::SharedBytes(std::move(png));
  }
  return prepared;
}

std::shared_ptr<const PreparedMetafile> MetafileMemo::get(const base::SharedBytes& bytes, media::ImageFormat format) {
  const std::string_view view = bytes.view();
  // The key is the buffer's address and size, which avoids hashing the content. Equal bytes held
  // in two buffers are therefore read twice.
  const std::pair key{view.data(), view.size()};
  if (const auto found = entries_.find(key); found != entries_.end()) return found->second.prepared;
  auto prepared = std::make_shared<const PreparedMetafile>(prepare_metafile(view, format));
  entries_.emplace(key, Entry{bytes, prepared});
  return prepared;
}

}  // namespace kavlo::render
