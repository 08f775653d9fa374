// Picture painting: every picture the media layer decodes (PNG of every bit
// depth and colour type, JPEG grey, RGB or CMYK, and the first frame or page
// of a GIF, BMP or TIFF that bounded decoding accepts) and every metafile
// painted from kavlo's metafile reader is decoded row by row
// straight into a premultiplied surface and stretched over the item's
// rectangle. What cannot be decoded is skipped.
//
// A picture is decoded once per raster call: the call's picture cache keeps
// the surfaces for the pages after the first that shows them, until the last
// item that shows it is drawn, within its own share of memory, the pictures
// drawn longest ago let go first when a new one needs the room.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/limits.h"
#include "media/image_format.h"
#include "media/picture_pixels.h"
#include "media/picture_recolor.h"
#include "raster/metafile_pixels.h"
#include "raster/painter.h"

namespace kavlo::raster::detail {

namespace {

// v·a/255 rounded exactly.
std::uint32_t premultiply(std::uint32_t v, std::uint32_t a) {
  const std::uint32_t x = v * a;
  return (x + ((x + 128) >> 8) + 128) >> 8;
}

// Rows into a premultiplied native ARGB32 surface taken from the budget.
class SurfaceSink final : public media::PixelSink {
 public:
  explicit SurfaceSink(PixelBudget& budget) : budget_(budget) {}

  bool begin(const media::PictureHeader& header) override {
    header_ = header;
    surface_ = make_surface(budget_, header.width, header.height);
    if (!surface_) {
      over_budget_ = budget_.used() + std::uint64_t{header.width} * header.height * 4 > budget_.limit();
      return false;
    }
    cairo_surface_t* s = surface_->surface.get();
    cairo_surface_flush(s);
    data_ = cairo_image_surface_get_data(s);
    stride_ = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
    return true;
  }

  bool row(std::uint32_t y, const std::uint8_t* in) override {
    auto* out = reinterpret_cast<std::uint32_t*>(data_ + std::size_t{y} * stride_);
    const std::uint32_t w = header_.width;
    switch (header_.layout) {
      case media::PixelLayout::Gray:
        for (std::uint32_t x = 0; x < w; ++x) out[x] = 0xFF000000u | in[x] * 0x010101u;
        break;
      case media::PixelLayout::GrayAlpha:
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint32_t a = in[2 * x + 1], g = premultiply(in[2 * x], a);
          out[x] = a << 24 | g * 0x010101u;
        }
        break;
      case media::PixelLayout::Rgb:
        for (std::uint32_t x = 0; x < w; ++x, in += 3)
          out[x] = 0xFF000000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        break;
      case media::PixelLayout::Rgba:
        for (std::uint32_t x = 0; x < w; ++x, in += 4) {
          const std::uint32_t a = in[3];
          std::uint32_t r = in[0], g = in[1], b = in[2];
          if (a != 255) {
            r = premultiply(r, a);
            g = premultiply(g, a);
            b = premultiply(b, a);
          }
          out[x] = a << 24 | r << 16 | g << 8 | b;
        }
        break;
    }
    return true;
  }

  std::optional<OwnedSurface> take() {
    if (surface_) cairo_surface_mark_dirty(surface_->surface.get());
    return std::move(surface_);
  }
  bool over_budget() const { return over_budget_; }

 private:
  PixelBudget& budget_;
  media::PictureHeader header_;
  std::optional<OwnedSurface> surface_;
  unsigned char* data_ = nullptr;
  std::size_t stride_ = 0;
  bool over_budget_ = false;
};

}  // namespace

DecodeOutcome decode_picture(PixelBudget& budget, std::string_view bytes, std::string_view content_type,
                             const media::PictureRecolor& recolor, std::optional<OwnedSurface>& out) {
  if (bytes.empty() || bytes.size() > base::kMaxPictureInputBytes) return DecodeOutcome::Undrawable;
  auto format = media::sniff_image_format(bytes);
  const bool jpeg_type = content_type.find("jpeg") != std::string_view::npos ||
                         content_type.find("jpg") != std::string_view::npos;
  if (!format && jpeg_type) format = media::ImageFormat::Jpeg;
  if (!format) return DecodeOutcome::Undrawable;
  SurfaceSink sink(budget);
  media::RecolorSink recolored(recolor, sink);
  const media::PixelsOutcome outcome = decode_any_picture_pixels(bytes, *format, recolored);
  if (outcome == media::PixelsOutcome::Decoded) {
    out = sink.take();
    return DecodeOutcome::Decoded;
  }
  return sink.over_budget() ? DecodeOutcome::Budget : DecodeOutcome::Undrawable;
}

// --- The picture cache

