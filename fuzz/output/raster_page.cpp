// Fuzz target for painting hostile page models: the input is a small program
// that builds a page (items, nested groups with clips, opacities and
// shadows, paths, gradients, colour grids, glyphs of a built-in face with
// odd ids, sizes and variations, and images whose bytes come from the input
// or are small valid pictures, whole or made hostile)
// which is then painted at a small resolution. Painting either succeeds
// with a pixmap of the page's pixel size or fails as unpaintable; it never
// touches memory it does not own, and the budget is given back in full.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hostile_picture.h"
#include "raster/raster.h"
#include "scene/page_model.h"
#include "text/fonts/builtin_faces.h"

namespace {

using namespace kavlo;

// Cursor over the fuzz input that every builder below draws from in turn, so the same bytes
// rebuild the same page. Nothing here fails: once the input is used up, byte() and u16() give 0,
// unit() gives 0 and number() gives -64, and at never passes size.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool done() const { return at >= size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
  // Mostly ordinary numbers, sometimes the values painting must survive.
  double number() {
    // The first byte selects the kind. 0xFA to 0xFF give one fixed extreme and use no further
    // input, while any other value also takes a u16.
    const std::uint8_t kind = byte();
    switch (kind) {
      case 0xFF: return std::numeric_limits<double>::quiet_NaN();
      case 0xFE: return std::numeric_limits<double>::infinity();
      case 0xFD: return -std::numeric_limits<double>::infinity();
      case 0xFC: return 1e300;
      case 0xFB: return -3e38;
      case 0xFA: return 1e-300;
      // Spans -64 to just under 192 in steps of 1/256, then scales by 1 to 4. A kind of 1 with a
      // u16 of 16640 gives (16640 - 16384) / 256 * 2 = 2.
      default: return (static_cast<double>(u16()) - 16384) / 256.0 * (kind % 4 + 1);
    }
  }
  // A byte of 200 gives exactly 1 and 255 gives 1.275; unlike number(), it is never negative, NaN
  // or infinite.
  double unit() { return byte() / 200.0; }  // sometimes above 1
  // Bytes of the latest image item, kept here so that a later item at any depth can reuse them;
  // empty until the first image is built.
  base::SharedBytes last_image{};
  std::string bytes(std::size_t n) {
    // Asking for more than is left yields a shorter string, possibly an empty one.
    n = std::min(n, size - std::min(size, at));
    std::string out(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return out;
  }
};

// A small valid picture (PNG or JPEG) painted and encoded once, so that
// images inside groups, clips, layers and shadows are decoded and drawn,
// not only refused.
const std::string& sample_picture(bool jpeg) {
  // Built on the first call and then reused, with a budget of its own so the page under test is
  // not charged for it. The input plays no part here, so a failure traps at once.
  static const std::array<std::string, 2> pictures = [] {
    scene::PageModel page;
    page.width = 5;
    page.height = 3;
    page.items.push_back({scene::SolidRect{{1, 0, 2, 3}, {0.2, 0.4, 0.6, 0.5}}});
    raster::PixelBudget budget;
    const auto pixmap = raster::rasterize_page(page, {}, true, 72, budget);
    if (!pixmap) __builtin_trap();
    const auto png = raster::encode_png(*pixmap);
    const auto jpeg_bytes = raster::encode_jpeg(*pixmap, 80);
    if (!png || !jpeg_bytes) __builtin_trap();
    return std::array<std::string, 2>{*png, *jpeg_bytes};
  }();
  return pictures[jpeg ? 1 : 0];
}

scene::ColorRgba color(Reader& r) { return {r.unit(), r.unit(), r.unit(), r.unit()}; }

// Up to 11 segments with kinds in any order. All points are filled whatever the kind, so unused
// ones can hold NaN or infinity too.
std::vector<scene::PathSegment> segments(Reader& r) {
  std::vector<scene::PathSegment> out;
  const int n = r.byte() % 12;
  for (int i = 0; i < n; ++i) {
    scene::PathSegment s;
    s.kind = static_cast<scene::PathSegmentKind>(r.byte() % 4);
    for (auto& p : s.points) p = {r.number(), r.number()};
    out.push_back(s);
  }
  return out;
}

// Up to 4 stops, possibly none, and not sorted: the last value is a number() over 64, so ordinary
// ones run from -1 to just under 12.
std::vector<scene::GradientStop> stops(Reader& r) {
  std::vector<scene::GradientStop> out;
  const int n = r.byte() % 5;
  for (int i = 0; i < n; ++i) out.push_back({r.unit(), r.unit(), r.unit(), r.unit(), r.number() / 64});
  return out;
}

scene::Paint paint(Reader& r) {
  switch (r.byte() % 4) {
    case 0: return scene::SolidPaint{r.unit(), r.unit(), r.unit(), r.unit()};
    case 1: {
      scene::LinearGradientPaint g;
      g.extend_start = r.byte() & 1;
      g.extend_end = r.byte() & 1;
      g.start = {r.number(), r.number()};
      g.end = {r.number(), r.number()};
      g.stops = stops(r);
      return g;
    }
    case 2: {
      scene::RadialGradientPaint g;
      g.extend_end = r.byte() & 1;
      g.start = {r.number(), r.number()};
      g.radius = r.number();
      g.end = {r.number(), r.number()};
      g.stops = stops(r);
      return g;
    }
    default: {
      scene::ColorGridPaint g;
      g.width = static_cast<std::uint16_t>(r.byte() % 5);
      g.height = static_cast<std::uint16_t>(r.byte() % 5);
      g.x = r.number();
      g.y = r.number();
      g.rect_width = r.number();
      g.rect_height = r.number();
      // The cell count is drawn apart from the grid size, so the two seldom agree: a 4 by 4 grid
      // may come with 3 cells, and a 0 by 2 grid with 19.
      const int n = r.byte() % 20;
      for (int i = 0; i < n; ++i) g.cells.push_back(color(r));
      return g;
    }
  }
}

// Declared ahead because item() and items() call each other to nest groups.
std::vector<scene::PageItem> items(Reader& r, int depth);

scene::PageItem item(Reader& r, int depth) {
  switch (r.byte() % 9) {
    case 0: {
      scene::PositionedGlyphs g;
      const int n = r.byte() % 6;
      for (int i = 0; i < n; ++i) g.glyph_ids.push_back(r.u16());
      // The advances have their own count, so there may be fewer or more of them than glyphs.
      const int a = r.byte() % 6;
      for (int i = 0; i < a; ++i) g.x_advances.push_back(r.number());
      g.origin = {r.number(), r.number()};
      g.font_size = r.number();
      g.color = color(r);
      // fonts() hands out ids 0 and 1 at most, so 2 names a face that is not in the table.
      g.font_id = r.byte() % 3;
      return {g};
    }
    case 1: {
      scene::GlyphRun g;
      const int n = r.byte() % 4;
      // Starts from a consistent run: one entry per glyph in each list, one letter of text, and a
      // cluster covering just that letter and glyph.
      for (int i = 0; i < n; ++i) {
        g.glyph_ids.push_back(r.u16());
        g.x_advances.push_back(r.number());
        g.y_advances.push_back(r.number());
        g.x_offsets.push_back(r.number());
        g.y_offsets.push_back(r.number());
        g.clusters.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                              static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1)});
        g.text.push_back('a');
      }
      // Sometimes lists of other lengths and clusters that do not tile.
      const std::uint8_t odd = r.byte();
      if (odd & 1) g.x_offsets.push_back(r.number());
      if (odd & 2 && !g.clusters.empty()) g.clusters.back().char_end = r.byte();
      if (odd & 4) g.text.clear();
      g.origin = {r.number(), r.number()};
      g.font_size = r.number();
      g.color = color(r);
      g.font_id = r.byte() % 3;
      g.bidi_level = r.byte() % 2;
      return {g};
    }
    case 2: {
      scene::Line l;
      if (r.byte() & 1) l.dash = std::pair(r.number(), r.number());
      l.start = {r.number(), r.number()};
      l.end = {r.number(), r.number()};
      l.width = r.number();
      l.color = color(r);
      return {l};
    }
    case 3: return {scene::SolidRect{{r.number(), r.number(), r.number(), r.number()}, color(r)}};
    case 4: {
      // bit 0 the content type; bits 1-2 the bytes: the input's, the
      // previous image's (shared, as tiles share theirs), or a small valid
      // PNG or JPEG, which bit 3 makes hostile (hostile_picture.h).
      const std::uint8_t how = r.byte();
      const bool jpeg = how & 1;
      base::SharedBytes bytes;
      // The shift binds before the mask, so this is bits 1-2. With how = 0x0E the selector is 3
      // (JPEG sample), bit 3 asks for an edit and bit 0 is clear, so edited JPEG bytes are
      // labelled image/png.
      switch (how >> 1 & 3) {
        case 0: bytes = base::SharedBytes(r.bytes(r.u16() % 4096)); break;
        case 1: bytes = r.last_image; break;
        default: {
          std::string picture = sample_picture((how >> 1 & 3) == 3);
          if (how & 8) {
            fuzz::PictureEdit edit;
            edit.edits = r.byte();
            edit.width = r.u16();
            edit.height = r.u16();
            edit.keep = r.u16();
            picture = fuzz::edit_picture(edit, std::move(picture));
          }
          bytes = base::SharedBytes(std::move(picture));
        }
      }
      // Has to come before the return below, which moves bytes away.
      r.last_image = bytes;
      return {scene::Image{std::move(bytes), jpeg ? "image/jpeg" : "image/png",
                           {r.number(), r.number(), r.number(), r.number()},
                           {},
                           std::nullopt}};
    }
    case 5: return {scene::Link{"https://example.invalid", {r.number(), r.number(), 1, 1}}};
    case 6: {
      scene::Path p;
      p.segments = segments(r);
      p.fill_rule = r.byte() % 3;
      // Fill and stroke are chosen independently, so a path may have both, one or neither.
      const std::uint8_t what = r.byte();
      if (what & 1) p.fill = paint(r);
      if (what & 2) {
        scene::Stroke s;
        // Separates no dash at all from a dash list that is present but empty.
        if (r.byte() & 1) {
          std::vector<double> dash;
          const int n = r.byte() % 5;
          for (int i = 0; i < n; ++i) dash.push_back(r.number());
          s.dash = dash;
        }
        s.paint = paint(r);
        s.width = r.number();
        s.cap = r.byte() % 4;
        s.join = r.byte() % 4;
        p.stroke = s;
      }
      return {p};
    }
    case 7: {
      scene::TransformGroup g;
      const int shadows = r.byte() % 3;
      for (int i = 0; i < shadows; ++i) g.shadows.push_back({color(r), r.number(), r.number(), r.number()});
      if (r.byte() & 1) g.clip = scene::GeometryPath{segments(r), static_cast<std::uint8_t>(r.byte() % 2)};
      // Ordinary entries run from -2 to just under 24, and nothing keeps the matrix invertible.
      for (auto& v : g.transform) v = r.number() / 32;
      g.opacity = r.unit();
      g.children = items(r, depth + 1);
      return {g};
    }
    default: return {scene::Group{items(r, depth + 1), 0}};
  }
}

