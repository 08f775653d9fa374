#include "pdf/images.h"

#include <png.h>

#include <memory>

#include "base/limits.h"
#include "media/codec_glue.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/picture_decode.h"
#include "pdf/raster_pictures.h"

namespace kavlo::pdf::detail {

namespace {

std::string not_drawn(std::string_view why) {
  return "picture drawn as its rectangle in PDF output: " + std::string(why);
}

// Whether the JPEG carries an Adobe APP14 segment (its CMYK data is stored
// inverted).
bool has_adobe_marker(std::string_view d) {
  std::size_t at = 2;
  while (at + 4 <= d.size()) {
    if (static_cast<unsigned char>(d[at]) != 0xFF) return false;
    const unsigned marker = static_cast<unsigned char>(d[at + 1]);
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;
    const std::size_t length = (static_cast<unsigned char>(d[at + 2]) << 8) | static_cast<unsigned char>(d[at + 3]);
    if (length < 2) return false;
    if (marker == 0xEE && at + 4 + 5 <= d.size() && d.substr(at + 4, 5) == "Adobe") return true;
    at += 2 + length;
  }
  return false;
}

// A CMYK JPEG decoded by libjpeg-turbo into RGB samples: each colour is its
// ink's complement darkened by the black ink, as the rasteriser draws it.
struct CmykRun {
  jpeg_decompress_struct cinfo{};
  media::codec::JpegError error{};
  jpeg_progress_mgr progress{};
  bool created = false;
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  unsigned char* row = nullptr;  // one CMYK row
  unsigned char* rgb = nullptr;  // width x height x 3
};

// Stops a progressive image that makes the decoder pass over it too often.
void cmyk_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && d->input_scan_number > static_cast<int>(base::kMaxJpegScans))
    media::codec::jpeg_fail(cinfo);
}

// Holds no object with a destructor: libjpeg's errors jump back to here.
void cmyk_header(CmykRun* run, std::string_view bytes) {
  run->ok = false;
  run->cinfo.err = jpeg_std_error(&run->error.manager);
  run->error.manager.error_exit = media::codec::jpeg_fail;
  run->error.manager.emit_message = media::codec::jpeg_quiet_message;
  run->error.manager.output_message = media::codec::jpeg_quiet_output;
  if (setjmp(run->error.jump) != 0) return;
  run->created = true;
  jpeg_create_decompress(&run->cinfo);
  run->cinfo.mem->max_memory_to_use = static_cast<long>(base::kMaxJpegWorkingBytes);
  run->progress.progress_monitor = cmyk_progress;
  run->cinfo.progress = &run->progress;
  jpeg_mem_src(&run->cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&run->cinfo, TRUE) != JPEG_HEADER_OK) return;
  if (run->cinfo.jpeg_color_space != JCS_CMYK && run->cinfo.jpeg_color_space != JCS_YCCK) return;
  run->cinfo.out_color_space = JCS_CMYK;
  jpeg_calc_output_dimensions(&run->cinfo);
  if (run->cinfo.output_components != 4) return;
  run->width = run->cinfo.output_width;
  run->height = run->cinfo.output_height;
  run->ok = true;
}

void cmyk_pixels(CmykRun* run) {
  run->ok = false;
  if (setjmp(run->error.jump) != 0) return;
  jpeg_start_decompress(&run->cinfo);
  // Adobe writes CMYK inverted (255 is no ink); others store ink amounts.
  const bool inverted = run->cinfo.saw_Adobe_marker;
  while (run->cinfo.output_scanline < run->cinfo.output_height) {
    unsigned char* out = run->rgb + std::size_t{run->cinfo.output_scanline} * run->width * 3;
    JSAMPROW target = run->row;
    if (jpeg_read_scanlines(&run->cinfo, &target, 1) != 1) return;
    for (std::uint32_t x = 0; x < run->width; ++x) {
      const unsigned char* k4 = run->row + std::size_t{x} * 4;
      std::uint32_t c = k4[0], m = k4[1], y = k4[2], k = k4[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[3 * x] = static_cast<unsigned char>((c * k + 127) / 255);
      out[3 * x + 1] = static_cast<unsigned char>((m * k + 127) / 255);
      out[3 * x + 2] = static_cast<unsigned char>((y * k + 127) / 255);
    }
  }
  jpeg_finish_decompress(&run->cinfo);
  run->ok = true;
}

struct CmykRunOwner {
  CmykRun run;
  std::string row;
  ~CmykRunOwner() {
    if (run.created) jpeg_destroy_decompress(&run.cinfo);
  }
};

std::expected<PreparedImage, std::string> cmyk_jpeg_as_rgb(std::string_view bytes, std::uint32_t width,
                                                           std::uint32_t height) {
  if (const auto failure = media::decode_picture_bounded(bytes, media::ImageFormat::Jpeg))
    return std::unexpected(not_drawn(media::picture_decode_message(*failure)));
  CmykRunOwner owner;
  cmyk_header(&owner.run, bytes);
  if (!owner.run.ok || owner.run.width != width || owner.run.height != height)
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::InvalidBody)));
  PreparedImage image;
  image.width = width;
  image.height = height;
  image.color_space = "DeviceRGB";
  image.samples.assign(std::size_t{width} * height * 3, '\0');
  owner.row.assign(std::size_t{width} * 4, '\0');
  owner.run.row = reinterpret_cast<unsigned char*>(owner.row.data());
  owner.run.rgb = reinterpret_cast<unsigned char*>(image.samples.data());
  cmyk_pixels(&owner.run);
  if (!owner.run.ok)
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::InvalidBody)));
  return image;
}