struct PictureCache::Entry {
  base::SharedBytes bytes;  // keeps the key's bytes alive
  bool jpeg_type = false;
  media::PictureRecolor recolor;
  std::optional<OwnedSurface> surface;  // none: the picture cannot be drawn
};

PictureCache::PictureCache(std::uint64_t limit) : budget_(limit) {}
PictureCache::~PictureCache() = default;

namespace {

bool names_jpeg(const scene::Image& image) {
  return image.content_type.find("jpeg") != std::string::npos || image.content_type.find("jpg") != std::string::npos;
}

template <class Visit>
void visit_images(const std::vector<scene::PageItem>& items, Visit& visit, std::size_t depth) {
  if (depth > base::kMaxRasterGroupNesting) return;
  for (const scene::PageItem& item : items) {
    if (const auto* image = item.get<scene::Image>()) visit(*image);
    else if (const auto* group = item.get<scene::TransformGroup>()) visit_images(group->children, visit, depth + 1);
    else if (const auto* plain = item.get<scene::Group>()) visit_images(plain->children, visit, depth + 1);
  }
}

}  // namespace

void PictureCache::plan(std::span<const std::shared_ptr<const scene::PageModel>> pages) {
  auto count = [&](const scene::Image& image) {
    if (!image.data.view().empty()) ++remaining_[Key{image.data.view(), names_jpeg(image), &image.recolor}];
  };
  for (const auto& page : pages)
    if (page) visit_images(page->items, count, 0);
}

