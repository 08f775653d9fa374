// The encoders of raster export. Each converts the premultiplied pixmap a
// row at a time (un-premultiplied for PNG, flattened onto white for JPEG
// and TIFF), so no second full-size copy of the page is ever made.
//
// libpng and libjpeg report errors by longjmp: the functions that call
// setjmp hold nothing with a destructor, and output growth that fails is
// turned into the library's own error.
// jpeglib.h uses size_t and FILE without declaring them.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cairo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/limits.h"
#include "media/codec_glue.h"
#include "raster/painter.h"
#include "raster/raster.h"

namespace kavlo::raster {

namespace {

cairo_surface_t* surface_of(const Pixmap& p) { return static_cast<cairo_surface_t*>(p.surface()); }

// Rows are located by the surface's stride rather than by width × 4. The product is taken in
// size_t, so a large y does not overflow 32 bits. Pixels are read as whole native-endian words,
// which lets the shifts used on them work on either byte order. y must be below the pixmap's
// height.
const std::uint32_t* row_of(const Pixmap& p, std::uint32_t y) {
  cairo_surface_t* s = surface_of(p);
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * y);
}

// Straight RGBA of one premultiplied pixel: alpha 255 kept, alpha 0 all
// zero, otherwise c × 255 / a rounded half up and clamped.
void unpremultiply(std::uint32_t pixel, unsigned char* out) {
  const std::uint32_t a = pixel >> 24;
  const std::uint32_t c[3] = {pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF};
  // The last case doubles numerator and denominator so that adding a gives the half needed for
  // rounding: with alpha 128 and colour 64, (64 × 510 + 128) / 256 = 128. The clamp matters when a
  // colour exceeds its alpha, as 200 over alpha 100 would give 510 and lose its high bits in the
  // cast. Alpha 0 is handled apart because it would divide by zero.
  for (int i = 0; i < 3; ++i) {
    if (a == 255)
      out[i] = static_cast<unsigned char>(c[i]);
    else if (a == 0)
      out[i] = 0;
    else
      out[i] = static_cast<unsigned char>(std::min<std::uint32_t>(255, (c[i] * 510 + a) / (2 * a)));
  }
  out[3] = static_cast<unsigned char>(a);
}

// min(255, c + 255 − a) per colour: source-over onto white.
void flatten_row(const std::uint32_t* in, std::uint32_t width, unsigned char* out) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t p = in[x];
    // The share of white showing through. At alpha 128 it is 127, so a premultiplied colour of 64
    // becomes 191; an opaque pixel adds nothing and a fully transparent one becomes 255.
    const std::uint32_t white = 255 - (p >> 24);
    out[3 * x] = static_cast<unsigned char>(std::min<std::uint32_t>(255, (p >> 16 & 0xFF) + white));
    out[3 * x + 1] = static_cast<unsigned char>(std::min<std::uint32_t>(255, (p >> 8 & 0xFF) + white));
    out[3 * x + 2] = static_cast<unsigned char>(std::min<std::uint32_t>(255, (p & 0xFF) + white));
  }
}

// --- PNG

struct PngWrite {
  // This state belongs to the caller of png_write_steps, not to the function that calls setjmp.
  // Its fields therefore keep their values after a longjmp, where changed locals of the jumping
  // function could be indeterminate.
  png_structp png = nullptr;
  png_infop info = nullptr;
  const Pixmap* pixmap = nullptr;
  std::string* out = nullptr;
  unsigned char* row = nullptr;
  // Becomes true only after the last write step has returned, so an error jump at an earlier step
  // leaves it false.
  bool ok = false;
};

using media::codec::png_fail;
using media::codec::png_quiet;

// Called from inside libpng, whose C frames a C++ exception must not cross. Failed growth is
// therefore caught here and recorded in a flag.
void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* run = static_cast<PngWrite*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    run->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    grown = false;
  } catch (const std::length_error&) {
    grown = false;
  }
  // Raised after the handlers have ended, because png_error does not return and a jump out of a
  // catch block would skip the exception's cleanup.
  if (!grown) png_error(png, "out of memory");
}
// A string has nothing to flush, but the function is still needed: given a null flush callback,
// libpng falls back to its default, which treats the I/O pointer as a FILE.
void png_no_flush(png_structp) {}