std::expected<PreparedImage, std::string> prepare_jpeg(std::string_view bytes, bool rgb_only) {
  const auto info = media::read_image_dimensions(bytes);
  if (!info || info->format != media::ImageFormat::Jpeg) return std::unexpected(not_drawn("invalid JPEG header"));
  if (!media::within_picture_dimensions(info->width, info->height))
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::Dimensions)));
  PreparedImage image;
  image.samples.assign(bytes);
  image.width = info->width;
  image.height = info->height;
  image.is_jpeg = true;
  switch (info->channels) {
    case 1: image.color_space = "DeviceGray"; break;
    case 3: image.color_space = "DeviceRGB"; break;
    case 4:
      if (rgb_only) return cmyk_jpeg_as_rgb(bytes, image.width, image.height);
      image.color_space = "DeviceCMYK";
      image.inverted_cmyk = has_adobe_marker(bytes);
      break;
    default: return std::unexpected(not_drawn("JPEG with " + std::to_string(info->channels) + " components"));
  }
  return image;
}

struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
};

std::expected<PreparedImage, std::string> prepare_png(std::string_view bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::InvalidBody)));
  const std::uint64_t width = png.image.width, height = png.image.height;
  if (!media::within_picture_dimensions(width, height))
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::Dimensions)));
  const bool color = png.image.format & PNG_FORMAT_FLAG_COLOR;
  const bool has_alpha = png.image.format & PNG_FORMAT_FLAG_ALPHA;
  png.image.format = color ? (has_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (has_alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  const std::size_t channels = (color ? 3 : 1) + (has_alpha ? 1 : 0);
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  std::string pixels(stride * static_cast<std::size_t>(height), '\0');
  if (!png_image_finish_read(&png.image, nullptr, pixels.data(), static_cast<png_int_32>(stride), nullptr))
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::InvalidBody)));
  PreparedImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.color_space = color ? "DeviceRGB" : "DeviceGray";
  if (!has_alpha) {
    image.samples = std::move(pixels);
    return image;
  }
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t colour = channels - 1;
  image.samples.resize(count * colour);
  std::string alpha(count, '\0');
  bool opaque = true;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < colour; ++c) image.samples[i * colour + c] = pixels[i * channels + c];
    alpha[i] = pixels[i * channels + colour];
    opaque = opaque && static_cast<unsigned char>(alpha[i]) == 255;
  }
  if (!opaque) image.alpha = std::move(alpha);
  return image;
}

std::expected<PreparedImage, std::string> prepare_raster(std::string_view bytes, media::ImageFormat format) {
  if (const auto failure = media::decode_picture_bounded(bytes, format))
    return std::unexpected(not_drawn(media::picture_decode_message(*failure)));
  auto rgba = decode_raster_picture(bytes, format);
  if (!rgba) return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::InvalidBody)));
  PreparedImage image;
  image.width = rgba->width;
  image.height = rgba->height;
  image.color_space = "DeviceRGB";
  const std::size_t count = static_cast<std::size_t>(rgba->width) * rgba->height;
  image.samples.resize(count * 3);
  std::string alpha(count, '\0');
  bool opaque = true;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < 3; ++c) image.samples[3 * i + c] = rgba->pixels[4 * i + c];
    alpha[i] = rgba->pixels[4 * i + 3];
    opaque = opaque && static_cast<unsigned char>(alpha[i]) == 255;
  }
  if (!opaque) image.alpha = std::move(alpha);
  return image;
}

}  // namespace

std::expected<PreparedImage, std::string> prepare_image(std::string_view bytes, std::string_view content_type,
                                                        bool rgb_only) {
  if (bytes.size() > base::kMaxPictureInputBytes)
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::CompressedByteLimit)));
  const auto format = media::sniff_image_format(bytes);
  const bool jpeg_type = content_type.find("jpeg") != std::string_view::npos ||
                         content_type.find("jpg") != std::string_view::npos;
  if (format == media::ImageFormat::Jpeg || (jpeg_type && !format)) return prepare_jpeg(bytes, rgb_only);
  if (format == media::ImageFormat::Png) return prepare_png(bytes);
  if (!format) return std::unexpected(not_drawn("unrecognised picture data"));
  if (*format == media::ImageFormat::Gif || *format == media::ImageFormat::Bmp || *format == media::ImageFormat::Tiff)
    return prepare_raster(bytes, *format);
  return std::unexpected(not_drawn("pictures of kind " + std::string(media::image_format_name(*format)) +
                                   " are not embedded"));
}

}  // namespace kavlo::pdf::detail
