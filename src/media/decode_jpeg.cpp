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
