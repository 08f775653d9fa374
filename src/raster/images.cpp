// Picture painting: PNG (every bit depth and colour type, interlaced or
// not, transparency applied, grey with alpha included) and JPEG (grey, RGB,
// CMYK) decoded into premultiplied surfaces, bounded as bounded picture
// decoding bounds them, and stretched over the item's rectangle with
// bilinear sampling. Any other format, and any picture that fails to
// decode, is skipped.
//
// libpng and libjpeg report errors by longjmp. The decoding functions that
// call setjmp hold nothing with a destructor: every resource lives in a run
// record owned by the caller, which releases it after the jump.
// jpeglib.h uses size_t and FILE without declaring them.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/limits.h"
#include "media/codec_glue.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/picture_decode.h"
#include "raster/painter.h"

namespace kavlo::raster::detail {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// v·a/255 rounded exactly.
std::uint32_t premultiply(std::uint32_t v, std::uint32_t a) {
  const std::uint32_t x = v * a;
  return (x + ((x + 128) >> 8) + 128) >> 8;
}

// --- PNG

struct PngRun {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  png_uint_32 width = 0, height = 0;
  png_bytepp rows = nullptr;  // the surface's rows, set before reading pixels
  bool ok = false;
};

using media::codec::png_fail;
using media::codec::png_quiet;

void png_read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  if (length > run->size - run->at) png_error(png, "truncated");
  std::memcpy(out, run->data + run->at, length);
  run->at += length;
}