std::vector<scene::PageItem> items(Reader& r, int depth) {
  std::vector<scene::PageItem> out;
  // Ends the recursion: depths 0 to 12 may hold items, and a group at depth 12 gets an empty list
  // without using input.
  if (depth > 12) return out;
  const int n = r.byte() % 6;
  // Each item uses at least its kind byte, so stopping at the end of the input keeps the total
  // number of items below the input size.
  for (int i = 0; i < n && !r.done(); ++i) out.push_back(item(r, depth));
  return out;
}

std::vector<scene::PageFont> fonts(Reader& r) {
  std::vector<scene::PageFont> out;
  for (std::size_t i = 0; i < text::kBuiltinFaceCount && out.size() < 2; ++i) {
    if (text::kBuiltinFontBytes[i].empty()) continue;
    scene::PageFont f;
    f.data = base::SharedBytes::external(nullptr, text::kBuiltinFontBytes[i]);
    // The id equals the index in the returned table.
    f.font_id = static_cast<std::uint32_t>(out.size());
    const std::uint8_t flags = r.byte();
    f.synthetic_bold = flags & 1;
    f.synthetic_italic = flags & 2;
    if (flags & 4) f.variations.push_back({0x77676874, static_cast<float>(r.number())});
    out.push_back(std::move(f));
    // Together with the loop's own increment this moves 11 entries on: after a hit at 0, the
    // search resumes at 11.
    i += 10;  // another family for the second face
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  // Read before the page, so the leading bytes always set the face flags. Empty input still gives
  // a valid run: a 0 by 0 page with no background or items.
  const auto face_table = fonts(r);
  scene::PageModel page;
  page.width = r.byte() % 64 + (r.byte() & 1 ? 0.5 : 0);
  page.height = r.byte() % 64;
  if (r.byte() & 1) page.background = paint(r);
  page.items = items(r, 0);
  const bool transparent = r.byte() & 1;
  // A limit of 4,194,304, shared by all the painting of this page.
  raster::PixelBudget budget(std::uint64_t{1} << 22);
  {
    auto pixmap = raster::rasterize_page(page, face_table, transparent, 72, budget);
    if (pixmap) {
      // At 72 dpi one page unit is one pixel and fractions round up, so a width of 10.5 must give
      // 11. A refused page skips these checks.
      if (pixmap->width() != static_cast<std::uint32_t>(std::ceil(page.width)) ||
          pixmap->height() != static_cast<std::uint32_t>(std::ceil(page.height)))
        __builtin_trap();
      if (!raster::encode_png(*pixmap)) __builtin_trap();
    }
  }
  // Checked after failed painting as well, so error paths must also return what they took.
  if (budget.used() != 0) __builtin_trap();
  return 0;
}
