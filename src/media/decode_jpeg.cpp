// JPEG: the marker structure is walked here first (libjpeg forgives a
// missing end or scan), then libjpeg-turbo decodes the frame. libjpeg
// reports errors by a callback that must not return; ours longjmps back to
// run_decoder, and every frame between the two is libjpeg's own C code or
// run_decoder itself, which holds nothing with a destructor. All the state
// a longjmp must see lives in the JpegRun record, not in locals.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "base/limits.h"
#include "media/byte_order.h"
#include "media/codec_glue.h"
#include "media/decoders.h"

namespace kavlo::media::detail {

namespace {

bool is_restart(std::uint32_t code) { return code >= 0xD0 && code <= 0xD7; }

// Moves `at` past the entropy-coded data of a scan to the first FF of the
// marker that ends it (restart markers and stuffed zeros belong to the
// data). False when the input ends inside the data.
bool skip_scan_data(std::string_view b, std::size_t& at) {
  for (;;) {
    const std::size_t ff = b.find('\xFF', at);
    if (ff == std::string_view::npos) return false;
    std::size_t code = ff + 1;
    while (code < b.size() && u8(b, code) == 0xFF) ++code;
    if (code >= b.size()) return false;
    if (u8(b, code) == 0x00 || is_restart(u8(b, code))) {
      at = code + 1;
      continue;
    }
    at = ff;
    return true;
  }
}

// The walk from SOI to EOI: every marker where one must stand, every segment
// within the input, at least one scan whose data runs to a marker, and no
// more scans than the decoder is allowed to pass over.
DecodeResult check_jpeg_markers(std::string_view b) {
  if (b.size() < 3 || u8(b, 0) != 0xFF || u8(b, 1) != 0xD8) return kInvalidBody;
  std::size_t at = 2;
  bool scanned = false;
  std::size_t scans = 0;
  for (;;) {
    if (at >= b.size() || u8(b, at) != 0xFF) return kInvalidBody;
    while (at < b.size() && u8(b, at) == 0xFF) ++at;
    if (at >= b.size()) return kInvalidBody;
    const std::uint32_t code = u8(b, at++);
    if (code == 0x00) return kInvalidBody;
    if (code == 0x01) continue;
    if (code == 0xD9) return scanned ? std::nullopt : kInvalidBody;
    if (code >= 0xD0 && code <= 0xD8) return kInvalidBody;
    if (b.size() - at < 2) return kInvalidBody;
    const std::size_t length = u8(b, at) << 8 | u8(b, at + 1);
    if (length < 2 || length > b.size() - at) return kInvalidBody;
    at += length;
    if (code == 0xDA) {
      if (++scans > base::kMaxJpegScans) return kInvalidBody;
      if (!skip_scan_data(b, at)) return kInvalidBody;
      scanned = true;
    }
  }
}

using codec::jpeg_fail;
using codec::jpeg_quiet_message;
using codec::jpeg_quiet_output;
using codec::JpegError;

enum class JpegOutcome { Decoded, Failed, Dimensions };

struct JpegRun {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  JSAMPLE* pixels = nullptr;
  bool created = false;
  JpegOutcome outcome = JpegOutcome::Failed;
};

// Holds no object with a destructor: libjpeg's errors longjmp to here.
void run_decoder(JpegRun* run, const unsigned char* data, unsigned long size) {
  run->cinfo.err = jpeg_std_error(&run->error.manager);
  run->error.manager.error_exit = jpeg_fail;
  run->error.manager.emit_message = jpeg_quiet_message;
  run->error.manager.output_message = jpeg_quiet_output;
  if (setjmp(run->error.jump) != 0) {
    run->outcome = JpegOutcome::Failed;
    return;
  }
  // Destroying is safe from here on: the record starts zeroed, and libjpeg
  // frees only what its memory manager (set up first) holds.
  run->created = true;
  jpeg_create_decompress(&run->cinfo);
  run->cinfo.mem->max_memory_to_use = static_cast<long>(base::kMaxJpegWorkingBytes);
  jpeg_mem_src(&run->cinfo, data, size);
  if (jpeg_read_header(&run->cinfo, TRUE) != JPEG_HEADER_OK) return;
  // The decoder refuses a side beyond the bound outright; the pixel count is
  // the dimension bound's own test.
  if (run->cinfo.image_width > base::kMaxPictureSide || run->cinfo.image_height > base::kMaxPictureSide) return;
  if (!within_picture_dimensions(run->cinfo.image_width, run->cinfo.image_height)) {
    run->outcome = JpegOutcome::Dimensions;
    return;
  }
  jpeg_calc_output_dimensions(&run->cinfo);
  const std::uint64_t stride =
      std::uint64_t{run->cinfo.output_width} * static_cast<std::uint64_t>(run->cinfo.output_components);
  const std::uint64_t size_out = stride * run->cinfo.output_height;
  if (stride == 0 || size_out > base::kMaxPictureDecodedBytes) return;
  run->pixels = static_cast<JSAMPLE*>(std::malloc(static_cast<std::size_t>(size_out)));
  if (run->pixels == nullptr) return;
  jpeg_start_decompress(&run->cinfo);
  while (run->cinfo.output_scanline < run->cinfo.output_height) {
    JSAMPROW row = run->pixels + stride * run->cinfo.output_scanline;
    if (jpeg_read_scanlines(&run->cinfo, &row, 1) != 1) return;
  }
  jpeg_finish_decompress(&run->cinfo);
  run->outcome = JpegOutcome::Decoded;
}

// --- Pixels for drawing

// Stops a progressive image that makes the decoder pass over it too often.
void jpeg_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > static_cast<int>(base::kMaxJpegScans)) jpeg_fail(cinfo);
}