void PictureCache::release_finished() {
  for (auto it = order_.begin(); it != order_.end();) {
    const Key key{it->bytes.view(), it->jpeg_type, &it->recolor};
    const auto left = remaining_.find(key);
    if (left != remaining_.end() && left->second == 0) {
      index_.erase(key);
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

const OwnedSurface* PictureCache::find(const scene::Image& image, bool& budget_failed) {
  budget_failed = false;
  const std::string_view bytes = image.data.view();
  const bool jpeg_type = names_jpeg(image);
  const Key key{bytes, jpeg_type, &image.recolor};
  if (const auto left = remaining_.find(key); left != remaining_.end() && left->second > 0) --left->second;
  if (const auto it = index_.find(key); it != index_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    const auto& entry = *it->second;
    return entry.surface ? &*entry.surface : nullptr;
  }
  release_finished();
  Entry entry;
  entry.bytes = image.data;
  entry.jpeg_type = jpeg_type;
  entry.recolor = image.recolor;
  for (;;) {
    const DecodeOutcome outcome = decode_picture(budget_, bytes, image.content_type, entry.recolor, entry.surface);
    if (outcome != DecodeOutcome::Budget) break;
    // Room is made from the pictures drawn longest ago; with none left to
    // let go of, the picture cannot be held at all.
    if (order_.empty()) {
      budget_failed = true;
      return nullptr;
    }
    index_.erase(Key{order_.back().bytes.view(), order_.back().jpeg_type, &order_.back().recolor});
    order_.pop_back();
  }
  order_.push_front(std::move(entry));
  index_.emplace(Key{order_.front().bytes.view(), jpeg_type, &order_.front().recolor}, order_.begin());
  return order_.front().surface ? &*order_.front().surface : nullptr;
}

std::size_t PictureCache::KeyHash::operator()(const Key& key) const {
  return std::hash<std::string_view>{}(key.bytes) ^ static_cast<std::size_t>(key.jpeg_type) ^
         (media::recolor_hash(*key.recolor) << 1);
}

namespace {

// A tiled picture: one cell, the picture itself or (where the tile is
// cropped, tiles are mirrored or the picture is much reduced) a surface
// drawn from it once, repeated by Cairo over the tiling's area; the cost
// follows the painted pixels, not the number of tiles.
void paint_tiled_image(PaintState& state, Canvas& canvas, const scene::Image& image, const cairo_matrix_t& m,
                       cairo_surface_t* s) {
  const scene::ImageTiling& tiling = *image.tiling;
  const scene::PageRect& cell = tiling.cell;
  const scene::PageRect& r = image.rect;
  const double iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
  for (const double v : {cell.x, cell.y, cell.width, cell.height, r.x, r.y, r.width, r.height})
    if (!std::isfinite(v)) return;
  if (!(cell.width > 0) || !(cell.height > 0) || !(r.width > 0) || !(r.height > 0)) return;
  const int across = tiling.mirror_x ? 2 : 1, down = tiling.mirror_y ? 2 : 1;
  // Picture pixels per point, and device pixels per point along each axis.
  double px = iw / r.width, py = ih / r.height;
  const double device_x = std::hypot(m.xx, m.yx), device_y = std::hypot(m.xy, m.yy);
  // A picture reduced on the page further than by half is drawn once into
  // a cell of twice the device's resolution (averaging its pixels there),
  // and the cell repeated with bilinear filtering: Cairo's reducing filter
  // over a repeat costs far more for every pixel painted.
  const bool reduced = px > 2 * device_x || py > 2 * device_y;
  if (reduced) {
    px = std::min(px, 2 * device_x);
    py = std::min(py, 2 * device_y);
  }
  const bool direct = across == 1 && down == 1 && r == cell && !reduced;
  std::optional<OwnedSurface> made;
  cairo_surface_t* source = s;
  if (!direct) {
    double cw = std::max(1.0, std::ceil(across * cell.width * px));
    double ch = std::max(1.0, std::ceil(down * cell.height * py));
    // The cell takes at most a quarter of the page's budget that is left; a
    // larger one (a mirrored cell of a large picture) is made at a lower
    // resolution.
    const double room = static_cast<double>(state.budget.limit() - state.budget.used()) / 16;
    if (cw * ch > room) {
      const double k = std::sqrt(room / (cw * ch));
      cw = std::max(1.0, std::floor(cw * k));
      ch = std::max(1.0, std::floor(ch * k));
    }
    made = make_surface(state.budget, static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
    if (!made) {
      state.failed = true;
      return;
    }
    px = cw / (across * cell.width);
    py = ch / (down * cell.height);
    ContextHandle cc(cairo_create(made->surface.get()));
    cairo_scale(cc.get(), px, py);
    for (int row = 0; row < down; ++row) {
      for (int column = 0; column < across; ++column) {
        const double x = column * cell.width, y = row * cell.height;
        cairo_save(cc.get());
        // A mirrored copy turns about its own centre.
        cairo_matrix_t mirror;
        cairo_matrix_init(&mirror, column == 1 ? -1 : 1, 0, 0, row == 1 ? -1 : 1, column == 1 ? 2 * x + cell.width : 0,
                          row == 1 ? 2 * y + cell.height : 0);
        cairo_transform(cc.get(), &mirror);
        cairo_rectangle(cc.get(), x, y, cell.width, cell.height);
        cairo_clip(cc.get());
        cairo_translate(cc.get(), r.x - cell.x + x, r.y - cell.y + y);
        cairo_scale(cc.get(), r.width / iw, r.height / ih);
        cairo_set_source_surface(cc.get(), s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cc.get()), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cc.get()), CAIRO_EXTEND_PAD);
        cairo_paint(cc.get());
        cairo_restore(cc.get());
      }
    }
    cairo_surface_flush(made->surface.get());
    source = made->surface.get();
  }
  // User space (the item's) to the cell's pixels.
  cairo_matrix_t to_cell;
  cairo_matrix_init_scale(&to_cell, px, py);
  cairo_matrix_translate(&to_cell, -cell.x, -cell.y);
  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  if (set_matrix(cr, m) && usable_matrix(to_cell)) {
    PatternHandle pattern(cairo_pattern_create_for_surface(source));
    cairo_pattern_set_matrix(pattern.get(), &to_cell);
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
    const bool shrinks = px > device_x || py > device_y;
    cairo_pattern_set_filter(pattern.get(), shrinks ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern.get());
    const auto& a = tiling.area;
    cairo_new_path(cr);
    cairo_rectangle(cr, a.x, a.y, a.width, a.height);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace

void paint_image_item(PaintState& state, Canvas& canvas, const scene::Image& image, const cairo_matrix_t& m) {
  if (image.data.view().empty() || state.pictures == nullptr) return;
  bool budget_failed = false;
  const OwnedSurface* picture = state.pictures->find(image, budget_failed);
  if (budget_failed) state.failed = true;
  if (picture == nullptr) return;
  cairo_surface_t* s = picture->surface.get();
  if (image.tiling) {
    paint_tiled_image(state, canvas, image, m, s);
    return;
  }
  const double iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
  const auto& r = image.rect;
  const double x = static_cast<float>(r.x), y = static_cast<float>(r.y);
  const double w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  cairo_matrix_t place, scale;
  cairo_matrix_init_translate(&place, x, y);
  cairo_matrix_init_scale(&scale, w / iw, h / ih);
  const cairo_matrix_t full = compose(compose(m, place), scale);
  cairo_t* cr = canvas.cr;
  cairo_save(cr);
  if (set_matrix(cr, full)) {
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, iw, ih);
    cairo_set_source_surface(cr, s, 0, 0);
    // Bilinear where the picture is enlarged or barely reduced; where it is
    // reduced further, the pixels it covers are averaged first, so that thin
    // lines and fine detail of a large picture survive in a small page.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_fill(cr);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace kavlo::raster::detail
