#include "pdf/images.h"

#include <png.h>

#include <memory>

#include "base/limits.h"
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

std::expected<PreparedImage, std::string> prepare_jpeg(std::string_view bytes) {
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

std::expected<PreparedImage, std::string> prepare_image(std::string_view bytes, std::string_view content_type) {
  if (bytes.size() > base::kMaxPictureInputBytes)
    return std::unexpected(not_drawn(media::picture_decode_message(media::PictureDecodeFailure::CompressedByteLimit)));
  const auto format = media::sniff_image_format(bytes);
  const bool jpeg_type = content_type.find("jpeg") != std::string_view::npos ||
                         content_type.find("jpg") != std::string_view::npos;
  if (format == media::ImageFormat::Jpeg || (jpeg_type && !format)) return prepare_jpeg(bytes);
  if (format == media::ImageFormat::Png) return prepare_png(bytes);
  if (!format) return std::unexpected(not_drawn("unrecognised picture data"));
  if (*format == media::ImageFormat::Gif || *format == media::ImageFormat::Bmp || *format == media::ImageFormat::Tiff)
    return prepare_raster(bytes, *format);
  return std::unexpected(not_drawn("pictures of kind " + std::string(media::image_format_name(*format)) +
                                   " are not embedded"));
}

}  // namespace kavlo::pdf::detail