struct JpegPixelsRun {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  jpeg_progress_mgr progress{};
  PixelSink* sink = nullptr;
  unsigned char* scanline = nullptr;  // one row as the decoder writes it
  unsigned char* converted = nullptr;  // one CMYK row as RGB
  bool created = false;
  bool cmyk = false;
  PixelsOutcome outcome = PixelsOutcome::Undecodable;
};

// The header: sides within the bound, the output colour space chosen.
// Holds no object with a destructor: libjpeg's errors longjmp to here.
bool run_header(JpegPixelsRun* run, const unsigned char* data, unsigned long size) {
  run->cinfo.err = jpeg_std_error(&run->error.manager);
  run->error.manager.error_exit = jpeg_fail;
  run->error.manager.emit_message = jpeg_quiet_message;
  run->error.manager.output_message = jpeg_quiet_output;
  if (setjmp(run->error.jump) != 0) return false;
  run->created = true;
  jpeg_create_decompress(&run->cinfo);
  run->cinfo.mem->max_memory_to_use = static_cast<long>(base::kMaxJpegWorkingBytes);
  run->progress.progress_monitor = jpeg_progress;
  run->cinfo.progress = &run->progress;
  jpeg_mem_src(&run->cinfo, data, size);
  if (jpeg_read_header(&run->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!within_picture_dimensions(run->cinfo.image_width, run->cinfo.image_height)) return false;
  const J_COLOR_SPACE space = run->cinfo.jpeg_color_space;
  run->cmyk = space == JCS_CMYK || space == JCS_YCCK;
  run->cinfo.out_color_space = run->cmyk ? JCS_CMYK : (space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB);
  jpeg_calc_output_dimensions(&run->cinfo);
  return run->cinfo.output_width == run->cinfo.image_width && run->cinfo.output_height == run->cinfo.image_height;
}

// The rows, each handed to the sink (CMYK first turned into RGB).
void run_rows(JpegPixelsRun* run) {
  if (setjmp(run->error.jump) != 0) {
    if (run->outcome != PixelsOutcome::Refused) run->outcome = PixelsOutcome::Undecodable;
    return;
  }
  jpeg_start_decompress(&run->cinfo);
  // Adobe writes CMYK inverted; others store ink amounts.
  const bool inverted = run->cinfo.saw_Adobe_marker;
  while (run->cinfo.output_scanline < run->cinfo.output_height) {
    const JDIMENSION y = run->cinfo.output_scanline;
    JSAMPROW target = run->scanline;
    if (jpeg_read_scanlines(&run->cinfo, &target, 1) != 1) return;
    const unsigned char* row = run->scanline;
    if (run->cmyk) {
      for (JDIMENSION x = 0; x < run->cinfo.output_width; ++x) {
        const unsigned char* k4 = run->scanline + std::size_t{x} * 4;
        std::uint32_t c = k4[0], m = k4[1], ye = k4[2], k = k4[3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        unsigned char* out = run->converted + std::size_t{x} * 3;
        out[0] = static_cast<unsigned char>((c * k + 127) / 255);
        out[1] = static_cast<unsigned char>((m * k + 127) / 255);
        out[2] = static_cast<unsigned char>((ye * k + 127) / 255);
      }
      row = run->converted;
    }
    if (!run->sink->row(y, row)) {
      run->outcome = PixelsOutcome::Refused;
      return;
    }
  }
  // What follows the last row (a damaged tail included) is not read.
  run->outcome = PixelsOutcome::Decoded;
}

}  // namespace

DecodeResult decode_jpeg_bounded(std::string_view b) {
  if (auto failure = check_jpeg_markers(b)) return failure;
  const auto run = std::make_unique<JpegRun>();
  run_decoder(run.get(), reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned long>(b.size()));
  const JpegOutcome outcome = run->outcome;
  if (run->created) jpeg_destroy_decompress(&run->cinfo);
  std::free(run->pixels);
  switch (outcome) {
    case JpegOutcome::Decoded: return std::nullopt;
    case JpegOutcome::Dimensions: return PictureDecodeFailure::Dimensions;
    case JpegOutcome::Failed: break;
  }
  return kInvalidBody;
}

}  // namespace kavlo::media::detail

namespace kavlo::media::detail {

PixelsOutcome decode_jpeg_pixels(std::string_view b, PixelSink& sink) {
  const auto run = std::make_unique<JpegPixelsRun>();
  run->sink = &sink;
  const bool header =
      run_header(run.get(), reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned long>(b.size()));
  PixelsOutcome outcome = PixelsOutcome::Undecodable;
  std::unique_ptr<unsigned char[]> scanline, converted;
  if (header) {
    const std::uint32_t width = run->cinfo.output_width, height = run->cinfo.output_height;
    const auto components = static_cast<std::size_t>(run->cinfo.output_components);
    const PixelLayout layout = run->cmyk || components == 3 ? PixelLayout::Rgb : PixelLayout::Gray;
    if ((components == 4 && run->cmyk) || components == 3 || components == 1) {
      scanline.reset(new (std::nothrow) unsigned char[std::size_t{width} * components]);
      if (run->cmyk) converted.reset(new (std::nothrow) unsigned char[std::size_t{width} * 3]);
      if (scanline && (!run->cmyk || converted)) {
        run->scanline = scanline.get();
        run->converted = converted.get();
        if (!sink.begin({width, height, layout})) {
          outcome = PixelsOutcome::Refused;
        } else {
          run_rows(run.get());
          outcome = run->outcome;
        }
      }
    }
  }
  if (run->created) jpeg_destroy_decompress(&run->cinfo);
  return outcome;
}

}  // namespace kavlo::media::detail