// Header and transformations: every image becomes 8-bit RGBA.
void png_read_header(PngRun* run) {
  run->ok = false;
  if (setjmp(png_jmpbuf(run->png)) != 0) return;
  png_set_user_limits(run->png, static_cast<png_uint_32>(base::kMaxPictureSide),
                      static_cast<png_uint_32>(base::kMaxPictureSide));
  png_set_chunk_cache_max(run->png, 1000);
  png_set_chunk_malloc_max(run->png, 16u << 20);
  png_set_read_fn(run->png, run, png_read_bytes);
  png_read_info(run->png, run->info);
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(run->png, run->info, &run->width, &run->height, &depth, &color, &interlace, nullptr, nullptr);
  png_set_expand(run->png);
  png_set_strip_16(run->png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(run->png);
  png_set_add_alpha(run->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(run->png);
  png_read_update_info(run->png, run->info);
  if (png_get_rowbytes(run->png, run->info) != std::size_t{run->width} * 4) return;
  run->ok = true;
}

void png_read_pixels(PngRun* run) {
  run->ok = false;
  if (setjmp(png_jmpbuf(run->png)) != 0) return;
  png_read_image(run->png, run->rows);
  run->ok = true;
}

struct PngRunOwner {
  PngRun run;
  std::unique_ptr<png_bytep[]> rows;
  ~PngRunOwner() { png_destroy_read_struct(&run.png, &run.info, nullptr); }
};

DecodeOutcome decode_png(PixelBudget& budget, std::string_view bytes, std::optional<OwnedSurface>& out) {
  const auto header = media::read_image_dimensions(bytes);
  if (!header || header->format != media::ImageFormat::Png ||
      !media::within_picture_dimensions(header->width, header->height))
    return DecodeOutcome::Undrawable;
  PngRunOwner owner;
  PngRun& run = owner.run;
  run.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (run.png == nullptr) return DecodeOutcome::Undrawable;
  run.info = png_create_info_struct(run.png);
  if (run.info == nullptr) return DecodeOutcome::Undrawable;
  run.data = reinterpret_cast<const unsigned char*>(bytes.data());
  run.size = bytes.size();
  png_read_header(&run);
  if (!run.ok || run.width != header->width || run.height != header->height) return DecodeOutcome::Undrawable;
  auto surface = make_surface(budget, run.width, run.height);
  if (!surface) return budget.used() + std::uint64_t{run.width} * run.height * 4 > budget.limit()
                           ? DecodeOutcome::Budget
                           : DecodeOutcome::Undrawable;
  cairo_surface_t* s = surface->surface.get();
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  owner.rows.reset(new (std::nothrow) png_bytep[run.height]);
  if (!owner.rows) return DecodeOutcome::Undrawable;
  for (png_uint_32 y = 0; y < run.height; ++y) owner.rows[y] = data + static_cast<std::size_t>(y) * stride;
  run.rows = owner.rows.get();
  png_read_pixels(&run);
  if (!run.ok) return DecodeOutcome::Undrawable;
  // RGBA bytes to premultiplied native ARGB, in place.
  for (png_uint_32 y = 0; y < run.height; ++y) {
    unsigned char* row = owner.rows[y];
    for (png_uint_32 x = 0; x < run.width; ++x) {
      unsigned char* p = row + std::size_t{x} * 4;
      const std::uint32_t a = p[3];
      std::uint32_t r = p[0], g = p[1], b = p[2];
      if (a != 255) {
        r = premultiply(r, a);
        g = premultiply(g, a);
        b = premultiply(b, a);
      }
      const std::uint32_t pixel = a << 24 | r << 16 | g << 8 | b;
      std::memcpy(p, &pixel, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  out = std::move(surface);
  return DecodeOutcome::Decoded;
}

// --- JPEG

using media::codec::jpeg_fail;
using media::codec::jpeg_quiet_message;
using media::codec::jpeg_quiet_output;
using media::codec::JpegError;

// Stops a progressive image that makes the decoder pass over it too often.
void jpeg_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > static_cast<int>(base::kMaxJpegScans))
    jpeg_fail(cinfo);
}

struct JpegRun {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  jpeg_progress_mgr progress{};
  bool created = false;
  bool cmyk = false;
  bool ok = false;
  unsigned char* pixels = nullptr;  // the surface's data
  int stride = 0;
  unsigned char* scratch = nullptr;  // one CMYK row
};

void jpeg_read_header_step(JpegRun* run, const unsigned char* data, unsigned long size) {
  run->ok = false;
  run->cinfo.err = jpeg_std_error(&run->error.manager);
  run->error.manager.error_exit = jpeg_fail;
  run->error.manager.emit_message = jpeg_quiet_message;
  run->error.manager.output_message = jpeg_quiet_output;
  if (setjmp(run->error.jump) != 0) return;
  run->created = true;
  jpeg_create_decompress(&run->cinfo);
  run->cinfo.mem->max_memory_to_use = static_cast<long>(base::kMaxJpegWorkingBytes);
  run->progress.progress_monitor = jpeg_progress;
  run->cinfo.progress = &run->progress;
  jpeg_mem_src(&run->cinfo, data, size);
  if (jpeg_read_header(&run->cinfo, TRUE) != JPEG_HEADER_OK) return;
  const J_COLOR_SPACE space = run->cinfo.jpeg_color_space;
  run->cmyk = space == JCS_CMYK || space == JCS_YCCK;
  run->cinfo.out_color_space = run->cmyk ? JCS_CMYK : (kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB);
  jpeg_calc_output_dimensions(&run->cinfo);
  run->ok = true;
}

void jpeg_read_pixels(JpegRun* run) {
  run->ok = false;
  if (setjmp(run->error.jump) != 0) return;
  jpeg_start_decompress(&run->cinfo);
  const bool inverted = run->cinfo.saw_Adobe_marker;
  while (run->cinfo.output_scanline < run->cinfo.output_height) {
    unsigned char* row = run->pixels + static_cast<std::size_t>(run->stride) * run->cinfo.output_scanline;
    JSAMPROW target = run->cmyk ? run->scratch : row;
    if (jpeg_read_scanlines(&run->cinfo, &target, 1) != 1) return;
    if (run->cmyk) {
      for (JDIMENSION x = 0; x < run->cinfo.output_width; ++x) {
        const unsigned char* k4 = run->scratch + std::size_t{x} * 4;
        std::uint32_t c = k4[0], m = k4[1], y = k4[2], k = k4[3];
        // Adobe writes CMYK inverted; others store ink amounts.
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        const std::uint32_t pixel = 0xFF000000u | premultiply(c, k) << 16 | premultiply(m, k) << 8 | premultiply(y, k);
        std::memcpy(row + std::size_t{x} * 4, &pixel, 4);
      }
    }
  }
  jpeg_finish_decompress(&run->cinfo);
  run->ok = true;
}

struct JpegRunOwner {
  JpegRun run;
  std::unique_ptr<unsigned char[]> scratch;
  ~JpegRunOwner() {
    if (run.created) jpeg_destroy_decompress(&run.cinfo);
  }
};

DecodeOutcome decode_jpeg(PixelBudget& budget, std::string_view bytes, std::optional<OwnedSurface>& out) {
  const auto header = media::read_image_dimensions(bytes);
  if (!header || header->format != media::ImageFormat::Jpeg ||
      !media::within_picture_dimensions(header->width, header->height))
    return DecodeOutcome::Undrawable;
  JpegRunOwner owner;
  JpegRun& run = owner.run;
  jpeg_read_header_step(&run, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<unsigned long>(bytes.size()));
  if (!run.ok) return DecodeOutcome::Undrawable;
  const auto width = run.cinfo.output_width, height = run.cinfo.output_height;
  if (width != header->width || height != header->height || !media::within_picture_dimensions(width, height))
    return DecodeOutcome::Undrawable;
  if (run.cinfo.output_components != 4) return DecodeOutcome::Undrawable;
  auto surface = make_surface(budget, width, height);
  if (!surface) return budget.used() + std::uint64_t{width} * height * 4 > budget.limit() ? DecodeOutcome::Budget
                                                                                          : DecodeOutcome::Undrawable;
  cairo_surface_t* s = surface->surface.get();
  cairo_surface_flush(s);
  run.pixels = cairo_image_surface_get_data(s);
  run.stride = cairo_image_surface_get_stride(s);
  if (run.cmyk) {
    owner.scratch.reset(new (std::nothrow) unsigned char[std::size_t{width} * 4]);
    if (!owner.scratch) return DecodeOutcome::Undrawable;
    run.scratch = owner.scratch.get();
  }
  jpeg_read_pixels(&run);
  if (!run.ok) return DecodeOutcome::Undrawable;
  cairo_surface_mark_dirty(s);
  out = std::move(surface);
  return DecodeOutcome::Decoded;
}

}  // namespace

DecodeOutcome decode_picture(PixelBudget& budget, std::string_view bytes, std::string_view content_type,
                             std::optional<OwnedSurface>& out) {
  if (bytes.empty() || bytes.size() > base::kMaxPictureInputBytes) return DecodeOutcome::Undrawable;
  const auto format = media::sniff_image_format(bytes);
  const bool jpeg = content_type.find("jpeg") != std::string_view::npos ||
                    content_type.find("jpg") != std::string_view::npos || format == media::ImageFormat::Jpeg;
  if (jpeg) return decode_jpeg(budget, bytes, out);
  if (format == media::ImageFormat::Png) return decode_png(budget, bytes, out);
  return DecodeOutcome::Undrawable;
}

void paint_image_item(PaintState& state, Canvas& canvas, const scene::Image& image, const cairo_matrix_t& m) {
  const std::string_view bytes = image.data.view();
  if (bytes.empty()) return;
  if (state.image_key != bytes.data() || state.image_key_size != bytes.size() || !state.image) {
    state.image.reset();
    state.image_key = nullptr;
    const DecodeOutcome outcome = decode_picture(state.budget, bytes, image.content_type, state.image);
    if (outcome == DecodeOutcome::Budget) state.failed = true;
    if (outcome != DecodeOutcome::Decoded) return;
    state.image_key = bytes.data();
    state.image_key_size = bytes.size();
  }
  cairo_surface_t* s = state.image->surface.get();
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