void png_write_steps(PngWrite* run) {
  run->ok = false;
  // A libpng error lands here a second time with a non-zero value and returns with ok still false.
  // The caller then destroys the structs, so this function must not own anything itself.
  if (setjmp(png_jmpbuf(run->png)) != 0) return;
  const Pixmap& p = *run->pixmap;
  png_set_write_fn(run->png, run, png_append, png_no_flush);
  png_set_IHDR(run->png, run->info, p.width(), p.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Rendered pages are mostly flat colour: rows left as they are or taken
  // against the row above compress about as well as with every filter
  // tried, and a light deflate level keeps encoding from costing more than
  // painting the page.
  png_set_filter(run->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
  png_set_compression_level(run->png, 3);
  png_write_info(run->png, run->info);
  for (std::uint32_t y = 0; y < p.height(); ++y) {
    const std::uint32_t* in = row_of(p, y);
    // Only one row of straight RGBA exists at a time; run->row must hold width × 4 bytes and is
    // overwritten for the next row.
    for (std::uint32_t x = 0; x < p.width(); ++x) unpremultiply(in[x], run->row + std::size_t{x} * 4);
    png_write_row(run->png, run->row);
  }
  png_write_end(run->png, nullptr);
  run->ok = true;
}

// --- JPEG

using media::codec::jpeg_fail;
using media::codec::jpeg_quiet_message;
using media::codec::jpeg_quiet_output;
using media::codec::JpegError;

struct JpegWrite {
  jpeg_compress_struct cinfo{};
  JpegError error{};
  bool created = false;
  const Pixmap* pixmap = nullptr;
  int quality = 90;
  unsigned char* row = nullptr;
  // Starts null so that jpeg_mem_dest allocates the output itself.
  unsigned char* buffer = nullptr;  // jpeg_mem_dest's, freed by the owner
  unsigned long size = 0;
  bool ok = false;
};

void jpeg_write_steps(JpegWrite* run) {
  run->ok = false;
  // The error manager must be in place before any other libjpeg call. jpeg_std_error fills in the
  // defaults, so the replacements come after it; the default error_exit would end the process.
  run->cinfo.err = jpeg_std_error(&run->error.manager);
  run->error.manager.error_exit = jpeg_fail;
  run->error.manager.emit_message = jpeg_quiet_message;
  run->error.manager.output_message = jpeg_quiet_output;
  if (setjmp(run->error.jump) != 0) return;
  // Set before the create call so that an error jump out of it still leads to
  // jpeg_destroy_compress, which accepts a struct whose memory manager was not set up.
  run->created = true;
  jpeg_create_compress(&run->cinfo);
  jpeg_mem_dest(&run->cinfo, &run->buffer, &run->size);
  const Pixmap& p = *run->pixmap;
  run->cinfo.image_width = p.width();
  run->cinfo.image_height = p.height();
  run->cinfo.input_components = 3;
  run->cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets quality, sampling and the other parameters,
  // so the settings below have to follow it. For RGB input it selects YCbCr, which makes component
  // 0 the luma.
  jpeg_set_defaults(&run->cinfo);
  jpeg_set_quality(&run->cinfo, run->quality, TRUE);
  // Below quality 90 luma is sampled at twice the chroma rate both ways, so four pixels share one
  // chroma sample (4:2:0). From 90 up, which includes the default, chroma keeps full resolution
  // (4:4:4).
  const int luma = run->quality < 90 ? 2 : 1;
  run->cinfo.comp_info[0].h_samp_factor = luma;
  run->cinfo.comp_info[0].v_samp_factor = luma;
  for (int c = 1; c < 3; ++c) {
    run->cinfo.comp_info[c].h_samp_factor = 1;
    run->cinfo.comp_info[c].v_samp_factor = 1;
  }
  // Standard Huffman tables allow a single pass; optimized ones would make libjpeg buffer the
  // coefficients of the whole image first.
  run->cinfo.optimize_coding = FALSE;
  run->cinfo.restart_interval = 0;
  run->cinfo.write_JFIF_header = TRUE;
  run->cinfo.JFIF_major_version = 1;
  run->cinfo.JFIF_minor_version = 2;
  // Unit 0 makes the two densities a pixel aspect ratio, here 1:1, and not a resolution.
  run->cinfo.density_unit = 0;
  run->cinfo.X_density = 1;
  run->cinfo.Y_density = 1;
  jpeg_start_compress(&run->cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both picks the row to flatten and ends the
  // loop.
  while (run->cinfo.next_scanline < run->cinfo.image_height) {
    flatten_row(row_of(p, run->cinfo.next_scanline), p.width(), run->row);
    JSAMPROW rows[1] = {run->row};
    jpeg_write_scanlines(&run->cinfo, rows, 1);
  }
  // The buffer and size fields describe the complete output only once this has returned, so the
  // caller looks at ok before using them.
  jpeg_finish_compress(&run->cinfo);
  run->ok = true;
}

// --- TIFF

void put16(std::string& out, std::uint16_t v) {
  // Low byte first whatever the host's byte order, to match the "II" mark in the TIFF header.
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void patch32(std::string& out, std::uint64_t at, std::uint32_t v) {
  // Overwrites four bytes already present and does not grow the string, so at + 4 must not pass
  // its end.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

}  // namespace

// --- Pixmap

Pixmap::Pixmap(Pixmap&& o) noexcept
    : surface_(std::exchange(o.surface_, nullptr)),
      width_(std::exchange(o.width_, 0)),
      height_(std::exchange(o.height_, 0)),
      reservation_(std::move(o.reservation_)) {}

Pixmap& Pixmap::operator=(Pixmap&& o) noexcept {
  if (this != &o) {
    // The old surface goes before the reservation is assigned, because that assignment returns the
    // old bytes to the budget. In the other order the budget would count memory as free while the
    // surface still held it.
    if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
    surface_ = std::exchange(o.surface_, nullptr);
    width_ = std::exchange(o.width_, 0);
    height_ = std::exchange(o.height_, 0);
    reservation_ = std::move(o.reservation_);
  }
  return *this;
}

// The body runs before the members are destroyed, so here too the surface is released before
// reservation_ gives its bytes back.
Pixmap::~Pixmap() {
  if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
}

// Takes over the caller's reference to the surface without adding one, so the caller must not
// destroy it afterwards. The sizes are stored as given and must match the surface, since the row
// loops rely on them.
Pixmap Pixmap::adopt(void* surface, std::uint32_t width, std::uint32_t height, Reservation reservation) {
  Pixmap p;
  p.surface_ = surface;
  p.width_ = width;
  p.height_ = height;
  p.reservation_ = std::move(reservation);
  return p;
}

// Returns red, green, blue, alpha with the colours still premultiplied. Neither coordinate is
// checked; both must lie inside the pixmap.
std::array<std::uint8_t, 4> Pixmap::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::uint32_t p = row_of(*this, y)[x];
  return {static_cast<std::uint8_t>(p >> 16 & 0xFF), static_cast<std::uint8_t>(p >> 8 & 0xFF),
          static_cast<std::uint8_t>(p & 0xFF), static_cast<std::uint8_t>(p >> 24)};
}

// Appends width × 4 bytes with the colours as stored, still premultiplied, unlike the rows
// encode_png writes.
void Pixmap::append_rgba_row(std::uint32_t y, std::string& out) const {
  const std::uint32_t* in = row_of(*this, y);
  for (std::uint32_t x = 0; x < width_; ++x) {
    const std::uint32_t p = in[x];
    out.push_back(static_cast<char>(p >> 16 & 0xFF));
    out.push_back(static_cast<char>(p >> 8 & 0xFF));
    out.push_back(static_cast<char>(p & 0xFF));
    out.push_back(static_cast<char>(p >> 24));
  }
}

// --- Encoders

std::optional<std::string> encode_png(const Pixmap& pixmap) {
  if (pixmap.surface() == nullptr || pixmap.width() == 0 || pixmap.height() == 0) return std::nullopt;
  std::string out;
  // The row is owned here, outside the function that calls setjmp, so it is freed normally after
  // an error jump. The nothrow form turns a failed allocation into an empty result.
  std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[std::size_t{pixmap.width()} * 4]);
  if (!row) return std::nullopt;
  PngWrite run;
  run.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (run.png == nullptr) return std::nullopt;
  run.info = png_create_info_struct(run.png);
  // If the info struct could not be made, writing is skipped and ok stays false, but the write
  // struct still has to be destroyed below.
  if (run.info != nullptr) {
    run.pixmap = &pixmap;
    run.out = &out;
    run.row = row.get();
    png_write_steps(&run);
  }
  png_destroy_write_struct(&run.png, &run.info);
  // After a failure, out may hold the beginning of a PNG; it is dropped rather than returned.
  if (!run.ok) return std::nullopt;
  return out;
}

std::optional<std::string> encode_jpeg(const Pixmap& pixmap, std::uint8_t quality) {
  if (pixmap.surface() == nullptr || pixmap.width() == 0 || pixmap.height() == 0 ||
      pixmap.width() > base::kMaxJpegOutputSide || pixmap.height() > base::kMaxJpegOutputSide || quality < 1 ||
      quality > 100)
    return std::nullopt;
  std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[std::size_t{pixmap.width()} * 3]);
  if (!row) return std::nullopt;
  JpegWrite run;
  run.pixmap = &pixmap;
  run.quality = quality;
  run.row = row.get();
  jpeg_write_steps(&run);
  if (run.created) jpeg_destroy_compress(&run.cinfo);
  std::optional<std::string> out;
  if (run.ok && run.buffer != nullptr) {
    try {
      // Copies the finished stream, since the buffer came from libjpeg's malloc and a string
      // cannot adopt it.
      out.emplace(reinterpret_cast<const char*>(run.buffer), run.size);
    } catch (const std::bad_alloc&) {
      out.reset();
    }
  }
  std::free(run.buffer);
  return out;
}

std::string flatten_onto_white(const Pixmap& pixmap) {
  // Rows are packed without padding: a 2 × 2 pixmap gives 12 bytes and its second row starts at
  // byte 6. Unlike the encoders, a failed allocation leaves this function as an exception.
  std::string out(std::size_t{pixmap.width()} * pixmap.height() * 3, '\0');
  for (std::uint32_t y = 0; y < pixmap.height(); ++y)
    flatten_row(row_of(pixmap, y), pixmap.width(),
                reinterpret_cast<unsigned char*>(out.data()) + std::size_t{y} * pixmap.width() * 3);
  return out;
}

TiffWriter::TiffWriter() {
  // With the number and the offset after it this forms the 8-byte TIFF header: little-endian mark,
  // format number 42, and position of the first directory.
  out_ = "II";
  put16(out_, 42);
  put32(out_, 0);  // first directory, patched by the first page
}

bool TiffWriter::append(const Pixmap& pixmap) {
  const std::uint64_t width = pixmap.width(), height = pixmap.height();
  if (pixmap.surface() == nullptr || width == 0 || height == 0) return false;
  const std::uint64_t row_bytes = width * 3;
  // Enough whole rows to reach about a million bytes, rounded up, and at least one. A width of
  // 1000 gives 3000 bytes a row and 334 rows a strip; a height of 750 then takes 3 strips, the
  // last with 82 rows.
  const std::uint64_t rows_per_strip = std::max<std::uint64_t>(1, (1'000'000 + row_bytes - 1) / row_bytes);
  const std::uint64_t strips = (height + rows_per_strip - 1) / rows_per_strip;
  // Must equal the number of entry() calls below, because it is written as the directory's count
  // and also fixes where the values after the directory begin.
  constexpr std::uint16_t kEntries = 14;
  // Pixels, then the directory and its values; offsets are 32-bit.
  const std::uint64_t start = out_.size() + (out_.size() & 1);
  const std::uint64_t pixels_end = start + row_bytes * height;
  const std::uint64_t directory = pixels_end + (pixels_end & 1);
  // Past the directory's 2-byte count, its 12-byte entries and the 4-byte link to the next one.
  // For a first page of 100 × 10, pixels start at 8 and end at 3008, so the directory is at 3008
  // and the values at 3182.
  const std::uint64_t values = directory + 2 + 12 * kEntries + 4;
  const std::uint64_t end = values + 6 + 16 + 8 * strips;
  // Refused before out_ is touched, so the pages already appended stay as they were.
  if (end > 0xFFFFFFFFu) return false;
  try {
    // Taking the full size at once means that later appends to out_ do not reallocate. The row
    // buffer is the only allocation after it, and it comes before any pixel is written.
    out_.reserve(end);
    out_.resize(start, '\0');
    std::string row(row_bytes, '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
      flatten_row(row_of(pixmap, y), pixmap.width(), reinterpret_cast<unsigned char*>(row.data()));
      out_.append(row);
    }
    out_.resize(directory, '\0');
    // These positions must follow the order in which the values are written after the directory:
    // three 2-byte sample sizes, two 8-byte rationals, the strip offsets, then the strip byte
    // counts. In the 100 × 10 example they are 3182, 3188, 3196, 3204 and 3208, ending at 3212.
    const std::uint32_t bits_at = static_cast<std::uint32_t>(values);
    const std::uint32_t xres_at = bits_at + 6, yres_at = xres_at + 8;
    const std::uint32_t offsets_at = yres_at + 8;
    const std::uint32_t counts_at = offsets_at + static_cast<std::uint32_t>(4 * strips);
    put16(out_, kEntries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
      put16(out_, tag);
      put16(out_, type);
      put32(out_, count);
      // A single SHORT sits in the first two bytes of the 4-byte value field, with the rest zero.
      // Other entries store a single LONG directly, or the file position of data too big for the
      // field.
      if (type == 3 && count == 1) {
        put16(out_, static_cast<std::uint16_t>(value));
        put16(out_, 0);
      } else {
        put32(out_, value);
      }
    };
    constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;
    const auto n = static_cast<std::uint32_t>(strips);
    // TIFF requires entries in ascending tag order, so a new one has to be inserted at its place
    // and kEntries raised.
    entry(256, kLong, 1, static_cast<std::uint32_t>(width));
    entry(257, kLong, 1, static_cast<std::uint32_t>(height));
    entry(258, kShort, 3, bits_at);
    entry(259, kShort, 1, 1);  // no compression
    entry(262, kShort, 1, 2);  // RGB
    // One offset fits in the entry itself; several are reached through the array written below.
    // The byte counts in tag 279 follow the same rule.
    entry(273, kLong, n, n == 1 ? static_cast<std::uint32_t>(start) : offsets_at);
    entry(277, kShort, 1, 3);
    entry(278, kLong, 1, static_cast<std::uint32_t>(rows_per_strip));
    entry(279, kLong, n, n == 1 ? static_cast<std::uint32_t>(row_bytes * height) : counts_at);
    entry(282, kRational, 1, xres_at);
    entry(283, kRational, 1, yres_at);
    entry(284, kShort, 1, 1);  // interleaved samples
    entry(296, kShort, 1, 1);  // no absolute unit
    entry(317, kShort, 1, 1);  // no predictor
    const std::uint64_t next_at = out_.size();
    // Zero marks this as the last directory until another append patches its position in.
    put32(out_, 0);
    for (int i = 0; i < 3; ++i) put16(out_, 8);
    // Two rationals of 1/1, the horizontal and vertical resolution, each a numerator followed by a
    // denominator.
    put32(out_, 1);
    put32(out_, 1);
    put32(out_, 1);
    put32(out_, 1);
    for (std::uint64_t i = 0; i < strips; ++i) put32(out_, static_cast<std::uint32_t>(start + i * rows_per_strip * row_bytes));
    for (std::uint64_t i = 0; i < strips; ++i) {
      // The last strip may be shorter: with 750 rows in strips of 334, the third has 750 - 668 =
      // 82.
      const std::uint64_t rows = std::min(rows_per_strip, height - i * rows_per_strip);
      put32(out_, static_cast<std::uint32_t>(rows * row_bytes));
    }
    // Linking comes last, when the page is complete, so an append that fails earlier leaves the
    // chain of directories ending at the previous page. The saved position then moves to this
    // page's own link field.
    patch32(out_, last_next_offset_, static_cast<std::uint32_t>(directory));
    last_next_offset_ = next_at;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Callable only on an rvalue, because it moves the buffer out and leaves the writer without its
// pages.
std::string TiffWriter::finish() && { return std::move(out_); }

}  // namespace kavlo::raster
