// The rasteriser's own parts shared between its sources: the painting state
// of one page and the painters of glyphs and images.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "raster/budget.h"
#include "scene/page_model.h"

namespace kavlo::raster::detail {

// Owners of Cairo objects.
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using ContextHandle = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfaceHandle = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using PatternHandle = std::unique_ptr<cairo_pattern_t, CairoDeleter>;

// An ARGB32 surface of `width` × `height` with its reservation; none when
// the budget or Cairo refuses it.
struct OwnedSurface {
  SurfaceHandle surface;
  Reservation reservation;
};
std::optional<OwnedSurface> make_surface(PixelBudget& budget, std::uint32_t width, std::uint32_t height,
                                         cairo_format_t format = CAIRO_FORMAT_ARGB32);

// The face table of one page with the faces parsed on first use.
class FaceCache;

// The pictures one raster call has decoded, each kept as a surface for
// every later image item of the same bytes (and the same JPEG naming of its
// content type) within a memory limit of its own; a picture that cannot be
// drawn is remembered as such. When a new picture does not fit, the
// pictures drawn longest ago are let go of first.
class PictureCache {
 public:
  explicit PictureCache(std::uint64_t limit = base::kMaxRasterPictureCacheBytes);
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache();

  // Counts the image items of the pages a call is about to paint, so that
  // each picture is let go of as soon as its last item is drawn. Without a
  // plan, pictures stay until the room is needed.
  void plan(std::span<const std::shared_ptr<const scene::PageModel>> pages);

  // The picture's surface, decoding it on first use; null when it cannot be
  // drawn. `budget_failed` is set when not even the picture alone fits.
  const OwnedSurface* find(const scene::Image& image, bool& budget_failed);

  // Lets go of the pictures whose planned items are all drawn.
  void release_finished();

 private:
  struct Entry;
  // A picture is its bytes, whether its content type names JPEG and its
  // colour effects (which outlive the key: they are the page item's, or the
  // entry's own).
  struct Key {
    std::string_view bytes;
    bool jpeg_type = false;
    const media::PictureRecolor* recolor = nullptr;
    bool operator==(const Key& other) const {
      return bytes == other.bytes && jpeg_type == other.jpeg_type && *recolor == *other.recolor;
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  PixelBudget budget_;
  std::unordered_map<Key, std::uint64_t, KeyHash> remaining_;  // planned items not drawn yet
  std::list<Entry> order_;  // most recently drawn first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

// A clip of a transform group: its path under the matrix it was given.
struct ClipEntry {
  const scene::GeometryPath* path = nullptr;
  cairo_matrix_t matrix{};
};

struct PaintState {
  PaintState(PixelBudget& b, std::span<const scene::PageFont> f) : budget(b), fonts(f) {}

  PixelBudget& budget;
  std::span<const scene::PageFont> fonts;
  FaceCache* faces = nullptr;
  std::uint32_t width = 0, height = 0;  // the page pixmap, in pixels
  // Set when the page cannot be painted: the budget is exhausted, a
  // surface could not be made, or groups nest too deep. Painting stops.
  bool failed = false;
  // The decoded pictures of the raster call.
  PictureCache* pictures = nullptr;
};

// A surface being painted and the clips applied to its context.
struct Canvas {
  cairo_t* cr = nullptr;
  std::vector<ClipEntry> clips;
};

// The smallest ratio of a transform's determinant to the square of its
// larger axis scale (its smaller to its larger singular value) painted
// under. Below it the transform is singular to the precision of its
// entries, its inverse is rounding noise, what it maps is a sliver far
// thinner than a pixel, and Cairo's dashed strokes under it run for minutes
// before failing.
inline constexpr double kMinTransformConditioning = 1e-10;

// Matrix helpers: `m` set on the context when it is finite, invertible and
// at least that well conditioned.
bool set_matrix(cairo_t* cr, const cairo_matrix_t& m);
bool usable_matrix(const cairo_matrix_t& m);
// a × b: b applied first, as the page model composes transforms.
cairo_matrix_t compose(const cairo_matrix_t& a, const cairo_matrix_t& b);

// A stroke width in the units of `m`, narrowed so that it spans at most the
// widest stroke drawn, in pixels.
double bounded_stroke_width(const cairo_matrix_t& m, double width);
// The width a path or line stroke is drawn with: bounded as above, and at
// least one pixel wide, so that outlines, table borders and grid lines thinner
// than a pixel at low resolutions stay visible as hairlines rather than
// fading to a faint tint.
double visible_stroke_width(const cairo_matrix_t& m, double width);

// The colour rule: trunc(clamp(c, 0, 1) × 255) / 255, NaN giving 0.
double color_byte(double c);

// The items in order with matrix `m`.
void paint_items(PaintState& state, Canvas& canvas, const std::vector<scene::PageItem>& items,
                 const cairo_matrix_t& m, std::size_t depth);

// The page rectangle (0, 0, width, height) filled with the background paint.
void paint_background(PaintState& state, Canvas& canvas, const scene::Paint& paint, double width, double height,
                      const cairo_matrix_t& m);

// What glyph painting reads of positioned glyphs or of a checked glyph
// run (offsets and y advances empty for positioned glyphs).
struct GlyphView {
  std::span<const std::uint16_t> glyph_ids;
  std::span<const double> x_advances;
  std::span<const double> x_offsets;
  std::span<const double> y_offsets;
  std::span<const double> y_advances;
  scene::PagePoint origin;
  double font_size = 0;
  scene::ColorRgba color;
  std::uint32_t font_id = 0;
  const text::TextOutline* outline = nullptr;  // stroked over the fill
  bool filled = true;
};
void paint_glyph_item(PaintState& state, Canvas& canvas, const GlyphView& item, const cairo_matrix_t& m);

void paint_image_item(PaintState& state, Canvas& canvas, const scene::Image& image, const cairo_matrix_t& m);

// A picture decoded into a premultiplied ARGB32 surface (PNG of any depth,
// interlaced or not; JPEG grey, RGB or CMYK); none when it cannot be drawn.
// Its pixels are taken from the budget; Budget tells the caller the page
// must fail.
enum class DecodeOutcome : std::uint8_t { Decoded, Undrawable, Budget };
DecodeOutcome decode_picture(PixelBudget& budget, std::string_view bytes, std::string_view content_type,
                             const media::PictureRecolor& recolor, std::optional<OwnedSurface>& out);

std::shared_ptr<FaceCache> make_face_cache(std::span<const scene::PageFont> fonts);

}  // namespace kavlo::raster::detail
