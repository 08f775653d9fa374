#include "pdf/images.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "media/image_dimensions.h"
#include "media/image_format.h"
#include "media/picture_decode.h"
#include "media/picture_pixels.h"
#include "pdf/syntax.h"

namespace kavlo::pdf::detail {

namespace {

std::string not_drawn(std::string_view why) {
  return "picture drawn as its rectangle in PDF output: " + std::string(why);
}

std::string not_drawn(media::PictureDecodeFailure failure) {
  return not_drawn(media::picture_decode_message(failure));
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

// What a JPEG's frame header says of its picture.
struct JpegFrame {
  unsigned marker = 0;  // the start-of-frame marker: C0 baseline, C1 extended, C2 progressive, ...
  std::uint32_t precision = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
};

// The frame of a JPEG whose bytes go into the file unchanged, or why it would
// not be read there: a start-of-image marker, marker segments that each fit
// the data, one frame header whose length matches its component count, and
// scans whose entropy-coded data runs on to the next marker, the last of
// which ends the image. The frame is taken from the data itself, so that
// what the file's other segments say (a JFIF density of 0, say) does not
// keep a whole picture out.
std::expected<JpegFrame, std::string_view> jpeg_frame(std::string_view d) {
  using Fault = std::unexpected<std::string_view>;
  auto byte = [&d](std::size_t i) { return static_cast<unsigned char>(d[i]); };
  if (d.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return Fault("no start-of-image marker");
  std::size_t at = 2;
  std::optional<JpegFrame> frame;
  bool scan = false;
  for (;;) {
    // Fill bytes may stand before a marker.
    while (at < d.size() && byte(at) == 0xFF && at + 1 < d.size() && byte(at + 1) == 0xFF) ++at;
    if (at + 2 > d.size())
      return Fault(scan ? "scan data does not reach the end-of-image marker" : "data ends before a scan");
    if (byte(at) != 0xFF) return Fault("marker expected between segments");
    const unsigned marker = byte(at + 1);
    if (marker == 0xD9) {
      if (!scan) return Fault("end of image before any scan");
      return *frame;
    }
    if (marker == 0xD8 || marker == 0x00) return Fault("misplaced marker");
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (at + 4 > d.size()) return Fault("marker segment without its length");
    const std::size_t length = (static_cast<std::size_t>(byte(at + 2)) << 8) | byte(at + 3);
    if (length < 2 || at + 2 + length > d.size()) return Fault("marker segment runs past the data");
    const bool is_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (is_frame) {
      if (frame) return Fault("more than one frame header");
      if (length < 8 || length != 8 + 3 * static_cast<std::size_t>(byte(at + 9))) return Fault("frame header length");
      frame = JpegFrame{marker, byte(at + 4), (std::uint32_t{byte(at + 7)} << 8) | byte(at + 8),
                        (std::uint32_t{byte(at + 5)} << 8) | byte(at + 6), byte(at + 9)};
      if (frame->width == 0 || frame->height == 0 || frame->components == 0) return Fault("frame without a size");
    }
    at += 2 + length;
    if (marker != 0xDA) continue;
    if (!frame) return Fault("scan before the frame header");
    scan = true;
    // Entropy-coded data: 0xFF is followed by a stuffed 0 or a restart
    // marker inside it; any other marker ends the scan.
    for (;;) {
      while (at < d.size() && byte(at) != 0xFF) ++at;
      if (at + 1 >= d.size()) return Fault("scan data does not reach the end-of-image marker");
      const unsigned next = byte(at + 1);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
        continue;
      }
      if (next == 0xFF) {
        ++at;
        continue;
      }
      break;
    }
  }
}

// The frame, or the refusal's text: data that does not start as a JPEG has
// an invalid header, any other fault makes it damaged.
std::expected<JpegFrame, std::string> read_jpeg_frame(std::string_view bytes) {
  const auto frame = jpeg_frame(bytes);
  if (frame) return *frame;
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
    return std::unexpected(not_drawn("invalid JPEG header"));
  return std::unexpected(not_drawn("damaged JPEG: " + std::string(frame.error())));
}

// Whether a reader's DCT filter takes the frame as it stands: 8-bit samples
// of one, three or four components, Huffman-coded, baseline, extended or
// progressive. Any other JPEG is decoded like the formats without a filter.
bool passes_through(const JpegFrame& frame) {
  return frame.precision == 8 && (frame.marker == 0xC0 || frame.marker == 0xC1 || frame.marker == 0xC2) &&
         (frame.components == 1 || frame.components == 3 || frame.components == 4);
}

// The JPEG's description from its frame; its bytes are the stream.
std::expected<EncodedImage, std::string> describe_jpeg(std::string_view bytes, const JpegFrame& frame) {
  if (!media::within_picture_dimensions(frame.width, frame.height))
    return std::unexpected(not_drawn(media::PictureDecodeFailure::Dimensions));
  EncodedImage image;
  image.width = frame.width;
  image.height = frame.height;
  image.is_jpeg = true;
  switch (frame.components) {
    case 1: image.color_space = "DeviceGray"; break;
    case 3: image.color_space = "DeviceRGB"; break;
    default:
      image.color_space = "DeviceCMYK";
      image.inverted_cmyk = has_adobe_marker(bytes);
      break;
  }
  return image;
}

// Rows split into colour and alpha and kept.
class CollectingSink final : public media::PixelSink {
 public:
  bool begin(const media::PictureHeader& header) override {
    header_ = header;
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    image_.samples.reserve(static_cast<std::size_t>(pixels * (media::layout_has_color(header.layout) ? 3 : 1)));
    if (media::layout_has_alpha(header.layout)) alpha_.reserve(static_cast<std::size_t>(pixels));
    return true;
  }
  bool row(std::uint32_t, const std::uint8_t* samples) override {
    const std::uint32_t channels = media::layout_channels(header_.layout);
    const std::size_t width = header_.width;
    if (!media::layout_has_alpha(header_.layout)) {
      image_.samples.append(reinterpret_cast<const char*>(samples), width * channels);
      return true;
    }
    const std::uint32_t colour = channels - 1;
    const std::size_t at = image_.samples.size(), alpha_at = alpha_.size();
    image_.samples.resize(at + width * colour);
    alpha_.resize(alpha_at + width);
    char* out = image_.samples.data() + at;
    char* mask = alpha_.data() + alpha_at;
    std::uint8_t all = 0xFF;
    if (colour == 3) {
      for (std::size_t x = 0; x < width; ++x, samples += 4, out += 3) {
        out[0] = static_cast<char>(samples[0]);
        out[1] = static_cast<char>(samples[1]);
        out[2] = static_cast<char>(samples[2]);
        mask[x] = static_cast<char>(samples[3]);
        all &= samples[3];
      }
    } else {
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* p = samples + x * channels;
        for (std::uint32_t c = 0; c < colour; ++c) *out++ = static_cast<char>(p[c]);
        mask[x] = static_cast<char>(p[colour]);
        all &= p[colour];
      }
    }
    opaque_ = opaque_ && all == 0xFF;
    return true;
  }
  PreparedImage finish() {
    image_.width = header_.width;
    image_.height = header_.height;
    image_.color_space = media::layout_has_color(header_.layout) ? "DeviceRGB" : "DeviceGray";
    if (media::layout_has_alpha(header_.layout) && !opaque_) image_.alpha = std::move(alpha_);
    return std::move(image_);
  }

 private:
  media::PictureHeader header_;
  PreparedImage image_;
  std::string alpha_;
  bool opaque_ = true;
};

// How a picture is embedded: the format its bytes show, JPEG also when only
// the content type says so; else the refusal's text.
std::expected<media::ImageFormat, std::string> embedded_format(std::string_view bytes, std::string_view content_type) {
  if (bytes.empty()) return std::unexpected(not_drawn("the picture's media part is empty"));
  if (bytes.size() > base::kMaxPictureInputBytes)
    return std::unexpected(not_drawn(media::PictureDecodeFailure::CompressedByteLimit));
  const auto format = media::sniff_image_format(bytes);
  const bool jpeg_type = content_type.find("jpeg") != std::string_view::npos ||
                         content_type.find("jpg") != std::string_view::npos;
  if (format == media::ImageFormat::Jpeg || (jpeg_type && !format)) return media::ImageFormat::Jpeg;
  if (!format) return std::unexpected(not_drawn("unrecognised picture data"));
  switch (*format) {
    case media::ImageFormat::Png:
    case media::ImageFormat::Gif:
    case media::ImageFormat::Bmp:
    case media::ImageFormat::Tiff:
    case media::ImageFormat::Emf:
    case media::ImageFormat::Wmf:
    case media::ImageFormat::Svg: return *format;
    default: break;
  }
  return std::unexpected(not_drawn("pictures of kind " + std::string(media::image_format_name(*format)) +
                                   " are not embedded"));
}

template <class Sink>
std::optional<std::string> decode_into(std::string_view bytes, media::ImageFormat format, Sink& sink) {
  std::optional<media::PictureDecodeFailure> failure;
  if (media::decode_picture_pixels(bytes, format, sink, &failure) == media::PixelsOutcome::Decoded) return std::nullopt;
  return not_drawn(failure.value_or(media::PictureDecodeFailure::InvalidBody));
}

}  // namespace

std::expected<PreparedImage, std::string> prepare_image(std::string_view bytes, std::string_view content_type,
                                                        bool rgb_only) {
  const auto format = embedded_format(bytes, content_type);
  if (!format) return std::unexpected(format.error());
  if (*format == media::ImageFormat::Jpeg) {
    const auto frame = read_jpeg_frame(bytes);
    if (!frame) return std::unexpected(frame.error());
    auto described = describe_jpeg(bytes, *frame);
    if (!described) return std::unexpected(described.error());
    if (!passes_through(*frame) || (rgb_only && described->color_space == "DeviceCMYK")) {
      // Decoded instead: the media decoder gives CMYK pictures as RGB rows.
      CollectingSink sink;
      if (auto refused = decode_into(bytes, *format, sink)) return std::unexpected(std::move(*refused));
      return sink.finish();
    }
    PreparedImage image;
    image.samples.assign(bytes);
    image.color_space = described->color_space;
    image.width = described->width;
    image.height = described->height;
    image.is_jpeg = true;
    image.inverted_cmyk = described->inverted_cmyk;
    return image;
  }
  CollectingSink sink;
  if (auto refused = decode_into(bytes, *format, sink)) return std::unexpected(std::move(*refused));
  return sink.finish();
}

std::expected<EncodedImage, std::string> encode_image(std::string_view bytes, std::string_view content_type,
                                                     bool rgb_only, const media::PictureRecolor* recolor) {
  const auto format = embedded_format(bytes, content_type);
  if (!format) return std::unexpected(format.error());
  // A picture with colour effects is always decoded, the effects applied to
  // its rows on the way.
  const bool recolored = recolor && !recolor->empty();
  if (*format == media::ImageFormat::Jpeg) {
    const auto frame = read_jpeg_frame(bytes);
    if (!frame) return std::unexpected(frame.error());
    auto described = describe_jpeg(bytes, *frame);
    if (!described) return std::unexpected(described.error());
    // An sRGB output intent admits no CMYK image: such a JPEG is decoded to
    // RGB rows and compressed like any other picture, as is one a reader's
    // DCT filter would not take.
    if (!recolored && passes_through(*frame) && (!rgb_only || described->color_space != "DeviceCMYK"))
      return described;
  }
  if (*format == media::ImageFormat::Png && !recolored) {
    if (auto stored = media::stored_png_stream(bytes)) {
      EncodedImage image;
      image.width = stored->width;
      image.height = stored->height;
      image.color_space = stored->colors == 3 ? "DeviceRGB" : "DeviceGray";
      image.bits_per_component = stored->bits;
      image.palette = std::move(stored->palette);
      image.data = std::move(stored->zlib);
      image.predictor_colors = stored->colors;
      return image;
    }
  }
  // The samples are compressed whole, colour and alpha apart; the alpha is
  // dropped when it is opaque throughout.
  CollectingSink sink;
  if (recolored) {
    media::RecolorSink through(*recolor, sink);
    if (auto refused = decode_into(bytes, *format, through)) return std::unexpected(std::move(*refused));
  } else if (auto refused = decode_into(bytes, *format, sink)) {
    return std::unexpected(std::move(*refused));
  }
  PreparedImage prepared = sink.finish();
  EncodedImage image;
  image.width = prepared.width;
  image.height = prepared.height;
  image.color_space = std::move(prepared.color_space);
  image.data = deflate(prepared.samples);
  // Freed now, not only emptied, before the alpha is compressed.
  std::string().swap(prepared.samples);
  if (prepared.alpha) image.mask = deflate(*prepared.alpha);
  return image;
}

}  // namespace kavlo::pdf::detail
